/*
 * Tries to open a tel link made from the phone text and, if that does not work, copies the number
 * instead.
 */
#include "widgets/phone_call.h"

#include "net/external_links.h"
#include "platform/url_opener.h"
#include "providers/shell_providers.h"
#include "ui/feedback/z_feedback.h"

#include <QClipboard>
#include <QGuiApplication>

void callPhone(QWidget* context, ProviderContainer& container, const QString& phone) {
    const std::optional<QUrl> link = ExternalLinks::tel(phone);
    if (!link) {
        ZFeedback::warn(context, QStringLiteral("No number to call"));
        return;
    }
    bool opened = false;
    try {
        opened = container.read(urlOpenerProvider).open(*link);
    } catch (const std::exception&) {
        opened = false;  // no handler for the scheme: copy instead
    }
    if (opened) return;
    // The path leaves out the scheme, so the clipboard gets the number as the link holds it.
    QGuiApplication::clipboard()->setText(link->path());
    ZFeedback::toast(context, QStringLiteral("Phone number copied"));
}
