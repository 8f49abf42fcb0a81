/*
 * Ties two route names to the same bills screen, once as a page and once as a main-screen slot;
 * each builder call makes a new screen.
 */
#include "screens/bills/bill_routes.h"

#include "screens/bills/sales_history_screen.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"

void registerBillScreens(ScreenRoutes& routes) {
    routes.add(Route::salesHistoryScreen, [](ProviderContainer& c) { return new SalesHistoryScreen(c); });
    // The bills as a slot of the main screen.
    routes.add(Route::salesHistoryTab,
               [](ProviderContainer& c) { return new SalesHistoryScreen(c, std::nullopt, true); });
}
