#include "net/service_client.h"

#include "build_info.h"
#include "utils/futures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string_view>

namespace {

constexpr bool serviceUrlStartsWith(std::string_view url, std::string_view prefix) {
    return url.substr(0, prefix.size()) == prefix;
}

// https, or http to the loopback address or localhost followed by a port, a path or
// nothing (so that "http://127.0.0.1.example.com" does not pass).
constexpr bool serviceUrlIsSecureOrLoopback(std::string_view url) {
    if (serviceUrlStartsWith(url, "https://")) return url.size() > 8;
    for (std::string_view host : {std::string_view("http://127.0.0.1"), std::string_view("http://localhost"),
                                  std::string_view("http://[::1]")}) {
        if (!serviceUrlStartsWith(url, host)) continue;
        const std::string_view rest = url.substr(host.size());
        if (rest.empty() || rest[0] == ':' || rest[0] == '/') return true;
    }
    return false;
}

#ifdef NDEBUG
static_assert(serviceUrlIsSecureOrLoopback(BuildInfo::serviceUrl),
              "Release builds need an https ZARVEL_SERVICE_URL (or http to this machine's stand-in)");
#endif

// A header parameter in quotes: quotes, CR and LF would end it or the header early.
QByteArray serviceFormQuoted(const QString& text) {
    QString clean = text;
    clean.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return '"' + clean.toUtf8() + '"';
}

QHttpMultiPart* serviceForm(const QList<ServiceFormPart>& parts, QObject* parent) {
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType, parent);
    for (const ServiceFormPart& p : parts) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=" + serviceFormQuoted(QString::fromUtf8(p.name));
        if (!p.fileName.isEmpty()) disposition += "; filename=" + serviceFormQuoted(p.fileName);
        part.setRawHeader("Content-Disposition", disposition);
        if (!p.contentType.isEmpty()) part.setRawHeader("Content-Type", p.contentType);
        part.setBody(p.body);
        form->append(part);
    }
    return form;
}

// What one call keeps while it runs.
struct ServiceCallState {
    bool connected = false;
    bool bodySent = false;  // the whole body went out, or the reply began
    QDeadlineTimer sendEnds;  // when the send time-out ends, once it runs
    bool timedOut = false;
    bool tooLarge = false;
};

// One network manager per thread, made on first use: a manager starts a thread of its own,
// which costs more than many a call. It saves and sends no cookies (each call stands alone
// as before), and goes with the application or with its thread.
QNetworkAccessManager* serviceManager() {
    thread_local QPointer<QNetworkAccessManager> manager;
    if (manager) return manager;
    QThread* thread = QThread::currentThread();
    QCoreApplication* app = QCoreApplication::instance();
    manager = new QNetworkAccessManager(app && app->thread() == thread ? app : nullptr);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (!manager->parent())
        QObject::connect(thread, &QThread::finished, thread, [m = manager] { delete m.data(); }, Qt::DirectConnection);
    return manager;
}

}  // namespace

ServiceClient::ServiceClient() : ServiceClient(QUrl(QString::fromUtf8(BuildInfo::serviceUrl))) {}

ServiceClient::ServiceClient(QUrl base) : m_base(std::move(base)) {}

bool ServiceClient::allowedBase(const QUrl& base) {
    if (!base.isValid() || base.host().isEmpty() || !base.userInfo().isEmpty()) return false;
    if (base.scheme() == QLatin1String("https")) return true;
    if (base.scheme() != QLatin1String("http")) return false;
    if (base.host() == QLatin1String("localhost")) return true;
    const QHostAddress address(base.host());
    return !address.isNull() && address.isLoopback();
}

KnownFault::Words ServiceUnreachable::words() const {
    switch (m_reason) {
    case Reason::timedOut:
        return {QStringLiteral("zarvel's service did not answer in time"), QStringLiteral("check the internet connection")};
    case Reason::refusedAddress: return {QStringLiteral("this copy of zarvel is not set up to reach its service"), {}};
    case Reason::network: break;
    }
    return {QStringLiteral("zarvel's service could not be reached"), QStringLiteral("check the internet connection")};
}

QFuture<ServiceReply> ServiceClient::send(const ServiceRequest& request) const {
    if (!allowedBase(m_base))
        return failedFuture<ServiceReply>(std::make_exception_ptr(
            ServiceUnreachable(ServiceUnreachable::Reason::refusedAddress,
                               QStringLiteral("service address refused: %1").arg(m_base.toString(QUrl::RemoveUserInfo)))));
    auto promise = startedPromise<ServiceReply>();
    QString base = m_base.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + request.path, QUrl::StrictMode);

    QNetworkAccessManager* manager = serviceManager();
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers) req.setRawHeader(name, value);
    QNetworkReply* reply = nullptr;
    if (request.form.isEmpty()) {
        if (!request.contentType.isEmpty()) req.setRawHeader("Content-Type", request.contentType);
        reply = manager->sendCustomRequest(req, request.method, request.body);
    } else {
        // The form sets its own content type with the boundary; it goes with the reply.
        QHttpMultiPart* form = serviceForm(request.form, nullptr);
        reply = manager->sendCustomRequest(req, request.method, form);
        form->setParent(reply);
    }

    // One timer, in turn the connect time-out, the send time-out while a body with one
    // goes out, and the reply time-out, restarted whenever the reply progresses.
    auto state = std::make_shared<ServiceCallState>();
    state->bodySent = request.body.isEmpty() && request.form.isEmpty();
    const bool hasBody = !state->bodySent;
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    const auto replyMs = int(request.timeouts.reply.count());
    const auto sendMs = int(request.timeouts.send.count());
    const qint64 maxBytes = request.maxReplyBytes;
    auto progressed = [timer, state, replyMs] {
        state->connected = true;
        state->bodySent = true;
        timer->start(replyMs);
    };
    // A body counts as out once the system has taken it, while its buffers may still hold
    // megabytes of it for a slow link to carry: the reply time-out runs from then, but never
    // ends the call before the send time-out would.
    auto bodyOut = [timer, state, replyMs] {
        state->bodySent = true;
        timer->start(int(std::max<qint64>(replyMs, state->sendEnds.remainingTime())));
    };
    QObject::connect(reply, &QNetworkReply::requestSent, timer, [timer, state, progressed, bodyOut, sendMs, hasBody] {
        if (sendMs <= 0 || !hasBody) return progressed();
        state->connected = true;
        state->sendEnds = QDeadlineTimer(sendMs);
        if (state->bodySent)
            bodyOut();
        else
            timer->start(sendMs);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer,
                     [state, progressed, bodyOut, sendMs](qint64 sent, qint64 total) {
                         if (sendMs <= 0) {
                             if (state->connected) progressed();
                         } else if (!state->bodySent && total >= 0 && sent >= total) {
                             state->bodySent = true;
                             if (state->connected) bodyOut();
                         }
                     });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, progressed);
    const auto cutOff = [reply, state] {
        state->tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer,
                     [reply, progressed, cutOff, maxBytes](qint64 received, qint64 total) {
                         progressed();
                         if (received > maxBytes || total > maxBytes || reply->bytesAvailable() > maxBytes) cutOff();
                     });
    // Progress is told at most every 100 ms, while a fast link brings megabytes meanwhile: a
    // body over the limit is cut off as soon as its bytes reach this thread.
    QObject::connect(reply, &QIODevice::readyRead, timer, [reply, cutOff, maxBytes] {
        if (reply->bytesAvailable() > maxBytes) cutOff();
    });
    QObject::connect(timer, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [promise, reply, timer, state] {
        timer->stop();
        reply->deleteLater();
        settle(promise, [&] {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (state->tooLarge) {
                ServiceReply r;
                r.status = status.toInt();
                r.tooLarge = true;
                return r;
            }
            if (state->timedOut)
                throw ServiceUnreachable(ServiceUnreachable::Reason::timedOut, QStringLiteral("timed out"));
            // Network and proxy errors (below 200) mean no whole reply, whatever arrived.
            const QNetworkReply::NetworkError error = reply->error();
            if (!status.isValid() || (error != QNetworkReply::NoError && int(error) < 200))
                throw ServiceUnreachable(ServiceUnreachable::Reason::network, reply->errorString());
            return ServiceReply{status.toInt(), reply->readAll(), false};
        });
    });
    timer->start(int(request.timeouts.connect.count()));
    return promise->future();
}
