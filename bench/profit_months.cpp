// The profit of six months on a shop with a year of bills: 50,000 bills a month with 5
// lines each (600,000 bills, 3,000,000 lines), a return for every 100th bill, 60
// expenses a month. ExpenseRepository::months for a December day reads July to
// December, against the same five queries a month stepped with raw prepared statements.
// The goal is under 1 s on one core. And the longest UI-thread stall while the Expenses &
// profit screen opens and shows its Profit view over that year (goal under 50 ms), beside
// the raw six months. Prints the times and the ratio at the end.

#include "bench_main.h"
#include "bench_stall.h"
#include "bench_shop.h"
#include "raw_sqlite.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "expenses/expense_repository.h"
#include "platform/system_appearance.h"
#include "providers/provider_container.h"
#include "screens/expenses/expenses_screen.h"
#include "theme/z_theme.h"
#include "ui/layout/z_navigator.h"
#include "utils/iso_time.h"
#include "utils/z_format.h"

#include <QCoreApplication>
#include <QDir>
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

namespace bench_profit_months {

constexpr int kMonths = 12;
const int kBillsPerMonth = zarvel_bench::sized(50000, 200);
constexpr int kLinesPerBill = 5;
// Product ids are worked out as 1 plus a remainder by this count, so each lies in 1 to kProducts
// and names a product the generator has inserted.
const int kProducts = zarvel_bench::sized(2000, 100);
constexpr int kExpensesPerMonth = 60;
// The generator writes the year 2025 into its texts, so this day has to lie in June to December
// 2025 for all six months ending with it to hold bills.
const QDate kDay(2025, 12, 15);

using Stmt = RawStatement;

// The shop, generated once per run into a temporary folder.
struct Shop {
    // Declared before ex and so destroyed after it: the executor goes first, and only then is the
    // folder with its database removed.
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    // Fills the tables from running counters and remainders instead of random numbers, so the same
    // sizes give the same rows on every run. The statements live in an inner block that closes
    // before endBulkLoadAsShop takes over the connection.
    Shop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        {
            Stmt product(db, "INSERT INTO products (name, price, cost, stock_qty, track_stock, created_at, updated_at) "
                             "VALUES (?, 50, ?, 100, 1, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000')");
            for (int p = 1; p <= kProducts; ++p) {
                product.text(1, "Product " + std::to_string(p));
                // Product 47 costs 20 + 17 = 37. For product 20 the bind is skipped and the cost
                // has to go in as NULL, which needs insert() to leave no binding behind from
                // product 19. The sale lines below rely on the same for their product and cost.
                if (p % 20 != 0) sqlite3_bind_double(product.st, 2, 20 + p % 30);  // every 20th has no cost
                product.insert();
            }
            Stmt bill(db, "INSERT INTO sales (bill_no, created_at, subtotal, taxable_amount, tax_cgst, tax_sgst, total, "
                          "paid_amount, status, gst_applied, items_count) VALUES (?, ?, 250, ?, ?, ?, ?, ?, ?, ?, 5)");
            Stmt line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, cost, "
                          "is_open_item) VALUES (?, ?, 'Item', 50, ?, ?, ?, ?)");
            Stmt ret(db, "INSERT INTO returns (return_no, sale_id, created_at, subtotal, taxable_amount, total, status, "
                         "items_count) VALUES (?, ?, ?, 100, ?, ?, 'completed', 2)");
            Stmt retLine(db, "INSERT INTO return_items (return_id, product_id, name, unit_price, qty, line_total, "
                             "stock_delta) VALUES (?, ?, 'Item', 50, 1, 50, ?)");
            Stmt expense(db, "INSERT INTO expenses (uid, spent_on, category, amount, method, status, created_at) "
                             "VALUES (?, ?, ?, ?, 'cash', ?, '2025-01-01T08:00:00.000')");
            const char* categories[] = {"Rent", "Salaries", "Electricity", "Tea", "Transport", "Repairs"};
            // These run on through all months, which keeps bill numbers, return numbers and
            // expense uids unique over the year; the line count also picks the open items and the
            // lines without a cost.
            long bills = 0, lines = 0, returns = 0, expenses = 0;
            for (int month = 1; month <= kMonths; ++month) {
                const int days = QDate(2025, month, 1).daysInMonth();
                for (int i = 0; i < kBillsPerMonth; ++i) {
                    ++bills;
                    // Integer division spreads the bills evenly and cannot pass the month's last
                    // day: with 50,000 bills in 31 days, i = 25,000 falls on 1 + 15 = 16 and the
                    // last, 49,999, on 1 + 30 = 31.
                    const int day = 1 + i * days / kBillsPerMonth;
                    // Bills start at 08:00 and follow 26 seconds apart. With 50,000 bills in 31
                    // days the remainder runs up to 1,612, so the latest time is 41,912 seconds
                    // on, 19:38:32, and none spills past midnight.
                    const int seconds = 8 * 3600 + int(i % (kBillsPerMonth / days + 1)) * 26;
                    char at[64];
                    std::snprintf(at, sizeof at, "2025-%02d-%02dT%02d:%02d:%02d.000", month, day, seconds / 3600 % 24,
                                  seconds / 60 % 60, seconds % 60);
                    // Even bills carry GST: 238.10 + 5.95 + 5.95 = 250. Odd bills leave these at
                    // 0, so the sales figure takes 238.10 from one kind and the total of 250 from
                    // the other.
                    const bool gst = bills % 2 == 0;
                    bill.text(1, "INV-" + std::to_string(bills));
                    bill.text(2, at);
                    sqlite3_bind_double(bill.st, 3, gst ? 238.1 : 0);
                    sqlite3_bind_double(bill.st, 4, gst ? 5.95 : 0);
                    sqlite3_bind_double(bill.st, 5, gst ? 5.95 : 0);
                    sqlite3_bind_double(bill.st, 6, 250);
                    sqlite3_bind_double(bill.st, 7, 250);
                    // Gives the status filter rows to drop. A void bill can still have a return,
                    // as bill 9,700 does, and the raw queries count it because they test the
                    // return's own status.
                    bill.text(8, bills % 97 == 0 ? "void" : "completed");
                    sqlite3_bind_int(bill.st, 9, gst ? 1 : 0);
                    bill.insert();
                    // Read before the lines go in, as each of their inserts replaces the
                    // connection's last row id.
                    const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
                    for (int l = 0; l < kLinesPerBill; ++l) {
                        ++lines;
                        // An open item has neither product nor cost: it adds 0 to the cost and is
                        // not counted among the lines without cost.
                        const bool open = lines % 20 == 0;
                        const int productId = 1 + int((bills * 7 + l * 13) % kProducts);
                        sqlite3_bind_int64(line.st, 1, saleId);
                        if (!open) sqlite3_bind_int(line.st, 2, productId);
                        sqlite3_bind_double(line.st, 3, 1 + l % 2);
                        sqlite3_bind_double(line.st, 4, 50.0 * (1 + l % 2));
                        if (!open && lines % 10 != 3) sqlite3_bind_double(line.st, 5, 20 + productId % 30);
                        sqlite3_bind_int(line.st, 6, open ? 1 : 0);
                        line.insert();
                    }
                    if (bills % 100 == 0) {
                        ++returns;
                        ret.text(1, "RET-" + std::to_string(returns));
                        sqlite3_bind_int64(ret.st, 2, saleId);
                        // The return takes its bill's time, so both fall in the same month's
                        // figures.
                        ret.text(3, at);
                        sqlite3_bind_double(ret.st, 4, gst ? 95.24 : 0);
                        sqlite3_bind_double(ret.st, 5, 100);
                        ret.insert();
                        const sqlite3_int64 returnId = sqlite3_last_insert_rowid(db);
                        for (int l = 0; l < 2; ++l) {
                            sqlite3_bind_int64(retLine.st, 1, returnId);
                            sqlite3_bind_int(retLine.st, 2, 1 + int((bills + l) % kProducts));
                            // Only the first line goes back into stock, and the returns' cost
                            // query asks for stock_delta > 0. With 2,000 products, the return of
                            // bill 100 gives back the cost of product 101, 20 + 11 = 31, and
                            // nothing for its second line.
                            sqlite3_bind_double(retLine.st, 3, l == 0 ? 1 : 0);
                            retLine.insert();
                        }
                    }
                }
                for (int i = 0; i < kExpensesPerMonth; ++i) {
                    ++expenses;
                    char on[16];
                    std::snprintf(on, sizeof on, "2025-%02d-%02d", month, 1 + i % days);
                    char uid[40];
                    std::snprintf(uid, sizeof uid, "%032lx", expenses);
                    expense.text(1, uid);
                    expense.text(2, on);
                    expense.text(3, categories[i % 6]);
                    sqlite3_bind_double(expense.st, 4, 100.0 * (1 + i % 9));
                    // Voids i = 0, 15, 30 and 45, which leaves 56 of a month's 60 expenses to be
                    // summed.
                    expense.text(5, i % 15 == 0 ? "void" : "active");
                    expense.insert();
                }
            }
        }
        endBulkLoadAsShop(db);
        std::printf("generated %d bills with %d lines in %.1f s\n", kMonths * kBillsPerMonth,
                    kMonths * kBillsPerMonth * kLinesPerBill, timer.elapsed() / 1000.0);
    }
};

// Built on the first call and kept for the run. prepare() makes that call, so the generation stays
// out of the measured time.
Shop& shop() {
    static Shop s;
    return s;
}

// The five queries of a statement, each stepped raw: the four of bills and returns bound
// with date-time texts, the expenses with day keys.
struct RawStatementQueries {
    // Each takes the start and the end as its two parameters and gives only numbers, which lets
    // month() run them all in one loop.
    std::vector<std::unique_ptr<Stmt>> timed;
    std::unique_ptr<Stmt> spent;

    explicit RawStatementQueries(sqlite3* db) {
        // The range is half-open, so a bill at midnight on 1 August belongs to August alone. Times
        // are compared as text, which follows the calendar because the fields run from year to
        // second at fixed widths.
        const std::string live = "status != 'void' AND created_at >= ? AND created_at < ?";
        // The joined products have a created_at too, so the joins must name the table.
        const std::string liveS = "s.status != 'void' AND s.created_at >= ? AND s.created_at < ?";
        const std::string liveX = "x.status != 'void' AND x.created_at >= ? AND x.created_at < ?";
        // A line's cost is its own, else its product's present one, else 0. SUM over no rows gives
        // NULL, hence the outer COALESCE for an empty month.
        const std::vector<std::string> sqls = {
            "SELECT COALESCE(SUM(CASE WHEN gst_applied = 1 THEN taxable_amount ELSE total END), 0) AS sales FROM sales "
            "WHERE " + live,
            "SELECT COALESCE(SUM(si.qty * COALESCE(si.cost, p.cost, 0)), 0) AS cost, COALESCE(SUM(CASE WHEN "
            "si.is_open_item = 0 AND si.cost IS NULL AND p.cost IS NULL THEN 1 ELSE 0 END), 0) AS no_cost FROM "
            "sale_items si JOIN sales s ON s.id = si.sale_id LEFT JOIN products p ON p.id = si.product_id WHERE " + liveS,
            "SELECT COALESCE(SUM(CASE WHEN taxable_amount > 0 THEN taxable_amount ELSE total END), 0) AS returns FROM "
            "returns WHERE " + live,
            "SELECT COALESCE(SUM(ri.qty * COALESCE(p.cost, 0)), 0) AS cost FROM return_items ri JOIN returns x ON x.id = "
            "ri.return_id LEFT JOIN products p ON p.id = ri.product_id WHERE " + liveX + " AND ri.stock_delta > 0",
        };
        for (const std::string& sql : sqls) timed.push_back(std::make_unique<Stmt>(db, sql));
        spent = std::make_unique<Stmt>(db, "SELECT category, COALESCE(SUM(amount), 0) AS amount FROM expenses WHERE "
                                           "status = 'active' AND spent_on >= ? AND spent_on < ? GROUP BY category "
                                           "ORDER BY amount DESC");
    }

    // The sum of every number the month's queries give.
    double month(const QDateTime& from, const QDateTime& to) {
        const std::string a = isoString(from).toStdString(), b = isoString(to).toStdString();
        double acc = 0;
        for (const auto& s : timed) {
            s->text(1, a);
            s->text(2, b);
            // Adds up every column, the count of lines without cost included. A column added to a
            // query therefore needs its counterpart in checkSameFigures.
            while (sqlite3_step(s->st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s->st); ++c) acc += sqlite3_column_double(s->st, c);
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the next month depends on this.
            sqlite3_reset(s->st);
        }
        // spent_on holds a bare day, and '2025-08-01' sorts before '2025-08-01T00:00:00.000'.
        // Bound with date-times, the expenses of 1 August would be counted in July.
        spent->text(1, ZFormat::iso(from).toStdString());
        spent->text(2, ZFormat::iso(to).toStdString());
        while (sqlite3_step(spent->st) == SQLITE_ROW) {
            // The sum does not need the category, but reading it keeps the cost of fetching that
            // text in the measured time.
            benchmark::DoNotOptimize(sqlite3_column_text(spent->st, 0));
            acc += sqlite3_column_double(spent->st, 1);
        }
        sqlite3_reset(spent->st);
        return acc;
    }
};

// The six month ranges ending with kDay's month.
std::vector<std::pair<QDateTime, QDateTime>> monthRanges() {
    std::vector<std::pair<QDateTime, QDateTime>> out;
    const QDate first(kDay.year(), kDay.month(), 1);
    // Runs from the oldest month to the newest, 1 July to 1 August first and 1 December to 1
    // January last. checkSameFigures pairs these with the repository's months by index, so the
    // order matters.
    for (int n = 5; n >= 0; --n) {
        const QDate start = first.addMonths(-n);
        out.push_back({QDateTime(start, QTime(0, 0)), QDateTime(start.addMonths(1), QTime(0, 0))});
    }
    return out;
}

void BM_ProfitSixMonths(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(ExpenseRepository::months(ex, kDay));
}

// The statements are prepared once, before the loop, so an iteration measures binding and stepping
// alone.
void BM_RawProfitSixMonths(benchmark::State& state) {
    RawStatementQueries raw(shop().ex->handle());
    const auto ranges = monthRanges();
    for (auto _ : state) {
        double acc = 0;
        for (const auto& [from, to] : ranges) acc += raw.month(from, to);
        benchmark::DoNotOptimize(acc);
    }
}

// The screen opened on kDay's month and switched to Profit (no owner PIN is set): the
// iteration's time is the longest stall of the UI thread until the six months show.
void BM_ProfitViewStall(benchmark::State& state) {
    ZTheme::install();
    SystemAppearance::setAnimationsOffOverride(true);
    ProviderContainer c(shop().dir.path());
    // Without a fixed clock the screen would open on today's month, where the generated shop may
    // have no bills.
    c.setClock([] { return QDateTime(kDay, QTime(10, 0)); });
    for (auto _ : state) {
        auto* screen = new ExpensesScreen(c);
        ZNavigator nav(screen);
        nav.resize(1400, 900);
        nav.show();
        screen->showProfit(true);
        // Every iteration makes a new screen, so bars found here cannot be left from the one
        // before. The object name must match the one the screen gives its bars, or the wait's
        // condition is never met.
        const double worst = longestStallUntil(
            [&] { return screen->findChild<QWidget*>(QStringLiteral("monthBars")) != nullptr; });
        // The stall is in milliseconds and the library wants seconds: 42 ms is passed as 0.042.
        state.SetIterationTime(worst / 1000.0);
    }
    SystemAppearance::setAnimationsOffOverride(std::nullopt);
}

// Both sides add up to the same figures before anything is measured.
void checkSameFigures() {
    Executor& ex = *shop().ex;
    RawStatementQueries raw(ex.handle());
    const auto ranges = monthRanges();
    const QList<ProfitStatement> months = ExpenseRepository::months(ex, kDay);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const ProfitStatement& s = months[qsizetype(i)];
        // Adds the same figures that month() sums, returns and costs with a plus sign too: this is
        // a checksum for comparing, not a profit.
        const double ours = s.sales + s.cost + s.noCost + s.returns + s.returnCost + s.expenses;
        const double rawSum = raw.month(ranges[i].first, ranges[i].second);
        std::printf("%s: sales %.2f, cost %.2f (%d lines without cost), returns %.2f, expenses %.2f, gross profit "
                    "%.2f\n",
                    qPrintable(ZFormat::monthYear(s.month)), s.sales, s.cost, s.noCost, s.returns, s.expenses,
                    s.grossProfit());
        // Allows for rounding when many doubles are added up: with six months the limit is 0.05 *
        // 6 = 0.30 for each month's sum.
        if (std::abs(ours - rawSum) > 0.05 * months.size()) throw std::runtime_error("the statement and the raw queries differ");
    }
}

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    shop();
    checkSameFigures();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double a = 0, b = 0;
    if (reporter.ratio("BM_ProfitSixMonths", "BM_RawProfitSixMonths", a, b))
        std::printf("six months of profit: %.0f ms (goal: under 1000 ms on one core); / raw SQLite: %.2f (raw %.0f ms)\n",
                    a, a / b, b);
    // A stall and a query time are different things, so the two are printed side by side without a
    // ratio.
    if (reporter.ratio("BM_ProfitViewStall", "BM_RawProfitSixMonths", a, b))
        std::printf("goal: the longest UI-thread stall while the Profit view loads a year of bills under 50 ms: %.1f ms, "
                    "%s (the raw six months: %.0f ms, off the UI thread)\n",
                    a, a < 50 ? "met" : "MISSED", b);
}


ZARVEL_BENCHMARK(profit_months, BM_ProfitSixMonths)->Unit(benchmark::kMillisecond)->MinTime(3);
ZARVEL_BENCHMARK(profit_months, BM_RawProfitSixMonths)->Unit(benchmark::kMillisecond)->MinTime(3);
// Manual time makes the library report the stall handed to SetIterationTime instead of the whole
// loop. The fixed count keeps it from opening screen after screen until such short times add up to
// its minimum.
ZARVEL_BENCHMARK(profit_months, BM_ProfitViewStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

ZARVEL_BENCH_PROGRAM(profit_months, {.before = prepare, .after = summary});

}  // namespace bench_profit_months
