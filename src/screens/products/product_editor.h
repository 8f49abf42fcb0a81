#pragma once

#include "data/models/catalogue.h"
#include "products/product_save.h"
#include "providers/provider_container.h"
#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "widgets/product_picker_sheet.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

struct LibraryItem;
class ProductPhoto;
class QVBoxLayout;
class VariantsSection;
class ZButton;
class ZDropdown;
class ZFilterChips;
class ZText;
class ZTextField;
class ZToggleRow;

// What the product editor opens on: a product to change, or a new product, optionally
// with a barcode that was scanned and found on no product, or the name typed where it was
// looked for.
struct ProductEditorArgs {
    QString barcode;
    std::optional<Product> product;
    QString name;
};

// The one form in which a product is made or changed, the content of the product editor
// sheet (showProductEditor). For a new product it offers the product library (a look-up of
// the starting barcode, and the library pick page); every product has its photo, prices,
// category, GST, barcode, scale code, stock and the switches; an existing product that is
// no variant lists its sizes and colours. Save runs ProductSave with the stock the form
// showed, so sales made while it was open keep their share. A photo taken in a form that is
// closed without saving is deleted.
class ProductEditor : public QWidget {
    Q_OBJECT
public:
    // The units offered, in order.
    static const QStringList& units();

    // `product` is the row as stored now (showProductEditor reads it afresh).
    ProductEditor(ProviderContainer& container, ProductEditorArgs args, QWidget* parent = nullptr);
    ~ProductEditor() override;

    // The form's state as the save reads it.
    ProductForm form() const;
    bool isNew() const { return !m_loaded; }
    // Runs the save (the button, Ctrl+S, Ctrl+Enter).
    void save();
    // Fills the form from a library item (the look-up and the library pick).
    void fill(const LibraryItem& item);

    bool isSaving() const { return m_saving; }
    bool isLookingUp() const { return m_lookingUp; }
    std::optional<QString> photo() const { return m_image; }
    std::optional<double> mrpHint() const { return m_mrp; }
    QString libraryCategory() const { return m_libraryCategory; }

    // The parts, for tests and screenshots.
    ZTextField* field(const QString& name) const;
    ZDropdown* unitBox() const { return m_unit; }
    ZDropdown* categoryBox() const { return m_category; }
    ZFilterChips* gstChips() const { return m_gst; }
    ZToggleRow* toggle(const QString& name) const;
    ZButton* saveButton() const { return m_save; }
    ZButton* libraryButton() const { return m_libraryButton; }
    ZText* categoryCaption() const { return m_categoryCaption; }
    VariantsSection* variants() const { return m_variants; }
    ProductPhoto* photoView() const { return m_photo; }

signals:
    // The product was written; the sheet closes with it.
    void saved(const Product& product);

private:
    friend class EditorQuestions;
    void build(const ProductEditorArgs& args);
    // The form's parts, top to bottom.
    void addNameFields(QVBoxLayout* column, const Product* p, const QString& typedName);
    void addPriceFields(QVBoxLayout* column, const Product* p);
    void addCategoryBlock(QVBoxLayout* column);
    void addGstFields(QVBoxLayout* column, const Product* p);
    void addCodeFields(QVBoxLayout* column, const Product* p, const QString& scanned);
    void addSwitches(QVBoxLayout* column, const Product* p);
    QWidget* libraryBlock();
    QWidget* photoRow();
    void lookup(const QString& code);
    void pickFromLibrary();
    void selectGst();
    void scanBarcode();
    void pickPhoto(bool camera);
    void setPhoto(const std::optional<QString>& file);
    void removePhoto();
    void setSaving(bool saving);
    void setTrackStock(bool on);
    void setTrackExpiry(bool on);
    void showCategories(const QList<Category>& categories);
    std::optional<qint64> categoryNamed(const QString& name) const;
    void refreshLibrary();
    void refreshPhoto();
    void refreshCategoryCaption();
    void setPriceHint();
    ZTextField* addField(QVBoxLayout* column, const QString& key, const QString& label, const QString& hint);
    ZToggleRow* addToggle(QVBoxLayout* column, const QString& key, const QString& title, const QString& subtitle, ZIcon icon,
                          ZTone tone, bool value);

    ProviderContainer& m_container;
    std::optional<Product> m_loaded;
    std::optional<double> m_shownStock;
    QList<ZTextField*> m_fieldOrder;
    QHash<QString, ZTextField*> m_fields;
    QHash<QString, ZToggleRow*> m_toggles;
    ZDropdown* m_unit = nullptr;
    ZDropdown* m_category = nullptr;
    QWidget* m_categoryBlock = nullptr;
    ZText* m_categoryCaption = nullptr;
    ZFilterChips* m_gst = nullptr;
    ZButton* m_save = nullptr;
    ZButton* m_libraryButton = nullptr;
    ZText* m_libraryCaption = nullptr;
    ProductPhoto* m_photo = nullptr;
    ZText* m_photoLabel = nullptr;
    QWidget* m_removePhoto = nullptr;
    VariantsSection* m_variants = nullptr;
    ProviderSubscription m_categoriesSub;
    QList<Category> m_categories;
    QString m_unitValue = QStringLiteral("pc");
    std::optional<qint64> m_categoryId;
    std::optional<double> m_gstRate;  // none: the shop's default
    std::optional<QString> m_image;
    QString m_libraryItemId;
    QString m_libraryCategory;
    std::optional<double> m_mrp;
    bool m_lookingUp = false;
    bool m_saving = false;
    bool m_saved = false;
    bool m_filled = false;
};

// Opens the product editor sheet ("New product", with the subtitle "Barcode <code>" when
// opened with a barcode; "Edit product" for a product, read afresh by its id first: a
// product gone or deleted meanwhile gives the toast "This product was deleted." and no
// sheet). Completes with the saved product (its id set), or none when nothing was saved.
QFuture<std::optional<Product>> showProductEditor(QWidget* context, ProviderContainer& container,
                                                  const ProductEditorArgs& args = {});

// The "New product" row of the product picker: the editor for a new product, starting from
// what was typed in the picker's search: a code of 8 to 14 digits as its barcode, any other
// text as its name.
NewProductOpener newProductEditor(ProviderContainer& container);
