// The home dashboard and the sales reports on a shop of 200,000 bills (600,000 lines)
// over 100 days of 2,000 bills each, 100,000 products, 50,000 customers (one in five with
// khata) and 20,000 open stock batches:
// - the dashboard's first paint reads: today's summary, the 8 newest bills, the khata
//   total and the low stock (goal under 50 ms);
// - its re-read after a saved bill: the reads of those a bill's tables refresh (goal
//   under 30 ms);
// - the open batches of the expiry banner, asked for after them and drawn once they land,
//   on the first paint and after a bill alike (products are a bill's table too);
// - the reports' "7 days" and "This month" summaries (goal within 1.2x raw).
// Each against the very statements it ran, recorded and stepped raw on the same
// connection. Prints the ratios at the end.

#include "bench_main.h"
#include "bench_shop.h"
#include "raw_sqlite.h"
#include "data/db/executor.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/sales_repository.h"
#include "reports/sales_report.h"
#include "utils/iso_time.h"

#include <QDateTime>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench_home_reports {

// The first bills fall on 2025-01-01 and the last on 2025-04-10, which is 99 days later. kNow is
// built from this count, so the "today" of the reports moves with it.
constexpr int kDays = 100;
// A day's bills start at 08:00 and come 25 s apart, so 2,000 of them end at 28,800 + 1,999 × 25 =
// 78,775 s, or 21:52:55. With more than 2,304 a day, at() would print an hour of 24, which no
// longer belongs to that date.
const int kBillsPerDay = zarvel_bench::sized(2000, 10);
// The inserts below write this count into their SQL by hand: three lines of 100 make the subtotal
// and total of 300 and the items_count of 3. Change them together.
constexpr int kLinesPerBill = 3;
// Batches are spread with b % (kProducts / 20), so this must be at least 20 or the modulo divides
// by zero. A multiple of 20 lets the batches reach the last product.
const int kProducts = zarvel_bench::sized(100000, 1000);
const int kCustomers = zarvel_bench::sized(50000, 500);
const int kBatches = zarvel_bench::sized(20000, 200);
// The last day of bills, 18:00: "today".
const QDate kFirstDay(2025, 1, 1);
// Fixed instead of read from the clock, so the ranges cover the generated days whenever the
// benchmark runs. It must stay below kFirstDay, because globals of one source file are initialised
// in the order they are written.
const QDateTime kNow(kFirstDay.addDays(kDays - 1), QTime(18, 0));

using Stmt = RawStatement;

// Turns a day and its seconds since midnight into fixed-width ISO text, so that comparing two
// stamps as text also orders them by time. 28,825 s gives T08:00:25.000. The seconds must stay
// below 86,400, as nothing here carries over into the next day.
std::string at(QDate day, int seconds) {
    char buf[64];
    // qPrintable points into a temporary that lives until the end of this full expression, so the
    // pointer is good for this call but could not be kept in a variable.
    std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d.000", qPrintable(day.toString(Qt::ISODate)), seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return buf;
}

// Fills the database while it is constructed. Rows refer to each other by the numbers the loops
// count, so products and customers go in first, in order from 1, and their names repeat the number
// for the bills to copy.
struct Shop : BenchShop {
    Shop() {
        sqlite3* db = ex->handle();
        {
            // The statements live in an inner block so that they are destroyed before
            // endBulkLoadAsShop gets the connection.
            Stmt product(db, "INSERT INTO products (uid, name, price, unit, stock_qty, track_stock, track_expiry, "
                             "created_at, updated_at) VALUES (lower(hex(randomblob(16))), ?, ?, 'pc', ?, ?, ?, "
                             "'2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000')");
            for (int i = 1; i <= kProducts; ++i) {
                product.text(1, "Product " + std::to_string(i));
                sqlite3_bind_double(product.st, 2, 10.0 + i % 500);
                sqlite3_bind_double(product.st, 3, double(i % 200));  // one in forty at 5 or less
                // Stock tracking is off for multiples of 5. Those include the products with a
                // stock of 0 or 5, since the stock repeats every 200, so the lowest stock among
                // tracked products is 1.
                sqlite3_bind_int(product.st, 4, i % 5 != 0);
                sqlite3_bind_int(product.st, 5, i % 20 == 0);  // 5,000 with dated batches
                product.insert();
            }
            Stmt batch(db, "INSERT INTO stock_batches (uid, product_id, batch_no, expiry, qty, received_at, status, "
                           "created_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?, 50, ?, 'open', ?)");
            for (int b = 0; b < kBatches; ++b) {
                // Lands on the products flagged for expiry above, the multiples of 20. At full
                // size b = 0 gives product 20, b = 4,999 gives product 100,000 and b = 5,000
                // starts again at 20, so 20,000 batches put four on each.
                const int productId = 20 * (1 + b % (kProducts / 20));
                const QDate received = kFirstDay.addDays(b % kDays);
                sqlite3_bind_int(batch.st, 1, productId);
                batch.text(2, "B" + std::to_string(b));
                // Expiry runs from 30 to 229 days after receipt, so the batches lie on both sides
                // of "today". Batch 0 expires on 2025-01-31, long before 2025-04-10, while batch
                // 199 is received on that last day and expires on 2025-11-25.
                batch.text(3, received.addDays(30 + b % 200).toString(Qt::ISODate).toStdString());
                batch.text(4, at(received, 9 * 3600));
                batch.text(5, at(received, 9 * 3600));
                batch.insert();
            }
            Stmt customer(db, "INSERT INTO customers (uid, name, phone, created_at) VALUES "
                              "(lower(hex(randomblob(16))), ?, ?, '2025-01-01T08:00:00.000')");
            for (int c = 1; c <= kCustomers; ++c) {
                customer.text(1, "Customer " + std::to_string(c));
                // The LL suffix matters because the number is too large for a 32-bit int. Adding c
                // keeps the phones ten digits long and different for each customer.
                customer.text(2, std::to_string(9000000000LL + c));
                customer.insert();
            }
            Stmt bill(db, "INSERT INTO sales (uid, bill_no, created_at, customer_id, customer_name, subtotal, total, "
                          "paid_amount, payment_method, status, items_count, staff) "
                          "VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?, 300, 300, ?, ?, ?, 3, ?)");
            Stmt line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, stock_delta) "
                          "VALUES (?, ?, ?, 100, 1, 100, -1)");
            Stmt credit(db, "INSERT INTO credit_entries (uid, customer_id, sale_id, type, amount, note, created_at) "
                            "VALUES (lower(hex(randomblob(16))), ?, ?, 'credit', 150, ?, ?)");
            Stmt payment(db, "INSERT INTO credit_entries (uid, customer_id, type, amount, created_at) "
                             "VALUES (lower(hex(randomblob(16))), ?, 'payment', 200, ?)");
            Stmt ret(db, "INSERT INTO returns (return_no, sale_id, bill_no, created_at, subtotal, total, refund_method, "
                         "status, items_count) VALUES (?, ?, ?, ?, 100, 100, ?, 'completed', 1)");
            // Indexed by the bill number modulo 5, so two bills in five are cash and those ending
            // in 4 or 9 are credit.
            const char* methods[] = {"cash", "upi", "card", "cash", "credit"};
            const char* staff[] = {"Ravi", "Meena", "Arun", nullptr};
            const char* refunds[] = {"cash", "upi", "khata"};
            // Both counters run across all days, which keeps bill and return numbers unique. The
            // choices below are taken from them by modulo and not at random, so every run builds
            // the same mix.
            long bills = 0, returns = 0;
            for (int day = 0; day < kDays; ++day) {
                for (int i = 0; i < kBillsPerDay; ++i) {
                    ++bills;
                    const std::string when = at(kFirstDay.addDays(day), 8 * 3600 + i * 25);
                    const std::string number = "INV-" + std::to_string(bills);
                    const char* method = methods[bills % 5];
                    // Tells credit from the other methods by its second letter, since cash, card
                    // and upi have a or p there. A new method with r in that place would be taken
                    // for khata.
                    const bool onKhata = method[1] == 'r';
                    // 0 stands for a bill without a customer. Bill 3 is paid by card but is a
                    // multiple of 3, so it gets customer 1 + 21 = 22; bill 1 matches neither test
                    // and gets none.
                    const int customerId = onKhata || bills % 3 == 0 ? 1 + int(bills * 7 % kCustomers) : 0;
                    bill.text(1, number);
                    bill.text(2, when);
                    // SQLite reads an unbound parameter as NULL, but sqlite3_reset alone keeps
                    // earlier bindings. A bill without a customer therefore gets NULL here only if
                    // insert() clears them, and the same holds for the staff name below.
                    if (customerId) {
                        sqlite3_bind_int(bill.st, 3, customerId);
                        bill.text(4, "Customer " + std::to_string(customerId));
                    }
                    sqlite3_bind_double(bill.st, 5, onKhata ? 150 : 300);
                    bill.text(6, method);
                    // One bill in 97 is void. As 97 is prime and shares no factor with the other
                    // cycles, void bills are spread over all payment methods and staff.
                    bill.text(7, bills % 97 == 0 ? "void" : "completed");
                    if (const char* s = staff[bills % 4]) bill.text(8, s);
                    bill.insert();
                    // Must be read before the lines go in, because their inserts on this
                    // connection replace the last rowid.
                    const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
                    for (int l = 0; l < kLinesPerBill; ++l) {
                        // Bill 1 gets products 8, 21 and 34. The steps of 13 are far smaller than
                        // kProducts, so the three products of a bill differ, and the leading 1
                        // keeps the id within 1 to kProducts.
                        const int p = 1 + int((bills * 7 + l * 13) % kProducts);
                        sqlite3_bind_int64(line.st, 1, saleId);
                        sqlite3_bind_int(line.st, 2, p);
                        line.text(3, "Product " + std::to_string(p));
                        line.insert();
                    }
                    if (onKhata && customerId % 5 == 0) {  // one customer in five on khata
                        sqlite3_bind_int(credit.st, 1, customerId);
                        sqlite3_bind_int64(credit.st, 2, saleId);
                        credit.text(3, "Bill " + number);
                        credit.text(4, when);
                        credit.insert();
                        if (bills % 4 == 0) {  // and paid 200 on the customer's page a minute later
                            sqlite3_bind_int(payment.st, 1, customerId);
                            payment.text(2, at(kFirstDay.addDays(day), 8 * 3600 + i * 25 + 60));
                            payment.insert();
                        }
                    }
                    // One bill in a hundred has a return of 100, the price of one of its three
                    // lines. The refund method follows the count of returns, so the first is upi,
                    // the second khata and the third cash.
                    if (bills % 100 == 0) {
                        ++returns;
                        ret.text(1, "RET-" + std::to_string(returns));
                        sqlite3_bind_int64(ret.st, 2, saleId);
                        ret.text(3, number);
                        ret.text(4, when);
                        ret.text(5, refunds[returns % 3]);
                        ret.insert();
                    }
                }
            }
        }
        endBulkLoadAsShop(db);
        std::printf("generated %d bills, %d products, %d customers, %d batches in %.1f s\n", kDays * kBillsPerDay,
                    kProducts, kCustomers, kBatches, timer.elapsed() / 1000.0);
    }
};

// The shop is built on the first call and shared from then on. prepare() makes that call, so the
// long fill falls outside the timed loops.
Shop& shop() {
    static Shop s;
    return s;
}

SalesReport::Range today() { return SalesReport::range(SalesReport::Period::today, kNow); }

// What the dashboard's providers read for its first frame, in the order it asks.
void firstPaint(Executor& ex) {
    const SalesReport::Range t = today();
    // DoNotOptimize makes the result count as used, so the compiler can't drop the work that
    // produced it.
    benchmark::DoNotOptimize(SalesRepository::list(ex, {}, false, 8));
    benchmark::DoNotOptimize(CustomerRepository::totalOutstanding(ex));
    benchmark::DoNotOptimize(ProductRepository::lowStock(ex));
    benchmark::DoNotOptimize(SalesRepository::summary(ex, t.from, t.to));
}

// What a saved bill (its sales, sale_items and products rows) reads again of those:
// today's summary, the newest bills and the low stock.
void afterBill(Executor& ex) {
    // A read added to or dropped from this function reaches its raw side by itself, because
    // recorded() runs the same function to collect the statements.
    const SalesReport::Range t = today();
    benchmark::DoNotOptimize(SalesRepository::list(ex, {}, false, 8));
    benchmark::DoNotOptimize(ProductRepository::lowStock(ex));
    benchmark::DoNotOptimize(SalesRepository::summary(ex, t.from, t.to));
}

// The expiry banner's read, after those, on the first paint and after a bill.
void expiryBanner(Executor& ex) { benchmark::DoNotOptimize(BatchRepository::openBatches(ex)); }

SalesReport::Range reportRange(SalesReport::Period p) { return SalesReport::range(p, kNow); }

void summaryOf(Executor& ex, SalesReport::Period p) {
    const SalesReport::Range r = reportRange(p);
    benchmark::DoNotOptimize(SalesRepository::summary(ex, r.from, r.to));
}

// The statements of each case, recorded once.
struct Recorded {
    std::vector<std::unique_ptr<Stmt>> firstPaint, afterBill, banner, week, month;
};

// shop() is called while r is being initialised, so the shop is complete first and is destroyed
// last. The prepared statements therefore go before the connection they belong to.
Recorded& recorded() {
    static Recorded r = [] {
        Executor& ex = *shop().ex;
        sqlite3* db = ex.handle();
        Recorded out;
        // Each lambda runs its reads once for the recording, and the statements are then prepared
        // again on the same connection, so both sides share its page cache and settings.
        out.firstPaint = prepareAll(db, recordStatements(db, [&] { firstPaint(ex); }));
        out.afterBill = prepareAll(db, recordStatements(db, [&] { afterBill(ex); }));
        out.banner = prepareAll(db, recordStatements(db, [&] { expiryBanner(ex); }));
        out.week = prepareAll(db, recordStatements(db, [&] { summaryOf(ex, SalesReport::Period::week); }));
        out.month = prepareAll(db, recordStatements(db, [&] { summaryOf(ex, SalesReport::Period::month); }));
        return out;
    }();
    return r;
}

void BM_FirstPaint(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) firstPaint(ex);
}
void BM_RawFirstPaint(benchmark::State& state) {
    // recorded() sits inside the timed loop, but prepare() has already filled it, so a pass adds
    // little more than the check of a static's guard.
    for (auto _ : state) benchmark::DoNotOptimize(stepAll(recorded().firstPaint));
}
void BM_AfterBill(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) afterBill(ex);
}
void BM_RawAfterBill(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(stepAll(recorded().afterBill));
}
void BM_ExpiryBanner(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) expiryBanner(ex);
}
void BM_RawExpiryBanner(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(stepAll(recorded().banner));
}
void BM_SummaryWeek(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) summaryOf(ex, SalesReport::Period::week);
}
void BM_RawSummaryWeek(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(stepAll(recorded().week));
}
void BM_SummaryMonth(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state) summaryOf(ex, SalesReport::Period::month);
}
void BM_RawSummaryMonth(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(stepAll(recorded().month));
}

// A bill saved today through the app's own code, so the re-read has one more to find.
void prepare() {
    Executor& ex = *shop().ex;
    Sale draft;
    // 17:59 on the last generated day, which puts the bill inside the range that today() gives.
    draft.createdAt = kNow.addSecs(-60);
    SaleItem item;
    // Product 40 is a multiple of 20, so it is one of those with dated batches; at full size they
    // are b = 1, 5,001, 10,001 and 15,001.
    item.productId = 40;
    item.name = QStringLiteral("Product 40");
    item.unitPrice = 100;
    item.qty = 1;
    item.lineTotal = 100;
    draft.items = {item};
    draft.itemsCount = 1;
    // One item at 100 paid wholly in cash, so the four amounts have to agree with each other and
    // with the line total.
    draft.subtotal = draft.total = draft.paidAmount = draft.cashAmount = 100;
    SalesRepository::create(ex, draft, QStringLiteral("INV-"));
    recorded();
    std::printf("first paint: %zu statements; after a bill: %zu; expiry banner: %zu; 7 days: %zu; this month: %zu\n",
                recorded().firstPaint.size(), recorded().afterBill.size(), recorded().banner.size(),
                recorded().week.size(), recorded().month.size());
}

void summary(const RatioReporter& reporter) {
    double a = 0, b = 0;
    const std::pair<const char*, const char*> pairs[] = {{"BM_FirstPaint", "first paint (goal under 50 ms)"},
                                                         {"BM_AfterBill", "re-read after a bill (goal under 30 ms)"},
                                                         {"BM_ExpiryBanner", "expiry banner's open batches, after both"},
                                                         {"BM_SummaryWeek", "\"7 days\" summary (goal within 1.2x)"},
                                                         {"BM_SummaryMonth", "\"This month\" summary (goal within 1.2x)"}};
    // The raw partner is found by name: dropping the first three letters of BM_FirstPaint and
    // putting BM_Raw in front gives BM_RawFirstPaint. A pair that breaks this pattern is not
    // found. When ratio() returns false the line is left out, and the goals are printed as text
    // without being tested.
    for (const auto& [name, what] : pairs) {
        const std::string ours = name;
        const std::string raw = "BM_Raw" + ours.substr(3);
        if (reporter.ratio(ours, raw, a, b)) std::printf("%s: %.2f ms, raw %.2f ms, ratio %.2f\n", what, a, b, a / b);
    }
}


// summary() labels its figures as ms, so a change of unit here has to be checked against its text.
ZARVEL_BENCHMARK(home_reports, BM_FirstPaint)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_RawFirstPaint)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_AfterBill)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_RawAfterBill)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_ExpiryBanner)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_RawExpiryBanner)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_SummaryWeek)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_RawSummaryWeek)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_SummaryMonth)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(home_reports, BM_RawSummaryMonth)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(home_reports, {.before = prepare, .after = summary});

}  // namespace bench_home_reports
