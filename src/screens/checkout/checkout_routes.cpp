/*
 * Maps each route name to a factory lambda that takes the provider container and creates a new
 * page on the heap every time it runs.
 */
#include "screens/checkout/checkout_routes.h"

#include "screens/checkout/checkout_screen.h"
#include "screens/checkout/upi_settings_screen.h"
#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"

void addCheckoutRoutes(ScreenRoutes& routes) {
    routes.add(Route::checkoutScreen, [](ProviderContainer& c) -> QWidget* { return new CheckoutScreen(c); });
    routes.add(Route::upiSettingsScreen, [](ProviderContainer& c) -> QWidget* { return new UpiSettingsScreen(c); });
}
