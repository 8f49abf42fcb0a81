#include "screens/bills/bill_routes.h"

#include "screens/bills/sales_history_screen.h"
#include "screens/shell/screen_routes.h"

void registerBillScreens(ScreenRoutes& routes) {
    routes.add(QStringLiteral("SalesHistoryScreen"), [](ProviderContainer& c) { return new SalesHistoryScreen(c); });
}
