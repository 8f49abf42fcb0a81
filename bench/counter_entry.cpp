// Codes entered at the counter on a shop of 100,000 products: a barcode (the products
// carrying it read on the database thread, the choice made, the line added to the cart)
// and a weighing-scale label (read, its product found by item code, its line added),
// each against the same SELECT stepped raw on the same thread (goal: under 20 ms each);
// and a 50-line table order stored as the table bill stores it against the same
// statement stepped raw (goal: under 5 ms).

#include "bench_main.h"
#include "bench_wait.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "billing/code_match.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "scale/scale_barcode.h"
#include "tables/table_repository.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace bench_counter_entry {

// The scale-label benchmarks take `kProducts / 10` as a modulus, so this must stay at 10 or more.
// It must also stay below 1,000,000, since labelOf has five digits for the item code: 100,000
// products give codes up to 10000.
const int kProducts = zarvel_bench::sized(100000, 1000);
constexpr int kOrderLines = 50;
const QString kAt = QStringLiteral("2025-01-05T09:05:00.000");

// Pads i to eleven digits after the "89", so each product has its own 13-character code: 42 gives
// 8900000000042.
QString barcodeOf(int i) { return QStringLiteral("89%1").arg(i, 11, 10, QLatin1Char('0')); }

QString labelOf(int item) {
    // The number is formatted on its own and then joined, because in one pattern the digits of
    // "01250" after `%1` would be read as part of the place marker. Item 7 gives 210000701250, and
    // the check digit then makes thirteen characters.
    const QString body = QStringLiteral("21") + QStringLiteral("%1").arg(item, 5, 10, QLatin1Char('0')) + QStringLiteral("01250");
    return body + QString::number(ScaleBarcode::checkDigit(body));
}

struct CounterShop {
    // Declared before the container so that it is destroyed after it: the directory is removed
    // only once the container working in it is gone.
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>(dir.path());
    QList<CartLine> orderLines;

    CounterShop() {
        benchWait(container->database().run([](Executor& ex) {
            // One transaction holds all the inserts, which spares a commit for each row. Every
            // tenth product is sold by the kg and carries a scale code, stored as unpadded text:
            // product 70 has "7".
            ex.transaction([&](Executor& tx) {
                for (int i = 1; i <= kProducts; ++i)
                    tx.insert(QStringLiteral("products"),
                              Row{{"name", QStringLiteral("Product %1").arg(i)},
                                  {"price", 10 + i % 500},
                                  {"unit", i % 10 == 0 ? QStringLiteral("kg") : QStringLiteral("pc")},
                                  {"barcode", barcodeOf(i)},
                                  {"scale_code", i % 10 == 0 ? std::optional<QString>(QString::number(i / 10)) : std::nullopt},
                                  {"created_at", kAt},
                                  {"updated_at", kAt}});
            });
            return true;
        }));
        container->read(cartProvider).setBillSender({});
        // These products are built in memory and not read from the table. Prices run from 40 to 89
        // and the third argument cycles through 1, 2 and 3, so the order's lines differ from one
        // another.
        for (int i = 0; i < kOrderLines; ++i) {
            Product p;
            p.id = i + 1;
            p.name = QStringLiteral("Dish %1").arg(i + 1);
            p.price = 40 + i;
            orderLines << CartLine::fromProduct(p, PriceList::retail, 1 + i % 3, 5);
        }
    }
    AppDatabase& db() { return container->database(); }
    CartController& cart() { return container->read(cartProvider); }
};

std::unique_ptr<CounterShop> theCounter;

// Fills the shop on the first call and hands back the same one until summary drops it. There is no
// lock around the check, so calls belong on one thread.
CounterShop& counter() {
    if (!theCounter) theCounter = std::make_unique<CounterShop>();
    return *theCounter;
}

// The repository's SELECT of a code, stepped raw on the database thread.
int rawSelect(AppDatabase& db, const char* sql, const QString& value) {
    const QByteArray bytes = value.toUtf8();
    // The text bytes are copied into the task, but `sql` travels as a bare pointer, so it must
    // outlive the call; the callers pass string literals. Waiting on the database thread is part
    // of this time, just as it is on the repository's side.
    return benchWait(db.run([sql, bytes](Executor& ex) {
        sqlite3* h = ex.handle();
        sqlite3_stmt* st = nullptr;
        // Prepared afresh on every call, so the cost of compiling the SQL is counted in the raw
        // time.
        rawCheck(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), h);
        sqlite3_bind_text(st, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        // Rows are only counted. No column is read and no product is built, which makes this a
        // lower bound for the repository's read.
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++rows;
        sqlite3_finalize(st);
        return rows;
    }));
}

void BM_EnterBarcode(benchmark::State& state) {
    CounterShop& s = counter();
    int i = 0;
    for (auto _ : state) {
        // Stepping by 7919, which shares no factor with a power of ten, reaches every product
        // before one repeats and keeps successive lookups far apart. With 100,000 products the
        // first two are 7920 and 15839.
        const QString code = barcodeOf(1 + (i += 7919) % kProducts);
        const QList<Product> found =
            benchWait(s.db().run([code](Executor& ex) { return ProductRepository::allByBarcode(ex, code); }));
        const CodeChoice choice = CodeMatching::choose(found, false);
        if (choice.product) s.cart().addProduct(*choice.product, 1);
        // Emptying the cart is kept off the clock, and it lets every pass add its line to an empty
        // cart instead of one that already holds earlier lines.
        state.PauseTiming();
        s.cart().clear();
        state.ResumeTiming();
    }
}

// Starts from the same i and takes the same step as BM_EnterBarcode, so both ask for the same
// sequence of codes. The unary plus on `is_active` keeps SQLite from using an index for that term,
// leaving the barcode to drive the search.
void BM_RawBarcodeSelect(benchmark::State& state) {
    CounterShop& s = counter();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rawSelect(s.db(), "SELECT * FROM products WHERE barcode = ?1 AND +is_active = 1",
                                           barcodeOf(1 + (i += 7919) % kProducts)));
}

void BM_EnterScaleLabel(benchmark::State& state) {
    CounterShop& s = counter();
    const ScaleFormat format;
    int i = 0;
    for (auto _ : state) {
        // Composing the label is timed along with reading it. With 100,000 products the first item
        // is 614, which belongs to product 6140. labelOf's layout has to remain one that a default
        // ScaleFormat reads, because the result is used directly below.
        const std::optional<ScaleLabel> label = ScaleBarcode::read(labelOf(1 + (i += 613) % (kProducts / 10)), format);
        const QString item = label->itemCode;
        const std::optional<Product> p =
            benchWait(s.db().run([item](Executor& ex) { return ProductRepository::byScaleCode(ex, item); }));
        if (p) s.cart().addScaleLabel(*p, *label);
        state.PauseTiming();
        s.cart().clear();
        state.ResumeTiming();
    }
}

// Follows the same item sequence as BM_EnterScaleLabel, but binds the code unpadded, as it is
// stored, with no label to read first.
void BM_RawScaleCodeSelect(benchmark::State& state) {
    CounterShop& s = counter();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rawSelect(s.db(), "SELECT * FROM products WHERE scale_code = ?1 AND +is_active = 1 LIMIT 1",
                                           QString::number(1 + (i += 613) % (kProducts / 10))));
}

// Writes under key t3 while the raw side writes t4, so each keeps rewriting its own row and
// neither meets the other's data.
void BM_SaveTableOrder(benchmark::State& state) {
    CounterShop& s = counter();
    const QList<CartLine> lines = s.orderLines;
    for (auto _ : state)
        benchWait(s.db().run([lines](Executor& ex) {
            TableRepository::saveLines(ex, QStringLiteral("t3"), QStringLiteral("Table 3"), lines);
            return true;
        }));
}

// The same statements stepped raw, the lines written as text the same way.
void BM_RawTableRow(benchmark::State& state) {
    CounterShop& s = counter();
    const QList<CartLine> lines = s.orderLines;
    for (auto _ : state)
        benchWait(s.db().run([lines](Executor& ex) {
            sqlite3* h = ex.handle();
            sqlite3_stmt* st = nullptr;
            // The stored document is read before it is overwritten because its "sent" part has to
            // be carried into the new one. On the first pass there is no row yet, and `{}` stands
            // in.
            rawCheck(sqlite3_prepare_v2(h, "SELECT lines FROM table_orders WHERE table_key = 't4'", -1, &st, nullptr), h);
            QString sent = QStringLiteral("{}");
            if (sqlite3_step(st) == SQLITE_ROW)
                sent = TableOrder::sentText(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                                              sqlite3_column_bytes(st, 0)));
            // Finalized here because `st` is reused for the INSERT below.
            sqlite3_finalize(st);
            const QByteArray doc = (QStringLiteral("{\"items\":") + TableOrder::itemsText(lines) +
                                    QStringLiteral(",\"sent\":") + sent + QLatin1Char('}'))
                                       .toUtf8();
            const QByteArray at = isoString(QDateTime::currentDateTime()).toUtf8();
            // The first pass inserts and later ones take the conflict branch, which replaces the
            // label, lines and `updated_at` but leaves the note, `kot_count` and `created_at` as
            // they were. `?2` fills both times on insert.
            rawCheck(sqlite3_prepare_v2(h,
                                        "INSERT INTO table_orders (table_key, label, lines, note, kot_count, created_at, "
                                        "updated_at) VALUES ('t4', 'Table 4', ?1, NULL, 0, ?2, ?2) ON CONFLICT(table_key) "
                                        "DO UPDATE SET label = excluded.label, lines = excluded.lines, "
                                        "updated_at = excluded.updated_at",
                                        -1, &st, nullptr),
                     h);
            sqlite3_bind_text(st, 1, doc.constData(), int(doc.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, at.constData(), int(at.size()), SQLITE_TRANSIENT);
            rawCheck(sqlite3_step(st), h);
            sqlite3_finalize(st);
            return true;
        }));
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    // Both are passed to each ratio call in turn, and a line is printed only when that call
    // succeeds. The names given must match the registered benchmark functions.
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_EnterBarcode", "BM_RawBarcodeSelect", ours, raw))
        std::printf("barcode to cart line: %.0f us (goal under 20000 us), raw SELECT %.0f us, ratio %.2f\n", ours, raw,
                    ours / raw);
    if (reporter.ratio("BM_EnterScaleLabel", "BM_RawScaleCodeSelect", ours, raw))
        std::printf("scale label to cart line: %.0f us (goal under 20000 us), raw SELECT %.0f us, ratio %.2f\n", ours,
                    raw, ours / raw);
    if (reporter.ratio("BM_SaveTableOrder", "BM_RawTableRow", ours, raw))
        std::printf("50-line table order saved: %.0f us (goal under 5000 us), raw row %.0f us, ratio %.2f\n", ours, raw,
                    ours / raw);
    std::fflush(stdout);
    theCounter.reset();  // the database thread stops while the application still stands
}


// Real time is measured because the query runs on the database thread while this one waits, and
// this thread's CPU time would miss that work.
ZARVEL_BENCHMARK(counter_entry, BM_EnterBarcode)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3);
ZARVEL_BENCHMARK(counter_entry, BM_RawBarcodeSelect)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3);
ZARVEL_BENCHMARK(counter_entry, BM_EnterScaleLabel)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3);
ZARVEL_BENCHMARK(counter_entry, BM_RawScaleCodeSelect)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3);
ZARVEL_BENCHMARK(counter_entry, BM_SaveTableOrder)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3);
ZARVEL_BENCHMARK(counter_entry, BM_RawTableRow)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3);

// summary drops the shop, so it has to come after the last benchmark; a later call to counter()
// would fill a new one.
ZARVEL_BENCH_PROGRAM(counter_entry, {.interleaved = true, .before = [] { counter(); }, .after = summary});

}  // namespace bench_counter_entry
