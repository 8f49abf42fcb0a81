// Saving a 10-line bill through SalesRepository::create on a shop of 100,000 products
// and 200,000 bills, against the same rows written with raw prepared SQLite statements
// in one transaction (with sync on, the journal's row too) on a page-for-page copy of the
// shop opened with the app's settings, so that neither side's rows are in the other's
// file. Each iteration saves the same bill both ways, which side goes first alternating.
// Prints the ratios at the end, of the wall time and of the CPU time.

#include "bench_alternate.h"
#include "bench_bill.h"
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

const int kProducts = SalesShopSize::kProducts;
const int kCustomers = SalesShopSize::kCustomers;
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
    const int customerId = customer(rng);
    Sale s = benchCashBill(
        kLines, [&](int) { return product(rng); }, [](int id) { return QStringLiteral("Product %1").arg(id); });
    s.customerId = customerId;
    s.customerName = QStringLiteral("Customer");
    s.paymentMethod = PaymentMethod::credit;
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

// The app's durable commits (synchronous FULL), or none.
void setDurable(sqlite3* db, bool durable) {
    rawCheck(sqlite3_exec(db, durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF", nullptr, nullptr,
                       nullptr),
          db);
}

// The same shop for the raw side: the file copied page for page (SQLite's backup), then
// opened with the app's settings on a plain connection, so that nothing of ours (the checks
// the app's connection makes around a commit) stands between the raw side and SQLite.
struct RawCopy {
    QTemporaryDir dir;
    sqlite3* db = nullptr;
    RawCopy() {
        const std::string path = QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)).toStdString();
        copyDatabase(shop().ex->handle(), path);
        const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        rawCheck(opened, db);
        sqlite3_extended_result_codes(db, 1);
        rawCheck(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = ON", nullptr, nullptr, nullptr), db);
        useShopSettings(db);
    }
    ~RawCopy() { sqlite3_close(db); }
    RawCopy(const RawCopy&) = delete;
    RawCopy& operator=(const RawCopy&) = delete;
};

RawCopy& rawCopy() {
    static RawCopy c;
    return c;
}

// Args: durable (1: one fsync per bill; 0: none, which leaves the CPU cost of the
// statements alone) and sync (1: the journal's row too).
void BM_SaveBill(benchmark::State& state) {
    const bool durable = state.range(0) != 0, sync = state.range(1) != 0;
    Executor& ex = *shop().ex;
    sqlite3* rawDb = rawCopy().db;
    setDurable(ex.handle(), durable);
    setDurable(rawDb, durable);
    setSync(ex, sync);
    RawBill raw{rawDb};
    std::mt19937 rng(42);
    static sqlite3_int64 next = SalesShopSize::kBills;
    Sale draft;
    alternateAfter(
        state,
        [&] {
            QCoreApplication::processEvents();  // the journal's change events
            draft = draftBill(rng);
        },
        [&] { benchmark::DoNotOptimize(SalesRepository::create(ex, draft, QStringLiteral("INV-"))); },
        [&] { benchmark::DoNotOptimize(raw.write(draft, ++next, kAt, sync)); });
    setSync(ex, false);
    state.SetLabel(std::string(durable ? "fsync per bill" : "no fsync") + (sync ? ", synced" : ""));
}

ZARVEL_BENCHMARK(save_bill, BM_SaveBill)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->MinTime(2.0);

// The summary lines.
void summary(const RatioReporter& reporter) {
    for (const char* durable : {"1", "0"}) {
        for (const char* sync : {"0", "1"}) {
            const std::string name = std::string("BM_SaveBill/") + durable + "/" + sync + ".";
            const auto counter = [&](const char* what) {
                const auto it = reporter.counters.find(name + what);
                return it == reporter.counters.end() ? 0.0 : it->second;
            };
            if (counter("raw_ms") <= 0) continue;
            std::printf("10-line bill, %s%s: ours %.1f us, raw %.1f us, ratio %.2f; CPU %.1f us, raw %.1f us, ratio "
                        "%.2f (goal 1.2)\n",
                        *durable == '1' ? "fsync per bill" : "no fsync", *sync == '1' ? ", synced" : "",
                        counter("ours_ms") * 1000, counter("raw_ms") * 1000, counter("ratio"),
                        counter("ours_cpu_ms") * 1000, counter("raw_cpu_ms") * 1000, counter("cpu_ratio"));
        }
    }
}

ZARVEL_BENCH_PROGRAM(save_bill, {.before =
                                     [] {
                                         reopenAsApp(shop().ex, shop().dir);
                                         rawCopy();
                                     },
                                 .after = summary});

}  // namespace bench_save_bill
