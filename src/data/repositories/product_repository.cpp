/*
 * Reads and writes the products and categories tables for the catalogue, turning rows into models
 * on the way out. The listing reads build one CatalogueFilter, which goes to ProductSearch when it
 * has search text and otherwise becomes a plain SQL condition. Product edits check their figures,
 * then write the row inside a transaction, and while a sync stamp is given they journal the row as
 * it now stands. Stock movements are journaled separately as changes, so that they can be added
 * up. Deleting a product clears is_active and keeps the row; purgeDeleted later removes the rows
 * that nothing refers to.
 */
#include "data/repositories/write_parts.h"
#include "data/repositories/product_repository.h"

#include "data/db/executor.h"
#include "data/db/id_chunks.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/row_read.h"
#include "data/product_images.h"
#include "data/repositories/catalogue_checks.h"
#include "data/repositories/product_search.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

// Rows under this name are kept out of the deleted lists, of restoring and of purging. restoreMany
// puts the name between single quotes in its SQL, so it must not contain one.
const QString ProductRepository::placeholderName = QStringLiteral("…");

namespace {

// A reference, so no text is copied while static objects are being set up, when the order between
// source files is not fixed. The text is appended straight after a WHERE condition and must bring
// its own leading space.
const QString& kListOrder = ProductSearch::listOrder;

QList<Product> productsOf(const Rows& rows) {
    QList<Product> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.append(Product::fromMap(row));
    return out;
}

std::optional<Product> productOf(const std::optional<Row>& row) {
    if (!row) return std::nullopt;
    return Product::fromMap(*row);
}

int countValue(const SqlValue& v) { return int(readInt(v)); }

// ---- The list filter ------------------------------------------------------------------

struct CatalogueFilter {
    std::optional<qint64> categoryId;
    bool favouritesOnly = false;
    QString text;  // trimmed
    bool withVariants = false;
};

// A plain listing's condition: active, the category, favourites, and, unless asked for,
// no variants.
struct CatalogueCondition {
    // Holds a ? for each entry of args, in the same order; a statement that adds its own
    // placeholders must keep to that order.
    QString sql;
    SqlArgs args;
};

// The active test is there in each case, so the condition is never empty and can follow WHERE
// directly. The search text plays no part here: callers send a filter with text to ProductSearch
// before they get this far.
CatalogueCondition conditionOf(const CatalogueFilter& f) {
    QStringList parts{QStringLiteral("is_active = 1")};
    SqlArgs args;
    if (f.categoryId) {
        parts << QStringLiteral("category_id = ?");
        args << *f.categoryId;
    }
    if (f.favouritesOnly) parts << QStringLiteral("is_favourite = 1");
    if (!f.withVariants) parts << QStringLiteral("parent_id IS NULL");
    return {parts.join(QStringLiteral(" AND ")), args};
}

// withVariants is not handed on, so it has no say once there is search text.
ProductSearch::Filter searchOf(const CatalogueFilter& f) { return {f.categoryId, f.favouritesOnly, f.text}; }

qint64 countOfFilter(Executor& ex, const CatalogueFilter& f, int cap = ProductRepository::countCap) {
    // Brings a negative cap up to 0, which counts nothing: in SQLite a negative LIMIT would mean
    // no limit at all.
    cap = std::clamp(cap, 0, ProductRepository::countCap);
    if (!f.text.isEmpty()) return ProductSearch::count(ex, searchOf(f), cap);
    const CatalogueCondition c = conditionOf(f);
    // The inner LIMIT lets SQLite stop once cap rows are found. With a cap of 50 and 4,000
    // matches, the answer is 50 after 50 rows, so a result equal to the cap means "at least that
    // many".
    return readInt(ex.scalar(QStringLiteral("SELECT count(*) AS c FROM (SELECT 1 FROM products WHERE %1 LIMIT %2)")
                                 .arg(c.sql)
                                 .arg(cap),
                             c.args));
}

// The rows of the list (with `columns` of products) in list order: a search's in its
// tiers (ProductSearch), a plain listing's along the list's index.
Rows selectListed(Executor& ex, const CatalogueFilter& f, const QString& columns, std::optional<int> limit,
                  int offset) {
    if (!f.text.isEmpty()) return ProductSearch::rows(ex, searchOf(f), columns, limit, offset);
    const CatalogueCondition c = conditionOf(f);
    QString page;
    if (limit) {
        // A negative limit would read the whole table in SQLite, so it becomes 0 and gives no
        // rows. An offset counts only together with a limit, because SQLite has no OFFSET without
        // LIMIT.
        page = QStringLiteral(" LIMIT %1").arg(std::max(0, *limit));
        if (offset > 0) page += QStringLiteral(" OFFSET %1").arg(offset);
    }
    // Variants too: the list order over every active product.
    const QString index = f.withVariants ? (f.categoryId ? QStringLiteral(" INDEXED BY idx_products_search_category")
                                                         : QStringLiteral(" INDEXED BY idx_products_search_order"))
                                         : QString();
    // INDEXED BY is a demand and not a hint: the statement fails if the named index is missing or
    // cannot serve it. Renaming or redefining either index therefore means changing this query
    // too.
    return ex.query(QStringLiteral("SELECT %1 FROM products%2 WHERE %3%4%5").arg(columns, index, c.sql, kListOrder, page),
                    c.args);
}

// A typed search as the queries take it.
QString searchTextOf(const QString& typed) { return InputLimits::searchText(typed); }

}  // namespace

// ---- Reads --------------------------------------------------------------------------------

QList<Product> ProductRepository::list(Executor& ex, const ProductQuery& q) {
    // The typed text is normalised before the filter is built, so what decides between a search
    // and a plain listing is the normalised text. Input that comes out empty gives the plain
    // listing.
    const CatalogueFilter f{q.categoryId, q.favouritesOnly, searchTextOf(q.search), q.withVariants};
    return productsOf(selectListed(ex, f, QStringLiteral("products.*"), q.limit, q.limit ? q.offset : 0));
}

// Uses the defaults of ProductQuery for the category, favourites and variants, so the names follow
// the same filter and order as list() with an untouched query, but only one column is read.
QStringList ProductRepository::listedNames(Executor& ex) {
    const ProductQuery q;
    const CatalogueFilter f{q.categoryId, q.favouritesOnly, QString(), q.withVariants};
    QStringList names;
    for (const Row& row : selectListed(ex, f, QStringLiteral("products.name"), std::nullopt, 0))
        names << row.valueAt(0).toText();
    return names;
}

// Steps straight through a cursor instead of collecting rows, so memory does not grow with full
// Product objects. The walk covers the active products, variants included, and ends early when fn
// returns false.
void ProductRepository::forEachListed(Executor& ex, ListedOrder order,
                                      const std::function<bool(const ListedProduct&)>& fn) {
    const CatalogueCondition c = conditionOf({std::nullopt, false, QString(), true});
    const QString listed = QStringLiteral(" FROM products INDEXED BY idx_products_search_order WHERE ") + c.sql + kListOrder;
    // Places in list order, from the list's index alone, for a walk in stored order.
    QHash<qint64, qsizetype> ranks;
    // In stored order the table is read without an index, and each product's place in the list is
    // looked up here. If the list order is ids 2, 3, 1, the ranks are 2 at 0, 3 at 1 and 1 at 2,
    // so a walk over 1, 2, 3 reports ranks 2, 0, 1.
    if (order == ListedOrder::stored) {
        // The size before the insert is the next free place, so ranks start at 0. The cursor lives
        // in this block and is gone before the main statement is prepared.
        Cursor ids = ex.prepare(QStringLiteral("SELECT id") + listed);
        ids.bindAll(c.args);
        while (ids.step()) ranks.insert(readInt(ids.column(0)), ranks.size());
    }
    const QString columns = QStringLiteral(
        "SELECT id, uid, name, price, unit, category_id, stock_qty, track_stock, image_path");
    Cursor st = ex.prepare(order == ListedOrder::list ? columns + listed
                                                      : columns + QStringLiteral(" FROM products NOT INDEXED WHERE ") + c.sql);
    st.bindAll(c.args);
    // One object is refilled for each row, so fn must copy what it wants to keep after it returns.
    // A field added to it must also be set in the loop, or it would carry over the value of the
    // row before.
    ListedProduct p;
    qsizetype next = 0;
    while (st.step()) {
        p.id = readInt(st.column(0));
        // A row written between the two statements goes last.
        p.rank = order == ListedOrder::list ? next++ : ranks.value(p.id, ranks.size());
        p.uid = readNonEmpty(st.column(1));
        p.name = readTextOr(st.column(2), QString());
        p.price = readReal(st.column(3));
        p.unit = readTextOr(st.column(4), QStringLiteral("pc"));
        p.categoryId = readOptInt(st.column(5));
        p.stockQty = readOptReal(st.column(6));
        p.trackStock = readFlag(st.column(7));
        p.imagePath = readNonEmpty(st.column(8));
        if (!fn(p)) return;
    }
}

// Variants are left out, as in head and idsOf, so the three agree on what belongs to a filter. The
// cap is limited again in the plain count.
int ProductRepository::countOf(Executor& ex, std::optional<qint64> categoryId, bool favouritesOnly,
                               const QString& search, int cap) {
    return int(countOfFilter(ex, {categoryId, favouritesOnly, searchTextOf(search), false}, cap));
}

// One more than the number shown is enough to tell "exactly this many" from "more than this many",
// so counting can stop there. No value means the caller should count up to countCap.
std::optional<int> ProductRepository::headCount(const ProductQuery& query) {
    if (searchTextOf(query.search).isEmpty() && !query.shortCount) return std::nullopt;
    return searchCountShown + 1;
}

// Gives the count and the first rows for the same filter. With search text both come from one
// ProductSearch call; without it they are two statements, and the count may be larger than the
// rows returned.
ProductsHead ProductRepository::head(Executor& ex, const ProductQuery& q) {
    const CatalogueFilter f{q.categoryId, q.favouritesOnly, searchTextOf(q.search), false};
    // A query without a limit asks for no rows here and gets the count alone, unlike list(), where
    // a missing limit means the whole list.
    const int limit = std::max(0, q.limit.value_or(0));
    const int cap = headCount(q).value_or(countCap);
    if (!f.text.isEmpty()) {
        const ProductSearch::Head h = ProductSearch::head(ex, searchOf(f), QStringLiteral("products.*"), limit, cap);
        return {int(h.count), productsOf(h.rows)};
    }
    return {int(countOfFilter(ex, f, cap)), productsOf(selectListed(ex, f, QStringLiteral("products.*"), limit, 0))};
}

// Returns at most countCap ids in list order, variants left out. A search goes through
// selectListed for its tiers, while a plain listing skips building a Row for each id.
QList<qint64> ProductRepository::idsOf(Executor& ex, std::optional<qint64> categoryId, const QString& search) {
    const CatalogueFilter f{categoryId, false, searchTextOf(search), false};
    QList<qint64> out;
    if (!f.text.isEmpty()) {
        for (const Row& row : selectListed(ex, f, QStringLiteral("products.id"), countCap, 0))
            out.append(readInt(row.valueAt(0)));
        return out;
    }
    // The whole list (select all reaches 100,000): ids stepped straight off the statement.
    const CatalogueCondition c = conditionOf(f);
    Cursor st = ex.prepare(QStringLiteral("SELECT products.id FROM products WHERE %1%2 LIMIT %3").arg(c.sql, kListOrder).arg(countCap));
    st.bindAll(c.args);
    while (st.step()) out.append(readInt(st.column(0)));
    return out;
}

// Each id is read once even if given twice, and ids without a row are simply missing from the
// result. The statement has no ORDER BY, so callers must match by id and not by position. Deleted
// products are returned too.
QList<Product> ProductRepository::byIds(Executor& ex, const QList<qint64>& ids) {
    QList<Product> out;
    forIdChunks(ex, distinctIds(ids), QStringLiteral("SELECT * FROM products WHERE id"), {},
                [&](const Row& row) { out.append(Product::fromMap(row)); });
    return out;
}

// Finds deleted products as well, since is_active is not tested; the same goes for byUid and
// uidOf.
std::optional<Product> ProductRepository::byId(Executor& ex, qint64 id) {
    return productOf(ex.queryFirst(QStringLiteral("SELECT * FROM products WHERE id = ? LIMIT 1"), {id}));
}

std::optional<Product> ProductRepository::byUid(Executor& ex, const QString& uid) {
    return productOf(ex.queryFirst(QStringLiteral("SELECT * FROM products WHERE uid = ? LIMIT 1"), {uid}));
}

std::optional<QString> ProductRepository::uidOf(Executor& ex, qint64 id) {
    return readText(ex.scalar(QStringLiteral("SELECT uid FROM products WHERE id = ? LIMIT 1"), {id}));
}

std::optional<Product> ProductRepository::byBarcode(Executor& ex, const QString& barcode) {
    return productOf(ex.queryFirst(QStringLiteral("SELECT * FROM products WHERE barcode = ? AND +is_active = 1 LIMIT 1"),
                                   {barcode.trimmed()}));
}

// Several active products may share a barcode, so all of them come back, sorted by name and then
// id to keep the order steady between scans. A blank code returns before the query, so products
// stored with an empty barcode are not matched.
QList<Product> ProductRepository::allByBarcode(Executor& ex, const QString& barcode) {
    const QString code = barcode.trimmed();
    if (code.isEmpty()) return {};
    // "+is_active": the barcode index, not the list's (is_active, ...) one, which would
    // read every active product for a scan.
    return productsOf(ex.query(QStringLiteral("SELECT * FROM products WHERE barcode = ? AND +is_active = 1 "
                                              "ORDER BY name COLLATE NOCASE ASC, id ASC"),
                               {code}));
}

std::optional<Product> ProductRepository::byScaleCode(Executor& ex, const QString& code) {
    QString text = code.trimmed();
    // Drops leading zeros but keeps the last character: "00042" becomes "42" and "000" becomes
    // "0". The comparison is on text, so a code stored with leading zeros would not be found.
    qsizetype zeros = 0;
    while (zeros + 1 < text.size() && text.at(zeros) == QLatin1Char('0')) ++zeros;
    text.remove(0, zeros);
    if (text.isEmpty()) return std::nullopt;
    // "+is_active": the scale-code index, not the list's (is_active, ...) one.
    return productOf(
        ex.queryFirst(QStringLiteral("SELECT * FROM products WHERE scale_code = ? AND +is_active = 1 LIMIT 1"), {text}));
}

// Codes are stored as text, and the CAST sorts them by number, so 9 comes before 10. Codes that
// are equal as numbers fall back to the id.
QList<Product> ProductRepository::withScaleCode(Executor& ex) {
    return productsOf(ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 1 AND scale_code IS NOT NULL "
                                              "AND scale_code != '' ORDER BY CAST(scale_code AS INTEGER) ASC, id ASC")));
}

QList<Product> ProductRepository::variantsOf(Executor& ex, qint64 parentId) {
    return productsOf(ex.query(
        QStringLiteral("SELECT * FROM products WHERE parent_id = ? AND is_active = 1 ORDER BY id ASC"), {parentId}));
}

// Products without an active variant have no entry, so a caller should read a missing id as 0.
QHash<qint64, int> ProductRepository::variantCounts(Executor& ex) {
    QHash<qint64, int> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT parent_id, count(*) AS c FROM products "
                                                  "WHERE parent_id IS NOT NULL AND is_active = 1 GROUP BY parent_id")))
        out.insert(readInt(row, "parent_id"), countValue(row["c"]));
    return out;
}

QList<Category> ProductRepository::categories(Executor& ex) {
    QList<Category> out;
    for (const Row& row :
         ex.query(QStringLiteral("SELECT * FROM categories WHERE deleted = 0 ORDER BY sort_order ASC, name COLLATE NOCASE ASC, id ASC")))
        out.append(Category::fromMap(row));
    return out;
}

// Lets a form still show a category that was deleted after it was chosen. The test for deleted = 1
// keeps a live category, which is already in the list, from being added a second time; an unknown
// id adds nothing.
QList<Category> ProductRepository::categoriesWith(Executor& ex, qint64 id) {
    QList<Category> out = categories(ex);
    if (const auto row = ex.queryFirst(QStringLiteral("SELECT * FROM categories WHERE id = ? AND deleted = 1"), {id}))
        out.append(Category::fromMap(*row));
    return out;
}

int ProductRepository::count(Executor& ex) {
    return countValue(ex.scalar(QStringLiteral("SELECT count(*) AS c FROM products WHERE is_active = 1")));
}

LowStock ProductRepository::lowStock(Executor& ex) {
    // A product with no stock figure counts as 0 and comes first. Both reads search
    // idx_products_low_stock_by by its expression (the count from the index alone); the +
    // keeps SQLite, which has no statistics in a shop's file, from walking every active
    // product through idx_products_list instead.
    static_assert(lowStockMark >= 0, "no stock figure counts as 0, at or under the mark");
    const QString where =
        QStringLiteral("+is_active = 1 AND track_stock = 1 AND IFNULL(stock_qty, -1e308) <= %1").arg(lowStockMark);
    // The rows stop at 6 while the count covers each product that meets the condition, so 40 low
    // products give 6 rows and a count of 40. Both use the same condition text and must stay that
    // way to agree.
    LowStock out;
    out.first = productsOf(ex.query(
        QStringLiteral("SELECT * FROM products WHERE %1 ORDER BY IFNULL(stock_qty, -1e308) ASC, id ASC LIMIT 6").arg(where)));
    out.count = countValue(ex.scalar(QStringLiteral("SELECT count(*) AS c FROM products WHERE %1").arg(where)));
    return out;
}

// Stops at 200 rows, so its size is not the number of products without a price; noPriceCount gives
// that.
QList<Product> ProductRepository::noPrice(Executor& ex) {
    return productsOf(ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 1 AND price <= 0 "
                                              "ORDER BY name COLLATE NOCASE ASC, id ASC LIMIT 200")));
}

int ProductRepository::noPriceCount(Executor& ex) {
    // From the partial index of these products alone: it holds a handful where the table
    // holds the catalogue.
    return countValue(ex.scalar(QStringLiteral("SELECT count(*) AS c FROM products INDEXED BY idx_products_no_price "
                                               "WHERE is_active = 1 AND price <= 0")));
}

QList<Product> ProductRepository::deleted(Executor& ex) {
    return productsOf(ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 0 AND name != ? "
                                              "ORDER BY updated_at DESC, id DESC"),
                               {placeholderName}));
}

// The id settles ties between equal times. Without it, products deleted in one go could change
// places between two pages and be shown twice or skipped. deleted and deletedIds use the same
// order, so positions match across the three.
QList<Product> ProductRepository::deletedPage(Executor& ex, int limit, int offset) {
    return productsOf(ex.query(QStringLiteral("SELECT * FROM products WHERE is_active = 0 AND name != ? "
                                              "ORDER BY updated_at DESC, id DESC LIMIT ? OFFSET ?"),
                               {placeholderName, limit, offset}));
}

QList<qint64> ProductRepository::deletedIds(Executor& ex) {
    QList<qint64> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT id FROM products WHERE is_active = 0 AND name != ? "
                                                  "ORDER BY updated_at DESC, id DESC"),
                                   {placeholderName}))
        out.append(readInt(row.valueAt(0)));
    return out;
}

// Uses the same condition as deleted, deletedPage and deletedIds, so it is the total to page
// against.
int ProductRepository::deletedCount(Executor& ex) {
    return countValue(
        ex.scalar(QStringLiteral("SELECT count(*) AS c FROM products WHERE is_active = 0 AND name != ?"), {placeholderName}));
}

// ---- Writes -------------------------------------------------------------------------------

namespace {

const QString kProducts = QStringLiteral("products");

// Reads the product back from the table, so it must run after the write and in the same
// transaction; the entry then holds the stored values and not the ones handed in. The product must
// exist, because the result is taken without a test.
void journalProduct(Executor& tx, const SyncStamp& stamp, qint64 id) {
    SyncJournal::record(tx, stamp, SyncOp::prodPut, SyncRows::product(tx, id).value());
}

// Stored values compare as numbers when both are numbers (a rate stored as 5 equals 5.0).
bool sameStored(const SqlValue& a, const SqlValue& b) {
    const bool numbers = (a.isInteger() || a.isReal()) && (b.isInteger() || b.isReal());
    return numbers ? a.toReal() == b.toReal() : a == b;
}

struct ProductWrite {
    qint64 id = 0;
    std::optional<QString> earlierPhoto;  // the photo the row named before an update
};

[[noreturn]] void productGone() { throw RecordRefused(QStringLiteral("This product is no longer here.")); }

// Writes one product inside the caller's transaction (see ProductRepository::save).
ProductWrite writeProduct(Executor& tx, const Product& product, std::optional<double> shownStock) {
    Row row = product.toMap();
    // The id is not a value to write: the table gives it on an insert, and on an update it is the
    // key in the WHERE clause.
    row.remove(QStringLiteral("id"));
    row.set(QStringLiteral("updated_at"), isoNow());
    ProductWrite out;
    double stockChange = 0;
    std::optional<SyncStamp> stamp;
    if (!product.id) {
        // The stamp is taken before the insert because it is also written into the row. Without a
        // stamp the product is still saved, and the journal steps at the end are skipped.
        stamp = SyncJournal::stamp(tx);
        stampRow(row, stamp);
        row.set(QStringLiteral("uid"), newSyncUid());
        ResetMarks::dateAfterReset(tx, ResetScope::all, row);
        out.id = tx.insert(kProducts, row);
        // Opening stock counts as a movement from 0: a new tracked product with 12 in stock
        // records a change of +12. Untracked products record none.
        if (product.trackStock && product.stockQty) stockChange = *product.stockQty;
    } else {
        out.id = *product.id;
        // Read inside the transaction, so the stock added to below is the current figure and not
        // the one the form was opened with.
        const auto stored = tx.queryFirst(QStringLiteral("SELECT * FROM products WHERE id = ? LIMIT 1"), {out.id});
        if (!stored) productGone();
        out.earlierPhoto = readNonEmpty(*stored, "image_path");
        // Only what the form changed moves the stock: a sale made meanwhile keeps its share.
        const double change = shownStock ? product.stockQty.value_or(0) - *shownStock : 0.0;
        // The form showed 10, the user typed 12, and a sale meanwhile brought the stored figure to
        // 7: the change is +2 and the row gets 9. An emptied field counts as 0, so 10 shown gives
        // -10. Without shownStock the stored figure stays.
        const SqlValue& storedStock = (*stored)[QStringLiteral("stock_qty")];
        // With no change the stored value is put back as it is, so a product without a stock
        // figure stays without one instead of becoming 0.
        row.set(QStringLiteral("stock_qty"),
                change == 0 ? storedStock : SqlValue(readReal(storedStock) + change));
        // Compares the new row with the stored one before the stamp goes in. updated_at is skipped
        // because it was just set to now and would make each save look like a change.
        bool same = true;
        for (const auto& [column, value] : row)
            if (column != QLatin1String("updated_at") && !sameStored(value, (*stored)[column])) same = false;
        // Nothing differs, so no stamp is taken, updated_at keeps its old value and no journal
        // entry is written. The photo is the same too, so there is no earlier one to report.
        if (same) return {out.id, std::nullopt};
        stamp = SyncJournal::stamp(tx);
        stampRow(row, stamp);
        tx.update(kProducts, row, QStringLiteral("id = ?"), {out.id});
        if (product.trackStock) stockChange = change;
    }
    if (stamp) {
        // The product entry comes first and the stock movement follows under a second stamp. The
        // movement carries the difference, such as +2, and not the resulting figure, so movements
        // from several devices can be added together.
        journalProduct(tx, *stamp, out.id);
        if (stockChange != 0) {
            if (const auto second = SyncJournal::stamp(tx))
                SyncJournal::record(tx, *second, SyncOp::stock,
                                    SyncRows::stock(SyncRows::uidOf(tx, kProducts, out.id).value_or(QString()), stockChange));
        }
    }
    return out;
}

// One product's changes by id with its own stamp and "prod.put".
void editProduct(Executor& tx, qint64 id, Row changes) {
    // stampRow adds to changes, so the stamp has to be taken before the update and the journal
    // entry written after it. Stock movements are not recorded here; a change to stock_qty belongs
    // in writeProduct or adjustStock.
    const auto stamp = SyncJournal::stamp(tx);
    stampRow(changes, stamp);
    tx.update(kProducts, changes, QStringLiteral("id = ?"), {id});
    if (stamp) journalProduct(tx, *stamp, id);
}

// The bulk-edit engine: for each distinct id in the order given whose row meets `where`,
// the change function gives the columns to set (none: skip). Returns the number changed.
int editProducts(Executor& ex, const QList<qint64>& ids, const std::function<Row(const Row&)>& change,
                 const QString& where = QStringLiteral("1")) {
    // The whole batch is one transaction, so an exception at the last id undoes the earlier ones.
    // The where text goes into the SQL unbound and must be fixed text from the code, not something
    // typed.
    return ex.transaction([&](Executor& tx) {
        QSet<qint64> seen;
        int changed = 0;
        const QString select = QStringLiteral("SELECT * FROM products WHERE id = ? AND (%1) LIMIT 1").arg(where);
        for (const qint64 id : ids) {
            // A repeated id is skipped so that it is neither changed nor counted twice; for a
            // price raise of 10%, a second pass would turn 110 into 121.
            if (seen.contains(id)) continue;
            seen.insert(id);
            const auto row = tx.queryFirst(select, {id});
            if (!row) continue;
            Row changes = change(*row);
            // An empty Row means the product already has the wanted value. Skipping it here saves
            // a stamp and a journal entry, and keeps it out of the returned count.
            if (changes.isEmpty()) continue;
            editProduct(tx, id, std::move(changes));
            ++changed;
        }
        return changed;
    });
}

// Sets the time that the deleted lists sort by and that purgeDeleted measures its waiting period
// from.
Row withTouch(Row changes) {
    changes.set(QStringLiteral("updated_at"), isoNow());
    return changes;
}

// The ids among `ids` of active products' active variants, 500 parents per query.
QList<qint64> activeVariantsOf(Executor& ex, const QList<qint64>& ids) {
    QList<qint64> out;
    forIdChunks(ex, ids, QStringLiteral("SELECT id FROM products WHERE is_active = 1 AND parent_id"),
                QStringLiteral(" ORDER BY id"), [&](const Row& row) { out.append(readInt(row.valueAt(0))); });
    return out;
}

// The row itself stays, so bills and purchases that name the product still find it, and
// restoreMany can bring it back.
Row deactivated(const Row&) { return withTouch(Row{{"is_active", 0}}); }

}  // namespace

void ProductRepository::setPrice(Executor& ex, qint64 id, double price) {
    RecordChecks::figure(price, QStringLiteral("the price"), QStringLiteral("Enter the price again."));
    // A price of 0 is allowed and puts the product among those of noPrice. The comparison is false
    // for a NaN, so this test alone would let one through; the figure check has to come first.
    if (price < 0) throw RecordRefused(QStringLiteral("A price cannot be below 0. Enter the price again."));
    ex.transaction([&](Executor& tx) {
        // Asked first because an update of a missing id changes no row without an error, and the
        // journal step would then have no product to read.
        if (!tx.queryFirst(QStringLiteral("SELECT id FROM products WHERE id = ? LIMIT 1"), {id})) productGone();
        editProduct(tx, id, withTouch(Row{{"price", price}}));
    });
}

// Inserts when the product has no id and updates otherwise, returning the id in both cases. Checks
// run before the transaction opens, so a refused product leaves the database untouched.
qint64 ProductRepository::save(Executor& ex, const Product& product, const ProductImages& photos,
                               std::optional<double> shownStock) {
    CatalogueChecks::product(product, shownStock);
    return ex.transaction([&](Executor& tx) {
        const ProductWrite w = writeProduct(tx, product, shownStock);
        // True when the photo was replaced or taken away. A new product has no earlier photo, so
        // nothing is removed for it.
        if (w.earlierPhoto && (!product.imagePath || *product.imagePath != *w.earlierPhoto)) {
            const QString replaced = *w.earlierPhoto;
            // The file goes only after the commit: removed earlier, a rollback would leave the row
            // naming a photo that is gone. The name is copied into the callback, but photos is
            // held by reference and must live until the commit has run.
            tx.afterCommit([&photos, replaced] { photos.remove(replaced); });
        }
        return w.id;
    });
}

void ProductRepository::saveAll(Executor& ex, const QList<ProductEdit>& edits) {
    if (edits.isEmpty()) return;
    // Each edit is checked before the first write, so one bad product refuses the batch without
    // opening a transaction. The single transaction then covers failures during the writes, such
    // as a product that is no longer there.
    for (const ProductEdit& e : edits) CatalogueChecks::product(e.product, e.shownStock);
    ex.transaction([&](Executor& tx) {
        for (const ProductEdit& e : edits) writeProduct(tx, e.product, e.shownStock);
    });
}

// Without a shown stock figure, writeProduct keeps the stored stock of products that already
// exist; a stockQty given here takes effect only for new ones.
void ProductRepository::saveAll(Executor& ex, const QList<Product>& products) {
    QList<ProductEdit> edits;
    edits.reserve(products.size());
    for (const Product& p : products) edits.append({p, std::nullopt});
    saveAll(ex, edits);
}

qint64 ProductRepository::saveCategory(Executor& ex, const Category& category) {
    return putMasterRow(ex, QStringLiteral("categories"), Row{{"name", category.name}, {"sort_order", category.sortOrder}},
                        category.id, QStringLiteral("This category is no longer here."), SyncOp::catPut,
                        &SyncRows::category);
}

void ProductRepository::deleteCategory(Executor& ex, qint64 id) {
    ex.transaction([&](Executor& tx) {
        // Taken before the removal, while the row can still be looked up, because the journal
        // entry names the category by its uid.
        const auto uid = SyncRows::uidOf(tx, QStringLiteral("categories"), id);
        // When nothing was removed the function stops here, so no deletion is journaled for it.
        if (!SyncMarks::removeMaster(tx, QStringLiteral("categories"), id)) return;
        const auto stamp = SyncJournal::stamp(tx);
        if (stamp && uid) SyncJournal::record(tx, *stamp, SyncOp::catDel, SyncRows::del(*uid));
    });
}

int ProductRepository::deleteOne(Executor& ex, qint64 id) { return deleteMany(ex, {id}); }

// Also deletes the active variants of the given products, since a variant is listed under its
// parent. The result counts the given ids alone: deleting one product with three variants returns
// 1, unless the variants were in ids as well.
int ProductRepository::deleteMany(Executor& ex, const QList<qint64>& ids) {
    return ex.transaction([&](Executor& tx) {
        const int deleted = editProducts(tx, ids, deactivated, QStringLiteral("is_active = 1"));
        // Read after the first pass, so variants that were themselves in ids are already inactive
        // and are not edited a second time.
        const QList<qint64> variants = activeVariantsOf(tx, ids);
        if (!variants.isEmpty()) editProducts(tx, variants, deactivated, QStringLiteral("is_active = 1"));
        return deleted;
    });
}

int ProductRepository::deleteAll(Executor& ex, bool alsoCategories) {
    return ex.transaction([&](Executor& tx) {
        // The ids are collected before any row is changed, so the edits do not disturb a statement
        // still being read. Variants are in this list too and therefore count in the result.
        QList<qint64> ids;
        for (const Row& row : tx.query(QStringLiteral("SELECT id FROM products WHERE is_active = 1 ORDER BY id")))
            ids.append(readInt(row.valueAt(0)));
        const int deleted = deleteMany(tx, ids);
        if (alsoCategories)
            for (const Category& c : categories(tx)) deleteCategory(tx, c.id.value_or(0));
        return deleted;
    });
}

// Restores the ids given and no others: variants deleted along with a parent come back only if
// they are listed too. Products that are already active are passed over and not counted.
int ProductRepository::restoreMany(Executor& ex, const QList<qint64>& ids) {
    return editProducts(
        ex, ids, [](const Row&) { return withTouch(Row{{"is_active", 1}}); },
        QStringLiteral("is_active = 0 AND name != '%1'").arg(placeholderName));
}

int ProductRepository::purgeDeleted(Executor& ex, const ProductImages& photos) {
    // 30 days of 86,400 seconds are 2,592,000. The cutoff is compared with updated_at as text,
    // which works because ISO times in one format sort in time order.
    const QString cutoff = isoString(localNow().addSecs(-2592000));
    return ex.transaction([&](Executor& tx) {
        // Deleted, not a stand-in row, unchanged for 30 days, on no document line.
        const QString unused = QStringLiteral(
            "p.is_active = 0 AND p.name != ? AND p.updated_at < ? "
            "AND NOT EXISTS (SELECT 1 FROM sale_items WHERE product_id = p.id) "
            "AND NOT EXISTS (SELECT 1 FROM purchase_items WHERE product_id = p.id) "
            "AND NOT EXISTS (SELECT 1 FROM return_items WHERE product_id = p.id) "
            "AND NOT EXISTS (SELECT 1 FROM purchase_return_items WHERE product_id = p.id)");
        const SqlArgs args{placeholderName, cutoff};
        // The hash holds the rows still due to go, each with its photo, and shrinks below. order
        // keeps the sequence of the query, which a hash would lose.
        QHash<qint64, std::optional<QString>> purge;
        QList<qint64> order;
        for (const Row& row : tx.query(QStringLiteral("SELECT id, image_path FROM products p WHERE ") + unused, args)) {
            const qint64 id = readInt(row, "id");
            purge.insert(id, readNonEmpty(row, "image_path"));
            order.append(id);
        }
        // A parent stays while any variant of it stays.
        QMultiHash<qint64, qint64> variants;
        for (const Row& row :
             tx.query(QStringLiteral("SELECT parent_id, id FROM products WHERE parent_id IN (SELECT id FROM products p "
                                     "WHERE %1)")
                          .arg(unused),
                      args))
            variants.insert(readInt(row, "parent_id"), readInt(row, "id"));
        // Repeats until a pass drops nothing, because keeping one product can force its own parent
        // to stay. Say 1 is the parent of 2, and 2 of 3, and 3 is on a bill: 3 was not in the set,
        // so 2 is dropped from it, and then 1, whichever of the two is looked at first.
        for (bool dropped = true; dropped;) {
            dropped = false;
            for (auto it = purge.begin(); it != purge.end();) {
                // A product without variants gets an empty list, for which any_of is false, so it
                // stays due for removal.
                const QList<qint64> kids = variants.values(it.key());
                const bool keep = std::any_of(kids.begin(), kids.end(), [&](qint64 k) { return !purge.contains(k); });
                if (keep) {
                    // erase gives the next position, so the iterator moves on only in the other
                    // branch; advancing here as well would skip an entry.
                    it = purge.erase(it);
                    dropped = true;
                } else {
                    ++it;
                }
            }
        }
        QStringList photosToDelete;
        for (const qint64 id : order) {
            const auto it = purge.constFind(id);
            // Dropped above because a variant stays; order still has its id.
            if (it == purge.constEnd()) continue;
            tx.remove(kProducts, QStringLiteral("id = ?"), {id});
            if (*it) photosToDelete << **it;
        }
        if (!photosToDelete.isEmpty())
            tx.afterCommit([&photos, photosToDelete] {
                for (const QString& name : photosToDelete) photos.remove(name);
            });
        return int(purge.size());
    });
}

void ProductRepository::adjustStock(Executor& ex, qint64 id, double qty) {
    CatalogueChecks::stockChange(qty);
    // A quantity that counts as nothing writes no row and no journal entry, and leaves updated_at
    // alone.
    if (qtyIsNothing(qty)) return;
    ex.transaction([&](Executor& tx) {
        // The addition happens in the database on the current figure, so no earlier reading of the
        // stock can overwrite a sale. A missing figure counts as 0: adding 3 to none gives 3. The
        // result may go below 0.
        tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ?, updated_at = ? "
                                  "WHERE id = ? AND track_stock = 1"),
                   {qty, isoNow(), id});
        // No row matched: the product is missing or does not track stock. Must follow the update
        // directly, since another write would replace the count. Stopping here keeps a movement
        // that did not happen out of the journal.
        if (tx.changes() == 0) return;
        if (const auto stamp = SyncJournal::stamp(tx))
            SyncJournal::record(tx, *stamp, SyncOp::stock,
                                SyncRows::stock(SyncRows::uidOf(tx, kProducts, id).value_or(QString()), qty));
    });
}

int ProductRepository::toggleFavourite(Executor& ex, qint64 id, bool value) { return setFavourite(ex, {id}, value); }

int ProductRepository::setFavourite(Executor& ex, const QList<qint64>& ids, bool value) {
    return editProducts(ex, ids, [value](const Row& row) {
        // Products already in the wanted state are skipped, so the result is the number that
        // really switched. A real switch leaves updated_at as it is, unlike the other bulk edits.
        if (readInt(row, "is_favourite") == (value ? 1 : 0)) return Row();
        return Row{{"is_favourite", value}};
    });
}

// No rate is a value of its own here: it is compared and written like a number, so passing none
// takes the rate off products that have one.
int ProductRepository::setGstRate(Executor& ex, const QList<qint64>& ids, std::optional<double> rate) {
    CatalogueChecks::gstRate(rate);
    return editProducts(ex, ids, [rate](const Row& row) {
        if (Product::gstRateOf(row) == rate) return Row();
        return withTouch(Product::gstColumns(rate));
    });
}

int ProductRepository::changePrices(Executor& ex, const QList<qint64>& ids, const PriceChange& change) {
    CatalogueChecks::priceChange(change);
    return editProducts(ex, ids, [&change](const Row& row) {
        const double old = readReal(row, "price");
        // The new price is worked out from the stored one, product by product. No result, or one
        // equal to the old price, leaves the product alone, so a raise of 10% on a price of 0
        // would change nothing.
        const auto price = change.apply(old);
        if (!price || *price == old) return Row();
        return withTouch(Row{{"price", *price}});
    });
}

int ProductRepository::setCategory(Executor& ex, const QList<qint64>& ids, std::optional<qint64> categoryId) {
    return ex.transaction([&](Executor& tx) {
        // Asked inside the transaction, so the category cannot be found and then vanish before the
        // products are moved to it. The scalar is null when no live category has the id. Passing
        // no category skips the test and takes the products out of theirs.
        if (categoryId && tx.scalar(QStringLiteral("SELECT 1 FROM categories WHERE id = ? AND deleted = 0"), {*categoryId}).isNull())
            throw RecordRefused(QStringLiteral("This category is no longer here."));
        return editProducts(tx, ids, [categoryId](const Row& row) {
            if (readOptInt(row, "category_id") == categoryId) return Row();
            return withTouch(Row{{"category_id", categoryId}});
        });
    });
}

// Makes one variant for each size and colour pair, or for each entry when only one of the lists
// has any, and returns how many were new. With both lists empty it makes none. The figures are
// checked here because writeProduct is called directly, without save's checks.
int ProductRepository::addVariants(Executor& ex, const Product& parent, const QStringList& sizes,
                                   const QStringList& colours, std::optional<double> price, double stock) {
    if (!parent.id) throw RecordRefused(QStringLiteral("Save the product before adding sizes and colours."));
    const QString fix = QStringLiteral("Correct it and add the sizes and colours again.");
    if (price) RecordChecks::figure(*price, QStringLiteral("the price of the new variants"), fix);
    RecordChecks::figure(stock, QStringLiteral("the stock of each new variant"), fix);
    const auto entries = [](const QStringList& list) {
        QStringList out;
        for (const QString& entry : list)
            if (!entry.trimmed().isEmpty()) out << entry.trimmed();
        return out;
    };
    const QStringList s = entries(sizes), c = entries(colours);
    QStringList labels;
    // Sizes S and M with colours Red and Blue give "S / Red", "S / Blue", "M / Red" and "M /
    // Blue", in that order, which is also the order of their ids.
    if (!s.isEmpty() && !c.isEmpty()) {
        for (const QString& size : s)
            for (const QString& colour : c) labels << size + QStringLiteral(" / ") + colour;
    } else {
        labels = s.isEmpty() ? c : s;
    }
    return ex.transaction([&](Executor& tx) {
        // Labels are compared in lower case, so "red" is not added beside "Red", and a label typed
        // twice is made once. Only active variants are looked at; a deleted one does not block its
        // label, and a new row is made for it.
        QSet<QString> used;
        for (const Product& v : variantsOf(tx, *parent.id)) used.insert(v.variant.value_or(QString()).toLower());
        int made = 0;
        for (const QString& label : labels) {
            if (used.contains(label.toLower())) continue;
            used.insert(label.toLower());
            Product v;
            v.name = parent.name + QStringLiteral(" (") + label + QLatin1Char(')');
            if (parent.nameMl) v.nameMl = *parent.nameMl + QStringLiteral(" (") + label + QLatin1Char(')');
            // A price given for the variants replaces the parent's, 0 included; the fields after
            // it are copied now and do not follow later changes to the parent.
            v.price = price.value_or(parent.price);
            v.cost = parent.cost;
            v.unit = parent.unit;
            v.categoryId = parent.categoryId;
            v.gstRate = parent.gstRate;
            v.hsn = parent.hsn;
            v.trackSerial = parent.trackSerial;
            // Opening stock above 0 turns tracking on even when the parent does not track, since
            // the figure would otherwise be lost. With a stock of 0, tracking follows the parent,
            // and an untracked variant is left without a figure.
            v.trackStock = parent.trackStock || stock > 0;
            if (v.trackStock) v.stockQty = stock;
            v.parentId = parent.id;
            v.variant = label;
            // The variant has no id, so this is an insert with its own uid, and its opening stock
            // is journaled as a movement. No shown figure is needed, as that matters only for
            // updates.
            writeProduct(tx, v, std::nullopt);
            ++made;
        }
        return made;
    });
}
