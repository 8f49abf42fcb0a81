/*
 * Asks how a group of products should change and hands the answer back as a future, which is empty
 * when the sheet is closed without one; nothing is saved here. The GST and category sheets are
 * columns of cards, and each card holds the complete pick it returns. The price sheet is a form
 * that works out its preview again on every edit. Its preview and its result both come from
 * change(), so the rule returned is the one whose effect was shown.
 */
#include "screens/products/product_bulk_sheets.h"

#include "screens/products/product_rows.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"
#include "utils/z_format.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A column of option cards, each closing the sheet with its value.
template <class T>
ZSheetOption* addOption(QVBoxLayout* column, const QString& title, ZIcon icon, const T& value) {
    auto* o = new ZSheetOption(title, {}, icon, ZTone::brand);
    // The value is copied into the handler because the callers pass temporaries that are gone
    // before a card is tapped. Its type is the one the caller gives to ZFeedback::sheet, for
    // instance GstPick with sheet<GstPick>.
    QObject::connect(o, &ZControl::clicked, o, [o, value] { ZFeedback::closeSheet(o, value); });
    column->addWidget(o);
    return o;
}

// Gives back two things: the widget to hand to the sheet, and through the reference the layout
// that takes the cards.
QWidget* optionColumn(QVBoxLayout*& column) {
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::s);
    return content;
}

}  // namespace

QFuture<std::optional<GstPick>> pickGstRate(QWidget* context, int count, double shopRate) {
    QVBoxLayout* column = nullptr;
    QWidget* content = optionColumn(column);
    // No rate at all, which follows the shop's default. The next card holds a real rate of 0, so
    // the two must not be merged even when the shop's default is 0.
    addOption(column, ProductTexts::shopDefaultGst(shopRate), ZIcon("percent"), GstPick{});
    addOption(column, QStringLiteral("No GST (0%)"), ZIcon("percent"), GstPick{0.0});
    for (const double rate : {5.0, 18.0, 40.0})
        addOption(column, QStringLiteral("GST ") + ZFormat::number(rate) + u'%', ZIcon("percent"), GstPick{rate});
    ZSheetOptions options;
    options.subtitle = QStringLiteral("The rate on their bills from now on");
    return ZFeedback::sheet<GstPick>(context, content, QStringLiteral("GST for ") + ProductTexts::count(count), options);
}

QFuture<std::optional<CategoryPick>> pickCategory(QWidget* context, const QList<Category>& categories, int count) {
    QVBoxLayout* column = nullptr;
    QWidget* content = optionColumn(column);
    for (const Category& c : categories) addOption(column, c.name, ZIcon("category"), CategoryPick{c.id, c.name});
    // Added after the real categories, so it is there even when the shop has none. Its empty id is
    // what tells it apart, not its name.
    addOption(column, QStringLiteral("No category"), ZIcon("block"), CategoryPick{std::nullopt, QStringLiteral("No category")});
    ZSheetOptions options;
    options.subtitle = QStringLiteral("Into which category?");
    // There is one card for each category, so the column can grow taller than the screen.
    options.scrollable = true;
    return ZFeedback::sheet<CategoryPick>(context, content, QStringLiteral("Move ") + ProductTexts::count(count), options);
}

// ---- PriceChangeForm ----

PriceChangeForm::PriceChangeForm(QList<Product> products, QWidget* parent)
    : QWidget(parent), m_products(std::move(products)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(ZSpace::noMargins);
    l->setSpacing(ZSpace::m);
    // The true and false given to the segments are their values: change() reads this one as up and
    // the one below as percent. Swapping them would turn an increase into a decrease.
    m_direction = new ZSegmented({{true, QStringLiteral("Increase"), ZIcon("trending_up")},
                                  {false, QStringLiteral("Decrease"), ZIcon("trending_down")}});
    m_direction->setObjectName(QStringLiteral("priceDirection"));
    m_direction->setSelected(true);
    m_kind = new ZSegmented({{true, QStringLiteral("By %"), {}}, {false, QStringLiteral("By ₹"), {}}});
    m_kind->setObjectName(QStringLiteral("priceKind"));
    m_kind->setSelected(true);
    m_amount = new ZTextField;
    m_amount->setObjectName(QStringLiteral("priceAmount"));
    m_amount->setNumeric(true);
    m_amount->setAutofocus(true);
    m_round = new ZToggleRow(QStringLiteral("Round to whole rupees"));
    m_round->setValue(true);
    m_preview = new ZCard(ZCardTone::muted, 12);
    m_preview->setObjectName(QStringLiteral("pricePreview"));
    auto* rows = new QWidget;
    m_previewRows = new QVBoxLayout(rows);
    m_previewRows->setContentsMargins(ZSpace::noMargins);
    m_previewRows->setSpacing(ZSpace::xs);
    m_preview->body()->addWidget(rows);
    auto* note = new ZText(
        QStringLiteral("Products without a price are left alone. Wholesale and special prices stay as they are."),
        ZTextKind::caption);
    m_submit = new ZButton(QStringLiteral("Change prices"));
    m_submit->setObjectName(QStringLiteral("priceSubmit"));
    m_submit->setExpand(true);
    l->addWidget(m_direction);
    l->addWidget(m_kind);
    l->addWidget(m_amount);
    l->addWidget(m_round);
    l->addWidget(m_preview);
    l->addWidget(note);
    l->addWidget(m_submit);

    // The new choice has to be set before refresh(), which reads the selection back from the
    // control.
    connect(m_direction, &ZSegmented::chosen, this, [this](const QVariant& v) {
        m_direction->setSelected(v);
        refresh();
    });
    connect(m_kind, &ZSegmented::chosen, this, [this](const QVariant& v) {
        m_kind->setSelected(v);
        refresh();
    });
    connect(m_amount, &ZTextField::changed, this, &PriceChangeForm::refresh);
    // The Enter key skips the button, so it needs the same check: with no price changing, the
    // sheet stays open.
    connect(m_amount, &ZTextField::submitted, this, [this] {
        if (m_changing > 0) ZFeedback::closeSheet(this, change());
    });
    connect(m_round, &ZToggleRow::toggled, this, &PriceChangeForm::refresh);
    connect(m_submit, &ZControl::clicked, this, [this] {
        if (m_changing > 0) ZFeedback::closeSheet(this, change());
    });
    // Comes last because it touches nearly all the controls built above. It sets the first labels,
    // hides the empty preview and disables the button.
    refresh();
}

// Reads the rule from the controls each time, with no copy kept. "5" with Increase and By % gives
// amount 5, up and percent both true.
PriceChange PriceChangeForm::change() const {
    PriceChange c;
    bool ok = false;
    const double amount = m_amount->text().trimmed().toDouble(&ok);
    c.amount = ok && std::isfinite(amount) ? amount : 0;
    c.up = m_direction->selected().toBool();
    c.percent = m_kind->selected().toBool();
    c.wholeRupees = m_round->value();
    return c;
}

void PriceChangeForm::refresh() {
    const bool percent = m_kind->selected().toBool();
    m_amount->setLabel(percent ? QStringLiteral("Percent") : QStringLiteral("Rupees"));
    m_amount->setHint(percent ? QStringLiteral("5") : QStringLiteral("2"));
    m_round->setSubtitle(m_round->value() ? QStringLiteral("₹47.30 becomes ₹47") : QStringLiteral("Paise are kept"));

    const PriceChange c = change();
    m_changing = 0;
    m_lines.clear();
    // Taking an item out of the layout does not remove its widget. The old row is hidden at once,
    // since deleteLater leaves it alive until control returns to the event loop, and the layout
    // item is freed by hand.
    while (QLayoutItem* item = m_previewRows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Product& p : m_products) {
        const std::optional<double> next = c.apply(p.price);
        // Products the rule gives no price for, or whose price comes out the same, are neither
        // listed nor counted.
        if (!next || *next == p.price) continue;
        // Counting goes on after the third row while the rows stop. With five changing prices
        // there are three rows, m_changing ends at 5 and the last line reads "and 2 more".
        if (++m_changing > 3) continue;
        const QString figures = ZFormat::money(p.price) + QStringLiteral(" → ") + ZFormat::money(*next);
        m_lines << p.name + QStringLiteral(": ") + figures;
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(ZSpace::noMargins);
        h->setSpacing(ZSpace::m);
        auto* name = new ZText(p.name, ZTextKind::body);
        name->setMaxLines(1);
        auto* change = new ZText(figures, ZTextKind::bodyStrong);
        h->addWidget(name, 1);
        h->addWidget(change);
        m_previewRows->addWidget(row);
    }
    if (m_changing > 3) {
        const QString more = QStringLiteral("and %1 more").arg(m_changing - 3);
        m_lines << more;
        m_previewRows->addWidget(new ZText(more, ZTextKind::caption));
    }
    // The same count drives the preview, the button and both ways of submitting, so they agree.
    // One change reads "Change 1 price", four read "Change 4 prices".
    m_preview->setVisible(m_changing > 0);
    m_submit->setEnabled(m_changing > 0);
    m_submit->setLabel(m_changing > 0 ? QStringLiteral("Change %1 price%2").arg(m_changing).arg(m_changing == 1 ? "" : "s")
                                      : QStringLiteral("Change prices"));
    m_submit->setToolTip(m_changing > 0 ? QString() : QStringLiteral("Type an amount that changes a price"));
}

QFuture<std::optional<PriceChange>> askPriceChange(QWidget* context, const QList<Product>& products) {
    // The form gets its own copy of the products, so the preview keeps working after the caller's
    // list is gone.
    auto* form = new PriceChangeForm(products);
    ZSheetOptions options;
    options.subtitle = ProductTexts::count(int(products.size())) + QStringLiteral(" · selling price");
    options.scrollable = true;
    return ZFeedback::sheet<PriceChange>(context, form, QStringLiteral("Change prices"), options);
}
