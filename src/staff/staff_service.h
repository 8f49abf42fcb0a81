#pragma once

#include "net/service_client.h"
#include "utils/user_error.h"

#include <QFuture>
#include <QString>

class DeviceService;
class StorageService;

// The failure of a StaffService call: a finished sentence for the user.
class StaffException : public UserError {
public:
    using UserError::UserError;
};

// The two calls of the owner-PIN reset: the service sends a one-time code on WhatsApp to
// the shop's registered number, and checks the code the owner types. Keeps nothing
// between calls: the shop id and the device are read afresh each time.
class StaffService {
public:
    static constexpr const char* basePath = "/api/v1/device/pin";
    static ServiceTimeouts defaultTimeouts() { return ServiceTimeouts::both(std::chrono::seconds(15)); }

    StaffService(StorageService& storage, DeviceService& device, ServiceClient client = {},
                 ServiceTimeouts timeouts = defaultTimeouts());

    // Completes with the number the code went to, as the service shows it ("" when the
    // reply has none). Fails with StaffException only.
    QFuture<QString> requestResetCode();
    // Completes when the service accepts the code (sent trimmed); fails with
    // StaffException otherwise.
    QFuture<void> verifyResetCode(const QString& code);

    static QString noInternetMessage();
    static QString wrongCodeMessage();

private:
    StorageService& m_storage;
    DeviceService& m_device;
    ServiceClient m_client;
    ServiceTimeouts m_timeouts;
};
