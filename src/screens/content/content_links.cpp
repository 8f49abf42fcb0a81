/*
 * Opens web links and offers the clipboard as a way out; Opened::failed alone raises the toast, so
 * the other outcomes of openWeb end without a message.
 */
#include "screens/content/content_links.h"

#include "net/external_links.h"
#include "ui/feedback/z_feedback.h"

#include <QClipboard>
#include <QGuiApplication>

void openContentLink(QWidget* context, UrlOpener& opener, const QString& link) {
    if (ExternalLinks::openWeb(opener, link) == ExternalLinks::Opened::failed)
        ZFeedback::error(context, QStringLiteral("Could not open the link"));
}

void copyInstead(QWidget* context, const QString& sentence, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    ZFeedback::warn(context, sentence);
}
