// How the counter's reads grow with the catalogue: shops of 10,000, 100,000 and 1,000,000
// products (ZARVEL_SCALE_SIZES=10000,100000 picks others), their names standing in brands
// along the list order as a shop's do ("Kumar 42 Chips", "Priya Pickle 7"), with Malayalam
// names and barcodes. For each size:
//  - the sale screen's read of a typed search (ProductRepository::head: the count and the
//    first 50 products) for "a", "k", "ku", "Kumar", "Pr", "umar 99", a whole barcode and a
//    Malayalam word, against the very statements it ran (values written in) stepped on
//    SQLite's C API with every column read, the two alternating in one loop;
//  - the sale screen's whole-list read (no search) likewise;
//  - a barcode lookup (ProductRepository::byBarcode) likewise;
//  - the home screen's catalogue reads (the low stock with its count and the count of
//    products without a price) against the very statements they ran, stepped raw;
//  - a 10-line bill saved (SalesRepository::create) against the same rows written raw
//    (raw_bill.h) on a page-for-page copy of the catalogue, the same bill both ways;
//  - the customer book in the same file (a customer for every two products, khata entries
//    on a quarter of them): the whole list streamed (CustomerRepository::forEach, all and
//    dues only) against its statement stepped raw one record at a time, and the customer
//    screen's first read (the count and the first page of 50) against the statements it ran.
// Prints each read's time at every size with its growth from the smallest. Goal: the sale
// screen's read under 5 ms at 100,000 products and under 16 ms at 1,000,000, growing with
// the page rather than the catalogue; the streamed customer list at most 1.2x raw.

#include "bench_alternate.h"
#include "bench_bill.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "brand_shelf.h"
#include "customer_book.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/sale.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/sales_repository.h"
#include "raw_bill.h"
#include "raw_sqlite.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace bench_scale {

const BrandShelf& kShelf = counterShelf();

std::vector<int> sizes() {
    return catalogueSizes("ZARVEL_SCALE_SIZES", zarvel_bench::smoke() ? "1000" : "10000,100000,1000000");
}

// A catalogue of `products` products in a folder of its own, its search index kept by the
// triggers as each insert goes in, and a book of half as many customers with three khata
// entries for every five customers, falling on a quarter of them.
struct Catalogue {
    static int customers(int products) { return products / 2; }

    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    explicit Catalogue(int products) {
        QElapsedTimer timer;
        timer.start();
        ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        sqlite3* db = ex->handle();
        beginBulkLoad(db);
        kShelf.insert(db, products);
        const qint64 productsMs = timer.elapsed();
        customer_book::insert(db, customers(products), customers(products) * 3 / 5);
        endBulkLoadAsShop(db);
        reopenAsApp(ex, dir);
        std::printf("generated %d products in %.1f s, %d customers with %d khata entries in %.1f s\n", products,
                    productsMs / 1000.0, customers(products), customers(products) * 3 / 5,
                    (timer.elapsed() - productsMs) / 1000.0);
    }
};

Catalogue& catalogue(int products) {
    static std::map<int, std::unique_ptr<Catalogue>> made;
    auto& slot = made[products];
    if (!slot) slot = std::make_unique<Catalogue>(products);
    return *slot;
}

const std::vector<std::string>& searches() {
    static const std::vector<std::string> all = {"a",       "k",    "ku", "Kumar", "Pr", "umar 99",
                                                 BrandShelf::barcode(4242), "ഉപ്പ്", ""};
    return all;
}

std::string labelOf(const std::string& text) { return text.empty() ? "(whole list)" : "\"" + text + "\""; }

// range(0): the catalogue's size; range(1): the search's place in searches().
void BM_Head(benchmark::State& state) {
    Executor& ex = *catalogue(int(state.range(0))).ex;
    const QString text = QString::fromStdString(searches()[size_t(state.range(1))]);
    const ProductQuery q{.search = text, .limit = 50};
    const auto statements = prepareAll(ex.handle(), recordStatements(ex.handle(), [&] { ProductRepository::head(ex, q); }));
    alternate(state, [&] { benchmark::DoNotOptimize(ProductRepository::head(ex, q)); },
              [&] { benchmark::DoNotOptimize(stepAll(statements)); });
    state.SetLabel(labelOf(searches()[size_t(state.range(1))]));
}

void BM_ByBarcode(benchmark::State& state) {
    const int products = int(state.range(0));
    Executor& ex = *catalogue(products).ex;
    int i = 0;
    const auto code = [&] { return BrandShelf::barcode(1 + (i * 7919) % products); };
    RawStatement raw(ex.handle(), "SELECT * FROM products WHERE barcode = ? AND is_active = 1 LIMIT 1");
    alternate(
        state, [&] { benchmark::DoNotOptimize(ProductRepository::byBarcode(ex, QString::fromStdString(code()))); },
        [&] {
            raw.text(1, code());
            double acc = 0;
            while (sqlite3_step(raw.st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(raw.st); ++c) acc += sqlite3_column_double(raw.st, c);
            raw.clear();
            benchmark::DoNotOptimize(acc);
            ++i;
        });
}

// The home screen's reads that grow with the catalogue, in the order it asks.
void homeReads(Executor& ex) {
    benchmark::DoNotOptimize(ProductRepository::lowStock(ex));
    benchmark::DoNotOptimize(ProductRepository::noPriceCount(ex));
}

void BM_HomeReads(benchmark::State& state) {
    Executor& ex = *catalogue(int(state.range(0))).ex;
    const auto statements = prepareAll(ex.handle(), recordStatements(ex.handle(), [&] { homeReads(ex); }));
    alternate(state, [&] { homeReads(ex); }, [&] { benchmark::DoNotOptimize(stepAll(statements)); });
}

// The catalogue of that size copied page for page, for the raw side of a bill save.
Executor& rawCopy(int products) {
    static std::map<int, std::pair<std::unique_ptr<QTemporaryDir>, std::unique_ptr<Executor>>> made;
    auto& slot = made[products];
    if (!slot.second) {
        slot.first = std::make_unique<QTemporaryDir>();
        const QString path = QDir(slot.first->path()).filePath(QString::fromLatin1(AppDatabase::fileName));
        copyDatabase(catalogue(products).ex->handle(), path.toStdString());
        slot.second = AppDatabase::openFile(path);
    }
    return *slot.second;
}

// Ten lines of random products of the catalogue, paid in cash.
Sale draftBill(std::mt19937& rng, int products) {
    std::uniform_int_distribution<int> product(1, products);
    return benchCashBill(
        10, [&](int) { return product(rng); }, [](int id) { return QString::fromStdString(kShelf.name(id)); });
}

void BM_SaveBill(benchmark::State& state) {
    const int products = int(state.range(0));
    Executor& ex = *catalogue(products).ex;
    sqlite3* rawDb = rawCopy(products).handle();
    for (sqlite3* db : {ex.handle(), rawDb}) rawCheck(sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr), db);
    RawBill raw{rawDb};
    std::mt19937 rng(7);
    sqlite3_int64 seq = 0;
    Sale draft;
    alternateAfter(
        state, [&] { draft = draftBill(rng, products); },
        [&] { benchmark::DoNotOptimize(SalesRepository::create(ex, draft, QStringLiteral("INV-"))); },
        [&] { benchmark::DoNotOptimize(raw.write(draft, ++seq, "2025-01-05T09:05:00.000")); });
    for (sqlite3* db : {ex.handle(), rawDb}) rawCheck(sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr), db);
}

// The whole customer list streamed against its statement stepped raw; range(1): dues only.
void BM_CustomersStreamed(benchmark::State& state) {
    customer_book::streamedAgainstRaw(state, *catalogue(int(state.range(0))).ex, state.range(1) != 0);
}

// The customer screen's first read: the count and the first page of 50.
void BM_CustomersFirstPage(benchmark::State& state) {
    Executor& ex = *catalogue(int(state.range(0))).ex;
    customer_book::screenReadAgainstRaw(
        state, ex,
        [&] { return std::make_pair(CustomerRepository::count(ex), CustomerRepository::list(ex, false, QString(), 50, 0)); },
        "count and first 50");
}

void headArgs(zarvel_bench::Bench* b) {
    for (const int n : sizes())
        for (int s = 0; s < int(searches().size()); ++s) b->Args({n, s});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.3);
}

void codeArgs(zarvel_bench::Bench* b) {
    for (const int n : sizes()) b->Arg(n);
    b->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(0.3);
}

void streamArgs(zarvel_bench::Bench* b) {
    for (const int n : sizes())
        for (const int duesOnly : {0, 1}) b->Args({n, duesOnly});
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);
}

ZARVEL_BENCHMARK(scale, BM_Head)->Apply(headArgs);
ZARVEL_BENCHMARK(scale, BM_ByBarcode)->Apply(codeArgs);
ZARVEL_BENCHMARK(scale, BM_HomeReads)->Apply(codeArgs);
ZARVEL_BENCHMARK(scale, BM_SaveBill)->Apply(codeArgs);
ZARVEL_BENCHMARK(scale, BM_CustomersStreamed)->Apply(streamArgs);
ZARVEL_BENCHMARK(scale, BM_CustomersFirstPage)->Apply(codeArgs);

void summary(const RatioReporter& reporter) {
    const std::vector<int> all = sizes();
    // Each size labelled by what the read goes through: the catalogue's products, or the
    // customer book of that shop (half as many customers).
    const auto line = [&](const std::string& what, const std::function<std::string(int)>& name, double scale = 1,
                          const char* unit = "ms", bool customers = false) {
        std::printf("%s:", what.c_str());
        double first = 0;
        for (const int n : all) {
            const auto o = reporter.counters.find(name(n) + ".ours_ms"), r = reporter.counters.find(name(n) + ".raw_ms");
            if (o == reporter.counters.end() || r == reporter.counters.end()) continue;
            const double ours = o->second * scale, raw = r->second * scale;
            const auto ratio = reporter.counters.find(name(n) + ".ratio");
            if (first == 0) first = ours;
            std::printf("  %d %s: %.2f %s (raw %.2f, %.2fx raw, x%.1f from the smallest)",
                        customers ? Catalogue::customers(n) : n, customers ? "customers" : "products", ours, unit, raw,
                        ratio == reporter.counters.end() ? 0 : ratio->second, first > 0 ? ours / first : 0);
        }
        std::printf("\n");
    };
    for (size_t s = 0; s < searches().size(); ++s)
        line("sale screen's read of " + labelOf(searches()[s]),
             [&](int n) { return "BM_Head/" + std::to_string(n) + "/" + std::to_string(s); });
    line("barcode lookup", [&](int n) { return "BM_ByBarcode/" + std::to_string(n); }, 1000, "us");
    line("home screen's catalogue reads", [&](int n) { return "BM_HomeReads/" + std::to_string(n); }, 1000, "us");
    line("10-line bill saved (no fsync)", [&](int n) { return "BM_SaveBill/" + std::to_string(n); }, 1000, "us");
    for (const int duesOnly : {0, 1})
        line(
            duesOnly ? "customers with dues streamed" : "all customers streamed",
            [&](int n) { return "BM_CustomersStreamed/" + std::to_string(n) + "/" + std::to_string(duesOnly); }, 1, "ms",
            true);
    line("customer screen's first page (count and 50)",
         [&](int n) { return "BM_CustomersFirstPage/" + std::to_string(n); }, 1000, "us", true);
}

ZARVEL_BENCH_PROGRAM(scale, {.after = summary});

}  // namespace bench_scale
