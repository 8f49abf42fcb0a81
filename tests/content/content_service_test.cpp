/*
 * Tests how help videos and shop announcements are read, stored and handed on. The service tests
 * build a fixture in which one service talks to a test server and keeps its data in the device's
 * storage. Video tests serve a JSON library, fetch it through the service and compare what
 * survives; when the reply fails or cannot be read, the stored copy has to answer. Announcement
 * tests save a list, then move a manual clock or close entries. The controller test also needs the
 * Qt event loop, because stored values reach a controller only after its construction.
 */
#include "content/content_controllers.h"
#include "content/content_service.h"

#include "support/service_support.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString kVideos = QStringLiteral("/api/v1/device/help/videos");

Json version(const char* lang, const char* url) { return {{"lang", lang}, {"url", url}}; }

// Holds five videos of which three are usable: one has only an http address and one an empty
// title. The parser also has to skip the plain string among the languages and to read the version
// without a lang as English.
Json library(const char* title) {
    return {{"languages", {{{"code", "ml"}, {"nativeName", "മലയാളം"}}, {{"code", "en"}, {"nativeName", "English"}},
                           {{"code", "hi"}, {"nativeName", "हिन्दी"}}, "skipped"}},
            {"topics", {{{"code", "start"}, {"name", "Start"}, {"nameMl", "തുടക്കം"}}}},
            {"videos",
             {{{"title", title}, {"titleMl", "ബിൽ"}, {"versions", {version("en", "https://youtu.be/abcdef1"),
                                                                  version("ml", "https://youtu.be/abcdef2")}}},
              {{"title", "Insecure"}, {"versions", {version("en", "http://videos.zarvel.app/1.mp4")}}},
              {{"title", ""}, {"versions", {version("en", "https://videos.zarvel.app/2.mp4")}}},
              {{"title", "Tamil only"}, {"topic", "print"}, {"versions", {version("ta", "https://videos.zarvel.app/ta.mp4")}}},
              {{"title", "Later wins"},
               {"versions", {version("ml", "https://v.zarvel.app/old.mp4"), {{"url", "https://v.zarvel.app/en.mp4"}},
                             version("ml", "https://v.zarvel.app/new.mp4")}}}}}};
}

// The service is built from dev, standIn and time, so it has to stay the last member: members are
// initialised in the order of their declaration.
struct Content {
    StandInFixture standIn;
    ServiceDevice dev;
    ManualClock time;
    ContentService service{dev.storage, dev.device, standIn.client(), time.clock(), ServiceTimeouts::both(20s)};

    Content() { dev.setShop(); }
    void serve(const Json& lib) { standIn.server().state().write("help_videos.json", lib); }
    HelpLibrary videos() { return awaitFuture(service.helpVideos()); }
    // Each call asks the service again through videos(), so the titles show what the server or the
    // cache gives at that moment.
    QStringList titles() {
        QStringList out;
        for (const HelpVideo& v : videos().videos) out << v.title;
        return out;
    }
};

TEST(HelpLibrary, ReadsTheServiceLibraryAndCachesIt) {
    Content c;
    c.serve(library("First bill"));
    const HelpLibrary lib = c.videos();
    // The dumps are compared as text and ordered_json keeps insertion order, so the order of the
    // three keys is part of the check.
    EXPECT_EQ(c.standIn.onlyBody(kVideos).dump(), Json({{"tenantId", "shop-1"},
                                                        {"deviceId", c.dev.deviceId().toStdString()},
                                                        {"appVersion", "2.3.0"}})
                                                      .dump());
    ASSERT_EQ(lib.videos.size(), 3);  // insecure and untitled videos are dropped
    EXPECT_EQ(lib.languages.size(), 3);
    EXPECT_EQ(lib.topics[0].nameMl, "തുടക്കം");
    const HelpVideo& first = lib.videos[0];
    // The served video names no topic and still comes out under "start".
    EXPECT_EQ(first.topic, "start");
    EXPECT_EQ(first.titleFor("ml"), "ബിൽ");
    EXPECT_EQ(lib.videos[1].titleFor("ml"), "Tamil only");
    const HelpVideo& later = lib.videos[2];
    // Three served versions become two: the second "ml" address replaces the first but keeps its
    // place at the front, and the one without a language follows as "en".
    ASSERT_EQ(later.versions.size(), 2);
    EXPECT_EQ(later.versions[0], qMakePair(QString("ml"), QString("https://v.zarvel.app/new.mp4")));
    EXPECT_EQ(later.versions[1].first, "en");
    // Hindi has no video.
    QStringList spoken;
    for (const HelpLanguage& l : lib.spoken()) spoken << l.code;
    EXPECT_EQ(spoken, (QStringList{"ml", "en"}));

    EXPECT_TRUE(c.dev.storage.getString("help_videos"));
    c.standIn.server().inject("", standin::Fault::silence());
    // A new service on the same storage holds nothing from the first one. With the server silent,
    // the titles can come only from the stored copy, and the 300 ms limit keeps the wait short.
    ContentService quick(c.dev.storage, c.dev.device, c.standIn.client(), c.time.clock(), {20s, 300ms});
    QStringList cached;
    for (const HelpVideo& v : awaitFuture(quick.helpVideos()).videos) cached << v.title;
    EXPECT_EQ(cached, (QStringList{"First bill", "Tamil only", "Later wins"}));
}

TEST(HelpLibrary, LanguageChoiceFallsBackToEnglishThenTheFirst) {
    HelpVideo mlOnly{"A", "", "start", {{"ml", "https://x.app/ml"}}};
    HelpVideo both{"B", "", "start", {{"ml", "https://x.app/ml"}, {"en", "https://x.app/en"}}};
    HelpVideo tamil{"C", "", "start", {{"ta", "https://x.app/ta"}}};
    EXPECT_EQ(mlOnly.urlFor("en"), "https://x.app/ml");
    // Hindi is missing, so English wins although Malayalam stands first in the list. Only without
    // English does the first version count, as with the Tamil video below.
    EXPECT_EQ(both.urlFor("hi"), "https://x.app/en");
    EXPECT_EQ(both.urlFor("ml"), "https://x.app/ml");
    EXPECT_EQ(tamil.langFor("ml"), "ta");
}

TEST(HelpLibrary, YoutubeIsRecognisedByHost) {
    // Each case gives the address, whether its host is YouTube, and the id expected from it. The
    // two answers are separate: a channel page is on YouTube but has no video id, while a YouTube
    // name in the path, in the query or inside a longer host name does not count.
    const std::tuple<const char*, bool, std::optional<QString>> cases[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", true, "dQw4w9WgXcQ"},
        {"https://youtube.com/shorts/abc_DEF-12?feature=x", true, "abc_DEF-12"},
        {"https://m.youtube.com/embed/abcdef", true, "abcdef"},
        {"https://youtu.be/abcdefg?t=10", true, "abcdefg"},
        {"https://youtu.be/abc", true, std::nullopt},  // too short
        {"https://www.youtube.com/channel/UC123456", true, std::nullopt},
        {"https://evil.example/youtube.com/watch?v=abcdefgh", false, std::nullopt},
        {"https://youtube.com.evil.example/watch?v=abcdefgh", false, std::nullopt},
        {"https://notyoutube.com/watch?v=abcdefgh", false, std::nullopt},
        {"https://videos.zarvel.app/1.mp4?ref=youtu.be", false, std::nullopt},
    };
    for (const auto& [url, youtube, id] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(HelpVideo::isYoutube(url), youtube);
        EXPECT_EQ(HelpVideo::youtubeId(url), id);
    }
}

TEST(HelpLibrary, AnUnreadableReplyKeepsThePreviousCache) {
    Content c;
    c.serve(library("First bill"));
    // Fills the cache that the rest of the test falls back on, hence the ASSERT.
    ASSERT_EQ(c.titles().size(), 3);
    // Each reply is valid JSON with a wrong type inside: a string for the languages, a string for
    // the versions, or an object for the videos. One such field makes the whole reply unusable.
    const Json unreadable[] = {
        {{"languages", "ml,en"}, {"videos", Json::array()}},
        {{"videos", {{{"title", "Bad"}, {"versions", "https://x.app/v"}}}}},
        {{"videos", {{"not", "a list"}}}, {"topics", 3}},
    };
    for (const Json& bad : unreadable) {
        SCOPED_TRACE(bad.dump());
        c.serve(bad);
        EXPECT_EQ(c.titles(), (QStringList{"First bill", "Tamil only", "Later wins"}));
    }
    // A reply that does not count, and no shop id, both fall back to the cache.
    c.standIn.server().inject("", standin::Fault::status(200, R"({"isValid":true,"data":{"result":[]}})", "application/json"));
    EXPECT_EQ(c.titles().size(), 3);
    // Both are cleared so that the next fallback is due to the missing shop id alone, and the
    // request list shows only what is sent from here on.
    c.standIn.server().clearFaults();
    c.standIn.server().clearRequests();
    c.dev.storage.remove("tenant_id");
    EXPECT_EQ(c.titles().size(), 3);
    EXPECT_TRUE(c.standIn.server().requests().isEmpty());
    // Without a cache, the empty library.
    c.dev.storage.remove("help_videos");
    EXPECT_TRUE(c.videos().videos.isEmpty());
}

TEST(Announcements, LiveFromTheStartUntilTheEnd) {
    Content c;
    const QDateTime now = c.time.now;
    // Covers both edges of the time window, a numeric id, a title with spaces around it and an end
    // written in UTC. That end must be converted: read as local time at UTC+5:30, one hour ahead
    // would look like four and a half hours ago.
    c.service.saveAnnouncements({
        {{"id", "starts-now"}, {"title", "Starts"}, {"startsAt", isoString(now).toStdString()}},
        {{"id", "ends-now"}, {"title", "Ends"}, {"endsAt", isoString(now).toStdString()}},
        {{"id", 7}, {"title", " Open "}, {"tone", "offer"}},
        {{"id", "later"}, {"title", "Later"}, {"startsAt", isoString(now.addSecs(60)).toStdString()}},
        {{"id", "zoned"}, {"title", "UTC end"}, {"endsAt", now.addSecs(3600).toUTC().toString(Qt::ISODate).toStdString()}},
        {{"id", "blank"}, {"title", "   "}},
        {{"title", "No id"}},
        "not an object",
    });
    QStringList ids;
    for (const Announcement& a : c.service.announcements()) ids << a.id;
    // The start is inclusive and the end exclusive, so of the two entries set to this very moment
    // only "starts-now" is live. Entries with a blank title, without an id or of another type are
    // dropped.
    EXPECT_EQ(ids, (QStringList{"starts-now", "7", "zoned"}));
    const Announcement open = c.service.announcements()[1];
    EXPECT_EQ(open.title, "Open");
    EXPECT_EQ(open.tone, "offer");
    EXPECT_EQ(c.service.announcements()[0].tone, "info");
    EXPECT_EQ(Announcement::fromJson(open.toJson()), open);
    EXPECT_EQ(open.toJson().dump(), R"({"id":"7","title":"Open","message":"","buttonLabel":"","buttonLink":"",)"
                                    R"("tone":"offer","startsAt":null,"endsAt":null})");

    c.time.now = now.addSecs(60);  // "later" starts
    EXPECT_EQ(c.service.announcements().size(), 4);
    c.dev.storage.saveString("announcements", "{broken");
    EXPECT_TRUE(c.service.announcements().isEmpty());
}

TEST(Announcements, TheNewestHundredClosedIdsAreKept) {
    Content c;
    c.service.saveAnnouncements({{{"id", "a0"}, {"title", "First"}}, {{"id", "a1"}, {"title", "Second"}}});
    // Closes a0 to a100, 101 ids for 100 places, so the oldest falls out at the front. Ids without
    // a saved announcement are recorded too.
    for (int i = 0; i < 101; ++i) c.service.dismiss(QStringLiteral("a%1").arg(i));
    const Json closed = JsonRead::decode(*c.dev.storage.getString("announcements_closed"));
    ASSERT_EQ(closed.size(), 100u);
    EXPECT_EQ(closed.front(), "a1");
    EXPECT_EQ(closed.back(), "a100");
    // a0 was pushed out and shows again; a1 stays closed.
    ASSERT_EQ(c.service.announcements().size(), 1);
    EXPECT_EQ(c.service.announcements()[0].id, "a0");
    // Closing one twice keeps one entry.
    c.service.dismiss("a50");
    EXPECT_EQ(JsonRead::decode(*c.dev.storage.getString("announcements_closed")).size(), 100u);
}

TEST(ContentControllers, LoadAtOnceAndChangeBeforeStoring) {
    Content c;
    c.service.saveAnnouncements({{{"id", "a"}, {"title", "A"}}, {{"id", "b"}, {"title", "B"}}});
    c.service.setVideoLanguage("en");
    AnnouncementsController announcements(c.service);
    VideoLanguageController language(c.service);
    // The controllers still show their defaults here, although other values are stored: loading
    // waits for the event loop, which has not run yet. That is also why the spy created below
    // cannot miss the signal.
    EXPECT_TRUE(announcements.state().isEmpty());
    EXPECT_EQ(language.state(), "ml");
    QSignalSpy loaded(&announcements, &AnnouncementsController::changed);
    ASSERT_TRUE(loaded.wait(kHungWaitMs));
    EXPECT_EQ(announcements.state().size(), 2);
    EXPECT_EQ(language.state(), "en");

    announcements.dismiss("a");
    ASSERT_EQ(announcements.state().size(), 1);
    EXPECT_EQ(c.service.announcements().size(), 1);
    language.set("ml");
    EXPECT_EQ(c.service.videoLanguage(), "ml");

    // A choice made before the stored code loads is not overwritten by it.
    VideoLanguageController early(c.service);
    // The stored code is "ml" by now. The pending load runs inside processEvents(), and the state
    // would turn back to "ml" if it overwrote the choice.
    early.set("hi");
    QCoreApplication::processEvents();
    EXPECT_EQ(early.state(), "hi");
}

}  // namespace
