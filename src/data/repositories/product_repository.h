#pragma once

#include "data/models/catalogue.h"
#include "data/models/product_lists.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class Executor;
class ProductImages;

// The one way to the tables "products" and "categories". Reads run outside any
// transaction; every write is one transaction that journals its changes while sync is
// on. Deleted products keep their rows (is_active 0) until purged; rows named "…" stand
// for products another device referenced before their own row arrived.
class ProductRepository {
public:
    // Counting and select-all stop here.
    static constexpr int countCap = 100000;
    // head() counts a search's matches to one past this: a list shows "1,000+" and asks
    // countOf() for the rest when it needs them (scrolled near its end, select-all).
    static constexpr int searchCountShown = 1000;
    // Low stock: stock-tracked products with this much or less (no stock value counts).
    static constexpr double lowStockMark = kLowStockMark;
    // The name of a row that stands in for a product another device has not sent yet.
    static const QString placeholderName;

    // Active products under the query, favourites first, then by name (case ignored),
    // then by id.
    static QList<Product> list(Executor& ex, const ProductQuery& query = {});
    // The names of the products `list` gives with no query, and nothing else of them.
    static QStringList listedNames(Executor& ex);
    // Every active product, variants included, for walks over the whole catalogue (the
    // online page, the QR menu): streamed from one statement that reads only the columns
    // of ListedProduct. fn returns false to stop.
    static void forEachListed(Executor& ex, ListedOrder order, const std::function<bool(const ListedProduct&)>& fn);
    // How many list() would give without a limit, at most `cap` (and countCap).
    static int countOf(Executor& ex, std::optional<qint64> categoryId, bool favouritesOnly, const QString& search,
                       int cap = countCap);
    // The query's first `limit` products as list() gives them (none without a limit; the
    // offset is not read) and countOf() of its filter, in one read, at most headCount().
    static ProductsHead head(Executor& ex, const ProductQuery& query);
    // How far head() counts for a query: a search, or a list with shortCount, to one past
    // searchCountShown, any other listing wholly (none).
    static std::optional<int> headCount(const ProductQuery& query);
    // The ids list() gives with favourites off, at most countCap (select-all).
    static QList<qint64> idsOf(Executor& ex, std::optional<qint64> categoryId, const QString& search);
    // Rows of those ids, active or not, each once; in no particular order within chunks
    // of 500 ids.
    static QList<Product> byIds(Executor& ex, const QList<qint64>& ids);
    static std::optional<Product> byId(Executor& ex, qint64 id);
    static std::optional<Product> byUid(Executor& ex, const QString& uid);
    static std::optional<QString> uidOf(Executor& ex, qint64 id);
    // An active product with exactly that (trimmed) barcode.
    static std::optional<Product> byBarcode(Executor& ex, const QString& barcode);
    // Every active product with that barcode, by name; nothing for a blank code.
    static QList<Product> allByBarcode(Executor& ex, const QString& barcode);
    // The active product with that weighing-scale code, leading zeros of the code read
    // dropped (0042 finds 42, 000 finds 0); stored codes compare as text.
    static std::optional<Product> byScaleCode(Executor& ex, const QString& code);
    // Active products with a scale code, by the code read as a number.
    static QList<Product> withScaleCode(Executor& ex);
    // Active variants of a parent, oldest first.
    static QList<Product> variantsOf(Executor& ex, qint64 parentId);
    // Active variants per parent id; parents without any are absent.
    static QHash<qint64, int> variantCounts(Executor& ex);
    // By sort order, then name (case ignored).
    static QList<Category> categories(Executor& ex);
    // The same, and last the category id when it is a deleted one kept as a tombstone
    // (Category::deleted): what a product's editor offers, so that the product keeps
    // the category it names until someone picks another.
    static QList<Category> categoriesWith(Executor& ex, qint64 id);
    // Active products, variants included.
    static int count(Executor& ex);
    static LowStock lowStock(Executor& ex);
    // Active products priced 0 or less, by name, at most 200; and how many there are.
    static QList<Product> noPrice(Executor& ex);
    static int noPriceCount(Executor& ex);
    // The bin: deleted products (not the "…" rows), most recently changed first.
    static QList<Product> deleted(Executor& ex);
    // A page of deleted() and the ids of all of it, in its order.
    static QList<Product> deletedPage(Executor& ex, int limit, int offset);
    static QList<qint64> deletedIds(Executor& ex);
    static int deletedCount(Executor& ex);

    // Inserts a product without id (a new uid; its stock as given) or updates the row of
    // one with an id: the stored stock changes only by what the form changed (typed
    // stock minus shownStock, none counting as 0; no shownStock: unchanged), so a sale
    // made while the form was open keeps its stock. A save that changes nothing writes
    // and journals nothing. Journals "prod.put" and, for a stock-tracked product whose
    // stock changed, "stock" under a second stamp. The photo the row named before, when
    // replaced or dropped, is deleted once the outermost transaction commits. Refuses
    // (RecordRefused) figures that are not numbers or beyond bounds, and an id with no
    // row. Returns the id.
    static qint64 save(Executor& ex, const Product& product, const ProductImages& photos,
                       std::optional<double> shownStock = std::nullopt);
    // Writes only a product's price (and updated_at), stamped and journaled "prod.put":
    // a stock, name or flag changed since the caller read the row stays. Refuses a price
    // that is not a number, below 0 or past the bound, and an id with no row.
    static void setPrice(Executor& ex, qint64 id, double price);
    // Every product in order, in one transaction, as save() writes them; earlier photos
    // are kept. A plain product list changes no stored stock of existing rows.
    static void saveAll(Executor& ex, const QList<ProductEdit>& edits);
    static void saveAll(Executor& ex, const QList<Product>& products);

    // Inserts or updates (by id, refusing one with no row) and journals "cat.put".
    static qint64 saveCategory(Executor& ex, const Category& category);
    // Deletes the category and journals "cat.del"; its products lose it (no "prod.put").
    static void deleteCategory(Executor& ex, qint64 id);

    // Soft deletes (is_active 0) of active products, their active variants with them,
    // in one transaction. Returns how many of the given products were deleted.
    static int deleteOne(Executor& ex, qint64 id);
    static int deleteMany(Executor& ex, const QList<qint64>& ids);
    // Deletes every active product and, with alsoCategories, every category.
    static int deleteAll(Executor& ex, bool alsoCategories);
    // Brings back deleted products (never the "…" rows); their variants stay deleted.
    static int restoreMany(Executor& ex, const QList<qint64>& ids);
    // Removes for good the deleted products last changed more than 30 days ago that no
    // bill, purchase or return line names and that no remaining variant hangs off, with
    // their batches; nothing is journaled. Their photos are deleted after the commit.
    // Returns the number removed.
    static int purgeDeleted(Executor& ex, const ProductImages& photos);

    // Adds a signed quantity to a stock-tracked product's stock and journals "stock";
    // other products, and a quantity of 0.0005 or less, are left alone.
    static void adjustStock(Executor& ex, qint64 id, double qty);

    // Bulk edits: each changed product gets its own stamp and "prod.put"; unchanged
    // ones are skipped. Each returns the number changed.
    static int toggleFavourite(Executor& ex, qint64 id, bool value);
    static int setFavourite(Executor& ex, const QList<qint64>& ids, bool value);
    // A rate of the products' own (0: no GST), or none for the shop's default.
    static int setGstRate(Executor& ex, const QList<qint64>& ids, std::optional<double> rate);
    static int changePrices(Executor& ex, const QList<qint64>& ids, const PriceChange& change);
    static int setCategory(Executor& ex, const QList<qint64>& ids, std::optional<qint64> categoryId);

    // Variants of a saved parent from sizes and colours (each trimmed, blanks dropped):
    // "S / Red" for every size and colour, or the entries of the one list given. Labels
    // the parent's active variants already use (case ignored), and repeats, are skipped.
    // Each variant takes the parent's cost, unit, category, GST, HSN and serial tracking,
    // the given price (else the parent's), and tracks stock when the parent does or the
    // stock is above 0. One transaction; returns the number made.
    static int addVariants(Executor& ex, const Product& parent, const QStringList& sizes, const QStringList& colours,
                           std::optional<double> price, double stock);
};
