// The sales history and the period summary on a shop of 200,000 bills (600,000 lines)
// over 100 days of 2,000 bills each:
// - a page of 50 bills with its totals strip, for the last day and for one customer;
// - "All time" with a typed search (a bill number, a phone, a serial, three digits),
//   against the plain LIKE scan the history would run without its search table, both
//   giving the same rows in the same order (checked before measuring);
// - the summary of a day and of a month, against the same seven reads stepped with raw
//   prepared statements.
// Prints the ratios at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "raw_sqlite.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/sales_repository.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_sales_history {

constexpr int kDays = 100;
// Bills are 25 seconds apart from 08:00, so up to 2,304 fit before midnight; more would give an
// hour of 24 in created_at.
const int kBillsPerDay = zarvel_bench::sized(2000, 10);
constexpr int kLinesPerBill = 3;
const int kCustomers = zarvel_bench::sized(5000, 100);
const int kProducts = zarvel_bench::sized(500, 100);

using Stmt = RawStatement;

// Day 0 is 2025-01-01 and day 99 is 2025-04-16 (99 / 28 = 3, 99 % 28 = 15). The 29th to 31st of a
// month never occur, so generated days and calendar days drift apart. Days from 336 on would give
// a month 13.
std::string dayText(int day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2025-%02d-%02d", 1 + day / 28, 1 + day % 28);  // 28-day months keep it simple
    return buf;
}

// Customer 1234 gets 9000001234, one of the texts in kSearches, so a change here must be carried
// over there.
std::string phoneOf(int customer) { return std::to_string(9000000000LL + customer); }
std::string serialOf(long line) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "SN%08ld", line);
    return buf;
}

struct Shop : BenchShop {
    Shop() {
        sqlite3* db = ex->handle();
        {
            // These statements live in an inner block so that they are finalized before
            // endBulkLoadAsShop() commits and changes the journal mode.
            Stmt customer(db, "INSERT INTO customers (name, phone, created_at) VALUES (?, ?, '2025-01-01T08:00:00.000')");
            for (int c = 1; c <= kCustomers; ++c) {
                customer.text(1, "Customer " + std::to_string(c));
                customer.text(2, phoneOf(c));
                customer.insert();
            }
            // The amounts fixed in the SQL agree with each other: 285.71 + 7.14 + 7.15 makes the
            // subtotal of 300, which is also three lines of 100.
            Stmt bill(db,
                      "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, customer_phone, subtotal, "
                      "discount, taxable_amount, tax_cgst, tax_sgst, total, paid_amount, payment_method, cash_amount, "
                      "upi_amount, status, gst_applied, items_count, staff) "
                      "VALUES (?, ?, ?, ?, ?, 300, ?, 285.71, 7.14, 7.15, ?, ?, ?, 0, 0, ?, 1, 3, ?)");
            Stmt line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, serials, "
                          "stock_delta) VALUES (?, NULL, ?, 100, 1, 100, ?, 0)");
            Stmt ret(db, "INSERT INTO returns (return_no, sale_id, bill_no, created_at, subtotal, total, tax_cgst, "
                         "tax_sgst, refund_method, status, items_count, staff) VALUES (?, ?, ?, ?, 100, 100, 2.38, "
                         "2.38, ?, 'completed', 1, ?)");
            const char* methods[] = {"cash", "upi", "card", "cash", "credit"};
            const char* staff[] = {"Ravi", "Meena", "Arun", nullptr};
            const char* refunds[] = {"cash", "upi", "khata"};
            // The counters run on across days and are raised before use, so numbering starts at 1
            // and the modulo rules below don't restart each morning.
            long bills = 0, lines = 0, returns = 0;
            for (int day = 0; day < kDays; ++day) {
                for (int i = 0; i < kBillsPerDay; ++i) {
                    ++bills;
                    const int seconds = 8 * 3600 + i * 25;  // 08:00 to 21:53
                    char at[64];
                    std::snprintf(at, sizeof at, "%sT%02d:%02d:%02d.000", dayText(day).c_str(), seconds / 3600,
                                  seconds / 60 % 60, seconds % 60);
                    char number[32];
                    std::snprintf(number, sizeof number, "INV-%04ld", bills);
                    const char* method = methods[bills % 5];
                    // Of the methods above, only "credit" has an r as its second letter; a new
                    // method with one there would be taken for credit too.
                    const bool credit = method[1] == 'r';
                    // Credit bills need a customer to owe the money, and every third bill gets one
                    // as well; 0 stands for none. Bill 4 is on credit and goes to customer 1 + 28
                    // % 5000 = 29. The remainder keeps ids within 1 to kCustomers.
                    const int customerId = credit || bills % 3 == 0 ? 1 + int(bills * 7 % kCustomers) : 0;
                    const double discount = bills % 4 == 0 ? 10 : 0;
                    const double total = 300 - discount;
                    bill.text(1, number);
                    bill.text(2, at);
                    // Without a customer, parameters 3 to 5 stay unbound and are stored as NULL.
                    // This works because insert() drops the bindings after each row; otherwise the
                    // previous bill's customer would carry over.
                    if (customerId) {
                        sqlite3_bind_int(bill.st, 3, customerId);
                        bill.text(4, "Customer " + std::to_string(customerId));
                        bill.text(5, phoneOf(customerId));
                    }
                    sqlite3_bind_double(bill.st, 6, discount);
                    sqlite3_bind_double(bill.st, 7, total);
                    // A credit bill is half paid: bill 4 has a discount of 10, a total of 290 and
                    // 145 paid, so 145 is still owed.
                    sqlite3_bind_double(bill.st, 8, credit ? total / 2 : total);
                    bill.text(9, method);
                    bill.text(10, bills % 97 == 0 ? "void" : "completed");
                    // Every fourth bill has no staff (NULL), which gives the summary's staff read
                    // rows to leave out.
                    if (const char* s = staff[bills % 4]) bill.text(11, s);
                    bill.insert();
                    // Read before the lines go in, since each of their inserts changes the last
                    // rowid.
                    const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
                    for (int l = 0; l < kLinesPerBill; ++l) {
                        ++lines;
                        sqlite3_bind_int64(line.st, 1, saleId);
                        // The summary groups lines by this name, so its spread sets the number of
                        // groups. With 500 products, bill 1 gets Product 8, 21 and 34.
                        line.text(2, "Product " + std::to_string(1 + (bills * 7 + l * 13) % kProducts));
                        if (lines % 50 == 0) line.text(3, serialOf(lines));
                        line.insert();
                    }
                    // Every hundredth bill has one of its three lines' worth returned, at the
                    // bill's own time, so bill and return fall into the same period. Bill 200 has
                    // return 2, refunded to khata.
                    if (bills % 100 == 0) {
                        ++returns;
                        ret.text(1, "RET-" + std::to_string(returns));
                        sqlite3_bind_int64(ret.st, 2, saleId);
                        ret.text(3, number);
                        ret.text(4, at);
                        ret.text(5, refunds[returns % 3]);
                        if (const char* s = staff[returns % 4]) ret.text(6, s);
                        ret.insert();
                    }
                }
            }
        }
        endBulkLoadAsShop(db);
        std::printf("generated %d bills with %d lines in %.1f s\n", kDays * kBillsPerDay,
                    kDays * kBillsPerDay * kLinesPerBill, timer.elapsed() / 1000.0);
    }
};

// Built on the first call and shared by the benchmarks from then on. prepare() makes that call, so
// the generation stays out of the measured loops.
Shop& shop() {
    static Shop s;
    return s;
}

// The result of parseIso() is dereferenced unchecked, so the day must be one that dayText() turns
// into a real date.
QDateTime dayStart(int day) { return *parseIso(QString::fromStdString(dayText(day) + "T00:00:00.000")); }

// One iteration is the page and its totals together, and BM_RawSearchAllTime pairs its two reads
// in the same way. Timing only one half here would make the ratio meaningless.
void pageWithTotals(benchmark::State& state, const SalesFilter& filter) {
    Executor& ex = *shop().ex;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SalesRepository::list(ex, filter, true, 50));
        benchmark::DoNotOptimize(SalesRepository::totalsOf(ex, filter));
    }
}

void BM_HistoryLastDay(benchmark::State& state) {
    SalesFilter f;
    f.from = dayStart(kDays - 1);
    // Midnight to midnight. The bills of a day lie between 08:00 and 21:53, so none falls on
    // either bound.
    f.to = f.from->addDays(1);
    pageWithTotals(state, f);
}

void BM_HistoryOneCustomer(benchmark::State& state) {
    SalesFilter f;
    // With 5,000 customers this id gets bills 2319, 7319 and so on up to 197319: 40 bills, all on
    // credit, fewer than the page's limit of 50. With fewer than 1,234 customers no bill matches.
    f.customerId = 1234;
    pageWithTotals(state, f);
}

// The typed searches of "All time".
const char* const kSearches[] = {"INV-123456", "9000001234", "SN00300000", "777"};

void BM_SearchAllTime(benchmark::State& state) {
    // No dates are set, which is what makes this "All time". The benchmark's argument is an index
    // into kSearches.
    SalesFilter f;
    f.search = QString::fromLatin1(kSearches[state.range(0)]);
    pageWithTotals(state, f);
}

// The history's page and totals as plain LIKE scans, as they run without the search table.
const char* const kRawWhere =
    "replaced_by IS NULL AND (bill_no LIKE ?1 ESCAPE '\\' OR customer_name LIKE ?1 ESCAPE '\\' OR "
    "customer_phone LIKE ?1 ESCAPE '\\' OR id IN (SELECT sale_id FROM sale_items WHERE serials IS NOT NULL AND "
    "serials LIKE ?1 ESCAPE '\\'))";

// The statement is static: it is prepared on the first call and stays tied to that call's
// connection, so each later call must pass the same db. It is created after the shop and therefore
// destroyed before it, which finalizes it while the connection is still open.
std::vector<sqlite3_int64> rawSearchPage(sqlite3* db, const std::string& typed) {
    static Stmt page(db, std::string("SELECT id, bill_no, created_at, total, paid_amount, status, (SELECT "
                                     "TOTAL(total) FROM returns WHERE sale_id = sales.id AND status != 'void' AND "
                                     "refund_method = 'khata') FROM sales WHERE ") +
                             kRawWhere + " ORDER BY created_at DESC, id DESC LIMIT 50");
    // The pattern matches the typed text anywhere in a column. A % or _ in it would act as a
    // wildcard, as it isn't escaped here; the texts in kSearches contain neither.
    page.text(1, "%" + typed + "%");
    std::vector<sqlite3_int64> ids;
    while (sqlite3_step(page.st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(page.st, 0));
    // SQLite refuses to bind to a statement that was stepped and not reset, so the next call
    // depends on this.
    sqlite3_reset(page.st);
    return ids;
}

// The khata column sums the dues of live bills and then subtracts the khata returns, at most the
// due of each bill. With 145 owed, a return of 100 leaves 45, while one of 200 takes off just the
// 145. Dues up to about 0.009 count as settled. The condition appears twice in the SQL, but both
// use ?1, so one binding serves them.
double rawSearchTotals(sqlite3* db, const std::string& typed) {
    // Khata: what the live bills still owe after their khata returns.
    static Stmt totals(db, std::string("SELECT COUNT(*), COUNT(CASE WHEN status != 'void' THEN 1 END), "
                                       "COALESCE(SUM(CASE WHEN status != 'void' THEN total END), 0), "
                                       "COALESCE(SUM(CASE WHEN status != 'void' AND total - paid_amount - 0.009 > 1e-9 "
                                       "THEN total - paid_amount END), 0) - (SELECT TOTAL(CASE WHEN owed - kr - 0.009 > "
                                       "1e-9 THEN kr ELSE owed END) FROM (SELECT total - paid_amount AS owed, k.kr AS kr "
                                       "FROM (SELECT sale_id, SUM(total) AS kr FROM returns WHERE status != 'void' AND "
                                       "refund_method = 'khata' GROUP BY sale_id) k JOIN sales ON sales.id = k.sale_id "
                                       "WHERE status != 'void' AND total - paid_amount - 0.009 > 1e-9 AND ") +
                               kRawWhere + ")) FROM sales WHERE " + kRawWhere);
    totals.text(1, "%" + typed + "%");
    double sum = 0;
    // An aggregate without GROUP BY gives one row even when nothing matches. Only the live bills'
    // total is returned, but the step works out the other columns too, so their cost is measured.
    if (sqlite3_step(totals.st) == SQLITE_ROW) sum = sqlite3_column_double(totals.st, 2);
    sqlite3_reset(totals.st);
    return sum;
}

void BM_RawSearchAllTime(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    const std::string typed = kSearches[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(rawSearchPage(db, typed));
        benchmark::DoNotOptimize(rawSearchTotals(db, typed));
    }
}

void BM_SummaryDay(benchmark::State& state) {
    Executor& ex = *shop().ex;
    const QDateTime from = dayStart(kDays - 1);
    for (auto _ : state) benchmark::DoNotOptimize(SalesRepository::summary(ex, from, from.addDays(1)));
}

void BM_SummaryMonth(benchmark::State& state) {
    Executor& ex = *shop().ex;
    const QDateTime from = dayStart(kDays - 30);
    // The end comes from the last generated day, not from `from` plus 30 days. Day 70 is
    // 2025-03-15, and 30 calendar days later is 2025-04-14, which would cut off the last three
    // days because 29 to 31 March have no bills.
    for (auto _ : state) benchmark::DoNotOptimize(SalesRepository::summary(ex, from, dayStart(kDays - 1).addDays(1)));
}

// The summary's seven reads with raw statements: the same SQL, every row stepped and
// every column read.
void BM_RawSummaryMonth(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    // The times are ISO texts of one fixed width, so comparing them as text puts them in time
    // order. The end is exclusive.
    const std::string live = "status != 'void' AND created_at >= ?1 AND created_at < ?2";
    const std::string joined = "sales.status != 'void' AND sales.created_at >= ?1 AND sales.created_at < ?2";
    const std::string figures = " COUNT(*) AS n, COALESCE(SUM(total), 0) AS amount FROM sales WHERE ";
    // Each statement takes the period as ?1 and ?2, as stepAllRows() binds them. The labels are
    // cut out of created_at: from 2025-04-16T21:52:55.000, characters 1 to 10 give the day and 12
    // to 13 the hour, 21.
    const std::vector<std::string> sqls = {
        "SELECT COUNT(*) AS bills, COALESCE(SUM(total), 0) AS revenue, COALESCE(SUM(paid_amount - exchange_credit), 0) "
        "AS collected, COALESCE(SUM(total - paid_amount), 0) AS credit, COALESCE(SUM(tax_cgst + tax_sgst), 0) AS tax, "
        "COALESCE(SUM(discount), 0) AS discount, COALESCE(SUM(items_count), 0) AS items FROM sales WHERE " + live,
        "SELECT payment_method, COUNT(*) AS n, COALESCE(SUM(total - exchange_credit), 0) AS amount FROM sales WHERE " +
            live + " GROUP BY payment_method ORDER BY amount DESC",
        "SELECT sale_items.name AS name, COALESCE(SUM(sale_items.qty), 0) AS qty, COALESCE(SUM(sale_items.line_total), "
        "0) AS amount FROM sale_items JOIN sales ON sales.id = sale_items.sale_id WHERE " + joined +
            " GROUP BY sale_items.name ORDER BY amount DESC LIMIT 10",
        "SELECT substr(created_at, 1, 10) AS label," + figures + live + " GROUP BY label ORDER BY label",
        "SELECT substr(created_at, 12, 2) AS label," + figures + live + " GROUP BY label ORDER BY label",
        "SELECT staff AS label," + figures + live + " AND staff IS NOT NULL AND staff != '' GROUP BY staff ORDER BY "
        "amount DESC",
        "SELECT refund_method, COUNT(*) AS n, COALESCE(SUM(total), 0) AS t, COALESCE(SUM(tax_cgst + tax_sgst), 0) AS "
        "tax FROM returns WHERE " + live + " GROUP BY refund_method",
    };
    // Held by pointer because a RawStatement can't be copied or moved. Preparing them before the
    // loop keeps parsing and planning out of the measurement.
    std::vector<std::unique_ptr<Stmt>> statements;
    for (const std::string& sql : sqls) statements.push_back(std::make_unique<Stmt>(db, sql));
    const std::string from = isoString(dayStart(kDays - 30)).toStdString();
    const std::string to = isoString(dayStart(kDays - 1).addDays(1)).toStdString();
    for (auto _ : state) benchmark::DoNotOptimize(stepAllRows(statements, from, to));
}

// The history's search gives exactly the rows of the plain scan, in the same order.
void checkSameRows() {
    Executor& ex = *shop().ex;
    for (const char* typed : kSearches) {
        SalesFilter f;
        f.search = QString::fromLatin1(typed);
        std::vector<sqlite3_int64> ours;
        for (const Sale& s : SalesRepository::list(ex, f, true, 50)) ours.push_back(*s.id);
        // Comparing the ids as vectors checks the order as well as the rows.
        const std::vector<sqlite3_int64> raw = rawSearchPage(ex.handle(), typed);
        const double total = SalesRepository::totalsOf(ex, f).total;
        const double rawTotal = rawSearchTotals(ex.handle(), typed);
        // Printed before the throw, so the output shows which search differs. The totals can be
        // compared exactly: each bill is 290 or 300, and sums of whole numbers this small are
        // exact in a double, whatever the order of adding.
        std::printf("search \"%s\": %zu rows on the page, same rows and order: %s; totals %.2f, same: %s\n", typed,
                    ours.size(), ours == raw ? "yes" : "NO", total, total == rawTotal ? "yes" : "NO");
        if (ours != raw || total != rawTotal) throw std::runtime_error("the history and the plain scan differ");
    }
}

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    shop();
    // Also prepares the two static raw statements, so the raw search loops don't pay for it.
    checkSameRows();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double a = 0, b = 0;
    if (reporter.ratio("BM_SummaryMonth", "BM_RawSummaryMonth", a, b))
        std::printf("summary of a month / raw SQLite: %.2f (%.2f ms vs %.2f ms)\n", a / b, a, b);
    // The suffix is the argument as it appears in the benchmark's name, such as "/0". The bound
    // must match the length of kSearches and the DenseRange below, so a new search means changing
    // all of them.
    for (int i = 0; i < 4; ++i) {
        const std::string arg = "/" + std::to_string(i);
        if (reporter.ratio("BM_SearchAllTime" + arg, "BM_RawSearchAllTime" + arg, a, b))
            std::printf("search \"%s\" page and totals / plain scan: %.3f (%.2f ms vs %.2f ms)\n", kSearches[i], a / b, a,
                        b);
    }
}


ZARVEL_BENCHMARK(sales_history, BM_HistoryLastDay)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(sales_history, BM_HistoryOneCustomer)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(sales_history, BM_SearchAllTime)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(sales_history, BM_RawSearchAllTime)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(sales_history, BM_SummaryDay)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(sales_history, BM_SummaryMonth)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(sales_history, BM_RawSummaryMonth)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(sales_history, {.before = prepare, .after = summary});

}  // namespace bench_sales_history
