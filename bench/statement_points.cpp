// A customer's statement and the loyalty balances on a large shop: 200,000 bills (two
// lines each) over 400 days, of which one customer has 5,000 bills and 10,000 khata
// entries, and 500,000 points rows over 20,000 customers.
// - the statement of that customer, "All time" and "This year" (the same reads as the
//   statement sheet), against the same queries stepped with raw prepared statements;
// - every customer's points (the loyalty screen) and one customer's (the checkout),
//   against the same SQL stepped raw (and, for reference, the join that defines them).
// Goal: each under 200 ms on one core. Prints the ratios and the goal at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "customers/customer_statement.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/loyalty_repository.h"
#include "platform/app_platform.h"
#include "raw_sqlite.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench_statement_points {

// Fills one temporary shop, then times the statement and points reads on it, through the app's own
// classes and as SQL stepped with the SQLite C API. Each benchmark reaches the database through
// shop(), which builds it on the first call and keeps it for the rest of the run, so a benchmark
// that wrote to it would change what the later ones measure. The raw side prepares its statements
// before the timed loop and copies rows into plain vectors or maps. At the end summary() pairs the
// results by benchmark name.
const int kBills = zarvel_bench::sized(200000, 2000);
constexpr int kDays = 400;
const int kCustomers = zarvel_bench::sized(20000, 200);
constexpr int kStatementEvery = 40;  // every 40th bill is the statement customer's: 5,000
const int kKhata = zarvel_bench::sized(10000, 200);
const int kPointsRows = zarvel_bench::sized(500000, 2000);
constexpr qint64 kCustomer = 1;

// A fixed "now" keeps the range of "This year" the same on whatever day the benchmark runs.
const QDateTime kNow = *parseIso(QStringLiteral("2026-02-10T20:00:00.000"));

// Spreads `count` moments evenly over kDays. Multiplying before dividing keeps the milliseconds,
// and needs 64 bits: the span alone is 34,560,000,000 ms. Index 100,000 of 200,000 lands 200 days
// after the start, on 2025-07-26.
std::string timeOf(int index, int count) {
    const QDateTime start = *parseIso(QStringLiteral("2025-01-07T08:00:00.000"));
    const qint64 span = qint64(kDays) * 86400 * 1000;
    return isoString(start.addMSecs(span * index / count)).toStdString();
}

struct Shop {
    QTemporaryDir dir;
    // Declared after `dir` so that it is destroyed first: the database is closed before its
    // directory is removed.
    std::unique_ptr<Executor> ex;

    Shop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        {
            // The ids are left to SQLite, and the rest of the fixture counts on them running from
            // 1 to kCustomers. The block around these statements destroys them before
            // endBulkLoadAsShop gets the connection.
            RawStatement customer(db, "INSERT INTO customers (name, phone, created_at) VALUES (?, ?, "
                                      "'2025-01-01T08:00:00.000')");
            for (int c = 1; c <= kCustomers; ++c) {
                customer.text(1, "Customer " + std::to_string(c));
                customer.text(2, std::to_string(9000000000LL + c));
                customer.run();
            }
            RawStatement bill(db, "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, subtotal, total, "
                                  "paid_amount, payment_method, cash_amount, status, items_count, points_earned) "
                                  "VALUES (?, ?, ?, 'Customer', 300, 300, ?, ?, 0, ?, 2, 3)");
            RawStatement line(db, "INSERT INTO sale_items (sale_id, name, unit_price, qty, line_total, stock_delta) "
                                  "VALUES (?, ?, 150, 2, 300, 0)");
            RawStatement credit(db, "INSERT INTO credit_entries (customer_id, sale_id, type, amount, note, created_at) "
                                    "VALUES (?, ?, ?, ?, ?, ?)");
            for (int b = 1; b <= kBills; ++b) {
                const bool mine = b % kStatementEvery == 0;
                // Bills outside the statement customer's share go to ids 2 to kCustomers, so none
                // adds to customer 1 by accident; every third of those has no customer (0, stored
                // as NULL). Bill 40 is customer 1's, bill 41 goes to customer 43, bill 42 to
                // nobody.
                const int customerId = mine ? int(kCustomer) : b % 3 ? 2 + b % (kCustomers - 1) : 0;
                // A khata bill needs a customer to owe it. The statement customer's bills are
                // multiples of 40, so also of 5, and all of them are on khata with 100 of 300
                // paid.
                const bool onKhata = b % 5 == 0 && customerId;
                const std::string at = timeOf(b, kBills);
                bill.text(1, "INV-" + std::to_string(b));
                bill.text(2, at);
                // SQLite keeps bound values across a reset, so a bill without a customer has to
                // bind NULL over the id of the bill before it.
                if (customerId) sqlite3_bind_int(bill.st, 3, customerId);
                else sqlite3_bind_null(bill.st, 3);
                sqlite3_bind_double(bill.st, 4, onKhata ? 100 : 300);
                bill.text(5, onKhata ? "credit" : "cash");
                // Cancelled bills fall to the statement customer too, at multiples of 3,880 (40 ×
                // 97): 51 of the 5,000.
                bill.text(6, b % 97 == 0 ? "void" : "completed");
                bill.run();
                // Taken before the lines go in, since each line inserted on this connection
                // changes the last rowid.
                const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
                for (int l = 0; l < 2; ++l) {
                    sqlite3_bind_int64(line.st, 1, saleId);
                    // The offset of 13 keeps the two lines of a bill on different products: bill 1
                    // gets Product 7 and Product 20.
                    line.text(2, "Product " + std::to_string((b * 7 + l * 13) % 500));
                    line.run();
                }
            }
            // The statement customer's khata: one entry per 2,000 seconds, credits and payments.
            for (int k = 0; k < kKhata; ++k) {
                // At full size timeOf sets these entries 3,456 seconds apart. They are tied to no
                // bill, and credits and payments nearly cancel: every 14 in a row add up to zero,
                // so the 10,000 end at 100 - 101 + 102 - 103 = -2.
                sqlite3_bind_int64(credit.st, 1, kCustomer);
                sqlite3_bind_null(credit.st, 2);
                credit.text(3, k % 2 ? "payment" : "credit");
                sqlite3_bind_double(credit.st, 4, 100 + k % 7);
                credit.text(5, k % 3 ? "" : "cheque");
                credit.text(6, timeOf(k, kKhata));
                credit.run();
            }
            RawStatement points(db, "INSERT INTO loyalty_entries (uid, customer_id, sale_id, kind, points, created_at) "
                                    "VALUES (?, ?, ?, ?, ?, ?)");
            for (int p = 0; p < kPointsRows; ++p) {
                char uid[40];
                // The row number as 32 zero-padded hex digits gives each row its own uid; with the
                // terminator it takes 33 of the 40 bytes.
                std::snprintf(uid, sizeof uid, "%032x", p);
                points.text(1, uid);
                // Customers take turns, 25 rows each at full size. As 20,000 divides by both 4 and
                // 5, all rows of one customer have the same kind: customer 4 has only "adjust"
                // rows, customer 1 only "redeem".
                sqlite3_bind_int(points.st, 2, 1 + p % kCustomers);
                const bool byHand = p % 4 == 3;
                if (byHand) sqlite3_bind_null(points.st, 3);
                else sqlite3_bind_int(points.st, 3, 1 + int(qint64(p) * 7 % kBills));
                points.text(4, byHand ? "adjust" : p % 5 ? "earn" : "redeem");
                // Repeats the tests of the kind above, and the two must stay in step. By hand wins
                // over the multiple of 5: row 15 is an "adjust" of +5, not a "redeem" of -10.
                sqlite3_bind_double(points.st, 5, byHand ? 5 : p % 5 ? 3 : -10);
                points.text(6, timeOf(p, kPointsRows));
                points.run();
            }
        }
        // No ANALYZE: a shop's file never has statistics, so the plans are the ones it gets.
        endBulkLoadAsShop(db);
        std::printf("generated %d bills, %d khata entries of one customer, %d points rows in %.1f s\n", kBills, kKhata,
                    kPointsRows, timer.elapsed() / 1000.0);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

Customer statementCustomer() {
    Customer c;
    c.id = kCustomer;
    c.name = QStringLiteral("Customer 1");
    return c;
}

// Building the records and freeing them both fall inside the timed loop. The counters show how
// many bills and entries were loaded, so a fast time on an empty statement would stand out.
void statement(benchmark::State& state, StatementPeriod period) {
    Executor& ex = *shop().ex;
    for (auto _ : state) {
        const CustomerStatement st = CustomerStatement::load(ex, statementCustomer(), period, kNow);
        benchmark::DoNotOptimize(st.sales.size());
        state.counters["bills"] = double(st.sales.size());
        state.counters["entries"] = double(st.entries.size());
    }
}

void BM_StatementAllTime(benchmark::State& state) { statement(state, StatementPeriod::all); }
void BM_StatementThisYear(benchmark::State& state) { statement(state, StatementPeriod::year); }

// Every column of every row read out, as the records read them.
struct RawValue {
    // Tells which of the fields below holds the value; for NULL and blobs all three keep their
    // defaults.
    int type = SQLITE_NULL;
    sqlite3_int64 i = 0;
    double d = 0;
    std::string s;
};
using RawRow = std::vector<RawValue>;

// Appends to `out` without clearing it, so that several runs of one statement can gather into one
// list. The caller binds the parameters first.
void rawRows(sqlite3_stmt* st, std::vector<RawRow>& out) {
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int n = sqlite3_column_count(st);
        RawRow row(n);
        for (int c = 0; c < n; ++c) {
            RawValue& v = row[c];
            // Each value is read in its stored type, so SQLite converts nothing. Text is copied
            // because its pointer lasts only until the next step.
            v.type = sqlite3_column_type(st, c);
            if (v.type == SQLITE_INTEGER) v.i = sqlite3_column_int64(st, c);
            else if (v.type == SQLITE_FLOAT) v.d = sqlite3_column_double(st, c);
            else if (v.type == SQLITE_TEXT)
                v.s.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
        }
        out.push_back(std::move(row));
    }
    // SQLite refuses new bindings on a stepped statement until it is reset.
    sqlite3_reset(st);
}

void rawStatement(benchmark::State& state, StatementPeriod period) {
    sqlite3* db = shop().ex->handle();
    // Whether there is a start date decides the SQL of `entries` and `bills`, the number of their
    // parameters and whether `before` runs at all, so the bindings in the loop test it again.
    const auto from = fromOn(period, kNow);
    const std::string fromText = from ? isoString(*from).toStdString() : std::string();
    RawStatement entries(db, from ? "SELECT * FROM credit_entries WHERE customer_id = ? AND created_at >= ? "
                                    "ORDER BY created_at, id"
                                  : "SELECT * FROM credit_entries WHERE customer_id = ? ORDER BY created_at, id");
    // The strict < here and the >= of `entries` split the khata at the start date, so an entry at
    // that very moment counts once. COALESCE gives 0 when nothing is older.
    RawStatement before(db, "SELECT COALESCE(SUM(CASE WHEN type = 'credit' THEN amount ELSE -amount END), 0) FROM "
                            "credit_entries WHERE customer_id = ? AND created_at < ?");
    // The bills with what their khata returns took off, as the history's list reads them.
    const std::string billRows = "SELECT *, (SELECT TOTAL(total) FROM returns WHERE sale_id = sales.id AND status != "
                                 "'void' AND refund_method = 'khata') AS khata_returns FROM sales WHERE ";
    RawStatement bills(db, billRows + (from ? "created_at >= ? AND customer_id = ? AND replaced_by IS NULL "
                                              "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?"
                                            : "customer_id = ? AND replaced_by IS NULL "
                                              "ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?"));
    RawStatement balance(db, "SELECT COALESCE(SUM(CASE WHEN type = 'credit' THEN amount ELSE -amount END), 0) FROM "
                             "credit_entries WHERE customer_id = ?");
    // One statement with 500 marks serves every batch of bills, so nothing is prepared inside the
    // timed loop.
    std::string marks = "?";
    for (int i = 1; i < 500; ++i) marks += ",?";
    RawStatement lines(db, "SELECT * FROM sale_items WHERE sale_id IN (" + marks + ") ORDER BY id");
    for (auto _ : state) {
        std::vector<RawRow> e, s, l;
        sqlite3_bind_int64(entries.st, 1, kCustomer);
        if (from) sqlite3_bind_text(entries.st, 2, fromText.c_str(), -1, SQLITE_TRANSIENT);
        rawRows(entries.st, e);
        double balanceBefore = 0;
        if (from) {
            sqlite3_bind_int64(before.st, 1, kCustomer);
            sqlite3_bind_text(before.st, 2, fromText.c_str(), -1, SQLITE_TRANSIENT);
            // A sum without GROUP BY gives exactly one row, even over no entries, so one step is
            // enough.
            sqlite3_step(before.st);
            balanceBefore = sqlite3_column_double(before.st, 0);
            sqlite3_reset(before.st);
        }
        // The start date comes first in the SQL when there is one, which moves the customer, limit
        // and offset from parameters 1 to 3 to parameters 2 to 4.
        int arg = 1;
        if (from) sqlite3_bind_text(bills.st, arg++, fromText.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(bills.st, arg++, kCustomer);
        sqlite3_bind_int(bills.st, arg++, CustomerStatement::maxBills);
        sqlite3_bind_int(bills.st, arg++, 0);
        rawRows(bills.st, s);
        sqlite3_bind_int64(balance.st, 1, kCustomer);
        sqlite3_step(balance.st);
        const double now = sqlite3_column_double(balance.st, 0);
        sqlite3_reset(balance.st);
        // With no bills the loop is skipped, so n is at least 1 and n - 1 below cannot wrap round.
        for (size_t start = 0; start < s.size(); start += 500) {
            const size_t n = std::min<size_t>(500, s.size() - start);
            // A short last batch fills its spare marks with its last id, which IN ignores as a
            // repeat. With 620 bills the second batch has n = 120: marks 1 to 120 take bills 500
            // to 619 and the other 380 repeat bill 619. Column 0 of the bill rows must be the id.
            for (size_t i = 0; i < 500; ++i) sqlite3_bind_int64(lines.st, int(i + 1), s[start + std::min(i, n - 1)][0].i);
            rawRows(lines.st, l);
        }
        benchmark::DoNotOptimize(balanceBefore + now);
        benchmark::DoNotOptimize(l.size());
    }
}

void BM_RawStatementAllTime(benchmark::State& state) { rawStatement(state, StatementPeriod::all); }
void BM_RawStatementThisYear(benchmark::State& state) { rawStatement(state, StatementPeriod::year); }

void BM_PointsBalances(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) {
        const QMap<qint64, double> all = LoyaltyRepository::balances(ex);
        benchmark::DoNotOptimize(all.size());
        state.counters["customers"] = double(all.size());
    }
}

// Every customer's sum stepped raw into a map.
void rawBalances(benchmark::State& state, const char* sql) {
    // The SQL passed in must give the customer in column 0 and the sum in column 1.
    sqlite3* db = shop().ex->handle();
    RawStatement st(db, sql);
    for (auto _ : state) {
        // A new map for each pass, so that building it is timed as it is for the repository's
        // QMap.
        std::map<sqlite3_int64, double> all;
        while (sqlite3_step(st.st) == SQLITE_ROW) all[sqlite3_column_int64(st.st, 0)] = sqlite3_column_double(st.st, 1);
        sqlite3_reset(st.st);
        benchmark::DoNotOptimize(all.size());
    }
}

// The query the repository runs: the ledger in index order, cancelled bills' ids
// gathered once.
void BM_RawPointsBalances(benchmark::State& state) {
    // The NULL test keeps the points given by hand: NULL NOT IN (...) is not true once the list
    // has a row, so they would drop out of the sum.
    rawBalances(state, "SELECT customer_id AS c, COALESCE(SUM(points), 0) AS b FROM loyalty_entries "
                       "WHERE sale_id IS NULL OR sale_id NOT IN (SELECT id FROM sales WHERE status = 'void') "
                       "GROUP BY customer_id");
}

// For reference, the join that defines a balance (the same result): it looks up each
// row's bill at random, so a cache smaller than the sales table reads most bills from
// the file again.
void BM_RawPointsBalancesByJoin(benchmark::State& state) {
    // s.id is NULL for points without a bill or whose bill is not found; without that test the
    // status comparison would drop them, and the LEFT JOIN would act as an inner one.
    rawBalances(state, "SELECT e.customer_id AS c, COALESCE(SUM(e.points), 0) AS b FROM loyalty_entries e "
                       "LEFT JOIN sales s ON s.id = e.sale_id WHERE (s.id IS NULL OR s.status != 'void') "
                       "GROUP BY e.customer_id");
}

void BM_PointsOneCustomer(benchmark::State& state) {
    // At full size customer 1234 has 25 "earn" rows. With fewer than 1,234 customers the id
    // matches no generated row.
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(LoyaltyRepository::balance(ex, 1234));
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    // These names must match the registered benchmarks, as the results are looked up by them; a
    // pair for which ratio() returns false prints no line.
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_StatementAllTime", "BM_RawStatementAllTime"},
        {"BM_StatementThisYear", "BM_RawStatementThisYear"},
        {"BM_PointsBalances", "BM_RawPointsBalances"},
    };
    for (const auto& [ours, raw] : pairs) {
        double a = 0, b = 0;
        if (reporter.ratio(ours, raw, a, b))
            std::printf("%s / raw SQLite: %.2f (%.1f ms vs %.1f ms); goal under 200 ms: %s\n", ours, a / b, a, b,
                        a < 200 ? "met" : "MISSED");
    }
    // The join is passed first, so join / plain says how many times longer it takes.
    double join = 0, plain = 0;
    if (reporter.ratio("BM_RawPointsBalancesByJoin", "BM_RawPointsBalances", join, plain))
        std::printf("for reference, the defining join stepped raw: %.1f ms (%.2f times the query used)\n", join,
                    join / plain);
}


ZARVEL_BENCHMARK(statement_points, BM_StatementAllTime)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(statement_points, BM_RawStatementAllTime)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(statement_points, BM_StatementThisYear)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(statement_points, BM_RawStatementThisYear)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(statement_points, BM_PointsBalances)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(statement_points, BM_RawPointsBalances)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(statement_points, BM_RawPointsBalancesByJoin)->Unit(benchmark::kMillisecond);
// One customer's balance covers a few rows, so it is shown in microseconds.
ZARVEL_BENCHMARK(statement_points, BM_PointsOneCustomer)->Unit(benchmark::kMicrosecond);

// Building the shop in `before` keeps its generation out of the first benchmark's time.
ZARVEL_BENCH_PROGRAM(statement_points, {.before = [] { shop(); }, .after = summary});

}  // namespace bench_statement_points
