#include "platform/file_saver.h"

#include "utils/user_error.h"

#include <QFileInfo>
#include <QSaveFile>

QString FileSaver::withExtension(const QString& name, const QStringList& extensions) {
    if (extensions.isEmpty()) return name;
    const QString suffix = QFileInfo(name).suffix();
    for (const QString& e : extensions)
        if (suffix.compare(e, Qt::CaseInsensitive) == 0) return name;
    QString stem = name;
    while (stem.endsWith(QLatin1Char('.'))) stem.chop(1);
    return stem + QLatin1Char('.') + extensions.first();
}

void FileSaver::write(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw UserError(QStringLiteral("Could not save the file: ") + out.errorString());
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        throw UserError(QStringLiteral("Could not save the file: ") + reason);
    }
    if (!out.commit()) throw UserError(QStringLiteral("Could not save the file: ") + out.errorString());
}
