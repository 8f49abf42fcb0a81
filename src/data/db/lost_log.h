#pragma once

#include <QString>
#include <stdexcept>

class Executor;

// A write-ahead log that another program deleted, moved or replaced while the shop was open
// lives on only in the file the connection still holds open. Taking it back never writes the
// shop file before what the log held is on the disk where the next start reads it:
//   1. whatever is at the log's path now is moved aside, so that no crash replays it;
//   2. the log still held is copied whole beside its path and synced;
//   3. the copy is renamed to the log's path and the folder synced: from here a crash finds
//      it where SQLite looks for the log, with the shared memory file still describing it
//      (a byte copy), and the next start replays it as it would the log itself.
// The connection's close then copies the log into the shop file (SQLite's ordinary
// checkpoint, the copy at the log's path all along) and deletes the copy.
namespace LostLog {

// A step of putBack that failed, with the system's error number where it gave one (0 otherwise).
struct Failure : std::runtime_error {
    Failure(const std::string& what, int systemError) : std::runtime_error(what), systemError(systemError) {}
    int systemError;
};

// Steps 1 to 3 for the connection whose log went. Throws a Failure on a failed step, with its
// unfinished copy removed; it can be tried again, and until then the shop is as the lost log
// would leave it.
void putBack(Executor& ex);

// Before the shop file is opened: removes a copy a crash left unfinished, and moves aside (the
// folder synced) a file at the log's path that does not continue the log that the shared
// memory file (left by a run that ended without closing the shop) describes: another program
// put it there, and SQLite would replay it over a shop file it does not belong to. Nothing is judged while
// another process has the shop open (its index is live). Call it while no connection of this
// process has the shop open: closing a file drops every lock the process holds on it. Throws
// a UserError when such a file cannot be moved.
void settleBeforeOpen(const QString& dbPath);

}  // namespace LostLog
