#include "platform/app_dirs.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString& overridePath() {
    static QString path;
    return path;
}
}  // namespace

QString AppDirs::data() {
    QString dir = overridePath();
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.local/share");
        dir += QStringLiteral("/zarvel");
    }
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

void AppDirs::setDataOverride(const QString& path) { overridePath() = path; }
