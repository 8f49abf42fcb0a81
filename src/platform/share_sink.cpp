/*
 * Takes names from a file's path; "bill.v2.pdf" is offered under the subject "bill.v2".
 */
#include "platform/share_sink.h"

#include <QFileInfo>

QString SharedFile::name() const { return QFileInfo(path).fileName(); }

QFuture<void> ShareSink::whatsappFile(const SharedFile& file, const QString& text) {
    return shareFile(file, text, QFileInfo(file.path).completeBaseName());
}
