#include "platform/app_dirs.h"

#include "utils/user_error.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString AppDirs::data(const QString& workingDir) {
    QString chosen = qEnvironmentVariable(dataDirVariable).trimmed();
    if (chosen.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
        chosen = base + QStringLiteral("/zarvel");
    }
    const QDir from(workingDir.isEmpty() ? QDir::currentPath() : workingDir);
    const QString dir = QDir::cleanPath(from.absoluteFilePath(chosen));
    if (!QDir().mkpath(dir) || !QFileInfo(dir).isDir())
        throw UserError(QStringLiteral("zarvel cannot create its data folder %1. Check that the folder is not "
                                       "read-only and that this user may write to it.")
                            .arg(QDir::toNativeSeparators(dir)));
    return dir;
}
