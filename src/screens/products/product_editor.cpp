/*
 * Shows the form for adding or editing a product and opens it as a sheet. A stored product is read
 * again by its id before the form opens, then its values are copied into members and the fields
 * are built from them. Typed text stays in the fields, while unit, category, GST rate and photo
 * live in members that the dropdowns, chips, library fill and photo pickers write. Saving gathers
 * both into a ProductForm for ProductSave, which asks its questions back through EditorQuestions,
 * and a saved product closes the sheet as its result. Photo files are tracked along the way so
 * that a replaced or abandoned one is deleted.
 */
#include "screens/products/product_editor.h"

#include "constants/brand.h"
#include "constants/gst_rates.h"
#include "data/db/app_database.h"
#include "data/models/app_settings.h"
#include "data/product_images.h"
#include "library/library_providers.h"
#include "library/library_service.h"
#include "products/product_providers.h"
#include "products/product_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/owner_checks.h"
#include "screens/common/route_names.h"
#include "screens/common/scanner_screen.h"
#include "screens/common/screen_routes.h"
#include "screens/common/share_providers.h"
#include "screens/products/product_rows.h"
#include "screens/products/variants_section.h"
#include "settings/settings_controller.h"
#include "theme/z_spacing.h"
#include "ui/components/z_button.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_dropdown.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_text.h"
#include "ui/feedback/z_failure.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

// The GST chip of the shop's default rate; the others carry the product's own rate.
const QString kShopDefaultGst = QStringLiteral("default");

// Up to seven digits, then optionally a point with up to two more. Empty text and "12." match as
// well, so a price can be typed key by key: 1234567.89 passes, 12345678 and 1.234 do not.
const QString pricePattern = QStringLiteral("^\\d{0,7}(\\.\\d{0,2})?$");
// Three decimals allow a weight such as 2.125. The largest value that matches is 99999.999.
const QString minQtyPattern = QStringLiteral("^\\d{0,5}(\\.\\d{0,3})?$");
// The pattern has no place for a minus sign, so a negative stock does not match it.
const QString stockPattern = QStringLiteral("^\\d{0,7}(\\.\\d{0,3})?$");

QString brand() { return QString::fromLatin1(Brand::productName); }

// A value in input form when above 0, else empty.
QString num(std::optional<double> v) { return v && *v > 0 ? ZFormat::input(*v) : QString(); }

// Used on both sides of a category comparison: " Dairy " and "dairy" become equal. Spaces inside
// the name still count.
QString canonical(const QString& name) { return name.trimmed().toLower(); }

}  // namespace

// The save's questions, asked over the editor while it is open.
class EditorQuestions : public ProductSaveQuestions {
public:
    // The container is held by reference and must outlive this object, whereas the editor may go
    // first.
    EditorQuestions(ProductEditor* editor, ProviderContainer& container) : m_editor(editor), m_container(container) {}
    QFuture<bool> ownerOk(const QString& reason) override {
        // With the form gone there is nowhere to show the check, so the answer is no, given at
        // once as a finished future.
        if (!m_editor) return readyFuture(false);
        return m_container.read(ownerChecksProvider).ownerOk(m_editor, reason);
    }
    QFuture<bool> confirm(const SaveQuestion& q) override {
        // A question that can no longer be asked counts as declined, so the save never takes a
        // closed form for a yes.
        if (!m_editor) return readyFuture(false);
        return ZFeedback::confirm(m_editor, q.title, q.message, q.confirmLabel,
                                  ZConfirmOptions{.cancelLabel = q.cancelLabel, .destructive = false, .icon = ZIcon("qr_code_2")});
    }
    bool stillOpen() const override { return m_editor != nullptr; }
    // This is how the save drives the form's busy state. Once the editor has been destroyed the
    // call does nothing.
    void setSaving(bool saving) override {
        if (m_editor) m_editor->setSaving(saving);
    }

private:
    // Clears itself when the editor is destroyed. The save shares ownership of this object and can
    // still hold it after the sheet has closed, when a plain pointer would dangle.
    QPointer<ProductEditor> m_editor;
    ProviderContainer& m_container;
};

// The order here is the order of the unit dropdown. fill() takes a library unit only on an exact
// match with this list, case included: "L" is accepted, "l" is not.
const QStringList& ProductEditor::units() {
    static const QStringList list{QStringLiteral("pc"), QStringLiteral("kg"),  QStringLiteral("g"),
                                  QStringLiteral("L"),  QStringLiteral("ml"),  QStringLiteral("pkt"),
                                  QStringLiteral("box"), QStringLiteral("dozen"), QStringLiteral("m")};
    return list;
}

// No rate and a rate of 0 are different choices: an empty m_gstRate selects the shop's default
// chip, 0 selects "None". Without GST in the shop there are no chips and nothing to select.
void ProductEditor::selectGst() {
    if (m_gst) m_gst->setSelected(m_gstRate ? QVariant(*m_gstRate) : QVariant(kShopDefaultGst));
}

ProductEditor::ProductEditor(ProviderContainer& container, ProductEditorArgs args, QWidget* parent)
    : QWidget(parent), m_container(container), m_loaded(args.product) {
    setObjectName(QStringLiteral("productEditor"));
    // These copies come before build(), because the unit dropdown, GST chips, photo and category
    // block take their first state from the members.
    if (m_loaded) {
        // A product stored without a unit is shown, and saved again, as "pc".
        m_unitValue = m_loaded->unit.isEmpty() ? QStringLiteral("pc") : m_loaded->unit;
        m_categoryId = m_loaded->categoryId;
        m_gstRate = m_loaded->gstRate;
        m_image = m_loaded->imagePath;
        // The stock as it was when the form was filled. It goes to the save beside the typed
        // figure, so the two can be told apart.
        m_shownStock = m_loaded->stockQty;
    }
    build(args);
    // Qt names the main Enter key Key_Return and the keypad's Key_Enter, so both are needed for
    // Ctrl+Enter to work on either.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_Return),
                                     QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        // The shortcut fires while focus is in the form or one of its children, so Ctrl+S
        // elsewhere in the window does not save this product.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &ProductEditor::save);
    }
    const QString code = args.barcode.trimmed();
    // Runs after build(), since the lookup changes the library button and may fill the fields. A
    // product being edited is never looked up here, so its stored details are not overwritten.
    if (!m_loaded && !code.isEmpty()) lookup(code);
}

ProductEditor::~ProductEditor() {
    // A photo taken in a form closed without saving leaves nothing behind.
    const std::optional<QString> stored = m_loaded ? m_loaded->imagePath : std::nullopt;
    // Only a file that the product does not already name is deleted. With "a.jpg" stored and
    // "b.jpg" picked, closing without saving removes "b.jpg" and keeps "a.jpg". After a save
    // m_saved is set and the new file stays.
    if (!m_saved && m_image && m_image != stored) m_container.read(productImagesProvider).remove(m_image);
}

// An unknown name gives a null pointer. Most callers use the result directly, so the key must be
// one that addField() has registered.
ZTextField* ProductEditor::field(const QString& name) const { return m_fields.value(name); }
ZToggleRow* ProductEditor::toggle(const QString& name) const { return m_toggles.value(name); }

// Registers the field under its key for field() and form(), and appends it to the Enter order, so
// the order of these calls decides where Enter goes next. With a null column the caller has to
// place the field itself, as the price does in a shared row.
ZTextField* ProductEditor::addField(QVBoxLayout* column, const QString& key, const QString& label, const QString& hint) {
    auto* f = new ZTextField;
    f->setObjectName(key);
    f->setLabel(label);
    f->setHint(hint);
    m_fields.insert(key, f);
    m_fieldOrder << f;
    if (column) column->addWidget(f);
    return f;
}

// The call order is both the layout from top to bottom and the Enter order of the fields. The
// photo row comes before the name field exists, which refreshPhoto() allows for.
void ProductEditor::build(const ProductEditorArgs& args) {
    const Product* p = m_loaded ? &*m_loaded : nullptr;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::ml);
    // The library is offered for new products only. When editing, m_libraryButton stays unset and
    // refreshLibrary() returns early.
    if (!p) column->addWidget(libraryBlock());
    column->addWidget(photoRow());
    addNameFields(column, p, args.name);
    addPriceFields(column, p);
    addCategoryBlock(column);
    addGstFields(column, p);
    addCodeFields(column, p, args.barcode);
    addSwitches(column, p);

    m_save = new ZButton(p ? QStringLiteral("Save changes") : QStringLiteral("Add product"), ZButtonVariant::primary, ZButtonSize::lg);
    m_save->setObjectName(QStringLiteral("saveProduct"));
    m_save->setIcon(ZIcon("check"));
    m_save->setExpand(true);
    m_save->setKeyHint(QStringLiteral("Ctrl+S"));
    connect(m_save, &ZControl::clicked, this, &ProductEditor::save);
    column->addSpacing(ZSpace::xxs);
    column->addWidget(m_save);

    // Enter moves to the next field; on the last one it saves.
    for (int i = 0; i < m_fieldOrder.size(); ++i) {
        ZTextField* f = m_fieldOrder[i];
        connect(f, &ZTextField::submitted, this, [this, f] {
            // The position is looked up when Enter is pressed, so it follows the final order of
            // the list.
            const qsizetype at = m_fieldOrder.indexOf(f);
            for (qsizetype j = at + 1; j < m_fieldOrder.size(); ++j) {
                // Hidden fields are skipped. With Track stock off, Enter on the cost price finds
                // only the hidden stock field after it, so the loop runs out and the form is
                // saved. With it on, focus moves to the stock.
                if (m_fieldOrder[j]->isVisible()) {
                    m_fieldOrder[j]->input()->setFocus(Qt::TabFocusReason);
                    return;
                }
            }
            save();
        });
    }
    refreshLibrary();
}

// The name and the Malayalam name.
void ProductEditor::addNameFields(QVBoxLayout* column, const Product* p, const QString& typedName) {
    ZTextField* name = addField(column, QStringLiteral("name"), QStringLiteral("Product name"), QStringLiteral("e.g. Sugar 1kg"));
    name->setIcon(ZIcon("inventory_2"));
    name->setMaxLength(200);
    // For a new product the name starts as whatever text the caller passed in, such as a search
    // that found nothing.
    name->setText(p ? p->name : typedName.trimmed());
    if (!p) name->setAutofocus(true);
    // The photo tile is given the product's name as well as its picture, so it is refreshed as the
    // name is typed. An old error goes away with the first change.
    connect(name, &ZTextField::changed, this, [this, name] {
        name->setError({});
        refreshPhoto();
    });
    ZTextField* nameMl = addField(column, QStringLiteral("nameMl"), QStringLiteral("Name in Malayalam (optional)"),
                                  QStringLiteral("e.g. പഞ്ചസാര 1kg"));
    nameMl->setIcon(ZIcon("translate"));
    nameMl->setMaxLength(200);
    if (p) nameMl->setText(p->nameMl.value_or(QString()));
}

// The price and unit, the price lists and the quantity the wholesale rate starts at.
void ProductEditor::addPriceFields(QVBoxLayout* column, const Product* p) {
    // No column is given because the price shares a row with the unit, which is added further
    // down.
    ZTextField* price = addField(nullptr, QStringLiteral("price"), QStringLiteral("Selling price (₹)"), QString());
    price->setNumeric(true);
    price->setFontSize(18);
    price->setFilters({ZInputFilters::matching(pricePattern)});
    // num() turns a price of 0 into an empty field, so the hint shows instead of a figure that
    // must be deleted first.
    if (p) price->setText(num(p->price));
    connect(price, &ZTextField::changed, price, [price] { price->setError({}); });
    QList<ZChoice> unitItems;
    for (const QString& u : units()) unitItems << ZChoice{u, u, {}};
    // A unit outside the standard list is added as an extra choice. A product sold by "bag" gets a
    // tenth entry and keeps its unit unless another is picked; without it the dropdown would have
    // no entry for the current value.
    if (!units().contains(m_unitValue)) unitItems << ZChoice{m_unitValue, m_unitValue, {}};
    m_unit = new ZDropdown(unitItems);
    m_unit->setObjectName(QStringLiteral("unit"));
    m_unit->setLabel(QStringLiteral("Unit"));
    m_unit->setCurrent(m_unitValue);
    connect(m_unit, &ZDropdown::currentChanged, this, [this](const QVariant& v) {
        m_unitValue = v.toString().isEmpty() ? QStringLiteral("pc") : v.toString();
    });
    column->addWidget(new ZFormRow({price, m_unit}));
    // Needs the price field to be registered already. It reads "0" here and changes once a library
    // item brings an MRP.
    setPriceHint();

    ZTextField* wholesale = addField(nullptr, QStringLiteral("wholesale"), QStringLiteral("Wholesale (₹)"), QStringLiteral("Optional"));
    ZTextField* special = addField(nullptr, QStringLiteral("special"), QStringLiteral("Special (₹)"), QStringLiteral("Optional"));
    for (ZTextField* f : {wholesale, special}) f->setFilters({ZInputFilters::matching(pricePattern)});
    if (p) {
        wholesale->setText(num(p->wholesalePrice));
        special->setText(num(p->specialPrice));
    }
    column->addWidget(new ZFormRow({wholesale, special}));
    ZTextField* minQty = addField(column, QStringLiteral("wholesaleMin"), QStringLiteral("Wholesale rate from (quantity, optional)"),
                                  QStringLiteral("e.g. 10 — a retail bill gets the wholesale rate from this many"));
    minQty->setFilters({ZInputFilters::matching(minQtyPattern)});
    if (p) minQty->setText(num(p->wholesaleMinQty));
}

// The category, shown once the shop's categories have loaded.
void ProductEditor::addCategoryBlock(QVBoxLayout* column) {
    m_categoryBlock = new QWidget;
    auto* categoryColumn = new QVBoxLayout(m_categoryBlock);
    categoryColumn->setContentsMargins(ZSpace::noMargins);
    categoryColumn->setSpacing(ZSpace::xs);
    m_category = new ZDropdown;
    m_category->setObjectName(QStringLiteral("category"));
    m_category->setLabel(QStringLiteral("Category"));
    // The entry with id 0 is "No category" and becomes an empty id. Any choice made by hand also
    // drops the category name waiting from the library, so the save is not asked to add a category
    // the user has passed over.
    connect(m_category, &ZDropdown::currentChanged, this, [this](const QVariant& v) {
        const qint64 id = v.toLongLong();
        m_categoryId = id > 0 ? std::optional<qint64>(id) : std::nullopt;
        m_libraryCategory.clear();
        refreshCategoryCaption();
    });
    categoryColumn->addWidget(m_category);
    m_categoryCaption = new ZText(QString(), ZTextKind::caption);
    m_categoryCaption->setObjectName(QStringLiteral("newCategoryCaption"));
    categoryColumn->addWidget(m_categoryCaption);
    // Stays hidden until showCategories() has a list. fill() also reads this hidden state to know
    // whether the categories have arrived.
    m_categoryBlock->hide();
    column->addWidget(m_categoryBlock);
    const qint64 ownCategory = m_loaded && m_loaded->categoryId ? *m_loaded->categoryId : 0;
    // Each new value rebuilds the dropdown, so a category added elsewhere appears while the form
    // is open. Loading and error states carry no value and leave things as they are. The dropdown
    // and caption are created above because showCategories() uses both.
    m_categoriesSub = m_container.watch(this, categoryChoicesProvider, ownCategory, [this](const AsyncValue<QList<Category>>& v) {
        if (v.hasValue()) showCategories(v.value());
    });
    refreshCategoryCaption();
}

// The GST rate and HSN code, when the shop has GST on; otherwise a hidden HSN field.
void ProductEditor::addGstFields(QVBoxLayout* column, const Product* p) {
    // The setting is read once while building. Switching GST on or off later does not change a
    // form that is already open.
    if (m_container.read(settingsProvider).state().gstEnabled) {
        auto* gstBlock = new QWidget;
        auto* gstColumn = new QVBoxLayout(gstBlock);
        gstColumn->setContentsMargins(ZSpace::noMargins);
        gstColumn->setSpacing(ZSpace::xs);
        gstColumn->addWidget(new ZText(QStringLiteral("GST rate"), ZTextKind::label));
        // The shop's default first; a product's own rate, 0 being no GST, after it.
        const double shopRate = m_container.read(settingsProvider).state().defaultGstRate;
        QList<ZChoice> rates{{kShopDefaultGst, ProductTexts::shopDefaultGst(shopRate), {}}};
        for (double r : GstRates::optionsWith(p ? p->gstRate : std::nullopt))
            rates << ZChoice{r, r == 0 ? QStringLiteral("None") : ZFormat::number(r) + QLatin1Char('%'), {}};
        m_gst = new ZFilterChips(rates);
        m_gst->setObjectName(QStringLiteral("gst"));
        m_gst->setWrap(true);
        selectGst();
        connect(m_gst, &ZFilterChips::chosen, this, [this](const QVariant& v) {
            // The "None" chip carries 0 and is stored as a rate of 0, while the default chip
            // clears the rate so that the product follows the shop.
            m_gstRate = v == kShopDefaultGst ? std::nullopt : std::optional<double>(v.toDouble());
        });
        gstColumn->addWidget(m_gst);
        column->addWidget(gstBlock);
        ZTextField* hsn = addField(column, QStringLiteral("hsn"), QStringLiteral("HSN code (optional)"), QStringLiteral("e.g. 1701"));
        hsn->setMaxLength(20);
        if (p) hsn->setText(p->hsn.value_or(QString()));
    } else {
        // Kept for the save: the HSN is written as it is stored.
        ZTextField* hsn = addField(nullptr, QStringLiteral("hsn"), QString(), QString());
        // The field is in no layout, so the form is made its parent here and deletes it along with
        // the other widgets.
        hsn->setParent(this);
        hsn->hide();
        // addField() put it in the Enter order, where a field that is never shown has no place. It
        // stays registered under "hsn", because form() and fill() still use it.
        m_fieldOrder.removeOne(hsn);
        if (p) hsn->setText(p->hsn.value_or(QString()));
    }
}

// The barcode (the scanned one for a new product), the scale code and the cost price.
void ProductEditor::addCodeFields(QVBoxLayout* column, const Product* p, const QString& scanned) {
    ZTextField* barcode = addField(column, QStringLiteral("barcode"), QStringLiteral("Barcode (optional)"),
                                   QStringLiteral("Scan or type the barcode"));
    barcode->setIcon(ZIcon("qr_code_2"));
    barcode->setMaxLength(64);
    auto* scan = new ZIconAffix(ZIcon("qr_code_scanner"), QStringLiteral("Scan barcode"));
    scan->setObjectName(QStringLiteral("scanBarcode"));
    scan->setColor(&ZColors::brand);
    connect(scan, &ZControl::clicked, this, &ProductEditor::scanBarcode);
    barcode->setSuffix(scan);
    // The product's own barcode comes first. A product without one, or a new product, takes the
    // code passed in by the caller, which may be empty.
    barcode->setText(p && p->barcode && !p->barcode->isEmpty() ? *p->barcode : scanned.trimmed());
    connect(barcode, &ZTextField::changed, barcode, [barcode] { barcode->setError({}); });

    ZTextField* scaleCode = addField(column, QStringLiteral("scaleCode"), QStringLiteral("Weighing scale item code (optional)"),
                                     QStringLiteral("The number this item has on your scale, e.g. 12"));
    scaleCode->setIcon(ZIcon("scale"));
    // Digits only, six at most: 123456 fits, while a seventh digit or a letter does not.
    scaleCode->setFilters({ZInputFilters::digitsOnly(), ZInputFilters::maxLength(6)});
    if (p) scaleCode->setText(p->scaleCode.value_or(QString()));
    connect(scaleCode, &ZTextField::changed, scaleCode, [scaleCode] { scaleCode->setError({}); });

    ZTextField* cost = addField(column, QStringLiteral("cost"), QStringLiteral("Cost price (optional)"), QStringLiteral("For your profit reports"));
    cost->setFilters({ZInputFilters::matching(pricePattern)});
    // Unlike the selling prices this does not go through num(), so a stored cost of 0 is kept as a
    // value and only a missing cost leaves the field empty.
    if (p && p->cost) cost->setText(ZFormat::input(*p->cost));
}

// The switches, the stock in hand under Track stock, and the sizes and colours of a
// product that is no variant before Favourite.
void ProductEditor::addSwitches(QVBoxLayout* column, const Product* p) {
    ZToggleRow* track = addToggle(column, QStringLiteral("trackStock"), QStringLiteral("Track stock"),
                                  QStringLiteral("Reduce stock on every sale and warn when low"), ZIcon("inventory"), ZTone::brand,
                                  p && p->trackStock);
    ZTextField* stock = addField(column, QStringLiteral("stock"), QStringLiteral("Stock in hand"), QStringLiteral("0"));
    stock->setFilters({ZInputFilters::matching(stockPattern)});
    if (p && p->stockQty) stock->setText(ZFormat::input(*p->stockQty));
    // Hiding the field does not clear it. A figure typed before Track stock was turned off is back
    // when it is turned on again, and form() hands over the text in either case, next to the
    // switch.
    stock->setVisible(p && p->trackStock);
    connect(track, &ZToggleRow::toggled, this, &ProductEditor::setTrackStock);
    ZToggleRow* expiry = addToggle(column, QStringLiteral("trackExpiry"), QStringLiteral("Track expiry dates"),
                                   QStringLiteral("Stock comes in with an expiry date; %1 warns before it expires").arg(brand()),
                                   ZIcon("event"), ZTone::danger, p && p->trackExpiry);
    connect(expiry, &ZToggleRow::toggled, this, &ProductEditor::setTrackExpiry);
    addToggle(column, QStringLiteral("trackSerial"), QStringLiteral("Ask for a serial / IMEI number"),
              QStringLiteral("Each one sold gets its number on the bill — find the bill by it for warranty"), ZIcon("qr_code_2"),
              ZTone::brand, p && p->trackSerial);
    // Sizes and colours need a stored product to belong to, hence the id, and a product with a
    // parent is itself a variant and cannot have its own.
    if (p && p->id && !p->parentId) {
        m_variants = new VariantsSection(m_container, *p);
        column->addWidget(m_variants);
    }
    addToggle(column, QStringLiteral("favourite"), QStringLiteral("Favourite"), QStringLiteral("Show first on the sale screen"),
              ZIcon("star"), ZTone::warning, p && p->isFavourite);
}

// Registers the row under its key, which form() later uses to read the switch. The caller connects
// toggled itself where one switch affects another.
ZToggleRow* ProductEditor::addToggle(QVBoxLayout* column, const QString& key, const QString& title, const QString& subtitle,
                                     ZIcon icon, ZTone tone, bool value) {
    auto* t = new ZToggleRow(title, subtitle);
    t->setObjectName(key);
    t->setIcon(icon, tone);
    t->setValue(value);
    m_toggles.insert(key, t);
    column->addWidget(t);
    return t;
}

QWidget* ProductEditor::libraryBlock() {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(ZSpace::noMargins);
    column->setSpacing(ZSpace::xs);
    m_libraryButton = new ZButton(QString(), ZButtonVariant::tonal, ZButtonSize::md);
    m_libraryButton->setObjectName(QStringLiteral("libraryPick"));
    m_libraryButton->setIcon(ZIcon("search"));
    m_libraryButton->setExpand(true);
    connect(m_libraryButton, &ZControl::clicked, this, &ProductEditor::pickFromLibrary);
    column->addWidget(m_libraryButton);
    m_libraryCaption = new ZText(QString(), ZTextKind::caption);
    m_libraryCaption->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_libraryCaption);
    return block;
}

QWidget* ProductEditor::photoRow() {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("photoRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(ZSpace::noMargins);
    line->setSpacing(ZSpace::ml);
    m_photo = new ProductPhoto(m_loaded ? m_loaded->name : QString(), m_image, 76);
    m_photo->setImages(&m_container.read(productImagesProvider));
    line->addWidget(m_photo, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(ZSpace::xxs);
    m_photoLabel = new ZText(QString(), ZTextKind::bodyStrong);
    texts->addWidget(m_photoLabel);
    texts->addWidget(new ZText(QStringLiteral("Helps staff find it faster. Kept on this computer and in backups."), ZTextKind::caption));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(ZSpace::s);
    auto* camera = new ZButton(QStringLiteral("Camera"), ZButtonVariant::tonal, ZButtonSize::sm);
    camera->setObjectName(QStringLiteral("photoCamera"));
    camera->setIcon(ZIcon("photo_camera"));
    connect(camera, &ZControl::clicked, this, [this] { pickPhoto(true); });
    auto* gallery = new ZButton(QStringLiteral("Gallery"), ZButtonVariant::outline, ZButtonSize::sm);
    gallery->setObjectName(QStringLiteral("photoGallery"));
    gallery->setIcon(ZIcon("image"));
    connect(gallery, &ZControl::clicked, this, [this] { pickPhoto(false); });
    auto* remove = new ZIconButton(ZIcon("delete"), QStringLiteral("Remove photo"));
    remove->setObjectName(QStringLiteral("photoRemove"));
    remove->setColor(&ZColors::danger);
    connect(remove, &ZControl::clicked, this, &ProductEditor::removePhoto);
    // Kept before refreshPhoto() runs below, because that call shows or hides this button.
    m_removePhoto = remove;
    buttons->addWidget(camera);
    buttons->addWidget(gallery);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    texts->addLayout(buttons);
    line->addLayout(texts, 1);
    refreshPhoto();
    return row;
}

void ProductEditor::refreshPhoto() {
    if (!m_photo) return;
    // While the form is being built the name field does not exist yet, so the loaded product's
    // name stands in. Afterwards the typed text is used, even when it is empty.
    const QString name = m_fields.contains(QStringLiteral("name")) ? field(QStringLiteral("name"))->text()
                                                                 : (m_loaded ? m_loaded->name : QString());
    m_photo->setPhoto(name, m_image);
    m_photoLabel->setText(m_image ? QStringLiteral("Photo") : QStringLiteral("Photo (optional)"));
    m_removePhoto->setVisible(m_image.has_value());
}

void ProductEditor::refreshLibrary() {
    if (!m_libraryButton) return;
    // A running lookup takes precedence over the filled state, so a second lookup shows as loading
    // even when the form was filled before.
    m_libraryButton->setLoading(m_lookingUp);
    m_libraryButton->setLabel(m_lookingUp ? QStringLiteral("Looking in the %1 library…").arg(brand())
                              : m_filled  ? QStringLiteral("Pick another from the library")
                                          : QStringLiteral("Pick from %1 library").arg(brand()));
    m_libraryCaption->setText(m_filled ? QStringLiteral("Details filled from the library. Check them and add your price.")
                                       : QStringLiteral("Common products with name, unit and photo ready — you add only your price."));
}

// The caption appears only while no category is chosen and a library name is waiting. Choosing a
// category, or finding the shop's own by that name, hides it.
void ProductEditor::refreshCategoryCaption() {
    const bool show = !m_categoryId && !m_libraryCategory.isEmpty();
    m_categoryCaption->setText(show ? QStringLiteral("New category \"%1\" will be added").arg(m_libraryCategory) : QString());
    m_categoryCaption->setVisible(show);
}

// The MRP is offered as a hint and never as the value, so the selling price still has to be typed.
// An item with an MRP of 52 shows "MRP 52" in the empty field.
void ProductEditor::setPriceHint() {
    field(QStringLiteral("price"))->setHint(m_mrp ? QStringLiteral("MRP ") + ZFormat::number(*m_mrp) : QStringLiteral("0"));
}

std::optional<qint64> ProductEditor::categoryNamed(const QString& name) const {
    // The last category equal to the name, case and spaces ignored.
    std::optional<qint64> match;
    // A blank name matches nothing, and deleted categories are passed over. If ids 4 and 9 are
    // both called "Dairy" and come in that order, the result is 9.
    const QString wanted = canonical(name);
    if (!wanted.isEmpty())
        for (const Category& c : m_categories)
            if (!c.deleted && canonical(c.name) == wanted) match = c.id;
    return match;
}

void ProductEditor::showCategories(const QList<Category>& categories) {
    m_categories = categories;
    // A library category the shop lacked when the fill landed (the categories were still
    // loading, or another counter has added it since) is the shop's own once it is there.
    if (!m_categoryId && !m_libraryCategory.isEmpty()) {
        // The assignment is the test: a match sets the id and drops the waiting name, otherwise
        // the id stays empty and the name goes on waiting for the next list.
        if ((m_categoryId = categoryNamed(m_libraryCategory))) m_libraryCategory.clear();
        refreshCategoryCaption();
    }
    // Id 0 stands for no category, and the dropdown's handler turns it back into an empty id.
    QList<ZChoice> items{ZChoice{qint64(0), QStringLiteral("No category"), {}}};
    bool known = false;
    for (const Category& c : categories) {
        if (!c.id) continue;
        // A deleted category the product still names shows as such, and stays its own
        // until another is picked.
        items << ZChoice{*c.id, c.deleted ? QStringLiteral("%1 (deleted)").arg(c.name) : c.name, {}};
        known = known || c.id == m_categoryId;
    }
    m_category->setItems(items);
    // known can only be true when m_categoryId holds a value, since entries without an id were
    // skipped above, so reading it here is valid.
    m_category->setCurrent(known ? *m_categoryId : qint64(0));
    m_categoryBlock->show();
}

// Together with setTrackExpiry() this keeps one rule: expiry dates are tracked only when stock is.
// Turning stock off turns expiry off too.
void ProductEditor::setTrackStock(bool on) {
    toggle(QStringLiteral("trackStock"))->setValue(on);
    field(QStringLiteral("stock"))->setVisible(on);
    if (!on) toggle(QStringLiteral("trackExpiry"))->setValue(false);
}

void ProductEditor::setTrackExpiry(bool on) {
    toggle(QStringLiteral("trackExpiry"))->setValue(on);
    // Turning expiry on brings stock and its field with it. Turning it off leaves stock alone, as
    // stock can be tracked without expiry dates.
    if (on) setTrackStock(true);
}

// Takes a copy of the form as it stands. Texts are passed on exactly as typed, with no trimming or
// number check here, and the choices that can be empty come from members instead of their widgets.
ProductForm ProductEditor::form() const {
    ProductForm f;
    f.loaded = m_loaded;
    f.name = field(QStringLiteral("name"))->text();
    f.nameMl = field(QStringLiteral("nameMl"))->text();
    f.price = field(QStringLiteral("price"))->text();
    f.cost = field(QStringLiteral("cost"))->text();
    f.unit = m_unitValue;
    f.categoryId = m_categoryId;
    f.barcode = field(QStringLiteral("barcode"))->text();
    f.gstRate = m_gstRate;
    f.hsn = field(QStringLiteral("hsn"))->text();
    f.trackStock = toggle(QStringLiteral("trackStock"))->value();
    f.stock = field(QStringLiteral("stock"))->text();
    f.shownStock = m_shownStock;
    f.favourite = toggle(QStringLiteral("favourite"))->value();
    f.image = m_image;
    f.wholesalePrice = field(QStringLiteral("wholesale"))->text();
    f.specialPrice = field(QStringLiteral("special"))->text();
    f.wholesaleMinQty = field(QStringLiteral("wholesaleMin"))->text();
    f.scaleCode = field(QStringLiteral("scaleCode"))->text();
    f.trackExpiry = toggle(QStringLiteral("trackExpiry"))->value();
    f.trackSerial = toggle(QStringLiteral("trackSerial"))->value();
    // A category id and a new category name are never sent together: a chosen category leaves the
    // library's name out.
    f.libraryCategory = m_categoryId ? QString() : m_libraryCategory;
    f.libraryItemId = m_libraryItemId;
    return f;
}

// m_saving is what save() checks to refuse a second run, so a save that ends must pass through
// here again with false before another can start.
void ProductEditor::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
}

void ProductEditor::save() {
    // Ctrl+S, the button and Enter on the last field all end up here, and a second press during a
    // save is ignored. The flag is not set in this function but by setSaving(), which is reached
    // through the questions object.
    if (m_saving) return;
    ProductSave::Deps deps{m_container.database(), m_container.read(productImagesProvider),
                           &m_container.read(libraryServiceProvider)};
    // Shared ownership keeps the questions alive for as long as the save holds them, even after
    // this function has returned.
    auto questions = std::make_shared<EditorQuestions>(this, m_container);
    // form() is evaluated now, so anything typed while the save is running is not part of it.
    whenResult(this, ProductSave::run(this, deps, form(), questions), [this](const ProductSaveResult& r) {
        using End = ProductSaveResult::End;
        // Every reported error is put on its field first, and focus then goes to a single one.
        if (r.nameError) field(QStringLiteral("name"))->setError(*r.nameError);
        if (r.priceError) field(QStringLiteral("price"))->setError(*r.priceError);
        if (r.barcodeError) field(QStringLiteral("barcode"))->setError(*r.barcodeError);
        if (r.scaleCodeError) field(QStringLiteral("scaleCode"))->setError(*r.scaleCodeError);
        if (r.end == End::invalid) {
            // The topmost wrong field gets the focus: with both name and price refused it is the
            // name.
            ZTextField* first = r.nameError ? field(QStringLiteral("name")) : field(QStringLiteral("price"));
            first->input()->setFocus(Qt::OtherFocusReason);
        } else if (r.end == End::barcodeTaken) {
            field(QStringLiteral("barcode"))->input()->setFocus(Qt::OtherFocusReason);
        } else if (r.end == End::scaleCodeTaken) {
            field(QStringLiteral("scaleCode"))->input()->setFocus(Qt::OtherFocusReason);
        } else if (r.end == End::failed) {
            ZFeedback::error(this, r.message);
        } else if (r.end == End::saved && r.product) {
            // Must be set before the sheet closes. Otherwise the destructor would take the photo
            // just saved for an abandoned one and delete its file.
            m_saved = true;
            ZFeedback::success(this, r.message);
            emit saved(*r.product);
            // The product handed over here is the result that the caller of showProductEditor()
            // receives.
            ZFeedback::closeSheet(this, *r.product);
        }
    });
}

// ---- the library ----

void ProductEditor::lookup(const QString& code) {
    // While this is set the library button shows as loading and pickFromLibrary() refuses to open,
    // so a late answer cannot overwrite an item picked in the meantime.
    m_lookingUp = true;
    refreshLibrary();
    whenDone(this, m_container.read(libraryServiceProvider).byBarcode(code),
             [this](const QFuture<std::optional<LibraryItem>>& f) {
                 // Cleared before the answer is looked at, so a failed or empty lookup also gives
                 // the button back.
                 m_lookingUp = false;
                 refreshLibrary();
                 // No internet or no library: silent, the form stays for typing.
                 const std::optional<LibraryItem> item = valueOf(f).value_or(std::nullopt);
                 if (!item) return;
                 fill(*item);
                 ZFeedback::toast(this, QStringLiteral("Filled from the %1 library — add your price").arg(brand()));
             });
}

// The name is always replaced, while the Malayalam name, barcode and HSN are filled only where
// blank. Unit and GST change only to values the form offers, and a category already set stays. The
// selling price is left to the user.
void ProductEditor::fill(const LibraryItem& item) {
    // The shop's categories as they are now; showCategories matches again when they change.
    const std::optional<qint64> match = categoryNamed(item.category);
    m_libraryItemId = item.id;
    ZTextField* name = field(QStringLiteral("name"));
    name->setText(item.name);
    name->setError({});
    if (ZTextField* ml = field(QStringLiteral("nameMl")); ml->text().trimmed().isEmpty() && !item.nameMl.trimmed().isEmpty())
        ml->setText(item.nameMl.trimmed());
    if (units().contains(item.unit)) {
        m_unitValue = item.unit;
        m_unit->setCurrent(item.unit);
    }
    if (ZTextField* b = field(QStringLiteral("barcode")); b->text().trimmed().isEmpty() && !item.barcode.trimmed().isEmpty())
        b->setText(item.barcode.trimmed());
    if (ZTextField* h = field(QStringLiteral("hsn")); h->text().trimmed().isEmpty() && !item.hsn.trimmed().isEmpty())
        h->setText(item.hsn.trimmed());
    // A missing rate compares as not above 0, so an item without a rate, or with 0, leaves the
    // present choice alone. Any other rate must be one of the standard ones, which have a chip to
    // select.
    if (item.gstRate > 0 && GstRates::standard().contains(*item.gstRate)) {
        m_gstRate = *item.gstRate;
        selectGst();
    }
    // Exactly one outcome follows: the shop's own category, a name waiting to be added, or neither
    // when the item has no category. If the item says "Dairy" and the shop has none, "Dairy" waits
    // and the caption announces it.
    if (!m_categoryId) {
        m_categoryId = match;
        m_libraryCategory = !match && !item.category.trimmed().isEmpty() ? item.category.trimmed() : QString();
        // Tests isHidden() because isVisible() would also be false while the form itself is not on
        // screen yet. If the list has not arrived, showCategories() will do the matching when it
        // does.
        if (!m_categoryBlock->isHidden()) showCategories(m_categories);
    }
    // Assigned even when the item has none, so the MRP of an earlier pick does not linger in the
    // price hint.
    m_mrp = item.mrp;
    m_filled = true;
    setPriceHint();
    refreshCategoryCaption();
    refreshLibrary();
    refreshPhoto();
    // A photo already in the form wins over the library's, so nothing is downloaded for it.
    if (m_image || item.imageUrl.trimmed().isEmpty()) return;
    // The library's picture; one that arrives after a photo was set, or after the form
    // closed, is deleted.
    QPointer<ProductEditor> self(this);
    // Fetched now because the callback may run after the form is gone and can then no longer reach
    // m_container through it.
    const ProductImages* photos = &m_container.read(productImagesProvider);
    // The container is the context here, not the form. The callback has to run even after the form
    // has closed, or the downloaded file would stay behind with nothing naming it.
    whenResult(&m_container, m_container.read(libraryServiceProvider).downloadImage(item.imageUrl),
               [self, photos](const std::optional<QString>& file) {
                   if (!file) return;
                   if (!self || self->m_image) return photos->remove(file);
                   // Set directly and not through setPhoto(): the check above has shown that there
                   // is no earlier photo to delete.
                   self->m_image = file;
                   self->refreshPhoto();
               });
}

void ProductEditor::pickFromLibrary() {
    ZNavigator* nav = ZNavigator::of(this);
    // Does nothing without a navigator to push the page on, or while a barcode lookup is still
    // running.
    if (!nav || m_lookingUp) return;
    // Whatever is in the name field is passed to the library page, so the user need not type it
    // again.
    const QString typed = field(QStringLiteral("name"))->text().trimmed();
    QWidget* page = m_container.read(screenRoutesProvider)
                        .page(m_container, Route::libraryPickScreen, QStringLiteral("Product library"), typed);
    whenResult(this, nav->push(page), [this](const QVariant& popped) {
        // Going back without choosing gives no item, and the form stays as it was.
        if (const std::optional<LibraryItem> item = routeResult<LibraryItem>(popped)) fill(*item);
    });
}

void ProductEditor::scanBarcode() {
    whenResult(this, scanOnce(this, QStringLiteral("Scan product barcode")), [this](const std::optional<QString>& code) {
        // A scan that was cancelled changes nothing. A successful one replaces the barcode, even
        // one that was typed before.
        if (!code) return;
        ZTextField* barcode = field(QStringLiteral("barcode"));
        barcode->setText(*code);
        barcode->setError({});
        // Looked up only for a new product whose name is still blank, because fill() replaces the
        // name and would overwrite what the user has typed.
        if (!m_loaded && field(QStringLiteral("name"))->text().trimmed().isEmpty()) lookup(*code);
    });
}

// ---- photos ----

void ProductEditor::pickPhoto(bool camera) {
    // Camera and gallery differ only in the picker used and in the error text; the rest of the
    // path is shared.
    FilePicker& picker = camera ? m_container.read(cameraPickerProvider) : m_container.read(filePickerProvider);
    QPointer<ProductEditor> self(this);
    const ProductImages* photos = &m_container.read(productImagesProvider);
    // As with the library picture, the container is the context, so that a photo arriving after
    // the form has closed is still dealt with.
    whenDone(&m_container, photos->pick(picker), [self, photos, camera](const QFuture<std::optional<QString>>& f) {
        if (errorOf(f)) {
            // With the form closed there is nowhere to show the message, and a failed pick has
            // left no file to remove.
            if (self)
                ZFeedback::error(self, camera ? QStringLiteral("Could not open the camera") : QStringLiteral("Could not open your photos"));
            return;
        }
        const std::optional<QString> file = valueOf(f).value_or(std::nullopt);
        // Backing out of the picker is not an error and keeps the present photo.
        if (!file) return;
        // Taken after the form closed: nothing will name it.
        if (!self) return photos->remove(file);
        self->setPhoto(file);
    });
}

void ProductEditor::setPhoto(const std::optional<QString>& file) {
    const std::optional<QString> stored = m_loaded ? m_loaded->imagePath : std::nullopt;
    // Deletes the outgoing file unless the stored product names it or it is the very file being
    // set. With "a.jpg" stored, picking "b.jpg" and then "c.jpg" deletes "b.jpg". "a.jpg" is left
    // alone, since the form may still be closed without saving.
    if (m_image && m_image != stored && m_image != file) m_container.read(productImagesProvider).remove(m_image);
    m_image = file;
    refreshPhoto();
}

void ProductEditor::removePhoto() { setPhoto(std::nullopt); }

// ---- the sheet ----

QFuture<std::optional<Product>> showProductEditor(QWidget* context, ProviderContainer& container, const ProductEditorArgs& args) {
    // Shared by both ways in: at once for a new product, or after the fresh row has been read. The
    // barcode is shown as the subtitle only for a new product.
    const auto open = [context, &container](const ProductEditorArgs& a) {
        auto* editor = new ProductEditor(container, a);
        const QString code = a.barcode.trimmed();
        const QString subtitle = !a.product && !code.isEmpty() ? QStringLiteral("Barcode ") + code : QString();
        return ZFeedback::sheet<Product>(context, editor, a.product ? QStringLiteral("Edit product") : QStringLiteral("New product"),
                                         {.subtitle = subtitle, .scrollable = true});
    };
    // A new product, or one without an id, has no row to read again.
    if (!args.product || !args.product->id) return open(args);
    // A list page may be minutes old: the form fills from the row as it is now.
    const qint64 id = *args.product->id;
    // The page that asked can be closed while the row is being read, so the steps below check this
    // pointer before opening a sheet over it.
    QPointer<QWidget> guard(context);
    return chainOn(context,
                   container.read(productServiceProvider).byId(id),
                   [guard, open, args](QFuture<std::optional<Product>> f) {
                       // Failure is checked before f.result() is called, because asking a failed
                       // future for its result throws. The caller gets an empty result, just as
                       // when the sheet is dismissed.
                       if (ZFailure::failed(guard, f, QStringLiteral("Could not load: ")))
                           return readyFuture(std::optional<Product>());
                       if (!guard) return readyFuture(std::optional<Product>());
                       const std::optional<Product> fresh = f.result();
                       // No row and an inactive row are treated alike, so a product deleted since
                       // the list was drawn cannot be edited from it.
                       if (!fresh || !fresh->isActive) {
                           ZFeedback::warn(guard, QStringLiteral("This product was deleted."));
                           return readyFuture(std::optional<Product>());
                       }
                       // Only the product is swapped for the fresh row; the other arguments go
                       // through as the caller gave them.
                       ProductEditorArgs a = args;
                       a.product = fresh;
                       return open(a);
                   });
}

NewProductOpener newProductEditor(ProviderContainer& container) {
    // The returned function may be kept and called much later. If the container has been destroyed
    // by then, it answers with no product instead of opening.
    QPointer<ProviderContainer> shop(&container);
    return [shop](QWidget* context, const QString& typed) -> QFuture<std::optional<Product>> {
        if (!shop) return readyFuture(std::optional<Product>());
        static const QRegularExpression code(QStringLiteral("^\\d{8,14}$"));  // EAN-8 to GTIN-14
        // Text of 8 to 14 digits and nothing else is taken as a barcode, anything else as the
        // name. "12345678" goes to the barcode and starts a library lookup, while "1234567" and
        // "Sugar 1kg" become the name.
        const QString text = typed.trimmed();
        ProductEditorArgs args;
        (code.match(text).hasMatch() ? args.barcode : args.name) = text;
        return showProductEditor(context, *shop, args);
    };
}
