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

// The absolute, clean path of the data folder, created (with its parents) when missing.
// `workingDir` is the caller's folder for a relative ZARVEL_DATA_DIR (empty: the
// process's working folder). Throws UserError when the folder cannot be created.
QString data(const QString& workingDir = {});

}  // namespace AppDirs
