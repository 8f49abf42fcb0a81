/*
 * Checks that a write to the shop reaches each watched provider, and that values nobody watches
 * are freed. Both tests use the same trick: a DbHold blocks the database, first reads are queued
 * behind it, then a write is queued, and only then is the hold released. The early reads thus
 * return old data while the write triggers a refresh, and the recorded values show whether a stale
 * result got through. Afterwards subscriptions are dropped and the container's keys are checked.
 */
#include "data/db/app_database.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_seed.h"
#include "data/repositories/return_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/provider_seed.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_session.h"
#include "support/qt_print.h"
#include "providers/provider_bills.h"
#include "support/temp_shop.h"
#include "tables/table_repository.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

#include <algorithm>

using ProviderSeed::at;
using ProviderSeed::DbHold;
using ProviderSeed::Watched;
using ProviderSeed::watchInto;
using provider_bills::billNos;
using provider_bills::billRun;
using provider_bills::seedBills;

TEST(ShopRefresh, EveryWatchedKeyShowsTheWriteEvenWithAReadInFlight) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    const auto [asha, ravi] = shop.sync([](Executor& ex) {
        const qint64 a = ProviderSeed::customer(ex, "Asha");
        const qint64 r = ProviderSeed::customer(ex, "Ravi");
        ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 100, a, 40);
        return std::pair{a, r};
    });

    QObject screen;
    // Each watch records the whole series of values it receives, so a stale value that was later
    // corrected would still be noticed.
    Watched<QList<CustomerWithBalance>> all, dues, search;
    Watched<double> balanceAsha, balanceRavi, outstanding;
    Watched<QString> nextNo;
    {
        DbHold hold(shop.db());  // every first read stays queued behind the hold
        watchInto(c, &screen, customersProvider, CustomersQuery{}, all);
        // The same provider is watched under three different keys, because the refresh has to
        // reach each of them and not only the plain list.
        watchInto(c, &screen, customersProvider, CustomersQuery{true, {}}, dues);
        watchInto(c, &screen, customersProvider, CustomersQuery{false, "Rav"}, search);
        watchInto(c, &screen, customerBalanceProvider, asha, balanceAsha);
        watchInto(c, &screen, customerBalanceProvider, ravi, balanceRavi);
        watchInto(c, &screen, totalOutstandingProvider, NoKey{}, outstanding);
        watchInto(c, &screen, nextBillNoProvider, NoKey{}, nextNo);
        // One-off reads of keys nobody watches: kept ones stay until the refresh.
        QFuture<std::optional<Customer>> once = c.read(customerProvider, asha);

        // The bill is saved after the first reads were queued; its tables refresh them.
        shop.db().run([ravi = ravi](Executor& ex) { ProviderSeed::bill(ex, at("2025-03-02T10:00:00.000"), 250, ravi, 250); });
        // The release must come before the wait, since none of the queued work can finish while
        // the database is held.
        hold.release();
        ASSERT_TRUE(spinUntil([&] {
            return all.hasValue() && dues.hasValue() && search.hasValue() && balanceAsha.hasValue() &&
                   balanceRavi.hasValue() && outstanding.hasValue() && nextNo.hasValue() && once.isFinished();
        }));
    }
    // Each saw only the data read after the refresh: the stale reads never landed.
    EXPECT_EQ(balanceRavi.values, std::vector<double>{250});
    EXPECT_EQ(balanceAsha.values, std::vector<double>{40});
    EXPECT_EQ(outstanding.values, std::vector<double>{290});
    EXPECT_EQ(nextNo.values, std::vector<QString>{"INV-0003"});
    ASSERT_EQ(dues.values.size(), 1u);
    ASSERT_EQ(dues.last().size(), 2);
    EXPECT_EQ(dues.last()[0].customer.name, "Ravi");  // largest due first
    ASSERT_EQ(search.last().size(), 1);
    EXPECT_EQ(search.last()[0].balance, 250);
    EXPECT_EQ(all.values.size(), 1u);
    EXPECT_TRUE(c.contains(customerProvider, asha));  // a kept value stays after a one-off read

    // Leaving the screen frees the value that lives while watched; kept ones stay.
    nextNo.sub.reset();
    EXPECT_FALSE(c.contains(nextBillNoProvider));
    EXPECT_TRUE(c.contains(totalOutstandingProvider));
}

TEST(ShopRefresh, EveryWatchedPageShowsTheNewBillAndUnwatchedPagesAreGone) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    seedBills(shop, 260);
    // A favourite tea sold by the bill, listed first by every product query.
    const auto [tea, teaCategory] = shop.sync([](Executor& ex) {
        const qint64 cat = ProductRepository::saveCategory(ex, Category{.id = std::nullopt, .name = "Tea"});
        // Tea has a price of 49.5 and a stock of 20, so selling two later adds 99 to the sales and
        // leaves 18.
        const qint64 id = ProviderSeed::product(ex, "Tea 1kg", 49.5, 20.0, [cat](Product& p) {
            p.categoryId = cat;
            p.isFavourite = true;
        });
        // Together with the tea this makes 120 products, more than two pages, so page 1 exists for
        // the unwatched read below.
        for (int i = 0; i < 119; ++i) ProviderSeed::product(ex, QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0')), 10);
        return std::pair{id, cat};
    });
    QObject screen;
    // The vectors get their full size before watching starts, because the watches go on writing
    // into these elements and a vector that grew could move them.
    std::vector<Watched<QList<Sale>>> pages(5);
    Watched<HistoryTotals> totals;
    // The tea appears under no filter, under a search and under its category, so one sale has to
    // refresh three keys of the same provider.
    const std::vector<PageKey<ProductQuery>> productKeys{{0, {}}, {0, {.search = "tea"}}, {0, {.categoryId = teaCategory}}};
    std::vector<Watched<QList<Product>>> products(productKeys.size());
    Watched<int> productTotal;
    // The fifth page is left out here, so that its first read can be started later behind the
    // hold.
    for (int p = 0; p < 4; ++p) watchInto(c, &screen, salesPageProvider, PageKey<SalesQuery>{p, {}}, pages[p]);
    watchInto(c, &screen, salesTotalsProvider, SalesQuery{}, totals);
    for (size_t i = 0; i < productKeys.size(); ++i) watchInto(c, &screen, productPageProvider, productKeys[i], products[i]);
    ASSERT_TRUE(spinUntil([&] {
        return pages[3].hasValue() && totals.hasValue() &&
               std::all_of(products.begin(), products.end(), [](const auto& w) { return w.hasValue(); });
    }));
    // Pages nobody watches any more.
    {
        // These two live only inside this block. Their subscriptions end with it, and the key
        // counts that follow show that only the watched pages remain.
        Watched<QList<Sale>> left;
        Watched<QList<Product>> leftProducts;
        watchInto(c, &screen, salesPageProvider, PageKey<SalesQuery>{0, {.search = "INV-02"}}, left);
        watchInto(c, &screen, productPageProvider, PageKey<ProductQuery>{1, {}}, leftProducts);
        ASSERT_TRUE(spinUntil([&] { return left.hasValue() && leftProducts.hasValue(); }));
    }
    EXPECT_EQ(c.keyCount(salesPageProvider), 4);
    EXPECT_EQ(c.keyCount(productPageProvider), 3);
    {
        DbHold hold(shop.db());
        // Their reads are in flight.
        watchInto(c, &screen, salesPageProvider, PageKey<SalesQuery>{4, {}}, pages[4]);
        watchInto(c, &screen, productTotalProvider, ProductQuery{}, productTotal);
        // One job changes both sales and products, so the bill pages, the totals and the product
        // lists all have to refresh.
        shop.db().run([tea = tea](Executor& ex) {
            ProviderSeed::sell(ex, at("2025-03-02T09:00:00.000"), tea, 2);
            ProviderSeed::product(ex, "Zeera", 30);
        });
        hold.release();
        ASSERT_TRUE(spinUntil([&] {
            // Page 4 and the product total are waiting for their first value, while the others
            // already had one and must receive exactly one more.
            return pages[4].hasValue() && totals.values.size() == 2 && productTotal.hasValue() &&
                   std::all_of(pages.begin(), pages.begin() + 4, [](const auto& w) { return w.values.size() == 2; }) &&
                   std::all_of(products.begin(), products.end(), [](const auto& w) { return w.values.size() == 2; });
        }));
    }
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        // The new bill is number 261 and pushes each page down by one. Page 0 now runs from 261 to
        // 212, and page 4 starts at 261 − 200 = 61.
        EXPECT_EQ(billNos(pages[p].last()), billRun(261 - 50 * p, 50));
    }
    EXPECT_EQ(pages[4].values.size(), 1u);  // the stale reads never landed
    // 120 seeded products and Zeera make 121; the read queued before the write would have given
    // 120.
    EXPECT_EQ(productTotal.values, std::vector<int>{121});
    EXPECT_EQ(totals.last().bills, 261);
    // 260 bills of 10 and the tea sale of 2 × 49.5 make 2600 + 99 = 2699.
    EXPECT_DOUBLE_EQ(totals.last().total, 2699);
    for (size_t i = 0; i < products.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(products[i].last().isEmpty());
        EXPECT_EQ(products[i].last()[0].id, tea);
        EXPECT_EQ(products[i].last()[0].stockQty, 18.0);
    }
    EXPECT_EQ(c.keyCount(salesPageProvider), 5);
    EXPECT_EQ(c.keyCount(productPageProvider), 3);

    // Only the subscriptions are reset and the recorded values stay. With no watcher left, each
    // page key must leave the container, or a long session would collect pages.
    for (auto& page : pages) page.sub.reset();
    for (auto& page : products) page.sub.reset();
    EXPECT_EQ(c.keyCount(salesPageProvider), 0);
    EXPECT_EQ(c.keyCount(productPageProvider), 0);
}
