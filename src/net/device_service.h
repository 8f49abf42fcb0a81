#pragma once

#include <QString>
#include <nlohmann/json.hpp>

class PlatformInfo;
class StorageService;

// Who this installation is, as sent with every call to the service.
struct DeviceIdentity {
    QString deviceId;
    QString deviceName;
    QString platform;
    QString osVersion;
    QString appVersion;

    // {"deviceId", "deviceName", "platform", "osVersion", "appVersion"} in this order.
    nlohmann::ordered_json toJson() const;
};

// Builds the device identity. The device id is made once and kept under "device_id" in
// the key-value store: on Windows "win-" and the machine id (lower case, no braces),
// elsewhere or when that id is unreadable "gen-" and the current time in microseconds
// in base 36. Platform queries never make identity() fail; store failures do.
class DeviceService {
public:
    static constexpr const char* deviceIdKey = "device_id";
    static constexpr const char* fallbackAppVersion = "1.0.0";

    DeviceService(StorageService& storage, const PlatformInfo& platform);

    DeviceIdentity identity();

private:
    StorageService& m_storage;
    const PlatformInfo& m_platform;
};
