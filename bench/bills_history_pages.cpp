// The bills list of the sales history on a shop of 200,000 bills over a year:
// - a page of 50 of "All time" at the start, the middle and the end of the list;
// - the "All time" totals strip;
// - a search keystroke: the totals and the first page of a typed bill number or phone;
// each beside the same rows read with raw prepared statements (every column of each bill
// stepped, as the page reads them), and what the bills still owe after their customers'
// payments worked out the same way (rawdues below). The list reads a page once the totals have counted its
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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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
                              "customer_id, created_at, 100, 100, 'khata', 1 FROM sales WHERE id % 700 = 0;"
                              // Their khata: each bill's due on it, the khata returns, and a
                              // payment on the customer's page after every third khata bill.
                              "INSERT INTO credit_entries (customer_id, sale_id, type, amount, note, created_at) "
                              "SELECT customer_id, id, 'credit', total - paid_amount, 'Bill ' || bill_no, created_at "
                              "FROM sales WHERE customer_id IS NOT NULL AND status != 'void' AND total > paid_amount;"
                              "INSERT INTO credit_entries (customer_id, type, amount, created_at) SELECT customer_id, "
                              "'return', total, created_at FROM returns WHERE customer_id IS NOT NULL;"
                              "INSERT INTO credit_entries (customer_id, type, amount, created_at) SELECT customer_id, "
                              "'payment', 250, strftime('%Y-%m-%dT%H:%M:%S.000', created_at, '+1 hour') FROM sales "
                              "WHERE customer_id IS NOT NULL AND status != 'void' AND total > paid_amount AND id % 3 = 0;")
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

// What bills still owe after their customers' payments, as KhataDues works it out, with the
// C API and the same statements: for the customers of the bills that owe something of their
// own, their balance, then their open bills and khata credits from the newest back to the
// oldest of those bills, until the balance is spent.
namespace rawdues {

const std::string kOpen = "status != 'void' AND replaced_by IS NULL AND total - paid_amount > 0.009";
const std::string kRefunds = "(SELECT TOTAL(r.total) FROM returns r WHERE r.sale_id = sales.id AND r.status != 'void' "
                             "AND r.refund_method = 'khata')";

double r2(double x) { return std::round(x * 100.0) / 100.0; }
bool owed(double x) { return x - 0.009 > 1e-9; }
double ownDue(double total, double paid, double kr) {
    const double left = std::max(0.0, total - paid) - r2(kr);
    return owed(left) ? r2(left) : 0.0;
}

std::string jsonIds(const std::vector<sqlite3_int64>& ids) {
    std::string out = "[";
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
    return out + "]";
}

struct Statements {
    RawStatement list, balances, bills, credits;
    explicit Statements(sqlite3* db)
        // A list's customers who owe something, each from the oldest of its bills, then their
        // open bills and khata credits without a bill since then.
        : list(db, "WITH k AS MATERIALIZED (SELECT s.customer_id AS c, MIN(s.created_at) AS since, kk.balance AS b FROM "
                   "json_each(?) j CROSS JOIN sales s ON s.id = j.value CROSS JOIN customer_khata kk ON kk.customer_id = "
                   "s.customer_id WHERE kk.balance - 0.009 > 1e-9 GROUP BY s.customer_id) SELECT k.c, k.b, "
                   "sales.created_at, sales.id, 0, sales.total, sales.paid_amount, " +
                       kRefunds + " FROM k JOIN sales INDEXED BY idx_sales_owing ON sales.customer_id = k.c AND "
                       "sales.created_at >= k.since WHERE sales.status != 'void' AND sales.replaced_by IS NULL AND "
                       "sales.total - sales.paid_amount > 0.009 UNION ALL SELECT k.c, k.b, e.created_at, e.id, 1, "
                       "e.amount, 0, 0 FROM k JOIN credit_entries e INDEXED BY idx_credit_unbilled ON e.customer_id = "
                       "k.c AND e.created_at >= k.since WHERE e.type = 'credit' AND e.sale_id IS NULL"),
          balances(db, "SELECT customer_id, balance FROM customer_khata WHERE customer_id IN (SELECT value FROM "
                       "json_each(?)) AND balance - 0.009 > 1e-9"),
          bills(db, "SELECT created_at, id, total, paid_amount, " + kRefunds +
                        " FROM sales INDEXED BY idx_sales_owing WHERE customer_id = ? AND created_at >= ? AND sales.status "
                        "!= 'void' AND sales.replaced_by IS NULL AND sales.total - sales.paid_amount > 0.009 "
                        "ORDER BY created_at DESC, id DESC"),
          credits(db, "SELECT created_at, id, amount FROM credit_entries INDEXED BY idx_credit_unbilled WHERE "
                      "customer_id = ? AND created_at >= ? AND type = 'credit' AND sale_id IS NULL ORDER BY "
                      "created_at DESC, id DESC") {}
};

Statements& statements(sqlite3* db) {
    static Statements s(db);
    return s;
}

using Since = std::map<sqlite3_int64, std::string>;

void keepOldest(Since& since, sqlite3_int64 customer, const char* at) {
    auto it = since.find(customer);
    if (it == since.end())
        since.emplace(customer, at);
    else if (it->second > at)
        it->second = at;
}

// What the balances cover of each open bill reached, by bill id.
std::map<sqlite3_int64, double> covered(sqlite3* db, const Since& since) {
    Statements& s = statements(db);
    std::map<sqlite3_int64, double> out;
    std::vector<sqlite3_int64> customers;
    for (const auto& [c, at] : since) customers.push_back(c);
    s.balances.text(1, jsonIds(customers));
    while (sqlite3_step(s.balances.st) == SQLITE_ROW) {
        const sqlite3_int64 c = sqlite3_column_int64(s.balances.st, 0);
        double left = r2(sqlite3_column_double(s.balances.st, 1));
        sqlite3_bind_int64(s.bills.st, 1, c);
        s.bills.text(2, since.at(c));
        sqlite3_bind_int64(s.credits.st, 1, c);
        s.credits.text(2, since.at(c));
        bool bill = sqlite3_step(s.bills.st) == SQLITE_ROW, credit = sqlite3_step(s.credits.st) == SQLITE_ROW;
        while ((bill || credit) && owed(left)) {
            const bool takeCredit =
                credit && (!bill || std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s.credits.st, 0)),
                                                reinterpret_cast<const char*>(sqlite3_column_text(s.bills.st, 0))) >= 0);
            if (takeCredit) {
                const double amount = sqlite3_column_double(s.credits.st, 2);
                if (owed(amount)) left -= amount;
                credit = sqlite3_step(s.credits.st) == SQLITE_ROW;
                continue;
            }
            const double own = ownDue(sqlite3_column_double(s.bills.st, 2), sqlite3_column_double(s.bills.st, 3),
                                      sqlite3_column_double(s.bills.st, 4));
            if (owed(own)) {
                out[sqlite3_column_int64(s.bills.st, 1)] = std::clamp(left, 0.0, own);
                left -= own;
            }
            bill = sqlite3_step(s.bills.st) == SQLITE_ROW;
        }
        sqlite3_reset(s.bills.st);
        sqlite3_reset(s.credits.st);
    }
    sqlite3_reset(s.balances.st);
    return out;
}

// The bills of a page that owe something of their own (ids), settled: each customer's debts
// since the oldest of them read in one statement, then given the balance from the newest.
double settle(sqlite3* db, const std::vector<sqlite3_int64>& ids) {
    if (ids.empty()) return 0;
    struct Debt {
        std::string at;
        int kind;
        sqlite3_int64 id;
        double due;
    };
    std::map<sqlite3_int64, std::pair<double, std::vector<Debt>>> debts;
    const std::string json = jsonIds(ids);
    RawStatement& st = statements(db).list;
    st.text(1, json);
    while (sqlite3_step(st.st) == SQLITE_ROW) {
        const int kind = sqlite3_column_int(st.st, 4);
        const double due = kind ? sqlite3_column_double(st.st, 5)
                                : ownDue(sqlite3_column_double(st.st, 5), sqlite3_column_double(st.st, 6),
                                         sqlite3_column_double(st.st, 7));
        if (!owed(due)) continue;
        auto& mine = debts[sqlite3_column_int64(st.st, 0)];
        mine.first = r2(sqlite3_column_double(st.st, 1));
        mine.second.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st.st, 2)), kind,
                               sqlite3_column_int64(st.st, 3), due});
    }
    sqlite3_reset(st.st);
    double sum = 0;
    for (auto& [c, mine] : debts) {
        std::sort(mine.second.begin(), mine.second.end(), [](const Debt& a, const Debt& b) {
            return std::tie(a.at, a.kind, a.id) > std::tie(b.at, b.kind, b.id);
        });
        double left = mine.first;
        for (const Debt& d : mine.second) {
            if (!d.kind) sum += std::clamp(left, 0.0, d.due);
            left -= d.due;
        }
    }
    return sum;
}

// The Khata of the totals strip for a condition: the bills without a customer, then those
// with one as their balances cover them.
struct Total {
    RawStatement walkIns, picked;
    Total(sqlite3* db, const std::string& where)
        : walkIns(db, "SELECT TOTAL(total - paid_amount) - (SELECT TOTAL(CASE WHEN owed - kr - 0.009 > 1e-9 THEN kr ELSE "
                      "owed END) FROM (SELECT total - paid_amount AS owed, k.kr AS kr FROM (SELECT sale_id, SUM(total) AS "
                      "kr FROM returns WHERE status != 'void' AND refund_method = 'khata' GROUP BY sale_id) k JOIN sales ON "
                      "sales.id = k.sale_id WHERE +customer_id IS NULL AND " + kOpen + " AND (" + where + "))) FROM sales "
                      "WHERE +customer_id IS NULL AND " + kOpen + " AND (" + where + ")"),
          picked(db, "SELECT id, customer_id, created_at FROM sales WHERE customer_id IS NOT NULL AND " + kOpen + " AND (" +
                         where + ")") {}
    // Binds `pattern` to ?1 of the condition, when it has one.
    double run(sqlite3* db, const std::string& pattern = {}) {
        if (!pattern.empty()) {
            walkIns.text(1, pattern);
            picked.text(1, pattern);
        }
        sqlite3_step(walkIns.st);
        double sum = sqlite3_column_double(walkIns.st, 0);
        sqlite3_reset(walkIns.st);
        std::set<sqlite3_int64> ids;
        Since since;
        while (sqlite3_step(picked.st) == SQLITE_ROW) {
            ids.insert(sqlite3_column_int64(picked.st, 0));
            keepOldest(since, sqlite3_column_int64(picked.st, 1), reinterpret_cast<const char*>(sqlite3_column_text(picked.st, 2)));
        }
        sqlite3_reset(picked.st);
        for (const auto& [id, part] : covered(db, since))
            if (ids.count(id) && owed(part)) sum += r2(part);
        return sum;
    }
};

}  // namespace rawdues

// Every column of every row, as a page of bills reads them, and the ids of the bills that
// owe something of their own and have a customer, when asked (columns by name, looked up once).
int stepEveryColumn(sqlite3_stmt* st, std::vector<sqlite3_int64>* owing = nullptr) {
    int id = -1, customer = -1, status = -1, replaced = -1, total = -1, paid = -1, kr = -1;
    for (int c = 0, n = owing ? sqlite3_column_count(st) : 0; c < n; ++c) {
        const std::string_view name = sqlite3_column_name(st, c);
        if (name == "id") id = c;
        if (name == "customer_id") customer = c;
        if (name == "status") status = c;
        if (name == "replaced_by") replaced = c;
        if (name == "total") total = c;
        if (name == "paid_amount") paid = c;
        if (name == "khata_returns") kr = c;
    }
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0, n = sqlite3_column_count(st); c < n; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                benchmark::DoNotOptimize(sqlite3_column_text(st, c));
            else
                benchmark::DoNotOptimize(sqlite3_column_double(st, c));
        }
        if (owing && sqlite3_column_type(st, customer) != SQLITE_NULL && sqlite3_column_type(st, replaced) == SQLITE_NULL &&
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, status)), "void") != 0 &&
            rawdues::owed(rawdues::ownDue(sqlite3_column_double(st, total), sqlite3_column_double(st, paid),
                                          sqlite3_column_double(st, kr))))
            owing->push_back(sqlite3_column_int64(st, id));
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
    std::vector<sqlite3_int64> owing;
    for (auto _ : state) {
        sqlite3_bind_int(page.st, 1, back ? end - offset : kPage);
        sqlite3_bind_int(page.st, 2, back ? rows - end : offset);
        owing.clear();
        benchmark::DoNotOptimize(stepEveryColumn(page.st, &owing));
        benchmark::DoNotOptimize(rawdues::settle(db, owing));
    }
}

// The totals strip's counts and sum; its Khata is rawdues::Total.
std::string rawTotals(const std::string& where) {
    return "SELECT COUNT(*), COUNT(CASE WHEN status != 'void' THEN 1 END), "
           "COALESCE(SUM(CASE WHEN status != 'void' THEN total END), 0) FROM sales WHERE " +
           where;
}

void BM_TotalsAllTime(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(SalesRepository::totalsOf(ex, {}));
}

void BM_RawTotalsAllTime(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    static RawStatement totals(db, rawTotals("replaced_by IS NULL"));
    static rawdues::Total khata(db, "replaced_by IS NULL");
    for (auto _ : state) {
        benchmark::DoNotOptimize(stepEveryColumn(totals.st));
        benchmark::DoNotOptimize(khata.run(db));
    }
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
    // The totals note the bills left unpaid as they pass; their dues are read by id.
    static RawStatement totals(db, "SELECT COUNT(*), COUNT(CASE WHEN status != 'void' THEN 1 END), "
                                   "COALESCE(SUM(CASE WHEN status != 'void' THEN total END), 0), json_group_array(id) "
                                   "FILTER (WHERE status != 'void' AND total - paid_amount > 0.009) FROM sales WHERE " +
                                       where);
    static rawdues::Total khata(db, "id IN (SELECT value FROM json_each(?1))");
    static RawStatement page(db, kRawBills + where + " ORDER BY created_at DESC, id DESC LIMIT 50");
    const std::string pattern = std::string("%") + kTyped[state.range(0)] + "%";
    std::vector<sqlite3_int64> owing;
    for (auto _ : state) {
        totals.text(1, pattern);
        sqlite3_step(totals.st);
        for (int c = 0; c < 3; ++c) benchmark::DoNotOptimize(sqlite3_column_double(totals.st, c));
        const std::string open = reinterpret_cast<const char*>(sqlite3_column_text(totals.st, 3));
        sqlite3_reset(totals.st);
        benchmark::DoNotOptimize(khata.run(db, open));
        page.text(1, pattern);
        owing.clear();
        benchmark::DoNotOptimize(stepEveryColumn(page.st, &owing));
        benchmark::DoNotOptimize(rawdues::settle(db, owing));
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
