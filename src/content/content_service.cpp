/*
 * Fetches the help library over the network with a stored copy to fall back on, and keeps
 * announcements, closed ids and the video language in storage. announcements() combines the list
 * written by saveAnnouncements() with the ids written by dismiss() and tests them against the
 * clock on each call, so a note can start or end without a new save. The library calls turn a
 * storage failure into a fallback, while the other methods let it reach the caller.
 */
#include "content/content_service.h"

#include "net/service_envelope.h"
#include "net/storage_service.h"
#include "utils/futures.h"
#include "utils/json_read.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

ContentService::ContentService(StorageService& storage, DeviceService& device, ServiceClient client, Clock clock,
                               ServiceTimeouts timeouts)
    : m_storage(storage),
      m_device(device),
      m_client(std::move(client)),
      m_clock(std::move(clock)),
      m_timeouts(timeouts) {}

std::optional<HelpLibrary> ContentService::cachedLibrary() {
    try {
        const auto stored = m_storage.getString(QString::fromLatin1(helpVideosKey));
        if (!stored) return std::nullopt;
        return HelpLibrary::fromJson(JsonRead::decode(*stored));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QFuture<HelpLibrary> ContentService::helpVideos() {
    // Runs only when needed, so it returns what the cache holds at that moment, or an empty
    // library when there is no readable copy.
    auto fallback = [this] { return cachedLibrary().value_or(HelpLibrary{}); };
    ServiceRequest request;
    // Building the body uses the storage and the device, which may throw; the call then answers
    // from the cache and sends nothing.
    try {
        request = ServiceCalls::jsonPost(QString::fromLatin1(helpVideosPath),
                                         ServiceCalls::deviceBody(m_storage, m_device), m_timeouts);
    } catch (const std::exception&) {
        return readyFuture(fallback());
    }
    const QFuture<HelpLibrary> read = thenHere(m_client.send(request), [this, fallback](const ServiceReply& reply) {
        const ServiceEnvelope envelope = ServiceEnvelope::read(reply);
        const Json& data = envelope.rawResult();
        if (!envelope.isValid() || !data.is_object()) return fallback();
        // Read before it is cached: an unreadable reply leaves the cache as it was.
        const std::optional<HelpLibrary> lib = HelpLibrary::fromJson(data);
        if (!lib) return fallback();
        // A failed save costs only the copy for later calls; the library just read is still
        // returned.
        try {
            m_storage.saveString(QString::fromLatin1(helpVideosKey), JsonRead::encode(data));
        } catch (const std::exception&) {
        }
        return *lib;
    });
    // A failed send ends here as well, so the caller gets a library and not a network error.
    return recoverHere(read, [fallback] { return fallback(); });
}

QList<Announcement> ContentService::storedAnnouncements() {
    const Json list = JsonRead::decode(m_storage.getString(QString::fromLatin1(announcementsKey)).value_or(QString()));
    QList<Announcement> out;
    if (!list.is_array()) return out;
    for (const Json& item : list)
        if (auto a = Announcement::fromJson(item)) out.append(*a);
    return out;
}

QStringList ContentService::closedIds() {
    const Json list = JsonRead::decode(m_storage.getString(QString::fromLatin1(closedKey)).value_or(QString()));
    QStringList out;
    if (!list.is_array()) return out;
    for (const Json& id : list) out << JsonRead::text(id);
    return out;
}

QList<Announcement> ContentService::announcements() {
    // The time is taken once, so all announcements of one call are judged at the same moment.
    const QDateTime now = m_clock();
    const QStringList closed = closedIds();
    QList<Announcement> out;
    for (const Announcement& a : storedAnnouncements())
        if (a.liveAt(now) && !closed.contains(a.id)) out.append(a);
    return out;
}

// Each item passes through Announcement, so unreadable entries and unknown keys are not stored. A
// value that is not an array stores an empty list, which replaces the earlier announcements.
void ContentService::saveAnnouncements(const Json& raw) {
    Json kept = Json::array();
    if (raw.is_array())
        for (const Json& item : raw)
            if (auto a = Announcement::fromJson(item)) kept.push_back(a->toJson());
    m_storage.saveString(QString::fromLatin1(announcementsKey), JsonRead::encode(kept));
}

void ContentService::dismiss(const QString& id) {
    QStringList closed;
    for (const QString& c : closedIds())
        if (!closed.contains(c)) closed << c;
    // The id moves to the end, which keeps the list ordered from the oldest closing to the newest:
    // closing "a" in a, b, c gives b, c, a. The trim below can then drop from the front, and the
    // id just closed is the last to go.
    closed.removeAll(id);
    closed << id;
    while (closed.size() > maxClosed) closed.removeFirst();
    Json out = Json::array();
    for (const QString& c : closed) out.push_back(JsonRead::str(c));
    m_storage.saveString(QString::fromLatin1(closedKey), JsonRead::encode(out));
}

QString ContentService::videoLanguage() {
    const QString code = m_storage.getString(QString::fromLatin1(videoLanguageKey)).value_or(QString());
    // An empty stored code counts as none chosen.
    return code.isEmpty() ? QStringLiteral("ml") : code;
}

void ContentService::setVideoLanguage(const QString& code) {
    m_storage.saveString(QString::fromLatin1(videoLanguageKey), code);
}
