#pragma once

#include "content/announcement.h"
#include "content/help_library.h"
#include "net/service_client.h"
#include "utils/clock.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <nlohmann/json_fwd.hpp>

class DeviceService;
class StorageService;

// The content the maker publishes for every shop: the how-to video library (fetched on
// demand and cached for offline use), the announcements the status call delivers, and
// the chosen video language.
class ContentService {
public:
    static constexpr const char* helpVideosPath = "/api/v1/device/help/videos";
    static constexpr const char* helpVideosKey = "help_videos";
    static constexpr const char* videoLanguageKey = "video_language";
    static constexpr const char* announcementsKey = "announcements";
    static constexpr const char* closedKey = "announcements_closed";
    static constexpr int maxClosed = 100;
    static ServiceTimeouts defaultTimeouts() { return ServiceTimeouts::both(std::chrono::seconds(12)); }

    ContentService(StorageService& storage, DeviceService& device, ServiceClient client = {},
                   Clock clock = systemClock(), ServiceTimeouts timeouts = defaultTimeouts());

    // The service's library when the shop is set up and the reply is valid and
    // readable (then it is cached); otherwise the cached one, else the empty library.
    // Never fails.
    QFuture<HelpLibrary> helpVideos();

    // The stored announcements live now and not closed, in stored order.
    QList<Announcement> announcements();
    // Replaces the stored announcements with the readable ones of the status reply's
    // array (an empty array clears them).
    void saveAnnouncements(const nlohmann::ordered_json& raw);
    // Records a closed announcement; the newest 100 closed ids are kept.
    void dismiss(const QString& id);

    // The stored code, "ml" when none.
    QString videoLanguage();
    void setVideoLanguage(const QString& code);

private:
    std::optional<HelpLibrary> cachedLibrary();
    QList<Announcement> storedAnnouncements();
    QStringList closedIds();

    StorageService& m_storage;
    DeviceService& m_device;
    ServiceClient m_client;
    Clock m_clock;
    ServiceTimeouts m_timeouts;
};
