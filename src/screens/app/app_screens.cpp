/*
 * Ties route names to the functions that build their pages, so that callers can open a page by
 * name without including its class. registerAppScreens() first enters the names still to come,
 * then the update gate, then the pages, some directly and some through the register function of
 * their own area. Registering builds no page: a factory makes a new one when it is called, using
 * the container it is handed then.
 */
#include "screens/app/app_screens.h"

#include "screens/backup/backup_screen.h"
#include "screens/backup/reset_shop_screen.h"
#include "screens/backup/storage_screen.h"
#include "screens/billing/sale_screen.h"
#include "screens/bills/bill_routes.h"
#include "screens/checkout/checkout_routes.h"
#include "screens/common/route_names.h"
#include "screens/customers/customer_routes.h"
#include "screens/common/screen_routes.h"
#include "screens/expenses/expenses_screen.h"
#include "screens/expiry/expiry_screen.h"
#include "screens/gst/gst_reports_screen.h"
#include "screens/gst/gst_settings_screen.h"
#include "screens/home/dashboard_screen.h"
#include "screens/labels/labels_screen.h"
#include "screens/loyalty/loyalty_screen.h"
#include "screens/masters/masters_routes.h"
#include "screens/more/more_screen.h"
#include "screens/online/online_routes.h"
#include "screens/printer_settings/printing_routes.h"
#include "screens/products/deleted_products_screen.h"
#include "screens/products/library_routes.h"
#include "screens/products/products_screen.h"
#include "screens/purchases/purchase_routes.h"
#include "screens/reports/reports_screen.h"
#include "screens/returns/return_routes.h"
#include "screens/scale/scale_settings_screen.h"
#include "screens/shell/update_gate_screen.h"
#include "screens/shop/business_profile_screen.h"
#include "screens/staff/staff_screen.h"
#include "screens/sync/sync_screen.h"
#include "screens/tables/tables_screen.h"
#include "screens/whatsapp/broadcast_screen.h"
#include "screens/whatsapp/wa_screen.h"

// The list is empty at present, so the loop in registerAppScreens() adds nothing. A name put here
// must be a route name as callers open it.
QStringList comingScreens() {
    return {
    };
}

// Route names the shell opens: the main screen's slots ("DashboardScreen",
// "ProductsScreen", "ReportsScreen", "MoreScreen", "SalesHistoryTab", "CustomersTab"),
// "New sale" ("SaleScreen", or "TablesScreen" when the tables open it), the More hub's tools and
// rows, the bill pages and the sale screen's own.
void registerAppScreens(ScreenRoutes& routes) {
    for (const QString& name : comingScreens()) routes.addComing(name);
    // The gate is set apart from the named routes because its page also needs the result of the
    // update check.
    routes.setUpdateGate([](ProviderContainer& c, const UpdateCheckResult& u) { return new UpdateGateScreen(c, u); });
    // The factories capture nothing and return a page without a parent. Whoever asks for the page
    // must place it or delete it, as the backup page does when it opens the sync page.
    routes.add(Route::moreScreen, [](ProviderContainer& c) { return new MoreScreen(c); });
    routes.add(Route::dashboardScreen, [](ProviderContainer& c) { return new DashboardScreen(c); });
    routes.add(Route::reportsScreen, [](ProviderContainer& c) { return new ReportsScreen(c); });
    routes.add(Route::staffScreen, [](ProviderContainer& c) { return new StaffScreen(c); });
    routes.add(Route::businessProfileScreen, [](ProviderContainer& c) { return new BusinessProfileScreen(c); });
    routes.add(Route::saleScreen, [](ProviderContainer& c) { return new SaleScreen(c); });
    routes.add(Route::tablesScreen, [](ProviderContainer& c) { return new TablesScreen(c); });
    routes.add(Route::loyaltyScreen, [](ProviderContainer& c) { return new LoyaltyScreen(c); });
    routes.add(Route::gstSettingsScreen, [](ProviderContainer& c) { return new GstSettingsScreen(c); });
    routes.add(Route::gstReportsScreen, [](ProviderContainer& c) { return new GstReportsScreen(c); });
    routes.add(Route::expensesScreen, [](ProviderContainer& c) { return new ExpensesScreen(c); });
    routes.add(Route::waScreen, [](ProviderContainer& c) { return new WaScreen(c); });
    routes.add(Route::broadcastScreen, [](ProviderContainer& c) { return new BroadcastScreen(c); });
    routes.add(Route::productsScreen, [](ProviderContainer& c) { return new ProductsScreen(c); });
    routes.add(Route::deletedProductsScreen, [](ProviderContainer& c) { return new DeletedProductsScreen(c); });
    // This route takes an argument: the QVariant given by the opener is turned into label copies
    // before the page is built. The plain routes pass only the container.
    routes.addWith(Route::labelsScreen,
                   [](ProviderContainer& c, const QVariant& copies) { return new LabelsScreen(c, labelCopiesOf(copies)); });
    routes.add(Route::scaleSettingsScreen, [](ProviderContainer& c) { return new ScaleSettingsScreen(c); });
    // Areas with several pages or with arguments of their own add their routes in their own files;
    // a new page of such an area belongs there.
    addCheckoutRoutes(routes);
    registerBillScreens(routes);
    registerReturnScreens(routes);
    registerMasterScreens(routes);
    registerPrintingScreens(routes);
    registerLibraryScreens(routes);
    routes.add(Route::expiryScreen, [](ProviderContainer& c) { return new ExpiryScreen(c); });
    registerPurchaseScreens(routes);
    registerOnlineScreens(routes);
    routes.add(Route::syncScreen, [](ProviderContainer& c) { return new SyncScreen(c); });
    registerCustomerScreens(routes);
    routes.add(Route::backupScreen, [](ProviderContainer& c) { return new BackupScreen(c); });
    routes.add(Route::storageScreen, [](ProviderContainer& c) { return new StorageScreen(c); });
    // The page needs a scope as well as the container, and a plain route carries no argument, so
    // opening it by this name starts it with the sales scope.
    routes.add(Route::resetShopScreen, [](ProviderContainer& c) { return new ResetShopScreen(c, ResetScope::sales); });
}
