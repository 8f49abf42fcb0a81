#pragma once

#include "data/models/catalogue.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class LibraryService;
class ProductImages;

// The product editor's state at the tap on save: texts as typed, choices as set, the
// product as it was loaded (none for a new one) and the stock figure the form showed.
struct ProductForm {
    std::optional<Product> loaded;
    QString name;
    QString price;
    QString cost;
    QString unit = QStringLiteral("pc");
    std::optional<qint64> categoryId;
    QString barcode;
    std::optional<double> gstRate;  // none: the shop's default
    QString hsn;
    bool trackStock = false;
    QString stock;
    // The stock the field showed when the product was loaded; none takes the loaded
    // product's stock.
    std::optional<double> shownStock;
    bool favourite = false;
    std::optional<QString> image;
    QString wholesalePrice;
    QString specialPrice;
    QString wholesaleMinQty;
    QString nameMl;
    QString scaleCode;
    bool trackExpiry = false;
    bool trackSerial = false;
    // Set by a fill from the product library: its category name and item id.
    QString libraryCategory;
    QString libraryItemId;
};

// A question the save asks before going on.
struct SaveQuestion {
    QString title;
    QString message;
    QString confirmLabel;
    QString cancelLabel;
};

// What the save asks of the screen: the owner's PIN, a confirmation, whether the sheet
// is still open, and the saving state (the button's spinner).
class ProductSaveQuestions {
public:
    virtual ~ProductSaveQuestions() = default;
    // True when the owner allows it; `reason` completes "Needed to ".
    virtual QFuture<bool> ownerOk(const QString& reason) = 0;
    virtual QFuture<bool> confirm(const SaveQuestion& question) = 0;
    virtual bool stillOpen() const { return true; }
    virtual void setSaving(bool) {}
};

// How a save ended.
struct ProductSaveResult {
    enum class End {
        invalid,        // messages under name and price
        refused,        // the owner PIN was not given or the sheet closed: no message
        barcodeTaken,   // message under the barcode
        scaleCodeTaken, // message under the item code
        failed,         // toast `message`
        saved,          // toast `message`; `product` is the written row
    };
    End end = End::invalid;
    std::optional<QString> nameError;
    std::optional<QString> priceError;
    std::optional<QString> barcodeError;
    std::optional<QString> scaleCodeError;
    QString message;
    std::optional<Product> product;
};

// Saving a product from the editor: checks the form, asks for the owner PIN when a
// priced product's prices change, guards the barcode and the weighing-scale item code
// against other products, writes the product (the stock as the change the form made,
// so a sale made while the form was open keeps its share) and reports a library item as
// used.
namespace ProductSave {
inline constexpr const char* priceReason = "change prices";

struct Deps {
    AppDatabase& db;
    const ProductImages& photos;
    LibraryService* library = nullptr;  // reports library items used
};

// Runs the save; continuations run on context's thread and stop when it is gone.
QFuture<ProductSaveResult> run(QObject* context, Deps deps, const ProductForm& form,
                               std::shared_ptr<ProductSaveQuestions> questions);

// A number typed into a field: trimmed, finite; none otherwise.
std::optional<double> number(const QString& text);
// The number only when above 0.
std::optional<double> positive(const QString& text);
// The product the form describes, before the category from the library.
Product build(const ProductForm& form);
}  // namespace ProductSave
