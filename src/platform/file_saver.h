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
    // Asks where to save `bytes`, suggesting `suggestedName`, and writes them there;
    // extensions without the dot, the first added to a name that has none of them. The
    // path written; none when cancelled. A failed write fails with a UserError ("Could not
    // save the file: " and the reason) and leaves no file.
    virtual QFuture<std::optional<QString>> save(const QString& title, const QString& suggestedName,
                                                 const QStringList& extensions, const QByteArray& bytes) = 0;

    // `name` with the first of `extensions` added when it ends in none of them.
    static QString withExtension(const QString& name, const QStringList& extensions);
    // Writes `bytes` to `path` whole or not at all (replacing a file there); throws the
    // UserError above.
    static void write(const QString& path, const QByteArray& bytes);
};
