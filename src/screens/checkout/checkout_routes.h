#pragma once

class ScreenRoutes;

// Registers the payment page and the UPI settings page under their screen names.
void addCheckoutRoutes(ScreenRoutes& routes);
