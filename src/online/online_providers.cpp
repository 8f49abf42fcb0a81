#include "online/online_providers.h"

#include "online/online_orders_controller.h"
#include "online/online_shop_service.h"
#include "platform/app_timers.h"
#include "providers/core_providers.h"

const Provider<OnlineShopService> onlineShopServiceProvider{
    "onlineShopService", [](ProviderContainer& c) {
        return std::make_shared<OnlineShopService>(c.database(), c.storage(), c.read(deviceServiceProvider));
    }};

const Provider<OnlineOrdersController> onlineOrdersProvider{
    "onlineOrders", [](ProviderContainer& c) {
        return std::make_shared<OnlineOrdersController>(c.read(onlineShopServiceProvider), c.read(appTimersProvider),
                                                        [&c] { return c.now(); });
    }};
