#include "data/db/search_index.h"

#include "data/db/derived_objects.h"
#include "data/db/executor.h"
#include "data/db/sql_error.h"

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

const QString kQueue = QStringLiteral("products_search_queue");
// The connection's own trigger that indexes what the queue receives.
const QString kTaker = QStringLiteral("products_search_queue_taken");

// A document's column as the queue keeps it: what the index held before the change.
QString noteColumn(const Document& d, const QString& column) { return d.table + QLatin1Char('_') + column; }

// The queue's columns that keep a row as indexed, and their values for a product row `r`.
QStringList notedColumns() {
    QStringList out;
    for (const Document& d : documents())
        for (const QString& column : d.columns) out << noteColumn(d, column);
    return out << QStringLiteral("products_terms_rank");
}

QStringList notedValues(const QString& r) {
    QStringList out;
    for (const Document& d : documents()) out << d.values(r);
    return out << rankOf(r);
}

// Notes product row `r` as the index holds it (indexed when it is active), from `from`
// when given ("products r WHERE ...").
QString noteIndexed(const QString& r, const QString& from = {}) {
    const QString what = QStringLiteral("%1.id, coalesce(%1.is_active = 1, 0), %2").arg(r, notedValues(r).join(QStringLiteral(", ")));
    return QStringLiteral("INSERT INTO %1 (id, indexed, %2) SELECT %3%4;")
        .arg(kQueue, notedColumns().join(QStringLiteral(", ")), what, from.isEmpty() ? QString() : QStringLiteral(" FROM ") + from);
}

// The update trigger's columns and condition: a change the index sees.
const char* const kUpdateSeen =
    "AFTER UPDATE OF id, name, name_ml, is_active, is_favourite, category_id ON products WHEN OLD.name IS NOT NEW.name "
    "OR OLD.name_ml IS NOT NEW.name_ml OR OLD.is_active IS NOT NEW.is_active OR OLD.is_favourite IS NOT "
    "NEW.is_favourite OR OLD.category_id IS NOT NEW.category_id OR OLD.id IS NOT NEW.id";

// Which queued notes a catching up reads: its products' first notes (the row alias `noted`,
// from the queue as `source` under `first`, or the trigger's own row), their rows now
// (`current`), and what it then takes out of the queue (`taken`).
struct Catch {
    QString noted;
    QString source;
    QString first;
    QString current;
    QString taken;
    bool unindexed = false;  // the notes are of products the index does not hold: nothing to take out
};

// Every product the queue names. Each product's entries go out as its first note recorded
// them (the contentless tables keep no copy to delete by) and come back from its row as it
// is now. The unary + keeps SQLite from walking every active product through the list's
// index rather than looking each queued id up.
Catch everyQueued() {
    return {QStringLiteral("q"), kQueue + QStringLiteral(" q"),
            QStringLiteral("q.seq IN (SELECT min(seq) FROM %1 GROUP BY id) AND ").arg(kQueue),
            QStringLiteral("p.id IN (SELECT id FROM %1) AND +p.is_active = 1").arg(kQueue),
            QStringLiteral("DELETE FROM %1;").arg(kQueue)};
}

// The note a trigger on the queue just received, when it is the only one there: the usual
// case, read from the trigger's row alone; `unindexed` for a note of a product the index
// does not hold (one just added).
Catch justQueued(bool unindexed) {
    return {QStringLiteral("NEW"), QString(), QString(), QStringLiteral("p.id = NEW.id AND p.is_active = 1"),
            QStringLiteral("DELETE FROM %1 WHERE seq = NEW.seq;").arg(kQueue), unindexed};
}

// Brings the index up to date with the notes `c` names and takes them out of the queue.
// Plain statements that also serve as a trigger's body (no OR IGNORE there: the firing
// statement imposes its own conflict handling).
QString catchUp(const Catch& c) {
    const QString& n = c.noted;
    QString out;
    if (!c.unindexed) {
        for (const Document& d : documents()) {
            QStringList kept;
            for (const QString& column : d.columns) kept << n + QLatin1Char('.') + noteColumn(d, column);
            out += QStringLiteral("INSERT INTO %1(%1, rowid, %2) SELECT 'delete', %3.id, %4%5 WHERE %6%3.indexed = 1; ")
                       .arg(d.table, d.columns.join(QStringLiteral(", ")), n, kept.join(QStringLiteral(", ")),
                            c.source.isEmpty() ? QString() : QStringLiteral(" FROM ") + c.source, c.first);
        }
        out += QStringLiteral("DELETE FROM products_terms WHERE (term, rank, name, id) IN (SELECT t.value, "
                              "%1.products_terms_rank, %1.products_words_name, %1.id FROM json_each(search_terms("
                              "%1.products_words_name, %1.products_words_ml)) t%2 WHERE %3%1.indexed = 1); ")
                   .arg(n, c.source.isEmpty() ? QString() : QStringLiteral(", ") + c.source, c.first);
    }
    for (const Document& d : documents())
        out += QStringLiteral("INSERT INTO %1(rowid, %2) SELECT p.id, %3 FROM products p WHERE %4; ")
                   .arg(d.table, d.columns.join(QStringLiteral(", ")), d.values(QStringLiteral("p")).join(QStringLiteral(", ")),
                        c.current);
    // A term already there (left by a write the queue did not see) is not added twice.
    out += QStringLiteral("INSERT INTO products_terms (term, rank, name, id) SELECT t.value, %1, p.name, p.id FROM "
                          "products p, json_each(search_terms(p.name, p.name_ml)) t WHERE %2 AND NOT EXISTS (SELECT 1 "
                          "FROM products_terms k WHERE k.term = t.value AND k.rank = %1 AND k.name = p.name AND k.id = "
                          "p.id); ")
               .arg(rankOf(QStringLiteral("p")), c.current);
    return out + c.taken;
}

// The connection's triggers on the queue: the note received alone, read from the trigger's
// row (of a product just added, or of one the index holds); or, when others wait (queued
// while this connection did not index, or by another program meanwhile), every note. Each
// condition is false once any of them has run, whichever SQLite runs first.
QString takerSql() {
    const QString alone = QStringLiteral("(SELECT count(*) FROM %1) = 1").arg(kQueue);
    return QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1_new AFTER INSERT ON main.%2 WHEN NEW.indexed = 0 AND %3 "
                          "BEGIN %4 END; CREATE TEMP TRIGGER IF NOT EXISTS %1_one AFTER INSERT ON main.%2 WHEN "
                          "NEW.indexed = 1 AND %3 BEGIN %5 END; CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER INSERT ON "
                          "main.%2 WHEN (SELECT count(*) FROM %2) > 1 BEGIN %6 END;")
        .arg(kTaker, kQueue, alone, catchUp(justQueued(true)), catchUp(justQueued(false)), catchUp(everyQueued()));
}

QString detachSql() {
    return QStringLiteral("DROP TRIGGER IF EXISTS temp.%1_new; DROP TRIGGER IF EXISTS temp.%1_one; DROP TRIGGER IF "
                          "EXISTS temp.%1;")
        .arg(kTaker);
}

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
        // The products changed since the index last caught up, each change with the
        // product as the index held it before.
        {kQueue, QStringLiteral("CREATE TABLE %1 (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL, indexed INTEGER NOT "
                                "NULL, %2)")
                     .arg(kQueue, notedColumns().join(QStringLiteral(", ")))},
        // Plain SQL, so that any program can write the products: they only note what changed.
        // A row that an INSERT OR REPLACE is about to remove is noted before it goes, as a
        // connection without recursive triggers runs no delete trigger for it.
        {QStringLiteral("trg_products_search_replace"),
         QStringLiteral("CREATE TRIGGER trg_products_search_replace BEFORE INSERT ON products BEGIN %1 END")
             .arg(noteIndexed(QStringLiteral("p"), QStringLiteral("products p WHERE p.id = NEW.id")))},
        {QStringLiteral("trg_products_search_insert"),
         QStringLiteral("CREATE TRIGGER trg_products_search_insert AFTER INSERT ON products BEGIN INSERT INTO %1 (id, "
                        "indexed) VALUES (NEW.id, 0); END")
             .arg(kQueue)},
        {QStringLiteral("trg_products_search_delete"),
         QStringLiteral("CREATE TRIGGER trg_products_search_delete AFTER DELETE ON products BEGIN %1 END")
             .arg(noteIndexed(QStringLiteral("OLD")))},
        {QStringLiteral("trg_products_search_update"),
         QStringLiteral("CREATE TRIGGER trg_products_search_update %1 BEGIN %2 INSERT INTO %3 (id, indexed) SELECT "
                        "NEW.id, 0 WHERE NEW.id IS NOT OLD.id; END")
             .arg(QLatin1String(kUpdateSeen), noteIndexed(QStringLiteral("OLD")), kQueue)},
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

// Every object there in the current form, and none of an earlier one.
bool formCurrent(Executor& ex) {
    const QHash<QString, QString> stored = DerivedObjects::stored(ex);
    for (const DerivedObject& object : searchObjects())
        if (stored.value(object.name) != object.sql) return false;
    for (const DerivedObject& index : searchIndexes())
        if (!stored.contains(index.name)) return false;
    for (const QString& table : retiredTables())
        if (stored.contains(table)) return false;
    return true;
}

bool queued(Executor& ex) { return ex.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(kQueue)).toInt() != 0; }

// Rows written with no trigger noting them (triggers dropped, a replace that removed a row
// of another id) leave the index with another number of products.
bool countsMatch(Executor& ex) {
    const qint64 indexed = ex.scalar(QStringLiteral("SELECT count(*) FROM products_fts_docsize")).toInt();
    const qint64 active = ex.scalar(QStringLiteral("SELECT count(*) FROM products WHERE is_active = 1")).toInt();
    return indexed == active;
}

bool settled(Executor& ex) { return formCurrent(ex) && !queued(ex) && countsMatch(ex); }

void rebuild(Executor& tx) {
    tx.executeScript(detachSql());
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
    tx.executeScript(QStringLiteral("INSERT INTO products_terms (term, rank, name, id) SELECT t.value, %1, p.name, p.id "
                                    "FROM products p, json_each(search_terms(p.name, p.name_ml)) t WHERE p.is_active = 1")
                         .arg(rankOf(QStringLiteral("p"))));
    for (const DerivedObject& index : searchIndexes()) tx.executeScript(index.sql);
}

bool attached(Executor& ex) {
    return !ex.scalar(QStringLiteral("SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger' AND name = ?"), {kTaker})
                .isNull();
}


}  // namespace search_index

void SearchIndex::ensure(Executor& ex) {
    using namespace search_index;
    if (!settled(ex)) {
        ex.transaction(
            [](Executor& tx) {
                // Another process may have settled it meanwhile.
                if (formCurrent(tx) && queued(tx)) {
                    try {
                        tx.transaction([](Executor& up) { up.executeScript(catchUp(everyQueued())); });
                    } catch (const SqlError& e) {
                        qWarning("The product search index could not catch up, so it is made again: %s", e.what());
                    }
                }
                if (!settled(tx)) rebuild(tx);
            },
            Executor::TxMode::exclusive);
    }
    ex.keepTemporary(takerSql());
}

std::pair<QString, QString> SearchIndex::pausing(Executor& ex) {
    using namespace search_index;
    if (!attached(ex)) return {};
    return {detachSql() + QLatin1Char(' '), catchUp(everyQueued()) + QLatin1Char(' ') + takerSql() + QLatin1Char(' ')};
}

QString SearchIndex::taker() { return search_index::takerSql(); }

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
        search_index::kQueue,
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
