/*
 * Adds the catalogue's share of the watched providers to the caller's list: categories, products,
 * variants, deleted products, stock, batches and scale products. An entry pairs a provider with
 * one key in a Watch, and nothing is read until that Watch's start function is called with a
 * container. The product looked up by id comes from the Keys of the seeded shop.
 */
#include "billing/billing_providers.h"
#include "data/repositories/sales_seed.h"
#include "gst/gst_providers.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/loyalty_providers.h"
#include "providers/provider_refresh.h"
#include "scale/scale_providers.h"
#include "whatsapp/wa_providers.h"

namespace provider_refresh_test {

void addCatalogueWatches(std::vector<Watch>& w, const Keys& k) {
    w.push_back(on(categoriesProvider, NoKey{}));
    w.push_back(on(categoryChoicesProvider, qint64(1)));
    w.push_back(on(productPageProvider, PageKey<ProductQuery>{0, {}}));
    // The term matches the seeded "Tea 1kg", and the label tells this watch from the unfiltered
    // one of the same provider in a failed test's trace.
    w.push_back(on(productPageProvider, PageKey<ProductQuery>{0, {.search = "tea"}}, " search"));
    w.push_back(on(productTotalProvider, ProductQuery{}));
    w.push_back(on(productTotalProvider, ProductQuery{.search = "tea"}, " search"));
    w.push_back(on(productHeadProvider, ProductQuery{}));
    w.push_back(on(productHeadProvider, ProductQuery{.search = "tea"}, " search"));
    w.push_back(on(productPickProvider, QStringLiteral("tea")));
    w.push_back(on(variantCountsProvider, NoKey{}));
    w.push_back(on(variantsProvider, k.product));
    w.push_back(on(deletedProductsProvider, NoKey{}));
    w.push_back(on(deletedCountProvider, NoKey{}));
    w.push_back(on(deletedPageProvider, 0));
    w.push_back(on(productCountProvider, NoKey{}));
    w.push_back(on(noPriceCountProvider, NoKey{}));
    w.push_back(on(lowStockProvider, NoKey{}));
    w.push_back(on(batchesProvider, NoKey{}));
    w.push_back(on(undatedStockProvider, NoKey{}));
    w.push_back(on(scaleProductsProvider, NoKey{}));
    w.push_back(on(productByScaleCodeProvider, QStringLiteral("12")));
}

}  // namespace provider_refresh_test
