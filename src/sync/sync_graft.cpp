// Grafting a joining device's own rows into the shop it has just taken from a snapshot.
#include "sync/sync_snapshot.h"

#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_rows.h"
#include "sync/sync_engine.h"
#include "utils/json_read.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

namespace sync_graft {

using Json = nlohmann::ordered_json;
using IdMap = QHash<qint64, qint64>;

// Turns a JSON value into one to bind in SQL. Null, arrays and objects all fall to the default and
// become SQL null.
SqlValue value(const Json& v) {
    switch (v.type()) {
    case Json::value_t::number_integer: return SqlValue(qint64(v.get<qint64>()));
    // The JSON parser gives non-negative integers this type, so ordinary ids and counts arrive
    // here and not in the case above.
    case Json::value_t::number_unsigned: return SqlValue(qint64(v.get<std::uint64_t>()));
    case Json::value_t::number_float: return SqlValue(v.get<double>());
    case Json::value_t::boolean: return SqlValue(v.get<bool>());
    case Json::value_t::string: return SqlValue(QString::fromStdString(v.get<std::string>()));
    default: return SqlValue();
    }
}

// Accepts whole numbers stored as floats too, cutting any fraction: 7.0 gives 7. Text, null and
// non-finite numbers give no id.
std::optional<qint64> idIn(const Json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_float() && std::isfinite(v.get<double>())) return qint64(v.get<double>());
    return std::nullopt;
}

std::optional<qint64> idOf(const Json& row, const char* column) { return idIn(JsonRead::field(row, column)); }

QString textOf(const Json& row, const char* column) {
    const Json& v = JsonRead::field(row, column);
    return v.is_null() ? QString() : JsonRead::text(v);
}

// The row's entries that are columns here, without the names to drop.
Row strip(const Json& row, const QSet<QString>& columns, const QStringList& drop) {
    // Keeping only the columns this database has lets rows written with a different set of columns
    // go in without an SQL error. The inserts below also drop "id", so that the database assigns a
    // new one.
    Row out;
    for (const auto& [key, v] : row.items()) {
        const QString name = QString::fromStdString(key);
        if (columns.contains(name) && !drop.contains(name)) out.set(name, value(v));
    }
    return out;
}

std::optional<qint64> firstId(Executor& tx, const QString& sql, const SqlArgs& args) {
    const SqlValue v = tx.scalar(sql, args);
    if (v.isNull()) return std::nullopt;
    return v.toInt();
}

// A reference through a map: null stays null, and so does an id the map lacks.
std::optional<qint64> mapped(const IdMap& map, const Json& row, const char* column) {
    // With a map of {3: 12}, a row holding 3 gives 12, while a row holding 4 or null gives
    // nothing. The caller decides whether that clears the reference or leaves the row out.
    const std::optional<qint64> own = idOf(row, column);
    if (!own) return std::nullopt;
    const auto it = map.constFind(*own);
    if (it == map.cend()) return std::nullopt;
    return *it;
}

// Names compare trimmed and lower-cased, phones by their digits cut to the last 10; the
// shop's records and the own rows go through the same function, so that a record is
// always found by its own name or phone.
QString nameKeyOf(const QString& name) { return name.trimmed().toLower(); }
QString nameKey(const Json& row) { return nameKeyOf(textOf(row, "name")); }

// Drops every character but ASCII digits, then keeps the last ten, so a leading country code or
// zero does not matter: "+0 12345-67890" has eleven digits and becomes "1234567890". A shorter
// number such as "12-34" stays "1234".
QString digitsOf(const QString& phone) {
    QString digits;
    for (const QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    return digits.size() > 10 ? digits.right(10) : digits;
}
QString phoneDigits(const Json& row) { return digitsOf(textOf(row, "phone")); }

// The shop's categories, products, customers and suppliers by what the graft matches them
// on, each read in one pass on first use and kept up as the graft inserts rows: one scan
// per table in place of one per own row. The lowest id wins, as a scan's LIMIT 1 gives.
class MasterIndex {
public:
    explicit MasterIndex(Executor& tx) : m_tx(tx) {}

    std::optional<qint64> category(const QString& name) {
        load(QStringLiteral("categories"));
        return find(m_categoryNames, name);
    }
    // The unit is part of the key and is compared exactly, so "rice" in "kg" and "rice" in "pc"
    // are two products. The name must already have gone through nameKey.
    std::optional<qint64> product(const QString& name, const QString& unit) {
        load(QStringLiteral("products"));
        return find(m_productNames, std::pair{name, unit});
    }
    // By 10 phone digits; by name among those without a phone when there are none.
    std::optional<qint64> customer(const QString& digits, const QString& name) {
        load(QStringLiteral("customers"));
        if (digits.size() == 10) return find(m_customerPhones, digits);
        if (digits.isEmpty()) return find(m_phonelessNames, name);
        // One to nine digits are too few to match by and yet mean the customer has a phone, so
        // neither map is asked and the own row comes in as a new customer.
        return std::nullopt;
    }
    std::optional<qint64> supplier(const QString& digits, const QString& name) {
        load(QStringLiteral("suppliers"));
        if (digits.size() == 10)
            if (auto id = find(m_supplierPhones, digits)) return id;
        // Unlike customers, a supplier whose ten digits are unknown, or who has a short number, is
        // still looked up by name, among suppliers with and without a phone.
        return find(m_supplierNames, name);
    }
    // A row the graft inserted: found from now on, like the shop's own.
    void inserted(const QString& table, qint64 id) {
        if (!m_loaded.contains(table)) return;  // the first use reads it with the rest
        // The row is read back through the same SELECT and add() as the shop's own rows, so it
        // gets the same keys and the same filter: one that went in as deleted is not found later.
        Cursor c = m_tx.prepare(selectOf(table) + QStringLiteral(" AND id = ?"));
        c.bind(1, id);
        if (c.step()) add(table, c);
    }

private:
    template <class Key>
    static std::optional<qint64> find(const QHash<Key, qint64>& map, const Key& key) {
        const auto it = map.constFind(key);
        if (it == map.cend()) return std::nullopt;
        return *it;
    }
    // The first id stored for a key stays. As load() reads in id order, two categories of the same
    // name with ids 4 and 9 leave 4 in the map.
    template <class Key>
    static void keepFirst(QHash<Key, qint64>& map, const Key& key, qint64 id) {
        if (!map.contains(key)) map.insert(key, id);
    }
    // Every statement ends in a WHERE clause because the callers append " AND id = ?" or " ORDER
    // BY id"; products have no condition, hence WHERE 1. Column 2 is the unit for products and the
    // phone for customers and suppliers, which add() relies on.
    static QString selectOf(const QString& table) {
        if (table == QLatin1String("products")) return QStringLiteral("SELECT id, name, unit FROM products WHERE 1");
        if (table == QLatin1String("categories")) return QStringLiteral("SELECT id, name FROM categories WHERE deleted = 0");
        return QStringLiteral("SELECT id, name, phone FROM %1 WHERE deleted = 0").arg(table);
    }
    void load(const QString& table) {
        if (m_loaded.contains(table)) return;
        m_loaded.insert(table);
        // The order by id is what makes keepFirst keep the lowest one.
        Cursor c = m_tx.prepare(selectOf(table) + QStringLiteral(" ORDER BY id"));
        while (c.step()) add(table, c);
    }
    void add(const QString& table, const Cursor& c) {
        const qint64 id = c.column(0).toInt();
        const QString name = nameKeyOf(c.column(1).toText());
        if (table == QLatin1String("categories")) {
            keepFirst(m_categoryNames, name, id);
        } else if (table == QLatin1String("products")) {
            keepFirst(m_productNames, std::pair{name, c.column(2).toText()}, id);
        } else {
            // A ten-digit phone goes into the phone map of its table. Customers enter the name map
            // only without any digits, suppliers always do; this mirrors the lookups in customer()
            // and supplier(), and the two sides have to change together.
            const QString digits = digitsOf(c.column(2).toText());
            const bool customers = table == QLatin1String("customers");
            if (digits.size() == 10) keepFirst(customers ? m_customerPhones : m_supplierPhones, digits, id);
            if (customers && digits.isEmpty()) keepFirst(m_phonelessNames, name, id);
            if (!customers) keepFirst(m_supplierNames, name, id);
        }
    }

    Executor& m_tx;
    QSet<QString> m_loaded;
    QHash<QString, qint64> m_categoryNames;
    QHash<std::pair<QString, QString>, qint64> m_productNames;
    QHash<QString, qint64> m_customerPhones, m_phonelessNames, m_supplierPhones, m_supplierNames;
};

// How one table's rows come in.
struct TableRule {
    // Names the table in the database and also the key of its rows in the device's own data.
    QString table{};
    // Filled with own id to shop id for later tables to refer through; null for tables that no
    // later rule refers to.
    IdMap* map = nullptr;
    // After the uid: the shop record the row matches.
    std::function<std::optional<qint64>(Executor&, MasterIndex&, const Json&)> match{};
    // Sets the mapped references on the new row; false leaves the row out.
    std::function<bool(const Json&, Row&)> refs{};
    QString lines{};  // the lines' table and their parent column
    QString lineParent{};
    bool deviceId = false;  // a document naming the device that wrote it
    QString op{};
    // Has to be set in every rule: table() calls it without a test whenever a stamp is available.
    std::function<SyncRows::Payload(Executor&, qint64)> payload{};
    // After the row went in and was journaled.
    std::function<void(Executor&, const Json&, qint64)> after{};
};

class Graft {
public:
    Graft(Executor& tx, const QString& device) : m_tx(tx), m_device(device), m_index(tx) {}

    // Brings one table in, row by row. A row the shop already has, by uid or by the rule's match,
    // only adds its id to the map; any other is inserted under a new id with its lines and then
    // journaled, so that other devices can receive it. Tables that this one refers to must have
    // been run before.
    void table(const TableRule& rule, const Json& own) {
        const Json& rows = JsonRead::field(own, rule.table.toStdString());
        if (!rows.is_array()) return;
        const QSet<QString> columns = SyncSnapshot::columns(m_tx, rule.table);
        const bool versioned = columns.contains(QStringLiteral("ver")) && columns.contains(QStringLiteral("ver_dev"));
        // Groups the lines by their parent's own id in one pass, in place of searching all lines
        // for each parent. The pointers lead into the caller's JSON, which must not change while
        // this method runs.
        QHash<qint64, QList<const Json*>> lines;
        QSet<QString> lineColumns;
        if (!rule.lines.isEmpty()) {
            lineColumns = SyncSnapshot::columns(m_tx, rule.lines);
            const Json& ownLines = JsonRead::field(own, rule.lines.toStdString());
            if (ownLines.is_array())
                for (const Json& line : ownLines)
                    if (const auto parent = idOf(line, rule.lineParent.toUtf8().constData())) lines[*parent].append(&line);
        }
        for (const Json& row : rows) {
            if (!row.is_object()) continue;
            const std::optional<qint64> ownId = idOf(row, "id");
            const QString uid = textOf(row, "uid");
            std::optional<qint64> found = SyncRows::idOf(m_tx, rule.table, uid);
            if (!found && rule.match) found = rule.match(m_tx, m_index, row);
            if (found) {
                // Later rows that name the own id now reach the shop's record: if own customer 3
                // is the shop's 12, a sale of customer 3 is stored with 12. The shop's record
                // keeps its values, and the own row's lines are not copied.
                if (rule.map && ownId) rule.map->insert(*ownId, *found);
                continue;
            }
            Row insert = strip(row, columns, {QStringLiteral("id")});
            // Leaves the row before anything is inserted or mapped, so rows that refer to it find
            // no id either.
            if (rule.refs && !rule.refs(row, insert)) continue;
            // A row without a uid could never be named by another device.
            if (columns.contains(QStringLiteral("uid")) && uid.isEmpty()) insert.set(QStringLiteral("uid"), newSyncUid());
            // A document that already names a device keeps that name; only a missing one is filled
            // with the joining device.
            if (rule.deviceId && JsonRead::field(row, "device_id").is_null()) insert.set(QStringLiteral("device_id"), m_device);
            // Without a stamp the row still goes in, but it gets no new version and no journal
            // record.
            const std::optional<SyncStamp> stamp = SyncJournal::stamp(m_tx);
            if (stamp && versioned) {
                // The row carries the same clock and device as its journal record below, so the
                // two agree on its version.
                insert.set(QStringLiteral("ver"), stamp->clock);
                insert.set(QStringLiteral("ver_dev"), stamp->device);
            }
            const qint64 id = m_tx.insert(rule.table, insert);
            // Lets a later own row match this one: of two own categories called "Tea", the first
            // is inserted, say as 20, and the second is found and mapped to 20 as well.
            if (rule.match) m_index.inserted(rule.table, id);
            if (rule.map && ownId) rule.map->insert(*ownId, id);
            // The lines go in before the payload is built, since the payload function gets just
            // the new id and has to read the document from the database.
            if (ownId && !rule.lines.isEmpty()) copyLines(rule, lineColumns, lines.value(*ownId), id);
            if (!stamp) continue;
            const SyncRows::Payload payload = rule.payload(m_tx, id);
            // Stops the whole graft, so that no row is left in the shop without a record of it in
            // the journal.
            if (!payload) throw SyncError(SyncSnapshot::damagedMessage());
            SyncJournal::record(m_tx, *stamp, rule.op, *payload);
            if (rule.after) rule.after(m_tx, row, id);
        }
    }

    // Own id to shop id for each table that others refer to. They fill up as the tables run, so an
    // id looked up too early counts as unknown.
    IdMap categories, products, customers, sales, suppliers, purchases;

private:
    // Copies a document's lines under its new id. The product is always rewritten through the map,
    // and a line whose product is unknown keeps its other values with a null product.
    void copyLines(const TableRule& rule, const QSet<QString>& columns, const QList<const Json*>& own, qint64 parent) {
        const bool stock = columns.contains(QStringLiteral("stock_delta"));
        for (const Json* line : own) {
            Row insert = strip(*line, columns, {QStringLiteral("id")});
            insert.set(rule.lineParent, parent);
            insert.set(QStringLiteral("product_id"), SqlValue(mapped(products, *line, "product_id")));
            // The own line's stock movement is not repeated here: a product that is new to the
            // shop already brings its full count in stock_qty.
            if (stock) insert.set(QStringLiteral("stock_delta"), 0.0);
            m_tx.insert(rule.lines, insert);
        }
    }

    Executor& m_tx;
    QString m_device;
    MasterIndex m_index;
};

// A required parent: the row is left out when the map has no value for it.
bool requiredRef(Row& row, const IdMap& map, const Json& own, const char* column) {
    const std::optional<qint64> id = mapped(map, own, column);
    if (!id) return false;
    row.set(QString::fromLatin1(column), *id);
    return true;
}

// Always overwrites the value that strip() copied. An own id left in place would point at whatever
// shop row happens to have that number, so an unknown one becomes null.
void optionalRef(Row& row, const IdMap& map, const Json& own, const char* column) {
    row.set(QString::fromLatin1(column), SqlValue(mapped(map, own, column)));
}

// Products without a parent first, so that a variant's parent is mapped before it.
Json parentsFirst(const Json& products) {
    // Each product passes exactly one of the two tests and keeps its order within its group:
    // product 5 with parent 8, followed by product 8, comes out as 8, 5.
    if (!products.is_array()) return products;
    Json out = Json::array();
    for (const Json& p : products)
        if (!idOf(p, "parent_id")) out.push_back(p);
    for (const Json& p : products)
        if (idOf(p, "parent_id")) out.push_back(p);
    return out;
}

}  // namespace sync_graft

// Runs the tables in order of reference: categories before products, customers before sales, sales
// before credit, returns and loyalty, suppliers before purchases. A table moved ahead of one it
// refers to would find an empty map, so its optional references would be cleared and rows with a
// required one dropped.
void SyncSnapshot::graft(Executor& tx, const Json& ownTables, const QString& device) {
    using namespace sync_graft;
    Json own = sinceResets(tx, ownTables);
    if (!own.is_object()) return;
    // Only products refer to their own table, so only they need sorting beforehand.
    if (own.contains("products")) own["products"] = parentsFirst(own["products"]);
    Graft g(tx, device);

    g.table({.table = "categories",
             .map = &g.categories,
             .match = [](Executor&, MasterIndex& index, const Json& row) { return index.category(nameKey(row)); },
             .op = "cat.put",
             .payload = &SyncRows::category},
            own);
    g.table({.table = "products",
             .map = &g.products,
             .match = [](Executor& ex, MasterIndex& index, const Json& row) -> std::optional<qint64> {
                 // The barcode decides first, over any difference in name or unit. It is queried
                 // directly, as the index holds only names and units; the query also sees products
                 // inserted earlier in this graft.
                 const QString barcode = textOf(row, "barcode").trimmed();
                 if (!barcode.isEmpty())
                     if (auto id = firstId(ex, "SELECT id FROM products WHERE barcode = ? LIMIT 1", {barcode})) return id;
                 // A null unit counts as "pc", so such a row can match the shop's product of the
                 // same name stored with that unit.
                 const QString unit = JsonRead::field(row, "unit").is_null() ? QStringLiteral("pc") : textOf(row, "unit");
                 return index.product(nameKey(row), unit);
             },
             .refs =
                 [&g](const Json& row, Row& insert) {
                     optionalRef(insert, g.categories, row, "category_id");
                     // Set only if the own row had this column and the table here has it too;
                     // setting it regardless could add a column the table lacks. The category
                     // above has no such test.
                     if (insert.contains("parent_id")) optionalRef(insert, g.products, row, "parent_id");
                     return true;
                 },
             .op = "prod.put",
             .payload = &SyncRows::product,
             .after =
                 [](Executor& ex, const Json& row, qint64 id) {
                     // The opening stock of a new product gets a journal record of its own, next
                     // to prod.put: a stock_qty of 12.5 is recorded as a change of 12.5. Zero,
                     // missing and non-finite quantities record nothing. This never runs for a
                     // matched product, whose stock stays as the shop has it.
                     const Json& qty = JsonRead::field(row, "stock_qty");
                     const double d = qty.is_number() ? qty.get<double>() : 0.0;
                     if (d == 0 || !std::isfinite(d)) return;
                     const std::optional<SyncStamp> stamp = SyncJournal::stamp(ex);
                     const std::optional<QString> uid = SyncRows::uidOf(ex, QStringLiteral("products"), id);
                     if (stamp && uid) SyncJournal::record(ex, *stamp, QStringLiteral("stock"), SyncRows::stock(*uid, d));
                 }},
            own);
    g.table({.table = "customers",
             .map = &g.customers,
             .match = [](Executor&, MasterIndex& index, const Json& row) {
                 return index.customer(phoneDigits(row), nameKey(row));
             },
             .op = "cust.put",
             .payload = &SyncRows::customer},
            own);
    // With no match rule, a sale is recognised only by its uid; two sales that merely look alike
    // both stay. A sale whose customer is unknown is kept without one.
    g.table({.table = "sales",
             .map = &g.sales,
             .refs =
                 [&g](const Json& row, Row& insert) {
                     optionalRef(insert, g.customers, row, "customer_id");
                     return true;
                 },
             .lines = "sale_items",
             .lineParent = "sale_id",
             .deviceId = true,
             .op = "sale.add",
             .payload = [](Executor& ex, qint64 id) { return SyncRows::sale(ex, id, false); }},
            own);
    // An entry with no known customer would change nobody's balance, so it is left out; an unknown
    // sale is merely cleared.
    g.table({.table = "credit_entries",
             .refs =
                 [&g](const Json& row, Row& insert) {
                     if (!requiredRef(insert, g.customers, row, "customer_id")) return false;
                     optionalRef(insert, g.sales, row, "sale_id");
                     return true;
                 },
             .op = "credit.add",
             .payload = &SyncRows::credit},
            own);
    g.table({.table = "suppliers",
             .map = &g.suppliers,
             .match = [](Executor&, MasterIndex& index, const Json& row) {
                 return index.supplier(phoneDigits(row), nameKey(row));
             },
             .op = "sup.put",
             .payload = &SyncRows::supplier},
            own);
    // Fills the purchases map that supplier entries, purchase returns and stock batches use
    // further down.
    g.table({.table = "purchases",
             .map = &g.purchases,
             .refs =
                 [&g](const Json& row, Row& insert) {
                     optionalRef(insert, g.suppliers, row, "supplier_id");
                     return true;
                 },
             .lines = "purchase_items",
             .lineParent = "purchase_id",
             .deviceId = true,
             .op = "purch.add",
             .payload = &SyncRows::purchase},
            own);
    // The supplier's counterpart of the credit entries: the supplier is required, the purchase is
    // not.
    g.table({.table = "supplier_entries",
             .refs =
                 [&g](const Json& row, Row& insert) {
                     if (!requiredRef(insert, g.suppliers, row, "supplier_id")) return false;
                     optionalRef(insert, g.purchases, row, "purchase_id");
                     return true;
                 },
             .op = "supe.add",
             .payload = &SyncRows::supplierEntry},
            own);
    g.table({.table = "returns",
             .refs =
                 [&g](const Json& row, Row& insert) {
                     // The returned sale and the one made in exchange are both own sales, so both
                     // go through the same map; either may end up null on its own.
                     optionalRef(insert, g.sales, row, "sale_id");
                     optionalRef(insert, g.sales, row, "exchange_sale_id");
                     optionalRef(insert, g.customers, row, "customer_id");
                     return true;
                 },
             .lines = "return_items",
             .lineParent = "return_id",
             .deviceId = true,
             .op = "ret.add",
             .payload = &SyncRows::saleReturn},
            own);
    g.table({.table = "purchase_returns",
             .refs =
                 [&g](const Json& row, Row& insert) {
                     optionalRef(insert, g.purchases, row, "purchase_id");
                     optionalRef(insert, g.suppliers, row, "supplier_id");
                     return true;
                 },
             .lines = "purchase_return_items",
             .lineParent = "purchase_return_id",
             .deviceId = true,
             .op = "pret.add",
             .payload = &SyncRows::purchaseReturn},
            own);
    // A batch needs its product. When that product was matched, the batch is attached to the
    // shop's product and not to a copy.
    g.table({.table = "stock_batches",
             .refs =
                 [&g](const Json& row, Row& insert) {
                     if (!requiredRef(insert, g.products, row, "product_id")) return false;
                     optionalRef(insert, g.purchases, row, "purchase_id");
                     return true;
                 },
             .op = "batch.put",
             .payload = &SyncRows::batch},
            own);
    // Expenses refer to none of the mapped tables and none refers to them, so the rule has neither
    // refs nor a map, and the uid alone keeps one from coming in twice.
    g.table({.table = "expenses", .op = "exp.put", .payload = &SyncRows::expense}, own);
    // Points belong to a customer, so an entry without a known one is left out; the sale that
    // earned them may be missing.
    g.table({.table = "loyalty_entries",
             .refs =
                 [&g](const Json& row, Row& insert) {
                     if (!requiredRef(insert, g.customers, row, "customer_id")) return false;
                     optionalRef(insert, g.sales, row, "sale_id");
                     return true;
                 },
             .op = "loy.add",
             .payload = &SyncRows::loyalty},
            own);
}
