#include "platform/file_saver.h"

#include "utils/futures.h"
#include "utils/user_error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QFuture<std::optional<QString>> FileSaver::save(const QString& title, const QString& suggestedName,
                                                const QStringList& extensions, const QByteArray& bytes) {
    using Result = std::optional<QString>;
    return chainOn(QCoreApplication::instance(), choose(title, suggestedName, extensions),
                   [bytes](const Result& path) -> QFuture<Result> {
                       if (!path) return readyFuture(Result());
                       return inBackground([target = *path, bytes] {
                           write(target, bytes);
                           return Result(target);
                       });
                   });
}

QString FileSaver::withExtension(const QString& name, const QStringList& extensions) {
    if (extensions.isEmpty()) return name;
    const QString suffix = QFileInfo(name).suffix();
    for (const QString& e : extensions)
        if (suffix.compare(e, Qt::CaseInsensitive) == 0) return name;
    QString stem = name;
    while (stem.endsWith(QLatin1Char('.'))) stem.chop(1);
    return stem + QLatin1Char('.') + extensions.first();
}

QString FileSaver::suggestion(const QString& name) {
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    bool inRun = false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool breaks = unsafe.contains(c) || u < 0x20 || (u >= 0x7F && u < 0xA0) || c.category() == QChar::Other_Format ||
                            (c.isSpace() && c != QLatin1Char(' '));
        if (breaks) {
            if (!inRun) out += QLatin1Char('_');
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    out = out.trimmed();
    qsizetype lead = 0;
    while (lead < out.size() && out.at(lead) == QLatin1Char('.')) ++lead;
    out.remove(0, lead);
    return out.trimmed().isEmpty() ? QStringLiteral("document") : out.trimmed();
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

void FileSaver::copy(const QString& from, const QString& path) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) throw UserError(QStringLiteral("Could not save the file: ") + in.errorString());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) throw UserError(QStringLiteral("Could not save the file: ") + out.errorString());
    char buffer[1 << 16];
    for (qint64 n; (n = in.read(buffer, sizeof buffer)) > 0;) {
        if (out.write(buffer, n) != n) {
            const QString reason = out.errorString();
            out.cancelWriting();
            throw UserError(QStringLiteral("Could not save the file: ") + reason);
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        throw UserError(QStringLiteral("Could not save the file: ") + in.errorString());
    }
    if (!out.commit()) throw UserError(QStringLiteral("Could not save the file: ") + out.errorString());
}
