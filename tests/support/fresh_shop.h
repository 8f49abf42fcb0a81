#pragma once

#include <QString>

// Puts a new, empty shop database ("zarvel.db" at the current schema version) into the
// folder `dataDir` and returns the folder. The file is a byte copy of one that the app's
// own open (creation, every migration, the derived indexes) made once in this process, so
// a fixture pays for the schema once rather than per case. An empty file holds no rows,
// hence no uid or id that copies would share. A folder that already holds a shop file is
// left as it is.
QString withFreshShop(const QString& dataDir);
