#pragma once

#include "providers/provider_container.h"

class MenuService;
class OnlineOrderBilling;
class OnlineOrdersController;
class OnlineShopService;

// The online page's client at the build's service address.
extern const Provider<OnlineShopService> onlineShopServiceProvider;
// The online order poller: one per container, made on the first read; it polls once
// started. The shop status's count of new orders (the More hub's badge) follows it.
extern const Provider<OnlineOrdersController> onlineOrdersProvider;
// The QR menu's client at the build's service address.
extern const Provider<MenuService> menuServiceProvider;
// The online order the cart is billing, marked done once checkout stores its bill.
extern const Provider<OnlineOrderBilling> onlineOrderBillingProvider;
