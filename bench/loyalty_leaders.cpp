// The loyalty screen's "Most points" on a large shop: 50,000 customers, 100,000 bills (one
// in 97 cancelled) and 500,000 points rows. The 30 customers holding the most points with
// their customer rows, against the same two statements stepped with raw prepared
// statements. Goal: under 200 ms. Prints the ratio and the goal at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "data/db/executor.h"
#include "data/repositories/loyalty_repository.h"
#include "raw_sqlite.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench_loyalty_leaders {

const int kCustomers = zarvel_bench::sized(50000, 500);
const int kBills = zarvel_bench::sized(100000, 1000);
const int kPointsRows = zarvel_bench::sized(500000, 2000);
constexpr int kShown = 30;

// dir is declared before ex, so ex is destroyed first and the connection closes before the
// temporary directory is removed.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    Shop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        {
            // Customers and bills are inserted without an id. The loops below point at customers 1
            // to kCustomers and bills 1 to kBills, so they rely on SQLite numbering the rows of
            // these empty tables from 1 in insert order.
            RawStatement customer(db, "INSERT INTO customers (name, phone, created_at) VALUES (?, ?, "
                                      "'2025-01-01T08:00:00.000')");
            for (int c = 1; c <= kCustomers; ++c) {
                customer.text(1, "Customer " + std::to_string(c));
                customer.text(2, std::to_string(9000000000LL + c));
                customer.run();
            }
            RawStatement bill(db, "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, subtotal, total, "
                                  "paid_amount, payment_method, cash_amount, status, items_count, points_earned) "
                                  "VALUES (?, '2025-06-01T10:00:00.000', ?, 'Customer', 300, 300, 300, 'cash', 300, ?, 1, 3)");
            for (int b = 1; b <= kBills; ++b) {
                bill.text(1, "INV-" + std::to_string(b));
                // Bill 1 goes to customer 2 and bill 50,000 to customer 1; at full size each
                // customer gets two bills.
                sqlite3_bind_int(bill.st, 2, 1 + b % kCustomers);
                bill.text(3, b % 97 == 0 ? "void" : "completed");
                bill.run();
            }
            RawStatement points(db, "INSERT INTO loyalty_entries (uid, customer_id, sale_id, kind, points, created_at) "
                                    "VALUES (?, ?, ?, ?, ?, '2025-06-01T10:00:00.000')");
            // The qint64 casts matter: p * 7919 leaves the int range after about 271,000 rows.
            // 7919 shares no factor with 50,000, so at full size each customer gets ten rows, and
            // the balances differ through the mix of kinds and points.
            for (int p = 0; p < kPointsRows; ++p) {
                char uid[40];
                // The row number as 32 hex digits gives every row its own uid: 255 becomes 30
                // zeros and ff. With the closing null it takes 33 of the 40 bytes.
                std::snprintf(uid, sizeof uid, "%032x", p);
                points.text(1, uid);
                // Uneven holdings, so the top 30 are found among many balances.
                sqlite3_bind_int(points.st, 2, 1 + int((qint64(p) * 7919) % kCustomers));
                // Every fourth row is an adjustment with no sale, so a cancelled bill can't take
                // it out of the balance. The rest name a sale: p = 5 redeems 10 points and p = 6
                // earns 7, while p = 7 adjusts by 3.
                const bool byHand = p % 4 == 3;
                if (byHand) sqlite3_bind_null(points.st, 3);
                else sqlite3_bind_int(points.st, 3, 1 + int(qint64(p) * 13 % kBills));
                points.text(4, byHand ? "adjust" : p % 5 ? "earn" : "redeem");
                sqlite3_bind_double(points.st, 5, byHand ? (p % 11) - 4 : p % 5 ? 1 + p % 17 : -10);
                points.run();
            }
        }
        endBulkLoadAsShop(db);
        std::printf("generated %d customers, %d bills, %d points rows in %.1f s\n", kCustomers, kBills, kPointsRows,
                    timer.elapsed() / 1000.0);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

void BM_PointsLeaders(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) {
        const QList<PointsHolder> top = LoyaltyRepository::topHolders(ex, kShown);
        benchmark::DoNotOptimize(top.size());
        state.counters["listed"] = double(top.size());
    }
}

// The same two reads stepped raw: the grouped balances' top 30, then those customers' rows
// by id, every column read out.
void BM_RawPointsLeaders(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    // The NULL test is needed because NULL NOT IN (...) is NULL, not true, and would drop the
    // adjustments. ROUND(b, 2) > 0 leaves out sums that are above zero only by a rounding
    // remainder, EXISTS leaves out entries whose customer row is gone, and customer_id settles
    // ties.
    RawStatement top(db, "SELECT customer_id AS c, SUM(points) AS b FROM loyalty_entries "
                         "WHERE sale_id IS NULL OR sale_id NOT IN (SELECT id FROM sales WHERE status = 'void') "
                         "GROUP BY customer_id "
                         "HAVING ROUND(b, 2) > 0 AND EXISTS (SELECT 1 FROM customers WHERE id = customer_id) "
                         "ORDER BY b DESC, customer_id LIMIT ?");
    std::string marks = "?";
    for (int i = 1; i < kShown; ++i) marks += ",?";
    RawStatement customers(db, "SELECT * FROM customers WHERE id IN (" + marks + ")");
    for (auto _ : state) {
        std::vector<std::pair<sqlite3_int64, double>> ids;
        sqlite3_bind_int(top.st, 1, kShown);
        while (sqlite3_step(top.st) == SQLITE_ROW)
            ids.emplace_back(sqlite3_column_int64(top.st, 0), sqlite3_column_double(top.st, 1));
        // Without the reset the next round's bind would fail, as SQLite refuses to bind to a
        // statement that was stepped and not reset.
        sqlite3_reset(top.st);
        // All 30 marks are bound every time, since bindings survive a reset. With three ids, marks
        // 4 to 30 repeat the third, which makes no difference to IN; with none they get 0, an id
        // the generated customers don't have.
        for (int i = 0; i < kShown; ++i)
            sqlite3_bind_int64(customers.st, i + 1, ids.empty() ? 0 : ids[std::min<size_t>(i, ids.size() - 1)].first);
        std::vector<std::string> names;
        while (sqlite3_step(customers.st) == SQLITE_ROW) {
            const int n = sqlite3_column_count(customers.st);
            // The pointer from sqlite3_column_text holds only until the next step, so each text
            // cell is copied into a string.
            for (int c = 0; c < n; ++c)
                if (sqlite3_column_type(customers.st, c) == SQLITE_TEXT)
                    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(customers.st, c)),
                                       sqlite3_column_bytes(customers.st, c));
        }
        sqlite3_reset(customers.st);
        benchmark::DoNotOptimize(names.size());
    }
}

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_PointsLeaders", "BM_RawPointsLeaders", ours, raw))
        std::printf("points list (30 of %d customers, %d points rows) / raw SQLite: %.2f (%.1f ms vs %.1f ms); "
                    "goal under 200 ms: %s\n",
                    kCustomers, kPointsRows, ours / raw, ours, raw, ours < 200 ? "met" : "MISSED");
}


ZARVEL_BENCHMARK(loyalty_leaders, BM_PointsLeaders)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(loyalty_leaders, BM_RawPointsLeaders)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(loyalty_leaders, {.before = [] { shop(); }, .after = summary});

}  // namespace bench_loyalty_leaders
