// The shop-wide refresh on a shop of 100,000 products and 200,000 bills, with the sale
// screen's set watched (3 product pages, the product total, the next bill number,
// today's summary and the recent bills):
//  - what refreshing every provider that reads a table (as a replaced shop file does)
//    costs the UI thread (the call alone; the reads it starts run on the database thread);
//  - a barcode lookup asked for right after the refresh, until its answer is back on the
//    UI thread, behind the reads the refresh queued;
//  - productPageProvider against the same ProductRepository::list call through
//    AppDatabase::run, the two alternating in one loop and awaited the same way.
// Prints the figures against their goals at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/sales_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "raw_sqlite.h"
#include "utils/futures.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_shop_refresh {

const int kRefreshProducts = zarvel_bench::sized(100000, 1000);
constexpr int kRefreshDays = 100;
const int kRefreshBillsPerDay = zarvel_bench::sized(2000, 10);

std::string refreshBarcode(int i) { return benchShopBarcode(i); }

// Runs the event loop until cond() holds.
void refreshSpin(const std::function<bool()>& cond) {
    QDeadlineTimer deadline(120000);
    while (!cond()) {
        if (deadline.hasExpired()) throw std::runtime_error("a read did not finish in two minutes");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// The result once it has reached the UI thread, as a screen's watcher gets it.
template <class T>
T refreshAwait(QFuture<T> f) {
    QObject context;
    bool landed = false;
    whenDone(&context, f, [&landed](const QFuture<T>&) { landed = true; });
    refreshSpin([&] { return landed; });
    return f.result();
}

// The shop, generated once into a temporary folder, then opened by a provider container
// with the sale screen's providers watched.
struct RefreshShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    QObject screen;
    std::vector<ProviderSubscription> subs;
    int landed = 0;  // values the watchers were given

    RefreshShop() {
        QElapsedTimer timer;
        timer.start();
        load();
        std::printf("generated %d products and %d bills in %.1f s\n", kRefreshProducts,
                    kRefreshDays * kRefreshBillsPerDay, timer.elapsed() / 1000.0);
        container = std::make_unique<ProviderContainer>(dir.path());
        container->setClock([] { return *parseIso(QStringLiteral("2025-04-12T21:00:00.000")); });
        const auto count = [this](const auto& v) {
            if (!v.isLoading()) ++landed;
        };
        ProviderContainer& c = *container;
        for (const PageKey<ProductQuery>& k : saleScreenPages())
            subs.push_back(c.watch(&screen, productPageProvider, k, count));
        subs.push_back(c.watch(&screen, productTotalProvider, ProductQuery{}, count));
        subs.push_back(c.watch(&screen, nextBillNoProvider, count));
        subs.push_back(c.watch(&screen, todaySummaryProvider, count));
        subs.push_back(c.watch(&screen, recentSalesProvider, count));
        waitForWatched();
    }

    static std::vector<PageKey<ProductQuery>> saleScreenPages() {
        return {{0, {}}, {1, {}}, {0, {.search = QStringLiteral("tata")}}};
    }

    // Until every watched value has landed once since `landed` was reset.
    void waitForWatched() {
        const int want = int(subs.size());
        refreshSpin([&] { return landed >= want; });
        landed = 0;
    }

    void load() { fillShop(dir, kRefreshProducts, kRefreshDays, kRefreshBillsPerDay); }
};

RefreshShop& refreshShop() {
    static RefreshShop s;
    return s;
}

// The UI thread's cost of the call; the reloads it starts are waited for outside the time.
void BM_RefreshAll(benchmark::State& state) {
    RefreshShop& shop = refreshShop();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        shop.container->refreshAll();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        shop.waitForWatched();
    }
}

// A scanned barcode: from the lookup's start to its answer on the UI thread, right after a
// refresh, or with nothing else queued (the baseline, in the same loop otherwise).
void barcodeLookups(benchmark::State& state, bool refresh) {
    RefreshShop& shop = refreshShop();
    auto& products = shop.container->read(productRepositoryProvider);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pick(1, kRefreshProducts);
    for (auto _ : state) {
        if (refresh) shop.container->refreshAll();
        QElapsedTimer t;
        t.start();
        const QString code = QString::fromStdString(refreshBarcode(pick(rng)));
        const std::optional<Product> found =
            refreshAwait(products.run([code](Executor& ex) { return ProductRepository::byBarcode(ex, code); }));
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (!found) state.SkipWithError("the barcode was not found");
        if (refresh) shop.waitForWatched();
    }
}
void BM_BarcodeAfterRefresh(benchmark::State& state) { barcodeLookups(state, true); }
void BM_BarcodeAlone(benchmark::State& state) { barcodeLookups(state, false); }

// Pages of the product list through the provider and through AppDatabase::run, in turns
// (which goes first alternates); each side's time is kept in its own counter.
void BM_ProductPageProviderVsRun(benchmark::State& state) {
    RefreshShop& shop = refreshShop();
    ProviderContainer& c = *shop.container;
    AppDatabase& db = c.database();
    const std::vector<PageKey<ProductQuery>> keys{
        {2, {}}, {3, {.search = QStringLiteral("amul")}}, {0, {.search = QStringLiteral("rice 4")}}, {5, {}}};
    double viaProvider = 0, viaRun = 0;
    long turn = 0;
    const auto provider = [&](const PageKey<ProductQuery>& k) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(refreshAwait(c.read(productPageProvider, k)).size());  // unwatched: read anew
        viaProvider += double(t.nsecsElapsed());
    };
    const auto direct = [&](const PageKey<ProductQuery>& k) {
        ProductQuery q = k.q;
        q.limit = PageKey<ProductQuery>::size;
        q.offset = k.offset();
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(refreshAwait(db.run([q](Executor& ex) { return ProductRepository::list(ex, q); })).size());
        viaRun += double(t.nsecsElapsed());
    };
    for (auto _ : state) {
        const PageKey<ProductQuery>& k = keys[size_t(turn) % keys.size()];
        if (turn++ % 2 == 0) {
            provider(k);
            direct(k);
        } else {
            direct(k);
            provider(k);
        }
    }
    state.counters["provider_ms"] = viaProvider / 1e6 / double(turn);
    state.counters["run_ms"] = viaRun / 1e6 / double(turn);
    state.counters["ratio"] = viaRun > 0 ? viaProvider / viaRun : 0;
}

ZARVEL_BENCHMARK(shop_refresh, BM_RefreshAll)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);
ZARVEL_BENCHMARK(shop_refresh, BM_BarcodeAfterRefresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
ZARVEL_BENCHMARK(shop_refresh, BM_BarcodeAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);
ZARVEL_BENCHMARK(shop_refresh, BM_ProductPageProviderVsRun)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(400);

// Each read of the watched set on its own: a lookup asked for during a refresh waits for
// at most the one read running when it arrives.
void printWatchedReads(RefreshShop& shop) {
    AppDatabase& db = shop.container->database();
    const DateRange today = todayRange(*shop.container);
    const auto time = [&](const char* what, auto read) {
        QElapsedTimer t;
        t.start();
        refreshAwait(db.run(read));
        std::printf("  %-28s %7.1f ms\n", what, double(t.nsecsElapsed()) / 1e6);
    };
    std::printf("the watched reads one by one:\n");
    for (const PageKey<ProductQuery>& k : RefreshShop::saleScreenPages()) {
        ProductQuery q = k.q;
        q.limit = PageKey<ProductQuery>::size;
        q.offset = k.offset();
        const std::string what = "product page " + std::to_string(k.page) + " \"" + k.q.search.toStdString() + "\"";
        time(what.c_str(), [q](Executor& ex) { return ProductRepository::list(ex, q).size(); });
    }
    time("product total", [](Executor& ex) { return ProductRepository::countOf(ex, std::nullopt, false, {}); });
    time("next bill number", [](Executor& ex) {
        return SalesRepository::nextNumber(ex, QStringLiteral("INV-"), QStringLiteral("bill_seq"), true);
    });
    time("today's summary", [today](Executor& ex) { return SalesRepository::summary(ex, today.from, today.to).bills; });
    time("recent bills", [](Executor& ex) { return SalesRepository::list(ex, {}, false, 8).size(); });
    const QString code = QString::fromStdString(refreshBarcode(777));
    time("a barcode lookup, alone", [code](Executor& ex) { return ProductRepository::byBarcode(ex, code).has_value(); });
}

// Keeps the counters of the alternating benchmark besides the times.
// The summary lines.
void summary(const RatioReporter& reporter) {
    const auto& t = reporter.times;
    if (t.count("BM_RefreshAll"))
        std::printf("refreshAll on the UI thread: %.3f ms (goal: under 1 ms)\n",
                    t.at("BM_RefreshAll") / 1000.0);
    if (t.count("BM_BarcodeAfterRefresh"))
        std::printf("barcode lookup right after the refresh: %.1f ms (goal: within 50 ms)\n",
                    t.at("BM_BarcodeAfterRefresh"));
    if (t.count("BM_BarcodeAlone"))
        std::printf("barcode lookup with nothing else queued: %.1f ms\n", t.at("BM_BarcodeAlone"));
    const auto& k = reporter.counters;
    if (k.count("BM_ProductPageProviderVsRun.ratio"))
        std::printf("productPageProvider / the same list through AppDatabase::run: %.2f (%.2f ms vs %.2f ms; goal: "
                    "within 1.2)\n",
                    k.at("BM_ProductPageProviderVsRun.ratio"), k.at("BM_ProductPageProviderVsRun.provider_ms"),
                    k.at("BM_ProductPageProviderVsRun.run_ms"));
    refreshShop().subs.clear();
    refreshShop().container.reset();
}


ZARVEL_BENCH_PROGRAM(shop_refresh, {.before = [] { printWatchedReads(refreshShop()); }, .after = summary});

}  // namespace bench_shop_refresh
