// Control routes for a person or a script driving the running stand-in, e.g.
//   curl -X POST localhost:8787/__standin/fault -d '{"path":"/api/v1/device/heartbeat","kind":"silence","times":1}'
#include "standin/routes.h"

namespace standin {

void addControlRoutes(Routes& routes) {
    routes.add("POST", QStringLiteral("/__standin/fault"), [](Context& ctx, const Request& r) {
        const Json spec = r.json();
        const std::optional<Fault> fault = Fault::fromJson(spec);
        if (!fault) return Reply::refuse({QStringLiteral("kind: delay, silence, status, nonJson, badEnvelope, drop, lostReply, stallBody or slowBody")});
        // A missing path becomes an empty one, which the log line words as "every path".
        const QString path = QString::fromStdString(spec.value("path", std::string()));
        ctx.standIn.inject(path, *fault);
        ctx.log(QStringLiteral("fault set for %1: %2").arg(path.isEmpty() ? QStringLiteral("every path") : path,
                                                            QString::fromUtf8(r.body)));
        return Reply::ok();
    });
    routes.add("DELETE", QStringLiteral("/__standin/fault"), [](Context& ctx, const Request&) {
        ctx.standIn.clearFaults();
        ctx.log(QStringLiteral("faults cleared"));
        return Reply::ok();
    });
    routes.add("GET", QStringLiteral("/__standin/requests"), [](Context& ctx, const Request&) {
        Json out = Json::array();
        // Bodies pass through QString::fromUtf8(), which swaps invalid bytes for replacement
        // characters, so binary data still ends up as valid UTF-8 in the JSON text.
        for (const Request& q : ctx.standIn.requests())
            out.push_back({{"at", isoText(q.at).toStdString()},
                           {"method", q.method.toStdString()},
                           {"path", q.path.toStdString()},
                           {"body", QString::fromUtf8(q.body).toStdString()}});
        return Reply::json(200, out);
    });
}

}  // namespace standin
