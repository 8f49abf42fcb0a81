#pragma once

// The VFS (SQLite's layer over the system's files) that the shop's connections open with:
// the system's own, except that a write-ahead log remembers which file it is (its device
// and inode as SQLite opened it) and answers SQLITE_FCNTL_HAS_MOVED as SQLite answers it for
// a main file: true once its path no longer names that file (deleted, moved away, or another
// file put in its place). SQLite's own answer for a log is always false.
//
// Registered on first use, not as the default. Null on Windows, where a file SQLite holds
// open cannot be deleted or replaced: the default VFS serves there.
const char* logCheckingVfs();

// The calls that change the shop's files on the disk, as a probe sees them: SQLite's writes,
// truncations, syncs and deletions of the files opened while a probe is set, and every step
// of taking back a lost log (see LostLog), which also marks where it begins and ends.
enum class FileCall { write, truncate, sync, remove, create, rename, syncFolder, recoveryBegins, recoveryEnds };
using FileCallProbe = void (*)(FileCall call, const char* path);

// Tests: sees each such call before it is made (a crash test ends the process there); null:
// none, and the files opened meanwhile pass straight to the system's VFS.
void setFileCallProbe(FileCallProbe probe);
void noteFileCall(FileCall call, const char* path);
