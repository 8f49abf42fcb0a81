#include "data/journal/sync_marks.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/db/uid_key.h"
#include "data/journal/sync_ops.h"
#include "utils/json_read.h"

#include <QHash>

#include <cmath>

namespace {

using Json = nlohmann::ordered_json;

const QString kGone = QStringLiteral("sync_gone_");
const QString kFate = QStringLiteral("sync_fate_");
const QString kMoves = QStringLiteral("sync_moves_");
const QString kArchived = QStringLiteral("sync_arch_");

QString goneKey(const QString& table, const QString& uid) { return kGone + table + QLatin1Char('_') + uid; }

std::optional<SyncStamp> stampOf(const Json& v) {
    const Json& c = JsonRead::field(v, "c");
    if (!c.is_number_integer()) return std::nullopt;
    return SyncStamp{c.get<qint64>(), JsonRead::text(JsonRead::field(v, "d"))};
}

Json stampJson(const SyncStamp& stamp) { return Json{{"c", stamp.clock}, {"d", stamp.device.toStdString()}}; }

// The table a deletion type removes from.
QString deletedTable(const QString& type) {
    static const QHash<QString, QString> tables{
        {QString::fromLatin1(SyncOp::catDel), QStringLiteral("categories")},
        {QString::fromLatin1(SyncOp::custDel), QStringLiteral("customers")},
        {QString::fromLatin1(SyncOp::supDel), QStringLiteral("suppliers")},
        {QString::fromLatin1(SyncOp::creditDel), QStringLiteral("credit_entries")},
        {QString::fromLatin1(SyncOp::supeDel), QStringLiteral("supplier_entries")},
        {QString::fromLatin1(SyncOp::batchDel), QStringLiteral("stock_batches")},
        {QString::fromLatin1(SyncOp::loyDel), QStringLiteral("loyalty_entries")},
    };
    return tables.value(type);
}

}  // namespace

namespace SyncMarks {

std::optional<SyncStamp> gone(Executor& ex, const QString& table, const QString& uid) {
    const std::optional<QString> text = AppDatabase::getMeta(ex, goneKey(table, uid));
    if (!text) return std::nullopt;
    return stampOf(JsonRead::decode(*text));
}

// Keeps the newer of the stamps; "r" (removed by a reset) once set stays.
static void keepGone(Executor& ex, const QString& table, const QString& uid, const SyncStamp& stamp, bool byReset) {
    if (uid.isEmpty()) return;
    const std::optional<QString> text = AppDatabase::getMeta(ex, goneKey(table, uid));
    const Json kept = text ? JsonRead::decode(*text) : Json();
    const std::optional<SyncStamp> keptStamp = stampOf(kept);
    const bool wasReset = JsonRead::field(kept, "r").is_boolean() && JsonRead::field(kept, "r").get<bool>();
    const bool newer = !keptStamp || syncIsNewer(stamp, keptStamp->clock, keptStamp->device);
    if (!newer && (wasReset || !byReset)) return;
    Json v = stampJson(newer ? stamp : *keptStamp);
    if (wasReset || byReset) v["r"] = true;
    AppDatabase::setMeta(ex, goneKey(table, uid), JsonRead::encode(v));
}

void setGone(Executor& ex, const QString& table, const QString& uid, const SyncStamp& stamp, bool byReset) {
    keepGone(ex, table, uid, stamp, byReset);
}

bool goneByReset(Executor& ex, const QString& table, const QString& uid) {
    const std::optional<QString> text = AppDatabase::getMeta(ex, goneKey(table, uid));
    if (!text) return false;
    const Json r = JsonRead::field(JsonRead::decode(*text), "r");
    return r.is_boolean() && r.get<bool>();
}

bool tombstoned(const QString& table) {
    return table == QLatin1String("categories") || table == QLatin1String("customers") ||
           table == QLatin1String("suppliers");
}

bool removeMaster(Executor& ex, const QString& table, qint64 id) {
    if (!SyncJournal::enabled(ex)) return ex.remove(table, QStringLiteral("id = ?"), {id}) > 0;
    ex.execute(QStringLiteral("UPDATE %1 SET deleted = 1 WHERE id = ? AND deleted = 0").arg(table), {id});
    return ex.changes() > 0;
}

std::optional<Cancellation> cancellation(Executor& ex, const QString& uid) {
    const std::optional<QString> text = AppDatabase::getMeta(ex, kFate + uid);
    if (!text) return std::nullopt;
    const Json v = JsonRead::decode(*text);
    Cancellation out;
    out.stamp = stampOf(v).value_or(SyncStamp{});
    out.by = JsonRead::optText(JsonRead::field(v, "by"));
    if (out.by && out.by->isEmpty()) out.by.reset();
    out.dead = JsonRead::field(v, "dead").is_boolean() && JsonRead::field(v, "dead").get<bool>();
    return out;
}

void setCancellation(Executor& ex, const QString& uid, const Cancellation& fate) {
    Json v = stampJson(fate.stamp);
    if (fate.by) v["by"] = fate.by->toStdString();
    if (fate.dead) v["dead"] = true;
    AppDatabase::setMeta(ex, kFate + uid, JsonRead::encode(v));
}

QList<Move> keptMoves(Executor& ex, const QString& uid) {
    QList<Move> out;
    const std::optional<QString> text = AppDatabase::getMeta(ex, kMoves + uid);
    if (!text) return out;
    const Json v = JsonRead::decode(*text);
    if (!v.is_array()) return out;
    for (const Json& m : v) {
        const QString product = JsonRead::text(JsonRead::field(m, "p"));
        const double delta = JsonRead::real(JsonRead::field(m, "d"), 0);
        if (!product.isEmpty() && delta != 0) out.append({product, delta});
    }
    return out;
}

void keepMoves(Executor& ex, const QString& uid, const QList<Move>& moves) {
    if (uid.isEmpty() || moves.isEmpty()) return;
    Json v = Json::array();
    for (const Move& m : moves) v.push_back(Json{{"p", m.product.toStdString()}, {"d", m.delta}});
    AppDatabase::setMeta(ex, kMoves + uid, JsonRead::encode(v));
}

void forgetMoves(Executor& ex, const QString& uid) {
    AppDatabase::removeMeta(ex, kMoves + uid);
}

// Keeps the moves of the live edited bills that a condition on the bill "s" picks.
static void keepLiveEditedMoves(Executor& ex, const QString& condition, const SqlArgs& args) {
    QHash<QString, QList<Move>> moves;
    QStringList order;
    for (const Row& r : ex.query(QStringLiteral("SELECT s.uid, p.uid AS product, i.stock_delta FROM sales s "
                                                "JOIN sale_items i ON i.sale_id = s.id JOIN products p ON p.id = i.product_id "
                                                "WHERE ") +
                                     condition +
                                     QStringLiteral(" AND s.edited_at IS NOT NULL AND s.status <> 'void' "
                                                    "AND s.uid IS NOT NULL AND p.uid IS NOT NULL AND i.stock_delta <> 0 "
                                                    "ORDER BY s.id, i.id"),
                                 args)) {
        const QString uid = r["uid"].toText();
        if (!moves.contains(uid)) order << uid;
        moves[uid].append({r["product"].toText(), r["stock_delta"].toReal()});
    }
    for (const QString& uid : order) keepMoves(ex, uid, moves[uid]);
}

void keepMovesBeforeReset(Executor& ex, const QString& cutoff) {
    if (SyncJournal::enabled(ex)) keepLiveEditedMoves(ex, QStringLiteral("s.created_at < ?"), {cutoff});
}

void goneBeforeReset(Executor& ex, const QString& cutoff, const SyncStamp& stamp) {
    if (!SyncJournal::enabled(ex)) return;
    for (const char* table : {"products", "customers", "suppliers"})
        for (const Row& r : ex.query(QStringLiteral("SELECT uid FROM %1 WHERE created_at < ? AND uid IS NOT NULL ORDER BY id")
                                         .arg(QLatin1String(table)),
                                     {cutoff}))
            keepGone(ex, QString::fromLatin1(table), r["uid"].toText(), stamp, true);
}

bool archived(Executor& ex, const QString& uid) {
    return !ex.scalar(QStringLiteral("SELECT 1 FROM sync_archived WHERE uid = ?"), {UidKey::of(uid)}).isNull();
}

bool anyArchived(Executor& ex) { return !ex.scalar(QStringLiteral("SELECT 1 FROM sync_archived LIMIT 1")).isNull(); }

void setArchived(Executor& ex, const QStringList& uids) {
    for (const QString& uid : uids)
        if (!uid.isEmpty()) ex.execute(QStringLiteral("INSERT OR IGNORE INTO sync_archived (uid) VALUES (?)"), {UidKey::of(uid)});
}

QStringList allArchived(Executor& ex) {
    QStringList out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT uid FROM sync_archived ORDER BY uid"));
    while (rows.step()) out << UidKey::uid(rows.column(0));
    return out;
}

void keepMovesOf(Executor& ex, const QStringList& uids) {
    if (!uids.isEmpty())
        keepLiveEditedMoves(ex, QStringLiteral("s.uid IN (SELECT value FROM json_each(?))"), {JsonRead::encode(JsonRead::strs(uids))});
}

// A cut-off as the digits of its text, and back: "2025-04-01T00:00:00.000" is 20250401000000000.
static qint64 cutoffDigits(const QString& cutoff) {
    QString digits;
    for (const QChar c : cutoff)
        if (c.isDigit()) digits += c;
    return digits.size() == 17 ? digits.toLongLong() : -1;
}

static QString cutoffText(qint64 digits) {
    const QString d = QStringLiteral("%1").arg(digits, 17, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(d.left(4), d.mid(4, 2), d.mid(6, 2), d.mid(8, 2), d.mid(10, 2), d.mid(12, 2), d.mid(14, 3));
}

std::optional<ArchivedPoints> archivedPoints(Executor& ex, const QString& bill) {
    const std::optional<Row> r =
        ex.queryFirst(QStringLiteral("SELECT c.uid AS party, p.points, p.cutoff FROM sync_archived_points p "
                                     "JOIN customers c ON c.id = p.customer WHERE p.bill = ?"),
                      {UidKey::of(bill)});
    if (!r || (*r)["party"].isNull()) return std::nullopt;
    return ArchivedPoints{(*r)["party"].toText(), (*r)["points"].toReal(), cutoffText((*r)["cutoff"].toInt())};
}

void addArchivedPoints(Executor& ex, const QString& bill, const ArchivedPoints& points) {
    const qint64 cutoff = cutoffDigits(points.cutoff);
    const SqlValue customer = ex.scalar(QStringLiteral("SELECT id FROM customers WHERE uid = ?"), {points.party});
    if (bill.isEmpty() || customer.isNull() || cutoff < 0) return;
    // Whole points stay integers, the smaller record.
    const double n = points.points;
    const SqlValue value = n == std::trunc(n) && std::fabs(n) < 1e15 ? SqlValue(qint64(n)) : SqlValue(n);
    ex.execute(QStringLiteral("INSERT INTO sync_archived_points (bill, customer, points, cutoff) VALUES (?, ?, ?, ?) "
                              "ON CONFLICT (bill) DO UPDATE SET points = points + excluded.points"),
               {UidKey::of(bill), customer, value, cutoff});
}

void forgetArchivedPoints(Executor& ex, const QString& bill) {
    ex.execute(QStringLiteral("DELETE FROM sync_archived_points WHERE bill = ?"), {UidKey::of(bill)});
}

QList<std::pair<QString, ArchivedPoints>> allArchivedPoints(Executor& ex) {
    QList<std::pair<QString, ArchivedPoints>> out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT p.bill, c.uid, p.points, p.cutoff FROM sync_archived_points p "
                                            "JOIN customers c ON c.id = p.customer WHERE c.uid IS NOT NULL ORDER BY p.bill"));
    while (rows.step())
        out.append({UidKey::uid(rows.column(0)),
                    ArchivedPoints{rows.column(1).toText(), rows.column(2).toReal(), cutoffText(rows.column(3).toInt())}});
    return out;
}

Json exportAll(Executor& ex) {
    Json out = Json::object();
    for (const Row& r : ex.query(QStringLiteral("SELECT key, value FROM meta WHERE substr(key, 1, 10) IN (?, ?) OR "
                                                "substr(key, 1, 11) = ? ORDER BY key"),
                                 {kGone, kFate, kMoves})) {
        const Json v = JsonRead::decode(r["value"].toText());
        if (v.is_object() || v.is_array()) out[r["key"].toText().toStdString()] = v;
    }
    return out;
}

void importAll(Executor& ex, const Json& marks) {
    if (!marks.is_object()) return;
    for (const auto& [name, v] : marks.items()) {
        const QString key = QString::fromStdString(name);
        const bool moves = key.startsWith(kMoves);
        if (!(key.startsWith(kGone) || key.startsWith(kFate) || key.startsWith(kArchived) || moves) || key.size() > 120)
            continue;
        bool plain = true;
        for (const QChar c : key) plain = plain && ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_');
        if (!plain || !(moves ? v.is_array() : v.is_object())) continue;
        if (key.startsWith(kArchived))
            setArchived(ex, {key.mid(kArchived.size())});
        else
            AppDatabase::setMeta(ex, key, JsonRead::encode(v));
    }
}

void noteRecorded(Executor& ex, const SyncStamp& stamp, const QString& type, const Json& payload) {
    const QString uid = JsonRead::text(JsonRead::field(payload, "u"));
    if (uid.isEmpty()) return;
    if (type == QLatin1String(SyncOp::saleVoid) || type == QLatin1String(SyncOp::retVoid) ||
        type == QLatin1String(SyncOp::purchVoid) || type == QLatin1String(SyncOp::pretVoid)) {
        Cancellation fate;
        fate.stamp = stamp;
        fate.by = JsonRead::optText(JsonRead::field(payload, "by"));
        setCancellation(ex, uid, fate);
        return;
    }
    if (const QString table = deletedTable(type); !table.isEmpty())
        setGone(ex, table, uid, stamp, JsonRead::field(payload, "r").is_boolean() && JsonRead::field(payload, "r").get<bool>());
}

}  // namespace SyncMarks
