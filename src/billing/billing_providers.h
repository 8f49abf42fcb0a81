#pragma once

#include "billing/cart_state.h"
#include "providers/provider_container.h"

class CartController;
class SaleService;

// The bill being made in this shop's process: one controller, never disposed. Its bills
// go to the shop's WhatsApp controller after checkout.
extern const Provider<CartController> cartProvider;
// The cart's totals; computed again whenever the cart or the settings change.
extern const AsyncProvider<SaleTotals> cartTotalsProvider;
// The writes on bills already made (cancel, collect).
extern const Provider<SaleService> saleServiceProvider;
