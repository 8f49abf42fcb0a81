/*
 * Builds JSON calls to the service and judges their replies. A body, often begun with
 * deviceBody(), is wrapped by jsonPost() and sent by postForResult(), which reads the reply
 * through ServiceEnvelope and ends in a result object or a ServiceError. The envelope holds just
 * the status and the decoded body; its accessors look fields up afresh and treat a missing one as
 * null.
 */
#include "net/service_envelope.h"

#include "net/device_service.h"
#include "net/shop_id.h"
#include "utils/futures.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

namespace ServiceCalls {

QString couldNotReach(int status) { return QStringLiteral("Could not reach zarvel (%1). Try again.").arg(status); }

QString notSetUpMessage() {
    return QStringLiteral("This shop is not set up with the zarvel service yet. Enter its Shop ID in Shop details "
                          "(click the shop's name at the top of More).");
}

Json deviceBody(StorageService& storage, DeviceService& device) {
    const QString shop = ShopId::get(storage);
    // Checked before identity(), so a shop without an id causes no platform queries and saves no
    // device id.
    if (shop.isEmpty()) throw ServiceError(notSetUpMessage(), false);
    const DeviceIdentity id = device.identity();
    return Json{{"tenantId", JsonRead::str(shop)},
                {"deviceId", JsonRead::str(id.deviceId)},
                {"appVersion", JsonRead::str(id.appVersion)}};
}

ServiceRequest jsonPost(const QString& path, const Json& body, ServiceTimeouts timeouts) {
    ServiceRequest r;
    r.path = path;
    r.body = JsonRead::encode(body).toUtf8();
    r.contentType = "application/json";
    r.timeouts = timeouts;
    return r;
}

QFuture<Json> postForResult(const ServiceClient& client, const QString& path, const Json& body,
                            ServiceTimeouts timeouts, const QString& noInternet) {
    const QFuture<Json> read = thenHere(client.send(jsonPost(path, body, timeouts)), [](const ServiceReply& reply) {
        // The status is not tested: a 500 whose body has "isValid": true still completes with its
        // result.
        const ServiceEnvelope envelope = ServiceEnvelope::read(reply);
        if (!envelope.isValid()) throw ServiceError(envelope.failureMessage(), false);
        return envelope.result();
    });
    // Only ServiceUnreachable is translated, so a refusal thrown in the step above keeps its own
    // message and transport() false. The text is captured by value because the handler can run
    // after this function has returned.
    return recoverHere(read, [noInternet](const ServiceUnreachable&) -> Json { throw ServiceError(noInternet, true); });
}

}  // namespace ServiceCalls

ServiceEnvelope ServiceEnvelope::read(const ServiceReply& reply) {
    ServiceEnvelope e;
    // An oversized reply leaves the body null, so isValid() is false and the failure message falls
    // back to the status.
    e.m_status = reply.status;
    // Deeply nested bodies read as null, like any body that is not JSON.
    if (!reply.tooLarge) e.m_body = JsonRead::decodeUtf8(reply.body);
    return e;
}

bool ServiceEnvelope::isValid() const { return isObject() && JsonRead::isTrue(JsonRead::field(m_body, "isValid")); }

bool ServiceEnvelope::isEnvelope() const { return isObject() && JsonRead::field(m_body, "isValid").is_boolean(); }

// The reference may point into m_body, so it must not outlive the envelope; result() returns a
// copy.
const Json& ServiceEnvelope::rawResult() const { return JsonRead::field(JsonRead::field(m_body, "data"), "result"); }

Json ServiceEnvelope::result() const {
    const Json& r = rawResult();
    return r.is_object() ? r : Json::object();
}

// With "data": {"result": [1]} this gives none where result() gives {}; a null or missing "data"
// gives {} in both.
std::optional<Json> ServiceEnvelope::strictResult() const {
    const Json& data = JsonRead::field(m_body, "data");
    if (data.is_null()) return Json::object();
    if (!data.is_object()) return std::nullopt;
    const Json& r = JsonRead::field(data, "result");
    if (r.is_null()) return Json::object();
    if (!r.is_object()) return std::nullopt;
    return r;
}

QStringList ServiceEnvelope::errorMessages() const {
    const Json& messages = JsonRead::field(m_body, "errorMessages");
    QStringList parts;
    if (messages.is_array())
        for (const Json& m : messages)
            if (const QString t = JsonRead::text(m); !t.trimmed().isEmpty()) parts << t;
    return parts;
}

QString ServiceEnvelope::failureMessage() const {
    // For status 503, ["Closed", " "] gives "Closed", while [" "] gives "Could not reach zarvel
    // (503). Try again."
    const QStringList parts = errorMessages();
    // Blank or null messages say nothing: such a refusal reads like one without them.
    if (parts.isEmpty()) return ServiceCalls::couldNotReach(m_status);
    return parts.join(QLatin1Char(' '));
}
