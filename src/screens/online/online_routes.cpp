/*
 * Ties the three online and QR menu routes to functions that make their pages, so a page is built
 * anew whenever its function runs, with the container handed in.
 */
#include "screens/online/online_routes.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/online/online_orders_screen.h"
#include "screens/online/qr_menu_preview.h"
#include "screens/online/qr_menu_screen.h"

void registerOnlineScreens(ScreenRoutes& routes) {
    routes.add(Route::onlineOrdersScreen, [](ProviderContainer& c) { return new OnlineOrdersScreen(c); });
    routes.add(Route::qrMenuScreen, [](ProviderContainer& c) { return new QrMenuScreen(c); });
    routes.add(Route::qrMenuPreview, [](ProviderContainer& c) { return new QrMenuPreview(c); });
}
