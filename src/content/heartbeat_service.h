#pragma once

#include "net/service_client.h"
#include "utils/clock.h"

#include <QFuture>
#include <QString>
#include <optional>

class ContentService;
class DeviceService;
class NetworkStatus;
class SettingsService;
class StorageService;

enum class UpdateStatus { none, optional, mandatory };

// What the service says about updates. The app never compares versions itself.
struct UpdateCheckResult {
    UpdateStatus status = UpdateStatus::none;
    std::optional<QString> latestVersion;
    std::optional<QString> downloadUrl;
    std::optional<QString> releaseNotes;
    std::optional<QString> message;

    // There is a download link the app may open (https with a host): only then is an
    // optional or mandatory update acted on.
    bool canAct() const;
};

struct HeartbeatResult {
    UpdateCheckResult update;
};

// The device status call: at most every 30 minutes unless forced, it tells the service
// about this device and brings back the update status, the announcements and the
// support contacts.
class HeartbeatService {
public:
    static constexpr const char* path = "/api/v1/device/heartbeat";
    static constexpr const char* lastKey = "last_heartbeat_at";
    static constexpr const char* mentionedKey = "update_mentioned_version";
    static constexpr int gapMinutes = 30;
    static ServiceTimeouts defaultTimeouts() { return ServiceTimeouts::both(std::chrono::seconds(5)); }

    HeartbeatService(StorageService& storage, SettingsService& settings, ContentService& content,
                     DeviceService& device, const NetworkStatus& network, ServiceClient client = {},
                     Clock clock = systemClock(), ServiceTimeouts timeouts = defaultTimeouts());

    // Completes with the result of a valid reply; with nothing when the shop has no id,
    // an unforced run comes within 30 minutes of the last valid reply, the machine is
    // offline, or the call or its reply failed in any way. Never fails. A valid reply
    // stores the time, the support contacts and the announcements it carries.
    QFuture<std::optional<HeartbeatResult>> run(bool force = false);

    // True the first time an optional update is offered for its latest version (and
    // records that version); false after that, and without a latest version.
    bool shouldMention(const UpdateCheckResult& result);

private:
    bool tooSoon(const QDateTime& now);

    StorageService& m_storage;
    SettingsService& m_settings;
    ContentService& m_content;
    DeviceService& m_device;
    const NetworkStatus& m_network;
    ServiceClient m_client;
    Clock m_clock;
    ServiceTimeouts m_timeouts;
};
