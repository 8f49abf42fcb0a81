#include "content/heartbeat_service.h"

#include "content/content_service.h"
#include "net/settings_service.h"
#include "support/service_support.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString kHeartbeatPath = QStringLiteral("/api/v1/device/heartbeat");

// The service is built from the members above it, so it stays last: members are initialised in
// declaration order and destroyed in reverse.
struct Heartbeat {
    StandInFixture standIn;
    ServiceDevice dev;
    ManualClock time;
    FakeNetworkStatus network;
    SettingsService settings{dev.storage};
    ContentService content{dev.storage, dev.device, standIn.client(), time.clock()};
    HeartbeatService service{dev.storage,   settings, content, dev.device, network, standIn.client(), time.clock(),
                             ServiceTimeouts::both(20s)};

    // Without a valid shop id run() makes no request, so every fixture starts with one.
    Heartbeat() { dev.setShop(); }

    // The result the stand-in sends in its next replies.
    void replyWith(const Json& result) { standIn.server().state().write("heartbeat.json", result); }
    // Empty both when the call was skipped and when it failed; calls() tells the two apart.
    std::optional<HeartbeatResult> run(bool force = false) { return awaitFuture(service.run(force)); }
    int calls() { return int(standIn.server().requests(kHeartbeatPath).size()); }
    std::optional<QString> stored(const char* key) { return dev.storage.getString(key); }
    void setLast(const QDateTime& t) { dev.storage.saveString("last_heartbeat_at", isoString(t)); }
};

TEST(HeartbeatService, SendsTheShopAndDeviceAndStoresWhatAValidReplyCarries) {
    Heartbeat h;
    // Mixes plain values with odd ones: a version sent as a number, null release notes, an
    // announcement without a title and a key the service doesn't know.
    h.replyWith({{"support", {{"whatsapp", "918888888888"}, {"phone", "+91 88888 88888"}}},
                 {"announcements", {{{"id", "a1"}, {"title", "Diwali offer"}}, {{"id", "bad"}}}},
                 {"update",
                  {{"status", "optional"},
                   {"latestVersion", 2},
                   {"downloadUrl", "https://zarvel.app/download"},
                   {"releaseNotes", nullptr},
                   {"message", "New printer support"}}},
                 {"other", "ignored"}});
    const auto result = h.run();
    ASSERT_TRUE(result);
    const UpdateCheckResult& u = result->update;
    EXPECT_EQ(u.status, UpdateStatus::optional);
    EXPECT_EQ(u.latestVersion, "2");
    EXPECT_EQ(u.downloadUrl, "https://zarvel.app/download");
    EXPECT_EQ(u.releaseNotes, std::nullopt);
    EXPECT_EQ(u.message, "New printer support");
    EXPECT_TRUE(u.canAct());

    const standin::Request sent = h.standIn.server().requests(kHeartbeatPath).first();
    EXPECT_EQ(sent.header("accept"), "application/json");
    // Comparing dumps also pins the key order and rules out extra fields.
    EXPECT_EQ(sent.json().dump(), Json({{"tenantId", "shop-1"},
                                        {"deviceId", h.dev.deviceId().toStdString()},
                                        {"appVersion", "2.3.0"},
                                        {"platform", "windows"}})
                                      .dump());

    EXPECT_EQ(h.stored("last_heartbeat_at"), isoString(h.time.now));
    EXPECT_EQ(h.settings.supportContacts().whatsapp, "918888888888");
    // The reply named no email, so the built-in one still shows.
    EXPECT_EQ(h.settings.supportContacts().email, SupportContacts::builtIn().email);
    const QList<Announcement> shown = h.content.announcements();
    // Two were sent, but the one with only an id is not shown.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, "Diwali offer");
}

TEST(HeartbeatService, UpdateStatusAndLinkRules) {
    struct Case {
        Json update;
        UpdateStatus status;
        bool canAct;
    };
    const Case cases[] = {
        {Json(), UpdateStatus::none, false},
        {{{"status", "mandatory"}, {"downloadUrl", "https://zarvel.app/get"}}, UpdateStatus::mandatory, true},
        {{{"status", "Mandatory"}, {"downloadUrl", "https://zarvel.app/get"}}, UpdateStatus::none, true},
        {{{"status", "mandatory"}, {"downloadUrl", ""}}, UpdateStatus::mandatory, false},
        {{{"status", "mandatory"}, {"downloadUrl", "file:///tmp/zarvel.exe"}}, UpdateStatus::mandatory, false},
        {{{"status", "optional"}, {"downloadUrl", "http://zarvel.app/get"}}, UpdateStatus::optional, false},
        {{{"status", "optional"}, {"downloadUrl", "https:///get"}}, UpdateStatus::optional, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update.dump());
        // A new fixture for each case, since a good reply stores its time and would hold back the
        // next unforced run.
        Heartbeat h;
        Json result = Json::object();
        // The null case leaves the key out altogether instead of sending null.
        if (!c.update.is_null()) result["update"] = c.update;
        h.replyWith(result);
        const auto r = h.run();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->update.status, c.status);
        EXPECT_EQ(r->update.canAct(), c.canAct);
    }
}

TEST(HeartbeatService, RunsAtMostEveryThirtyMinutesUnlessForced) {
    struct Case {
        const char* name;
        std::optional<qint64> lastSecsAgo;  // none: unreadable text stored
        bool force;
        bool calls;
    };
    // The rows at 29 and 31 minutes sit on either side of the limit. A stored time slightly in the
    // future still holds the call back, but one two days ahead does not, or a clock set back would
    // silence the heartbeat until that time came round again.
    const Case cases[] = {
        {"29 minutes ago", 29 * 60, false, false},
        {"29 minutes ago, forced", 29 * 60, true, true},
        {"31 minutes ago", 31 * 60, false, true},
        {"unreadable", std::nullopt, false, true},
        {"20 minutes ahead", -20 * 60, false, false},
        {"two days ahead (clock set back)", -2 * 24 * 3600, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heartbeat h;
        if (c.lastSecsAgo)
            h.setLast(h.time.now.addSecs(-*c.lastSecsAgo));
        else
            h.dev.storage.saveString("last_heartbeat_at", "yesterday");
        const auto before = h.stored("last_heartbeat_at");
        const auto result = h.run(c.force);
        EXPECT_EQ(h.calls(), c.calls ? 1 : 0);
        EXPECT_EQ(result.has_value(), c.calls);
        // A skipped run must leave the stored time as it was; moving it would put off the next
        // call.
        EXPECT_EQ(h.stored("last_heartbeat_at"), c.calls ? isoString(h.time.now) : before);
    }
}

TEST(HeartbeatService, NoShopOrOfflineMakesNoRequest) {
    Heartbeat h;
    h.network.isOffline = true;
    // Forced, here and below, so that the thirty-minute limit can't be what stops the request.
    EXPECT_FALSE(h.run(true));
    h.network.isOffline = false;
    h.dev.storage.saveString("tenant_id", "");
    EXPECT_FALSE(h.run(true));
    h.dev.storage.saveString("tenant_id", "shop/../1");  // not a shop id
    EXPECT_FALSE(h.run(true));
    EXPECT_EQ(h.calls(), 0);
    EXPECT_FALSE(h.stored("last_heartbeat_at"));
}

TEST(HeartbeatService, OnlyAValidReplyCountsAndStoresAnything) {
    // Stored beforehand so that a wrongly accepted reply shows: several faults carry an empty
    // announcements list, which would bring the count down to 0.
    const Json stored = Json::array({{{"id", "keep"}, {"title", "Kept"}}});
    struct Case {
        const char* name;
        std::function<void(standin::StandIn&)> arrange;
    };
    const Case cases[] = {
        {"status 201", [](standin::StandIn& s) {
             s.inject("", standin::Fault::status(201, R"({"isValid":true,"data":{"result":{"announcements":[]}}})"));
         }},
        {"isValid text", [](standin::StandIn& s) { s.inject("", standin::Fault::badEnvelope()); }},
        {"data not an object", [](standin::StandIn& s) {
             s.inject("", standin::Fault::status(200, R"({"isValid":true,"data":[{"announcements":[]}]})"));
         }},
        {"HTML 502", [](standin::StandIn& s) { s.inject("", standin::Fault::nonJson(502)); }},
        {"unknown shop", [](standin::StandIn& s) { s.state().write("shops.json", Json::object()); }},
        {"silence", [](standin::StandIn& s) { s.inject("", standin::Fault::silence()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heartbeat h;
        h.content.saveAnnouncements(stored);
        // Shares the fixture's stores but has a second timeout of 300 ms instead of 20 s, so the
        // silence case ends soon.
        HeartbeatService quick(h.dev.storage, h.settings, h.content, h.dev.device, h.network, h.standIn.client(),
                               h.time.clock(), {20s, 300ms});
        c.arrange(h.standIn.server());
        EXPECT_FALSE(awaitFuture(quick.run()));
        // The request did go out, so the empty result comes from the reply and not from a skipped
        // run.
        EXPECT_EQ(h.calls(), 1);
        // With no time stored, the next unforced run is free to try again at once.
        EXPECT_FALSE(h.stored("last_heartbeat_at"));
        EXPECT_EQ(h.content.announcements().size(), 1);
    }
}

TEST(HeartbeatService, AnnouncementsAreReplacedOnlyByAnArray) {
    Heartbeat h;
    h.content.saveAnnouncements(Json::array({{{"id", "a"}, {"title", "Old"}}}));
    // This id matches no announcement here; it has to outlive the list being replaced.
    h.content.dismiss("closed-1");
    h.replyWith({{"announcements", "not a list"}});
    ASSERT_TRUE(h.run(true));
    EXPECT_EQ(h.content.announcements().size(), 1);
    // An "update" that is not an object makes the reply unreadable, after the rest was stored.
    h.replyWith({{"announcements", Json::array()}, {"update", "soon"}});
    // Forced because the run above stored the current time and the clock has not moved since.
    EXPECT_FALSE(h.run(true));
    EXPECT_TRUE(h.content.announcements().isEmpty());
    EXPECT_EQ(h.stored("announcements_closed"), R"(["closed-1"])");
}

TEST(HeartbeatService, ShouldMentionOncePerVersion) {
    Heartbeat h;
    auto offer = [](std::optional<QString> version) {
        UpdateCheckResult r;
        r.status = UpdateStatus::optional;
        r.latestVersion = std::move(version);
        return r;
    };
    // Asking also records the version, so the same question gets a different answer the second
    // time.
    EXPECT_TRUE(h.service.shouldMention(offer("2.4.0")));
    EXPECT_FALSE(h.service.shouldMention(offer("2.4.0")));
    EXPECT_FALSE(h.service.shouldMention(offer("2.4.0")));
    EXPECT_TRUE(h.service.shouldMention(offer("2.5.0")));
    // Without a version there is nothing to remember, so the offer is not mentioned at all.
    EXPECT_FALSE(h.service.shouldMention(offer(std::nullopt)));
    EXPECT_FALSE(h.service.shouldMention(offer("")));
    // The two offers without a version did not overwrite the last one mentioned.
    EXPECT_EQ(h.stored("update_mentioned_version"), "2.5.0");
}

}  // namespace
