// The owner summary of a shop with two years of bills: 200,000 bills of 1 to 5 lines
// (cash, UPI, card, mixed and khata; one in a hundred cancelled; six staff), 10,000
// products with stock, 2,000 customers with khata credits and payments, 60 expenses a
// month. OwnerSummary::build against the same queries with the same bindings stepped
// raw through SQLite's C API on the same connection. The goal is under 300 ms. Prints
// the time and the ratio at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "raw_sqlite.h"
#include "data/db/executor.h"
#include "sync/owner_summary.h"
#include "utils/iso_time.h"
#include "utils/z_format.h"

#include <QCoreApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench_owner_summary {

// The bill count also sets the spread over time: at 200,000 bills over 730 days each day gets 273
// or 274. It must stay above zero, as the day of a bill is found by dividing by it.
const int kBills = zarvel_bench::sized(200000, 2000);
constexpr int kDays = 730;
const int kProducts = zarvel_bench::sized(10000, 200);
const int kCustomers = zarvel_bench::sized(2000, 50);
constexpr int kExpensesPerMonth = 60;
// Fixed dates instead of the clock, so the rows and the windows of the queries are the same on
// each run. The first bill day is 729 days earlier, 2024-12-16.
const QDate kLastDay(2026, 12, 15);
const QDateTime kNow(kLastDay, QTime(18, 0));

// Writes seconds since midnight as an ISO time on the given day: 28931 gives 08:02:11. Fixed-width
// fields make text order equal time order, which the created_at ranges and sorting rely on.
// Seconds past 24 hours wrap to the same day instead of moving to the next.
std::string summaryBenchAt(QDate day, int second) {
    char at[64];
    std::snprintf(at, sizeof at, "%sT%02d:%02d:%02d.000", qPrintable(day.toString(Qt::ISODate)), second / 3600 % 24,
                  second / 60 % 60, second % 60);
    return at;
}

// Fills the database with rows computed from their loop index, so apart from the random uids the
// content repeats exactly. Products and customers go in first, since the bills refer to them by
// the numbers 1 to kProducts and 1 to kCustomers, expecting ids handed out in insertion order.
struct SummaryShop : BenchShop {
    SummaryShop() {
        sqlite3* db = ex->handle();
        {
            RawStatement product(db,
                                 "INSERT INTO products (uid, name, price, cost, unit, stock_qty, track_stock, "
                                 "is_active, created_at, updated_at) VALUES (lower(hex(randomblob(16))), ?, ?, "
                                 "?, ?, ?, ?, ?, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000')");
            const char* brands[] = {"Tata", "Amul", "Parle", "Dabur", "Nestle", "Britannia", "Haldiram", "MTR"};
            const char* items[] = {"Salt", "Tea", "Atta", "Rice", "Biscuits", "Ghee", "Noodles", "Masala", "Soap"};
            for (int i = 1; i <= kProducts; ++i) {
                // Brand and item change at different rates, and the number keeps each name unique:
                // 17 gives brands[1] and items[2], "Amul Atta 17".
                product.text(1, std::string(brands[i % 8]) + " " + items[i / 8 % 9] + " " + std::to_string(i));
                sqlite3_bind_double(product.st, 2, 10.0 + i % 400);
                // A skipped bind is meant to leave the column NULL. SQLite keeps bindings across a
                // reset, so this depends on insert() dropping those of the row before.
                if (i % 10 != 0) sqlite3_bind_double(product.st, 3, 7.5 + i % 300);
                product.text(4, i % 7 == 0 ? "kg" : "pc");
                // Stock runs from -3 to 93: product 97 gets -3, product 100 gets 0 and product 105
                // gets 5. The products without a figure are multiples of 50, so the next line
                // leaves them untracked as well.
                if (i % 50 != 0) sqlite3_bind_double(product.st, 5, double(i % 97) - 3);  // a few below zero
                sqlite3_bind_int(product.st, 6, i % 5 != 0);
                sqlite3_bind_int(product.st, 7, i % 40 != 0);
                product.insert();
            }
            RawStatement customer(db,
                                  "INSERT INTO customers (uid, name, phone, created_at) "
                                  "VALUES (lower(hex(randomblob(16))), ?, ?, '2025-01-01T08:00:00.000')");
            for (int i = 1; i <= kCustomers; ++i) {
                customer.text(1, "Customer " + std::to_string(i));
                customer.text(2, std::to_string(9000000000LL + i));
                customer.insert();
            }
            RawStatement bill(db,
                              "INSERT INTO sales (uid, bill_no, created_at, customer_id, subtotal, total, "
                              "paid_amount, payment_method, cash_amount, upi_amount, status, staff, items_count) "
                              "VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            RawStatement line(db,
                              "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, unit, "
                              "line_total, cost, stock_delta) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
            RawStatement credit(db,
                                "INSERT INTO credit_entries (uid, customer_id, sale_id, type, amount, note, "
                                "created_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?, ?, ?)");
            const char* staff[] = {"Anu", "Bala", "Chitra", "Deepak", "Esha", "Farid"};
            const QDate first = kLastDay.addDays(1 - kDays);
            for (int i = 0; i < kBills; ++i) {
                // Integer division spreads the bills evenly and in day order, with the last one on
                // kLastDay. The 64-bit product keeps larger bill counts from overflowing, which an
                // int would do from about 2.9 million bills.
                const QDate day = first.addDays(qint64(i) * kDays / kBills);
                // Steps 131 seconds per bill through the 13 hours from 08:00. Bill 357 falls at
                // 20:59:27 and bill 358 wraps to 08:01:38, so ids do not follow created_at within
                // a day and the queries have real sorting to do.
                const std::string at = summaryBenchAt(day, 8 * 3600 + (i * 131) % (13 * 3600));
                const int lines = 1 + i % 5;
                double total = 0;
                // Must stay the same expression as the line_total bound below, so that the lines
                // add up to their bill. Bill 4 has five lines: 100 + 120.5 + 140 + 20.5 + 40 =
                // 421.
                for (int l = 0; l < lines; ++l) total += 20.0 * (1 + (i + l) % 7) + 0.5 * (l % 2);
                // The last two digits of the index choose the payment: of each 100 bills, 50 are
                // cash, 30 UPI, 8 card, 5 mixed and 7 khata.
                const int kind = i % 100;
                const char* method = kind < 50   ? "cash"
                                     : kind < 80 ? "upi"
                                     : kind < 88 ? "card"
                                     : kind < 93 ? "mixed"
                                                 : "credit";
                const bool onKhata = kind >= 93;
                const int customerId = 1 + (i * 7) % kCustomers;
                // Odd khata bills are wholly unpaid and even ones half paid; the rest are paid in
                // full. The unpaid part becomes the credit entry further down.
                const double paid = onKhata ? (kind % 2 ? 0.0 : total / 2) : total;
                bill.text(1, "INV-" + std::to_string(i + 1));
                bill.text(2, at);
                // A khata bill needs its customer, because the credit entry is booked to the same
                // one. Of the others, only each third names a customer.
                if (onKhata || i % 3 == 0) sqlite3_bind_int(bill.st, 3, customerId);
                sqlite3_bind_double(bill.st, 4, total);
                sqlite3_bind_double(bill.st, 5, total);
                sqlite3_bind_double(bill.st, 6, paid);
                bill.text(7, method);
                sqlite3_bind_double(bill.st, 8, kind < 50 ? total : kind >= 88 && kind < 93 ? total - 40 : 0);
                sqlite3_bind_double(bill.st, 9, kind >= 50 && kind < 80 ? total : kind >= 88 && kind < 93 ? 40 : 0);
                // Remainder 37 lies in the cash range, so a cancelled bill never has a khata entry
                // to undo.
                bill.text(10, i % 100 == 37 ? "void" : "completed");
                if (i % 10 != 0) bill.text(11, staff[i % 6]);
                sqlite3_bind_int(bill.st, 12, lines);
                bill.insert();
                // Read before the lines go in, since each further insert on this connection
                // replaces the last rowid.
                const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
                for (int l = 0; l < lines; ++l) {
                    // Lines of one bill lie 13 products apart: bill 1 sells products 8, 21 and so
                    // on. Multiples of 7 are sold by the kilo in halves, matching the unit given
                    // to the product above.
                    const int p = 1 + (i * 7 + l * 13) % kProducts;
                    const double qty = p % 7 == 0 ? 0.5 * (1 + l) : 1 + l % 3;
                    sqlite3_bind_int64(line.st, 1, saleId);
                    sqlite3_bind_int(line.st, 2, p);
                    // At most 3,000 different names, so products 5 and 3005 share one and the top
                    // items query, which groups by name, merges them.
                    line.text(3, "Product " + std::to_string(p % 3000));
                    sqlite3_bind_double(line.st, 4, 20.0 * (1 + (i + l) % 7));
                    sqlite3_bind_double(line.st, 5, qty);
                    line.text(6, p % 7 == 0 ? "kg" : "pc");
                    sqlite3_bind_double(line.st, 7, 20.0 * (1 + (i + l) % 7) + 0.5 * (l % 2));
                    sqlite3_bind_double(line.st, 8, 12.5);
                    sqlite3_bind_double(line.st, 9, -qty);
                    line.insert();
                }
                if (onKhata) {
                    sqlite3_bind_int(credit.st, 1, customerId);
                    sqlite3_bind_int64(credit.st, 2, saleId);
                    credit.text(3, "credit");
                    sqlite3_bind_double(credit.st, 4, total - paid);
                    credit.text(5, "Bill INV-" + std::to_string(i + 1));
                    credit.text(6, at);
                    credit.insert();
                    // Pays back 80 percent: a credit of 100 leaves 20 due, so no balance falls to
                    // zero or below. The sale is left unbound because a payment belongs to the
                    // customer, not to a bill.
                    if (i % 3 == 0) {  // paid back in part a few days later
                        sqlite3_bind_int(credit.st, 1, customerId);
                        credit.text(3, "payment");
                        sqlite3_bind_double(credit.st, 4, (total - paid) * 0.8);
                        credit.text(5, "Paid");
                        credit.text(6, summaryBenchAt(day.addDays(3), 12 * 3600));
                        credit.insert();
                    }
                }
            }
            RawStatement expense(db,
                                 "INSERT INTO expenses (uid, spent_on, category, amount, method, status, "
                                 "created_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?, 'cash', ?, "
                                 "'2025-01-01T08:00:00.000')");
            const char* categories[] = {"Rent", "Salaries", "Electricity", "Tea", "Transport", "Repairs"};
            // Covers 25 whole calendar months, December 2024 to December 2026, including days
            // before the first bill and after the last. The remainder keeps each date inside its
            // month: in a month of 31 days, expense 31 is back on the 1st.
            for (QDate month(first.year(), first.month(), 1); month <= kLastDay; month = month.addMonths(1))
                for (int i = 0; i < kExpensesPerMonth; ++i) {
                    expense.text(1, ZFormat::iso(month.addDays(i % month.daysInMonth())).toStdString());
                    expense.text(2, categories[i % 6]);
                    sqlite3_bind_double(expense.st, 3, 100.0 * (1 + i % 9));
                    expense.text(4, i % 15 == 0 ? "void" : "active");
                    expense.insert();
                }
        }
        // Called after the block above has closed, when the insert statements have already been
        // destroyed.
        endBulkLoadAsShop(db);
        std::printf("generated %d bills over %d days, %d products and %d customers in %.1f s\n", kBills, kDays,
                    kProducts, kCustomers, timer.elapsed() / 1000.0);
    }
};

// Built on the first call and then shared by the check and both benchmarks, so the two sides read
// the same rows over the same connection.
SummaryShop& shop() {
    static SummaryShop s;
    return s;
}

// The summary's queries with their bindings, stepped raw, every column of every row read.
struct RawSummaryQueries {
    // Both vectors are matched by index: bindings[q] holds the texts for statements[q], in the
    // order of ?1, ?2 and ?3.
    std::vector<std::unique_ptr<RawStatement>> statements;
    std::vector<std::vector<std::string>> bindings;

    explicit RawSummaryQueries(sqlite3* db) {
        const QDateTime today(kNow.date(), QTime(0, 0));
        // Midnight after kNow's day, used as an exclusive bound, so bills later than 18:00 on that
        // day still count.
        const std::string end = isoString(today.addSecs(86400)).toStdString();
        const QDate monthStart(kNow.date().year(), kNow.date().month(), 1);
        const auto add = [&](const std::string& sql, std::vector<std::string> args) {
            statements.push_back(std::make_unique<RawStatement>(db, sql));
            bindings.push_back(std::move(args));
        };
        // Starts at 2026-01-01, eleven months before the current month, which gives twelve
        // calendar months. IS NOT also keeps rows whose status is NULL, which != would drop.
        add("SELECT created_at, total - exchange_credit, "
            "CASE payment_method WHEN 'cash' THEN paid_amount - exchange_credit WHEN 'mixed' THEN cash_amount ELSE 0 "
            "END, "
            "CASE payment_method WHEN 'upi' THEN paid_amount - exchange_credit WHEN 'mixed' THEN upi_amount ELSE 0 "
            "END, "
            "CASE payment_method WHEN 'card' THEN paid_amount - exchange_credit ELSE 0 END, "
            "total - paid_amount, staff FROM sales "
            "WHERE status IS NOT 'void' AND created_at >= ?1 AND created_at < ?2 ORDER BY created_at",
            {isoString(QDateTime(monthStart.addMonths(-11), QTime(0, 0))).toStdString(), end});
        // 2505600 seconds are 29 days, so with today the window is 30 days, from 2026-11-16.
        // Ordering by name after the amount settles ties at the limit.
        add("SELECT i.name, SUM(i.qty), MAX(i.unit), SUM(i.line_total) AS amount FROM sale_items i "
            "JOIN sales s ON s.id = i.sale_id WHERE s.status IS NOT 'void' AND s.created_at >= ?1 AND s.created_at < "
            "?2 "
            "GROUP BY i.name ORDER BY amount DESC, i.name LIMIT 15",
            {isoString(today.addSecs(-2505600)).toStdString(), end});
        // No date range: a balance needs the customer's whole history. The CASE without ELSE
        // yields NULL for payments, which MIN ignores, leaving the date of the oldest credit.
        add("SELECT c.name, SUM(CASE WHEN e.type = 'credit' THEN e.amount ELSE -e.amount END) AS due, "
            "MIN(CASE WHEN e.type = 'credit' THEN e.created_at END) FROM credit_entries e "
            "JOIN customers c ON c.id = e.customer_id GROUP BY e.customer_id ORDER BY due DESC, c.name",
            {});
        // Stock of 1 to 5 counts as low and zero, negative or NULL as out, so no product is in
        // both. Only stock above zero adds value, at cost or else at price.
        add("SELECT COUNT(*), "
            "SUM(CASE WHEN track_stock = 1 AND stock_qty > 0 AND stock_qty <= 5 THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN track_stock = 1 AND COALESCE(stock_qty, 0) <= 0 THEN 1 ELSE 0 END), "
            "SUM(CASE WHEN track_stock = 1 AND stock_qty > 0 THEN stock_qty * COALESCE(cost, price, 0) ELSE 0 END) "
            "FROM products WHERE is_active = 1",
            {});
        // Uses the same limit of 5 as the count of low stock, but lists the products that are out
        // too; they come first in this order.
        add("SELECT name, stock_qty, unit FROM products WHERE is_active = 1 AND track_stock = 1 "
            "AND COALESCE(stock_qty, 0) <= 5 ORDER BY stock_qty, name, id LIMIT 15",
            {});
        add("SELECT EXISTS (SELECT 1 FROM expenses)", {});
        // One pass gives two sums: from 2026-11-01 up to 2026-12-01 for the previous month, and
        // from there up to 2027-01-01 for the current one.
        add("SELECT SUM(CASE WHEN spent_on >= ?2 THEN amount ELSE 0 END), "
            "SUM(CASE WHEN spent_on < ?2 THEN amount ELSE 0 END) FROM expenses "
            "WHERE status = 'active' AND spent_on >= ?1 AND spent_on < ?3",
            {ZFormat::iso(monthStart.addMonths(-1)).toStdString(), ZFormat::iso(monthStart).toStdString(),
             ZFormat::iso(monthStart.addMonths(1)).toStdString()});
    }

    // Adds something from each column into the result, so that no read can be optimized away; the
    // sum itself has no meaning. Texts are bound anew on each run, which keeps binding within the
    // measured time.
    double run() {
        double acc = 0;
        for (size_t q = 0; q < statements.size(); ++q) {
            RawStatement& s = *statements[q];
            for (size_t b = 0; b < bindings[q].size(); ++b) s.text(int(b + 1), bindings[q][b]);
            while (sqlite3_step(s.st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(s.st); ++c)
                    if (sqlite3_column_type(s.st, c) == SQLITE_TEXT)
                        acc += double(sqlite3_column_bytes(s.st, c)) + double(*sqlite3_column_text(s.st, c));
                    else
                        acc += sqlite3_column_double(s.st, c);
            // SQLite refuses new bindings on a statement that was stepped and not reset, so the
            // next run depends on this.
            s.clear();
        }
        return acc;
    }
};

void BM_OwnerSummary(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) benchmark::DoNotOptimize(OwnerSummary::build(ex, kNow));
}

void BM_RawOwnerSummary(benchmark::State& state) {
    // Prepared outside the loop, so the baseline times only binding, stepping and reading, with no
    // SQL parsing and no JSON built.
    RawSummaryQueries raw(shop().ex->handle());
    for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    // The first use of shop() happens here, which keeps generating the data out of the timings.
    // The printed counts show whether the summary found the rows it should.
    const nlohmann::ordered_json summary = OwnerSummary::build(*shop().ex, kNow);
    std::printf("summary: %zu days, %zu months, khata of %s customers, %s low and %s out of stock, %zu bytes\n",
                summary["days"].size(), summary["months"].size(), summary["khata"]["customers"].dump().c_str(),
                summary["stock"]["low"].dump().c_str(), summary["stock"]["out"].dump().c_str(), summary.dump().size());
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    // The names must match the benchmark functions registered below. Nothing is printed unless
    // ratio() reports success, so the zeros above are never divided.
    if (reporter.ratio("BM_OwnerSummary", "BM_RawOwnerSummary", ours, raw))
        std::printf("owner summary: %.1f ms (goal: under 300 ms); / raw SQLite: %.2f (raw %.1f ms)\n", ours, ours / raw,
                    raw);
}


// Both sides use wall-clock time and the same minimum of 3 seconds, so their ratio compares like
// with like.
ZARVEL_BENCHMARK(owner_summary, BM_OwnerSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
ZARVEL_BENCHMARK(owner_summary, BM_RawOwnerSummary)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

ZARVEL_BENCH_PROGRAM(owner_summary, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_owner_summary
