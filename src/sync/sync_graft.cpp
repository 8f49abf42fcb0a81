// Grafting a joining device's own rows into the shop it has just taken from a snapshot.
#include "sync/sync_snapshot.h"

#include "data/db/executor.h"
#include "data/models/json_read.h"
#include "sync/sync_engine.h"
#include "sync/sync_journal.h"
#include "sync/sync_rows.h"

#include <QHash>

#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>

namespace sync_graft {

using Json = nlohmann::ordered_json;
using IdMap = QHash<qint64, qint64>;

SqlValue value(const Json& v) {
    switch (v.type()) {
    case Json::value_t::number_integer: return SqlValue(qint64(v.get<qint64>()));
    case Json::value_t::number_unsigned: return SqlValue(qint64(v.get<std::uint64_t>()));
    case Json::value_t::number_float: return SqlValue(v.get<double>());
    case Json::value_t::boolean: return SqlValue(v.get<bool>());
    case Json::value_t::string: return SqlValue(QString::fromStdString(v.get<std::string>()));
    default: return SqlValue();
    }
}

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
    const std::optional<qint64> own = idOf(row, column);
    if (!own) return std::nullopt;
    const auto it = map.constFind(*own);
    if (it == map.cend()) return std::nullopt;
    return *it;
}

QString nameKey(const Json& row) { return textOf(row, "name").trimmed().toLower(); }

// The phone's digits, cut to the last 10.
QString phoneDigits(const Json& row) {
    QString digits;
    for (const QChar c : textOf(row, "phone"))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    return digits.size() > 10 ? digits.right(10) : digits;
}

const QString kPhoneTail = QStringLiteral("substr(replace(replace(replace(phone, ' ', ''), '+', ''), '-', ''), -10) = ?");

// How one table's rows come in.
struct TableRule {
    QString table{};
    IdMap* map = nullptr;
    // After the uid: the shop record the row matches.
    std::function<std::optional<qint64>(Executor&, const Json&)> match{};
    // Sets the mapped references on the new row; false leaves the row out.
    std::function<bool(const Json&, Row&)> refs{};
    QString lines{};  // the lines' table and their parent column
    QString lineParent{};
    bool deviceId = false;  // a document naming the device that wrote it
    QString op{};
    std::function<SyncRows::Payload(Executor&, qint64)> payload{};
    // After the row went in and was journaled.
    std::function<void(Executor&, const Json&, qint64)> after{};
};

class Graft {
public:
    Graft(Executor& tx, const QString& device) : m_tx(tx), m_device(device) {}

    void table(const TableRule& rule, const Json& own) {
        const Json& rows = JsonRead::field(own, rule.table.toStdString());
        if (!rows.is_array()) return;
        const QSet<QString> columns = SyncSnapshot::columns(m_tx, rule.table);
        const bool versioned = columns.contains(QStringLiteral("ver")) && columns.contains(QStringLiteral("ver_dev"));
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
            if (!found && rule.match) found = rule.match(m_tx, row);
            if (found) {
                if (rule.map && ownId) rule.map->insert(*ownId, *found);
                continue;
            }
            Row insert = strip(row, columns, {QStringLiteral("id")});
            if (rule.refs && !rule.refs(row, insert)) continue;
            // A row without a uid could never be named by another device.
            if (columns.contains(QStringLiteral("uid")) && uid.isEmpty()) insert.set(QStringLiteral("uid"), newSyncUid());
            if (rule.deviceId && JsonRead::field(row, "device_id").is_null()) insert.set(QStringLiteral("device_id"), m_device);
            const std::optional<SyncStamp> stamp = SyncJournal::stamp(m_tx);
            if (stamp && versioned) {
                insert.set(QStringLiteral("ver"), stamp->clock);
                insert.set(QStringLiteral("ver_dev"), stamp->device);
            }
            const qint64 id = m_tx.insert(rule.table, insert);
            if (rule.map && ownId) rule.map->insert(*ownId, id);
            if (ownId && !rule.lines.isEmpty()) copyLines(rule, lineColumns, lines.value(*ownId), id);
            if (!stamp) continue;
            const SyncRows::Payload payload = rule.payload(m_tx, id);
            if (!payload) throw SyncError(SyncSnapshot::damagedMessage());
            SyncJournal::record(m_tx, *stamp, rule.op, *payload);
            if (rule.after) rule.after(m_tx, row, id);
        }
    }

    IdMap categories, products, customers, sales, suppliers, purchases;

private:
    void copyLines(const TableRule& rule, const QSet<QString>& columns, const QList<const Json*>& own, qint64 parent) {
        const bool stock = columns.contains(QStringLiteral("stock_delta"));
        for (const Json* line : own) {
            Row insert = strip(*line, columns, {QStringLiteral("id")});
            insert.set(rule.lineParent, parent);
            insert.set(QStringLiteral("product_id"), SqlValue(mapped(products, *line, "product_id")));
            if (stock) insert.set(QStringLiteral("stock_delta"), 0.0);
            m_tx.insert(rule.lines, insert);
        }
    }

    Executor& m_tx;
    QString m_device;
};

// A required parent: the row is left out when the map has no value for it.
bool requiredRef(Row& row, const IdMap& map, const Json& own, const char* column) {
    const std::optional<qint64> id = mapped(map, own, column);
    if (!id) return false;
    row.set(QString::fromLatin1(column), *id);
    return true;
}

void optionalRef(Row& row, const IdMap& map, const Json& own, const char* column) {
    row.set(QString::fromLatin1(column), SqlValue(mapped(map, own, column)));
}

// Products without a parent first, so that a variant's parent is mapped before it.
Json parentsFirst(const Json& products) {
    if (!products.is_array()) return products;
    Json out = Json::array();
    for (const Json& p : products)
        if (!idOf(p, "parent_id")) out.push_back(p);
    for (const Json& p : products)
        if (idOf(p, "parent_id")) out.push_back(p);
    return out;
}

}  // namespace sync_graft

void SyncSnapshot::graft(Executor& tx, const Json& ownTables, const QString& device) {
    using namespace sync_graft;
    Json own = sinceResets(tx, ownTables);
    if (!own.is_object()) return;
    if (own.contains("products")) own["products"] = parentsFirst(own["products"]);
    Graft g(tx, device);

    g.table({.table = "categories",
             .map = &g.categories,
             .match = [](Executor& ex, const Json& row) {
                 return firstId(ex, "SELECT id FROM categories WHERE lower(trim(name)) = ? LIMIT 1", {nameKey(row)});
             },
             .op = "cat.put",
             .payload = &SyncRows::category},
            own);
    g.table({.table = "products",
             .map = &g.products,
             .match = [](Executor& ex, const Json& row) -> std::optional<qint64> {
                 const QString barcode = textOf(row, "barcode").trimmed();
                 if (!barcode.isEmpty())
                     if (auto id = firstId(ex, "SELECT id FROM products WHERE barcode = ? LIMIT 1", {barcode})) return id;
                 const QString unit = JsonRead::field(row, "unit").is_null() ? QStringLiteral("pc") : textOf(row, "unit");
                 return firstId(ex, "SELECT id FROM products WHERE lower(trim(name)) = ? AND unit = ? LIMIT 1",
                                {nameKey(row), unit});
             },
             .refs =
                 [&g](const Json& row, Row& insert) {
                     optionalRef(insert, g.categories, row, "category_id");
                     if (insert.contains("parent_id")) optionalRef(insert, g.products, row, "parent_id");
                     return true;
                 },
             .op = "prod.put",
             .payload = &SyncRows::product,
             .after =
                 [](Executor& ex, const Json& row, qint64 id) {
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
             .match = [](Executor& ex, const Json& row) -> std::optional<qint64> {
                 const QString digits = phoneDigits(row);
                 if (digits.size() == 10)
                     return firstId(ex, "SELECT id FROM customers WHERE " + kPhoneTail + " LIMIT 1", {digits});
                 if (digits.isEmpty())
                     return firstId(ex, "SELECT id FROM customers WHERE lower(trim(name)) = ? AND COALESCE(phone, '') = '' LIMIT 1",
                                    {nameKey(row)});
                 return std::nullopt;
             },
             .op = "cust.put",
             .payload = &SyncRows::customer},
            own);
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
             .match = [](Executor& ex, const Json& row) -> std::optional<qint64> {
                 const QString digits = phoneDigits(row);
                 if (digits.size() == 10)
                     if (auto id = firstId(ex, "SELECT id FROM suppliers WHERE " + kPhoneTail + " LIMIT 1", {digits})) return id;
                 return firstId(ex, "SELECT id FROM suppliers WHERE lower(trim(name)) = ? LIMIT 1", {nameKey(row)});
             },
             .op = "sup.put",
             .payload = &SyncRows::supplier},
            own);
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
    g.table({.table = "expenses", .op = "exp.put", .payload = &SyncRows::expense}, own);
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
