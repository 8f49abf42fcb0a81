// Saving a 10-line bill through SalesRepository::create on a shop of 100,000 products
// and 200,000 bills, against the same rows written with raw prepared SQLite statements
// in one transaction on the same connection. Prints the ratio at the end.

#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "raw_sqlite.h"
#include "sales_shop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kProducts = SalesShopSize::kProducts;
constexpr int kCustomers = SalesShopSize::kCustomers;
const char* const kAt = SalesShopSize::kAt;
constexpr int kLines = 10;

using Raw = RawStatement;
using Shop = SalesShop;

Shop& shop() {
    static Shop s;
    return s;
}

// Ten lines of random products for a customer who leaves a due; the same sequence for
// every side of the comparison.
Sale draftBill(std::mt19937& rng) {
    std::uniform_int_distribution<int> product(1, kProducts);
    std::uniform_int_distribution<int> customer(1, kCustomers);
    Sale s;
    s.customerId = customer(rng);
    s.customerName = QStringLiteral("Customer");
    s.paymentMethod = PaymentMethod::credit;
    for (int i = 0; i < kLines; ++i) {
        SaleItem it;
        it.productId = product(rng);
        it.name = QStringLiteral("Product %1").arg(*it.productId);
        it.qty = 1 + i % 3;
        it.unitPrice = 25;
        it.lineTotal = it.qty * it.unitPrice;
        s.subtotal += it.lineTotal;
        s.items.append(it);
    }
    s.total = s.subtotal;
    s.paidAmount = s.total - 100;
    s.cashAmount = s.paidAmount;
    return s;
}

void setSync(Executor& ex, bool on) {
    if (on) {
        AppDatabase::setMeta(ex, "sync_device", "aaaaaaaaaaaa");
        if (!AppDatabase::getMeta(ex, "sync_clock")) AppDatabase::setMeta(ex, "sync_clock", "1");
    }
    AppDatabase::setMeta(ex, "sync_enabled", on ? "1" : "0");
}

// Arg 1: the app's durable commits (synchronous FULL, one fsync per bill); arg 0: no
// fsync, which leaves the CPU cost of the statements alone.
void setDurable(sqlite3* db, bool durable) {
    rawCheck(sqlite3_exec(db, durable ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = OFF", nullptr, nullptr,
                       nullptr),
          db);
}

void saveBills(benchmark::State& state, bool sync) {
    Executor& ex = *shop().ex;
    setDurable(ex.handle(), state.range(0) != 0);
    setSync(ex, sync);
    std::mt19937 rng(42);
    for (auto _ : state) {
        state.PauseTiming();
        QCoreApplication::processEvents();  // the journal's change events
        const Sale draft = draftBill(rng);
        state.ResumeTiming();
        benchmark::DoNotOptimize(SalesRepository::create(ex, draft, QStringLiteral("INV-")));
    }
    setSync(ex, false);
}

void BM_SaveBill(benchmark::State& state) { saveBills(state, false); }
void BM_SaveBillSynced(benchmark::State& state) { saveBills(state, true); }

// The same rows with raw statements: the bill, ten stock updates and lines, the khata
// entry and the counter, in one transaction.
void BM_RawSqlite(benchmark::State& state) {
    sqlite3* db = shop().ex->handle();
    setDurable(db, state.range(0) != 0);
    Raw bill(db, "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, subtotal, discount, "
                 "taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, payment_method, cash_amount, "
                 "upi_amount, status, note, gst_applied, prices_include_tax, items_count, price_list, staff, "
                 "exchange_credit, exchange_ref, customer_gstin, table_label, points_earned, points_used, edited_at, "
                 "replaced_by, uid, device_id) VALUES (?, ?, ?, ?, ?, 0, 0, 0, 0, 0, ?, ?, 'credit', ?, 0, "
                 "'completed', NULL, 0, 1, ?, 'retail', NULL, 0, NULL, NULL, NULL, 0, 0, NULL, NULL, ?, NULL)");
    Raw stock(db, "UPDATE products SET stock_qty = COALESCE(stock_qty, 0) - ?, updated_at = ? "
                  "WHERE id = ? AND track_stock = 1");
    Raw line(db, "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, unit, gst_rate, line_total, "
                 "is_open_item, name_ml, cost, serials, stock_delta) VALUES (?, ?, ?, ?, ?, 'pc', 0, ?, 0, NULL, ?, "
                 "NULL, ?)");
    Raw credit(db, "INSERT INTO credit_entries (customer_id, sale_id, type, amount, note, created_at, uid) "
                   "VALUES (?, ?, 'credit', ?, ?, ?, ?)");
    Raw counter(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('bill_seq', ?)");
    std::mt19937 rng(42);
    sqlite3_int64 next = 900000;
    for (auto _ : state) {
        state.PauseTiming();
        const Sale draft = draftBill(rng);
        state.ResumeTiming();
        const std::string no = "RAW-" + std::to_string(++next);
        const std::string now = kAt;
        const std::string uid = newSyncUid().toStdString();
        rawCheck(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        sqlite3_bind_text(bill.st, 1, no.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(bill.st, 2, kAt, -1, SQLITE_STATIC);
        sqlite3_bind_int64(bill.st, 3, *draft.customerId);
        sqlite3_bind_text(bill.st, 4, "Customer", -1, SQLITE_STATIC);
        sqlite3_bind_double(bill.st, 5, draft.subtotal);
        sqlite3_bind_double(bill.st, 6, draft.total);
        sqlite3_bind_double(bill.st, 7, draft.paidAmount);
        sqlite3_bind_double(bill.st, 8, draft.cashAmount);
        sqlite3_bind_int(bill.st, 9, kLines);
        sqlite3_bind_text(bill.st, 10, uid.c_str(), -1, SQLITE_STATIC);
        bill.run();
        const sqlite3_int64 saleId = sqlite3_last_insert_rowid(db);
        for (const SaleItem& it : draft.items) {
            sqlite3_bind_double(stock.st, 1, it.qty);
            sqlite3_bind_text(stock.st, 2, now.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(stock.st, 3, *it.productId);
            stock.run();
            const double delta = sqlite3_changes(db) > 0 ? -it.qty : 0.0;
            const std::string name = it.name.toStdString();
            sqlite3_bind_int64(line.st, 1, saleId);
            sqlite3_bind_int64(line.st, 2, *it.productId);
            sqlite3_bind_text(line.st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(line.st, 4, it.unitPrice);
            sqlite3_bind_double(line.st, 5, it.qty);
            sqlite3_bind_double(line.st, 6, it.lineTotal);
            sqlite3_bind_double(line.st, 7, 20.0);
            sqlite3_bind_double(line.st, 8, delta);
            line.run();
        }
        const std::string note = "Bill " + no;
        const std::string creditUid = newSyncUid().toStdString();
        sqlite3_bind_int64(credit.st, 1, *draft.customerId);
        sqlite3_bind_int64(credit.st, 2, saleId);
        sqlite3_bind_double(credit.st, 3, draft.total - draft.paidAmount);
        sqlite3_bind_text(credit.st, 4, note.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(credit.st, 5, kAt, -1, SQLITE_STATIC);
        sqlite3_bind_text(credit.st, 6, creditUid.c_str(), -1, SQLITE_STATIC);
        credit.run();
        const std::string seq = std::to_string(next);
        sqlite3_bind_text(counter.st, 1, seq.c_str(), -1, SQLITE_STATIC);
        counter.run();
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
}

ZARVEL_BENCHMARK(save_bill, BM_RawSqlite)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
ZARVEL_BENCHMARK(save_bill, BM_SaveBill)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
ZARVEL_BENCHMARK(save_bill, BM_SaveBillSynced)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The summary lines.
void summary(const RatioReporter& reporter) {
    for (const char* arg : {"1", "0"}) {
        for (const char* name : {"BM_SaveBill", "BM_SaveBillSynced"}) {
            double ours = 0, raw = 0;
            if (!reporter.ratio(std::string(name) + "/" + arg, std::string("BM_RawSqlite/") + arg, ours, raw)) continue;
            std::printf("%s / raw SQLite, %s: %.2f (%.1f us vs %.1f us per 10-line bill)\n", name,
                        *arg == '1' ? "fsync per bill" : "no fsync", ours / raw, ours, raw);
        }
    }
}

}  // namespace

ZARVEL_BENCH_PROGRAM(save_bill, {.before = [] { shop(); }, .after = summary});
