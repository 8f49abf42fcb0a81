#pragma once

#include "platform/share_sink.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class QIODevice;

// Every file that leaves the app: written to a private handover folder of the shop, which
// it keeps small, and handed on through the share sink. The folder itself is the only
// state: documents stay until a later write finds them older than a day. Nothing the owner
// keeps belongs there.
class DocumentShare {
public:
    // Documents older than this are removed by the next write.
    static constexpr qint64 keepSeconds = 24 * 3600;
    // Longest file name written, in UTF-8 bytes, extension included.
    static constexpr int maxNameBytes = 150;

    DocumentShare(ShareSink& sink, QString folder);

    // The handover folder of the shop whose data folder is `dataDir`: "handover" in it, so
    // two shops of one user never share one.
    static QString folderFor(const QString& dataDir);
    const QString& folder() const { return m_folder; }

    // The MIME type of a file name by its extension in any case; "application/octet-stream"
    // for an unknown one or none.
    static QString mimeOf(const QString& fileName);
    // The name a file is written under: every run of path, shell, whitespace and control
    // characters becomes one "_", leading dots go, the name is cut to maxNameBytes keeping
    // its extension, and a name left empty becomes "document" with the extension.
    static QString safeName(const QString& fileName);

    // Writes the bytes under the safe name, replacing a file of that name, readable by
    // this user only, on disk before it returns; first removes the folder's documents
    // older than keepSeconds. The folder is made (mode 0700) when missing and refused
    // when it is a link or another user's. Throws UserError (FileWriteError when the file
    // cannot be written; a file of that name stays as it was).
    SharedFile write(const QString& fileName, const QByteArray& bytes,
                     const QDateTime& now = QDateTime::currentDateTime()) const;
    // The same, the file's bytes written by fill as they are made (for documents too large
    // to hold whole). A failure of fill leaves no file.
    SharedFile write(const QString& fileName, const std::function<void(QIODevice&)>& fill,
                     const QDateTime& now = QDateTime::currentDateTime()) const;

    // Offers the file with the message; mime, when given, replaces the file's type, and
    // the subject defaults to the file's name without its extension. Completes when the
    // sheet closes.
    QFuture<void> share(const SharedFile& file, const QString& text, const std::optional<QString>& mime = std::nullopt,
                        const std::optional<QString>& subject = std::nullopt) const;
    // share() without a subject, for actions meant to reach WhatsApp (picked in the sheet).
    QFuture<void> whatsapp(const SharedFile& file, const QString& text,
                           const std::optional<QString>& mime = std::nullopt) const;

private:
    void ensureFolder() const;
    void removeOld(const QDateTime& now) const;

    ShareSink& m_sink;
    QString m_folder;
};
