#pragma once

class ScreenRoutes;

// Registers the customer screens: "CustomersScreen" (pushed), "CustomersTab" (the main
// screen's slot) and "CustomerDetailScreen" (on a Customer).
void registerCustomerScreens(ScreenRoutes& routes);
