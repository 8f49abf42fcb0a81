#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class Executor;
class Row;

// The logical clock and this device's sync id, taken inside a write transaction while
// sync is on. Master rows copy them into "ver" and "ver_dev".
struct SyncStamp {
    qint64 clock = 0;
    QString device;

    friend bool operator==(const SyncStamp&, const SyncStamp&) = default;
};

// The change journal ("sync_ops") and its keys of the "meta" table (read and written,
// like every meta key, through AppDatabase::getMeta and its neighbours). Everything
// lives in the database; stamp, record, observe and lastSeq are called inside the
// writer's transaction.
namespace SyncJournal {
// True exactly when "sync_enabled" holds "1"; false for anything else.
bool enabled(Executor& ex);
// The device a document written now names in its "device_id": "sync_device" while
// sync is on, none while it is off.
std::optional<QString> documentDevice(Executor& ex);
// Advances "sync_clock" and returns it with "sync_device" ("" when missing); none,
// touching nothing, while sync is off.
std::optional<SyncStamp> stamp(Executor& ex);
// Appends one operation under a stamp taken in the same transaction, and announces a
// change on the connection's database (AppDatabase::changes, on a later turn of its
// thread's loop, never inside this call), also when the transaction later rolls back.
// A deletion or a bill's cancellation also leaves its mark (SyncMarks).
void record(Executor& ex, const SyncStamp& stamp, const QString& type,
                   const nlohmann::ordered_json& payload);
// Raises "sync_clock" to a clock seen from another device when it is greater.
void observe(Executor& ex, qint64 clock);
// The last seq ever given to an operation, also after the table was emptied.
qint64 lastSeq(Executor& ex);
// Operations not yet uploaded (seq above "sync_pushed").
qint64 unpushed(Executor& ex);
// Forgets the whole sync state: every meta key beginning with "sync_", every operation
// (seq keeps counting) and the replay's marks (SyncMarks).
void clear(Executor& ex);
}  // namespace SyncJournal

// Copies a stamp into a master row's "ver" and "ver_dev"; nothing without one.
void stampRow(Row& row, const std::optional<SyncStamp>& stamp);
// A new row uid: 32 lower-case hexadecimal characters from the secure generator.
QString newSyncUid();
// A new device sync id: 12 lower-case hexadecimal characters.
QString newSyncDeviceId();
// Whether an incoming change stamped `stamp` wins over a local row at (ver, verDev):
// a greater clock, or an equal clock and a device id that sorts after verDev.
bool syncIsNewer(const SyncStamp& stamp, qint64 ver, const QString& verDev);
