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
    // The same for a file meant for WhatsApp; by default shareFile() with the file's name
    // without its extension as the subject.
    virtual QFuture<void> whatsappFile(const SharedFile& file, const QString& text);
};
