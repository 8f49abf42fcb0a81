/*
 * Wires the online services into the container. The page and menu clients take its database,
 * storage and device service; the poller sits on the page client, and billing joins the cart to
 * the poller. No factory here calls start() on the poller, so reading it does not begin polling.
 */
#include "online/online_providers.h"

#include "billing/billing_providers.h"
#include "online/menu_service.h"
#include "online/online_order_billing.h"
#include "online/online_orders_controller.h"
#include "online/online_shop_service.h"
#include "platform/app_timers.h"
#include "providers/core_providers.h"
#include "providers/shell_providers.h"

const Provider<OnlineShopService> onlineShopServiceProvider{
    "onlineShopService", [](ProviderContainer& c) {
        return std::make_shared<OnlineShopService>(c.database(), c.storage(), c.read(deviceServiceProvider));
    }};

const Provider<OnlineOrdersController> onlineOrdersProvider{
    "onlineOrders", [](ProviderContainer& c) {
        // The clock refers to the container, which must outlive the poller.
        auto orders = std::make_shared<OnlineOrdersController>(c.read(onlineShopServiceProvider),
                                                               c.read(appTimersProvider), [&c] { return c.now(); });
        ShopStatus& status = c.read(shopStatusProvider);
        // status is the context object, so the link ends when either side is destroyed. The raw
        // pointer keeps the connection from owning the controller it belongs to.
        QObject::connect(orders.get(), &OnlineOrdersController::changed, &status,
                         [&status, o = orders.get()] { status.setNewOnlineOrders(o->state().newCount()); });
        return orders;
    }};

const Provider<MenuService> menuServiceProvider{
    "menuService", [](ProviderContainer& c) {
        return std::make_shared<MenuService>(c.database(), c.storage(), c.read(deviceServiceProvider),
                                             c.read(productImagesProvider));
    }};

const Provider<OnlineOrderBilling> onlineOrderBillingProvider{
    "onlineOrderBilling", [](ProviderContainer& c) {
        return std::make_shared<OnlineOrderBilling>(c.read(cartProvider), c.read(onlineOrdersProvider));
    }};
