/*
 * Ties three route names to functions that build the customer widgets when called; the tab and the
 * pushed list are one class, told apart by a flag.
 */
#include "screens/customers/customer_routes.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/customers/customers_screen.h"

#include <QVariant>

void registerCustomerScreens(ScreenRoutes& routes) {
    routes.add(Route::customersScreen, [](ProviderContainer& c) { return new CustomersScreen(c); });
    routes.add(Route::customersTab, [](ProviderContainer& c) { return new CustomersScreen(c, true); });
    routes.addWith(Route::customerDetailScreen, [](ProviderContainer& c, const QVariant& customer) -> QWidget* {
        const std::optional<Customer> chosen = routeResult<Customer>(customer);
        // A missing customer, or one without an id, gets a placeholder page titled "Customer".
        if (!chosen || !chosen->id) return placeholderPage(QStringLiteral("Customer"));
        return new CustomerDetailScreen(c, *chosen);
    });
}
