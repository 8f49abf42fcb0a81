/*
 * Joins the route functions of the features into one table and gives their handlers a common shop
 * lookup. A handler passes its body to registeredShop, which reads shops.json anew, and answers
 * with unknownShop when no shop comes back.
 */
#include "standin/routes.h"

#include "standin/cloud_files.h"
#include "standin/routes_broadcast.h"
#include "standin/routes_online.h"

namespace standin {

void addRoutes(Routes& routes) {
    addControlRoutes(routes);
    addDeviceRoutes(routes);
    addPinRoutes(routes);
    addContactRoutes(routes);
    addWhatsAppRoutes(routes);
    addBroadcastRoutes(routes);
    addCloudRoutes(routes);
    addOnlineRoutes(routes);
    addLibraryRoutes(routes);
}

Json shops(const Context& ctx) {
    // A missing or malformed file counts as no shops, so callers can use contains without checking
    // the type.
    Json all = ctx.state.read(QStringLiteral("shops.json"), Json::object());
    return all.is_object() ? all : Json::object();
}

std::optional<QString> registeredShop(const Context& ctx, const Json& body) {
    if (!body.is_object() || !body.contains("tenantId") || !body["tenantId"].is_string()) return std::nullopt;
    const std::string id = body["tenantId"].get<std::string>();
    if (!shops(ctx).contains(id)) return std::nullopt;
    return QString::fromStdString(id);
}

Reply unknownShop() { return Reply::refuse({QStringLiteral("This Shop ID is not registered with zarvel.")}); }

QString isoText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

}  // namespace standin
