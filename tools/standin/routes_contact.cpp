// Support requests sent from the app; kept in contact_requests.json.
#include "standin/routes.h"

namespace standin {

// Registers one public POST route, open without a shop check, that wants a non-empty text message,
// then reads the stored list, appends the request and writes the whole list back.
void addContactRoutes(Routes& routes) {
    routes.add("POST", QStringLiteral("/api/v1/public/contact"), [](Context& ctx, const Request& r) {
        const Json body = r.json();
        if (!body.is_object() || !body.contains("message") || !body["message"].is_string() ||
            body["message"].get<std::string>().empty())
            return Reply::refuse({QStringLiteral("Write a message.")});
        Json all = ctx.state.read(QStringLiteral("contact_requests.json"), Json::array());
        if (!all.is_array()) all = Json::array();
        // The whole body is kept, extra fields included; a receivedAt sent with it is overwritten.
        Json entry = body;
        entry["receivedAt"] = isoText(ctx.now).toStdString();
        all.push_back(entry);
        ctx.state.write(QStringLiteral("contact_requests.json"), all);
        return Reply::ok();
    });
}

}  // namespace standin
