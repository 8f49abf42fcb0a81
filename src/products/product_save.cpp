/*
 * Takes a filled product form through its checks to the database and reports one result. run makes
 * a SaveRun, whose steps go in order: name and price, the owner's consent to changed prices, the
 * barcode question, then write, which checks the item code and saves in one transaction. Each step
 * that waits hands the next to whenDone with a shared pointer to the run, which keeps it alive
 * between steps. Ends that reach the caller go through finish, which clears the saving state and
 * settles the promise.
 */
#include "products/product_save.h"

#include "constants/brand.h"
#include "data/db/app_database.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "library/library_service.h"
#include "scale/scale_barcode.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>
#include <cmath>

namespace {

using End = ProductSaveResult::End;

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The outcome of the guarded write on the database thread.
struct SaveWrite {
    // One of the two is set when the task returns: a taken item code leaves product empty.
    std::optional<QString> scaleCodeError;
    std::optional<Product> product;
};

// Other active products that carry the barcode and are not of the edited product's family.
struct BarcodeClash {
    QString firstName;
    qsizetype others = 0;  // every other product with the code, family or not
    bool ask = false;
};

BarcodeClash barcodeClash(Executor& ex, const QString& barcode, const std::optional<Product>& edited) {
    BarcodeClash out;
    QList<Product> others = ProductRepository::allByBarcode(ex, barcode);
    // The product's own row can carry the code too and would clash with itself; a form without a
    // stored id has no such row.
    if (edited && edited->id) others.removeIf([&](const Product& p) { return p.id == edited->id; });
    if (others.isEmpty()) return out;
    out.firstName = others.first().name;
    out.others = others.size();
    // A new product has no family; a variant's family is its parent and the parent's variants.
    const auto inFamily = [&](const Product& p) {
        if (!edited || !edited->id) return false;
        const std::optional<qint64> parent = edited->parentId;
        // With parent 5 and variants 6 and 7, editing 6 finds 5 and 7 in the family, and editing 5
        // finds 6 and 7. The test of parent must come first: without it two products with no
        // parent would compare equal and pass as family.
        return p.parentId == edited->id || (parent && (p.id == parent || p.parentId == parent));
    };
    out.ask = !std::all_of(others.cbegin(), others.cend(), inFamily);
    return out;
}

// One save in flight: its inputs and the promise of its result.
struct SaveRun : std::enable_shared_from_this<SaveRun> {
    // Becomes null when the screen object is destroyed; the run does not own it. deps holds
    // references, so the database and the photos must outlive the run.
    QPointer<QObject> context;
    ProductSave::Deps deps;
    ProductForm form;
    std::shared_ptr<ProductSaveQuestions> questions;
    QPromise<ProductSaveResult> promise;
    // True from checkBarcode to finish, so that finish switches the screen's saving state off only
    // if it was switched on.
    bool saving = false;

    SaveRun(QObject* ctx, ProductSave::Deps d, ProductForm f, std::shared_ptr<ProductSaveQuestions> q)
        : context(ctx), deps(std::move(d)), form(std::move(f)), questions(std::move(q)) {}

    void finish(ProductSaveResult result) {
        if (saving && questions->stillOpen()) questions->setSaving(false);
        saving = false;
        settle(promise, [&] { return std::move(result); });
    }

    void fail(const std::exception_ptr& error) {
        ProductSaveResult r;
        r.end = End::failed;
        r.message = describeAfter(QStringLiteral("Could not save: "), error);
        finish(std::move(r));
    }

    // Needs form.loaded. Compares numbers, not texts: "120.00" equals a stored 120, and a blank or
    // 0 wholesale price equals a stored none.
    bool pricesChanged() const {
        const Product& stored = *form.loaded;
        return ProductSave::number(form.price) != std::optional<double>(stored.price) ||
               stored.wholesalePrice != ProductSave::positive(form.wholesalePrice) ||
               stored.specialPrice != ProductSave::positive(form.specialPrice) ||
               stored.wholesaleMinQty != ProductSave::positive(form.wholesaleMinQty);
    }

    void start() {
        promise.start();
        ProductSaveResult checked;
        const QString name = form.name.trimmed();
        const std::optional<double> price = ProductSave::number(form.price);
        // Both fields are checked before returning, so the user gets both messages at once. The
        // result's default end is already invalid.
        if (name.isEmpty()) checked.nameError = QStringLiteral("Give the product a name");
        if (!price || *price < 0) checked.priceError = QStringLiteral("Enter the selling price");
        if (checked.nameError || checked.priceError) return finish(std::move(checked));

        // Asks only for a stored product that already has a price. A first price, over a stored 0,
        // needs no consent, nor does a save that leaves the fields compared in pricesChanged as
        // they were.
        if (form.loaded && form.loaded->id && form.loaded->price > 0 && pricesChanged()) {
            auto self = shared_from_this();
            whenDone(context.data(), questions->ownerOk(QString::fromLatin1(ProductSave::priceReason)),
                         [self](QFuture<bool> f) {
                             bool ok = false;
                             // An error from the question counts as a refusal, since ok stays
                             // false.
                             try {
                                 ok = f.result();
                             } catch (...) {
                             }
                             // Consent that arrives after the sheet closed is not used: nothing
                             // has been written yet, and the run ends as refused.
                             if (!ok || !self->questions->stillOpen()) {
                                 ProductSaveResult r;
                                 r.end = End::refused;
                                 return self->finish(std::move(r));
                             }
                             self->checkBarcode();
                         });
            return;
        }
        checkBarcode();
    }

    void checkBarcode() {
        saving = true;
        questions->setSaving(true);
        const QString barcode = form.barcode.trimmed();
        if (barcode.isEmpty()) return write();
        auto self = shared_from_this();
        const std::optional<Product> edited = form.loaded;
        whenDone(context.data(),
                     deps.db.run([barcode, edited](Executor& ex) { return barcodeClash(ex, barcode, edited); }),
                     [self, barcode](QFuture<BarcodeClash> f) {
                         BarcodeClash clash;
                         try {
                             clash = f.result();
                         } catch (...) {
                             return self->fail(std::current_exception());
                         }
                         if (!clash.ask) return self->write();
                         QString message = barcode + QStringLiteral(" is also on ") + clash.firstName;
                         // others counts the product already named: with 3 of them the text says
                         // "and 2 more".
                         if (clash.others >= 2) message += QStringLiteral(" and %1 more").arg(clash.others - 1);
                         // arg() binds to this literal only, so a "%1" inside the barcode or the
                         // product name stays as it is.
                         message += QStringLiteral(". Use it for this product too? When it is scanned, %1 asks which one.")
                                        .arg(QString::fromLatin1(Brand::productName));
                         const SaveQuestion q{QStringLiteral("Barcode already used"), message,
                                              QStringLiteral("Use for both"), QStringLiteral("Change it")};
                         whenDone(self->context.data(), self->questions->confirm(q),
                                      [self, first = clash.firstName](QFuture<bool> answer) {
                                          bool yes = false;
                                          try {
                                              yes = answer.result();
                                          } catch (...) {
                                          }
                                          if (yes) return self->write();
                                          ProductSaveResult r;
                                          r.end = End::barcodeTaken;
                                          r.barcodeError = QStringLiteral("Already used by ") + first;
                                          self->finish(std::move(r));
                                      });
                     });
    }

    // The stock figure the stored stock is moved from: none leaves the stored stock.
    std::optional<double> shownStock() const {
        // A new product, or one without stock tracking, has no earlier figure to move from.
        if (!form.loaded || !form.loaded->id || !form.trackStock) return std::nullopt;
        // A product that starts tracking takes the typed stock.
        if (!form.loaded->trackStock) return form.loaded->stockQty.value_or(0);
        // If the field showed 10 and 15 is typed, the form's change is +5, so stock that sales
        // took to 8 meanwhile goes to 13 and not to 15.
        return form.shownStock ? form.shownStock : std::optional<double>(form.loaded->stockQty.value_or(0));
    }

    void write() {
        Product product = ProductSave::build(form);
        const std::optional<double> shown = shownStock();
        const QString libraryCategory = form.categoryId ? QString() : form.libraryCategory.trimmed();
        const ProductImages* photos = &deps.photos;
        auto self = shared_from_this();
        whenDone(context.data(),
                     deps.db.run(Undone::saving(QStringLiteral("the product")),
                                 [product, shown, libraryCategory, photos](Executor& ex) mutable {
                             // The item code check and the save share a transaction, so that no
                             // other write takes the code between them. The captured product is
                             // changed inside, hence the mutable lambda.
                             return ex.transaction([&](Executor& tx) {
                                 SaveWrite out;
                                 if (product.scaleCode) {
                                     const auto holder = ProductRepository::byScaleCode(tx, *product.scaleCode);
                                     // A holder with the product's own id is the row being edited.
                                     // For a new product any holder is a clash. Returning here
                                     // comes before the first write.
                                     if (holder && (!product.id || holder->id != product.id)) {
                                         out.scaleCodeError = QStringLiteral("Item code %1 is already %2")
                                                                  .arg(*product.scaleCode, holder->name);
                                         return out;
                                     }
                                 }
                                 if (!libraryCategory.isEmpty())
                                     product.categoryId = LibraryService::categoryId(tx, libraryCategory);
                                 product.id = ProductRepository::save(tx, product, *photos, shown);
                                 // The row as stored is what the caller gets; if it cannot be read
                                 // back, the product as sent goes out, with its id filled in.
                                 if (const auto stored = ProductRepository::byId(tx, *product.id)) product = *stored;
                                 out.product = product;
                                 return out;
                             });
                         }),
                     [self](QFuture<SaveWrite> f) {
                         SaveWrite w;
                         try {
                             w = f.result();
                         } catch (...) {
                             return self->fail(std::current_exception());
                         }
                         if (w.scaleCodeError) {
                             ProductSaveResult r;
                             r.end = End::scaleCodeTaken;
                             r.scaleCodeError = w.scaleCodeError;
                             return self->finish(std::move(r));
                         }
                         self->saved(*w.product);
                     });
    }

    void saved(const Product& product) {
        const QString itemId = form.libraryItemId.trimmed();
        // Reported after the write has succeeded, so a refused or failed save does not count as a
        // use.
        if (deps.library && !itemId.isEmpty()) deps.library->used({itemId});
        ProductSaveResult r;
        r.end = End::saved;
        r.message = form.loaded && form.loaded->id ? QStringLiteral("Product saved") : QStringLiteral("Product added");
        r.product = product;
        finish(std::move(r));
    }
};

}  // namespace

std::optional<double> ProductSave::number(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<double> ProductSave::positive(const QString& text) {
    const auto v = number(text);
    // Blank, unreadable, 0 and negative texts all come out as none, so clearing a field removes
    // the price.
    return v && *v > 0 ? v : std::nullopt;
}

Product ProductSave::build(const ProductForm& form) {
    Product p;
    const bool edit = form.loaded && form.loaded->id;
    // The form has no fields of its own for these, so they are carried over from the loaded
    // product; without that an edit would save a variant without its parent.
    if (edit) {
        p.id = form.loaded->id;
        p.isActive = form.loaded->isActive;
        p.parentId = form.loaded->parentId;
        p.variant = form.loaded->variant;
        p.createdAt = form.loaded->createdAt;
    }
    p.name = form.name.trimmed();
    p.price = number(form.price).value_or(0);
    p.cost = number(form.cost);
    p.unit = form.unit;
    p.categoryId = form.categoryId;
    p.barcode = trimmedOrNone(form.barcode);
    p.gstRate = form.gstRate;
    p.hsn = trimmedOrNone(form.hsn);
    p.trackStock = form.trackStock;
    if (form.trackStock) p.stockQty = number(form.stock).value_or(0);
    p.isFavourite = form.favourite;
    p.imagePath = form.image;
    p.wholesalePrice = positive(form.wholesalePrice);
    p.specialPrice = positive(form.specialPrice);
    p.wholesaleMinQty = positive(form.wholesaleMinQty);
    p.nameMl = trimmedOrNone(form.nameMl);
    if (const QString code = ScaleBarcode::normalise(form.scaleCode); !code.isEmpty()) p.scaleCode = code;
    p.trackExpiry = form.trackExpiry;
    p.trackSerial = form.trackSerial;
    return p;
}

QFuture<ProductSaveResult> ProductSave::run(QObject* context, Deps deps, const ProductForm& form,
                                            std::shared_ptr<ProductSaveQuestions> questions) {
    auto run = std::make_shared<SaveRun>(context, std::move(deps), form, std::move(questions));
    QFuture<ProductSaveResult> future = run->promise.future();
    // Bad input can finish the run before start() returns. After this function returns, only the
    // waiting continuations hold the run.
    run->start();
    return future;
}
