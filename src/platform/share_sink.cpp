#include "platform/share_sink.h"

#include "utils/futures.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

QString SharedFile::name() const { return QFileInfo(path).fileName(); }

QFuture<void> DesktopShareSink::shareFile(const SharedFile& file, const QString& text, const QString&) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()); app && !text.isEmpty())
        app->clipboard()->setText(text);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file.path).absolutePath()));
    return readyFuture();
}
