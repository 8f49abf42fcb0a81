// The expiry dates screen of a shop of 5,000 expiry-tracked products with 20,000 open
// batches (and a tenth of the products with stock no batch covers).
//
// Opening: a new screen over the shop, its two reads (the open batches with what is left
// of each, and the stock without a date) made on the database thread through the
// providers, until its first rows are painted. The raw baseline does the same work
// inline: the same two queries stepped on SQLite's C API, what is left of each batch
// worked out by the same rule, the list ordered by expiry, grouped, and the same first
// rows painted at the same size. Goal: first rows painted under 100 ms.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/models/stock_batch.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "screens/expiry/expiry_screen.h"
#include "theme/z_theme.h"
#include "ui/components/z_list.h"
#include "utils/z_format.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace bench_ui_expiry {

const int kProducts = zarvel_bench::sized(5000, 200);
constexpr int kBatchesEach = 4;
constexpr QSize kScreenSize(720, 900);
constexpr int kRowHeight = 72;
// A string literal lives for the whole run, which SQLITE_STATIC below relies on: SQLite keeps the
// pointer and makes no copy.
const char* const kAt = "2025-01-05T09:05:00.000";

struct ExpiryShop {
    // Declared before the container so that it is destroyed after it: the directory is removed
    // once the container using it is gone.
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    ExpiryShop() {
        QElapsedTimer timer;
        timer.start();
        {
            // The inner block ends the statements and this executor before the container is made
            // on the same directory. The statements are declared after it, so they go first.
            auto ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            RawStatement product(db, "INSERT INTO products (id, uid, name, price, unit, stock_qty, track_stock, "
                                     "track_expiry, created_at, updated_at) VALUES (?, lower(hex(randomblob(16))), ?, "
                                     "25, 'pc', ?, 1, 1, ?, ?)");
            // Each batch holds 10, so a product's four hold 40. A stock of 45 leaves 5 that no
            // batch covers; the other products' stock of 5 to 34 fits inside the batches.
            RawStatement batch(db, "INSERT INTO stock_batches (uid, product_id, batch_no, expiry, qty, received_at, "
                                   "status, created_at) VALUES (lower(hex(randomblob(16))), ?, ?, ?, 10, ?, 'open', ?)");
            // Dates are counted from today, so the mix of expired and later batches is the same
            // whatever day the benchmark runs.
            const QDate today = QDate::currentDate();
            for (int i = 1; i <= kProducts; ++i) {
                char name[48];
                std::snprintf(name, sizeof name, "Product %05d %s", i, i % 2 ? "Milk 500ml" : "Bread 400g");
                sqlite3_bind_int(product.st, 1, i);
                product.text(2, name);
                // Most stock within the batches; every tenth product holds some undated stock.
                sqlite3_bind_double(product.st, 3, i % 10 == 0 ? 45.0 : double(5 + i % 30));
                sqlite3_bind_text(product.st, 4, kAt, -1, SQLITE_STATIC);
                sqlite3_bind_text(product.st, 5, kAt, -1, SQLITE_STATIC);
                product.run();
                product.clear();
                for (int k = 0; k < kBatchesEach; ++k) {
                    sqlite3_bind_int(batch.st, 1, i);
                    // Numbers stay distinct across products as long as kBatchesEach is at most 10,
                    // because k takes the last digit.
                    const std::string no = "B" + std::to_string(i * 10 + k);
                    batch.text(2, no.c_str());
                    // Falls between 40 days ago and 159 days ahead. Product 1 has its first batch
                    // at 7 - 40 = -33 days, already expired, and its fourth at 76 - 40 = 36 days
                    // ahead.
                    const std::string expiry = today.addDays((i * 7 + k * 23) % 200 - 40).toString(Qt::ISODate).toStdString();
                    batch.text(3, expiry.c_str());
                    // A higher k is received later: k = 0 came 60 days ago and k = 3 came 57 days
                    // ago. When the newest batch takes the stock first, the fourth batch is
                    // therefore served first.
                    const std::string received =
                        QDateTime(today.addDays(-60 + k), QTime(9, 0)).toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString();
                    batch.text(4, received.c_str());
                    sqlite3_bind_text(batch.st, 5, kAt, -1, SQLITE_STATIC);
                    batch.run();
                    batch.clear();
                }
            }
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated %d products with %d open batches in %.1f s\n", kProducts, kProducts * kBatchesEach,
                    timer.elapsed() / 1000.0);
    }
};

// Hands out the slot itself by reference, so shop() can fill it and summary() can empty it at a
// chosen moment instead of leaving that to static destruction.
std::unique_ptr<ExpiryShop>& shopSlot() {
    static std::unique_ptr<ExpiryShop> s;
    return s;
}

// Builds the shop on the first call and reuses it afterwards. The program's before hook makes that
// first call, which keeps the generation out of the timed iterations.
ExpiryShop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<ExpiryShop>();
    return *s;
}

void BM_OpenExpiry(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    // Allocated once outside the loop, so the timings hold painting but not the image's
    // allocation.
    QImage screen(kScreenSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Nothing kept from the last opening: both reads run again.
        c.invalidate(batchesProvider);
        c.invalidate(undatedStockProvider);
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<ExpiryScreen>(c);
        page->resize(kScreenSize);
        page->show();
        // The rows arrive from another thread, so the page does not have them right after show().
        // Painting before this state would time a page without its list.
        spinUntil([&] { return page->shown() == ExpiryScreen::Shown::list; });
        // Delivers pending layout requests now, so the viewport has its final geometry when it is
        // painted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page->list()->viewport()->render(&screen);
        // Taken before the row check and the teardown, which therefore do not count.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(screen.constBits());
        // Stock is at least 5 for each product, so at least one of its batches has something left.
        // A complete list thus has no fewer rows than there are products.
        if (page->list()->model()->rowCount() < kProducts) state.SkipWithError("the list is short");
        page.reset();
        // Objects released with deleteLater() are destroyed here, outside the timing, and do not
        // spill into the next opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The same two reads raw, what is left worked out, the list ordered and grouped, and the
// first rows painted by the same row painter.
void BM_OpenExpiryRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(QDir(shop().dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)).toUtf8(), &db,
                             SQLITE_OPEN_READWRITE, nullptr),
             db);
    useShopPageCache(db);
    {
        // CROSS JOIN makes SQLite keep stock_batches as the outer loop. The order by product is
        // required: the pass that works out what is left expects a product's batches next to each
        // other.
        RawStatement batches(db, "SELECT b.*, p.name AS product_name, p.unit AS product_unit, p.stock_qty AS product_stock "
                                 "FROM stock_batches b CROSS JOIN products p ON p.id = b.product_id "
                                 "WHERE b.status = 'open' AND p.is_active = 1 AND p.track_expiry = 1 "
                                 "ORDER BY b.product_id, b.id");
        // MAX with two arguments is the scalar form, so a negative batch counts as 0 within the
        // sum. COALESCE gives 0 to a product with no open batch.
        RawStatement undated(db, "SELECT p.*, COALESCE((SELECT SUM(MAX(b.qty, 0)) FROM stock_batches b WHERE "
                                 "b.product_id = p.id AND b.status = 'open'), 0) AS batched FROM products p WHERE "
                                 "p.is_active = 1 AND p.track_expiry = 1 AND COALESCE(p.stock_qty, 0) > 0 "
                                 "ORDER BY p.name COLLATE NOCASE ASC, p.id ASC");
        QImage screen(kScreenSize, QImage::Format_ARGB32_Premultiplied);
        const ZColors& colors = ZTheme::colors();
        const ZTextStyles styles(colors);
        const QDate today = QDate::currentDate();
        struct Raw {
            qint64 product;
            qint64 id;
            QString no;
            QDate expiry;
            double qty;
            QDateTime received;
            QString name, unit;
            double stock;
            // Rows are appended without this value, so it stays 0 for batches the stock does not
            // reach.
            double left = 0;
        };
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            int cols = sqlite3_column_count(batches.st);
            std::map<std::string, int> at;
            // Columns are found by name, so the reads below do not depend on the table's column
            // order. Use names the query returns: at[] adds an unknown one with index 0.
            for (int k = 0; k < cols; ++k) at[sqlite3_column_name(batches.st, k)] = k;
            // Copies the text into a QString at once, because SQLite's pointer is valid only until
            // the next step or reset.
            const auto text = [&](const char* c) {
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(batches.st, at[c])));
            };
            QList<Raw> rows;
            while (sqlite3_step(batches.st) == SQLITE_ROW)
                rows.append({sqlite3_column_int64(batches.st, at["product_id"]), sqlite3_column_int64(batches.st, at["id"]),
                             text("batch_no"), QDate::fromString(text("expiry"), Qt::ISODate),
                             sqlite3_column_double(batches.st, at["qty"]),
                             QDateTime::fromString(text("received_at"), Qt::ISODateWithMs), text("product_name"),
                             text("product_unit"), sqlite3_column_double(batches.st, at["product_stock"])});
            // Rewinds the statement so the next iteration reads from the first row again.
            sqlite3_reset(batches.st);
            // What is left: newest first takes the stock.
            for (qsizetype from = 0; from < rows.size();) {
                // Moves to the end of this product's run, so [from, to) holds its batches.
                qsizetype to = from;
                while (to < rows.size() && rows[to].product == rows[from].product) ++to;
                // Sorting pointers leaves rows in product order, which the run scan needs. They
                // stay valid because rows is neither grown nor sorted until this list is gone.
                QList<Raw*> order;
                for (qsizetype k = from; k < to; ++k) order << &rows[k];
                std::sort(order.begin(), order.end(), [](const Raw* a, const Raw* b) {
                    // Batches received at the same moment are ordered by the higher id first,
                    // which keeps the result deterministic.
                    return a->received != b->received ? a->received > b->received : a->id > b->id;
                });
                // Negative stock counts as none. With 34 in stock the batches, newest first, get
                // 10, 10, 10 and 4; with 6 the newest gets 6 and the rest stay at 0.
                double remain = std::max(0.0, rows[from].stock);
                for (Raw* r : order) {
                    // Quantities are kept to three decimals, so half a thousandth or less is
                    // treated as nothing left.
                    if (remain <= 0.0005) break;
                    const double take = std::min(r->qty, remain);
                    r->left = std::round(take * 1000) / 1000;
                    remain -= take;
                }
                from = to;
            }
            // A stable sort keeps batches with the same expiry in product and id order. Rows move
            // here, so it has to come after the pass that points into them.
            std::stable_sort(rows.begin(), rows.end(), [](const Raw& a, const Raw& b) { return a.expiry < b.expiry; });
            int extra = 0;
            while (sqlite3_step(undated.st) == SQLITE_ROW) {
                const int c = sqlite3_column_count(undated.st);
                if (sqlite3_column_double(undated.st, 0) - sqlite3_column_double(undated.st, c - 1) > 0.0005) ++extra;
            }
            sqlite3_reset(undated.st);
            // Holds indexes into rows for expired, soon and the remaining states, in that order.
            // As rows is sorted already, each group comes out ordered by expiry.
            QList<int> groups[3];
            for (int k = 0; k < rows.size(); ++k) {
                if (rows[k].left <= 0.0005) continue;
                const ExpiryState s = ExpiryDates::state(rows[k].expiry, today, 7);
                groups[s == ExpiryState::expired ? 0 : s == ExpiryState::soon ? 1 : 2] << k;
            }
            screen.fill(Qt::transparent);
            QPainter p(&screen);
            // 900 / 72 gives 12 whole rows, and one more covers the strip left at the bottom, so
            // at most 13 are painted. They come from the expired group, or fewer if it is shorter.
            const int shown = std::min<int>(int(groups[0].size()), kScreenSize.height() / kRowHeight + 1);
            for (int r = 0; r < shown; ++r) {
                const Raw& b = rows[groups[0][r]];
                ZListRowSpec spec;
                spec.title = b.name;
                spec.subtitle = QStringLiteral("Batch ") + b.no + QStringLiteral(" · About ") + ZFormat::number(b.left) +
                                QLatin1Char(' ') + b.unit + QStringLiteral(" left");
                spec.icon = ZIcon("event_busy");
                // Saved and restored around each row, so the translations do not add up.
                p.save();
                p.translate(0, r * kRowHeight);
                zPaintListRow(p, spec, ZListRowLayout::of(spec, kScreenSize.width(), styles), colors);
                p.restore();
            }
            p.end();
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            benchmark::DoNotOptimize(screen.constBits());
            benchmark::DoNotOptimize(extra);
        }
    }
    // Comes after the block that owns the statements, since sqlite3_close refuses to close a
    // connection that still has prepared statements.
    sqlite3_close(db);
}

// Manual time makes the benchmarks report what they pass to SetIterationTime, so each iteration
// must set it. Five iterations in six repetitions give 30 openings a side.
void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_expiry, BM_OpenExpiry)->Apply(timed);
ZARVEL_BENCHMARK(ui_expiry, BM_OpenExpiryRaw)->Apply(timed);

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_OpenExpiry", "BM_OpenExpiryRaw", ours, raw))
        std::printf("expiry dates opened to its first rows (%d batches): %.1f ms (goal 100 ms: %s); raw %.1f ms; "
                    "ratio %.2f\n",
                    kProducts * kBatchesEach, ours, ours < 100 ? "met" : "missed", raw, ours / raw);
    // Done whether or not there was a ratio to print. It destroys the container and then removes
    // the temporary directory.
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_expiry, {.interleaved = true, .before = [] {
                                     // The theme goes in before anything is measured, as both
                                     // sides paint with it.
                                     ZTheme::install();
                                     shop();
                                 },
                                 .after = summary});

}  // namespace bench_ui_expiry
