/*
 * Passes the build's store address to ExternalLinks; the finished future carries no word on
 * whether it opened.
 */
#include "services/review_service.h"

#include "build_info.h"
#include "services/external_links.h"

QFuture<void> ReviewService::openStore(UrlOpener& opener) {
    ExternalLinks::openWeb(opener, QString::fromUtf8(BuildInfo::storeUrl));
    return QtFuture::makeReadyFuture();
}
