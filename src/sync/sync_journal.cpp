/*
 * Keeps the sync state as text under "sync_" keys of the meta table and the journaled operations
 * as rows of sync_ops. stamp() advances the stored clock, and record() and stampRow() put the
 * stamp they are given into an operation and a row. observe() raises the same clock past stamps
 * seen elsewhere, so later local stamps sort after them.
 */
#include "sync/sync_journal.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/json_read.h"
#include "utils/iso_time.h"

#include <QRandomGenerator>

namespace {

const QString kEnabled = QStringLiteral("sync_enabled");
const QString kDevice = QStringLiteral("sync_device");
const QString kClock = QStringLiteral("sync_clock");
const QString kPushed = QStringLiteral("sync_pushed");

// The stored text decoded as JSON; null (not an error) when missing or unreadable.
nlohmann::ordered_json parsed(Executor& ex, const QString& key) {
    return JsonRead::decode(SyncJournal::get(ex, key).value_or(QString()));
}

QString randomHex(int bytes) {
    QRandomGenerator* gen = QRandomGenerator::system();
    QString out;
    out.reserve(bytes * 2);
    // Two digits for each byte, zero-padded: 10 gives "0a", so the length is always twice the byte
    // count.
    for (int i = 0; i < bytes; ++i) out += QStringLiteral("%1").arg(gen->bounded(256), 2, 16, QLatin1Char('0'));
    return out;
}

}  // namespace

std::optional<QString> SyncJournal::get(Executor& ex, const QString& key) { return AppDatabase::getMeta(ex, key); }

void SyncJournal::set(Executor& ex, const QString& key, const QString& value) { AppDatabase::setMeta(ex, key, value); }

// Missing or unreadable text counts as 0, so the first stamp of a fresh database has clock 1.
qint64 SyncJournal::getInt(Executor& ex, const QString& key) {
    const std::optional<QString> text = get(ex, key);
    if (!text) return 0;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok, 10);
    return ok ? value : 0;
}

nlohmann::ordered_json SyncJournal::getJson(Executor& ex, const QString& key) {
    nlohmann::ordered_json value = parsed(ex, key);
    if (!value.is_object()) return nlohmann::ordered_json::object();
    return value;
}

nlohmann::ordered_json SyncJournal::getList(Executor& ex, const QString& key) {
    nlohmann::ordered_json value = parsed(ex, key);
    if (!value.is_array()) return nlohmann::ordered_json::array();
    return value;
}

bool SyncJournal::enabled(Executor& ex) { return get(ex, kEnabled) == QStringLiteral("1"); }

std::optional<SyncStamp> SyncJournal::stamp(Executor& ex) {
    if (!enabled(ex)) return std::nullopt;
    // The new clock is stored before the stamp is returned: a stored 7 gives 8, the next call 9.
    // Each call uses up a clock value.
    SyncStamp out{getInt(ex, kClock) + 1, get(ex, kDevice).value_or(QString())};
    set(ex, kClock, QString::number(out.clock));
    return out;
}

void SyncJournal::record(Executor& ex, const SyncStamp& stamp, const QString& type,
                         const nlohmann::ordered_json& payload) {
    const std::string text = payload.dump();  // throws on text that is not UTF-8: the write rolls back
    ex.execute(QStringLiteral("INSERT INTO sync_ops (clock, type, payload, at) VALUES (?, ?, ?, ?)"),
               {stamp.clock, type, QString::fromStdString(text), isoNow()});
    ex.announceChange();
}

// The clock only rises: with 7 stored, observing 12 makes the next local stamp 13, and observing 5
// changes nothing.
void SyncJournal::observe(Executor& ex, qint64 clock) {
    if (clock > getInt(ex, kClock)) set(ex, kClock, QString::number(clock));
}

// SQLite keeps this figure when rows are deleted, so it does not fall back after clear().
qint64 SyncJournal::lastSeq(Executor& ex) {
    return ex.scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'sync_ops'")).toInt();
}

// Without a stored mark the comparison is with 0, so the whole journal counts as unpushed.
qint64 SyncJournal::unpushed(Executor& ex) {
    return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_ops WHERE seq > ?"), {getInt(ex, kPushed)}).toInt();
}

void SyncJournal::clear(Executor& ex) {
    // A literal, case-sensitive prefix: LIKE would read "_" as a wildcard.
    ex.execute(QStringLiteral("DELETE FROM meta WHERE substr(key, 1, 5) = 'sync_'"));
    // The enabled key went with the others, so stamp() gives none from here until sync is switched
    // on again.
    ex.execute(QStringLiteral("DELETE FROM sync_ops"));
}

QString newSyncUid() { return randomHex(16); }

QString newSyncDeviceId() { return randomHex(6); }

// The clock decides, and the device id breaks a tie: 8 from "b2" beats 8 from "a1". An identical
// stamp is not newer.
bool syncIsNewer(const SyncStamp& stamp, qint64 ver, const QString& verDev) {
    if (stamp.clock != ver) return stamp.clock > ver;
    return QString::compare(stamp.device, verDev, Qt::CaseSensitive) > 0;
}

void stampRow(Row& row, const std::optional<SyncStamp>& stamp) {
    if (!stamp) return;
    row.set(QStringLiteral("ver"), stamp->clock);
    row.set(QStringLiteral("ver_dev"), stamp->device);
}
