/*
 * Sends the two requests of the owner-PIN reset and turns their failures into sentences for the
 * user. Both go through staffPost, which builds the body, posts it under the base path and
 * converts a UserError into a StaffException. Each public call then reads what it needs from the
 * reply in a continuation, where a throw fails the returned future.
 */
#include "staff/staff_service.h"

#include "net/service_envelope.h"
#include "utils/futures.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

namespace {

// One call: the common keys, then the call's own (a key of the same name replaces the
// common one). Every failure becomes a StaffException with its sentence.
QFuture<Json> staffPost(StorageService& storage, DeviceService& device, const ServiceClient& client,
                        ServiceTimeouts timeouts, const char* action, const Json& extra) {
    // Failures come by two ways: building the body or starting the call may throw here, while a
    // later one arrives in the future. The catch below handles the first and recoverHere the
    // second, so callers need to look only at the future.
    try {
        Json body = ServiceCalls::deviceBody(storage, device);
        for (const auto& [k, v] : extra.items()) body[k] = v;
        const QFuture<Json> answered = ServiceCalls::postForResult(
            client, QString::fromLatin1(StaffService::basePath) + QLatin1Char('/') + QString::fromLatin1(action), body,
            timeouts, StaffService::noInternetMessage());
        // The handler never recovers with a value; it only replaces the error and keeps its
        // message.
        return recoverHere(answered, [](const UserError& e) -> Json { throw StaffException(e.message()); });
    } catch (const UserError& e) {
        return failedFuture<Json>(std::make_exception_ptr(StaffException(e.message())));
    }
}

}  // namespace

StaffService::StaffService(StorageService& storage, DeviceService& device, ServiceClient client,
                           ServiceTimeouts timeouts)
    : m_storage(storage), m_device(device), m_client(std::move(client)), m_timeouts(timeouts) {}

QString StaffService::noInternetMessage() {
    return QStringLiteral("No internet. The code needs the internet — connect and try again.");
}

QString StaffService::wrongCodeMessage() { return QStringLiteral("That code did not work. Ask for a new one."); }

QFuture<QString> StaffService::requestResetCode() {
    return thenHere(staffPost(m_storage, m_device, m_client, m_timeouts, "code", Json::object()),
                    [](const Json& result) { return JsonRead::text(JsonRead::field(result, "sentTo")); });
}

QFuture<void> StaffService::verifyResetCode(const QString& code) {
    const Json extra{{"code", JsonRead::str(code.trimmed())}};
    return thenHere(staffPost(m_storage, m_device, m_client, m_timeouts, "verify", extra), [](const Json& result) {
        // Only a true "ok" accepts the code. A reply without one counts as a wrong code, not as
        // success.
        if (!JsonRead::isTrue(JsonRead::field(result, "ok"))) throw StaffException(wrongCodeMessage());
    });
}
