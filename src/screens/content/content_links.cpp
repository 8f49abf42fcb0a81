#include "screens/content/content_links.h"

#include "services/external_links.h"
#include "ui/feedback/z_feedback.h"

void openContentLink(QWidget* context, UrlOpener& opener, const QString& link) {
    if (ExternalLinks::openWeb(opener, link) == ExternalLinks::Opened::failed)
        ZFeedback::error(context, QStringLiteral("Could not open the link"));
}
