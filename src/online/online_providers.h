#pragma once

#include "providers/provider_container.h"

class OnlineOrdersController;
class OnlineShopService;

// The online page's client at the build's service address.
extern const Provider<OnlineShopService> onlineShopServiceProvider;
// The online order poller: one per container, made on the first read; it polls once
// started.
extern const Provider<OnlineOrdersController> onlineOrdersProvider;
