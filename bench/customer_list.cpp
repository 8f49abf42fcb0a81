// Reading rows on a shop of 50,000 customers and 30,000 khata entries (and one customer
// with 10,000 entries and 5,000 bills):
// - 50,000 rows read through Executor::query into records, against the same statement
//   stepped with the SQLite C API into the same records, alternating in one loop;
// - the whole list streamed row by row (CustomerRepository::forEach) against its statement
//   stepped raw one record at a time;
// - the whole customer list by name (CustomerRepository::list) against its count and
//   statement stepped raw into a list reserved for the count;
// - what the customer screens read, each against the very statements it ran (values
//   written in) stepped raw with every column read out: the book's first paint (count,
//   total, first page), a page of 50 at the start, middle and end, the "With dues" first
//   page, a search keystroke (count and first page; the picker reads the same page) and
//   the khata page of the big customer (balance, newest 100 entries and their count,
//   newest 50 bills with what the khata leaves of each, and their count).
// For steadier medians: --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include "bench_alternate.h"
#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_repository.h"
#include "bench_shop.h"
#include "customer_book.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_customer_list {

using namespace customer_book;

const int kCustomers = zarvel_bench::sized(50000, 500);
const int kEntries = zarvel_bench::sized(30000, 300);
constexpr int kPage = 50;
const int kHeavy = kCustomers + 1;  // the customer of the khata page
const int kHeavyEntries = zarvel_bench::sized(10000, 100);
const int kHeavyBills = zarvel_bench::sized(5000, 50);

// The shop, generated once per run into a temporary folder.
struct Shop : BenchShop {
    Shop() {
        sqlite3* db = ex->handle();
        customer_book::insert(db, kCustomers, kEntries);
        {
            // The big customer: 10,000 khata entries and 5,000 bills.
            std::mt19937 rng(11);
            RawStatement customer(db, "INSERT INTO customers (id, name, phone, created_at, price_list) "
                                      "VALUES (?, 'Heavy Traders', '9847000000', '2023-01-01T09:00:00.000', 'retail')");
            sqlite3_bind_int(customer.st, 1, kHeavy);
            customer.run();
            RawStatement entry(db, "INSERT INTO credit_entries (customer_id, type, amount, note, created_at) "
                                   "VALUES (?, ?, ?, NULL, ?)");
            char at[32];
            for (int i = 0; i < kHeavyEntries; ++i) {
                std::snprintf(at, sizeof at, "2024-%02d-%02dT%02d:%02d:%02d.000", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                              i / 60 % 60);
                sqlite3_bind_int(entry.st, 1, kHeavy);
                sqlite3_bind_text(entry.st, 2, i % 4 ? "credit" : "payment", -1, SQLITE_STATIC);
                sqlite3_bind_double(entry.st, 3, double(rng() % 50000) / 100.0);
                sqlite3_bind_text(entry.st, 4, at, -1, SQLITE_TRANSIENT);
                entry.run();
            }
            RawStatement bill(db, "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, subtotal, total, "
                                  "paid_amount, payment_method, cash_amount, status, items_count) "
                                  "VALUES (?, ?, ?, 'Heavy Traders', 120, 120, 20, 'credit', 20, 'completed', 1)");
            char number[32];
            for (int i = 0; i < kHeavyBills; ++i) {
                std::snprintf(at, sizeof at, "2024-%02d-%02dT%02d:%02d:%02d.000", 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                              i / 60 % 60);
                std::snprintf(number, sizeof number, "INV-%05d", i + 1);
                sqlite3_bind_text(bill.st, 1, number, -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(bill.st, 2, at, -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(bill.st, 3, kHeavy);
                bill.run();
            }
        }
        rawCheck(sqlite3_exec(db, "COMMIT; ANALYZE; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", nullptr,
                           nullptr, nullptr),
              db);
        std::printf("generated %d customers and %d khata entries in %.1f s\n", kCustomers, kEntries,
                    timer.elapsed() / 1000.0);
    }
};

Shop& shop() {
    static Shop s;
    return s;
}

// Two reads of 50,000 rows into records, each through Executor::query and with the C
// API stepping the same statement:
// - the whole customer list, as CustomerRepository::list runs it (balance and last
//   activity besides the customer);
// - every customer row ("SELECT *": the record needs 8 of its 11 columns).
struct ListRead {
    using Record = CustomerWithBalance;
    static QString sql() { return CustomerRepository::listQuery(false, QString(), -1, 0).first; }
    static SqlArgs args() { return {-1, 0}; }
    static void bind(sqlite3_stmt* st) {
        sqlite3_bind_int(st, 1, -1);
        sqlite3_bind_int(st, 2, 0);
    }
    static Record fromRow(const Row& row) { return CustomerWithBalance::fromMap(row); }
    static Record raw(sqlite3_stmt* st) { return rawListed(st); }
};

struct TableRead {
    using Record = Customer;
    static QString sql() { return QStringLiteral("SELECT * FROM customers ORDER BY id"); }
    static SqlArgs args() { return {}; }
    static void bind(sqlite3_stmt*) {}
    static Record fromRow(const Row& row) { return Customer::fromMap(row); }
    // Columns in file order: id, name, phone, address, notes, created_at, uid, ver,
    // ver_dev, price_list, gstin.
    static Record raw(sqlite3_stmt* st) { return rawCustomer(st, {0, 1, 2, 3, 4, 9, 10, 5}); }
};

template <class Read>
QList<typename Read::Record> oursIntoRecords(Executor& ex) {
    const Rows rows = ex.query(Read::sql(), Read::args());
    QList<typename Read::Record> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.append(Read::fromRow(row));
    return out;
}

template <class Read>
QList<typename Read::Record> rawIntoRecords(sqlite3_stmt* st) {
    Read::bind(st);
    QList<typename Read::Record> out;
    while (sqlite3_step(st) == SQLITE_ROW) out.append(Read::raw(st));
    sqlite3_reset(st);
    return out;
}

// Each iteration reads the records both ways, in alternating order, so that the load of
// the machine falls on both alike. The reported time is ours; the counters give both
// medians and the median of the per-iteration ratios.
template <class Read>
void BM_ReadRecords(benchmark::State& state) {
    Executor& ex = *shop().ex;
    RawStatement st(ex.handle(), Read::sql().toUtf8().constData());
    if (oursIntoRecords<Read>(ex) != rawIntoRecords<Read>(st.st) || oursIntoRecords<Read>(ex).size() != kCustomers + 1)
        state.SkipWithError("the two reads differ");
    alternate(state, [&] { return oursIntoRecords<Read>(ex); }, [&] { return rawIntoRecords<Read>(st.st); });
}

// The whole list by name (or the dues), against its count and statement stepped raw into
// records in a list reserved for the count.
void BM_WholeList(benchmark::State& state) {
    Executor& ex = *shop().ex;
    const bool duesOnly = state.range(0) != 0;
    const auto [sql, args] = CustomerRepository::listQuery(duesOnly, QString(), -1, 0);
    RawStatement list(ex.handle(), sql.toUtf8().constData());
    RawStatement count(ex.handle(), duesOnly ? "SELECT COUNT(*) FROM customer_khata k JOIN customers c ON c.id = "
                                               "k.customer_id WHERE k.balance > 0.009 AND c.deleted = 0"
                                             : "SELECT COUNT(*) FROM customers c WHERE c.deleted = 0");
    const auto raw = [&] {
        sqlite3_step(count.st);
        const int n = sqlite3_column_int(count.st, 0);
        sqlite3_reset(count.st);
        QList<CustomerWithBalance> out;
        out.reserve(n);
        sqlite3_bind_int(list.st, 1, -1);
        sqlite3_bind_int(list.st, 2, 0);
        while (sqlite3_step(list.st) == SQLITE_ROW) out.append(ListRead::raw(list.st));
        sqlite3_reset(list.st);
        return out;
    };
    const auto ours = [&] { return CustomerRepository::list(ex, duesOnly); };
    if (ours() != raw()) state.SkipWithError("the two reads differ");
    state.counters["rows"] = double(ours().size());
    alternate(state, ours, raw);
    state.SetLabel(duesOnly ? "dues, largest first" : "all, by name");
}

// The whole list streamed, against its statement stepped raw one record at a time.
void BM_WholeListStreamed(benchmark::State& state) { streamedAgainstRaw(state, *shop().ex, state.range(0) != 0); }

// One read of the customer screens against the statements it ran, stepped raw.
template <class F>
void screenRead(benchmark::State& state, F&& read, const std::string& label) {
    screenReadAgainstRaw(state, *shop().ex, read, label);
}

// The book's first paint: the count, the total owed and the first page.
void BM_FirstPaint(benchmark::State& state) {
    Executor& ex = *shop().ex;
    screenRead(
        state,
        [&] {
            const int n = CustomerRepository::count(ex);
            const double total = CustomerRepository::totalOutstanding(ex);
            return std::make_tuple(n, total, CustomerRepository::list(ex, false, QString(), kPage, 0));
        },
        "count, total, first page");
}

// A page of 50 of the book at the start, the middle and the end.
void BM_BookPage(benchmark::State& state) {
    Executor& ex = *shop().ex;
    const int offset = int(state.range(0));
    screenRead(state, [&] { return CustomerRepository::list(ex, false, QString(), kPage, offset); },
               "offset " + std::to_string(offset));
}

void BM_DuesFirstPage(benchmark::State& state) {
    Executor& ex = *shop().ex;
    screenRead(state, [&] { return CustomerRepository::list(ex, true, QString(), kPage, 0); }, "with dues, first page");
}

// The khata page of the customer with 10,000 entries and 5,000 bills.
void BM_KhataPage(benchmark::State& state) {
    Executor& ex = *shop().ex;
    SalesFilter bills;
    bills.customerId = kHeavy;
    screenRead(
        state,
        [&] {
            return std::make_tuple(CustomerRepository::balance(ex, kHeavy), CustomerRepository::ledger(ex, kHeavy, 100),
                                   CustomerRepository::ledgerCount(ex, kHeavy),
                                   SalesRepository::list(ex, bills, true, kPage, 0), SalesRepository::countOf(ex, bills));
        },
        "10,000 entries, 5,000 bills");
}

// Texts as typed, one letter at a time, into the customer search.
const std::array<const char*, 8> kTyped = {"r", "ra", "ram", "rames", "9", "98", "9876", "zzq"};

// A keystroke of the book's search: the count and the first page (the picker reads the
// same page without the count).
void BM_SearchKeystroke(benchmark::State& state) {
    Executor& ex = *shop().ex;
    const QString text = QString::fromLatin1(kTyped[size_t(state.range(0))]);
    screenRead(
        state,
        [&] { return std::make_pair(CustomerRepository::count(ex, false, text), CustomerRepository::list(ex, false, text, kPage)); },
        text.toStdString());
}

ZARVEL_BENCHMARK_TEMPLATE(customer_list, BM_ReadRecords, ListRead)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK_TEMPLATE(customer_list, BM_ReadRecords, TableRead)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(customer_list, BM_WholeList)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(customer_list, BM_WholeListStreamed)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(customer_list, BM_FirstPaint)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(customer_list, BM_BookPage)
    ->Arg(0)
    ->Arg(kCustomers / 2)
    ->Arg(kCustomers - kPage)
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(customer_list, BM_DuesFirstPage)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(customer_list, BM_SearchKeystroke)
    ->DenseRange(0, int(kTyped.size()) - 1)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(customer_list, BM_KhataPage)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);


ZARVEL_BENCH_PROGRAM(customer_list, {});

}  // namespace bench_customer_list
