/*
 * Wires the cart, its totals and the sale service to the database, settings, staff and WhatsApp
 * providers.
 */
#include "billing/billing_providers.h"

#include "billing/cart_controller.h"
#include "billing/sale_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_providers.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_providers.h"

const Provider<CartController> cartProvider{"cart", [](ProviderContainer& c) {
    // The clock and the staff conditions are passed as functions, so the cart gets the present
    // value at each call. They hold the container by reference, so it must outlive the cart.
    auto cart = std::make_shared<CartController>(
        c.read(databaseProvider), c.read(settingsProvider), [&c] { return c.now(); },
        [&c] { return staffConditions(c); });
    // The WhatsApp controller is looked up when a bill is sent, not when the cart is built.
    cart->setBillSender([&c](const Sale& sale) { c.read(waControllerProvider).bill(sale); });
    return cart;
}};

const AsyncProvider<SaleTotals> cartTotalsProvider{"cartTotals", Lifetime::kept, Reads{}, [](ProviderRef& ref) {
                                                       // The result is not used: totals reads the settings
                                                       // by itself, and this watch only makes a change of
                                                       // settings trigger a new computation.
                                                       ref.watch(settingsProvider);
                                                       return readyFuture(ref.watch(cartProvider).totals());
                                                   }};

const Provider<SaleService> saleServiceProvider{"saleService", [](ProviderContainer& c) {
    return std::make_shared<SaleService>(c.read(databaseProvider));
}};
