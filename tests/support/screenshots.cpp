/*
 * Joins the file name to a folder read from the environment on each call.
 */
#include "support/screenshots.h"

#include <QDir>

QString screenshotPath(const QString& fileName) {
    const QString dir = qEnvironmentVariable("ZARVEL_SCREENSHOTS", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(fileName);
}
