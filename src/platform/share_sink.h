#pragma once

#include <QFuture>
#include <QString>

// A written file offered to other applications: where it is and what it holds.
struct SharedFile {
    QString path;
    QString mime;

    // The last part of the path.
    QString name() const;
    friend bool operator==(const SharedFile&, const SharedFile&) = default;
};

// Offers one file with a message to other applications (the platform's share sheet).
// Tests pass a recording fake.
class ShareSink {
public:
    virtual ~ShareSink() = default;
    // Completes once the sheet has closed; what the user chose in it is not reported.
    virtual QFuture<void> shareFile(const SharedFile& file, const QString& text, const QString& subject) = 0;
};

// Desktops have no share sheet for files: the file's folder opens in the file manager
// and the message goes on the clipboard, ready to paste beside the file.
class DesktopShareSink : public ShareSink {
public:
    QFuture<void> shareFile(const SharedFile& file, const QString& text, const QString& subject) override;
};
