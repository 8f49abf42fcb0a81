#include "screens/app/app_screens.h"

#include "screens/backup/backup_screen.h"
#include "screens/backup/reset_shop_screen.h"
#include "screens/backup/storage_screen.h"
#include "screens/billing/sale_screen.h"
#include "screens/bills/bill_routes.h"
#include "screens/checkout/checkout_routes.h"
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
    routes.setUpdateGate([](ProviderContainer& c, const UpdateCheckResult& u) { return new UpdateGateScreen(c, u); });
    routes.add(QStringLiteral("MoreScreen"), [](ProviderContainer& c) { return new MoreScreen(c); });
    routes.add(QStringLiteral("DashboardScreen"), [](ProviderContainer& c) { return new DashboardScreen(c); });
    routes.add(QStringLiteral("ReportsScreen"), [](ProviderContainer& c) { return new ReportsScreen(c); });
    routes.add(QStringLiteral("StaffScreen"), [](ProviderContainer& c) { return new StaffScreen(c); });
    routes.add(QStringLiteral("BusinessProfileScreen"), [](ProviderContainer& c) { return new BusinessProfileScreen(c); });
    routes.add(QStringLiteral("SaleScreen"), [](ProviderContainer& c) { return new SaleScreen(c); });
    routes.add(QStringLiteral("TablesScreen"), [](ProviderContainer& c) { return new TablesScreen(c); });
    routes.add(QStringLiteral("LoyaltyScreen"), [](ProviderContainer& c) { return new LoyaltyScreen(c); });
    routes.add(QStringLiteral("GstSettingsScreen"), [](ProviderContainer& c) { return new GstSettingsScreen(c); });
    routes.add(QStringLiteral("GstReportsScreen"), [](ProviderContainer& c) { return new GstReportsScreen(c); });
    routes.add(QStringLiteral("ExpensesScreen"), [](ProviderContainer& c) { return new ExpensesScreen(c); });
    routes.add(QStringLiteral("WaScreen"), [](ProviderContainer& c) { return new WaScreen(c); });
    routes.add(QStringLiteral("BroadcastScreen"), [](ProviderContainer& c) { return new BroadcastScreen(c); });
    routes.add(QStringLiteral("ProductsScreen"), [](ProviderContainer& c) { return new ProductsScreen(c); });
    routes.add(QStringLiteral("DeletedProductsScreen"), [](ProviderContainer& c) { return new DeletedProductsScreen(c); });
    routes.addWith(QStringLiteral("LabelsScreen"),
                   [](ProviderContainer& c, const QVariant& copies) { return new LabelsScreen(c, labelCopiesOf(copies)); });
    routes.add(QStringLiteral("ScaleSettingsScreen"), [](ProviderContainer& c) { return new ScaleSettingsScreen(c); });
    addCheckoutRoutes(routes);
    registerBillScreens(routes);
    registerReturnScreens(routes);
    registerMasterScreens(routes);
    registerPrintingScreens(routes);
    registerLibraryScreens(routes);
    routes.add(QStringLiteral("ExpiryScreen"), [](ProviderContainer& c) { return new ExpiryScreen(c); });
    registerPurchaseScreens(routes);
    registerOnlineScreens(routes);
    routes.add(QStringLiteral("SyncScreen"), [](ProviderContainer& c) { return new SyncScreen(c); });
    registerCustomerScreens(routes);
    routes.add(QStringLiteral("BackupScreen"), [](ProviderContainer& c) { return new BackupScreen(c); });
    routes.add(QStringLiteral("StorageScreen"), [](ProviderContainer& c) { return new StorageScreen(c); });
    routes.add(QStringLiteral("ResetShopScreen"), [](ProviderContainer& c) { return new ResetShopScreen(c, ResetScope::sales); });
}
