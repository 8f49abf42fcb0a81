#pragma once

#include <QString>

// The folder that holds one shop's files: the shop database, the preferences, the lock
// and log of the running app, product photos, safety copies and archives. main() chooses
// it once and hands it down; nothing else looks it up. Chosen in this order:
//   1. the environment variable ZARVEL_DATA_DIR, when set and not blank, so that two
//      instances can run side by side on one machine with separate shops; a relative
//      path is taken from the folder the app was started from;
//   2. the platform's per-user data folder plus "zarvel": $XDG_DATA_HOME/zarvel on Linux
//      (~/.local/share/zarvel when unset), %LOCALAPPDATA%\zarvel on Windows,
//      ~/Library/Application Support/zarvel on macOS.
namespace AppDirs {

inline constexpr const char* dataDirVariable = "ZARVEL_DATA_DIR";
// The mark, in the data folder, that it has been made private once.
inline constexpr const char* privateMark = ".private";

// The absolute, clean path of the data folder, created (with its parents) when missing.
// `workingDir` is the caller's folder for a relative ZARVEL_DATA_DIR (empty: the
// process's working folder). Throws UserError when the folder cannot be created. The
// folder is private to this user (makePrivate).
QString data(const QString& workingDir = {});

// Makes the data folder this user's alone, once: the folder and everything in it lose
// the permissions of the group and of other accounts (a folder of 0755 becomes 0700, a
// file of 0644 0600, a read-only file stays read-only; links are not followed), then
// privateMark is left so that a mode the owner sets later stays. Does nothing where the
// mark is, and on Windows, whose per-user folders are private already. Errors are skipped.
void makePrivate(const QString& dir);

// From now on, the files and folders this process makes are its user's alone (umask
// 077); the data folder's files among them. Call first thing in main(). Not on Windows.
void keepNewFilesPrivate();

}  // namespace AppDirs
