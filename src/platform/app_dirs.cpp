#include "platform/app_dirs.h"

#include <QDir>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex& overrideMutex() {
    static QMutex mutex;
    return mutex;
}

QString& overridePath() {
    static QString path;
    return path;
}

QString chosenFolder() {
    {
        QMutexLocker lock(&overrideMutex());
        if (!overridePath().isEmpty()) return overridePath();
    }
    const QString fromEnv = qEnvironmentVariable(AppDirs::dataDirVariable).trimmed();
    if (!fromEnv.isEmpty()) return fromEnv;
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/zarvel");
}

}  // namespace

QString AppDirs::data() {
    const QString dir = QDir::cleanPath(QDir(chosenFolder()).absolutePath());
    QDir().mkpath(dir);
    return dir;
}

void AppDirs::setDataOverride(const QString& path) {
    QMutexLocker lock(&overrideMutex());
    overridePath() = path;
}
