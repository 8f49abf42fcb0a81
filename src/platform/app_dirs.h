#pragma once

#include <QString>

// The folder that holds the app's files: the shop database, the preferences, product
// photos, safety copies and archives. Chosen in this order:
//   1. the override set by setDataOverride (tests);
//   2. the environment variable ZARVEL_DATA_DIR, when set and not empty, so that two
//      instances can run side by side on one machine with separate shops;
//   3. the platform's per-user data folder plus "zarvel": $XDG_DATA_HOME/zarvel on Linux
//      (~/.local/share/zarvel when unset), %LOCALAPPDATA%\zarvel on Windows,
//      ~/Library/Application Support/zarvel on macOS.
namespace AppDirs {

inline constexpr const char* dataDirVariable = "ZARVEL_DATA_DIR";

// The absolute path of the data folder, created (with its parents) when missing.
QString data();
// Points the data folder elsewhere; an empty path removes the override.
void setDataOverride(const QString& path);

}  // namespace AppDirs
