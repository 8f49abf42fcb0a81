#pragma once

#include "providers/provider_container.h"

class BatchService;
class ProductService;

// The writes on products and categories.
extern const Provider<ProductService> productServiceProvider;
// The writes on dated stock.
extern const Provider<BatchService> batchServiceProvider;
