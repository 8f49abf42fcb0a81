#include "screens/bills/bill_routes.h"

#include "screens/bills/sales_history_screen.h"
#include "screens/common/screen_routes.h"

void registerBillScreens(ScreenRoutes& routes) {
    routes.add(QStringLiteral("SalesHistoryScreen"), [](ProviderContainer& c) { return new SalesHistoryScreen(c); });
    // The bills as a slot of the main screen.
    routes.add(QStringLiteral("SalesHistoryTab"),
               [](ProviderContainer& c) { return new SalesHistoryScreen(c, std::nullopt, true); });
}
