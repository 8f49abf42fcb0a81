/*
 * Holds the page names as shared string constants, each spelled like its constant with a capital
 * first letter. They are inline variables, so the files that include the header share one object
 * per name instead of each keeping a private copy. QStringLiteral puts the characters into the
 * program's constant data, so setting up a name at start-up copies no text. The list is in
 * alphabetical order, which makes a duplicate or near-identical name easy to spot when adding one.
 */
#pragma once

#include <QString>

// The names pages are registered and opened by (ScreenRoutes). Every opener and every
// registration uses these, so a misspelt name does not compile.
namespace Route {
inline const QString backupScreen = QStringLiteral("BackupScreen");
inline const QString billDesignScreen = QStringLiteral("BillDesignScreen");
inline const QString broadcastScreen = QStringLiteral("BroadcastScreen");
inline const QString businessProfileScreen = QStringLiteral("BusinessProfileScreen");
inline const QString checkoutScreen = QStringLiteral("CheckoutScreen");
inline const QString customerDetailScreen = QStringLiteral("CustomerDetailScreen");
inline const QString customersScreen = QStringLiteral("CustomersScreen");
// A separate string from customersScreen: the two never compare equal, so a page registered under
// one name is not registered under the other.
inline const QString customersTab = QStringLiteral("CustomersTab");
inline const QString dashboardScreen = QStringLiteral("DashboardScreen");
inline const QString deletedProductsScreen = QStringLiteral("DeletedProductsScreen");
inline const QString expensesScreen = QStringLiteral("ExpensesScreen");
inline const QString expiryScreen = QStringLiteral("ExpiryScreen");
inline const QString gstReportsScreen = QStringLiteral("GstReportsScreen");
inline const QString gstSettingsScreen = QStringLiteral("GstSettingsScreen");
inline const QString importScreen = QStringLiteral("ImportScreen");
inline const QString labelsScreen = QStringLiteral("LabelsScreen");
// Differs from libraryPickScreen by a single letter. Both names exist, so the compiler accepts
// either one in place of the other.
inline const QString libraryPackScreen = QStringLiteral("LibraryPackScreen");
inline const QString libraryPickScreen = QStringLiteral("LibraryPickScreen");
inline const QString loyaltyScreen = QStringLiteral("LoyaltyScreen");
inline const QString mastersScreen = QStringLiteral("MastersScreen");
inline const QString moreScreen = QStringLiteral("MoreScreen");
inline const QString onlineOrdersScreen = QStringLiteral("OnlineOrdersScreen");
inline const QString priceFillScreen = QStringLiteral("PriceFillScreen");
inline const QString printerSettingsScreen = QStringLiteral("PrinterSettingsScreen");
inline const QString productsScreen = QStringLiteral("ProductsScreen");
inline const QString purchaseDetailScreen = QStringLiteral("PurchaseDetailScreen");
inline const QString purchaseEditorScreen = QStringLiteral("PurchaseEditorScreen");
inline const QString purchaseReturnDetailScreen = QStringLiteral("PurchaseReturnDetailScreen");
// Not to be confused with purchaseEditorScreen or returnEditorScreen: these are three distinct
// names, and swapping them still compiles.
inline const QString purchaseReturnEditorScreen = QStringLiteral("PurchaseReturnEditorScreen");
inline const QString purchasesScreen = QStringLiteral("PurchasesScreen");
// The one name here that ends in neither Screen nor Tab; its text follows the constant all the
// same.
inline const QString qrMenuPreview = QStringLiteral("QrMenuPreview");
inline const QString qrMenuScreen = QStringLiteral("QrMenuScreen");
inline const QString receiptSettingsScreen = QStringLiteral("ReceiptSettingsScreen");
inline const QString reportsScreen = QStringLiteral("ReportsScreen");
inline const QString resetShopScreen = QStringLiteral("ResetShopScreen");
inline const QString returnEditorScreen = QStringLiteral("ReturnEditorScreen");
inline const QString saleScreen = QStringLiteral("SaleScreen");
inline const QString salesHistoryScreen = QStringLiteral("SalesHistoryScreen");
// Like customersTab, a string of its own beside the Screen name with the same beginning.
inline const QString salesHistoryTab = QStringLiteral("SalesHistoryTab");
inline const QString scaleSettingsScreen = QStringLiteral("ScaleSettingsScreen");
inline const QString staffScreen = QStringLiteral("StaffScreen");
inline const QString storageScreen = QStringLiteral("StorageScreen");
inline const QString supplierDetailScreen = QStringLiteral("SupplierDetailScreen");
inline const QString syncScreen = QStringLiteral("SyncScreen");
inline const QString tablesScreen = QStringLiteral("TablesScreen");
inline const QString upiSettingsScreen = QStringLiteral("UpiSettingsScreen");
inline const QString waScreen = QStringLiteral("WaScreen");
}  // namespace Route
