#pragma once

#include <QString>

// Only [A-Za-z0-9_-] of a text bound for a file name.
QString fileNamePart(const QString& text);
// The shop id as file names carry it: only [A-Za-z0-9_-], "shop" when nothing is left.
QString shopFileNamePart(const QString& shopId);
