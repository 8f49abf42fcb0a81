#pragma once

#include "net/service_client.h"

#include <QFuture>
#include <QString>
#include <nlohmann/json.hpp>

class DeviceService;
class StorageService;

// A valid reply of an online call: its HTTP status and its result (an object; empty when
// "data" or "result" is missing or not an object).
struct OnlineReply {
    int status = 0;
    nlohmann::ordered_json result;
};

// One call of the online page and QR menu clients. Bodies carry the shop's prices and
// its customers' orders: none is ever logged.
namespace OnlineCalls {

// "No internet. Connect and try again."
QString noInternetMessage();
// "The service sent a reply this app could not understand. Try again later.": a reply
// too large to be the service's answer.
QString notUnderstoodMessage();

// Posts {"tenantId", "deviceId", then the body's keys} as JSON to path. A reply counts
// when its body is an object whose "isValid" is true, whatever its HTTP status. Fails
// with OnlineException: the shop has no id (nothing is sent), no reply came, or the
// reply's error messages (else "Could not reach zarvel (<status>). Try again.").
QFuture<OnlineReply> post(const ServiceClient& client, StorageService& storage, DeviceService& device,
                          const QString& path, const nlohmann::ordered_json& body, ServiceTimeouts timeouts);

// The reply's "slug" as text, or `kept` when it has none (missing or null). A slug that
// is not a usable address throws OnlineException: nothing may be saved from that reply.
QString publishedSlug(const nlohmann::ordered_json& result, const QString& kept);

}  // namespace OnlineCalls
