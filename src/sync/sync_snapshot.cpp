#include "sync/sync_snapshot.h"

#include "backup/reset_repository.h"
#include "data/db/app_database.h"
#include "data/db/json_row_insert.h"
#include "data/db/text_search.h"
#include "data/models/json_read.h"
#include "sync/sync_engine.h"
#include "sync/sync_journal.h"
#include "sync/sync_meta_keys.h"
#include "utils/input_limits.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sqlite3.h>

namespace {

using Json = nlohmann::ordered_json;


// A clock beyond this is damage: it would carry this device's clock past every real one.
constexpr double kSnapMaxClock = 1e15;

struct SnapStatementCloser {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// Every row of one table as JSON objects, straight from SQLite: one key string per
// column, copied into each row without a lookup.
Json snapRows(Executor& ex, const QString& table) {
    const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(ex.handle(), sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw SqlError(sqlite3_errcode(ex.handle()), QString::fromUtf8(sqlite3_errmsg(ex.handle())), QString::fromUtf8(sql));
    }
    std::unique_ptr<sqlite3_stmt, SnapStatementCloser> st(raw);
    const int n = sqlite3_column_count(raw);
    std::vector<std::string> names;
    names.reserve(size_t(n));
    for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(raw, i));
    Json rows = Json::array();
    auto& list = rows.get_ref<Json::array_t&>();
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        Json row(Json::value_t::object);
        auto& fields = static_cast<Json::object_t::Container&>(row.get_ref<Json::object_t&>());
        fields.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(raw, i)) {
            case SQLITE_INTEGER: fields.emplace_back(names[size_t(i)], Json(qint64(sqlite3_column_int64(raw, i)))); break;
            case SQLITE_FLOAT: fields.emplace_back(names[size_t(i)], Json(sqlite3_column_double(raw, i))); break;
            case SQLITE_NULL: fields.emplace_back(names[size_t(i)], Json()); break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                fields.emplace_back(names[size_t(i)], Json(std::string(text ? text : "", size_t(sqlite3_column_bytes(raw, i)))));
            }
            }
        }
        list.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw SqlError(rc, QString::fromUtf8(sqlite3_errmsg(ex.handle())), QString::fromUtf8(sql));
    return rows;
}

// A table's columns, true for those declared REAL (money and quantities).
QHash<QString, bool> snapColumnKinds(Executor& ex, const QString& table) {
    QHash<QString, bool> out;
    for (const Row& row : ex.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        out.insert(row.value("name").toText(), row.value("type").toText().toUpper() == QLatin1String("REAL"));
    return out;
}

[[noreturn]] void snapRefuse() { throw SyncError(SyncSnapshot::damagedMessage()); }

// A value a row may carry into a column: a scalar, a finite number, and in a REAL
// column a figure a shop can hold.
void snapCheckValue(const Json& v, bool real) {
    switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::string: return;
    case Json::value_t::number_integer:
        if (real && !InputLimits::saneFigure(double(v.get<qint64>()))) snapRefuse();
        return;
    case Json::value_t::number_unsigned:
        if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()) ||
            (real && !InputLimits::saneFigure(double(v.get<std::uint64_t>()))))
            snapRefuse();
        return;
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        if (!std::isfinite(d) || (real && !InputLimits::saneFigure(d))) snapRefuse();
        return;
    }
    default: snapRefuse();
    }
}

// Inserts a table's rows, keeping only the keys that are columns here.
void snapInsertRows(Executor& tx, const QString& table, const Json& rows) {
    const QHash<QString, bool> kinds = snapColumnKinds(tx, table);
    std::optional<JsonRowInsert> insert;
    std::vector<int> realAt;  // per key of the current statement: -1 dropped, 0 kept, 1 kept REAL
    for (const Json& row : rows) {
        if (!row.is_object()) snapRefuse();
        if (!insert || !insert->sameKeys(row)) {
            std::vector<std::string> keys;
            std::vector<bool> kept;
            realAt.clear();
            for (const auto& [key, value] : row.items()) {
                const auto it = kinds.constFind(QString::fromStdString(key));
                keys.push_back(key);
                kept.push_back(it != kinds.cend());
                realAt.push_back(it == kinds.cend() ? -1 : (*it ? 1 : 0));
            }
            insert.reset();
            insert.emplace(tx, table, std::move(keys), std::move(kept));
        }
        size_t i = 0;
        for (const auto& [key, value] : row.items()) {
            const int kind = realAt[i++];
            if (kind >= 0) snapCheckValue(value, kind == 1);
        }
        insert->insert(row);
    }
}

// The page cache of an import, in KiB as SQLite counts it (negative): the whole shop goes
// in one transaction, and a cache that holds it saves writing pages out and back.
constexpr int kSnapImportCacheKiB = -524288;

QString snapQuoted(QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }

// The search tables and their triggers (all derived from the rows) go before a bulk fill;
// TextSearch::ensure makes them again from the rows afterwards, far faster than keeping
// them up to date row by row.
void snapDropSearch(Executor& tx) {
    QStringList triggers;
    QStringList tables;
    for (const Row& row : tx.query(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'table')"))) {
        const QString name = row.value("name").toText();
        if (!TextSearch::isDerived(name)) continue;
        if (row.value("type").toText() == QLatin1String("trigger"))
            triggers << name;
        else if (row.value("sql").toText().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
            tables << name;  // its shadow tables go with it
    }
    for (const QString& t : triggers) tx.execute(QStringLiteral("DROP TRIGGER IF EXISTS ") + snapQuoted(t));
    for (const QString& t : tables) tx.execute(QStringLiteral("DROP TABLE IF EXISTS ") + snapQuoted(t));
}

// A schema object dropped for the fill and made again from its own SQL after it.
struct SnapAside {
    QString name;
    QString sql;
};

// True when every row gives "uid" a value.
bool snapRowsCarryUid(const Json& rows) {
    return std::all_of(rows.begin(), rows.end(), [](const Json& row) {
        if (!row.is_object()) return false;
        const auto it = row.find("uid");
        return it != row.end() && !it->is_null();
    });
}

// Uid triggers set aside until the rows are in: a trigger that only fills a missing uid
// ("AFTER INSERT ... WHEN NEW.uid IS NULL"), when every row of the document's table
// carries one, so it would act on none of them. A table with any trigger journals each
// insert's pages, which costs more than the row itself.
QList<SnapAside> snapSetAsideUidTriggers(Executor& tx, const Json& tablesDoc) {
    QList<SnapAside> aside;
    for (const QString& table : SyncSnapshot::tables()) {
        const Json& rows = JsonRead::field(tablesDoc, table.toStdString());
        if (!rows.is_array() || !snapRowsCarryUid(rows)) continue;
        for (const Row& row : tx.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                                      "tbl_name = ? AND sql IS NOT NULL"),
                                       {table})) {
            const QString sql = row.value("sql").toText();
            const QString plain = sql.simplified().toUpper();
            if (plain.contains(QLatin1String(" AFTER INSERT ON ")) && plain.contains(QLatin1String(" WHEN NEW.UID IS NULL ")))
                aside.append({row.value("name").toText(), sql});
        }
    }
    for (const SnapAside& a : aside) tx.execute(QStringLiteral("DROP TRIGGER ") + snapQuoted(a.name));
    return aside;
}

// Indexes set aside until the rows are in: every index that
// is not unique (the unique ones decide what a row replaces) on a table without triggers,
// unless a trigger names it. One sort afterwards builds each faster than a row at a time.
QList<SnapAside> snapSetAsideIndexes(Executor& tx) {
    QSet<QString> triggered;
    QStringList triggerSql;
    for (const Row& row : tx.query(QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type = 'trigger'"))) {
        triggered.insert(row.value("tbl_name").toText());
        triggerSql << row.value("sql").toText();
    }
    const QString triggers = triggerSql.join(QLatin1Char('\n'));
    QList<SnapAside> aside;
    for (const QString& table : SyncSnapshot::tables()) {
        if (triggered.contains(table)) continue;
        for (const Row& row : tx.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                                      "tbl_name = ? AND sql IS NOT NULL"),
                                       {table})) {
            const QString name = row.value("name").toText();
            const QString sql = row.value("sql").toText();
            if (!sql.simplified().startsWith(QLatin1String("CREATE UNIQUE"), Qt::CaseInsensitive) &&
                !triggers.contains(name, Qt::CaseInsensitive))
                aside.append({name, sql});
        }
    }
    for (const SnapAside& a : aside) tx.execute(QStringLiteral("DROP INDEX ") + snapQuoted(a.name));
    return aside;
}

// A list of the document for a meta key: [] when missing or not a list.
QString snapListText(const Json& v) { return JsonRead::encode(v.is_array() ? v : Json::array()); }

}  // namespace

const QStringList& SyncSnapshot::tables() {
    static const QStringList list{
        "categories",       "products",         "customers",          "sales",
        "sale_items",       "credit_entries",   "suppliers",          "purchases",
        "purchase_items",   "supplier_entries", "returns",            "return_items",
        "purchase_returns", "purchase_return_items", "stock_batches", "expenses",
        "loyalty_entries"};
    return list;
}

QString SyncSnapshot::fileName(const QString& device) { return QStringLiteral("snap-") + device + QStringLiteral(".json.gz"); }

QString SyncSnapshot::damagedMessage() {
    return QStringLiteral("The shop's snapshot from another device is damaged, so nothing on this device was changed. "
                          "Sync that device again, then try once more.");
}

Json SyncSnapshot::exportSnapshot(Executor& ex, const QString& device, const Json& shop, const QString& createdAt) {
    return ex.transaction([&](Executor& tx) {
        Json doc = head(tx, device, shop, createdAt);
        doc["tables"] = readTables(tx);
        return doc;
    }, Executor::TxMode::Deferred);
}

Json SyncSnapshot::head(Executor& tx, const QString& device, const Json& shop, const QString& createdAt) {
    Json vector = AppDatabase::getMetaJson(tx, SyncMeta::cursors);
    vector[device.toStdString()] = SyncJournal::lastSeq(tx);
    const qint64 clock = AppDatabase::getMetaInt(tx, SyncMeta::clock);
    Json pending = AppDatabase::getMetaList(tx, SyncMeta::pending);
    Json later = AppDatabase::getMetaList(tx, SyncMeta::later);
    Json shopVer = AppDatabase::getMetaJson(tx, SyncMeta::shopVer);
    Json resets = Json::object();
    resets["sales"] = AppDatabase::getMetaJson(tx, QString::fromLatin1(ShopReset::salesMarkKey));
    resets["all"] = AppDatabase::getMetaJson(tx, QString::fromLatin1(ShopReset::allMarkKey));
    Json doc = Json::object();
    doc["format"] = format;
    doc["version"] = version;
    doc["device"] = JsonRead::str(device);
    doc["createdAt"] = JsonRead::str(createdAt);
    doc["clock"] = clock;
    doc["vector"] = std::move(vector);
    doc["pending"] = std::move(pending);
    doc["later"] = std::move(later);
    doc["shop"] = shop.is_object() ? shop : Json::object();
    doc["shopVer"] = std::move(shopVer);
    doc["resets"] = std::move(resets);
    return doc;
}

Json SyncSnapshot::readTables(Executor& ex) {
    Json out = Json::object();
    for (const QString& table : tables()) out[table.toStdString()] = snapRows(ex, table);
    return out;
}

QSet<QString> SyncSnapshot::columns(Executor& ex, const QString& table) {
    QSet<QString> out;
    for (const Row& row : ex.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        out.insert(row.value("name").toText());
    return out;
}

void SyncSnapshot::importSnapshot(Executor& ex, const Json& doc) {
    const Json& tablesDoc = JsonRead::field(doc, "tables");
    const Json& vector = JsonRead::field(doc, "vector");
    const Json& resets = JsonRead::field(doc, "resets");
    const Json& clock = JsonRead::field(doc, "clock");
    if (!tablesDoc.is_object() || !(vector.is_null() || vector.is_object()) || !(resets.is_null() || resets.is_object()) ||
        !(clock.is_null() || clock.is_number()))
        snapRefuse();
    double clockValue = 0;
    if (clock.is_number()) {
        clockValue = std::trunc(clock.get<double>());
        if (!std::isfinite(clockValue) || clockValue < 0 || clockValue > kSnapMaxClock) snapRefuse();
    }
    for (const QString& table : tables()) {
        const Json& rows = JsonRead::field(tablesDoc, table.toStdString());
        if (!rows.is_null() && !rows.is_array()) snapRefuse();
    }
    const qint64 cache = ex.scalar(QStringLiteral("PRAGMA cache_size")).toInt();
    const auto restoreCache = [&ex, cache] {
        try {
            ex.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(cache));
        } catch (...) {
        }
    };
    ex.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(kSnapImportCacheKiB));
    try {
        importRows(ex, doc, tablesDoc, vector, resets, qint64(clockValue));
    } catch (...) {
        restoreCache();
        throw;
    }
    ex.afterCommit(restoreCache);
}

void SyncSnapshot::importRows(Executor& ex, const Json& doc, const Json& tablesDoc, const Json& vector,
                              const Json& resets, qint64 clockValue) {
    // Inside the caller's transaction (a join's) no savepoint of its own: a savepoint
    // would copy every page the fill touches to its journal first. A failure rolls the
    // caller's transaction back.
    const auto fill = [&](Executor& tx) {
        snapDropSearch(tx);
        QList<SnapAside> aside = snapSetAsideUidTriggers(tx, tablesDoc);
        aside += snapSetAsideIndexes(tx);
        QStringList order = tables();
        std::reverse(order.begin(), order.end());
        // Children before parents; products before customers (neither refers to the other).
        // A parent's delete looks for rows that refer to it in tables already empty, so
        // it needs none of the indexes set aside.
        order.swapItemsAt(order.indexOf(QStringLiteral("customers")), order.indexOf(QStringLiteral("products")));
        for (const QString& table : order) tx.execute(QStringLiteral("DELETE FROM \"%1\"").arg(table));
        for (const QString& table : tables()) {
            const Json& rows = JsonRead::field(tablesDoc, table.toStdString());
            if (rows.is_array()) snapInsertRows(tx, table, rows);
        }
        for (const SnapAside& a : aside) tx.executeScript(a.sql);
        TextSearch::ensure(tx);
        AppDatabase::setMeta(tx, SyncMeta::cursors, JsonRead::encode(vector.is_object() ? vector : Json::object()));
        SyncJournal::observe(tx, clockValue);
        AppDatabase::setMeta(tx, SyncMeta::pending, snapListText(JsonRead::field(doc, "pending")));
        AppDatabase::setMeta(tx, SyncMeta::later, snapListText(JsonRead::field(doc, "later")));
        const Json& shopVer = JsonRead::field(doc, "shopVer");
        if (shopVer.is_object()) AppDatabase::setMeta(tx, SyncMeta::shopVer, JsonRead::encode(shopVer));
        for (const auto& [name, key] : {std::pair{"sales", ShopReset::salesMarkKey}, std::pair{"all", ShopReset::allMarkKey}}) {
            const Json& mark = JsonRead::field(resets, name);
            if (mark.is_object() && !mark.empty()) AppDatabase::setMeta(tx, QString::fromLatin1(key), JsonRead::encode(mark));
        }
    };
    if (ex.inTransaction())
        fill(ex);
    else
        ex.transaction(fill);
}

Json SyncSnapshot::sinceResets(Executor& ex, const Json& tablesDoc) {
    const std::optional<ResetMark> sales = ShopReset::mark(ex, ResetScope::sales);
    if (!sales) return tablesDoc;
    const std::optional<ResetMark> all = ShopReset::mark(ex, ResetScope::all);
    static const QSet<QString> documents{"sales", "credit_entries", "returns", "purchases", "supplier_entries",
                                         "purchase_returns", "expenses", "loyalty_entries"};
    static const QSet<QString> masters{"products", "customers", "suppliers", "stock_batches"};
    const auto createdAt = [](const Json& row) {
        const Json& v = JsonRead::field(row, "created_at");
        return v.is_null() ? std::string() : JsonRead::text(v).toStdString();
    };
    const std::string salesAt = sales->at.toStdString();
    const std::string allAt = all ? all->at.toStdString() : std::string();
    Json out = Json::object();
    if (!tablesDoc.is_object()) return out;
    for (const auto& [name, rows] : tablesDoc.items()) {
        const QString table = QString::fromStdString(name);
        const bool document = documents.contains(table);
        const bool master = all && masters.contains(table);
        if ((!document && !master) || !rows.is_array()) {
            out[name] = rows;
            continue;
        }
        Json kept = Json::array();
        for (const Json& row : rows) {
            const std::string at = createdAt(row);
            if (document) {
                if (at >= salesAt) kept.push_back(row);
            } else if (at < allAt && row.is_object()) {
                Json dated = row;
                dated["created_at"] = allAt;
                kept.push_back(std::move(dated));
            } else {
                kept.push_back(row);
            }
        }
        out[name] = std::move(kept);
    }
    return out;
}
