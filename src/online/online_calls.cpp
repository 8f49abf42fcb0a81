/*
 * Turns a call to the online service into one JSON post, and its reply into a result object or a
 * failure. post() adds the shop and device ids, sends the request, then checks the reply's size
 * and its envelope before handing on status and result. publishedSlug() serves callers that read a
 * slug from such a result afterwards.
 */
#include "online/online_calls.h"

#include "constants/site_links.h"
#include "net/device_service.h"
#include "net/service_envelope.h"
#include "net/shop_id.h"
#include "online/online_exception.h"
#include "utils/futures.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

namespace OnlineCalls {

QString noInternetMessage() { return QStringLiteral("No internet. Connect and try again."); }

QString notUnderstoodMessage() {
    return QStringLiteral("The service sent a reply this app could not understand. Try again later.");
}

QFuture<OnlineReply> post(const ServiceClient& client, StorageService& storage, DeviceService& device,
                          const QString& path, const Json& body, ServiceTimeouts timeouts) {
    ServiceRequest request;
    try {
        const QString shop = ShopId::get(storage);
        if (shop.isEmpty()) throw OnlineException(ServiceCalls::notSetUpMessage());
        Json full{{"tenantId", JsonRead::str(shop)}, {"deviceId", JsonRead::str(device.identity().deviceId)}};
        // The body's own ids are skipped, so the two set from storage and device stand whatever
        // the caller passes.
        for (const auto& [key, value] : body.items())
            if (key != "tenantId" && key != "deviceId") full[key] = value;
        request = ServiceCalls::jsonPost(path, full, timeouts);
    } catch (...) {
        // An error while building the request travels in the future too, so callers handle it like
        // a failed reply.
        return failedFuture<OnlineReply>();
    }
    const QFuture<OnlineReply> read = thenHere(client.send(request), [](const ServiceReply& reply) {
        if (reply.tooLarge) throw OnlineException(notUnderstoodMessage());
        const ServiceEnvelope envelope = ServiceEnvelope::read(reply);
        if (!envelope.isValid()) throw OnlineException(envelope.failureMessage());
        return OnlineReply{reply.status, envelope.result()};
    });
    // Replaces the transport failure alone; the exceptions thrown above keep their own messages.
    return recoverHere(read, [](const ServiceUnreachable&) -> OnlineReply { throw OnlineException(noInternetMessage()); });
}

QString publishedSlug(const Json& result, const QString& kept) {
    const std::optional<QString> slug = JsonRead::optText(JsonRead::field(result, "slug"));
    if (!slug) return kept;
    if (!SiteLinks::validSlug(*slug)) throw OnlineException(SiteLinks::badSlugMessage());
    return *slug;
}

}  // namespace OnlineCalls
