#include "screens/app/app_screens.h"

#include "screens/bills/bill_routes.h"
#include "screens/checkout/checkout_routes.h"
#include "screens/more/more_screen.h"
#include "screens/shell/screen_routes.h"
#include "screens/shell/update_gate_screen.h"

// Route names the shell opens: "DashboardScreen", "ProductsScreen", "ReportsScreen",
// "MoreScreen", "SalesHistoryTab" (the bills as a main-screen slot), "CustomersScreen",
// "SaleScreen" and "TablesScreen" ("New sale"); the More hub opens more by name.
void registerAppScreens(ScreenRoutes& routes) {
    routes.setUpdateGate([](ProviderContainer& c, const UpdateCheckResult& u) { return new UpdateGateScreen(c, u); });
    routes.add(QStringLiteral("MoreScreen"), [](ProviderContainer& c) { return new MoreScreen(c); });
    addCheckoutRoutes(routes);
    registerBillScreens(routes);
}
