/*
 * Sends the device status call and hands the parts of its reply to the services that keep them. A
 * run first checks the shop id, the time gap and the network, then posts who this device is; the
 * continuation reads the envelope, saves the time under lastKey, passes on support contacts and
 * announcements, and returns the update part. The next unforced run is measured against that saved
 * time. Update mentions use a second key and are independent of the call.
 */
#include "content/heartbeat_service.h"

#include "content/content_service.h"
#include "net/device_service.h"
#include "net/external_links.h"
#include "net/service_envelope.h"
#include "net/settings_service.h"
#include "net/shop_id.h"
#include "net/storage_service.h"
#include "platform/network_status.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

namespace {

using MaybeHeartbeat = std::optional<HeartbeatResult>;

// "update" of a valid reply; none when it is present but not an object.
std::optional<UpdateCheckResult> updateFrom(const Json& v) {
    // A missing or null update is a good reply with nothing to say, so it gives the default status
    // none and not a failure.
    UpdateCheckResult r;
    if (v.is_null()) return r;
    if (!v.is_object()) return std::nullopt;
    const Json& status = JsonRead::field(v, "status");
    if (status == "optional") r.status = UpdateStatus::optional;
    if (status == "mandatory") r.status = UpdateStatus::mandatory;
    r.latestVersion = JsonRead::optText(JsonRead::field(v, "latestVersion"));
    r.downloadUrl = JsonRead::optText(JsonRead::field(v, "downloadUrl"));
    r.releaseNotes = JsonRead::optText(JsonRead::field(v, "releaseNotes"));
    r.message = JsonRead::optText(JsonRead::field(v, "message"));
    return r;
}

}  // namespace

bool UpdateCheckResult::canAct() const {
    return downloadUrl && !downloadUrl->isEmpty() && ExternalLinks::web(*downloadUrl).has_value();
}

HeartbeatService::HeartbeatService(StorageService& storage, SettingsService& settings, ContentService& content,
                                   DeviceService& device, const NetworkStatus& network, ServiceClient client,
                                   Clock clock, ServiceTimeouts timeouts)
    : m_storage(storage),
      m_settings(settings),
      m_content(content),
      m_device(device),
      m_network(network),
      m_client(std::move(client)),
      m_clock(std::move(clock)),
      m_timeouts(timeouts) {}

bool HeartbeatService::tooSoon(const QDateTime& now) {
    const std::optional<QDateTime> last = parseIso(m_storage.getString(QString::fromLatin1(lastKey)).value_or(QString()));
    if (!last) return false;
    // With the 30 minute gap, 29 minutes since the last reply is too soon and exactly 30 is not. A
    // stored time 20 minutes ahead of now is still within the gap and waits; one 60 minutes ahead
    // is caught below and lets the call go.
    const qint64 since = last->secsTo(now);
    // A time far ahead of now comes from a clock set back: it counts as absent, so
    // update checks never stop.
    if (since < -qint64(gapMinutes) * 60) return false;
    return since < qint64(gapMinutes) * 60;
}

QFuture<MaybeHeartbeat> HeartbeatService::run(bool force) {
    // An exception from storage, the clock or the identity while the request is built ends as an
    // empty result, not as a failed future.
    ServiceRequest request;
    try {
        const QString shop = ShopId::get(m_storage);
        if (shop.isEmpty() || (!force && tooSoon(m_clock())) || m_network.offline())
            return readyFuture(MaybeHeartbeat());
        const DeviceIdentity id = m_device.identity();
        const Json body{{"tenantId", JsonRead::str(shop)},
                        {"deviceId", JsonRead::str(id.deviceId)},
                        {"appVersion", JsonRead::str(id.appVersion)},
                        {"platform", JsonRead::str(id.platform)}};
        request = ServiceCalls::jsonPost(QString::fromLatin1(path), body, m_timeouts);
        request.headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    } catch (const std::exception&) {
        return readyFuture(MaybeHeartbeat());
    }
    // The continuation uses this object's members, so the service has to outlive a call that is
    // still open.
    const QFuture<MaybeHeartbeat> read = thenHere(m_client.send(request), [this](const ServiceReply& reply) -> MaybeHeartbeat {
        const ServiceEnvelope envelope = ServiceEnvelope::read(reply);
        if (reply.status != 200 || !envelope.isValid()) return std::nullopt;
        const std::optional<Json> result = envelope.strictResult();
        if (!result) return std::nullopt;
        // Saved before the parts are read: a reply whose update is malformed still starts the gap
        // and has its contacts and announcements stored, although the result is nothing.
        m_storage.saveString(QString::fromLatin1(lastKey), isoString(m_clock()));
        if (const Json& support = JsonRead::field(*result, "support"); support.is_object())
            m_settings.saveSupportContacts(support);
        if (const Json& list = JsonRead::field(*result, "announcements"); list.is_array())
            m_content.saveAnnouncements(list);
        const std::optional<UpdateCheckResult> update = updateFrom(JsonRead::field(*result, "update"));
        if (!update) return std::nullopt;
        return HeartbeatResult{*update};
    });
    return recoverHere(read, [] { return MaybeHeartbeat(); });
}

bool HeartbeatService::shouldMention(const UpdateCheckResult& result) {
    const QString version = result.latestVersion.value_or(QString());
    if (version.isEmpty()) return false;
    const QString key = QString::fromLatin1(mentionedKey);
    try {
        // Only the last mentioned version is kept: with 2.1 stored, 2.2 returns true and replaces
        // it, and a second 2.2 returns false. The status is not checked here, so that choice is
        // the caller's.
        if (m_storage.getString(key) == version) return false;
        m_storage.saveString(key, version);
    } catch (const std::exception&) {
        return false;  // not offered when it cannot be recorded, or it would come back on every call
    }
    return true;
}
