#include "screens/customers/customer_routes.h"

#include "screens/common/screen_routes.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/customers/customers_screen.h"

#include <QVariant>

void registerCustomerScreens(ScreenRoutes& routes) {
    routes.add(QStringLiteral("CustomersScreen"), [](ProviderContainer& c) { return new CustomersScreen(c); });
    routes.add(QStringLiteral("CustomersTab"), [](ProviderContainer& c) { return new CustomersScreen(c, true); });
    routes.addWith(QStringLiteral("CustomerDetailScreen"), [](ProviderContainer& c, const QVariant& customer) -> QWidget* {
        const std::optional<Customer> chosen = routeResult<Customer>(customer);
        if (!chosen || !chosen->id) return placeholderPage(QStringLiteral("Customer"));
        return new CustomerDetailScreen(c, *chosen);
    });
}
