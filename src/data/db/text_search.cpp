#include "data/db/text_search.h"

#include "data/db/derived_objects.h"
#include "data/db/executor.h"
#include "data/db/search_index.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Stored triggers put off over many writes in one transaction: the stored triggers a group
// stands in for, the script that makes the temporary table and temporary triggers noting
// which rows the writes touch, the script that brings the derived data of the noted rows
// up to date, and the temporary objects to drop afterwards.
struct DeferredUpkeep {
    QStringList triggers;
    QString note;
    QString catchUp;
    QStringList tempTriggers;
    QString tempTable;
};

// Indexes that every SQLite has.
const QList<DerivedObject>& plainIndexes() {
    static const QList<DerivedObject> objects = {
        {QStringLiteral("idx_sale_items_serials"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_serials ON sale_items(serials, sale_id) "
                        "WHERE serials IS NOT NULL")},
        {QStringLiteral("idx_sales_replaced"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_replaced ON sales(replaced_by) "
                        "WHERE replaced_by IS NOT NULL")},
        // The figures of the lines by bill, so that the profit of a period reads the lines
        // of its bills from the index alone.
        {QStringLiteral("idx_sale_items_figures"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_items_figures "
                        "ON sale_items(sale_id, product_id, qty, cost, is_open_item)")},
        // The dashboard's low stock: the tracked products at or under the mark, in the order
        // it lists them (no stock figure first, then by id), without walking the catalogue;
        // the columns its count reads are held too, so that the count reads no product row.
        {QStringLiteral("idx_products_low_stock_by"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_products_low_stock_by ON products(IFNULL(stock_qty, -1e308), id, "
                        "is_active, stock_qty, track_stock) WHERE track_stock = 1")},
        {QStringLiteral("idx_returns_exchange"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS idx_returns_exchange ON returns(exchange_sale_id) "
                        "WHERE exchange_sale_id IS NOT NULL")},
    };
    return objects;
}

// The serials of one bill's lines, one per line, as the search table holds them. The
// unary + keeps the lookup on the bill's lines rather than on every line with serials.
QString billSerials(const char* id) {
    return QStringLiteral("(SELECT group_concat(serials, char(10)) FROM sale_items WHERE sale_id = %1 "
                          "AND +serials IS NOT NULL)")
        .arg(QLatin1String(id));
}

// The search row of the bill a trigger on "sales" just wrote.
QString putNewBill() {
    return QStringLiteral("INSERT INTO sales_search (rowid, bill_no, customer_name, customer_phone, serials) "
                          "VALUES (NEW.id, NEW.bill_no, NEW.customer_name, NEW.customer_phone, %1);")
        .arg(billSerials("NEW.id"));
}

QString refreshSerials(const char* saleId) {
    return QStringLiteral("UPDATE sales_search SET serials = %1 WHERE rowid = %2;")
        .arg(billSerials(saleId), QLatin1String(saleId));
}

// The search row of the customer a trigger on "customers" just wrote.
QString putNewCustomer() {
    return QStringLiteral("INSERT INTO customers_search (rowid, name, phone) VALUES (NEW.id, NEW.name, NEW.phone);");
}

// The trigram tables and the triggers that keep them.
const QList<DerivedObject>& fullText() {
    static const QList<DerivedObject> objects = {
        {QStringLiteral("sales_search"),
         QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS sales_search USING fts5(bill_no, customer_name, "
                        "customer_phone, serials, tokenize = 'trigram')")},
        {QStringLiteral("trg_sales_search_insert"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_sales_search_insert AFTER INSERT ON sales BEGIN %1 END")
             .arg(putNewBill())},
        {QStringLiteral("trg_sales_search_update"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_sales_search_update "
                        "AFTER UPDATE OF id, bill_no, customer_name, customer_phone ON sales BEGIN "
                        "DELETE FROM sales_search WHERE rowid = OLD.id; %1 END")
             .arg(putNewBill())},
        {QStringLiteral("trg_sales_search_delete"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_sales_search_delete AFTER DELETE ON sales BEGIN "
                        "DELETE FROM sales_search WHERE rowid = OLD.id; END")},
        {QStringLiteral("trg_sales_search_line_insert"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_sales_search_line_insert AFTER INSERT ON sale_items "
                        "WHEN NEW.serials IS NOT NULL BEGIN %1 END")
             .arg(refreshSerials("NEW.sale_id"))},
        {QStringLiteral("trg_sales_search_line_update"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_sales_search_line_update "
                        "AFTER UPDATE OF sale_id, serials ON sale_items "
                        "WHEN OLD.serials IS NOT NULL OR NEW.serials IS NOT NULL BEGIN %1 %2 END")
             .arg(refreshSerials("OLD.sale_id"), refreshSerials("NEW.sale_id"))},
        {QStringLiteral("trg_sales_search_line_delete"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_sales_search_line_delete AFTER DELETE ON sale_items "
                        "WHEN OLD.serials IS NOT NULL BEGIN %1 END")
             .arg(refreshSerials("OLD.sale_id"))},
        {QStringLiteral("customers_search"),
         QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS customers_search USING fts5(name, phone, "
                        "tokenize = 'trigram')")},
        {QStringLiteral("trg_customers_search_insert"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_customers_search_insert AFTER INSERT ON customers BEGIN %1 END")
             .arg(putNewCustomer())},
        {QStringLiteral("trg_customers_search_update"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_customers_search_update AFTER UPDATE OF id, name, phone "
                        "ON customers BEGIN DELETE FROM customers_search WHERE rowid = OLD.id; %1 END")
             .arg(putNewCustomer())},
        {QStringLiteral("trg_customers_search_delete"),
         QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_customers_search_delete AFTER DELETE ON customers BEGIN "
                        "DELETE FROM customers_search WHERE rowid = OLD.id; END")},
    };
    return objects;
}

// A temporary trigger noting ids into a group's table. The ids are checked to be integers:
// another value names no bill. No OR IGNORE: the statement that fires a trigger imposes
// its own conflict handling on the trigger's statements.
QString noteTrigger(const char* name, const char* event, const char* when, const char* table,
                    std::initializer_list<const char*> ids) {
    QString body;
    for (const char* id : ids)
        body += QStringLiteral("INSERT INTO %1 (id) SELECT %2 WHERE typeof(%2) = 'integer' "
                               "AND NOT EXISTS (SELECT 1 FROM %1 WHERE id = %2); ")
                    .arg(QLatin1String(table), QLatin1String(id));
    return QStringLiteral("CREATE TEMP TRIGGER %1 %2 %3 BEGIN %4END; ")
        .arg(QLatin1String(name), QLatin1String(event), QLatin1String(when), body);
}

// The bills whose number, customer or lines' serials a write touches.
DeferredUpkeep billsLater() {
    DeferredUpkeep out;
    out.triggers = {QStringLiteral("trg_sales_search_insert"),      QStringLiteral("trg_sales_search_update"),
                    QStringLiteral("trg_sales_search_delete"),      QStringLiteral("trg_sales_search_line_insert"),
                    QStringLiteral("trg_sales_search_line_update"), QStringLiteral("trg_sales_search_line_delete")};
    out.tempTable = QStringLiteral("search_later_bills");
    const char* const t = "search_later_bills";
    out.note = QStringLiteral("CREATE TEMP TABLE search_later_bills (id INTEGER PRIMARY KEY); ") +
               noteTrigger("search_later_sales_insert", "AFTER INSERT ON main.sales", "", t, {"NEW.id"}) +
               noteTrigger("search_later_sales_update",
                           "AFTER UPDATE OF id, bill_no, customer_name, customer_phone ON main.sales", "", t,
                           {"OLD.id", "NEW.id"}) +
               noteTrigger("search_later_sales_delete", "AFTER DELETE ON main.sales", "", t, {"OLD.id"}) +
               noteTrigger("search_later_lines_insert", "AFTER INSERT ON main.sale_items",
                           "WHEN NEW.serials IS NOT NULL", t, {"NEW.sale_id"}) +
               noteTrigger("search_later_lines_update", "AFTER UPDATE OF sale_id, serials ON main.sale_items",
                           "WHEN OLD.serials IS NOT NULL OR NEW.serials IS NOT NULL", t,
                           {"OLD.sale_id", "NEW.sale_id"}) +
               noteTrigger("search_later_lines_delete", "AFTER DELETE ON main.sale_items",
                           "WHEN OLD.serials IS NOT NULL", t, {"OLD.sale_id"});
    out.tempTriggers = {QStringLiteral("search_later_sales_insert"), QStringLiteral("search_later_sales_update"),
                        QStringLiteral("search_later_sales_delete"), QStringLiteral("search_later_lines_insert"),
                        QStringLiteral("search_later_lines_update"), QStringLiteral("search_later_lines_delete")};
    out.catchUp = QStringLiteral("DELETE FROM sales_search WHERE rowid IN (SELECT id FROM temp.search_later_bills); "
                                 "INSERT INTO sales_search (rowid, bill_no, customer_name, customer_phone, serials) "
                                 "SELECT s.id, s.bill_no, s.customer_name, s.customer_phone, %1 FROM sales s "
                                 "WHERE s.id IN (SELECT id FROM temp.search_later_bills);")
                      .arg(billSerials("s.id"));
    return out;
}

// The customers whose name or phone a write touches.
DeferredUpkeep customersLater() {
    DeferredUpkeep out;
    out.triggers = {QStringLiteral("trg_customers_search_insert"), QStringLiteral("trg_customers_search_update"),
                    QStringLiteral("trg_customers_search_delete")};
    out.tempTable = QStringLiteral("search_later_customers");
    const char* const t = "search_later_customers";
    out.note = QStringLiteral("CREATE TEMP TABLE search_later_customers (id INTEGER PRIMARY KEY); ") +
               noteTrigger("search_later_customers_insert", "AFTER INSERT ON main.customers", "", t, {"NEW.id"}) +
               noteTrigger("search_later_customers_update", "AFTER UPDATE OF id, name, phone ON main.customers", "",
                           t, {"OLD.id", "NEW.id"}) +
               noteTrigger("search_later_customers_delete", "AFTER DELETE ON main.customers", "", t, {"OLD.id"});
    out.tempTriggers = {QStringLiteral("search_later_customers_insert"),
                        QStringLiteral("search_later_customers_update"),
                        QStringLiteral("search_later_customers_delete")};
    out.catchUp = QStringLiteral(
        "DELETE FROM customers_search WHERE rowid IN (SELECT id FROM temp.search_later_customers); "
        "INSERT INTO customers_search (rowid, name, phone) SELECT c.id, c.name, c.phone FROM customers c "
        "WHERE c.id IN (SELECT id FROM temp.search_later_customers);");
    return out;
}

QString refillSql() {
    return QStringLiteral("DELETE FROM sales_search; "
                          "INSERT INTO sales_search (rowid, bill_no, customer_name, customer_phone, serials) "
                          "SELECT s.id, s.bill_no, s.customer_name, s.customer_phone, %1 FROM sales s; "
                          "DELETE FROM customers_search; "
                          "INSERT INTO customers_search (rowid, name, phone) SELECT id, name, phone FROM customers")
        .arg(billSerials("s.id"));
}


const QStringList kSearchTables = {QStringLiteral("sales_search"), QStringLiteral("customers_search")};

// A file made where FTS5 was built in may be opened by a SQLite without it: true when
// every search table present can be read.
bool fullTextWorks(Executor& ex, const QHash<QString, QString>& present) {
    try {
        for (const QString& table : kSearchTables)
            if (present.contains(table)) ex.query(QStringLiteral("SELECT rowid FROM %1 LIMIT 0").arg(table));
        return true;
    } catch (const SqlError&) {
        return false;
    }
}

void ensureBillsAndCustomers(Executor& ex) {
    const QHash<QString, QString> present = DerivedObjects::stored(ex);
    if (DerivedObjects::allPresent(plainIndexes(), present) && DerivedObjects::allPresent(fullText(), present) &&
        fullTextWorks(ex, present))
        return;
    ex.transaction(
        [&](Executor& tx) {
            for (const DerivedObject& o : plainIndexes()) tx.execute(o.sql);
            // Indexes that one of the above replaced.
            tx.execute(QStringLiteral("DROP INDEX IF EXISTS idx_products_low_stock"));
            const QHash<QString, QString> now = DerivedObjects::stored(tx);
            if (!fullTextWorks(tx, now)) {
                // Without the module their triggers would refuse every bill and customer:
                // drop them, and the tables are filled again where the module is back.
                for (const DerivedObject& o : fullText())
                    if (o.name.startsWith(QLatin1String("trg_"))) tx.execute(QStringLiteral("DROP TRIGGER IF EXISTS ") + o.name);
                return;
            }
            if (DerivedObjects::allPresent(fullText(), now)) return;
            try {
                // A savepoint of its own: a SQLite without FTS5 keeps the indexes above.
                tx.transaction([](Executor& fts) {
                    for (const DerivedObject& o : fullText()) fts.execute(o.sql);
                    fts.executeScript(refillSql());
                });
            } catch (const SqlError&) {
            }
        },
        Executor::TxMode::exclusive);
}

}  // namespace

void TextSearch::ensure(Executor& ex) {
    ensureBillsAndCustomers(ex);
    SearchIndex::ensure(ex);
}

bool TextSearch::available(Executor& ex) {
    return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('sales_search', "
                                    "'trg_sales_search_insert', 'customers_search', 'trg_customers_search_insert')"))
               .toInt() == 4;
}

QString TextSearch::phrase(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool TextSearch::fewCandidates(Executor& ex, const char* table, const QString& text, int most) {
    if (text.isEmpty() || !indexable(text) || !available(ex)) return false;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM %1 WHERE %1 MATCH ? LIMIT ?)")
                            .arg(QLatin1String(table));
    return ex.scalar(sql, {phrase(text), qint64(most) + 1}).toInt() <= most;
}

bool TextSearch::indexable(const QString& text) {
    int chars = 0;
    for (const QChar c : text)
        if (!c.isLowSurrogate()) ++chars;
    return chars >= 3;
}

DeferredSearch::Scripts DeferredSearch::scripts(Executor& tx) {
    QHash<QString, QString> stored;
    for (const Row& row : tx.query(QStringLiteral("SELECT name, sql FROM main.sqlite_master WHERE type = 'trigger'")))
        stored.insert(row.valueAt(0).toText(), row.valueAt(1).toText());
    Scripts out;
    QString remake;
    for (const DeferredUpkeep& group : {billsLater(), customersLater()}) {
        // A group goes by the stored triggers only when every one of them is there.
        if (!std::all_of(group.triggers.begin(), group.triggers.end(),
                         [&](const QString& name) { return stored.contains(name); }))
            continue;
        for (const QString& name : group.triggers) {
            out.pause += QStringLiteral("DROP TRIGGER main.%1; ").arg(name);
            remake += stored.value(name) + QStringLiteral("; ");
        }
        out.pause += group.note;
        out.resume += group.catchUp;
        for (const QString& name : group.tempTriggers) out.resume += QStringLiteral("DROP TRIGGER temp.%1; ").arg(name);
        out.resume += QStringLiteral("DROP TABLE temp.%1; ").arg(group.tempTable);
    }
    const auto [pauseProducts, resumeProducts] = SearchIndex::pausing(tx);
    out.pause += pauseProducts;
    out.resume += resumeProducts;
    out.resume += remake;
    return out;
}

DeferredSearch::DeferredSearch(Executor& tx) : m_tx(tx) {
    if (!tx.inTransaction()) throw std::logic_error("DeferredSearch outside a transaction");
    const Scripts s = scripts(tx);
    if (!s.pause.isEmpty()) m_tx.executeScript(s.pause);
    m_resume = s.resume;
}

void DeferredSearch::finish() {
    if (!m_resume.isEmpty()) m_tx.executeScript(m_resume);
    m_resume.clear();
}

const QStringList& TextSearch::objectNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const DerivedObject& o : plainIndexes()) out << o.name;
        for (const DerivedObject& o : fullText()) out << o.name;
        return out;
    }();
    return names;
}

bool TextSearch::isDerived(const QString& name) {
    return objectNames().contains(name) || name.startsWith(QLatin1String("sales_search_")) ||
           name.startsWith(QLatin1String("customers_search_")) || SearchIndex::isDerived(name);
}
