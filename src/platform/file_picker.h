#pragma once

#include "utils/user_error.h"

#include <QByteArray>
#include <QFuture>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

// One file the user picked: its bytes and its name (without a folder).
struct PickedFile {
    QByteArray bytes;
    QString name;
};

// A picked file larger than the caller's limit; it was not read. The caller words the
// refusal for its own kind of file; the message is a plain default.
class FileTooLarge : public UserError {
public:
    FileTooLarge(const QString& name, qint64 limit)
        : UserError(QStringLiteral("This file is too large to open (%1 at most).")
                        .arg(QLocale::c().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat))),
          m_name(name),
          m_limit(limit) {}
    const QString& name() const { return m_name; }
    qint64 limit() const { return m_limit; }

private:
    QString m_name;
    qint64 m_limit;
};

// The platform's dialog for opening one file, behind an interface so that callers can be
// tested without a window.
class FilePicker {
public:
    static constexpr qint64 defaultMaxBytes = 64 * 1024 * 1024;

    virtual ~FilePicker() = default;
    // extensions without the dot ("jpg", "pdf"). None when the user picked nothing; a file
    // of more than maxBytes fails with FileTooLarge unread. A dialog opens in `folder` when
    // it is given and exists, else where it opened last.
    QFuture<std::optional<PickedFile>> pick(const QString& title, const QStringList& extensions,
                                            qint64 maxBytes = defaultMaxBytes, const QString& folder = {}) {
        return open(title, extensions, maxBytes, folder);
    }

protected:
    virtual QFuture<std::optional<PickedFile>> open(const QString& title, const QStringList& extensions,
                                                    qint64 maxBytes, const QString& folder) = 0;
};
