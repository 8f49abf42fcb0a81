#pragma once

#include "utils/user_error.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>

// Time-outs of one call to the maker's service. `connect` covers the name lookup and
// the connection, until the request's head has gone out; `reply` is the longest silence
// allowed after that, while the reply is awaited and received. `send`, when set, is the
// longest the body may take to go out, however steadily it goes (an upload), and the wait
// for the reply never ends the call before it would (the system's buffers may hold
// megabytes of a body counted as out); when not set, the body's going out counts as the
// reply's progress.
struct ServiceTimeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds reply{15000};
    std::chrono::milliseconds send{0};  // 0: none

    static ServiceTimeouts both(std::chrono::milliseconds t) { return {t, t}; }
};

// One part of a multipart/form-data body.
struct ServiceFormPart {
    QByteArray name;
    QString fileName;        // a file part when not empty
    QByteArray contentType;  // none when empty
    QByteArray body;
};

struct ServiceRequest {
    QByteArray method = "POST";
    QString path;  // appended to the base address, beginning with "/"
    QByteArray body;
    // When not empty, sent as multipart/form-data in place of body and contentType.
    QList<ServiceFormPart> form;
    QByteArray contentType;  // none when empty
    QList<QPair<QByteArray, QByteArray>> headers;
    ServiceTimeouts timeouts;
    qint64 maxReplyBytes = 4 * 1024 * 1024;
};

// A reply of the service: every HTTP status is a reply; the caller judges it.
struct ServiceReply {
    int status = 0;
    QByteArray body;
    // The body went over maxReplyBytes: it was cut off and is left empty.
    bool tooLarge = false;
};

// No reply to judge: no connection, a name that does not resolve, a refused or broken
// connection, a time-out, a TLS failure, or a service address this build refuses.
class ServiceUnreachable : public KnownFault {
public:
    enum class Reason { network, timedOut, refusedAddress };

    ServiceUnreachable(Reason reason, QString detail)
        : KnownFault(detail.toStdString()), m_reason(reason), m_detail(std::move(detail)) {}
    Reason reason() const { return m_reason; }
    // For logs: what went wrong, never the body of the call.
    const QString& detail() const { return m_detail; }
    Words words() const override;

private:
    Reason m_reason;
    QString m_detail;
};

// The HTTP client of the maker's service. Each call gets its own connection manager (so
// calls never share a connection), follows no redirect, stores no cookie and sends only
// the headers it is given besides Qt's transport headers. Calls run on the calling
// thread's event loop (the UI thread); the future is fulfilled there.
class ServiceClient {
public:
    // The build's service address (ZARVEL_SERVICE_URL).
    ServiceClient();
    explicit ServiceClient(QUrl base);

    const QUrl& base() const { return m_base; }

    // Sends the request. Fails with ServiceUnreachable when no reply came; any HTTP
    // status, 4xx and 5xx included, completes with the reply.
    QFuture<ServiceReply> send(const ServiceRequest& request) const;

    // Addresses calls may go to: https with a host, or http to this machine (the
    // loopback stand-in), which never leaves it.
    static bool allowedBase(const QUrl& base);

private:
    QUrl m_base;
};
