/*
 * Builds the customer service over the container's database, which the factory reads when it runs.
 */
#include "customers/customer_providers.h"

#include "customers/customer_service.h"
#include "providers/core_providers.h"

const Provider<CustomerService> customerServiceProvider{"customerService", [](ProviderContainer& c) {
    return std::make_shared<CustomerService>(c.read(databaseProvider));
}};
