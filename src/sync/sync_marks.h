#pragma once

#include "sync/sync_journal.h"

#include <QString>
#include <optional>

class Executor;

// What a device remembers of records that are gone or replaced, so that replay converges
// whatever order the operations arrive in. Kept in meta keys beginning "sync_", they are
// forgotten with the rest of the sync state.
namespace SyncMarks {

// The stamp of the newest deletion of the row uid of a synchronised table. A change of
// that row stamped no later than it is not taken, and a reference to it makes no
// placeholder; a newer change brings the row back.
std::optional<SyncStamp> gone(Executor& ex, const QString& table, const QString& uid);
// Keeps the stamp when it is newer than the one kept.
void setGone(Executor& ex, const QString& table, const QString& uid, const SyncStamp& stamp);

// A document's cancellation in force: the one with the newest stamp, with the version
// that replaced a bill when it was an edit. It outlives the document, so that a second
// cancellation of a document that a shop reset removed moves no stock again. A bill is
// dead when another edit of an earlier version won: every version made from it is
// cancelled too.
struct Cancellation {
    SyncStamp stamp;  // clock 0 for a dead bill that no cancellation of its own has reached
    std::optional<QString> by;
    bool dead = false;
};
std::optional<Cancellation> cancellation(Executor& ex, const QString& uid);
void setCancellation(Executor& ex, const QString& uid, const Cancellation& fate);

// What a local write leaves behind as it is journaled: a deletion its stamp, a
// document's cancellation its own.
void noteRecorded(Executor& ex, const SyncStamp& stamp, const QString& type, const nlohmann::ordered_json& payload);

}  // namespace SyncMarks
