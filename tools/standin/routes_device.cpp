// The device status call and the help-video library.
#include "standin/routes.h"

namespace standin {

namespace {

// Answers the two device calls from JSON files in the state, with the defaults built here passed
// to the read as the fallback. Each route first resolves the body to a registered shop and stops
// with unknownShop() when there is none. Neither route writes a file.
Json defaultHeartbeat() {
    return Json{{"update", {{"status", "none"}}},
                {"announcements", Json::array()},
                {"support",
                 {{"whatsapp", "919000000000"},
                  {"phone", "+91 90000 00000"},
                  {"email", "support@zarvel.app"},
                  {"hours", "Mon–Sat, 9 am to 7 pm"}}}};
}

// A braced list whose elements are all pairs starting with a string becomes an object, other lists
// become arrays. The single topic and the single video therefore need one more pair of braces to
// stay lists. The video's "topic" must equal a topic's "code".
Json defaultLibrary() {
    return Json{{"languages", {{{"code", "ml"}, {"nativeName", "മലയാളം"}}, {{"code", "en"}, {"nativeName", "English"}}}},
                {"topics", {{{"code", "start"}, {"name", "Getting started"}, {"nameMl", "തുടക്കം"}}}},
                {"videos",
                 {{{"title", "Your first bill"},
                   {"titleMl", "ആദ്യത്തെ ബിൽ"},
                   {"topic", "start"},
                   {"versions",
                    {{{"lang", "en"}, {"url", "https://www.youtube.com/watch?v=zarvel0001"}},
                     {{"lang", "ml"}, {"url", "https://www.youtube.com/watch?v=zarvel0002"}}}}}}}};
}

}  // namespace

void addDeviceRoutes(Routes& routes) {
    // The reply's result comes from heartbeat.json (written by tests or by hand).
    routes.add("POST", QStringLiteral("/api/v1/device/heartbeat"), [](Context& ctx, const Request& r) {
        if (!registeredShop(ctx, r.json())) return unknownShop();
        return Reply::ok(ctx.state.read(QStringLiteral("heartbeat.json"), defaultHeartbeat()));
    });
    routes.add("POST", QStringLiteral("/api/v1/device/help/videos"), [](Context& ctx, const Request& r) {
        if (!registeredShop(ctx, r.json())) return unknownShop();
        return Reply::ok(ctx.state.read(QStringLiteral("help_videos.json"), defaultLibrary()));
    });
}

}  // namespace standin
