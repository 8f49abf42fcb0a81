// The supplier list with balances on a shop of 2,000 suppliers and 100,000 ledger entries
// (purchases, payments and returns over a year):
// - the whole list as the supplier screen reads it, into records;
// - the same query stepped with the C API (the raw baseline: same SQL, same index);
// - the same query held to the ledger's original index (INDEXED BY idx_supplier_entries),
//   as it ran before the list index: every entry read from the table;
// - a typed search.
// All three give the same rows, balances and order (checked before measuring). Prints the
// ratios at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "raw_sqlite.h"
#include "data/db/executor.h"
#include "data/repositories/purchase_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_supplier_list {

const int kSuppliers = zarvel_bench::sized(2000, 50);
const int kEntries = zarvel_bench::sized(100000, 1000);

struct SupplierShop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    SupplierShop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        {
            RawStatement supplier(db, "INSERT INTO suppliers (name, phone, created_at) "
                                      "VALUES (?, ?, '2025-01-01T08:00:00.000')");
            const char* kinds[] = {"Traders", "agencies", "Wholesale", "distributors", "Mills"};
            for (int s = 1; s <= kSuppliers; ++s) {
                // Names in mixed case, so the order without regard to case matters.
                const std::string name = (s % 3 == 0 ? "shree " : "Shree ") + std::to_string(s * 7919 % 10007) + " " +
                                         kinds[s % 5];
                supplier.text(1, name);
                supplier.text(2, std::to_string(9800000000LL + s));
                supplier.run();
                supplier.clear();
            }
            RawStatement entry(db, "INSERT INTO supplier_entries (supplier_id, type, amount, note, created_at) "
                                   "VALUES (?, ?, ?, ?, ?)");
            const char* types[] = {"purchase", "purchase", "payment", "purchase", "payment", "return",
                                   "purchase", "payment"};
            for (int e = 0; e < kEntries; ++e) {
                const int supplierId = 1 + int((e * 2654435761LL) % kSuppliers);
                const char* type = types[e % 8];
                // Every fourth supplier ends up settled or ahead: payments outweigh purchases there.
                double amount = 100 + (e * 37) % 9000 + (e % 100) / 100.0;
                if (supplierId % 4 == 0 && type[1] == 'a') amount *= 3;
                char at[32];
                std::snprintf(at, sizeof at, "2025-%02d-%02dT%02d:%02d:00.000", 1 + e % 12, 1 + e % 28, 8 + e % 12,
                              e % 60);
                sqlite3_bind_int(entry.st, 1, supplierId);
                entry.text(2, type);
                sqlite3_bind_double(entry.st, 3, amount);
                entry.text(4, "Purchase, bill B-" + std::to_string(e));
                entry.text(5, at);
                entry.run();
                entry.clear();
            }
        }
        // No ANALYZE: a shop's file never has statistics, so the plans are the ones it gets.
        endBulkLoadAsShop(db);
        std::printf("generated %d suppliers with %d ledger entries in %.1f s\n", kSuppliers, kEntries,
                    timer.elapsed() / 1000.0);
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

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    shop();
    checkSameRows();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double a = 0, b = 0;
    if (reporter.ratio("BM_SupplierList", "BM_RawSupplierList", a, b))
        std::printf("supplier list / raw SQLite: %.2f (%.2f ms vs %.2f ms)\n", a / b, a, b);
    if (reporter.ratio("BM_SupplierList", "BM_RawWithoutListIndex", a, b))
        std::printf("supplier list / raw without the list index: %.2f (%.2f ms vs %.2f ms)\n", a / b, a, b);
}


ZARVEL_BENCHMARK(supplier_list, BM_SupplierList)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_RawSupplierList)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_RawWithoutListIndex)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(supplier_list, BM_SupplierSearch)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(supplier_list, {.before = prepare, .after = summary});

}  // namespace bench_supplier_list
