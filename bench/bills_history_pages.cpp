// The bills list of the sales history on a shop of 200,000 bills over a year:
// - a page of 50 of "All time" at the start, the middle and the end of the list;
// - the "All time" totals strip;
// - a search keystroke: the totals and the first page of a typed bill number or phone;
// each beside the same rows read with raw prepared statements (every column of each bill
// stepped, as the page reads them). The list reads a page once the totals have counted its
// bills, so a page nearer the end is read from the end, by both sides. Goals: a page under 10 ms, the totals under 100 ms,
// a keystroke under 100 ms. Prints the ratios at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "raw_sqlite.h"
#include "data/db/executor.h"
#include "data/repositories/sales_repository.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench_bills_history_pages {

const int kBills = zarvel_bench::sized(200000, 2000);
constexpr int kPage = 50;
const int kOffsets[] = {0, kBills / 2, kBills - kPage};
const char* const kTyped[] = {"INV-1234", "9000004"};

struct HistoryShop : BenchShop {
    HistoryShop() {
        sqlite3* db = ex->handle();
        // A year of bills, every fifth for one of 5,000 customers, every 97th cancelled, three lines each.
        const std::string bills = std::to_string(kBills);
        rawCheck(sqlite3_exec(db,
                              ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                              "INSERT INTO customers (name, phone, created_at) SELECT 'Customer ' || i, "
                              "CAST(9000000000 + i AS TEXT), '2024-01-01T08:00:00.000' FROM n;"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + bills + ") "
                              "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, customer_phone, "
                              "subtotal, total, paid_amount, payment_method, status, items_count) "
                              "SELECT printf('INV-%06d', i), strftime('%Y-%m-%dT%H:%M:%S.000', '2025-03-01 21:00:00', "
                              "printf('-%d seconds', (" + bills + " - i) * 157)), "
                              "CASE WHEN i % 5 = 0 THEN 1 + i % 5000 END, "
                              "CASE WHEN i % 5 = 0 THEN 'Customer ' || (1 + i % 5000) END, "
                              "CASE WHEN i % 5 = 0 THEN CAST(9000000000 + 1 + i % 5000 AS TEXT) END, "
                              "300, 300, CASE WHEN i % 7 = 0 THEN 100 ELSE 300 END, "
                              "CASE WHEN i % 7 = 0 THEN 'credit' ELSE 'cash' END, "
                              "CASE WHEN i % 97 = 0 THEN 'void' ELSE 'completed' END, 3 FROM n;"
                              "INSERT INTO sale_items (sale_id, name, unit_price, qty, line_total) "
                              "SELECT id, 'Product ' || (id % 500), 100, 1, 100 FROM sales, (SELECT 1 UNION ALL "
                              "SELECT 2 UNION ALL SELECT 3);"
                              // Every 700th bill (a khata bill) had a line back onto the khata.
                              "INSERT INTO returns (return_no, sale_id, bill_no, customer_id, created_at, subtotal, "
                              "total, refund_method, items_count) SELECT printf('RET-%06d', id), id, bill_no, "
                              "customer_id, created_at, 100, 100, 'khata', 1 FROM sales WHERE id % 700 = 0;")
                                  .c_str(),
                              nullptr, nullptr, nullptr),
                 db);
        endBulkLoadAsShop(db);
        std::printf("generated %d bills in %.1f s\n", kBills, timer.elapsed() / 1000.0);
    }
};

HistoryShop& shop() {
    static HistoryShop s;
    return s;
}

// A page of bills with what their khata returns took off, as the list reads them.
const std::string kRawBills = "SELECT *, (SELECT TOTAL(total) FROM returns WHERE sale_id = sales.id AND status != 'void' "
                              "AND refund_method = 'khata') AS khata_returns FROM sales WHERE ";

// Every column of every row, as a page of bills reads them.
int stepEveryColumn(sqlite3_stmt* st) {
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            else
                benchmark::DoNotOptimize(sqlite3_column_double(st, c));
        }
    }
    sqlite3_reset(st);
    return rows;
}

void BM_Page(benchmark::State& state) {
    Executor& ex = *shop().ex;
    SalesRepository::totalsOf(ex, {});  // the totals strip counts the list's bills first
    const int offset = kOffsets[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(SalesRepository::list(ex, {}, true, kPage, offset));
}

void BM_RawPage(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    static RawStatement fromTop(db, kRawBills + "replaced_by IS NULL ORDER BY created_at DESC, id DESC "
                                                           "LIMIT ? OFFSET ?");
    static RawStatement fromEnd(db, kRawBills + "replaced_by IS NULL ORDER BY created_at, id LIMIT ? OFFSET ?");
    static const int rows = [db] {
        RawStatement count(db, "SELECT COUNT(*) FROM sales WHERE replaced_by IS NULL");
        sqlite3_step(count.st);
        return sqlite3_column_int(count.st, 0);
    }();
    const int offset = kOffsets[state.range(0)];
    const int end = std::min(offset + kPage, rows);
    const bool back = rows - end < offset;
    RawStatement& page = back ? fromEnd : fromTop;
    for (auto _ : state) {
        sqlite3_bind_int(page.st, 1, back ? end - offset : kPage);
        sqlite3_bind_int(page.st, 2, back ? rows - end : offset);
        benchmark::DoNotOptimize(stepEveryColumn(page.st));
    }
}

// The totals strip, its Khata what the live bills still owe after their khata returns: the
// filter's conditions go in twice, as %W.
std::string rawTotals(const std::string& where) {
    std::string sql =
        "SELECT COUNT(*), COUNT(CASE WHEN status != 'void' THEN 1 END), "
        "COALESCE(SUM(CASE WHEN status != 'void' THEN total END), 0), "
        "COALESCE(SUM(CASE WHEN status != 'void' AND total - paid_amount - 0.009 > 1e-9 THEN total - paid_amount END), 0) "
        "- (SELECT TOTAL(CASE WHEN owed - kr - 0.009 > 1e-9 THEN kr ELSE owed END) FROM (SELECT total - paid_amount AS "
        "owed, k.kr AS kr FROM (SELECT sale_id, SUM(total) AS kr FROM returns WHERE status != 'void' AND refund_method "
        "= 'khata' GROUP BY sale_id) k JOIN sales ON sales.id = k.sale_id WHERE status != 'void' AND total - "
        "paid_amount - 0.009 > 1e-9 AND %W)) FROM sales WHERE %W";
    for (size_t at; (at = sql.find("%W")) != std::string::npos;) sql.replace(at, 2, where);
    return sql;
}

void BM_TotalsAllTime(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(SalesRepository::totalsOf(ex, {}));
}

void BM_RawTotalsAllTime(benchmark::State& state) {
    static RawStatement totals(shop().ex->handle(), rawTotals("replaced_by IS NULL"));
    for (auto _ : state) benchmark::DoNotOptimize(stepEveryColumn(totals.st));
}

void BM_Keystroke(benchmark::State& state) {
    Executor& ex = *shop().ex;
    SalesFilter f;
    f.search = QString::fromLatin1(kTyped[state.range(0)]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SalesRepository::totalsOf(ex, f));
        benchmark::DoNotOptimize(SalesRepository::list(ex, f, true, kPage, 0));
    }
}

// The same rows by plain LIKE scans.
void BM_RawKeystroke(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    const std::string where =
        "replaced_by IS NULL AND (bill_no LIKE ?1 ESCAPE '\\' OR customer_name LIKE ?1 ESCAPE '\\' OR customer_phone "
        "LIKE ?1 ESCAPE '\\' OR id IN (SELECT sale_id FROM sale_items WHERE serials IS NOT NULL AND serials LIKE ?1 "
        "ESCAPE '\\'))";
    static RawStatement totals(db, rawTotals(where));
    static RawStatement page(db, kRawBills + where + " ORDER BY created_at DESC, id DESC LIMIT 50");
    const std::string pattern = std::string("%") + kTyped[state.range(0)] + "%";
    for (auto _ : state) {
        totals.text(1, pattern);
        benchmark::DoNotOptimize(stepEveryColumn(totals.st));
        page.text(1, pattern);
        benchmark::DoNotOptimize(stepEveryColumn(page.st));
    }
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double a = 0, b = 0;
    const char* where[] = {"start", "middle", "end"};
    for (int i = 0; i < 3; ++i) {
        const std::string arg = "/" + std::to_string(i);
        if (reporter.ratio("BM_Page" + arg, "BM_RawPage" + arg, a, b))
            std::printf("page of 50 at the %s: %.2f ms (goal 10) vs raw %.2f ms, ratio %.2f\n", where[i], a, b, a / b);
    }
    if (reporter.ratio("BM_TotalsAllTime", "BM_RawTotalsAllTime", a, b))
        std::printf("\"All time\" totals: %.2f ms (goal 100) vs raw %.2f ms, ratio %.2f\n", a, b, a / b);
    for (int i = 0; i < 2; ++i) {
        const std::string arg = "/" + std::to_string(i);
        if (reporter.ratio("BM_Keystroke" + arg, "BM_RawKeystroke" + arg, a, b))
            std::printf("keystroke \"%s\", totals and first page: %.2f ms (goal 100) vs plain scan %.2f ms, ratio %.2f\n",
                        kTyped[i], a, b, a / b);
    }
}


ZARVEL_BENCHMARK(bills_history_pages, BM_Page)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bills_history_pages, BM_RawPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bills_history_pages, BM_TotalsAllTime)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bills_history_pages, BM_RawTotalsAllTime)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bills_history_pages, BM_Keystroke)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bills_history_pages, BM_RawKeystroke)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(bills_history_pages, {.interleaved = true, .before = [] { shop(); }, .after = summary});

}  // namespace bench_bills_history_pages
