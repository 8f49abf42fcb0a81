#pragma once

#include "net/service_client.h"
#include "utils/user_error.h"

#include <QFuture>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

class DeviceService;
class StorageService;

// A call to the maker's service failed; the message is a sentence for the user.
// `transport` tells "no reply at all" apart from a reply that refused or made no sense.
class ServiceError : public UserError {
public:
    ServiceError(QString message, bool transport) : UserError(std::move(message)), m_transport(transport) {}
    bool transport() const { return m_transport; }

private:
    bool m_transport;
};

// A reply body read as the service's envelope {isValid, data: {result}, errorMessages}.
// Each client narrows it: which statuses count, and whether a "data" or "result" of the
// wrong kind is tolerated (result()) or makes the reply unreadable (strictResult()).
class ServiceEnvelope {
public:
    using Json = nlohmann::ordered_json;

    static ServiceEnvelope read(const ServiceReply& reply);

    int status() const { return m_status; }
    // The body decoded to a JSON object.
    bool isObject() const { return m_body.is_object(); }
    // A JSON object whose "isValid" is the JSON value true (not "true", not 1).
    bool isValid() const;
    // A JSON object whose "isValid" is a JSON boolean: the service's answer, valid or
    // not, rather than a page or a body of some other server on the way.
    bool isEnvelope() const;
    // "data"."result" as it came; null when "data" is missing or not an object.
    const Json& rawResult() const;
    // rawResult() when that is an object; an empty object otherwise.
    Json result() const;
    // The same, but none when "data" or "result" is present and not an object.
    std::optional<Json> strictResult() const;
    // The texts of "errorMessages" (an array), blank ones left out.
    QStringList errorMessages() const;
    // Those texts joined with one space; when there are none, "Could not reach zarvel
    // (<status>). Try again."
    QString failureMessage() const;

private:
    int m_status = 0;
    Json m_body;
};

namespace ServiceCalls {

QString couldNotReach(int status);
QString notSetUpMessage();

// {"tenantId", "deviceId", "appVersion"}: the shop id and this device. Throws
// ServiceError (not set up) when the shop has no id, before anything is sent.
nlohmann::ordered_json deviceBody(StorageService& storage, DeviceService& device);

// A POST of a JSON body; none of the body is ever logged.
ServiceRequest jsonPost(const QString& path, const nlohmann::ordered_json& body, ServiceTimeouts timeouts);

// Posts the body and completes with the envelope's result() when the reply is valid
// (any HTTP status). Fails with ServiceError: the transport failure carries
// `noInternet`, a refusal the envelope's failure message.
QFuture<nlohmann::ordered_json> postForResult(const ServiceClient& client, const QString& path,
                                              const nlohmann::ordered_json& body, ServiceTimeouts timeouts,
                                              const QString& noInternet);

}  // namespace ServiceCalls
