/*
 * Numbers local changes with a logical clock and appends them to the journal table, so that
 * devices can order each other's writes. A writer takes one stamp(), copies it into its rows with
 * stampRow(), and passes the same stamp to record(), all in one transaction, so clock, rows and
 * journal commit or roll back together. observe() lifts the clock to what other devices have
 * reached, which makes the next local stamp greater than theirs. syncIsNewer() settles which of
 * two stamps wins.
 */
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_meta_keys.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "utils/iso_time.h"
#include "utils/thread_sources.h"

namespace {

// From the thread's generator: the secure one, or a test's seeded one (ThreadSources).
QString randomHex(int bytes) {
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes * 2);
    quint32 bits = 0;
    for (int i = 0; i < bytes; ++i) {
        // One 32-bit draw serves four bytes, lowest byte first. A device id of 6 bytes takes two
        // draws and leaves half of the second unused; changing this changes the ids a seeded
        // generator yields.
        if (i % 4 == 0) bits = ThreadSources::random32();
        const unsigned byte = (bits >> (8 * (i % 4))) & 0xff;
        out += QLatin1Char(digits[byte >> 4]);
        out += QLatin1Char(digits[byte & 0xf]);
    }
    return out;
}

}  // namespace

bool SyncJournal::enabled(Executor& ex) { return AppDatabase::getMeta(ex, SyncMeta::enabled) == QStringLiteral("1"); }

std::optional<QString> SyncJournal::documentDevice(Executor& ex) {
    if (!enabled(ex)) return std::nullopt;
    return AppDatabase::getMeta(ex, SyncMeta::device);
}

std::optional<SyncStamp> SyncJournal::stamp(Executor& ex) {
    if (!enabled(ex)) return std::nullopt;
    // The clock is advanced before use: a stored 41 returns 42 and stores 42, so two calls do not
    // share a value.
    SyncStamp out{AppDatabase::getMetaInt(ex, SyncMeta::clock) + 1, AppDatabase::getMeta(ex, SyncMeta::device).value_or(QString())};
    AppDatabase::setMeta(ex, SyncMeta::clock, QString::number(out.clock));
    return out;
}

void SyncJournal::record(Executor& ex, const SyncStamp& stamp, const QString& type,
                         const nlohmann::ordered_json& payload) {
    const std::string text = payload.dump();  // throws on text that is not UTF-8: the write rolls back
    ex.execute(QStringLiteral("INSERT INTO sync_ops (clock, type, payload, at) VALUES (?, ?, ?, ?)"),
               {stamp.clock, type, QString::fromStdString(text), isoNow()});
    // The mark is written in the same transaction as the operation, so neither exists without the
    // other.
    SyncMarks::noteRecorded(ex, stamp, type, payload);
    ex.announceChange();
}

void SyncJournal::observe(Executor& ex, qint64 clock) {
    if (clock > AppDatabase::getMetaInt(ex, SyncMeta::clock)) AppDatabase::setMeta(ex, SyncMeta::clock, QString::number(clock));
}

qint64 SyncJournal::lastSeq(Executor& ex) {
    // SQLite keeps the highest AUTOINCREMENT value here, and deleting the rows of "sync_ops" does
    // not lower it.
    return ex.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'sync_ops'")).toInt();
}

qint64 SyncJournal::unpushed(Executor& ex) {
    return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_ops WHERE seq > ?"), {AppDatabase::getMetaInt(ex, SyncMeta::pushed)})
        .toInt();
}

void SyncJournal::clear(Executor& ex) {
    // The prefix also covers the switch, the clock, the device id and the reset marks, so
    // enabled() is false afterwards.
    AppDatabase::removeMetaWithPrefix(ex, QStringLiteral("sync_"));
    ex.execute(QStringLiteral("DELETE FROM sync_ops"));
    ex.execute(QStringLiteral("DELETE FROM sync_archived"));
    ex.execute(QStringLiteral("DELETE FROM sync_archived_points"));
    for (const char* table : {"sync_gone", "sync_cancellations", "sync_kept_moves"})
        ex.execute(QStringLiteral("DELETE FROM ") + QLatin1String(table));
}

QString newSyncUid() { return randomHex(16); }

QString newSyncDeviceId() { return randomHex(6); }

bool syncIsNewer(const SyncStamp& stamp, qint64 ver, const QString& verDev) {
    // The device id only breaks ties, so every device picks the same winner: (7, "b2") beats (7,
    // "a9") but loses to clock 8. An identical stamp is not newer, so a change met again does not
    // win over itself.
    if (stamp.clock != ver) return stamp.clock > ver;
    return QString::compare(stamp.device, verDev, Qt::CaseSensitive) > 0;
}

void stampRow(Row& row, const std::optional<SyncStamp>& stamp) {
    if (!stamp) return;
    row.set(QStringLiteral("ver"), stamp->clock);
    row.set(QStringLiteral("ver_dev"), stamp->device);
}
