#pragma once

#include <QString>

// The folder that holds the shop's files: database, product photos, safety copies and
// archives. It is the platform's per-user application-data folder for "zarvel"
// ($XDG_DATA_HOME/zarvel on Linux, %APPDATA%\zarvel on Windows) unless overridden.
namespace AppDirs {

// The data folder, created when missing.
QString data();
// Points the data folder elsewhere (tests, or a second instance on one machine);
// an empty path restores the platform's folder.
void setDataOverride(const QString& path);

}  // namespace AppDirs
