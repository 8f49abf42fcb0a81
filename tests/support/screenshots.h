#pragma once

#include <QString>

// Where a test saves a screenshot named `fileName`: the folder ZARVEL_SCREENSHOTS names
// (the build folder's screenshots/ unless set), created when missing.
QString screenshotPath(const QString& fileName);
