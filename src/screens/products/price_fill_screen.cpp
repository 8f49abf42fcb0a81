/*
 * Lists the products that have no price, each with a box to type one, and saves the filled boxes
 * together. load() fetches the list, render() rebuilds the rows from it, and the bottom button
 * calls save(), which closes the page on success or reloads the list on failure. Typed text lives
 * in m_typed under the product's id, apart from the boxes, so it survives each rebuild. The
 * loading, saving and error flags decide what is shown and whether save() may start.
 */
#include "screens/products/price_fill_screen.h"

#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_field.h"
#include "ui/components/z_state.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

namespace {

constexpr int kPriceWidth = 116;  // a price field in a product's row

}  // namespace

std::optional<double> PriceFillScreen::priceOf(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

PriceFillScreen::PriceFillScreen(ProviderContainer& container, QWidget* parent)
    : ZPage(Deferred{}, parent), m_container(container) {
    auto* body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(ZSpace::noMargins);
    m_button = new ZButton(QStringLiteral("Done"), ZButtonVariant::primary, ZButtonSize::lg);
    m_button->setObjectName(QStringLiteral("pricesSave"));
    m_button->setIcon(ZIcon("check"));
    m_button->setExpand(true);
    connect(m_button, &ZControl::clicked, this, [this] { save(); });
    ZPageSpec spec;
    spec.keepsTypedInput = true;
    spec.title = QStringLiteral("Set prices");
    spec.scrollable = true;
    spec.maxWidth = 720;
    spec.bottomBar = m_button;
    build(body, spec);
    render();
    load();
}

// Goes through the listed products, not m_typed, because m_typed may still hold text for products
// that a reload took off the list. save() collects by the same rule, so the button's number
// matches what is sent.
int PriceFillScreen::filledCount() const {
    int n = 0;
    for (const Product& p : m_products)
        if (p.id && priceOf(m_typed.value(*p.id))) ++n;
    return n;
}

// The service may send fewer products than it counts: 50 sent out of 120 reads "50 of 120 without
// a price", and with equal numbers only the one count is shown.
QString PriceFillScreen::subtitleText() const {
    if (m_loading || m_error) return {};
    const int n = int(m_products.size());
    if (n < m_total)
        return QStringLiteral("%1 of %2 without a price — the rest come next time")
            .arg(ZFormat::number(n), ZFormat::number(m_total));
    return QStringLiteral("%1 product%2 without a price").arg(n).arg(n == 1 ? "" : "s");
}

// Does not redraw at the start, only when the answer is in. A failed read leaves m_products and
// m_total as they were, and m_typed is not touched either way.
QFuture<void> PriceFillScreen::load() {
    m_loading = true;
    QFuture<NoPrice> read = m_container.read(productServiceProvider).noPrice();
    m_error.reset();
    return thenOn(this, read, [this](QFuture<NoPrice> f) {
        m_loading = false;
        if (const std::exception_ptr error = errorOf(f)) {
            m_error = describeError(error);  // shown as the error state with "Try again"
        } else {
            const NoPrice r = f.result();
            m_products = r.products;
            m_total = r.total;
        }
        render();
    });
}

void PriceFillScreen::render() {
    setSubtitle(subtitleText());
    if (m_shown) {
        m_shown->hide();
        m_shown->deleteLater();
    }
    m_boxes.clear();
    m_order.clear();
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::s);
    if (m_loading) {
        column->addWidget(new ZSkeletonRow);
    } else if (m_error) {
        auto* error = new ZErrorState(*m_error);
        error->setObjectName(QStringLiteral("pricesError"));
        error->setAction(QStringLiteral("Try again"));
        connect(error, &ZEmptyState::actionTriggered, this, [this] {
            // load() must come first: it clears the error and sets the loading flag, so the
            // render() after it shows the skeleton instead of the old error.
            load();
            render();
        });
        column->addWidget(error);
    } else if (m_products.isEmpty()) {
        auto* empty = new ZEmptyState(ZIcon("check_circle"), QStringLiteral("Every product has a price"), {}, ZTone::success);
        empty->setObjectName(QStringLiteral("pricesEmpty"));
        column->addWidget(empty);
    } else {
        auto* caption = new ZText(QStringLiteral("Type the selling price. Leave a box empty to do it later — it asks for "
                                                 "the price when you bill it."),
                                  ZTextKind::caption);
        column->addWidget(caption);
        for (const Product& p : m_products) {
            // Typed text and saved prices are both kept by id, so a product without one could not
            // be saved.
            if (!p.id) continue;
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(ZSpace::noMargins);
            line->setSpacing(ZSpace::m);
            line->addWidget(new ProductThumb(p, 40), 0, Qt::AlignVCenter);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(ZSpace::none);
            auto* name = new ZText(p.name, ZTextKind::bodyStrong);
            name->setMaxLines(1);
            texts->addWidget(name);
            auto* unit = new ZText(QStringLiteral("per ") + p.unit, ZTextKind::caption);
            unit->setMaxLines(1);
            texts->addWidget(unit);
            line->addLayout(texts, 1);
            auto* price = new ZTextField;
            price->setObjectName(QStringLiteral("price_%1").arg(*p.id));
            price->setHint(QStringLiteral("₹"));
            // Allows up to seven digits and two decimals: "1234567.89" fits, "12.345" does not.
            // The empty text fits too, so a box can be cleared again.
            price->setFilters({ZInputFilters::matching(QStringLiteral("^\\d{0,7}(\\.\\d{0,2})?$"))});
            price->setFixedWidth(kPriceWidth);
            price->setText(m_typed.value(*p.id));
            price->lineEdit()->installEventFilter(this);
            // Copied because p refers into m_products, which the next load() replaces while the
            // handler may still be connected.
            const qint64 id = *p.id;
            connect(price, &ZTextField::changed, this, [this, id](const QString& text) {
                m_typed[id] = text;
                refreshButton();
            });
            line->addWidget(price, 0, Qt::AlignVCenter);
            column->addWidget(row);
            m_boxes.insert(id, price);
            m_order << price;
        }
    }
    column->addStretch(1);
    m_column->addWidget(box);
    box->show();
    m_shown = box;
    refreshButton();
}

void PriceFillScreen::refreshButton() {
    const int n = filledCount();
    // With nothing filled the button stays enabled as "Done", since save() then just closes the
    // page.
    m_button->setLabel(n > 0 ? QStringLiteral("Save %1 price%2").arg(n).arg(n == 1 ? "" : "s") : QStringLiteral("Done"));
    m_button->setLoading(m_saving);
    m_button->setEnabled(!m_saving && !m_loading && !m_error);
}

// Enter and Tab walk down the price boxes in m_order: with three boxes, the first leads to the
// second and the third to the button. Shift+Tab is not caught and keeps its usual way back. The
// key is consumed, so the line edit does not handle it as well.
bool PriceFillScreen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool next = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                          (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier);
        if (next) {
            for (int i = 0; i < m_order.size(); ++i) {
                if (m_order[i]->lineEdit() != watched) continue;
                if (i + 1 < m_order.size()) {
                    m_order[i + 1]->lineEdit()->setFocus(Qt::TabFocusReason);
                    // Selected so that typing replaces a price already in the box.
                    m_order[i + 1]->lineEdit()->selectAll();
                    if (scrollArea()) scrollArea()->ensureWidgetVisible(m_order[i + 1], 0, 80);
                } else {
                    m_button->setFocus(Qt::TabFocusReason);
                }
                return true;
            }
        }
    }
    return ZPage::eventFilter(watched, event);
}

QFuture<void> PriceFillScreen::save() {
    if (m_saving || m_loading || m_error) return readyFuture();
    // The list is fixed before the write starts, so text typed while saving is not part of this
    // run.
    QList<std::pair<qint64, double>> prices;
    for (const Product& p : m_products)
        if (p.id)
            if (const auto v = priceOf(m_typed.value(*p.id))) prices.append({*p.id, *v});
    if (prices.isEmpty()) {
        if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this) nav->pop();
        return readyFuture();
    }
    // Set before the write begins, so a second click returns at the guard above instead of sending
    // the same prices twice.
    m_saving = true;
    refreshButton();
    // One after another, each its own write: those saved before a failure stay saved.
    QFuture<PricesSaved> saved = m_container.read(productServiceProvider).setPrices(prices);
    return thenOn(this, saved, [this](QFuture<PricesSaved> f) {
        m_saving = false;
        // A failure can arrive as the future's own exception or inside the result beside the count
        // of saved prices. Both end up in r.failure, so one branch handles them.
        PricesSaved r = valueOf(f).value_or(PricesSaved());
        if (const std::exception_ptr error = errorOf(f)) r.failure = error;
        if (r.failure) {
            ZFeedback::error(this, describeAfter(QStringLiteral("Could not save all prices: "), r.failure));
            load();  // the saved ones leave the list; the rest keep what was typed
            return;
        }
        ZFeedback::success(this, QStringLiteral("%1 price%2 saved").arg(r.count).arg(r.count == 1 ? "" : "s"));
        // Another page may have opened on top during the write; the check keeps this from closing
        // that one.
        if (ZNavigator* nav = ZNavigator::of(this); nav && nav->top() == this) nav->pop();
    });
}
