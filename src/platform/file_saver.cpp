/*
 * Turns the path a dialog yields into a finished file. Saving bytes and copying a file share one
 * route: choose() supplies a future path, savedWith() runs the write on it in the background, and
 * the path is passed on once that write returns. The name helpers only work on strings and touch
 * no disk.
 */
#include "platform/file_saver.h"

#include "platform/file_write.h"
#include "utils/futures.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace {

// The path chosen, once `write` has put the file there off the calling thread; none when
// the dialog was cancelled.
QFuture<std::optional<QString>> savedWith(const QFuture<std::optional<QString>>& chosen,
                                          std::function<void(const QString&)> write) {
    using Result = std::optional<QString>;
    return chainOn(QCoreApplication::instance(), chosen, [write = std::move(write)](const Result& path) -> QFuture<Result> {
        if (!path) return readyFuture(Result());
        return inBackground([write, target = *path] {
            write(target);
            return Result(target);
        });
    });
}

}  // namespace

QFuture<std::optional<QString>> FileSaver::save(const QString& title, const QString& suggestedName,
                                                const QStringList& extensions, const QByteArray& bytes) {
    // The bytes are captured by value because the write runs after this call has returned.
    return savedWith(choose(title, suggestedName, extensions), [bytes](const QString& path) { write(path, bytes); });
}

QFuture<std::optional<QString>> FileSaver::saveCopy(const QString& title, const QString& suggestedName,
                                                    const QStringList& extensions, const QString& from) {
    return savedWith(choose(title, suggestedName, extensions), [from](const QString& path) { copy(from, path); });
}

QString FileSaver::withExtension(const QString& name, const QStringList& extensions) {
    if (extensions.isEmpty()) return name;
    const QString suffix = QFileInfo(name).suffix();
    for (const QString& e : extensions)
        if (suffix.compare(e, Qt::CaseInsensitive) == 0) return name;
    // Trailing dots go first, so "bill." becomes "bill.pdf", not "bill..pdf"; another suffix
    // stays, as in "bill.png.pdf".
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
        // Format characters are invisible yet can reorder the name shown; blanks other than the
        // plain space, such as a no-break space, break too.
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
    // Trimming before the dots are counted lets " .bill" become "bill"; the trim at the end
    // handles ". bill". A name of "///" gives "_", not "document".
    out = out.trimmed();
    qsizetype lead = 0;
    while (lead < out.size() && out.at(lead) == QLatin1Char('.')) ++lead;
    out.remove(0, lead);
    return out.trimmed().isEmpty() ? QStringLiteral("document") : out.trimmed();
}

void FileSaver::write(const QString& path, const QByteArray& bytes) {
    // Only the name is filled in, so a failure is worded as for a file the user chose.
    FileWrite::bytes(path, bytes, {QFileInfo(path).fileName()});
}

void FileSaver::copy(const QString& from, const QString& path) {
    FileWrite::copy(from, path, {QFileInfo(path).fileName()}, {.readBack = true});
}
