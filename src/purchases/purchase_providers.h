#pragma once

#include "providers/provider_container.h"

class PurchaseService;

// The writes on purchases, purchase returns and suppliers.
extern const Provider<PurchaseService> purchaseServiceProvider;
