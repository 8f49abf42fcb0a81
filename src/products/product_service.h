#pragma once

#include "data/repositories/product_repository.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <exception>
#include <memory>
#include <optional>

class AppDatabase;
class ProductImages;
struct LibraryItem;

// How many products and categories there are.
struct CatalogueCounts {
    int products = 0;
    int categories = 0;
};

// The products without a price (the first of them) and how many there are.
struct NoPrice {
    QList<Product> products;
    int total = 0;
};

// How a run of price writes went: the prices written before any failure stay written.
struct PricesSaved {
    int count = 0;
    std::exception_ptr failure;  // what stopped the run, if anything did
};

// The writes on products and categories: each runs on the database thread, where the repository
// journals it, and returns the number of products it changed. The owner check and the
// confirmation stay with the screen, which asks them before it calls.
class ProductService {
public:
    ProductService(AppDatabase& db, const ProductImages& photos) : m_db(db), m_photos(photos) {}

    // Saves the whole product with its photo; returns its id.
    QFuture<qint64> save(const Product& product) const;
    // Writes only the price: a stock changed since the product was read stays.
    QFuture<void> setPrice(qint64 id, double price) const;

    QFuture<int> setFavourite(qint64 id, bool value) const;
    QFuture<int> setFavourite(const QList<qint64>& ids, bool value) const;
    // None: the shop's default rate.
    QFuture<int> setGstRate(const QList<qint64>& ids, std::optional<double> rate) const;
    QFuture<int> changePrices(const QList<qint64>& ids, const PriceChange& change) const;
    // None takes the products out of their category.
    QFuture<int> setCategory(const QList<qint64>& ids, std::optional<qint64> categoryId) const;
    // Saves a product library item as a product without a price, with its photo; a
    // barcode another product has is left off. `categories` remembers the category ids
    // found or made by name across a run of items (used on the database thread only).
    QFuture<qint64> addFromLibrary(const LibraryItem& item, const std::optional<QString>& photo,
                                   std::shared_ptr<QHash<QString, qint64>> categories) const;
    // Sets each product's price, one write after another; stops at the first failure.
    QFuture<PricesSaved> setPrices(const QList<std::pair<qint64, double>>& prices) const;
    // Adds the sizes and colours `parent` does not have yet; returns how many were added.
    QFuture<int> addVariants(const Product& parent, const QStringList& sizes, const QStringList& colours,
                             std::optional<double> price, double stock) const;
    // Adds `qty` (negative takes away) to a product's stock.
    QFuture<void> addStock(qint64 id, double qty) const;

    // Deleted products stay restorable for 30 days.
    QFuture<int> remove(qint64 id) const;
    QFuture<int> remove(const QList<qint64>& ids) const;
    QFuture<int> removeAll(bool alsoCategories) const;
    QFuture<int> restore(const QList<qint64>& ids) const;
    QFuture<int> restoreAll() const;
    // Clears out the products deleted over 30 days ago, with their photos.
    QFuture<int> purgeDeleted() const;

    QFuture<void> saveCategory(const Category& category) const;
    // Its products stay, without a category.
    QFuture<void> deleteCategory(qint64 id) const;

    // Reads for a screen's action, not for display.
    QFuture<QList<qint64>> deletedIds() const;
    QFuture<std::optional<Product>> byId(qint64 id) const;
    QFuture<QList<Product>> byIds(const QList<qint64>& ids) const;
    // The names of every active product, in list order.
    QFuture<QStringList> names() const;
    // The product of each sync uid, in order; none where no row has it.
    QFuture<QList<std::optional<Product>>> byUids(const QStringList& uids) const;
    // Every active product carrying the barcode.
    QFuture<QList<Product>> allByBarcode(const QString& barcode) const;
    // The ids a listing shows, for select-all.
    QFuture<QList<qint64>> idsOf(std::optional<qint64> categoryId, const QString& search) const;
    QFuture<QList<Category>> categories() const;
    QFuture<int> deletedCount() const;
    QFuture<CatalogueCounts> counts() const;
    QFuture<NoPrice> noPrice() const;
    // The product a weighing-scale label's item code names.
    QFuture<std::optional<Product>> byScaleCode(const QString& code) const;

private:
    AppDatabase& m_db;
    const ProductImages& m_photos;
};
