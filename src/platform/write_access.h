#pragma once

#include <QString>

// Why this user cannot write a file or a folder, found by looking at it: the one thing at fault
// and its true cause, for a sentence that names both and says what to do ("The lock file
// /home/anu/.local/share/zarvel/zarvel.lock is read-only, so zarvel cannot open the shop. Make it
// writable for this user, then start zarvel again.").
namespace WriteAccess {

enum class Problem {
    none,
    folderAtFile,  // a folder stands where the file should be
    fileAtFolder,  // a file (or anything but a folder) stands where a folder should be
    otherOwner,    // it belongs to another user, and this one may not write it
    readOnly,      // its owner made it read-only (counted so even for a user who could override it)
    readOnlyDisk,  // the disk that holds it is mounted read-only or write-protected
    full,          // the disk has no room left
};

struct Finding {
    Problem problem = Problem::none;
    QString path;   // what is at fault: the file or folder asked for, or a folder above it
    int above = 0;  // 0: the one asked for; 1: the folder that holds it; 2 or more: one further up
    QString owner;  // otherOwner: the account it belongs to
    explicit operator bool() const { return problem != Problem::none; }
    bool asked() const { return problem != Problem::none && above == 0; }
};

// What keeps this user from writing the file at `path`: the file itself, or the folder that
// holds it (a file is saved through a new one beside it). A folder that is not there is no
// finding (nothing wrong can be named), unless a file stands in its place. `systemError` is
// the error of a write that failed there (errno; 0 when none was tried), which tells a full disk.
Finding ofFile(const QString& path, int systemError = 0);
// The same for the folder at `path`, which is made with its parents when missing: the folder,
// or the nearest one above it that is there.
Finding ofFolder(const QString& path, int systemError = 0);

// How a sentence names the file or folder asked for and the folder that holds it.
struct Naming {
    QString thing;        // "the lock file", "zarvel's data folder"
    QString folder = {};  // the folder that holds it, "zarvel's data folder"; empty: a folder
    // A file zarvel makes anew when it is gone (a lock, a log): deleting it is the remedy
    // when it belongs to another user or is read-only.
    bool remade = false;
};

// "<cause>, so <consequence>. <Remedy>, then <retry>.", e.g. consequence "zarvel cannot open
// the shop", retry "start zarvel again".
QString sentence(const Finding& finding, const Naming& naming, const QString& consequence, const QString& retry);
// The cause alone, as a clause: "the settings file /x/preferences.json is read-only".
QString cause(const Finding& finding, const Naming& naming);
// What to do about it, as a clause: "make it writable for this user".
QString remedy(const Finding& finding, const Naming& naming);

}  // namespace WriteAccess
