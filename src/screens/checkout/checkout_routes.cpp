#include "screens/checkout/checkout_routes.h"

#include "screens/checkout/checkout_screen.h"
#include "screens/checkout/upi_settings_screen.h"
#include "screens/common/screen_routes.h"

void addCheckoutRoutes(ScreenRoutes& routes) {
    routes.add(QStringLiteral("CheckoutScreen"), [](ProviderContainer& c) -> QWidget* { return new CheckoutScreen(c); });
    routes.add(QStringLiteral("UpiSettingsScreen"), [](ProviderContainer& c) -> QWidget* { return new UpiSettingsScreen(c); });
}
