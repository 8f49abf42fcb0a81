// The supplier list with balances, the Purchases list's first page and a supplier's page on a
// shop of 2,000 suppliers, 20,000 purchases and 100,000 ledger entries (each purchase's own
// entries, then payments and returns on the suppliers' pages, over a year):
// - the whole supplier list as the supplier screen reads it, into records;
// - the same query stepped with the C API (the raw baseline: same SQL, same index);
// - the same query held to the ledger's original index (INDEXED BY idx_supplier_entries),
//   as it ran before the list index: every entry read from the table;
// - a typed search;
// - the Purchases list's first page (the newest 300 purchases) and the reads of a supplier's
//   page (the supplier, its balance, its ledger's count and first page, its purchases and
//   returns), each against the very statements our reads ran, recorded and stepped raw with
//   every column read, and what the purchases still owe after their suppliers' payments
//   worked out from the rows of the statement that reads their debts (each supplier's
//   balance given to their open purchases from the newest back), as SupplierDues does.
// The list's three sides give the same rows, balances and order (checked before measuring).
// Prints the ratios at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "raw_dues.h"
#include "raw_sqlite.h"
#include "supplier_shop.h"
#include "data/db/executor.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "providers/provider_keys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace bench_supplier_list {

const int kSuppliers = zarvel_bench::sized(2000, 50);
const int kPurchases = zarvel_bench::sized(20000, 500);
const int kEntries = zarvel_bench::sized(100000, 1000);
// The supplier whose page is read: owed, with ten purchases, some unpaid.
constexpr int kPageSupplier = 7;

struct SupplierShop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    SupplierShop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        fillSupplierAccounts(db, kSuppliers, kPurchases, kEntries, QDate(2025, 12, 31));
        // No ANALYZE: a shop's file never has statistics, so the plans are the ones it gets.
        endBulkLoadAsShop(db);
        std::printf("generated %d suppliers with %d purchases and %d ledger entries in %.1f s\n", kSuppliers, kPurchases,
                    kEntries, timer.elapsed() / 1000.0);
    }
};

SupplierShop& shop() {
    static SupplierShop s;
    return s;
}

// The list's query: every supplier joined to its entries, grouped and sorted; `entries`
// names the ledger with or without an index forced.
std::string listSql(const char* entries) {
    return std::string("SELECT s.*, COALESCE(SUM(CASE WHEN e.type = 'purchase' THEN e.amount ELSE -e.amount END), 0) "
                       "AS balance FROM suppliers s LEFT JOIN ") +
           entries + " ON e.supplier_id = s.id GROUP BY s.id ORDER BY balance - 0.009 > 1e-9 DESC, "
                     "s.name COLLATE NOCASE, s.id";
}

struct RawRow {
    sqlite3_int64 id;
    double balance;
};

// Steps the query reading every column, as a list into records would.
std::vector<RawRow> rawList(RawStatement& list) {
    std::vector<RawRow> out;
    const int columns = sqlite3_column_count(list.st);
    while (sqlite3_step(list.st) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c)
            if (sqlite3_column_type(list.st, c) == SQLITE_TEXT) benchmark::DoNotOptimize(sqlite3_column_text(list.st, c));
        out.push_back({sqlite3_column_int64(list.st, 0), sqlite3_column_double(list.st, columns - 1)});
    }
    sqlite3_reset(list.st);
    return out;
}

void BM_SupplierList(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(PurchaseRepository::suppliers(ex));
}

RawStatement& rawSame() {
    static RawStatement st(shop().ex->handle(), listSql("supplier_entries e"));
    return st;
}

RawStatement& rawBefore() {
    static RawStatement st(shop().ex->handle(), listSql("supplier_entries e INDEXED BY idx_supplier_entries"));
    return st;
}

void BM_RawSupplierList(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rawList(rawSame()));
}

void BM_RawWithoutListIndex(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rawList(rawBefore()));
}

void BM_SupplierSearch(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(PurchaseRepository::suppliers(ex, QStringLiteral("traders")));
}

// ---- the Purchases list's first page and a supplier's page ----

// The statements `read` runs on the shop's connection, prepared there once.
struct Recorded {
    std::vector<std::unique_ptr<RawStatement>> statements;
    explicit Recorded(const std::function<void(Executor&)>& read) {
        Executor& ex = *shop().ex;
        statements = prepareAll(ex.handle(), recordStatements(ex.handle(), [&] { read(ex); }));
    }
    // Steps every statement reading every column of every row once; the debts' rows also
    // go to the dues (`owing`: what each purchase reached still owes). Gives what was read and
    // the dues, summed.
    double run(std::map<sqlite3_int64, double>* owing = nullptr) {
        double acc = 0;
        rawdues::Debts debts;
        for (const auto& s : statements) {
            const bool owing = rawdues::readsDebts(s->st);
            while (sqlite3_step(s->st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(s->st); ++c)
                    if (sqlite3_column_type(s->st, c) == SQLITE_TEXT)
                        acc += double(sqlite3_column_bytes(s->st, c)) + double(*sqlite3_column_text(s->st, c));
                    else
                        acc += sqlite3_column_double(s->st, c);
                if (owing) debts.add(s->st);
            }
            sqlite3_reset(s->st);
        }
        std::map<sqlite3_int64, double> covered = debts.covered();
        for (const auto& [id, part] : covered) acc += part;
        if (owing) *owing = std::move(covered);
        return acc;
    }
};

void BM_PurchasesFirstPage(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(PurchaseRepository::list(ex));
}

Recorded& rawFirstPage() {
    static Recorded raw([](Executor& ex) { PurchaseRepository::list(ex); });
    return raw;
}

void BM_RawPurchasesFirstPage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(rawFirstPage().run());
}

void BM_SupplierPage(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) {
        supplierPageReads(ex, kPageSupplier);
        benchmark::ClobberMemory();
    }
}

void BM_RawSupplierPage(benchmark::State& state) {
    static Recorded raw([](Executor& ex) { supplierPageReads(ex, kPageSupplier); });
    for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}

// The list gives the raw queries' rows in their order, with the same balances to a
// paisa's fraction (sums taken in another order may differ in their last bits).
void checkSameRows() {
    Executor& ex = *shop().ex;
    const QList<SupplierWithBalance> ours = PurchaseRepository::suppliers(ex);
    int owed = 0;
    for (const SupplierWithBalance& s : ours)
        if (s.balance > 0.009) ++owed;
    for (RawStatement* raw : {&rawSame(), &rawBefore()}) {
        const std::vector<RawRow> rows = rawList(*raw);
        bool same = qsizetype(rows.size()) == ours.size();
        for (qsizetype i = 0; same && i < ours.size(); ++i)
            same = *ours[i].supplier.id == rows[size_t(i)].id &&
                   std::fabs(ours[i].balance - rows[size_t(i)].balance) < 1e-6;
        std::printf("supplier list: %lld rows, %d with a balance owed; same rows, balances and order as %s: %s\n",
                    static_cast<long long>(ours.size()), owed, raw == &rawSame() ? "raw" : "without the list index",
                    same ? "yes" : "NO");
        if (!same) throw std::runtime_error("the supplier list and the raw query differ");
    }
}

// The first page lists the newest 300 purchases, and the supplier of the page is owed
// something on purchases of their own.
void checkPurchases() {
    Executor& ex = *shop().ex;
    const qsizetype listed = PurchaseRepository::list(ex).size();
    const qsizetype theirs = PurchaseRepository::list(ex, kPageSupplier).size();
    const double balance = PurchaseRepository::balance(ex, kPageSupplier);
    std::printf("purchases: first page %lld rows; supplier %d: %lld purchases, balance %.2f\n",
                static_cast<long long>(listed), kPageSupplier, static_cast<long long>(theirs), balance);
    if (listed != std::min(kPurchases, 300) || theirs == 0 || !(balance > 0.009))
        throw std::runtime_error("the purchases shop is not as generated");
    // Each purchase of the page owes what the raw side works out: its own due less what its
    // supplier's balance does not cover (its own due when the raw side reached it not).
    std::map<sqlite3_int64, double> covered;
    rawFirstPage().run(&covered);
    int owing = 0, settled = 0, differ = 0;
    for (const Purchase& p : PurchaseRepository::list(ex)) {
        const double own = rawdues::ownDue(p.total, p.paid, p.returnedOnAccount);
        const bool reached = p.supplierId && !p.isVoid() && rawdues::owed(own);
        const auto it = covered.find(*p.id);
        const double raw = !reached ? (p.isVoid() ? 0.0 : own) : it == covered.end() ? 0.0 : it->second;
        if (std::fabs(p.remainingDue() - raw) > 0.005) ++differ;
        if (rawdues::owed(p.remainingDue())) ++owing;
        if (rawdues::owed(p.accountSettled)) ++settled;
    }
    std::printf("purchases first page: %d owe something, %d settled in part or whole by their suppliers' accounts; "
                "same dues as raw: %s\n",
                owing, settled, differ ? "NO" : "yes");
    if (differ) throw std::runtime_error("the first page's dues and the raw side's differ");
}

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    shop();
    checkSameRows();
    checkPurchases();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double a = 0, b = 0;
    if (reporter.ratio("BM_SupplierList", "BM_RawSupplierList", a, b))
        std::printf("supplier list / raw SQLite: %.2f (%.2f ms vs %.2f ms)\n", a / b, a, b);
    if (reporter.ratio("BM_SupplierList", "BM_RawWithoutListIndex", a, b))
        std::printf("supplier list / raw without the list index: %.2f (%.2f ms vs %.2f ms)\n", a / b, a, b);
    if (reporter.ratio("BM_PurchasesFirstPage", "BM_RawPurchasesFirstPage", a, b))
        std::printf("purchases first page / raw: %.2f (%.3f ms vs %.3f ms)\n", a / b, a, b);
    if (reporter.ratio("BM_SupplierPage", "BM_RawSupplierPage", a, b))
        std::printf("supplier page reads / raw: %.2f (%.3f ms vs %.3f ms)\n", a / b, a, b);
}


ZARVEL_BENCHMARK(supplier_list, BM_SupplierList)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_RawSupplierList)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_RawWithoutListIndex)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_SupplierSearch)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_PurchasesFirstPage)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_RawPurchasesFirstPage)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_SupplierPage)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_RawSupplierPage)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(supplier_list, {.before = prepare, .after = summary});

}  // namespace bench_supplier_list
