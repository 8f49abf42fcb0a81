/*
 * Shortens, copies and opens links; opening reads the URL opener from the container at each call
 * and passes it to openContentLink.
 */
#include "screens/online/online_links.h"

#include "providers/shell_providers.h"
#include "screens/content/content_links.h"
#include "ui/feedback/z_feedback.h"

#include <QClipboard>
#include <QGuiApplication>

namespace OnlineLinks {

QString withoutScheme(const QString& link) {
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")})
        if (link.startsWith(scheme)) return link.mid(scheme.size());
    return link;
}

void copy(QWidget* context, const QString& link) {
    QGuiApplication::clipboard()->setText(link);
    ZFeedback::toast(context, QStringLiteral("Link copied"));
}

void open(QWidget* context, ProviderContainer& container, const QString& link) {
    openContentLink(context, container.read(urlOpenerProvider), link);
}

}  // namespace OnlineLinks
