#pragma once

#include "data/db/sync_mark_rows.h"
#include "data/journal/sync_journal.h"

#include <QList>
#include <QString>
#include <optional>

class Executor;

// What a device remembers of records that are gone or replaced, so that replay converges
// whatever order the operations arrive in. Kept in tables of their own keyed by uid
// ("sync_gone", "sync_cancellations", "sync_kept_moves": SyncMarkRows; "sync_archived",
// "sync_archived_points"), they are forgotten with the rest of the sync state.
namespace SyncMarks {

// The stamp of the newest deletion of the row uid of a synchronised table. A change of
// that row stamped no later than it is not taken, and a reference to it makes no
// placeholder; a newer change brings the row back.
std::optional<SyncStamp> gone(Executor& ex, const QString& table, const QString& uid);
// Keeps the stamp when it is newer than the one kept; byReset marks the row as one a reset
// of everything removed (goneByReset), for good.
void setGone(Executor& ex, const QString& table, const QString& uid, const SyncStamp& stamp, bool byReset = false);
// Whether a reset of everything removed the row (goneBeforeReset): unlike a deletion, it
// takes the row's entries and links with it on every device, so it leaves no tombstone.
bool goneByReset(Executor& ex, const QString& table, const QString& uid);

// Categories, customers and suppliers deleted while sync is on stay as rows with
// "deleted" = 1, with the entries and links that name them: a newer change from another
// device brings the row back whole, and every device holds the same rows whichever came
// first. Every reader of those tables leaves tombstones out.
bool tombstoned(const QString& table);
// Deletes the row id of such a table: its tombstone while sync is on, else the row.
// Answers whether a live row was deleted.
bool removeMaster(Executor& ex, const QString& table, qint64 id);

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

// The stock moves (product uid, delta) of a live edited bill whose row is not here: a
// shop reset removed it, or kept it from arriving. Should that version lose to another
// edit of its bill, they are what taking it back puts into stock again. Forgotten once a
// cancellation of the bill is taken.
using Move = SyncMarkRows::Move;
QList<Move> keptMoves(Executor& ex, const QString& uid);
void keepMoves(Executor& ex, const QString& uid, const QList<Move>& moves);
void forgetMoves(Executor& ex, const QString& uid);
// Keeps the moves of the live edited bills dated before a cut-off, as a reset is about to
// remove them (nothing while sync is off).
void keepMovesBeforeReset(Executor& ex, const QString& cutoff);

// Marks the products, customers and suppliers created before a reset of everything's cut-off gone
// under the reset's stamp, as the reset is about to delete them: a reference made by a
// device that had not yet met the reset makes no stand-in of one (nothing while sync is
// off).
void goneBeforeReset(Executor& ex, const QString& cutoff, const SyncStamp& stamp);

// The uids of the rows an archive took off here, or named as taken off when they were not
// here: an operation on one that arrives later finds it archived rather than missing. Kept
// in the table "sync_archived", one 16-byte key a uid (UidKey).
bool archived(Executor& ex, const QString& uid);
// Whether any uid is remembered as archived.
bool anyArchived(Executor& ex);
void setArchived(Executor& ex, const QStringList& uids);
// Every uid remembered as archived, in key order, for a snapshot to carry.
QStringList allArchived(Executor& ex);
// Keeps the moves of the live edited bills among uids, as an archive is about to remove
// them.
void keepMovesOf(Executor& ex, const QStringList& uids);

// The points of an archived bill that its archive carried into the customer's
// brought-forward entry here, the bill not being cancelled here then: a cancellation of
// the bill arriving later takes them off again, once. Kept in the table
// "sync_archived_points" (the bill's 16-byte key, the customer's row id, the points, the
// cut-off's digits).
struct ArchivedPoints {
    QString party;   // the customer's uid
    double points = 0;
    QString cutoff;  // the archive's
};
std::optional<ArchivedPoints> archivedPoints(Executor& ex, const QString& bill);
// Adds to the points kept for the bill.
void addArchivedPoints(Executor& ex, const QString& bill, const ArchivedPoints& points);
void forgetArchivedPoints(Executor& ex, const QString& bill);
// Every bill's, in key order, for a snapshot to carry.
QList<std::pair<QString, ArchivedPoints>> allArchivedPoints(Executor& ex);

// Every deletion's, cancellation's and edited bill's kept moves, in key order, for a
// snapshot to carry: a device that starts from the snapshot judges the operations after it
// as the writer did.
struct GoneMark {
    QString table;
    QString uid;
    SyncStamp stamp;
    bool byReset = false;
};
QList<GoneMark> allGone(Executor& ex);
QList<std::pair<QString, Cancellation>> allCancellations(Executor& ex);
QList<std::pair<QString, QList<Move>>> allKeptMoves(Executor& ex);
// Writes the marks of an object of meta keys (key -> its value), as snapshots before
// version 4 carried them; entries under other keys or of the wrong shape are left out. An
// archived uid as a version 2 snapshot carried it ("sync_arch_<uid>") goes to the archived
// uids.
void importAll(Executor& ex, const nlohmann::ordered_json& marks);

// What a local write leaves behind as it is journaled: a deletion its stamp, a
// document's cancellation its own.
void noteRecorded(Executor& ex, const SyncStamp& stamp, const QString& type, const nlohmann::ordered_json& payload);

}  // namespace SyncMarks
