#include "data/db/search_index.h"

#include "data/db/executor.h"
#include "data/db/derived_objects.h"

namespace {

// The marks of a product row (NEW, OLD or a table alias) in the pieces index: "|fav|",
// "|cat12|" and "|wide|" for a name with any character beyond printable ASCII, whose
// Unicode case folding may differ from LIKE's.
QString pieceMarks(const QString& r) {
    return QStringLiteral(
               "'|' || CASE WHEN %1.is_favourite = 1 THEN 'fav|' ELSE '' END || "
               "CASE WHEN typeof(%1.category_id) = 'integer' AND %1.category_id > 0 THEN 'cat' || %1.category_id "
               "|| '|' ELSE '' END || CASE WHEN %1.name GLOB '*[^ -~]*' THEN 'wide|' ELSE '' END")
        .arg(r);
}

// The pairs document of a product row: the hexadecimal UTF-8 of each character and each
// pair of neighbours, lower-cased by SQLite's lower() (ASCII letters only, as LIKE
// compares), then the words "fav", "cat12" and "long" for a name beyond the reach.
QString gramDocument(const QString& r) {
    return QStringLiteral(
               "coalesce((SELECT group_concat(hex(lower(substr(%1.name, n, 1))) || CASE WHEN n < length(%1.name) "
               "THEN ' ' || hex(lower(substr(%1.name, n, 2))) ELSE '' END, ' ') FROM search_numbers "
               "WHERE n <= length(%1.name)), '') || CASE WHEN %1.is_favourite = 1 THEN ' fav' ELSE '' END || "
               "CASE WHEN typeof(%1.category_id) = 'integer' AND %1.category_id > 0 THEN ' cat' || %1.category_id "
               "ELSE '' END || CASE WHEN length(%1.name) > %2 THEN ' long' ELSE '' END")
        .arg(r)
        .arg(SearchIndex::gramReach);
}

// Adds (or, with remove, takes out) the row's documents when it is active.
QString indexRow(const QString& r, bool remove) {
    const QString command = remove ? QStringLiteral("'delete', ") : QString();
    return QStringLiteral("INSERT INTO products_fts(%1rowid, name, tags) SELECT %2%3.id, %3.name, %4 "
                          "WHERE %3.is_active = 1; "
                          "INSERT INTO products_grams(%5rowid, grams) SELECT %2%3.id, %6 WHERE %3.is_active = 1;")
        .arg(remove ? QStringLiteral("products_fts, ") : QString(), command, r, pieceMarks(r),
             remove ? QStringLiteral("products_grams, ") : QString(), gramDocument(r));
}

// The update trigger's columns and condition: a change the index sees.
const char* const kUpdateSeen =
    "AFTER UPDATE OF id, name, is_active, is_favourite, category_id ON products WHEN OLD.name IS NOT NEW.name OR "
    "OLD.is_active IS NOT NEW.is_active OR OLD.is_favourite IS NOT NEW.is_favourite OR OLD.category_id IS NOT "
    "NEW.category_id OR OLD.id IS NOT NEW.id";

const QList<DerivedObject>& searchObjects() {
    static const QList<DerivedObject> objects = {
        {QStringLiteral("search_numbers"), QStringLiteral("CREATE TABLE search_numbers (n INTEGER PRIMARY KEY)")},
        {QStringLiteral("products_fts"),
         QStringLiteral("CREATE VIRTUAL TABLE products_fts USING fts5(name, tags, tokenize = 'trigram', "
                        "content = '')")},
        {QStringLiteral("products_grams"),
         QStringLiteral("CREATE VIRTUAL TABLE products_grams USING fts5(grams, tokenize = 'unicode61 "
                        "remove_diacritics 0', content = '', detail = none, columnsize = 0)")},
        {QStringLiteral("trg_products_search_insert"),
         QStringLiteral("CREATE TRIGGER trg_products_search_insert AFTER INSERT ON products BEGIN %1 END")
             .arg(indexRow(QStringLiteral("NEW"), false))},
        {QStringLiteral("trg_products_search_delete"),
         QStringLiteral("CREATE TRIGGER trg_products_search_delete AFTER DELETE ON products BEGIN %1 END")
             .arg(indexRow(QStringLiteral("OLD"), true))},
        {QStringLiteral("trg_products_search_update"),
         QStringLiteral("CREATE TRIGGER trg_products_search_update %1 BEGIN %2 %3 END")
             .arg(QLatin1String(kUpdateSeen), indexRow(QStringLiteral("OLD"), true), indexRow(QStringLiteral("NEW"), false))},
    };
    return objects;
}

// Plain indexes of the search and the purge: the list order over every active product
// (a search shows variants too), within a category, and document lines by product.
const QList<DerivedObject>& searchIndexes() {
    static const QList<DerivedObject> indexes = {
        {QStringLiteral("idx_products_search_order"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_search_order "
                        "ON products(is_active, is_favourite DESC, name COLLATE NOCASE)")},
        {QStringLiteral("idx_products_search_category"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_search_category "
                        "ON products(category_id, is_active, is_favourite DESC, name COLLATE NOCASE)")},
        {QStringLiteral("idx_purchase_return_items_product"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_purchase_return_items_product "
                        "ON purchase_return_items(product_id)")},
    };
    return indexes;
}

bool upToDate(Executor& ex) {
    const QHash<QString, QString> stored = DerivedObjects::stored(ex);
    for (const DerivedObject& object : searchObjects())
        if (stored.value(object.name) != object.sql) return false;
    for (const DerivedObject& index : searchIndexes())
        if (!stored.contains(index.name)) return false;
    // Rows written with the triggers off (another tool, a replace without delete
    // triggers) leave the index with another number of products.
    const qint64 indexed = ex.scalar(QStringLiteral("SELECT count(*) FROM products_fts_docsize")).toInt();
    const qint64 active = ex.scalar(QStringLiteral("SELECT count(*) FROM products WHERE is_active = 1")).toInt();
    return indexed == active;
}

void rebuild(Executor& tx) {
    const auto& objects = searchObjects();
    for (auto it = objects.crbegin(); it != objects.crend(); ++it) {
        const bool trigger = it->name.startsWith(QLatin1String("trg_"));
        tx.executeScript(QStringLiteral("DROP %1 IF EXISTS %2").arg(trigger ? "TRIGGER" : "TABLE", it->name));
    }
    for (const DerivedObject& object : objects) tx.executeScript(object.sql);
    tx.executeScript(QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < %1) "
                                    "INSERT INTO search_numbers (n) SELECT n FROM k")
                         .arg(SearchIndex::gramReach));
    tx.executeScript(QStringLiteral("INSERT INTO products_fts(rowid, name, tags) SELECT p.id, p.name, %1 "
                                    "FROM products p WHERE p.is_active = 1")
                         .arg(pieceMarks(QStringLiteral("p"))));
    tx.executeScript(QStringLiteral("INSERT INTO products_grams(rowid, grams) SELECT p.id, %1 "
                                    "FROM products p WHERE p.is_active = 1")
                         .arg(gramDocument(QStringLiteral("p"))));
    for (const DerivedObject& index : searchIndexes()) tx.executeScript(index.sql);
}

}  // namespace

void SearchIndex::ensure(Executor& ex) {
    if (upToDate(ex)) return;
    ex.transaction(
        [](Executor& tx) {
            if (!upToDate(tx)) rebuild(tx);  // another process may have made it meanwhile
        },
        Executor::TxMode::Exclusive);
}

DeferredUpkeep SearchIndex::deferred() {
    // The first note of a row keeps what the index holds for it; a new row has nothing there.
    // (NOT EXISTS rather than OR IGNORE, which the firing statement's own handling overrides.)
    const QString noteOld =
        QStringLiteral("INSERT INTO search_later_products (id, indexed, name, tags, grams) "
                       "SELECT OLD.id, coalesce(OLD.is_active = 1, 0), OLD.name, %1, %2 "
                       "WHERE NOT EXISTS (SELECT 1 FROM search_later_products WHERE id = OLD.id);")
            .arg(pieceMarks(QStringLiteral("OLD")), gramDocument(QStringLiteral("OLD")));
    const QString noteNew = QStringLiteral(
        "INSERT INTO search_later_products (id, indexed) SELECT NEW.id, 0 "
        "WHERE NOT EXISTS (SELECT 1 FROM search_later_products WHERE id = NEW.id);");
    DeferredUpkeep out;
    out.triggers = {QStringLiteral("trg_products_search_insert"), QStringLiteral("trg_products_search_delete"),
                    QStringLiteral("trg_products_search_update")};
    out.tempTable = QStringLiteral("search_later_products");
    out.tempTriggers = {QStringLiteral("search_later_products_insert"), QStringLiteral("search_later_products_delete"),
                        QStringLiteral("search_later_products_update")};
    out.note =
        QStringLiteral(
            "CREATE TEMP TABLE search_later_products (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL, name, tags, "
            "grams); "
            "CREATE TEMP TRIGGER search_later_products_insert AFTER INSERT ON main.products BEGIN %1 END; "
            "CREATE TEMP TRIGGER search_later_products_delete AFTER DELETE ON main.products BEGIN %2 END; "
            "CREATE TEMP TRIGGER search_later_products_update %3 BEGIN %2 %1 END;")
            .arg(noteNew, noteOld, QString::fromLatin1(kUpdateSeen).replace(QLatin1String(" ON products "),
                                                                             QLatin1String(" ON main.products ")));
    out.catchUp =
        QStringLiteral(
            "INSERT INTO products_fts(products_fts, rowid, name, tags) SELECT 'delete', id, name, tags "
            "FROM temp.search_later_products WHERE indexed = 1; "
            "INSERT INTO products_grams(products_grams, rowid, grams) SELECT 'delete', id, grams "
            "FROM temp.search_later_products WHERE indexed = 1; "
            "INSERT INTO products_fts(rowid, name, tags) SELECT p.id, p.name, %1 FROM products p "
            "WHERE p.id IN (SELECT id FROM temp.search_later_products) AND p.is_active = 1; "
            "INSERT INTO products_grams(rowid, grams) SELECT p.id, %2 FROM products p "
            "WHERE p.id IN (SELECT id FROM temp.search_later_products) AND p.is_active = 1;")
            .arg(pieceMarks(QStringLiteral("p")), gramDocument(QStringLiteral("p")));
    return out;
}

const QStringList& SearchIndex::tables() {
    static const QStringList names = {
        QStringLiteral("search_numbers"),        QStringLiteral("products_fts"),
        QStringLiteral("products_fts_data"),     QStringLiteral("products_fts_idx"),
        QStringLiteral("products_fts_docsize"),  QStringLiteral("products_fts_config"),
        QStringLiteral("products_grams"),        QStringLiteral("products_grams_data"),
        QStringLiteral("products_grams_idx"),    QStringLiteral("products_grams_config"),
    };
    return names;
}

bool SearchIndex::isDerived(const QString& name) {
    if (tables().contains(name)) return true;
    for (const DerivedObject& object : searchObjects())
        if (object.name == name) return true;
    for (const DerivedObject& index : searchIndexes())
        if (index.name == name) return true;
    return false;
}
