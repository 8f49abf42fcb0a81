#pragma once

#include "net/service_client.h"

#include <QFuture>
#include <QString>

// The support request of the help screen; stateless.
class UpdateService {
public:
    static constexpr const char* contactPath = "/api/v1/public/contact";
    static ServiceTimeouts defaultTimeouts() { return ServiceTimeouts::both(std::chrono::seconds(10)); }

    explicit UpdateService(ServiceClient client = {}, ServiceTimeouts timeouts = defaultTimeouts())
        : m_client(std::move(client)), m_timeouts(timeouts) {}

    struct Contact {
        QString businessName;
        QString message;
        QString mobile;
        QString name;
        QString tenantId;
        QString topic;
    };

    // Sends the request; true only for HTTP status 200 with a JSON object whose
    // "isValid" is true. Every failure gives false; it never fails.
    QFuture<bool> contact(const Contact& request) const;

private:
    ServiceClient m_client;
    ServiceTimeouts m_timeouts;
};
