/*
 * Talks to the cloud file service: lists, reads, stores and deletes files, sends a summary and
 * signs the computer in. Each request starts as a Call passed to send, which adds the sign-in
 * headers, sends it and reports refusals as a CloudException; a continuation then takes what it
 * needs from the reply. requestCode and verify go without a token, and verify saves the one that
 * the signed-in calls and joined read from m_token. A 401 reply has that token removed, so the
 * user has to sign in again.
 */
#include "cloud/cloud_service.h"

#include "cloud/cloud_token_store.h"
#include "net/device_service.h"
#include "net/service_envelope.h"
#include "net/shop_id.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <limits>

using Json = nlohmann::ordered_json;

namespace {

constexpr qint64 cloudJsonReplyBytes = 32LL * 1024 * 1024;  // a listing of many thousand files

// Slashes are encoded too, so an id such as a/b becomes a%2Fb and stays one segment of the path.
QString cloudSegment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// "+" and the query's delimiters are encoded before QUrlQuery sees the value, so that a
// name reads back exactly on any server (a bare "+" would be a space to many).
void addCloudQueryItem(QUrlQuery& q, const QString& key, const QString& value) {
    // QUrlQuery keeps percent sequences as they are, so the value is not encoded twice: a+b goes
    // out as a%2Bb.
    q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

qint64 cloudWholeSize(const Json& v) {
    if (v.is_number_integer()) return v.get<qint64>();
    if (v.is_number_unsigned()) return qint64(std::min<std::uint64_t>(v.get<std::uint64_t>(), std::numeric_limits<qint64>::max()));
    if (v.is_number_float()) {
        // A fraction is cut toward zero, 1536.9 to 1536. Infinite, NaN and very large values
        // become 0 before the cast, since converting a double that does not fit the integer type
        // is undefined.
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || std::abs(d) > 9e15) return 0;
        return qint64(d);
    }
    return 0;
}

}  // namespace

QString CloudException::text() const {
    // Status 0 stands for a failure without an HTTP reply, so there is no number to show. A
    // message "Refused" with status 503 reads "Refused (503)".
    return status() == 0 ? message() : QStringLiteral("%1 (%2)").arg(message()).arg(status());
}

CloudFileInfo CloudFileInfo::fromJson(const Json& obj, const QDateTime& now) {
    CloudFileInfo f;
    f.id = JsonRead::text(JsonRead::field(obj, "id"));
    f.name = JsonRead::text(JsonRead::field(obj, "name"));
    // A missing, non-text or unreadable time falls back to `now`, so modifiedAt alone does not
    // tell whether the service gave one.
    const std::optional<QString> at = JsonRead::textOnly(JsonRead::field(obj, "modifiedAt"));
    const std::optional<QDateTime> parsed = at ? parseIso(*at) : std::nullopt;
    f.modifiedAt = parsed ? *parsed : now;
    f.size = cloudWholeSize(JsonRead::field(obj, "size"));
    return f;
}

// One request before it is sent. The defaults describe a signed-in GET answered by an envelope, so
// a method sets only what differs.
struct CloudService::Call {
    QByteArray method = "GET";
    QString path;  // under basePath, encoded
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool signedIn = true;  // carries the shop, the machine and the token
    bool envelope = true;  // a 2xx reply counts only as the service's valid envelope
    qint64 maxReplyBytes = cloudJsonReplyBytes;
    bool small = false;  // waits no longer than the small-call limit at any step
};

CloudService::CloudService(StorageService& storage, DeviceService& device, CloudTokenStore& token,
                           ServiceClient client, ServiceTimeouts timeouts, std::chrono::milliseconds smallLimit)
    : m_storage(storage),
      m_device(device),
      m_token(token),
      m_client(std::move(client)),
      m_timeouts(timeouts),
      m_smallLimit(smallLimit) {}

QString CloudService::noInternetMessage() {
    return QStringLiteral("No internet. zarvel Cloud needs the internet for this; billing works without it.");
}

QString CloudService::signInMessage() {
    return QStringLiteral("Sign in to zarvel Cloud on this computer: More → Sync devices.");
}

QString CloudService::noAnswerMessage() { return QStringLiteral("zarvel Cloud did not answer. Please try again."); }

QString CloudService::failedMessage(int status) {
    return QStringLiteral("zarvel Cloud did not answer (%1). Please try again.").arg(status);
}

ServiceRequest CloudService::request(const Call& call) const {
    ServiceRequest r;
    r.method = call.method;
    r.path = QString::fromLatin1(basePath) + call.path;
    r.body = call.body;
    r.contentType = call.contentType;
    r.headers = call.headers;
    r.timeouts = m_timeouts;
    if (call.small) {
        // The small limit can shorten a configured timeout but never lengthen it: with a limit of
        // 10 s, 30 s becomes 10 s and 5 s stays 5 s.
        r.timeouts.connect = std::min(r.timeouts.connect, m_smallLimit);
        r.timeouts.reply = std::min(r.timeouts.reply, m_smallLimit);
    }
    r.maxReplyBytes = call.maxReplyBytes;
    return r;
}

namespace {
// A call whose service closed before it was sent (the shop was closed or replaced).
QString closedMessage() { return QStringLiteral("Not sent: the shop was closed."); }
}  // namespace

// Works in three linked steps: make the call ready, send it, judge the reply. The last step takes
// the future rather than its value, so it also sees a failure of the earlier two and can translate
// it.
QFuture<ServiceReply> CloudService::send(Call call) {
    // Copied out first, because `call` may be moved away below while the last step still needs the
    // flag.
    const bool envelope = call.envelope;
    QFuture<Call> ready;
    if (!call.signedIn) {
        ready = readyFuture(std::move(call));
    } else {
        // The headers come first; nothing is sent when they cannot be made.
        ready = thenHere(m_token.token(), [this, alive = std::weak_ptr<int>(m_alive), call](const QString& token) {
            // m_alive is held weakly: once it has expired the service is gone and `this` must not
            // be used, so the test comes before any member is read.
            if (alive.expired()) throw CloudException(0, closedMessage());
            // This 401 is thrown rather than received, so it does not reach the token removal at
            // the end of send.
            if (token.isEmpty()) throw CloudException(401, signInMessage());
            const QString shop = ShopId::get(m_storage);
            if (shop.isEmpty()) throw CloudException(400, ServiceCalls::notSetUpMessage());
            const QString machineId = m_device.identity().deviceId;
            Call out = call;
            out.headers.append(qMakePair(QByteArray("x-zarvel-tenant"), shop.toUtf8()));
            out.headers.append(qMakePair(QByteArray("x-zarvel-device"), machineId.toUtf8()));
            out.headers.append(qMakePair(QByteArray("authorization"), "Bearer " + token.toUtf8()));
            return out;
        });
    }
    CloudTokenStore* tokens = &m_token;
    const QFuture<ServiceReply> sent = chainHere(ready, [this, alive = std::weak_ptr<int>(m_alive)](const Call& c) {
        // Time may have passed while the token was fetched, so the service is tested again before
        // m_client is used.
        if (alive.expired()) throw CloudException(0, closedMessage());
        return m_client.send(request(c));
    });
    return chainHere(sent, [tokens, envelope](QFuture<ServiceReply> f) -> QFuture<ServiceReply> {
        try {
            // Rethrows the failure of an earlier step. An unreachable service becomes status 0
            // with the no-internet message.
            f.waitForFinished();
        } catch (const ServiceUnreachable&) {
            throw CloudException(0, noInternetMessage());
        }
        const ServiceReply reply = f.result();
        if (reply.status >= 200 && reply.status <= 299) {
            // Tested whatever `envelope` says, so a file download over its limit fails instead of
            // being handed on.
            if (reply.tooLarge)
                throw CloudException(reply.status, QStringLiteral("zarvel Cloud sent more than this computer takes in one reply."));
            // A proxy's page or any other body with a 2xx status is no answer: taking it
            // would report an upload as stored.
            if (envelope && !ServiceEnvelope::read(reply).isValid()) throw CloudException(500, noAnswerMessage());
            return readyFuture(reply);
        }
        // The service's own error texts are preferred; when the reply holds none, the message
        // names the status instead.
        const QString joined = ServiceEnvelope::read(reply).errorMessages().join(QLatin1Char(' '));
        const CloudException refused(reply.status, joined.isEmpty() ? failedMessage(reply.status) : joined);
        if (reply.status != 401) throw refused;
        // The service no longer knows this token: forget it, then report.
        return thenHere(tokens->remove(), [refused](QFuture<void>) -> ServiceReply { throw refused; });
    });
}

namespace {

Json cloudResult(const ServiceReply& reply) { return ServiceEnvelope::read(reply).rawResult(); }

}  // namespace

QFuture<QList<CloudFileInfo>> CloudService::listFiles(const std::optional<QString>& prefix,
                                                      const std::optional<QString>& name) {
    QUrlQuery query;
    if (prefix) addCloudQueryItem(query, QStringLiteral("prefix"), *prefix);
    if (name) addCloudQueryItem(query, QStringLiteral("name"), *name);
    Call call;
    call.path = QStringLiteral("/files");
    if (!query.isEmpty()) call.path += QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
    return thenHere(send(std::move(call)), [](const ServiceReply& reply) {
        const Json result = cloudResult(reply);
        // A null result counts as an empty list. Any other value that is not an array is refused,
        // so that a malformed answer is not mistaken for a shop without files.
        if (!result.is_null() && !result.is_array()) throw CloudException(500, noAnswerMessage());
        // Taken once, so that all entries without a readable time share the same fallback.
        const QDateTime now = QDateTime::currentDateTime();
        QList<CloudFileInfo> out;
        if (result.is_array())
            for (const Json& entry : result)
                if (entry.is_object()) out.append(CloudFileInfo::fromJson(entry, now));
        return out;
    });
}

QFuture<QByteArray> CloudService::readFile(const QString& id) {
    Call call;
    call.path = QStringLiteral("/files/") + cloudSegment(id);
    call.envelope = false;  // the file's own bytes
    // A file has its own size limit in place of the one for JSON replies.
    call.maxReplyBytes = maxFileBytes;
    return thenHere(send(std::move(call)), [](const ServiceReply& reply) { return reply.body; });
}

namespace {

// The file an upload stored, as its reply names it: the id (the given one for a
// replacement) and the name (the given one for a new file). A reply that names another
// file, or none, is no answer: the upload is not taken as stored.
CloudFileInfo cloudUploaded(const ServiceReply& reply, const std::optional<QString>& id, const std::optional<QString>& name) {
    const Json result = cloudResult(reply);
    const CloudFileInfo f = CloudFileInfo::fromJson(result.is_object() ? result : Json::object(), QDateTime::currentDateTime());
    // Uploads by name pass only the name and updateFile passes only the id; the one left out is
    // not compared, but it must still be present in the reply.
    if (f.id.isEmpty() || f.name.isEmpty() || (id && f.id != *id) || (name && f.name != *name))
        throw CloudException(500, CloudService::noAnswerMessage());
    return f;
}

}  // namespace

QFuture<CloudFileInfo> CloudService::putFile(const QString& name, const QByteArray& bytes, const QString& mime) {
    return upload(name, bytes, mime, false);
}

QFuture<CloudFileInfo> CloudService::createFile(const QString& name, const QByteArray& bytes, const QString& mime) {
    return upload(name, bytes, mime, true);
}

QFuture<CloudFileInfo> CloudService::upload(const QString& name, const QByteArray& bytes, const QString& mime, bool onlyNew) {
    QUrlQuery query;
    addCloudQueryItem(query, QStringLiteral("name"), name);
    Call call;
    call.method = "PUT";
    call.path = QStringLiteral("/files?") + query.toString(QUrl::FullyEncoded);
    call.body = bytes;
    // The body is sent as plain bytes, and the file's own type travels in a separate header.
    call.contentType = "application/octet-stream";
    call.headers.append(qMakePair(QByteArray("x-zarvel-mime"), mime.toUtf8()));
    // In HTTP this condition asks that nothing exists there yet, so a server that honours it
    // refuses the upload instead of overwriting. putFile leaves it out.
    if (onlyNew) call.headers.append(qMakePair(QByteArray("if-none-match"), QByteArray("*")));
    return thenHere(send(std::move(call)),
                    [name](const ServiceReply& reply) { return cloudUploaded(reply, std::nullopt, name); });
}

QFuture<CloudFileInfo> CloudService::updateFile(const QString& id, const QByteArray& bytes) {
    Call call;
    call.method = "PUT";
    call.path = QStringLiteral("/files/") + cloudSegment(id);
    call.body = bytes;
    call.contentType = "application/octet-stream";
    // The type is fixed here, so the bytes passed in must be gzip data for it to be true.
    call.headers.append(qMakePair(QByteArray("x-zarvel-mime"), QByteArray("application/gzip")));
    return thenHere(send(std::move(call)),
                    [id](const ServiceReply& reply) { return cloudUploaded(reply, id, std::nullopt); });
}

QFuture<void> CloudService::deleteFile(const QString& id) {
    Call call;
    call.method = "DELETE";
    call.path = QStringLiteral("/files/") + cloudSegment(id);
    return thenHere(send(std::move(call)), [](const ServiceReply&) {});
}

QFuture<void> CloudService::putSummary(const Json& summary, const QString& appVersion) {
    // The time is taken in UTC at the moment of sending, so it does not depend on the computer's
    // time zone.
    const Json body{{"generatedAt", JsonRead::str(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))},
                    {"appVersion", JsonRead::str(appVersion)},
                    {"summary", summary}};
    Call call;
    call.method = "PUT";
    call.path = QStringLiteral("/summary");
    call.body = JsonRead::encode(body).toUtf8();
    call.contentType = "application/json";
    return thenHere(send(std::move(call)), [](const ServiceReply&) {});
}

QFuture<QString> CloudService::requestCode(const std::optional<QString>& mobile) {
    Call call;
    // Building the body can throw before there is a future to carry the error, so it is caught and
    // returned as a failed future. Callers then meet this failure the same way as one from the
    // network.
    try {
        Json body = ServiceCalls::deviceBody(m_storage, m_device);
        if (mobile) body["mobile"] = JsonRead::str(*mobile);
        call.body = JsonRead::encode(body).toUtf8();
    } catch (const ServiceError& e) {
        return failedFuture<QString>(std::make_exception_ptr(CloudException(400, e.message())));
    } catch (...) {
        return failedFuture<QString>();
    }
    call.method = "POST";
    call.path = QStringLiteral("/code");
    call.contentType = "application/json";
    // The token exists only once verify has succeeded, so a call made to sign in must not ask for
    // one.
    call.signedIn = false;
    call.small = true;
    return thenHere(send(std::move(call)), [](const ServiceReply& reply) {
        return JsonRead::text(JsonRead::field(cloudResult(reply), "sentTo"));
    });
}

QFuture<void> CloudService::verify(const QString& code) {
    Call call;
    try {
        Json body = ServiceCalls::deviceBody(m_storage, m_device);
        // Spaces around a typed or pasted code are dropped: " 4821 " is sent as "4821".
        body["code"] = JsonRead::str(code.trimmed());
        call.body = JsonRead::encode(body).toUtf8();
    } catch (const ServiceError& e) {
        return failedFuture(std::make_exception_ptr(CloudException(400, e.message())));
    } catch (...) {
        return failedFuture();
    }
    call.method = "POST";
    call.path = QStringLiteral("/verify");
    call.contentType = "application/json";
    call.signedIn = false;
    call.small = true;
    CloudTokenStore* tokens = &m_token;
    return chainHere(send(std::move(call)), [tokens](const ServiceReply& reply) {
        const std::optional<QString> token = JsonRead::textOnly(JsonRead::field(cloudResult(reply), "token"));
        // A success without a usable token is treated as a failure. Saving one made only of spaces
        // would let joined report true, since it tests just for an empty string.
        if (!token || token->trimmed().isEmpty()) throw CloudException(500, noAnswerMessage());
        // The save is chained, so verify finishes only after it, and a failed save fails the
        // sign-in too.
        return tokens->save(*token);
    });
}

QFuture<bool> CloudService::joined() {
    // Looks only at the stored token and asks the service nothing, so a token the service no
    // longer accepts still gives true until a signed-in call is answered with 401.
    return thenHere(m_token.token(), [](const QString& token) { return !token.isEmpty(); });
}
