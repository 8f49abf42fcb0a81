/*
 * Remembers what happened to rows that were deleted, cancelled or archived, so that operations
 * arriving later can be judged although the row itself is gone. Local operations leave their marks
 * through noteRecorded(), which SyncJournal::record() calls; the setters and importAll() take
 * marks from elsewhere, and the functions beginning with "all" list the tables in a fixed order.
 * The mark tables hold uids as UidKey values while the shop's own tables hold them as text, so
 * each crossing converts. The functions that gather marks from live rows must run before those
 * rows are deleted.
 */
#include "data/journal/sync_marks.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/db/sync_mark_rows.h"
#include "data/db/uid_key.h"
#include "data/journal/sync_ops.h"
#include "utils/json_read.h"

#include <QHash>

namespace {

using Json = nlohmann::ordered_json;

// An archived uid's meta key, as snapshots of version 2 carried it.
const QString kArchived = QStringLiteral("sync_arch_");

// The table a deletion type removes from.
QString deletedTable(const QString& type) {
    // Any other type yields an empty name, which noteRecorded() takes as a sign that no mark is
    // due.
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

// A deletion's stamp, and whether a reset rather than a single deletion removed the row.
struct GoneRow {
    SyncStamp stamp;
    bool byReset = false;
};

// The table is part of the lookup, so equal uids in two tables have separate marks.
std::optional<GoneRow> goneRow(Executor& ex, const QString& table, const QString& uid) {
    const std::optional<Row> r = ex.queryFirst(
        QStringLiteral("SELECT clock, device, reset FROM sync_gone WHERE uid = ? AND tbl = ?"), {UidKey::of(uid), table});
    if (!r) return std::nullopt;
    return GoneRow{{(*r)["clock"].toInt(), (*r)["device"].toText()}, (*r)["reset"].toInt() != 0};
}

}  // namespace

namespace SyncMarks {

std::optional<SyncStamp> gone(Executor& ex, const QString& table, const QString& uid) {
    const std::optional<GoneRow> r = goneRow(ex, table, uid);
    if (!r) return std::nullopt;
    return r->stamp;
}

// Keeps the newer of the stamps; removed by a reset, once set, stays.
static void keepGone(Executor& ex, const QString& table, const QString& uid, const SyncStamp& stamp, bool byReset) {
    // Stamp and reset flag are merged separately. With (5, "a") stored from a plain deletion, a
    // reset stamped (3, "b") keeps the stamp (5, "a") but sets the flag; a plain deletion stamped
    // (3, "b") changes nothing and returns without a write.
    if (uid.isEmpty()) return;
    const std::optional<GoneRow> kept = goneRow(ex, table, uid);
    const bool wasReset = kept && kept->byReset;
    const bool newer = !kept || syncIsNewer(stamp, kept->stamp.clock, kept->stamp.device);
    if (!newer && (wasReset || !byReset)) return;
    const SyncStamp& s = newer ? stamp : kept->stamp;
    SyncMarkRows::putGone(ex, table, uid, s.clock, s.device, wasReset || byReset);
}

void setGone(Executor& ex, const QString& table, const QString& uid, const SyncStamp& stamp, bool byReset) {
    keepGone(ex, table, uid, stamp, byReset);
}

bool goneByReset(Executor& ex, const QString& table, const QString& uid) {
    const std::optional<GoneRow> r = goneRow(ex, table, uid);
    return r && r->byReset;
}

// Products are not among these, although goneBeforeReset() does leave marks for them.
bool tombstoned(const QString& table) {
    return table == QLatin1String("categories") || table == QLatin1String("customers") ||
           table == QLatin1String("suppliers");
}

// With sync off the row is really deleted; with sync on it stays and is only flagged, so its uid
// and stamp remain readable. Either way the result says whether this call removed something, so
// flagging a row a second time gives false. The table name goes straight into the SQL and must be
// a fixed name, of a table with a "deleted" column when sync is on.
bool removeMaster(Executor& ex, const QString& table, qint64 id) {
    if (!SyncJournal::enabled(ex)) return ex.remove(table, QStringLiteral("id = ?"), {id}) > 0;
    ex.execute(QStringLiteral("UPDATE %1 SET deleted = 1 WHERE id = ? AND deleted = 0").arg(table), {id});
    return ex.changes() > 0;
}

std::optional<Cancellation> cancellation(Executor& ex, const QString& uid) {
    const std::optional<Row> r = ex.queryFirst(
        QStringLiteral("SELECT clock, device, replaced_by, dead FROM sync_cancellations WHERE uid = ?"), {UidKey::of(uid)});
    if (!r) return std::nullopt;
    Cancellation out;
    out.stamp = {(*r)["clock"].toInt(), (*r)["device"].toText()};
    // A null column means the bill was cancelled without a replacement, which is kept apart from
    // an empty uid.
    if (!(*r)["replaced_by"].isNull()) out.by = UidKey::uid((*r)["replaced_by"]);
    out.dead = (*r)["dead"].toInt() != 0;
    return out;
}

void setCancellation(Executor& ex, const QString& uid, const Cancellation& fate) {
    SyncMarkRows::putCancellation(ex, uid, fate.stamp.clock, fate.stamp.device, fate.by.value_or(QString()), fate.dead);
}

// Sorted by seq, so the moves come back in the order in which they were numbered; a bill without
// any gives an empty list.
QList<Move> keptMoves(Executor& ex, const QString& uid) {
    QList<Move> out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT product, delta FROM sync_kept_moves WHERE bill = ? ORDER BY seq"));
    rows.bindAll({UidKey::of(uid)});
    while (rows.step()) out.append({UidKey::uid(rows.column(0)), rows.column(1).toReal()});
    return out;
}

void keepMoves(Executor& ex, const QString& uid, const QList<Move>& moves) {
    if (!uid.isEmpty() && !moves.isEmpty()) SyncMarkRows::putMoves(ex, uid, moves);
}

void forgetMoves(Executor& ex, const QString& uid) {
    ex.execute(QStringLiteral("DELETE FROM sync_kept_moves WHERE bill = ?"), {UidKey::of(uid)});
}

// Keeps the moves of the live edited bills that a condition on the bill "s" picks.
static void keepLiveEditedMoves(Executor& ex, const QString& condition, const SqlArgs& args) {
    // The query gives one row per bill line, and each bill's moves are gathered before they are
    // kept, so keepMoves() runs once per bill. A QHash has no order of its own; the list beside it
    // preserves the bills' id order.
    QHash<QString, QList<Move>> moves;
    QStringList order;
    // The condition is joined to the rest with AND, so one containing OR needs its own
    // parentheses. Void bills, bills not edited, and lines without a product or a stock change are
    // left out.
    for (const Row& r : ex.query(QStringLiteral("SELECT s.uid, p.uid AS product, i.stock_delta FROM sales s "
                                                "JOIN sale_items i ON i.sale_id = s.id JOIN products p ON p.id = i.product_id "
                                                "WHERE ") +
                                     condition +
                                     QStringLiteral(" AND s.edited_at IS NOT NULL AND s.status <> 'void' "
                                                    "AND s.uid IS NOT NULL AND p.uid IS NOT NULL AND i.stock_delta <> 0 "
                                                    "ORDER BY s.id, i.id"),
                                 args)) {
        // Two lines of the same product stay two moves: -2 and -1 are kept as such, not summed to
        // -3.
        const QString uid = r["uid"].toText();
        if (!moves.contains(uid)) order << uid;
        moves[uid].append({r["product"].toText(), r["stock_delta"].toReal()});
    }
    for (const QString& uid : order) keepMoves(ex, uid, moves[uid]);
}

// Reads the bills that the reset is about to delete, so it has to run first; the strict comparison
// matches the rows a reset takes.
void keepMovesBeforeReset(Executor& ex, const QString& cutoff) {
    if (SyncJournal::enabled(ex)) keepLiveEditedMoves(ex, QStringLiteral("s.created_at < ?"), {cutoff});
}

// Marks each master row older than the cut-off as removed by the reset, under the reset's own
// stamp. It needs the rows still in place to learn their uids. Rows without a uid are passed over,
// as no mark could name them.
void goneBeforeReset(Executor& ex, const QString& cutoff, const SyncStamp& stamp) {
    if (!SyncJournal::enabled(ex)) return;
    for (const char* table : {"products", "customers", "suppliers"})
        for (const Row& r : ex.query(QStringLiteral("SELECT uid FROM %1 WHERE created_at < ? AND uid IS NOT NULL ORDER BY id")
                                         .arg(QLatin1String(table)),
                                     {cutoff}))
            keepGone(ex, QString::fromLatin1(table), r["uid"].toText(), stamp, true);
}

// The query selects a constant, so a null result can only mean that no row matched.
bool archived(Executor& ex, const QString& uid) {
    return !ex.scalar(QStringLiteral("SELECT 1 FROM sync_archived WHERE uid = ?"), {UidKey::of(uid)}).isNull();
}

bool anyArchived(Executor& ex) { return !ex.scalar(QStringLiteral("SELECT 1 FROM sync_archived LIMIT 1")).isNull(); }

// OR IGNORE lets a uid that is already archived pass without an error, so the same list can be
// applied again.
void setArchived(Executor& ex, const QStringList& uids) {
    for (const QString& uid : uids)
        if (!uid.isEmpty()) ex.execute(QStringLiteral("INSERT OR IGNORE INTO sync_archived (uid) VALUES (?)"), {UidKey::of(uid)});
}

// SQLite sorts text before blobs, so uids kept as text come ahead of the packed ones.
QStringList allArchived(Executor& ex) {
    QStringList out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT uid FROM sync_archived ORDER BY uid"));
    while (rows.step()) out << UidKey::uid(rows.column(0));
    return out;
}

// The uids travel as one JSON array in a single parameter, so a long list does not run into
// SQLite's limit on bound values. They are compared as plain text because "sales" does not store
// packed keys.
void keepMovesOf(Executor& ex, const QStringList& uids) {
    if (!uids.isEmpty())
        keepLiveEditedMoves(ex, QStringLiteral("s.uid IN (SELECT value FROM json_each(?))"), {JsonRead::encode(JsonRead::strs(uids))});
}

// A cut-off as the digits of its text, and back: "2025-04-01T00:00:00.000" is 20250401000000000.
static qint64 cutoffDigits(const QString& cutoff) {
    // Separators are dropped and the 17 digits of year to millisecond must remain. A text without
    // milliseconds has 14 and gives -1, which addArchivedPoints() refuses.
    QString digits;
    for (const QChar c : cutoff)
        if (c.isDigit()) digits += c;
    return digits.size() == 17 ? digits.toLongLong() : -1;
}

static QString cutoffText(qint64 digits) {
    // Padding to 17 digits restores leading zeros that the number lost, so the fixed positions
    // below hold: 20250401093005250 becomes "2025-04-01T09:30:05.250".
    const QString d = QStringLiteral("%1").arg(digits, 17, 10, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(d.left(4), d.mid(4, 2), d.mid(6, 2), d.mid(8, 2), d.mid(10, 2), d.mid(12, 2), d.mid(14, 3));
}

// The customer is stored by local row id and given back by uid, since ids differ between devices.
// The inner join finds nothing once that customer's row is deleted, and the result is then none.
std::optional<ArchivedPoints> archivedPoints(Executor& ex, const QString& bill) {
    const std::optional<Row> r =
        ex.queryFirst(QStringLiteral("SELECT c.uid AS party, p.points, p.cutoff FROM sync_archived_points p "
                                     "JOIN customers c ON c.id = p.customer WHERE p.bill = ?"),
                      {UidKey::of(bill)});
    if (!r || (*r)["party"].isNull()) return std::nullopt;
    return ArchivedPoints{(*r)["party"].toText(), (*r)["points"].toReal(), cutoffText((*r)["cutoff"].toInt())};
}

// Points of one bill add up: 10 kept and 5 more give 15, while the customer and cut-off of the
// first entry stay. Applying the same entry twice therefore counts it twice. An empty bill, an
// unknown customer or a malformed cut-off writes nothing.
void addArchivedPoints(Executor& ex, const QString& bill, const ArchivedPoints& points) {
    const qint64 cutoff = cutoffDigits(points.cutoff);
    const SqlValue customer = ex.scalar(QStringLiteral("SELECT id FROM customers WHERE uid = ?"), {points.party});
    if (bill.isEmpty() || customer.isNull() || cutoff < 0) return;
    ex.execute(QStringLiteral("INSERT INTO sync_archived_points (bill, customer, points, cutoff) VALUES (?, ?, ?, ?) "
                              "ON CONFLICT (bill) DO UPDATE SET points = points + excluded.points"),
               {UidKey::of(bill), customer, SyncMarkRows::compactNumber(points.points), cutoff});
}

void forgetArchivedPoints(Executor& ex, const QString& bill) {
    ex.execute(QStringLiteral("DELETE FROM sync_archived_points WHERE bill = ?"), {UidKey::of(bill)});
}

// Entries whose customer has no uid are left out, because another device could not tell whom they
// belong to.
QList<std::pair<QString, ArchivedPoints>> allArchivedPoints(Executor& ex) {
    QList<std::pair<QString, ArchivedPoints>> out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT p.bill, c.uid, p.points, p.cutoff FROM sync_archived_points p "
                                            "JOIN customers c ON c.id = p.customer WHERE c.uid IS NOT NULL ORDER BY p.bill"));
    while (rows.step())
        out.append({UidKey::uid(rows.column(0)),
                    ArchivedPoints{rows.column(1).toText(), rows.column(2).toReal(), cutoffText(rows.column(3).toInt())}});
    return out;
}

// A uid may be marked in more than one table, so the table name settles the order between equal
// uids.
QList<GoneMark> allGone(Executor& ex) {
    QList<GoneMark> out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT tbl, uid, clock, device, reset FROM sync_gone ORDER BY uid, tbl"));
    while (rows.step())
        out.append({rows.column(0).toText(), UidKey::uid(rows.column(1)), {rows.column(2).toInt(), rows.column(3).toText()},
                    rows.column(4).toInt() != 0});
    return out;
}

QList<std::pair<QString, Cancellation>> allCancellations(Executor& ex) {
    QList<std::pair<QString, Cancellation>> out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT uid, clock, device, replaced_by, dead FROM sync_cancellations ORDER BY uid"));
    while (rows.step()) {
        Cancellation fate{{rows.column(1).toInt(), rows.column(2).toText()}, std::nullopt, rows.column(4).toInt() != 0};
        if (!rows.column(3).isNull()) fate.by = UidKey::uid(rows.column(3));
        out.append({UidKey::uid(rows.column(0)), fate});
    }
    return out;
}

// Sorting by bill first puts a bill's rows next to each other, so comparing with the last entry is
// enough to group them: rows A, A, B give two entries, the first with two moves.
QList<std::pair<QString, QList<Move>>> allKeptMoves(Executor& ex) {
    QList<std::pair<QString, QList<Move>>> out;
    Cursor rows = ex.prepare(QStringLiteral("SELECT bill, product, delta FROM sync_kept_moves ORDER BY bill, seq"));
    while (rows.step()) {
        const QString bill = UidKey::uid(rows.column(0));
        if (out.isEmpty() || out.last().first != bill) out.append({bill, {}});
        out.last().second.append({UidKey::uid(rows.column(1)), rows.column(2).toReal()});
    }
    return out;
}

// Takes marks that arrive as named meta keys, and skips a name it does not accept instead of
// failing the whole import.
void importAll(Executor& ex, const Json& marks) {
    if (!marks.is_object()) return;
    SyncMarkRows::MetaKeys keys(ex);
    for (const auto& [name, v] : marks.items()) {
        const QString key = QString::fromStdString(name);
        // Names come from the snapshot, so only those of at most 120 characters from a-z, 0-9 and
        // the underscore go further.
        if (key.size() > 120) continue;
        bool plain = true;
        for (const QChar c : key) plain = plain && ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_');
        if (!plain) continue;
        if (key.startsWith(kArchived)) {
            // The uid is the part of the name after the prefix, so "sync_arch_ab12" archives
            // "ab12"; the value only has to be an object, and its content is not read.
            if (v.is_object()) setArchived(ex, {key.mid(kArchived.size())});
        } else {
            keys.take(key, v);
        }
    }
}

// Picks the mark from the operation's type and the uid in "u"; an operation without a uid leaves
// none. A cancellation is handled first and returns, with "by" naming the replacing bill if there
// is one. For a deletion, "r" counts as a reset only when it is the JSON value true, so a number 1
// there is a plain deletion.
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
