#include "screens/app/app_screens.h"

#include "screens/billing/sale_screen.h"
#include "screens/bills/bill_routes.h"
#include "screens/checkout/checkout_routes.h"
#include "screens/common/screen_routes.h"
#include "screens/more/more_screen.h"
#include "screens/returns/return_routes.h"
#include "screens/shell/update_gate_screen.h"
#include "screens/shop/business_profile_screen.h"
#include "screens/staff/staff_screen.h"

// Route names the shell opens: "DashboardScreen", "ProductsScreen", "ReportsScreen",
// "MoreScreen", "SalesHistoryTab" (the bills as a main-screen slot), "CustomersScreen",
// "SaleScreen" and "TablesScreen" ("New sale"); the More hub opens more by name.
void registerAppScreens(ScreenRoutes& routes) {
    routes.setUpdateGate([](ProviderContainer& c, const UpdateCheckResult& u) { return new UpdateGateScreen(c, u); });
    routes.add(QStringLiteral("MoreScreen"), [](ProviderContainer& c) { return new MoreScreen(c); });
    routes.add(QStringLiteral("StaffScreen"), [](ProviderContainer& c) { return new StaffScreen(c); });
    routes.add(QStringLiteral("BusinessProfileScreen"), [](ProviderContainer& c) { return new BusinessProfileScreen(c); });
    routes.add(QStringLiteral("SaleScreen"), [](ProviderContainer& c) { return new SaleScreen(c); });
    addCheckoutRoutes(routes);
    registerBillScreens(routes);
    registerReturnScreens(routes);
}
