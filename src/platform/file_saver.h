#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>

// The platform's dialog for saving one file, behind an interface so that callers can be
// tested without a window.
class FileSaver {
public:
    virtual ~FileSaver() = default;
    // Asks where to save a file, suggesting `suggestedName`; extensions without the dot,
    // the first added to a name that has none of them. The path chosen, a file already
    // there only when the user agreed to replace it; none when cancelled. Writes nothing:
    // for files the caller writes itself, as they are made.
    virtual QFuture<std::optional<QString>> choose(const QString& title, const QString& suggestedName,
                                                   const QStringList& extensions) = 0;
    // choose(), then `bytes` written there off the calling thread. The path written; none
    // when cancelled. A failed write fails with a FileWriteError naming the file, and a file
    // that was there stays as it was.
    virtual QFuture<std::optional<QString>> save(const QString& title, const QString& suggestedName,
                                                 const QStringList& extensions, const QByteArray& bytes);
    // choose(), then the file `from` copied there off the calling thread, a piece at a time
    // (for files too large to hold whole), and read back; as save() otherwise.
    QFuture<std::optional<QString>> saveCopy(const QString& title, const QString& suggestedName,
                                             const QStringList& extensions, const QString& from);

    // `name` with the first of `extensions` added when it ends in none of them.
    static QString withExtension(const QString& name, const QStringList& extensions);
    // The name a save dialog suggests: every run of characters no file name may hold
    // (\ / : * ? " < > |, controls) becomes one "_"; spaces stay; leading dots and
    // surrounding blanks go; "document" when nothing is left.
    static QString suggestion(const QString& name);
    // Writes `bytes` to `path` whole or not at all (replacing a file there); throws the
    // FileWriteError above.
    static void write(const QString& path, const QByteArray& bytes);
    // Copies the file `from` to `path` alike, a piece at a time, and reads the copy back.
    static void copy(const QString& from, const QString& path);
};
