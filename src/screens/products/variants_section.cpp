/*
 * Shows a product's variants as chips under a caption and adds new ones in bulk from a sheet. The
 * rows come from variantsProvider: what it delivers goes through showVariants, which replaces the
 * held list, and a chip carries just its index into that list. Adding runs from addMany to the
 * sheet's form, which turns its text fields into a VariantInput, and on to add, which passes it to
 * the product service and reports the count. The add path never touches the chips itself; they
 * change when the provider delivers again.
 */
#include "screens/products/variants_section.h"

#include "products/product_providers.h"
#include "products/product_save.h"
#include "products/product_service.h"
#include "providers/data_providers.h"
#include "screens/products/product_editor.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

QStringList VariantInput::split(const QString& text) {
    // Built once and reused by later calls. "\r\n" matches as two separators, which leaves an
    // empty piece between them for the loop to drop.
    static const QRegularExpression separators(QStringLiteral("[,;\\n\\r]"));
    QStringList out;
    for (const QString& piece : text.split(separators)) {
        // "S, M;; Dark blue " gives "S", "M", "Dark blue": spaces inside a piece stay. Repeats
        // stay too, so "M, M" gives two entries.
        const QString t = piece.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// The parent is copied, so the barcode in the caption and the price offered in the sheet are those
// of the product as it was passed in. The container is held by reference and must outlive the
// section.
VariantsSection::VariantsSection(ProviderContainer& container, const Product& parent, QWidget* parentWidget)
    : QWidget(parentWidget), m_container(container), m_parent(parent) {
    setObjectName(QStringLiteral("variantsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::none, ZSpace::xxs, ZSpace::none, ZSpace::xxs);
    column->setSpacing(ZSpace::s);
    column->addWidget(new ZText(QStringLiteral("Sizes & colours"), ZTextKind::label));
    m_caption = new ZText(QString(), ZTextKind::caption);
    m_caption->setObjectName(QStringLiteral("variantsCaption"));
    column->addWidget(m_caption);
    m_chips = new ZFilterChips;
    m_chips->setObjectName(QStringLiteral("variantChips"));
    m_chips->setWrap(true);
    m_chips->hide();
    // The value is the chip's index into m_variants. The selection is cleared at once, so the
    // chips act as buttons and none stays marked after its editor opens.
    connect(m_chips, &ZFilterChips::chosen, this, [this](const QVariant& v) {
        m_chips->setSelected(QVariant());
        openVariant(v.toInt());
    });
    column->addWidget(m_chips);
    m_add = new ZButton(QStringLiteral("Add sizes & colours"), ZButtonVariant::tonal, ZButtonSize::sm);
    m_add->setObjectName(QStringLiteral("addVariants"));
    m_add->setIcon(ZIcon("add"));
    connect(m_add, &ZControl::clicked, this, &VariantsSection::addMany);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    // Fills the caption before the provider has answered. For a parent without an id it is also
    // the final state, since nothing is watched then.
    showVariants({});
    if (m_parent.id)
        m_sub = m_container.watch(this, variantsProvider, *m_parent.id, [this](const AsyncValue<QList<Product>>& v) {
            // Read again after a save: the sizes read last stay until the new ones land.
            if (const QList<Product>* shown = v.latest()) showVariants(*shown);
            // Rows kept from an earlier read are redrawn above without this signal; it waits for a
            // read that holds a value now.
            if (v.hasValue()) emit shown();
        });
}

// A variant without its own variant text shows its name. One that tracks stock but has no quantity
// ends in " · 0", while an untracked one ends at the price.
QString VariantsSection::chipLabel(const Product& v) {
    QString label = v.variant.value_or(v.name) + QStringLiteral(" · ") + ZFormat::money(v.price);
    if (v.trackStock) label += QStringLiteral(" · ") + ZFormat::number(v.stockQty.value_or(0));
    return label;
}

QString VariantsSection::caption() const { return m_caption->text(); }

// The list is stored before the chips are made because they point into it by position. With no
// variants the chips are only hidden, and the caption explains the feature instead of counting.
void VariantsSection::showVariants(const QList<Product>& variants) {
    m_variants = variants;
    if (variants.isEmpty()) {
        m_caption->setText(QStringLiteral("One product, many sizes or colours: each with its own price, stock and barcode. "
                                          "One barcode for all of them? Scanning it asks which size."));
        m_chips->hide();
        return;
    }
    QString text = QString::number(variants.size()) + QStringLiteral(" · click one to change its price, stock or barcode");
    // A blank barcode counts as none. The sentence on scanning appears only when the parent has a
    // code that the sizes can share.
    const QString code = m_parent.barcode.value_or(QString()).trimmed();
    if (!code.isEmpty())
        text += QStringLiteral(". Sizes without their own barcode: scanning ") + code + QStringLiteral(" asks which size");
    m_caption->setText(text);
    QList<ZChoice> chips;
    // The position is the chip's value, so the chip with value 2 opens m_variants[2]. Sorting or
    // filtering only one of the two lists would open the wrong editor.
    for (int i = 0; i < variants.size(); ++i) chips << ZChoice{i, chipLabel(variants[i]), {}};
    m_chips->setOptions(chips);
    m_chips->setSelected(QVariant());
    m_chips->show();
}

void VariantsSection::openVariant(int index) {
    // Callers can pass any index, and the list may have become shorter since they got it, so one
    // out of range is ignored.
    if (index < 0 || index >= m_variants.size()) return;
    // The chips follow the variants provider, which a save refreshes.
    (void)showProductEditor(this, m_container, ProductEditorArgs{.barcode = {}, .product = m_variants[index]});
}

void VariantsSection::addMany() {
    // A dismissed sheet gives no input, and then nothing is written or shown.
    whenResult(this, showAddVariants(this, m_parent), [this](const std::optional<VariantInput>& input) {
        if (input) add(*input);
    });
}

void VariantsSection::add(const VariantInput& input) {
    const Product parent = m_parent;
    ZFailure::onDone(this,
                     m_container.read(productServiceProvider)
                         .addVariants(parent, input.sizes, input.colours, input.price, input.stock),
                     QStringLiteral("Could not add sizes & colours: "), [this](int count) {
                 // The service's count picks the message: 6 reads "6 added", and 0 gets a neutral
                 // toast because the call succeeded without making anything.
                 if (count > 0)
                     ZFeedback::success(this, QString::number(count) + QStringLiteral(" added"));
                 else
                     ZFeedback::toast(this, QStringLiteral("Nothing new to add"));
             });
}

namespace {

// The add sheet's content.
class AddVariantsForm : public QWidget {
public:
    // Both ways out, the button and Enter in the last field, close the sheet with input(), so they
    // give the same result.
    explicit AddVariantsForm(const Product& parent) {
        setObjectName(QStringLiteral("addVariantsForm"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(ZSpace::noMargins);
        column->setSpacing(ZSpace::ml);
        m_sizes = field(QStringLiteral("sizes"), QStringLiteral("Sizes"), QStringLiteral("S, M, L, XL  or  6, 7, 8"));
        m_sizes->setAutofocus(true);
        m_colours = field(QStringLiteral("colours"), QStringLiteral("Colours"), QStringLiteral("Red, Blue, Black"));
        column->addWidget(m_sizes);
        column->addWidget(m_colours);
        column->addWidget(new ZText(QStringLiteral("Every size comes in every colour. Leave one empty for sizes or colours only."),
                                    ZTextKind::caption));
        m_price = field(QStringLiteral("variantPrice"), QStringLiteral("Price (₹)"), QString());
        m_price->setNumeric(true);
        // Up to seven digits, then optionally a dot and up to two decimals. All parts are optional
        // so that half-typed text such as "" or "12." passes, while "12345678" and "1.234" do not.
        m_price->setFilters({ZInputFilters::matching(QStringLiteral("^\\d{0,7}(\\.\\d{0,2})?$"))});
        // A parent price of 0 leaves the field blank instead of offering a zero.
        m_price->setText(parent.price > 0 ? ZFormat::input(parent.price) : QString());
        m_stock = field(QStringLiteral("variantStock"), QStringLiteral("Stock of each"), QStringLiteral("0"));
        m_stock->setNumeric(true);
        m_stock->setFilters({ZInputFilters::amount()});
        column->addWidget(new ZFormRow({m_price, m_stock}));
        auto* add = new ZButton(QStringLiteral("Add"), ZButtonVariant::primary, ZButtonSize::lg);
        add->setObjectName(QStringLiteral("addVariantsConfirm"));
        add->setIcon(ZIcon("add"));
        add->setExpand(true);
        connect(add, &ZControl::clicked, this, [this] { ZFeedback::closeSheet(this, input()); });
        column->addWidget(add);
        // Enter moves on; on the last field it adds.
        const QList<ZTextField*> order{m_sizes, m_colours, m_price, m_stock};
        for (int i = 0; i < order.size(); ++i)
            connect(order[i], &ZTextField::submitted, this, [this, order, i] {
                // A line edit selects its text when focus arrives by Tab, so typing replaces the
                // prefilled price instead of adding to it. The handler holds its own copy of the
                // order, as the local list is gone by then.
                if (i + 1 < order.size())
                    order[i + 1]->input()->setFocus(Qt::TabFocusReason);
                else
                    ZFeedback::closeSheet(this, input());
            });
    }

    VariantInput input() const {
        VariantInput in;
        in.sizes = VariantInput::split(m_sizes->text());
        in.colours = VariantInput::split(m_colours->text());
        // Text that gives no number leaves the price unset, which stands for the parent's price;
        // the stock below becomes 0 instead.
        in.price = ProductSave::number(m_price->text());
        in.stock = ProductSave::number(m_stock->text()).value_or(0);
        return in;
    }

private:
    // Makes a field without placing it: the caller must add it to a layout, which also gives it a
    // parent. The key becomes the object name.
    ZTextField* field(const QString& key, const QString& label, const QString& hint) {
        auto* f = new ZTextField;
        f->setObjectName(key);
        f->setLabel(label);
        f->setHint(hint);
        f->setMaxLength(400);
        return f;
    }

    ZTextField* m_sizes;
    ZTextField* m_colours;
    ZTextField* m_price;
    ZTextField* m_stock;
};

}  // namespace

// The type named in the sheet call must stay the one the form passes to closeSheet, a
// VariantInput.
QFuture<std::optional<VariantInput>> showAddVariants(QWidget* context, const Product& parent) {
    return ZFeedback::sheet<VariantInput>(context, new AddVariantsForm(parent), QStringLiteral("Add sizes & colours"),
                                          {.subtitle = parent.name, .scrollable = true});
}
