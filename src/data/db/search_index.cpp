#include "data/db/search_index.h"

#include "data/db/derived_objects.h"
#include "data/db/executor.h"

namespace search_index {

// One full-text table of the index: its columns and, for a product row (NEW, OLD or a
// table alias), the text each column holds.
struct Document {
    QString table;
    QStringList columns;
    QStringList (*values)(const QString& r);
};

// The name with the characters that join parts of a word taken out, when it has any:
// "Coca-Cola" is also found as "cocacola", "Haldiram's" as "haldirams".
QString joinedName(const QString& r) {
    return QStringLiteral("CASE WHEN %1.name GLOB '*[-''.\u2019]*' THEN replace(replace(replace(replace(%1.name, '-', "
                          "''), '''', ''), '.', ''), '\u2019', '') ELSE '' END")
        .arg(r);
}

// The filter marks: "fav" and "cat12".
QString marks(const QString& r) {
    return QStringLiteral("trim(CASE WHEN %1.is_favourite = 1 THEN 'fav ' ELSE '' END || CASE WHEN "
                          "typeof(%1.category_id) = 'integer' AND %1.category_id > 0 THEN 'cat' || %1.category_id "
                          "ELSE '' END)")
        .arg(r);
}

QStringList wordsValues(const QString& r) {
    return {QStringLiteral("coalesce(%1.name, '')").arg(r), joinedName(r),
            QStringLiteral("coalesce(%1.name_ml, '')").arg(r), marks(r)};
}

QStringList piecesValues(const QString& r) {
    return {QStringLiteral("coalesce(%1.name, '')").arg(r), QStringLiteral("coalesce(%1.name_ml, '')").arg(r)};
}

const QList<Document>& documents() {
    static const QList<Document> docs = {
        {QStringLiteral("products_words"),
         {QStringLiteral("name"), QStringLiteral("joined"), QStringLiteral("ml"), QStringLiteral("tags")},
         wordsValues},
        {QStringLiteral("products_fts"), {QStringLiteral("name"), QStringLiteral("ml")}, piecesValues},
    };
    return docs;
}

// The row's place among favourites and the rest, first to last (the list order's first key).
QString rankOf(const QString& r) { return QStringLiteral("CASE WHEN %1.is_favourite = 1 THEN 0 ELSE 1 END").arg(r); }

// The terms of a product row as rows of json_each.
QString termsOf(const QString& r) { return QStringLiteral("json_each(search_terms(%1.name, %1.name_ml))").arg(r); }

// Adds (or, with remove, takes out) the row's documents and terms when it is active. A
// term already there (left by a write with the triggers off) is not added twice.
QString indexRow(const QString& r, bool remove) {
    QString out;
    for (const Document& d : documents()) {
        out += QStringLiteral("INSERT INTO %1(%2rowid, %3) SELECT %4%5.id, %6 WHERE %5.is_active = 1; ")
                   .arg(d.table, remove ? d.table + QStringLiteral(", ") : QString(), d.columns.join(QStringLiteral(", ")),
                        remove ? QStringLiteral("'delete', ") : QString(), r, d.values(r).join(QStringLiteral(", ")));
    }
    if (remove)
        out += QStringLiteral("DELETE FROM products_terms WHERE term IN (SELECT value FROM %1) AND rank = %2 AND "
                              "name = %3.name AND id = %3.id;")
                   .arg(termsOf(r), rankOf(r), r);
    else
        out += QStringLiteral("INSERT INTO products_terms (term, rank, name, id) SELECT t.value, %1, %2.name, %2.id "
                              "FROM %3 t WHERE %2.is_active = 1 AND NOT EXISTS (SELECT 1 FROM products_terms k WHERE "
                              "k.term = t.value AND k.rank = %1 AND k.name = %2.name AND k.id = %2.id);")
                   .arg(rankOf(r), r, termsOf(r));
    return out.trimmed();
}

// Every active product's terms, from `where` over "products p".
QString termsInsert(const QString& where) {
    return QStringLiteral("INSERT INTO products_terms (term, rank, name, id) SELECT t.value, %1, p.name, p.id FROM "
                          "products p, %2 t WHERE p.is_active = 1%3; ")
        .arg(rankOf(QStringLiteral("p")), termsOf(QStringLiteral("p")), where);
}

// The update trigger's columns and condition: a change the index sees.
const char* const kUpdateSeen =
    "AFTER UPDATE OF id, name, name_ml, is_active, is_favourite, category_id ON products WHEN OLD.name IS NOT NEW.name "
    "OR OLD.name_ml IS NOT NEW.name_ml OR OLD.is_active IS NOT NEW.is_active OR OLD.is_favourite IS NOT "
    "NEW.is_favourite OR OLD.category_id IS NOT NEW.category_id OR OLD.id IS NOT NEW.id";

const QList<DerivedObject>& searchObjects() {
    static const QList<DerivedObject> objects = {
        {QStringLiteral("products_words"),
         QStringLiteral("CREATE VIRTUAL TABLE products_words USING fts5(name, joined, ml, tags, tokenize = \"unicode61 "
                        "remove_diacritics 2 categories 'L* N* Co M*'\", prefix = '1 2 3', content = '', "
                        "columnsize = 0)")},
        {QStringLiteral("products_fts"),
         QStringLiteral("CREATE VIRTUAL TABLE products_fts USING fts5(name, ml, tokenize = 'trigram', content = '')")},
        // The words of each active product (SearchTerms) with its place in the list order,
        // so that the products holding a word are read in that order from this table alone.
        {QStringLiteral("products_terms"),
         QStringLiteral("CREATE TABLE products_terms (term TEXT NOT NULL, rank INTEGER NOT NULL, name TEXT NOT NULL "
                        "COLLATE NOCASE, id INTEGER NOT NULL, PRIMARY KEY (term, rank, name, id)) WITHOUT ROWID")},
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

// Tables of earlier forms of the index, dropped when found.
const QStringList& retiredTables() {
    static const QStringList names = {QStringLiteral("products_grams"), QStringLiteral("search_numbers")};
    return names;
}

// Plain indexes of the search and the purge: the list order over every active product
// (a search shows variants too), within a category, the active products' barcodes with
// their marks, and document lines by product.
const QList<DerivedObject>& searchIndexes() {
    static const QList<DerivedObject> indexes = {
        {QStringLiteral("idx_products_search_order"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_search_order "
                        "ON products(is_active, is_favourite DESC, name COLLATE NOCASE)")},
        {QStringLiteral("idx_products_search_category"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_search_category "
                        "ON products(category_id, is_active, is_favourite DESC, name COLLATE NOCASE)")},
        {QStringLiteral("idx_products_search_code"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_search_code "
                        "ON products(barcode, is_favourite, category_id) WHERE is_active = 1")},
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
    for (const QString& table : retiredTables())
        if (stored.contains(table)) return false;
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
    for (const QString& table : retiredTables()) tx.executeScript(QStringLiteral("DROP TABLE IF EXISTS ") + table);
    for (const DerivedObject& object : objects) tx.executeScript(object.sql);
    for (const Document& d : documents())
        tx.executeScript(QStringLiteral("INSERT INTO %1(rowid, %2) SELECT p.id, %3 FROM products p WHERE p.is_active = 1")
                             .arg(d.table, d.columns.join(QStringLiteral(", ")),
                                  d.values(QStringLiteral("p")).join(QStringLiteral(", "))));
    tx.executeScript(termsInsert(QString()));
    for (const DerivedObject& index : searchIndexes()) tx.executeScript(index.sql);
}

// Columns of the put-off notes: a document's column as indexed before the first write.
QString noteColumn(const Document& d, const QString& column) { return d.table + QLatin1Char('_') + column; }

}  // namespace search_index

void SearchIndex::ensure(Executor& ex) {
    using namespace search_index;
    if (upToDate(ex)) return;
    ex.transaction(
        [](Executor& tx) {
            if (!upToDate(tx)) rebuild(tx);  // another process may have made it meanwhile
        },
        Executor::TxMode::exclusive);
}

DeferredUpkeep SearchIndex::deferred() {
    using namespace search_index;
    QStringList noted, oldValues;
    for (const Document& d : documents()) {
        const QStringList values = d.values(QStringLiteral("OLD"));
        for (qsizetype i = 0; i < d.columns.size(); ++i) {
            noted << noteColumn(d, d.columns[i]);
            oldValues << values[i];
        }
    }
    noted << QStringLiteral("products_terms_rank");
    oldValues << rankOf(QStringLiteral("OLD"));
    // The first note of a row keeps what the index holds for it; a new row has nothing there.
    // (NOT EXISTS rather than OR IGNORE, which the firing statement's own handling overrides.)
    const QString noteOld =
        QStringLiteral("INSERT INTO search_later_products (id, indexed, %1) "
                       "SELECT OLD.id, coalesce(OLD.is_active = 1, 0), %2 "
                       "WHERE NOT EXISTS (SELECT 1 FROM search_later_products WHERE id = OLD.id);")
            .arg(noted.join(QStringLiteral(", ")), oldValues.join(QStringLiteral(", ")));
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
            "CREATE TEMP TABLE search_later_products (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL, %4); "
            "CREATE TEMP TRIGGER search_later_products_insert AFTER INSERT ON main.products BEGIN %1 END; "
            "CREATE TEMP TRIGGER search_later_products_delete AFTER DELETE ON main.products BEGIN %2 END; "
            "CREATE TEMP TRIGGER search_later_products_update %3 BEGIN %2 %1 END;")
            .arg(noteNew, noteOld,
                 QString::fromLatin1(kUpdateSeen).replace(QLatin1String(" ON products "), QLatin1String(" ON main.products ")),
                 noted.join(QStringLiteral(", ")));
    for (const Document& d : documents()) {
        QStringList kept;
        for (const QString& column : d.columns) kept << noteColumn(d, column);
        out.catchUp += QStringLiteral("INSERT INTO %1(%1, rowid, %2) SELECT 'delete', id, %3 "
                                      "FROM temp.search_later_products WHERE indexed = 1; ")
                           .arg(d.table, d.columns.join(QStringLiteral(", ")), kept.join(QStringLiteral(", ")));
    }
    out.catchUp += QStringLiteral("DELETE FROM products_terms WHERE (term, rank, name, id) IN (SELECT t.value, "
                                  "n.products_terms_rank, n.products_words_name, n.id FROM temp.search_later_products n, "
                                  "json_each(search_terms(n.products_words_name, n.products_words_ml)) t WHERE "
                                  "n.indexed = 1); ");
    for (const Document& d : documents())
        out.catchUp += QStringLiteral("INSERT INTO %1(rowid, %2) SELECT p.id, %3 FROM products p "
                                      "WHERE p.id IN (SELECT id FROM temp.search_later_products) AND p.is_active = 1; ")
                           .arg(d.table, d.columns.join(QStringLiteral(", ")),
                                d.values(QStringLiteral("p")).join(QStringLiteral(", ")));
    out.catchUp += termsInsert(QStringLiteral(" AND p.id IN (SELECT id FROM temp.search_later_products)"));
    return out;
}

QStringList SearchIndex::words(const QString& typed) {
    QStringList out;
    QString word;
    const QList<uint> points = typed.toUcs4();
    for (const uint c : points) {
        const QChar::Category cat = QChar::category(char32_t(c));
        const bool inWord = QChar::isLetterOrNumber(char32_t(c)) || QChar::isMark(char32_t(c)) ||
                            cat == QChar::Other_PrivateUse;
        if (inWord) {
            word += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        } else if (!word.isEmpty()) {
            out << word;
            word.clear();
        }
    }
    if (!word.isEmpty()) out << word;
    return out;
}

const QStringList& SearchIndex::tables() {
    static const QStringList names = {
        QStringLiteral("products_words"),        QStringLiteral("products_words_data"),
        QStringLiteral("products_words_idx"),    QStringLiteral("products_words_config"),
        QStringLiteral("products_fts"),          QStringLiteral("products_fts_data"),
        QStringLiteral("products_fts_idx"),      QStringLiteral("products_fts_docsize"),
        QStringLiteral("products_fts_config"),   QStringLiteral("products_terms"),
    };
    return names;
}

bool SearchIndex::isDerived(const QString& name) {
    using namespace search_index;
    if (tables().contains(name)) return true;
    for (const QString& table : retiredTables())
        if (name == table || name.startsWith(table + QLatin1Char('_'))) return true;
    for (const DerivedObject& object : searchObjects())
        if (object.name == name) return true;
    for (const DerivedObject& index : searchIndexes())
        if (index.name == name) return true;
    return false;
}
