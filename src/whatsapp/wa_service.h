#pragma once

#include "net/service_client.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class AppDatabase;
class DeviceService;
class StorageService;
struct WaMessage;

// The shop's automatic messages this month, as the service counts them.
struct WaUsage {
    QString month;
    int sent = 0;
    int limit = 300;

    // limit - sent, within 0..limit.
    int left() const;
    // None for a value that is not an object; "month" as text, "sent" and "limit"
    // truncated (0 and 300 when absent or null). A "sent" or "limit" of another kind
    // than number throws JsonTypeError.
    static std::optional<WaUsage> fromJson(const nlohmann::ordered_json& v);
    // {"month", "sent", "limit"}.
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const WaUsage&, const WaUsage&) = default;
};

// What one flush did.
struct WaFlushResult {
    int failed = 0;        // messages marked failed
    bool offline = false;  // stopped because the service was out of reach
    int sent = 0;          // messages the service accepted

    friend bool operator==(const WaFlushResult&, const WaFlushResult&) = default;
};

// Hands the outbox's waiting messages to the maker's service, one request after another,
// and reads the month's usage. Each reply decides a message's fate: accepted (sent),
// not ready (a status of 500 or above, none, or a 2xx body that is not the service's
// envelope: tried again at the next flush, failed at the maxTries-th such attempt), too many (429: this and every waiting message failed)
// or refused (failed). A call that gets no reply at all changes no message. Bodies carry
// customers' phones and dues, so none is ever logged.
class WaService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* sendPath = "/api/v1/device/whatsapp/send";
    static constexpr const char* usagePath = "/api/v1/device/whatsapp/usage";
    static constexpr const char* usageKey = "wa_usage";
    // Attempts without a reply that counts after which a message is failed.
    static constexpr int maxTries = 20;

    WaService(AppDatabase& db, StorageService& storage, DeviceService& device, ServiceClient client = ServiceClient(),
              ServiceTimeouts timeouts = ServiceTimeouts(), QObject* parent = nullptr);
    ~WaService() override;

    // Sends the waiting messages (at most WaOutbox::waitingLimit, oldest first, read
    // once); in quiet hours only the day-end summaries. Nothing is read or sent while the
    // shop has no id. Flushes never overlap: a call while one runs gets the flush that
    // starts when it ends (one for all such calls), so messages queued meanwhile go too.
    // Fails only when the database or the key-value store fails.
    QFuture<WaFlushResult> flush(bool quiet);
    // Asks the service for this month's usage and keeps a valid answer; then gives
    // cachedUsage(). Never fails.
    QFuture<std::optional<WaUsage>> usage();
    // The usage kept under "wa_usage"; none when nothing readable is kept.
    std::optional<WaUsage> cachedUsage();

private:
    struct Run;
    using RunPtr = std::shared_ptr<Run>;

    void start(const RunPtr& run);
    void postNext(const RunPtr& run);
    void judge(const RunPtr& run, const WaMessage& message, QFuture<ServiceReply> reply);
    void failAllWaiting(const RunPtr& run, const QString& error);
    void finish(const RunPtr& run, std::exception_ptr error = nullptr);
    // {"tenantId", "deviceId"}: the shop id ("" when none) and this device.
    nlohmann::ordered_json credential();
    // Keeps a usage object; anything that does not read as one is left out.
    void saveUsage(const nlohmann::ordered_json& result);

    AppDatabase& m_db;
    StorageService& m_storage;
    DeviceService& m_device;
    ServiceClient m_client;
    ServiceTimeouts m_timeouts;
    bool m_running = false;
    RunPtr m_next;  // the flush that starts when the running one ends
};
