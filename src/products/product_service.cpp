/*
 * Turns each catalogue request into a task for the database and returns its future;
 * ProductRepository does the reading and writing. Writes go through run, and runWhenFree is used
 * for reads only. Arguments are captured by value, because a task can run after its caller has
 * returned. Tasks that need the photos take a pointer to them, so the ProductImages must outlive
 * those tasks. setPrices and addFromLibrary hold rules of their own.
 */
#include "products/product_service.h"

#include "constants/gst_rates.h"
#include "data/db/app_database.h"
#include "library/library_service.h"
#include "utils/user_error.h"

QFuture<int> ProductService::setFavourite(qint64 id, bool value) const {
    return m_db.run([id, value](Executor& ex) { return ProductRepository::toggleFavourite(ex, id, value); });
}

QFuture<int> ProductService::setFavourite(const QList<qint64>& ids, bool value) const {
    return m_db.run([ids, value](Executor& ex) { return ProductRepository::setFavourite(ex, ids, value); });
}

// A rate of none goes on as it is: it stands for the shop's default, not for 0 %.
QFuture<int> ProductService::setGstRate(const QList<qint64>& ids, std::optional<double> rate) const {
    return m_db.run([ids, rate](Executor& ex) { return ProductRepository::setGstRate(ex, ids, rate); });
}

QFuture<int> ProductService::changePrices(const QList<qint64>& ids, const PriceChange& change) const {
    return m_db.run([ids, change](Executor& ex) { return ProductRepository::changePrices(ex, ids, change); });
}

QFuture<int> ProductService::setCategory(const QList<qint64>& ids, std::optional<qint64> categoryId) const {
    return m_db.run([ids, categoryId](Executor& ex) { return ProductRepository::setCategory(ex, ids, categoryId); });
}

QFuture<void> ProductService::addStock(qint64 id, double qty) const {
    return m_db.run([id, qty](Executor& ex) { ProductRepository::adjustStock(ex, id, qty); });
}

QFuture<int> ProductService::remove(qint64 id) const {
    return m_db.run([id](Executor& ex) { return ProductRepository::deleteOne(ex, id); });
}

QFuture<int> ProductService::remove(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return ProductRepository::deleteMany(ex, ids); });
}

QFuture<int> ProductService::removeAll(bool alsoCategories) const {
    return m_db.run([alsoCategories](Executor& ex) { return ProductRepository::deleteAll(ex, alsoCategories); });
}

QFuture<int> ProductService::restore(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return ProductRepository::restoreMany(ex, ids); });
}

QFuture<int> ProductService::restoreAll() const {
    return m_db.run([](Executor& ex) {
        // The ids are read in the transaction that restores them, so that a product deleted or
        // restored by another write cannot fall between the list and its use.
        return ex.transaction([](Executor& tx) { return ProductRepository::restoreMany(tx, ProductRepository::deletedIds(tx)); });
    });
}

QFuture<int> ProductService::purgeDeleted() const {
    const ProductImages* photos = &m_photos;
    return m_db.run([photos](Executor& ex) { return ProductRepository::purgeDeleted(ex, *photos); });
}

QFuture<void> ProductService::saveCategory(const Category& category) const {
    return m_db.run(Undone::saving(QStringLiteral("the category")),
                    [category](Executor& ex) { ProductRepository::saveCategory(ex, category); });
}

QFuture<void> ProductService::deleteCategory(qint64 id) const {
    return m_db.run([id](Executor& ex) { ProductRepository::deleteCategory(ex, id); });
}

QFuture<QList<qint64>> ProductService::deletedIds() const {
    return m_db.runWhenFree([](Executor& ex) { return ProductRepository::deletedIds(ex); });
}

QFuture<PricesSaved> ProductService::setPrices(const QList<std::pair<qint64, double>>& prices) const {
    return m_db.run([prices](Executor& ex) {
        // Saves the prices one by one and keeps what went through. If the third of five throws,
        // count is 2, failure holds the error and the last two are not tried. The future itself
        // then ends normally, so a caller must look at failure.
        PricesSaved r;
        try {
            for (const auto& [id, price] : prices) {
                ProductRepository::setPrice(ex, id, price);
                ++r.count;
            }
        } catch (...) {
            // Caught here because an exception leaving the task would take the count with it.
            r.failure = std::current_exception();
        }
        return r;
    });
}

QFuture<int> ProductService::addVariants(const Product& parent, const QStringList& sizes, const QStringList& colours,
                                         std::optional<double> price, double stock) const {
    return m_db.run([parent, sizes, colours, price, stock](Executor& ex) {
        return ProductRepository::addVariants(ex, parent, sizes, colours, price, stock);
    });
}

QFuture<qint64> ProductService::save(const Product& product) const {
    const ProductImages* photos = &m_photos;
    // No shown stock figure is passed here, as ProductSave does for the editor, so a stockQty in
    // product goes without the figure it was changed from.
    return m_db.run(Undone::saving(QStringLiteral("the product")),
                    [product, photos](Executor& ex) { return ProductRepository::save(ex, product, *photos); });
}

QFuture<void> ProductService::setPrice(qint64 id, double price) const {
    return m_db.run(Undone::saving(QStringLiteral("the price")),
                    [id, price](Executor& ex) { ProductRepository::setPrice(ex, id, price); });
}

QFuture<std::optional<Product>> ProductService::byId(qint64 id) const {
    return m_db.run([id](Executor& ex) { return ProductRepository::byId(ex, id); });
}

QFuture<std::optional<Product>> ProductService::byScaleCode(const QString& code) const {
    return m_db.run([code](Executor& ex) { return ProductRepository::byScaleCode(ex, code); });
}

QFuture<QList<Product>> ProductService::byIds(const QList<qint64>& ids) const {
    return m_db.runWhenFree([ids](Executor& ex) { return ProductRepository::byIds(ex, ids); });
}

QFuture<QList<Product>> ProductService::allByBarcode(const QString& barcode) const {
    return m_db.run([barcode](Executor& ex) { return ProductRepository::allByBarcode(ex, barcode); });
}

QFuture<QList<qint64>> ProductService::idsOf(std::optional<qint64> categoryId, const QString& search) const {
    return m_db.runWhenFree([categoryId, search](Executor& ex) { return ProductRepository::idsOf(ex, categoryId, search); });
}

QFuture<QList<Category>> ProductService::categories() const {
    return m_db.runWhenFree([](Executor& ex) { return ProductRepository::categories(ex); });
}

QFuture<int> ProductService::deletedCount() const {
    return m_db.runWhenFree([](Executor& ex) { return ProductRepository::deletedCount(ex); });
}

QFuture<CatalogueCounts> ProductService::counts() const {
    return m_db.runWhenFree([](Executor& ex) {
        // Both figures come from one task. size() is a qsizetype, and a braced list rejects an
        // implicit narrowing to int.
        return CatalogueCounts{ProductRepository::count(ex), int(ProductRepository::categories(ex).size())};
    });
}

QFuture<NoPrice> ProductService::noPrice() const {
    return m_db.runWhenFree([](Executor& ex) { return NoPrice{ProductRepository::noPrice(ex), ProductRepository::noPriceCount(ex)}; });
}

QFuture<QList<std::optional<Product>>> ProductService::byUids(const QStringList& uids) const {
    return m_db.run([uids](Executor& ex) {
        QList<std::optional<Product>> out;
        // One entry per uid, in the order given and with repeated ones included, so a caller can
        // match the answer to its uids by position.
        for (const QString& uid : uids) out << ProductRepository::byUid(ex, uid);
        return out;
    });
}

QFuture<qint64> ProductService::addFromLibrary(const LibraryItem& item, const std::optional<QString>& photo,
                                               std::shared_ptr<QHash<QString, qint64>> categories) const {
    const ProductImages* photos = &m_photos;
    // The captured shared pointer keeps the category map alive until the task is done.
    // LibraryService::categoryId gets the map on the database thread, so the caller must leave it
    // alone while the future is pending.
    return m_db.run([item, photo, categories, photos](Executor& ex) {
        // An item is not refused for a bad detail: a taken barcode or a rate outside
        // GstRates::standard() is just left out.
        Product p;
        p.name = item.name;
        // The product starts without a price. A stored 0 also lets the first price be set in the
        // editor without the owner's consent.
        p.price = 0;
        p.unit = item.unit;
        p.categoryId = LibraryService::categoryId(ex, item.category, categories.get());
        const QString code = item.barcode.trimmed();
        // The editor asks before two products share a code; here the product that has it keeps it
        // and the new one goes without.
        if (!code.isEmpty() && !ProductRepository::byBarcode(ex, code)) p.barcode = code;
        // A pack's 0 or missing rate is the shop's default, as it always was.
        if (const double rate = item.gstRate.value_or(0); rate > 0 && GstRates::standard().contains(rate)) p.gstRate = rate;
        // A blank text leaves the field unset, so that a missing value is not stored as an empty
        // string.
        if (!item.hsn.trimmed().isEmpty()) p.hsn = item.hsn.trimmed();
        if (!item.nameMl.trimmed().isEmpty()) p.nameMl = item.nameMl.trimmed();
        p.imagePath = photo;
        p.trackStock = false;
        p.isActive = true;
        p.isFavourite = false;
        p.trackExpiry = false;
        p.trackSerial = false;
        return ProductRepository::save(ex, p, *photos);
    });
}

QFuture<QStringList> ProductService::names() const {
    return m_db.runWhenFree([](Executor& ex) { return ProductRepository::listedNames(ex); });
}
