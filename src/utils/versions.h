#pragma once

#include <QStringView>

// Compares two version texts by their first three numbers: -1 when a is older than b, 1
// when newer, 0 when the same. Each part between dots counts as the number of its digits
// alone (none: 0), a missing part counts 0 and a fourth part never counts, so "1.0" is
// "1.0.0", "1.0.2-beta" is newer than "1.0.0" and "" is older.
int compareVersions(QStringView a, QStringView b);
