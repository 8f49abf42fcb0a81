#pragma once

#include "standin/standin.h"

// The shops' online order pages ("/api/v1/device/shop") and QR menus
// ("/api/v1/device/menu"). Each shop has one page and one menu; the first publish hands
// out a slug made from the shop's name (unique among pages, and among menus), which the
// shop keeps for good. A publish without "products" (or "items") changes the settings
// and keeps the products. Photos are kept by dish key and answered with a plain-http
// address. Orders come from the test hooks (as customers would place them) and are
// answered by "/orders" when changed at or after "since".
namespace standin::online {

inline constexpr const char* shopPath = "/api/v1/device/shop";
inline constexpr const char* menuPath = "/api/v1/device/menu";
// The service takes photos up to this size.
inline constexpr int maxPhotoBytes = 389120;

// A customer's order for a shop: "orderNo" ("W" and a number of the shop's own) and
// "status" ("new") are given when missing, "createdAt" is the time. Gives the order as
// "/orders" sends it.
Json addOrder(StandIn& standIn, const QString& shop, Json order, const QDateTime& at = QDateTime::currentDateTime());
// Changes an order's status as a customer cancelling or the service would; false when
// the shop has no such order.
bool setOrderStatus(StandIn& standIn, const QString& shop, const QString& orderNo, const QString& status,
                    const QDateTime& at = QDateTime::currentDateTime());
// What the shop has published: {"slug", "page" (or "menu"): the last settings,
// "products" (or "items")}; null before its first publish.
Json page(StandIn& standIn, const QString& shop);
Json menu(StandIn& standIn, const QString& shop);
// The dish photos received for a shop: {"<dish key>": {"type", "size", "uploads"}}.
Json photos(StandIn& standIn, const QString& shop);

}  // namespace standin::online

namespace standin {
void addOnlineRoutes(Routes& routes);
}
