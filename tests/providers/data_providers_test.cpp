#include "data/db/app_database.h"
#include "data/repositories/customer_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/provider_seed.h"
#include "providers/settings_controller.h"
#include "providers/settings_providers.h"
#include "support/qt_print.h"
#include "support/temp_shop.h"
#include "tables/table_repository.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

using ProviderSeed::at;
using ProviderSeed::DbHold;
using ProviderSeed::Watched;
using ProviderSeed::watchInto;

namespace {

// The refresh order, by provider name.
const QStringList kRefreshOrder{
    "loyaltyBalance", "customers",   "customer",   "customerLedger", "customerBalance",
    "totalOutstanding", "khataBefore", "nextBillNo", "tableOrders",
};

QStringList namesOf(const QList<const ProviderBase*>& providers) {
    QStringList out;
    for (const ProviderBase* p : providers) out << QString::fromLatin1(p->name());
    return out;
}

}  // namespace

TEST(ShopRefresh, InvalidatesEveryDataProviderInItsOrder) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    EXPECT_EQ(namesOf(shopDataProviders()), kRefreshOrder);
    QStringList seen;
    QObject::connect(&c, &ProviderContainer::invalidated,
                     [&](const ProviderBase* p) { seen << QString::fromLatin1(p->name()); });
    invalidateShopData(c);
    EXPECT_EQ(seen, kRefreshOrder);

    // A screen's twin reaches the same container through its window.
    seen.clear();
    QObject window;
    QObject page(&window);
    c.attachTo(&window);
    invalidateShopDataFrom(&page);
    EXPECT_EQ(seen, kRefreshOrder);
}

TEST(ShopRefresh, EveryWatchedKeyShowsDataWrittenBeforeTheCallEvenWithAReadInFlight) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    const auto [asha, ravi] = shop.sync([](Executor& ex) {
        const qint64 a = ProviderSeed::customer(ex, "Asha");
        const qint64 r = ProviderSeed::customer(ex, "Ravi");
        ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 100, a, 40);
        return std::pair{a, r};
    });

    QObject screen;
    Watched<QList<CustomerWithBalance>> all, dues, search;
    Watched<double> balanceAsha, balanceRavi, outstanding;
    Watched<QString> nextNo;
    {
        DbHold hold(shop.db());  // every first read stays queued behind the hold
        watchInto(c, &screen, customersProvider, CustomersQuery{}, all);
        watchInto(c, &screen, customersProvider, CustomersQuery{true, {}}, dues);
        watchInto(c, &screen, customersProvider, CustomersQuery{false, "Rav"}, search);
        watchInto(c, &screen, customerBalanceProvider, asha, balanceAsha);
        watchInto(c, &screen, customerBalanceProvider, ravi, balanceRavi);
        watchInto(c, &screen, totalOutstandingProvider, NoKey{}, outstanding);
        watchInto(c, &screen, nextBillNoProvider, NoKey{}, nextNo);
        // One-off reads of keys nobody watches: kept ones stay until the refresh.
        QFuture<std::optional<Customer>> once = c.read(customerProvider, asha);

        // The bill is saved after the first reads were queued, the refresh comes after it.
        shop.db().run([ravi](Executor& ex) { ProviderSeed::bill(ex, at("2025-03-02T10:00:00.000"), 250, ravi, 250); });
        invalidateShopData(c);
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

TEST(DataProviders, CustomerReadsGiveTheRepositorysFigures) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    const qint64 asha = shop.sync([](Executor& ex) {
        const qint64 a = ProviderSeed::customer(ex, "Asha");
        ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 100, a, 40);
        ProviderSeed::bill(ex, at("2025-03-03T10:00:00.000"), 60, a, 60);
        return a;
    });
    EXPECT_EQ(awaitFuture(c.read(customerProvider, asha))->name, "Asha");
    EXPECT_EQ(awaitFuture(c.read(customerProvider, qint64(999))), std::nullopt);
    EXPECT_EQ(awaitFuture(c.read(customerBalanceProvider, asha)), 100);
    EXPECT_EQ(awaitFuture(c.read(customerLedgerProvider, asha)).size(), 2);
    EXPECT_EQ(awaitFuture(c.read(khataBeforeProvider, KhataBeforeKey{at("2025-03-03T10:00:00.000"), asha})), 40);
    EXPECT_EQ(awaitFuture(c.read(totalOutstandingProvider)), 100);
}

TEST(DataProviders, NextBillNumberFollowsThePrefixAndNeverReserves) {
    TempShop shop;
    ProviderContainer& c = shop.container();
    shop.sync([](Executor& ex) { ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 10); });
    QObject screen;
    Watched<QString> next;
    watchInto(c, &screen, nextBillNoProvider, NoKey{}, next);
    ASSERT_TRUE(spinUntil([&] { return next.hasValue(); }));
    EXPECT_EQ(next.last(), "INV-0002");

    awaitFuture(c.read(settingsProvider).update([](AppSettings s) {
        s.invoicePrefix = "SHOP/";
        return s;
    }));
    ASSERT_TRUE(spinUntil([&] { return next.values.size() == 2; }));
    EXPECT_EQ(next.last(), "SHOP/0002");  // the counter goes on under the new prefix
    invalidateShopData(c);
    ASSERT_TRUE(spinUntil([&] { return next.values.size() == 3; }));
    EXPECT_EQ(next.last(), "SHOP/0002");  // peeking took nothing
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
    int reads = 0;
    bool failing = false;
    c.overrideCompute(khataBeforeProvider, [&](ProviderRef& ref, const KhataBeforeKey& k) {
        ++reads;
        if (failing) throw UserError("The shop file is locked.");
        return ref.db().run([k](Executor& ex) { return CustomerRepository::balanceBefore(ex, k.customerId, k.at); });
    });
    Sale walkIn;
    walkIn.createdAt = at("2025-03-05T10:00:00.000");
    Sale credit = walkIn;
    credit.customerId = asha;

    QObject screen;
    std::vector<std::optional<double>> seen;
    auto record = [&](std::optional<double> v) { seen.push_back(v); };

    auto walkInSub = watchKhataBefore(c, &screen, walkIn, record);
    EXPECT_EQ(awaitFuture(readKhataBefore(c, walkIn)), std::nullopt);
    EXPECT_EQ(seen, std::vector<std::optional<double>>{std::nullopt});
    EXPECT_EQ(reads, 0);

    seen.clear();
    auto sub = watchKhataBefore(c, &screen, credit, record);
    ASSERT_TRUE(spinUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{std::nullopt, 30.0}));  // loading, then the balance
    EXPECT_EQ(awaitFuture(readKhataBefore(c, credit)), 30.0);

    // Khata switched off: none at once, and nothing read.
    const int before = reads;
    awaitFuture(c.read(settingsProvider).update([](AppSettings s) {
        s.khataEnabled = false;
        return s;
    }));
    EXPECT_EQ(seen.back(), std::nullopt);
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
    EXPECT_GT(reads, before);
}

TEST(DataProviders, LoyaltyBalanceLeavesOutCancelledBills) {
    TempShop shop;
    const qint64 asha = shop.sync([](Executor& ex) {
        const qint64 a = ProviderSeed::customer(ex, "Asha");
        const Sale kept = ProviderSeed::bill(ex, at("2025-03-01T10:00:00.000"), 100, a);
        const Sale voided = ProviderSeed::bill(ex, at("2025-03-02T10:00:00.000"), 100, a);
        auto entry = [&](std::optional<qint64> sale, double points) {
            ex.insert("loyalty_entries", Row{{"customer_id", a},
                                             {"sale_id", sale},
                                             {"kind", "earn"},
                                             {"points", points},
                                             {"created_at", "2025-03-02T10:00:00.000"}});
        };
        entry(kept.id, 5);
        entry(voided.id, 7);
        entry(std::nullopt, -2);  // a redemption tied to no bill
        SalesRepository::voidIn(ex, *voided.id);
        return a;
    });
    EXPECT_EQ(awaitFuture(shop.container().read(loyaltyBalanceProvider, asha)), 3);
    EXPECT_EQ(awaitFuture(shop.container().read(loyaltyBalanceProvider, qint64(42))), 0);
}

TEST(TableOrders, KitchenTicketNumbersStartAgainEachDay) {
    TempShop shop;
    const QDate day(2026, 3, 5);
    const QList<int> numbers = shop.sync([&](Executor& ex) {
        QList<int> out;
        out << TableRepository::nextKotNumber(ex, day) << TableRepository::nextKotNumber(ex, day);
        EXPECT_EQ(AppDatabase::getMeta(ex, "kot_day"), "2026-3-5");
        out << TableRepository::nextKotNumber(ex, day.addDays(1));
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
            broken.tableKey = QStringLiteral("p%1").arg(QString::fromLatin1(bad).size());
            Row row = broken.toMap();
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
    const QByteArray oldTz = qgetenv("TZ");
    struct Case {
        const char* tz;
        const char* now;
        const char* from;
        const char* to;
        qint64 hours;
    };
    const Case days[] = {
        {"Asia/Kolkata", "2025-06-10T23:59:59.000", "2025-06-10T00:00:00.000", "2025-06-11T00:00:00.000", 24},
        {"Europe/London", "2025-03-30T12:00:00.000", "2025-03-30T00:00:00.000", "2025-03-31T00:00:00.000", 23},
        {"Europe/London", "2025-10-26T12:00:00.000", "2025-10-26T00:00:00.000", "2025-10-27T00:00:00.000", 25},
    };
    for (const Case& k : days) {
        SCOPED_TRACE(std::string(k.tz) + " " + k.now);
        qputenv("TZ", k.tz);
        const DateRange r = todayRange(at(k.now));
        EXPECT_EQ(isoString(r.from), k.from);
        EXPECT_EQ(isoString(r.to), k.to);
        EXPECT_EQ(r.from.secsTo(r.to), k.hours * 3600);
    }
    qputenv("TZ", "Asia/Kolkata");
    const DateRange december = monthRange(at("2025-12-31T23:00:00.000"));
    EXPECT_EQ(isoString(december.from), "2025-12-01T00:00:00.000");
    EXPECT_EQ(isoString(december.to), "2026-01-01T00:00:00.000");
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
