#include "screens/online/online_routes.h"

#include "screens/common/screen_routes.h"
#include "screens/online/online_orders_screen.h"
#include "screens/online/qr_menu_preview.h"
#include "screens/online/qr_menu_screen.h"

void registerOnlineScreens(ScreenRoutes& routes) {
    routes.add(QStringLiteral("OnlineOrdersScreen"), [](ProviderContainer& c) { return new OnlineOrdersScreen(c); });
    routes.add(QStringLiteral("QrMenuScreen"), [](ProviderContainer& c) { return new QrMenuScreen(c); });
    routes.add(QStringLiteral("QrMenuPreview"), [](ProviderContainer& c) { return new QrMenuPreview(c); });
}
