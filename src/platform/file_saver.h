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
    // when cancelled. A failed write fails with a UserError ("Could not save the file: "
    // and the reason) and leaves no file.
    virtual QFuture<std::optional<QString>> save(const QString& title, const QString& suggestedName,
                                                 const QStringList& extensions, const QByteArray& bytes);

    // `name` with the first of `extensions` added when it ends in none of them.
    static QString withExtension(const QString& name, const QStringList& extensions);
    // The name a save dialog suggests: every run of characters no file name may hold
    // (\ / : * ? " < > |, controls) becomes one "_"; spaces stay; leading dots and
    // surrounding blanks go; "document" when nothing is left.
    static QString suggestion(const QString& name);
    // Writes `bytes` to `path` whole or not at all (replacing a file there); throws the
    // UserError above.
    static void write(const QString& path, const QByteArray& bytes);
    // Copies the file `from` to `path` alike, a piece at a time.
    static void copy(const QString& from, const QString& path);
};
