// Saving a 10-line bill through SalesRepository::create on a shop of 100,000 products
// and 200,000 bills, against the same rows written with raw prepared SQLite statements
// in one transaction on the same connection (with sync on, the journal's row too), the
// sides alternating. Prints the ratios at the end.

#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "raw_bill.h"
#include "raw_sqlite.h"
#include "sales_shop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_save_bill {

constexpr int kProducts = SalesShopSize::kProducts;
constexpr int kCustomers = SalesShopSize::kCustomers;
const char* const kAt = SalesShopSize::kAt;
constexpr int kLines = 10;

using Shop = SalesShop;

Shop& shop() {
    static Shop s;
    return s;
}

// Ten lines of random products for a customer who leaves a due; the same sequence for
// every side of the comparison.
Sale draftBill(std::mt19937& rng) {
    std::uniform_int_distribution<int> product(1, kProducts);
    std::uniform_int_distribution<int> customer(1, kCustomers);
    Sale s;
    s.customerId = customer(rng);
    s.customerName = QStringLiteral("Customer");
    s.paymentMethod = PaymentMethod::credit;
    for (int i = 0; i < kLines; ++i) {
        SaleItem it;
        it.productId = product(rng);
        it.name = QStringLiteral("Product %1").arg(*it.productId);
        it.qty = 1 + i % 3;
        it.unitPrice = 25;
        it.lineTotal = it.qty * it.unitPrice;
        s.subtotal += it.lineTotal;
        s.items.append(it);
    }
    s.total = s.subtotal;
    s.paidAmount = s.total - 100;
    s.cashAmount = s.paidAmount;
    return s;
}

void setSync(Executor& ex, bool on) {
    if (on) {
        AppDatabase::setMeta(ex, "sync_device", "aaaaaaaaaaaa");
        if (!AppDatabase::getMeta(ex, "sync_clock")) AppDatabase::setMeta(ex, "sync_clock", "1");
    }
    AppDatabase::setMeta(ex, "sync_enabled", on ? "1" : "0");
}

// Arg 1: the app's durable commits (synchronous FULL, one fsync per bill); arg 0: no
// fsync, which leaves the CPU cost of the statements alone.
void setDurable(sqlite3* db, bool durable) {
    rawCheck(sqlite3_exec(db, durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF", nullptr, nullptr,
                       nullptr),
          db);
}

void saveBills(benchmark::State& state, bool sync) {
    Executor& ex = *shop().ex;
    setDurable(ex.handle(), state.range(0) != 0);
    setSync(ex, sync);
    std::mt19937 rng(42);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();  // the journal's change events
        const Sale draft = draftBill(rng);
        state.ResumeTiming();
        benchmark::DoNotOptimize(SalesRepository::create(ex, draft, QStringLiteral("INV-")));
    }
    setSync(ex, false);
}

void BM_SaveBill(benchmark::State& state) { saveBills(state, false); }
void BM_SaveBillSynced(benchmark::State& state) { saveBills(state, true); }

// The same rows with raw statements (raw_bill.h): the bill, ten stock updates and lines,
// the khata entry and the counter, in one transaction; synced, the journal's row as well.
void rawBills(benchmark::State& state, bool synced) {
    sqlite3* db = shop().ex->handle();
    setDurable(db, state.range(0) != 0);
    RawBill raw{db};
    std::mt19937 rng(42);
    static sqlite3_int64 next = 900000;
    for (auto _ : state) {
        state.PauseTiming();
        const Sale draft = draftBill(rng);
        state.ResumeTiming();
        benchmark::DoNotOptimize(raw.write(draft, ++next, kAt, synced));
    }
}

void BM_RawSqlite(benchmark::State& state) { rawBills(state, false); }
void BM_RawSqliteSynced(benchmark::State& state) { rawBills(state, true); }

ZARVEL_BENCHMARK(save_bill, BM_RawSqlite)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
ZARVEL_BENCHMARK(save_bill, BM_SaveBill)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
ZARVEL_BENCHMARK(save_bill, BM_RawSqliteSynced)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);
ZARVEL_BENCHMARK(save_bill, BM_SaveBillSynced)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The summary lines.
void summary(const RatioReporter& reporter) {
    for (const char* arg : {"1", "0"}) {
        for (const auto& [name, rawName] : {std::pair{"BM_SaveBill", "BM_RawSqlite"}, {"BM_SaveBillSynced", "BM_RawSqliteSynced"}}) {
            double ours = 0, raw = 0;
            if (!reporter.ratio(std::string(name) + "/" + arg, std::string(rawName) + "/" + arg, ours, raw)) continue;
            std::printf("%s / %s, %s: %.2f (%.1f us vs %.1f us per 10-line bill)\n", name, rawName,
                        *arg == '1' ? "fsync per bill" : "no fsync", ours / raw, ours, raw);
        }
    }
}


ZARVEL_BENCH_PROGRAM(save_bill, {.interleaved = true, .before = [] { shop(); }, .after = summary});

}  // namespace bench_save_bill
