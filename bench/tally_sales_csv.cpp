// A busy month of 50,000 bills (1,000 of them cancelled) and 500 returns, written as the
// Tally import file (the envelope and the saved file's bytes) and as the sales CSV file
// (every bill read in pages of 5,000, then the bytes). The goal for each is under 1 s on
// one core; the program prints each time against it.

#include "raw_sqlite.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "gst/tally_export.h"
#include "reports/sales_report.h"
#include "utils/iso_time.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kBills = 50000;
constexpr int kDays = 30;  // April 2025

struct MonthShop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    MonthShop() {
        ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        sqlite3* db = ex->handle();
        beginBulkLoad(db);
        {
            RawStatement bill(db,
                              "INSERT INTO sales (bill_no, created_at, customer_name, customer_phone, customer_gstin, "
                              "subtotal, discount, taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, "
                              "payment_method, upi_amount, exchange_credit, status, items_count) "
                              "VALUES (?, ?, ?, ?, ?, 300, 0, 254.24, 22.88, 22.88, 0, 300, ?, ?, ?, ?, ?, 3)");
            RawStatement ret(db,
                             "INSERT INTO returns (return_no, bill_no, created_at, customer_name, subtotal, total, "
                             "tax_cgst, tax_sgst, refund_method, status, items_count) "
                             "VALUES (?, ?, ?, ?, 118, 118, 9, 9, ?, 'completed', 1)");
            const char* methods[] = {"cash", "upi", "card", "mixed", "credit"};
            const char* refunds[] = {"cash", "upi", "khata", "exchange"};
            for (int i = 0; i < kBills; ++i) {
                const int seconds = 8 * 3600 + (i % (kBills / kDays)) * 30;
                char at[64], number[32];
                std::snprintf(at, sizeof at, "2025-04-%02dT%02d:%02d:%02d.000", 1 + i * kDays / kBills, seconds / 3600,
                              seconds / 60 % 60, seconds % 60);
                std::snprintf(number, sizeof number, "INV-%05d", i + 1);
                const char* method = methods[i % 5];
                const bool named = i % 3 == 0 || method[1] == 'r';
                bill.text(1, number);
                bill.text(2, at);
                if (named) {
                    bill.text(3, "Customer " + std::to_string(i % 3000) + (i % 50 == 0 ? " & Sons" : ""));
                    bill.text(4, std::to_string(9000000000LL + i % 3000));
                }
                if (i % 40 == 0) bill.text(5, "32ABCDE1234F1Z5");
                sqlite3_bind_double(bill.st, 6, method[1] == 'r' ? 120.0 : 300.0);
                bill.text(7, method);
                sqlite3_bind_double(bill.st, 8, method[0] == 'm' ? 100.0 : 0.0);
                sqlite3_bind_double(bill.st, 9, i % 25 == 0 ? 50.0 : 0.0);
                bill.text(10, i % 50 == 7 ? "void" : "completed");
                bill.insert();
                if (i % 100 == 0) {
                    ret.text(1, "RET-" + std::to_string(i / 100 + 1));
                    ret.text(2, number);
                    ret.text(3, at);
                    ret.text(4, "Customer " + std::to_string(i % 3000));
                    ret.text(5, refunds[i / 100 % 4]);
                    ret.insert();
                }
            }
        }
        endBulkLoadAsShop(db);
    }
};

MonthShop& shop() {
    static MonthShop s;
    return s;
}

const SalesReport::Range kApril{QDateTime(QDate(2025, 4, 1), QTime(0, 0)), QDateTime(QDate(2025, 5, 1), QTime(0, 0))};

std::map<std::string, std::pair<double, qsizetype>> g_results;  // seconds per run, bytes

template <class F>
void measure(benchmark::State& state, const char* name, F&& make) {
    double total = 0;
    qsizetype size = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = make(*shop().ex);
        total += double(t.nsecsElapsed()) / 1e9;
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    g_results[name] = {total / double(state.iterations()), size};
    state.counters["bytes"] = double(size);
}

void BM_TallyFileOfAMonth(benchmark::State& state) {
    measure(state, "Tally file", [](Executor& ex) {
        return TallyExport::file(ex, kApril.from, TallyLedgers{}, kApril.to);
    });
}

void BM_SalesCsvOfAMonth(benchmark::State& state) {
    measure(state, "Sales CSV", [](Executor& ex) { return SalesReport::csv(ex, kApril); });
}

}  // namespace

BENCHMARK(BM_TallyFileOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SalesCsvOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    shop();  // generated before timing
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, r] : g_results)
        std::printf("%s of %d bills: %.0f ms, %.1f MB; goal under 1 s on one core: %s\n", name.c_str(), kBills,
                    r.first * 1e3, double(r.second) / 1e6, r.first < 1.0 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
