/*
 * Opening runs synchronously through ExternalLinks; the ready future holds false for a refused
 * link and a failed opening alike.
 */
#include "net/review_service.h"

#include "build_info.h"
#include "net/external_links.h"
#include "utils/futures.h"

QString ReviewService::storeAddress() { return QString::fromUtf8(BuildInfo::storeUrl); }

QFuture<bool> ReviewService::openStore(UrlOpener& opener) {
    return readyFuture(ExternalLinks::openWeb(opener, storeAddress()) == ExternalLinks::Opened::opened);
}
