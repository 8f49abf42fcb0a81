// The month's GSTR-1 of a busy shop: 50,000 bills of 5 lines (a tenth to registered
// buyers, 1 in 50 cancelled) and 1,000 returns in one month, among 2,000 products with
// HSN codes. Measures, each against the goal of under 1 s on one core:
// - GstReport::build, against its four reads stepped with raw prepared statements, the
//   two alternating;
// - GstExport::workbook (eight sheets, the register holding every bill);
// - GstExport::csvZip (the six CSV files).
// And the longest UI-thread stall while the GST reports screen loads the month's figures
// and makes and writes its workbook (goal under 50 ms), beside the report's raw reads.
// Prints the figures and whether each goal is met at the end.

#include "bench_main.h"
#include "bench_stall.h"
#include "bench_shop.h"
#include "raw_sqlite.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "gst/gst_export.h"
#include "gst/gst_providers.h"
#include "gst/gst_report.h"
#include "platform/system_appearance.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "screens/common/share_providers.h"
#include "screens/gst/gst_reports_screen.h"
#include "theme/z_theme.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace bench_gstr1 {

// Fills a temporary database with one synthetic month of bills and returns, then times what is
// made from it. Shop does the generating once and keeps one finished report; every benchmark
// reaches it through shop(), so all of them work on the same rows. The build and raw-read
// benchmarks query the database, the two file benchmarks start from the kept report, and the stall
// benchmark opens the real screen on the same folder. Each figure is registered in milliseconds,
// which summary relies on when it compares times with the goals.
const int kBills = zarvel_bench::sized(50000, 500);
constexpr int kLinesPerBill = 5;
// Must not exceed kBills: the returns are spaced kBills / kReturns bills apart, and a quotient of
// 0 would put them all on the same bill.
const int kReturns = zarvel_bench::sized(1000, 20);
const int kProducts = zarvel_bench::sized(2000, 100);
// Percentages, picked by product number modulo 5. Bill lines and return lines look the rate up
// with the same rule, so a product carries one rate everywhere.
constexpr double kRates[] = {0, 5, 12, 18, 28};
const char* const kUnits[] = {"pc", "kg", "L", "box", "pc", "g"};

// Parsed once and then shared. Every date here derives from it, but the seconds in the month are
// written out for 31 days, so moving to a shorter month means changing that figure too.
const QDateTime& monthStart() {
    static const QDateTime t = *parseIso(QStringLiteral("2025-03-01T00:00:00.000"));
    return t;
}

double round2(double x) { return std::round(x * 100) / 100; }

// The folder is declared before the executor, so the executor is destroyed first and the folder
// that holds its database is removed after it.
struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;
    Gstr1 report;  // built once for the file benchmarks

    Shop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        {
            // No id is given: the later inserts count on an empty table handing out 1, 2, 3 and so
            // on, so that product p has id p + 1.
            RawStatement product(db, "INSERT INTO products (name, price, unit, gst_rate, hsn, created_at, updated_at) "
                                     "VALUES (?, ?, ?, ?, ?, '2025-01-01T08:00:00.000', '2025-01-01T08:00:00.000')");
            for (int p = 0; p < kProducts; ++p) {
                product.text(1, "Product " + std::to_string(p));
                // Prices run from 10 to 409. The bill and return loops repeat this formula instead
                // of reading the price back, so the three places must change together.
                sqlite3_bind_double(product.st, 2, 10 + p % 400);
                product.text(3, kUnits[p % 6]);
                sqlite3_bind_double(product.st, 4, kRates[p % 5]);
                // One product in 40 has no HSN code, which gives the report lines without one. The
                // others get four-digit codes from 1000 to 5893, and products 700 apart share one:
                // 1 and 701 both get 1007, at the same rate but in different units (kg and g).
                if (p % 40 == 0)
                    sqlite3_bind_null(product.st, 5);
                else
                    product.text(5, std::to_string(1000 + p % 700 * 7));
                product.run();
            }
            // The closing 1, 1, 5 mark GST as applied, prices as including tax, and five items;
            // the 5 is kLinesPerBill written out and has to follow it.
            RawStatement bill(db, "INSERT INTO sales (bill_no, created_at, customer_name, customer_gstin, subtotal, "
                                  "discount, taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, "
                                  "payment_method, status, gst_applied, prices_include_tax, items_count) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 1, 5)");
            RawStatement line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, unit, gst_rate, "
                                  "line_total) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            const char* methods[] = {"cash", "upi", "card", "cash", "credit"};
            const qint64 secondsInMonth = 31LL * 24 * 3600;
            for (int b = 0; b < kBills; ++b) {
                // Spreads the bills evenly and in id order over the month, about 53.6 s apart at
                // 50,000 bills. The product is taken in 64 bits before dividing, since it reaches
                // about 134 billion; the last bill still falls some 54 s before the month ends.
                const QString at = isoString(monthStart().addSecs(qint64(b) * secondsInMonth / kBills));
                double subtotal = 0, taxable = 0, tax = 0;
                struct L {
                    int product;
                    double price, qty, total;
                } lines[kLinesPerBill];
                for (int l = 0; l < kLinesPerBill; ++l) {
                    // The step of 131 gives a bill five different products: bill 0 takes 0, 131,
                    // 262, 393 and 524. Their prices are 10, 141, 272, 403 and 134, the quantities
                    // 1, 2, 3, 1 and 2, and the subtotal 1779.
                    const int p = (b * 7 + l * 131) % kProducts;
                    const double price = 10 + p % 400, qty = 1 + (b + l) % 3;
                    lines[l] = {p, price, qty, price * qty};
                    subtotal += price * qty;
                }
                // Every fifth bill gets 5% off: bill 0 has 88.95 off 1779 and totals 1690.05.
                const double discount = b % 5 == 0 ? round2(subtotal * 0.05) : 0;
                // Spreads the discount over the lines in proportion, so each rate bears its share.
                // The subtotal cannot be 0, as five lines of at least 10 each make it up.
                const double factor = (subtotal - discount) / subtotal;
                for (const L& l : lines) {
                    // The price includes the tax, so the taxable part is divided out: 118 at 18%
                    // is 100 taxable and 18 tax. Sums stay unrounded until the bill is complete.
                    const double r = kRates[l.product % 5] / 100, amount = l.total * factor;
                    taxable += amount / (1 + r);
                    tax += amount - amount / (1 + r);
                }
                // SGST is what CGST leaves of the tax, so the two add up to the rounded tax. For a
                // tax of 10.014 they are 5.01 and 5.00, where rounding each half alone would give
                // 10.02.
                const double cgst = round2(tax / 2), sgst = round2(tax - cgst), total = round2(subtotal - discount);
                bill.text(1, "INV-" + std::to_string(b + 1));
                bill.text(2, at.toStdString());
                if (b % 10 == 0) {
                    bill.text(3, "Buyer " + std::to_string(b % 300));
                    // Exactly fits the 15 characters and the terminator: 2 digits, 5 letters, 4
                    // digits and 4 closing characters. The modulo keeps the middle number within
                    // its four digits.
                    char gstin[16];
                    std::snprintf(gstin, sizeof gstin, "%02dABCDE%04dF1Z5", 27 + b % 10, b % 9000);
                    bill.text(4, gstin);
                }
                sqlite3_bind_double(bill.st, 5, subtotal);
                sqlite3_bind_double(bill.st, 6, discount);
                sqlite3_bind_double(bill.st, 7, round2(taxable));
                sqlite3_bind_double(bill.st, 8, cgst);
                sqlite3_bind_double(bill.st, 9, sgst);
                sqlite3_bind_double(bill.st, 10, 0);
                sqlite3_bind_double(bill.st, 11, total);
                sqlite3_bind_double(bill.st, 12, total);
                bill.text(13, methods[b % 5]);
                // These bills end in 7 and those to registered buyers in 0, so no cancelled bill
                // has a registered buyer.
                bill.text(14, b % 50 == 7 ? "void" : "completed");
                bill.run();
                // A reset keeps the bound values. Without this, the nine bills after a registered
                // buyer would inherit that buyer's name and GSTIN instead of holding NULL.
                sqlite3_clear_bindings(bill.st);
                // Taken before the lines go in, because each of their inserts changes the last row
                // id.
                const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
                for (const L& l : lines) {
                    sqlite3_bind_int64(line.st, 1, saleId);
                    sqlite3_bind_int(line.st, 2, l.product + 1);
                    line.text(3, "Product " + std::to_string(l.product));
                    sqlite3_bind_double(line.st, 4, l.price);
                    sqlite3_bind_double(line.st, 5, l.qty);
                    line.text(6, kUnits[l.product % 6]);
                    sqlite3_bind_double(line.st, 7, kRates[l.product % 5]);
                    sqlite3_bind_double(line.st, 8, l.total);
                    line.run();
                }
            }
            RawStatement ret(db, "INSERT INTO returns (return_no, sale_id, bill_no, created_at, subtotal, "
                                 "taxable_amount, tax_cgst, tax_sgst, total, status, gst_applied, prices_include_tax, "
                                 "items_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'completed', 1, 1, 1)");
            RawStatement retLine(db, "INSERT INTO return_items (return_id, sale_line, product_id, name, unit_price, "
                                     "qty, unit, gst_rate, line_total) VALUES (?, 0, ?, ?, ?, 1, ?, ?, ?)");
            for (int r = 0; r < kReturns; ++r) {
                // With a spacing of 50 the returns go against bills 3, 53, 103 and so on. None of
                // these is cancelled, discounted or made to a registered buyer, so each return
                // refers to a completed bill sold at full price.
                const int b = r * (kBills / kReturns) + 3;
                // The product of the bill's first line, by the bill loop's formula with l = 0; it
                // matches the sale_line of 0 in the insert.
                const int p = (b * 7) % kProducts;
                const double price = 10 + p % 400, rate = kRates[p % 5] / 100;
                // One unit comes back. For bill 3 that is product 21 at 31.00 and 5%: 29.52
                // taxable and 1.48 tax, split into 0.74 and 0.74.
                const double taxable = round2(price / (1 + rate)), tax = round2(price - price / (1 + rate));
                const QString at = isoString(monthStart().addSecs(qint64(b) * secondsInMonth / kBills + 3600));
                ret.text(1, "RET-" + std::to_string(r + 1));
                sqlite3_bind_int(ret.st, 2, b + 1);
                ret.text(3, "INV-" + std::to_string(b + 1));
                ret.text(4, at.toStdString());
                sqlite3_bind_double(ret.st, 5, price);
                sqlite3_bind_double(ret.st, 6, taxable);
                sqlite3_bind_double(ret.st, 7, round2(tax / 2));
                sqlite3_bind_double(ret.st, 8, round2(tax - round2(tax / 2)));
                sqlite3_bind_double(ret.st, 9, price);
                ret.run();
                sqlite3_bind_int64(retLine.st, 1, sqlite3_last_insert_rowid(db));
                sqlite3_bind_int(retLine.st, 2, p + 1);
                retLine.text(3, "Product " + std::to_string(p));
                sqlite3_bind_double(retLine.st, 4, price);
                retLine.text(5, kUnits[p % 6]);
                sqlite3_bind_double(retLine.st, 6, kRates[p % 5]);
                sqlite3_bind_double(retLine.st, 7, price);
                retLine.run();
            }
        }
        endBulkLoad(db);
        std::printf("generated %d bills of %d lines and %d returns in %.1f s\n", kBills, kLinesPerBill, kReturns,
                    timer.elapsed() / 1000.0);
        // Takes the same arguments as BM_Gstr1Build, so the printed counts describe the report
        // being timed. Keeping the result leaves the build out of the workbook and CSV times.
        report = GstReport::build(*ex, monthStart(), QStringLiteral("Kerala"), monthStart().addMonths(1));
        std::printf("report: %d GST bills (%d B2B), %d cancelled, %d credit notes, %lld register rows, %lld B2B rows, "
                    "%lld HSN rows; net taxable %.2f, net tax %.2f\n",
                    report.gstBills, report.b2bBills, report.cancelledBills, report.creditNotes,
                    qint64(report.registerRows.size()), qint64(report.b2b.size()),
                    qint64(report.hsnB2b().size() + report.hsnB2c().size()), report.netTaxable(), report.netTax());
    }
};

// Generates everything on the first call, which takes far longer than a read; the program's before
// hook makes that call.
Shop& shop() {
    static Shop s;
    return s;
}

void BM_Gstr1Build(benchmark::State& state) {
    Executor& ex = *shop().ex;
    for (auto _ : state)
        benchmark::DoNotOptimize(GstReport::build(ex, monthStart(), QStringLiteral("Kerala"), monthStart().addMonths(1)));
}

// The report's four reads, each row's columns read once, without the report's work.
void BM_RawGstr1Reads(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    // Lines and headers of the sales, then lines and headers of the returns. Each statement must
    // have exactly two placeholders, start then end, because stepAllRows gets one pair for all
    // four. The end is exclusive: a bill at midnight on 1 April is left out. ISO texts sort by
    // time, so comparing them as text is enough.
    const char* const sqls[] = {
        "SELECT i.sale_id, i.gst_rate, i.line_total, i.qty, i.unit, i.name, p.hsn FROM sales s JOIN sale_items i ON "
        "i.sale_id = s.id LEFT JOIN products p ON p.id = i.product_id WHERE s.created_at >= ? AND s.created_at < ? "
        "ORDER BY s.created_at, s.id, i.id",
        "SELECT id, bill_no, created_at, customer_name, customer_gstin, subtotal, discount, taxable_amount, tax_cgst, "
        "tax_sgst, round_off, total, payment_method, status, gst_applied, prices_include_tax, replaced_by FROM sales "
        "WHERE created_at >= ? AND created_at < ? ORDER BY created_at, id",
        "SELECT i.return_id, i.gst_rate, i.line_total, i.qty, i.unit, i.name, p.hsn FROM returns r JOIN return_items "
        "i ON i.return_id = r.id LEFT JOIN products p ON p.id = i.product_id WHERE r.gst_applied = 1 AND "
        "r.created_at >= ? AND r.created_at < ? ORDER BY r.created_at, r.id, i.id",
        "SELECT r.id, r.return_no, r.created_at, r.customer_name, r.subtotal, r.discount, r.taxable_amount, "
        "r.tax_cgst, r.tax_sgst, r.total, r.status, r.prices_include_tax, s.customer_gstin, s.customer_name FROM "
        "returns r LEFT JOIN sales s ON s.id = r.sale_id WHERE r.gst_applied = 1 AND r.created_at >= ? AND "
        "r.created_at < ? ORDER BY r.created_at, r.id",
    };
    // Prepared ahead of the loop, so the timed part has no SQL parsing or planning in it.
    std::vector<std::unique_ptr<RawStatement>> statements;
    for (const char* sql : sqls) statements.push_back(std::make_unique<RawStatement>(db, sql));
    const std::string from = isoString(monthStart()).toStdString();
    const std::string to = isoString(monthStart().addMonths(1)).toStdString();
    for (auto _ : state) benchmark::DoNotOptimize(stepAllRows(statements, from, to));
}

void BM_Gstr1Workbook(benchmark::State& state) {
    const Gstr1& g = shop().report;
    qint64 bytes = 0;
    for (auto _ : state) bytes = GstExport::workbook(g, QStringLiteral("32AAAAA0000A1Z5"), QStringLiteral("Shop")).size();
    // Size of the last file made, in millions of bytes.
    state.counters["MB"] = double(bytes) / 1e6;
}

void BM_Gstr1CsvZip(benchmark::State& state) {
    const Gstr1& g = shop().report;
    qint64 bytes = 0;
    for (auto _ : state) bytes = GstExport::csvZip(g).size();
    state.counters["MB"] = double(bytes) / 1e6;
}

// Takes the screen's files and offers them nowhere.
class NoShare : public ShareSink {
public:
    QFuture<void> shareFile(const SharedFile&, const QString&, const QString&) override { return readyFuture(); }
};

// The screen opened on the month (the 5th of the next month), its figures read, then the
// workbook made, written and offered: the iteration's time is the longest stall of the UI
// thread meanwhile.
void BM_ScreenStall(benchmark::State& state) {
    // Static, as the container only borrows it through a shared pointer whose deleter does
    // nothing; the default deleter would try to free an object that never came from new.
    static NoShare sink;
    ZTheme::install();
    SystemAppearance::setAnimationsOffOverride(true);
    ProviderContainer c(shop().dir.path());
    // Fixes the screen's idea of now at 10:00 on 5 April 2025, whatever day the benchmark runs.
    c.setClock([] { return monthStart().addMonths(1).addDays(4).addSecs(10 * 3600); });
    c.overrideProvider<ShareSink>(shareSinkProvider, [](ProviderContainer&) {
        return std::shared_ptr<ShareSink>(&sink, [](ShareSink*) {});
    });
    for (auto _ : state) {
        // Drops the figures of the previous iteration, so that each new screen has to load them
        // again.
        c.invalidate(gstr1Provider);
        auto* screen = new GstReportsScreen(c);
        ZNavigator nav(screen);
        nav.resize(1400, 900);
        nav.show();
        const UiStall figures = measureStallUntil([&] { return screen->report().has_value(); });
        // The call itself runs on the UI thread too: it counts as a gap of its own.
        QElapsedTimer call;
        call.start();
        const qint64 callCpu = threadCpuNs();
        const QFuture<void> made = screen->workbook();
        // Starts with the time of the direct call alone. The wait that follows replaces it only if
        // its longest stall is longer: 12 ms in the call and 30 ms afterwards give 30, not 42,
        // since they are separate gaps.
        UiStall workbook{double(call.nsecsElapsed()) / 1e6, double(threadCpuNs() - callCpu) / 1e6};
        if (const UiStall rest = measureStallUntil([&] { return made.isFinished(); }); rest.ms > workbook.ms)
            workbook = rest;
        // The counters are assigned, not added up, so they show the last iteration, while the
        // reported time is the mean over all three.
        state.counters["figures_ms"] = figures.ms;
        state.counters["figures_cpu_ms"] = figures.cpuMs;
        state.counters["workbook_ms"] = workbook.ms;
        state.counters["workbook_cpu_ms"] = workbook.cpuMs;
        // The worse of the two phases counts, converted to the seconds that manual timing expects.
        state.SetIterationTime(std::max(figures.ms, workbook.ms) / 1000.0);
    }
    // The override is not tied to this function's scope, so it is lifted explicitly.
    SystemAppearance::setAnimationsOffOverride(std::nullopt);
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double a = 0, b = 0;
    if (reporter.ratio("BM_Gstr1Build", "BM_RawGstr1Reads", a, b))
        std::printf("report build %.0f ms, its raw reads %.0f ms: ratio %.2f\n", a, b, a / b);
    const struct {
        const char* name;
        const char* what;
    } goals[] = {{"BM_Gstr1Build", "the month's report"},
                 {"BM_Gstr1Workbook", "the workbook"},
                 {"BM_Gstr1CsvZip", "the CSV zip"}};
    // Looks each name up first, so a benchmark left out by a filter prints no goal line.
    for (const auto& g : goals)
        if (const auto it = reporter.times.find(g.name); it != reporter.times.end())
            std::printf("goal: %s of %d bills in under 1 s on one core: %.0f ms, %s\n", g.what, kBills, it->second,
                        it->second < 1000 ? "met" : "MISSED");
    // Used here to fetch both times; the stall is judged on its own against 50 ms, and the raw
    // reads are printed for scale.
    if (reporter.ratio("BM_ScreenStall", "BM_RawGstr1Reads", a, b))
        std::printf("goal: the longest UI-thread stall while the screen loads %d bills and makes the workbook under "
                    "50 ms: %.1f ms, %s (the report's raw reads alone: %.0f ms, on the database thread)\n",
                    kBills, a, a < 50 ? "met" : "MISSED", b);
}


// The build and its raw reads alternate, repetition by repetition, in random order.
ZARVEL_BENCHMARK(gstr1, BM_Gstr1Build)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(6);
ZARVEL_BENCHMARK(gstr1, BM_RawGstr1Reads)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(6);
ZARVEL_BENCHMARK(gstr1, BM_Gstr1Workbook)->Unit(benchmark::kMillisecond)->MinTime(2.0);
ZARVEL_BENCHMARK(gstr1, BM_Gstr1CsvZip)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Manual time makes the benchmark report the stall given to SetIterationTime instead of the whole
// loop, and the fixed count keeps it from repeating the slow screen run to fill a minimum time.
ZARVEL_BENCHMARK(gstr1, BM_ScreenStall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Interleaving is what mixes the repetitions of the build and its raw reads, so a slow spell of
// the machine does not fall on one of them alone.
ZARVEL_BENCH_PROGRAM(gstr1, {.interleaved = true, .before = [] { shop(); }, .after = summary});

}  // namespace bench_gstr1
