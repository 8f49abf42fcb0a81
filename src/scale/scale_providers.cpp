/*
 * Finds products by scale code through the product repository: the full list lives only while
 * watched, the lookup by code is kept. Both declare that they read "products".
 */
#include "scale/scale_providers.h"

#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "providers/core_providers.h"

const AsyncProvider<QList<Product>> scaleProductsProvider{
    "scaleProducts", Lifetime::whileWatched, Reads{"products"}, [](ProviderRef& ref) {
        return ref.watch(productRepositoryProvider).read([](Executor& ex) { return ProductRepository::withScaleCode(ex); });
    }};

const AsyncFamily<QString, std::optional<Product>> productByScaleCodeProvider{
    "productByScaleCode", Lifetime::kept, Reads{"products"}, [](ProviderRef& ref, const QString& code) {
        // The code is captured by copy, so the read does not depend on the caller's reference.
        return ref.watch(productRepositoryProvider).read([code](Executor& ex) {
            return ProductRepository::byScaleCode(ex, code);
        });
    }};
