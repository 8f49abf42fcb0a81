/*
 * Builds the purchase service on the container's database, which all its work goes through.
 */
#include "purchases/purchase_providers.h"

#include "providers/core_providers.h"
#include "purchases/purchase_service.h"

const Provider<PurchaseService> purchaseServiceProvider{"purchaseService", [](ProviderContainer& c) {
    return std::make_shared<PurchaseService>(c.read(databaseProvider));
}};
