/*
 * Seeds temporary shops with known rows and checks what the data providers return for them, from
 * catalogue, sales and customers to purchases, returns and table orders. Most tests write through
 * repositories inside shop.sync, then read a provider and compare it with figures that can be
 * worked out from the seed. Tests that watch a provider collect its values in order, so they also
 * check when it recomputes. Providers that depend on today or this month are given a fixed clock
 * first, and the date range tests change the process time zone and restore it.
 */
#include "data/db/app_database.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_seed.h"
#include "data/repositories/return_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/provider_bills.h"
#include "providers/provider_seed.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_session.h"
#include "support/qt_print.h"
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

TEST(DataProviders, CatalogueReadsGiveTheListsCountsAndBatchesScreensShow) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    struct Ids {
        qint64 snacks, shirt, milk, curd;
    };
    // All rows are written in one sync call before any provider is read, so no read sees a
    // half-filled catalogue. The ids come back because later reads are keyed by them.
    const Ids ids = shop.sync([](Executor& ex) {
        Ids out{};
        out.snacks = ProductRepository::saveCategory(ex, Category{.id = std::nullopt, .name = "Snacks"});
        // Two-digit padding makes name order equal number order. Without it "Chips 10" would sort
        // before "Chips 2" and the page edges checked below would move.
        for (int i = 0; i < 75; ++i) ProviderSeed::product(ex, QStringLiteral("Chips %1").arg(i, 2, 10, QLatin1Char('0')), 10);
        // Only the first two biscuits get the category, so the category filter has something to
        // leave out.
        for (int i = 0; i < 5; ++i)
            ProviderSeed::product(ex, QStringLiteral("Biscuit %1").arg(i), 20, std::nullopt,
                                  [&, i](Product& p) { if (i < 2) p.categoryId = out.snacks; });
        ProviderSeed::product(ex, "Free sample", 0);
        out.shirt = ProviderSeed::product(ex, "Shirt", 300);
        // Each size becomes a product row of its own, which the product count below includes.
        ProductRepository::addVariants(ex, *ProductRepository::byId(ex, out.shirt), {"S", "M"}, {}, std::nullopt, 0);
        ProductRepository::deleteOne(ex, ProviderSeed::product(ex, "Old soap", 15));
        ProviderSeed::product(ex, "Salt", 18, 2.0);
        // Milk and Curd both track expiry but differ in how stock came in. Milk's 10 arrive as a
        // dated batch, while Curd gets 4 with no batch, so Milk shows under batches and Curd under
        // undated stock.
        out.milk = ProviderSeed::product(ex, "Milk", 28, std::nullopt, [](Product& p) { p.trackExpiry = true; });
        BatchRepository::addStock(ex, out.milk, QStringLiteral("B1"), QDate(2026, 1, 10), 10);
        out.curd = ProviderSeed::product(ex, "Curd", 40, 4.0, [](Product& p) { p.trackExpiry = true; });
        return out;
    });
    auto names = [](const QList<Product>& list) {
        QStringList out;
        for (const Product& p : list) out << p.name;
        return out;
    };

    const QList<Product> picked = awaitFuture(c.read(productPickProvider, QStringLiteral("chips")));
    // The picker caps its list at 60 rows, while the total for the same search still counts all
    // 75.
    ASSERT_EQ(picked.size(), 60);  // of 75 matches
    EXPECT_EQ(picked.first().name, "Chips 00");
    EXPECT_EQ(picked.last().name, "Chips 59");
    EXPECT_EQ(awaitFuture(c.read(productTotalProvider, ProductQuery{.search = "chips"})), 75);
    // Page numbers start at 0 and a page holds 50 rows, so page 1 skips Chips 00 to 49 and gets
    // the remaining 25. The picker's limit of 60 plays no part here.
    const QList<Product> second = awaitFuture(c.read(productPageProvider, PageKey<ProductQuery>{1, {.search = "chips"}}));
    ASSERT_EQ(second.size(), 25);
    EXPECT_EQ(second.first().name, "Chips 50");
    EXPECT_EQ(names(awaitFuture(c.read(productPageProvider, PageKey<ProductQuery>{0, {.categoryId = ids.snacks}}))),
              QStringList({"Biscuit 0", "Biscuit 1"}));

    ASSERT_EQ(awaitFuture(c.read(categoriesProvider)).size(), 1);
    // Only products that have variants get an entry; a product without any is absent and not
    // listed with 0.
    EXPECT_EQ(awaitFuture(c.read(variantCountsProvider)), (QHash<qint64, int>{{ids.shirt, 2}}));
    EXPECT_EQ(names(awaitFuture(c.read(variantsProvider, ids.shirt))), QStringList({"Shirt (S)", "Shirt (M)"}));
    EXPECT_EQ(names(awaitFuture(c.read(deletedProductsProvider))), QStringList({"Old soap"}));
    // 75 chips, 5 biscuits, the sample, the shirt, its 2 variants, Salt, Milk and Curd make 87.
    // The deleted soap is not counted.
    EXPECT_EQ(awaitFuture(c.read(productCountProvider)), 87);
    EXPECT_EQ(awaitFuture(c.read(noPriceCountProvider)), 1);
    // Salt with 2 and Curd with 4 are low, listed with the smaller stock first. Products seeded
    // without a stock figure are not reported as low.
    const LowStock low = awaitFuture(c.read(lowStockProvider));
    EXPECT_EQ(low.count, 2);
    EXPECT_EQ(names(low.first), QStringList({"Salt", "Curd"}));

    const QList<BatchLeft> batches = awaitFuture(c.read(batchesProvider));
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].productName, "Milk");
    EXPECT_DOUBLE_EQ(batches[0].left, 10);
    const QList<UndatedStock> undated = awaitFuture(c.read(undatedStockProvider));
    ASSERT_EQ(undated.size(), 1);
    EXPECT_EQ(undated[0].product.id, ids.curd);
    EXPECT_DOUBLE_EQ(undated[0].undated, 4);
}

TEST(DataProviders, SalesReadsPageTheHistoryAndSummariseToday) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    seedBills(shop, 200);
    QList<Sale> all = awaitFuture(c.read(salesProvider, SalesQuery{}));
    EXPECT_EQ(billNos(all), billRun(200, 200));
    // Bills run newest first, so page 2 skips 100 of the 200 and starts at number 100, going down
    // to 51.
    EXPECT_EQ(billNos(awaitFuture(c.read(salesPageProvider, PageKey<SalesQuery>{2, {}}))), billRun(100, 50));
    // Page 3 is the last one with rows. A page past the end gives an empty list and not an error.
    EXPECT_EQ(awaitFuture(c.read(salesPageProvider, PageKey<SalesQuery>{4, {}})).size(), 0);
    // The search text matches INV-0190 to INV-0199, so ten bills fit on one page and the totals
    // for the same query must agree.
    EXPECT_EQ(billNos(awaitFuture(c.read(salesPageProvider, PageKey<SalesQuery>{0, {.search = "INV-019"}}))),
              billRun(199, 10));
    EXPECT_EQ(awaitFuture(c.read(salesTotalsProvider, SalesQuery{.search = "INV-019"})).bills, 10);

    const qint64 newest = *all.first().id;
    shop.sync([newest](Executor& ex) { SalesRepository::voidSale(ex, newest); });
    shop.deliverWrites();
    // With bill 200 cancelled, the short list starts at 199 and still fills its eight places, so
    // the cancelled bill is dropped before the limit is applied.
    EXPECT_EQ(billNos(awaitFuture(c.read(recentSalesProvider))), billRun(199, 8));  // cancelled left out
    // A cancelled bill can still be opened by its id, unlike in the recent list.
    EXPECT_EQ(awaitFuture(c.read(saleDetailProvider, newest))->status, "void");
    EXPECT_EQ(awaitFuture(c.read(saleDetailProvider, qint64(9999))), std::nullopt);

    const DateRange firstHour{at("2025-03-01T09:00:00.000"), at("2025-03-01T10:00:00.000")};
    const PeriodSummary hour = awaitFuture(c.read(periodSummaryProvider, firstHour));
    EXPECT_EQ(hour.bills, 60);
    EXPECT_DOUBLE_EQ(hour.revenue, 600);

    // The clock is moved to the day of the seeded bills, otherwise today's summary would look at
    // some other day. The result is 200 bills less the cancelled one.
    c.setClock([] { return at("2025-03-01T18:00:00.000"); });
    EXPECT_EQ(awaitFuture(c.read(todaySummaryProvider)).bills, 199);
}

TEST(DataProviders, MyTodaySummarisesTheSignedInUsersBillsAndRecomputesOnSignIn) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    c.setClock([] { return at("2025-03-01T18:00:00.000"); });
    shop.sync([](Executor& ex) {
        ProviderSeed::bill(ex, at("2025-03-01T09:00:00.000"), 100, std::nullopt, 0, "Ravi");
        ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 50);
        // Without this bill the test could not tell a summary of today from a summary of all time.
        ProviderSeed::bill(ex, at("2025-02-28T10:00:00.000"), 70);  // yesterday
    });
    QObject screen;
    Watched<PeriodSummary> mine;
    auto sub = c.watch(&screen, myTodayProvider, [&](const AsyncValue<PeriodSummary>& v) {
        if (v.hasValue()) mine.values.push_back(v.value());
    });
    ASSERT_TRUE(spinUntil([&] { return mine.hasValue(); }));
    EXPECT_EQ(mine.last().bills, 1);  // nobody signed in: the bills without staff
    EXPECT_DOUBLE_EQ(mine.last().revenue, 50);

    // Changing the session is enough to recompute the summary; nothing is invalidated by hand. The
    // exact sizes 2 and 3 in the waits mean one new value for each sign-in or sign-out.
    c.read(staffSessionProvider).set(BillingUser{"s1", "Ravi"});
    ASSERT_TRUE(spinUntil([&] { return mine.values.size() == 2; }));
    EXPECT_DOUBLE_EQ(mine.last().revenue, 100);
    c.read(staffSessionProvider).signOut();
    ASSERT_TRUE(spinUntil([&] { return mine.values.size() == 3; }));
    EXPECT_DOUBLE_EQ(mine.last().revenue, 50);
}

TEST(DataProviders, ReturnReadsFindAReturnByItsBillAndItsNumber) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    const auto [billId, returnId] = shop.sync([](Executor& ex) {
        const Sale b = SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Soap", 40, 2)}));
        const SaleReturn r =
            ReturnRepository::create(ex, SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, 1)}), SalesSeed::plainSettings());
        return std::pair{*b.id, *r.id};
    });
    const QList<SaleReturn> listed = awaitFuture(c.read(returnsProvider, ReturnsQuery{}));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(awaitFuture(c.read(returnsProvider, ReturnsQuery{.search = listed[0].returnNo})).size(), 1);
    EXPECT_EQ(awaitFuture(c.read(returnsProvider, ReturnsQuery{.search = "nothing"})).size(), 0);
    EXPECT_DOUBLE_EQ(awaitFuture(c.read(returnDetailProvider, returnId))->total, 40);
    EXPECT_EQ(awaitFuture(c.read(saleReturnsProvider, billId)).size(), 1);
    // A plain return has no exchange bill, which reads as nullopt.
    EXPECT_EQ(awaitFuture(c.read(exchangeOfSaleProvider, billId)), std::nullopt);
}

TEST(DataProviders, SupplierAndPurchaseReadsGiveTheRepositorysFigures) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    // The month figures follow the container's clock, so this fixes the month to January 2025.
    c.setClock([] { return at("2025-01-20T12:00:00.000"); });
    struct Ids {
        qint64 agro, bharat, first, returned;
    };
    const Ids ids = shop.sync([](Executor& ex) {
        Ids out{};
        out.agro = PurchaseSeed::supplier(ex, "Agro Traders");
        out.bharat = PurchaseSeed::supplier(ex, "Bharat Oils");
        const qint64 rice = ProviderSeed::product(ex, "Rice", 50, 0.0);
        // The bill comes to 10 × 40 + 5 × 100 = 900, with 100 paid at once.
        const Purchase first = PurchaseSeed::save(
            ex, PurchaseSeed::bill({PurchaseSeed::buyLine(rice, "Rice", 10, 40), PurchaseSeed::buyLine(std::nullopt, "Oil", 5, 100)},
                                   out.agro, 100));
        Purchase december = PurchaseSeed::bill({PurchaseSeed::buyLine(rice, "Rice", 1, 40)}, out.agro, 0, "B-9");
        // The date is changed before saving so that this bill counts towards the supplier's
        // balance but falls outside the clock's month.
        december.billDate = at("2024-12-20T00:00:00.000");
        PurchaseSeed::save(ex, december);
        out.first = *first.id;
        out.returned = *ReturnRepository::createPurchaseReturn(
                            ex, PurchaseSeed::returnOf(out.first, {PurchaseSeed::backLine(0, 2)})).id;  // 2 Rice: 80
        return out;
    });

    const QList<SupplierWithBalance> all = awaitFuture(c.read(suppliersProvider, QString()));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].supplier.name, "Agro Traders");  // owed first
    EXPECT_DOUBLE_EQ(all[0].balance, 760);            // 900 + 40 bought, 100 paid, 80 sent back
    EXPECT_EQ(awaitFuture(c.read(suppliersProvider, QStringLiteral("bharat"))).size(), 1);
    EXPECT_EQ(awaitFuture(c.read(supplierProvider, ids.bharat))->name, "Bharat Oils");
    EXPECT_EQ(awaitFuture(c.read(supplierProvider, qint64(999))), std::nullopt);
    EXPECT_DOUBLE_EQ(awaitFuture(c.read(supplierBalanceProvider, ids.agro)), 760);
    const int entries = awaitFuture(c.read(supplierLedgerCountProvider, ids.agro));
    // The test does not fix how many ledger entries a purchase makes, only that there are some and
    // that the count agrees with the first page. This holds while the entries fit on one page.
    EXPECT_GT(entries, 0);
    EXPECT_EQ(awaitFuture(c.read(supplierLedgerPageProvider, PageKey<qint64>{0, ids.agro})).size(), entries);
    EXPECT_EQ(awaitFuture(c.read(supplierLedgerCountProvider, ids.bharat)), 0);
    EXPECT_DOUBLE_EQ(awaitFuture(c.read(totalOwedProvider)), 760);

    // No supplier key means the purchases of all suppliers, while an id narrows the list to that
    // one.
    EXPECT_EQ(awaitFuture(c.read(purchasesProvider, std::nullopt)).size(), 2);
    EXPECT_EQ(awaitFuture(c.read(purchasesProvider, ids.bharat)).size(), 0);
    EXPECT_EQ(awaitFuture(c.read(purchaseDetailProvider, ids.first))->items.size(), 2);
    const PurchaseTotals month = awaitFuture(c.read(purchaseMonthProvider));  // January only
    EXPECT_EQ(month.count, 1);
    // The purchase return of 80 does not lower this figure: month totals are what was bought, and
    // only the supplier's balance takes returns off.
    EXPECT_DOUBLE_EQ(month.total, 900);

    // Lines come with the returns of one purchase, not with a supplier's.
    const QList<PurchaseReturn> ofPurchase =
        awaitFuture(c.read(purchaseReturnsProvider, PurchaseReturnsQuery{.purchaseId = ids.first}));
    ASSERT_EQ(ofPurchase.size(), 1);
    EXPECT_EQ(ofPurchase[0].items.size(), 1);
    const QList<PurchaseReturn> ofSupplier =
        awaitFuture(c.read(purchaseReturnsProvider, PurchaseReturnsQuery{.supplierId = ids.agro}));
    ASSERT_EQ(ofSupplier.size(), 1);
    EXPECT_TRUE(ofSupplier[0].items.isEmpty());
    EXPECT_DOUBLE_EQ(awaitFuture(c.read(purchaseReturnDetailProvider, ids.returned))->total, 80);
}

TEST(DataProviders, CustomerReadsGiveTheRepositorysFigures) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    const qint64 asha = shop.sync([](Executor& ex) {
        const qint64 a = ProviderSeed::customer(ex, "Asha");
        // The last figure is the part left unpaid: 40 of 100 here and 60 of 60 on the next bill,
        // which together make the balance of 100.
        ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 100, a, 40);
        ProviderSeed::bill(ex, at("2025-03-03T10:00:00.000"), 60, a, 60);
        return a;
    });
    EXPECT_EQ(awaitFuture(c.read(customerProvider, asha))->name, "Asha");
    EXPECT_EQ(awaitFuture(c.read(customerProvider, qint64(999))), std::nullopt);
    EXPECT_EQ(awaitFuture(c.read(customerBalanceProvider, asha)), 100);
    EXPECT_EQ(awaitFuture(c.read(customerLedgerProvider, asha)).size(), 2);
    // The moment asked for is exactly that of the second bill, and its own 60 is not included. The
    // balance before a bill therefore covers strictly earlier entries, here only the 40.
    EXPECT_EQ(awaitFuture(c.read(khataBeforeProvider, KhataBeforeKey{at("2025-03-03T10:00:00.000"), asha})), 40);
    EXPECT_EQ(awaitFuture(c.read(totalOutstandingProvider)), 100);
}

TEST(DataProviders, NextBillNumberFollowsThePrefixAndNeverReserves) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    shop.sync([](Executor& ex) { ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 10); });
    QObject screen;
    Watched<QString> next;
    // The provider is watched and not just read, so that each recomputed number is recorded in
    // order.
    watchInto(c, &screen, nextBillNoProvider, NoKey{}, next);
    ASSERT_TRUE(spinUntil([&] { return next.hasValue(); }));
    EXPECT_EQ(next.last(), "INV-0002");

    // The prefix is part of what the number depends on, so saving the setting alone brings a new
    // value.
    awaitFuture(c.read(settingsProvider).update([](AppSettings s) {
        s.invoicePrefix = "SHOP/";
        return s;
    }));
    ASSERT_TRUE(spinUntil([&] { return next.values.size() == 2; }));
    EXPECT_EQ(next.last(), "SHOP/0002");  // the counter goes on under the new prefix
    c.invalidate(nextBillNoProvider);
    ASSERT_TRUE(spinUntil([&] { return next.values.size() == 3; }));
    EXPECT_EQ(next.last(), "SHOP/0002");  // peeking took nothing
    // The stored counter is the last number used, so one saved bill leaves "1" and the next number
    // shown is 1 + 1. Had any of the reads reserved a number, this would be higher.
    EXPECT_EQ(shop.sync([](Executor& ex) { return AppDatabase::getMeta(ex, "bill_seq"); }), "1");
}

TEST(DataProviders, KhataBeforeABillReadsOnlyWhatTheBillShows) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    const qint64 asha = shop.sync([](Executor& ex) {
        const qint64 a = ProviderSeed::customer(ex, "Asha");
        ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 100, a, 30);
        return a;
    });
    // The replacement computation counts its runs and can be made to throw, so the test can tell
    // "nothing was read" apart from "a read gave nothing".
    int reads = 0;
    bool failing = false;
    c.overrideCompute(khataBeforeProvider, [&](ProviderRef& ref, const KhataBeforeKey& k) {
        ++reads;
        if (failing) throw UserError("The shop file is locked.");
        return ref.db().run([k](Executor& ex) { return CustomerRepository::balanceBefore(ex, k.customerId, k.at); });
    });
    // This bill has no customer, so there is no balance to look up. The credit bill is a copy that
    // differs only in having one.
    Sale walkIn;
    walkIn.createdAt = at("2025-03-05T10:00:00.000");
    Sale credit = walkIn;
    credit.customerId = asha;

    QObject screen;
    std::vector<std::optional<double>> seen;
    auto record = [&](std::optional<double> v) { seen.push_back(v); };

    auto walkInSub = watchKhataBefore(c, &screen, walkIn, record);
    EXPECT_EQ(awaitFuture(readKhataBefore(c, walkIn)), std::nullopt);
    // The answer comes during the call to watchKhataBefore or soon after it, with no run of the
    // computation behind it.
    EXPECT_EQ(seen, std::vector<std::optional<double>>{std::nullopt});
    EXPECT_EQ(reads, 0);

    seen.clear();
    auto sub = watchKhataBefore(c, &screen, credit, record);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{std::nullopt, 30.0}));  // loading, then the balance
    EXPECT_EQ(awaitFuture(readKhataBefore(c, credit)), 30.0);

    // Khata switched off: none at once, and nothing read.
    const int before = reads;
    // From here both watches are alive and share one list, so only its last entry is compared and
    // not its length.
    awaitFuture(c.read(settingsProvider).update([](AppSettings s) {
        s.khataEnabled = false;
        return s;
    }));
    EXPECT_EQ(seen.back(), std::nullopt);
    // Dropping the kept value means a read that still asked for it would have to run the
    // computation again. The unchanged counter shows that the setting is checked first.
    c.invalidate(khataBeforeProvider);
    EXPECT_EQ(awaitFuture(readKhataBefore(c, credit)), std::nullopt);
    EXPECT_EQ(reads, before);

    // Back on, with a failing read: none, never an error.
    failing = true;
    awaitFuture(c.read(settingsProvider).update([](AppSettings s) {
        s.khataEnabled = true;
        return s;
    }));
    EXPECT_EQ(seen.back(), std::nullopt);
    EXPECT_EQ(awaitFuture(readKhataBefore(c, credit)), std::nullopt);
    // The counter must have moved. Otherwise the nullopt above could come from skipping the read
    // and not from a failure turned into nothing.
    EXPECT_GT(reads, before);
}

TEST(DataProviders, LoyaltyBalanceLeavesOutCancelledBills) {
    TempShop shop;
    const qint64 asha = shop.sync([](Executor& ex) {
        const qint64 a = ProviderSeed::customer(ex, "Asha");
        const Sale kept = ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 100, a);
        const Sale voided = ProviderSeed::bill(ex, at("2025-03-02T10:00:00.000"), 100, a);
        auto entry = [&](std::optional<qint64> sale, double points) {
            // These rows are inserted directly, so the points are known exactly and do not depend
            // on how a bill earns them.
            ex.insert("loyalty_entries", Row{{"customer_id", a},
                                             {"sale_id", sale},
                                             {"kind", "earn"},
                                             {"points", points},
                                             {"created_at", "2025-03-02T10:00:00.000"}});
        };
        entry(kept.id, 5);
        entry(voided.id, 7);
        // This row must survive the check for cancelled bills. A query that kept only entries with
        // a matching bill would drop it and give 5 instead of 5 − 2 = 3.
        entry(std::nullopt, -2);  // a redemption tied to no bill
        SalesRepository::voidIn(ex, *voided.id);
        return a;
    });
    EXPECT_EQ(awaitFuture(shop.container().read(loyaltyBalanceProvider, asha)), 3);
    // A customer with no entries, even an unknown one, has 0 points and not an absent value.
    EXPECT_EQ(awaitFuture(shop.container().read(loyaltyBalanceProvider, qint64(42))), 0);
}

TEST(TableOrders, KitchenTicketNumbersStartAgainEachDay) {
    TempShop shop;
    const QDate day(2026, 3, 5);
    const QList<int> numbers = shop.sync([&](Executor& ex) {
        QList<int> out;
        // The left call is evaluated before the right one in a chain of <<, so the two numbers
        // enter the list in the order they were taken.
        out << TableRepository::nextKotNumber(ex, day) << TableRepository::nextKotNumber(ex, day);
        // The day is kept as text without zero padding. A change in this format would make a
        // stored day look like a different one and restart the numbers.
        EXPECT_EQ(AppDatabase::getMeta(ex, "kot_day"), "2026-3-5");
        out << TableRepository::nextKotNumber(ex, day.addDays(1));
        // A counter that cannot be read as a number counts as 0, so the next ticket on the same
        // day is 1 again and no error is raised.
        AppDatabase::setMeta(ex, "kot_seq", "garbage");
        out << TableRepository::nextKotNumber(ex, day.addDays(1));
        return out;
    });
    EXPECT_EQ(numbers, (QList<int>{1, 2, 1, 1}));
}

TEST(TableOrders, LinesReadTheirObjectAndAnythingElseAsEmpty) {
    TempShop shop;
    CartLine rice;
    rice.productId = 7;
    rice.name = "Rice";
    rice.qty = 2;
    rice.unitPrice = 45;
    TableOrder order;
    order.tableKey = "t3";
    order.label = "Table 3";
    order.lines = {rice};
    order.sent = {{"7", KotEntry{"Rice", std::nullopt, 2, "kg"}}};
    order.createdAt = at("2025-03-01T12:00:00.000");
    shop.sync([&](Executor& ex) {
        ex.insert("table_orders", order.toMap());
        for (const char* bad : {"[]", "", "not json", "{\"items\": 5, \"sent\": []}"}) {
            TableOrder broken = order;
            // The length of the bad text gives each row its own key: p2, p0, p8 and p24. Another
            // sample of an equal length would need a different scheme.
            broken.tableKey = QStringLiteral("p%1").arg(QString::fromLatin1(bad).size());
            Row row = broken.toMap();
            // Replacing this one column empties both the lines and the sent items, because they
            // are stored together in it. The last sample is valid JSON whose members have the
            // wrong types, which must also read as empty.
            row.set("lines", QString::fromLatin1(bad));
            ex.insert("table_orders", row);
        }
    });
    const QList<TableOrder> all = awaitFuture(shop.container().read(tableOrdersProvider));
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all[0].lines.size(), 1);
    EXPECT_EQ(all[0].lines[0].name, "Rice");
    EXPECT_EQ(all[0].sent, order.sent);
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(all[i].tableKey.toStdString());
        EXPECT_TRUE(all[i].lines.isEmpty());
        EXPECT_TRUE(all[i].sent.isEmpty());
    }
}

TEST(DateRanges, DaysAndMonthsEndAtTheNextLocalMidnight) {
    // The time zone belongs to the whole process, so the old value is kept to be put back for
    // tests that run later.
    const QByteArray oldTz = qgetenv("TZ");
    struct Case {
        const char* tz;
        const char* now;
        const char* from;
        const char* to;
        qint64 hours;
    };
    // The two London days are those on which the clocks change, so they last 23 and 25 hours.
    // Adding a fixed 24 hours to midnight would pass the first case and fail both of these.
    const Case days[] = {
        {"Asia/Kolkata", "2025-06-10T23:59:59.000", "2025-06-10T00:00:00.000", "2025-06-11T00:00:00.000", 24},
        {"Europe/London", "2025-03-30T12:00:00.000", "2025-03-30T00:00:00.000", "2025-03-31T00:00:00.000", 23},
        {"Europe/London", "2025-10-26T12:00:00.000", "2025-10-26T00:00:00.000", "2025-10-27T00:00:00.000", 25},
    };
    for (const Case& k : days) {
        SCOPED_TRACE(std::string(k.tz) + " " + k.now);
        qputenv("TZ", k.tz);
        // Read in the zone just set (the app's own reader keeps the zone it first saw).
        const DateRange r = todayRange(QDateTime::fromString(QString::fromLatin1(k.now), Qt::ISODateWithMs));
        EXPECT_EQ(isoString(r.from), k.from);
        EXPECT_EQ(isoString(r.to), k.to);
        // secsTo measures elapsed time and not the difference between clock readings, which is
        // what brings out the missing or extra hour.
        EXPECT_EQ(r.from.secsTo(r.to), k.hours * 3600);
    }
    qputenv("TZ", "Asia/Kolkata");
    // The last evening of December checks that the end of the month rolls over into the next year.
    const DateRange december = monthRange(QDateTime(QDate(2025, 12, 31), QTime(23, 0)));
    EXPECT_EQ(isoString(december.from), "2025-12-01T00:00:00.000");
    EXPECT_EQ(isoString(december.to), "2026-01-01T00:00:00.000");
    // A null array means the variable was not set, which differs from set but empty. Putting an
    // empty value back would leave TZ defined when it was not before.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
}

TEST(DateRanges, TheContainersClockSetsToday) {
    TempShop shop;
    shop.container().setClock([] { return at("2025-12-31T18:30:00.000"); });
    EXPECT_EQ(isoString(todayRange(shop.container()).from), "2025-12-31T00:00:00.000");
}
