/*
 * Tells the container how to make the product and batch services, both from the same database and
 * photo store, which it reads from the core providers.
 */
#include "products/product_providers.h"

#include "products/batch_service.h"
#include "products/product_service.h"
#include "providers/core_providers.h"

const Provider<ProductService> productServiceProvider{"productService", [](ProviderContainer& c) {
    return std::make_shared<ProductService>(c.read(databaseProvider), c.read(productImagesProvider));
}};

const Provider<BatchService> batchServiceProvider{"batchService", [](ProviderContainer& c) {
    return std::make_shared<BatchService>(c.read(databaseProvider), c.read(productImagesProvider));
}};
