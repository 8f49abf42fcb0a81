// The product picker sheet on a shop of 100,000 products.
//
// A keystroke: the search text of 1, 2 and 5 characters set in the picker until its (at
// most) 60 rows are painted, the query read on the database thread through the
// product-pick provider as the sheet does. Raw baseline: the very statements that read
// ran, recorded once and stepped on SQLite's C API on a connection of its own, the rows
// made into products with the same captions and painted by the same delegate at the same
// size. Goal: under 30 ms.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "data/db/search_terms.h"
#include "open_picker.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "theme/z_theme.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "widgets/product_thumb.h"
#include "widgets/product_picker_sheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace bench_ui_product_picker {

// Measures how long a typed search takes in the product picker, against the same SQL replayed by
// hand. prepare() fills a temporary shop, and both sides then work on its one database file: one
// through a single open picker, the other on a connection of its own with statements recorded
// beforehand. The two sides share the search index as their benchmark argument, and summary()
// pairs their results by that index. The shop has to outlive the runs, so it is ended only once
// the summary lines are printed.
const int kProducts = zarvel_bench::sized(100000, 1000);
// Used for the open picker and for the raw side's image alike, so both paint the same area.
const QSize kSheet(600, 720);
const char* const kAt = "2025-01-05T09:05:00.000";
// The index here is the benchmark's argument, 0 to 2; the ranges at registration and the loop in
// summary() must follow this array's length. The space after "Tata" is typed into the picker,
// while the raw side trims it off before recording.
const char* const kSearches[] = {"a", "at", "Tata "};

// The order of the members matters: they are destroyed in reverse, so the container goes before
// the temporary folder is removed.
struct PickShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    QString file() const { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }

    // The rows are written in an inner block, so the loading connection is gone before the
    // container is opened on the same folder.
    PickShop() {
        QElapsedTimer timer;
        timer.start();
        {
            auto ex = AppDatabase::openFile(file());
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            // The placeholders in order: name, price, cost, stock, whether stock is tracked, and
            // the two times. The uid and the unit come from the SQL itself.
            RawStatement product(db, "INSERT INTO products (uid, name, price, unit, cost, stock_qty, track_stock, "
                                     "created_at, updated_at) VALUES (lower(hex(randomblob(16))), ?, ?, 'pc', ?, ?, ?, ?, ?)");
            const char* const names[] = {"Tata Salt 1kg", "Aashirvaad Atta 5kg", "Matta Rice", "Parle-G Biscuit",
                                         "Sunflower Oil 1L", "Kerala Tea Dust"};
            // The names take turns by i % 6: i = 6 gives "Tata Salt 1kg 000006", i = 7 "Aashirvaad
            // Atta 5kg 000007". The searches thus differ in reach: "a" occurs in five of the six
            // names, "at" in three and "Tata" in one.
            for (int i = 1; i <= kProducts; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "%s %06d", names[i % 6], i);
                product.text(1, name);
                sqlite3_bind_double(product.st, 2, 10.0 + i % 500);
                // Price and cost wrap at different lengths, so cost can exceed price: i = 500
                // gives price 10 and cost 108.
                sqlite3_bind_double(product.st, 3, 8.0 + i % 400);
                sqlite3_bind_double(product.st, 4, double(i % 60));
                // Odd products track stock. Zero stock falls on multiples of 60, which are even,
                // so no tracked product starts at zero.
                sqlite3_bind_int(product.st, 5, i % 2);
                // SQLITE_STATIC lets SQLite keep the pointer uncopied, which holds because a
                // literal lives as long as the program.
                sqlite3_bind_text(product.st, 6, kAt, -1, SQLITE_STATIC);
                sqlite3_bind_text(product.st, 7, kAt, -1, SQLITE_STATIC);
                product.run();
                product.clear();
            }
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated %d products in %.1f s\n", kProducts, timer.elapsed() / 1000.0);
    }
};

// Held in a slot rather than as a plain static object, so summary() can end the shop at a moment
// of its choosing.
std::unique_ptr<PickShop>& pickShopSlot() {
    static std::unique_ptr<PickShop> s;
    return s;
}
PickShop& pickShop() {
    auto& s = pickShopSlot();
    if (!s) s = std::make_unique<PickShop>();
    return *s;
}

// One picker is opened on the first call and kept for all later ones, so a keystroke's time does
// not include opening it. It is built on the shop's container and is for use only until summary()
// ends the shop.
OpenPicker& picker() {
    static OpenPicker* p =
        new OpenPicker(*pickShop().container, ProductPickerOptions{.title = QStringLiteral("Pick")}, kSheet);
    return *p;
}

void BM_PickerKeystroke(benchmark::State& state) {
    OpenPicker& p = picker();
    const QString text = QString::fromUtf8(kSearches[state.range(0)]);
    for (auto _ : state) {
        // The loop does no waiting of its own: the read and the paint are counted as far as type()
        // waits for them.
        p.type(text);
        state.PauseTiming();
        // Emptied outside the timing, so that the next round's text is again a change from an
        // empty search.
        p.type(QString());
        state.ResumeTiming();
    }
}

// The same read stepped raw, the same rows and captions painted by the same list.
void BM_PickerKeystrokeRaw(benchmark::State& state) {
    const QString text = QString::fromUtf8(kSearches[state.range(0)]);
    std::vector<std::string> recorded;
    {
        auto ex = AppDatabase::openFile(pickShop().file());
        // The products read here are dropped; only the SQL is wanted. Nothing is bound later, so
        // the recorded text has to carry the search words itself.
        recorded = recordStatements(ex->handle(), [&] {
            ProductRepository::list(*ex, ProductQuery{.search = text.trimmed(), .limit = ProductPicker::rowLimit});
        });
    }
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    rawCheck(sqlite3_open_v2(pickShop().file().toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    SearchTerms::install(db);  // the app's SQL functions, which the recorded statements call
    {
        // Kept in a block of their own so the statements end before sqlite3_close(), which refuses
        // to close a connection that still has unfinalized ones.
        const auto statements = prepareAll(db, recorded);
        QImage image(kSheet, QImage::Format_ARGB32_Premultiplied);
        const int rowHeight = 64;
        for (auto _ : state) {
            QList<Product> rows;
            for (const auto& st : statements) {
                sqlite3_stmt* s = st->st;
                std::map<std::string, int> at;
                for (int c = 0; c < sqlite3_column_count(s); ++c) at[sqlite3_column_name(s, c)] = c;
                while (sqlite3_step(s) == SQLITE_ROW) {
                    // A statement without a name column is still stepped to its end, so its cost
                    // counts, but it adds no product.
                    if (!at.count("name")) continue;
                    Product p;
                    p.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, at["name"])));
                    p.price = sqlite3_column_double(s, at["price"]);
                    p.cost = sqlite3_column_double(s, at["cost"]);
                    p.stockQty = sqlite3_column_double(s, at["stock_qty"]);
                    p.trackStock = sqlite3_column_int(s, at["track_stock"]) != 0;
                    rows << p;
                }
                sqlite3_reset(s);
            }
            // Captions are made for up to rowLimit rows, more than get painted, and share their
            // index with rows.
            QStringList captions;
            for (const Product& p : rows.mid(0, ProductPicker::rowLimit)) captions << ProductPicker::caption(p);
            // The rows in view, as the picker's delegate draws them: texts, chevron, initials.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            const ZColors& c = ZTheme::colors();
            const ZTextStyles t(c);
            // With 64-px rows on a 720-px sheet, r runs to 11 at most: row 11 starts at 704 and is
            // cut by the lower edge, row 12 would start at 768.
            for (int r = 0; r < int(captions.size()) && r * rowHeight < kSheet.height(); ++r) {
                ZListRowSpec spec;
                spec.title = rows[r].name;
                spec.subtitle = captions[r];
                spec.chevron = true;
                spec.tappable = true;
                spec.leading = QSizeF(36, 36);
                const ZListRowLayout l = ZListRowLayout::of(spec, kSheet.width(), t);
                painter.save();
                // Each layout starts at the origin, so the painter is moved to the row; save and
                // restore keep the moves from adding up.
                painter.translate(0, r * rowHeight);
                zPaintListRow(painter, spec, l, c);
                ProductPhoto::paint(painter, l.lead, rows[r].name, std::nullopt, 1.0);
                painter.restore();
            }
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    sqlite3_close(db);
}

void timed(zarvel_bench::Bench* b) {
    // Real time is used because the picker's query runs on the database thread, which the
    // benchmark thread's CPU time would miss.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(8)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_product_picker, BM_PickerKeystroke)->DenseRange(0, 2)->Apply(timed);
ZARVEL_BENCHMARK(ui_product_picker, BM_PickerKeystrokeRaw)->DenseRange(0, 2)->Apply(timed);

void prepare() {
    ZTheme::install();
    pickShop();
}

// A pair for which ratio() gives false prints no line. The names carry the argument, so i = 1
// pairs "BM_PickerKeystroke/1" with "BM_PickerKeystrokeRaw/1".
void summary(const RatioReporter& reporter) {
    for (int i = 0; i < 3; ++i) {
        const std::string n = "/" + std::to_string(i);
        double ours = 0, raw = 0;
        if (reporter.ratio("BM_PickerKeystroke" + n, "BM_PickerKeystrokeRaw" + n, ours, raw))
            std::printf("picker keystroke \"%s\" to its rows painted: %.1f ms (goal under 30 ms); raw read and paint %.1f ms, "
                        "ratio %.2f\n",
                        kSearches[i], ours, raw, ours / raw);
    }
    pickShopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_product_picker, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_product_picker
