/*
 * Declares the customer service's provider, needing only a forward declaration of the class.
 */
#pragma once

#include "providers/provider_container.h"

class CustomerService;

// The customers' writes.
extern const Provider<CustomerService> customerServiceProvider;
