/*
 * Ties three route names to factories that each build a new screen from the container passed in;
 * the screens are created without a parent, so the caller of a factory must take ownership.
 */
#include "screens/printer_settings/printing_routes.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/printer_settings/printer_settings_screen.h"
#include "screens/settings/bill_design_screen.h"
#include "screens/settings/receipt_settings_screen.h"

void registerPrintingScreens(ScreenRoutes& routes) {
    routes.add(Route::printerSettingsScreen, [](ProviderContainer& c) { return new PrinterSettingsScreen(c); });
    routes.add(Route::receiptSettingsScreen, [](ProviderContainer& c) { return new ReceiptSettingsScreen(c); });
    routes.add(Route::billDesignScreen, [](ProviderContainer& c) { return new BillDesignScreen(c); });
}
