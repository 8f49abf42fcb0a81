// The Products tab over a shop of 100,000 products (and 100,000 deleted ones).
//
// Each of ours runs as the screen does (through the providers or the repository on the
// database thread); each raw baseline steps, on SQLite's C API, the statements our code was
// recorded running for the same work, and makes and paints the same rows:
// - the tab opened (ProductsScreen, 1,400 px wide) to its first rows painted: the count and
//   the first page; goal under 50 ms, at most two pages read;
// - a page of 50 at the start, the middle and the end; goal under 10 ms;
// - a search keystroke of 1, 2 and 5 characters: its count and first page; goal under 15 ms;
// - select all: every id of the list into the selection; goal under 100 ms;
// - Deleted products opened over 100,000 deleted products to its first paint; goal under
//   300 ms.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "data/db/executor.h"
#include "data/db/search_terms.h"
#include "data/repositories/product_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "screens/products/deleted_products_screen.h"
#include "screens/products/product_rows.h"
#include "screens/products/products_screen.h"
#include "theme/z_theme.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "widgets/paged.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace bench_ui_products {

// Times the work behind the Products tab and the deleted products screen, each piece paired with a
// raw run of the same SQL. prepare() builds one shop file that all the benchmarks share: ours
// reach it through the provider container, and each raw run opens its own connection, records the
// statements our code executes and replays them. productsOf() and paintRows() turn those replayed
// rows into products and pixels. summary() matches the pairs by benchmark name, counts the pages
// read on opening and then ends the shop, which must come last.
const int kProducts = zarvel_bench::sized(100000, 1000);
constexpr QSize kTabSize(1400, 900);
const char* const kAt = "2025-01-05T09:05:00.000";
// All three occur in the loaded names only within "Sunflower", which every third product carries,
// so 33,333 of 100,000 active names contain them. Their lengths, 1, 2 and 5, are printed by
// summary().
const char* const kSearches[] = {"s", "su", "sunfl"};

// Members are destroyed in reverse order, so the container goes before the temporary folder is
// removed.
struct ProductsShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    // Kept for the raw side, which opens the same database by its path.
    QString file;

    ProductsShop() {
        QElapsedTimer timer;
        timer.start();
        file = QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
        {
            // The loading connection lives in this block only and is gone before the container is
            // opened on the folder.
            auto ex = AppDatabase::openFile(file);
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            RawStatement product(db, "INSERT INTO products (uid, name, price, unit, stock_qty, track_stock, gst_rate, "
                                     "barcode, is_active, created_at, updated_at) VALUES (lower(hex(randomblob(16))), ?, "
                                     "?, 'pc', ?, 1, ?, ?, ?, ?, ?)");
            // The first half is active and the second half deleted: with 100,000 products, i =
            // 100,000 is the last active one and i = 100,001 becomes "Gone 100001 Rice 5kg". Six
            // digits are enough for 200,000, so within each half the name order is also the number
            // order.
            for (int i = 1; i <= 2 * kProducts; ++i) {
                const bool active = i <= kProducts;
                char name[64], code[24];
                std::snprintf(name, sizeof name, "%s %06d %s", active ? "Product" : "Gone", i,
                              i % 3 ? "Rice 5kg" : "Sunflower Oil 1L");
                // Thirteen digits, different for each row: i = 42 gives 8900000000042.
                std::snprintf(code, sizeof code, "890%010d", i);
                product.text(1, name);
                // Every 97th product has price 0, so the list also holds rows without a price; the
                // others run from 10 to 509.
                sqlite3_bind_double(product.st, 2, i % 97 == 0 ? 0.0 : 10.0 + i % 500);
                sqlite3_bind_double(product.st, 3, double(i % 60));
                sqlite3_bind_double(product.st, 4, i % 4 == 0 ? 18.0 : 5.0);
                product.text(5, code);
                sqlite3_bind_int(product.st, 6, active ? 1 : 0);
                sqlite3_bind_text(product.st, 7, kAt, -1, SQLITE_STATIC);
                // Deleted lately, so the purge on opening keeps them.
                const QByteArray changed = isoString(localNow().addSecs(-i)).toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the text, since changed is gone after this
                // round. The times step back about a second a row: i = 100,001 was changed some 28
                // hours ago and i = 200,000 some 56 hours ago.
                sqlite3_bind_text(product.st, 8, active ? kAt : changed.constData(), -1, SQLITE_TRANSIENT);
                product.run();
                product.clear();
            }
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated %d products and %d deleted ones in %.1f s\n", kProducts, kProducts, timer.elapsed() / 1000.0);
    }
};

// A slot instead of a plain static object, so that summary() can end the shop before the program's
// statics are destroyed.
std::unique_ptr<ProductsShop>& shopSlot() {
    static std::unique_ptr<ProductsShop> s;
    return s;
}
// Builds the shop when the slot is empty. prepare() makes the first call, so no benchmark pays for
// loading; a call after summary() has emptied the slot would generate it all again.
ProductsShop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<ProductsShop>();
    return *s;
}

// Waits for a read handed to the database thread by polling through spinUntil(), then takes its
// result. result() rethrows an exception stored in the future, so a failed read does not pass for
// a fast one.
template <class T>
T await(QFuture<T> f) {
    spinUntil([&] { return f.isFinished(); });
    return f.result();
}

// The raw side: a connection of its own, and the statements of one piece of our work.
struct Raw {
    sqlite3* db = nullptr;
    Raw() {
        rawCheck(sqlite3_open_v2(shop().file.toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        // The same page cache setting as the shop's, so that neither side gains from a different
        // cache.
        useShopPageCache(db);
        SearchTerms::install(db);  // the app's SQL functions, which the recorded statements call
    }
    // sqlite3_close() refuses while statements are unfinalized, so a Raw must be declared before
    // the statements prepared on it; locals are then destroyed in the right order.
    ~Raw() { sqlite3_close(db); }
    // What `work` runs on an executor of this file.
    std::vector<std::unique_ptr<RawStatement>> statementsOf(const std::function<void(Executor&)>& work) {
        // The work really runs once, on a short-lived executor, so it should only read: a change
        // would stay in the shop that the other benchmarks use. The returned statements belong to
        // db, not to this executor, and keep the order in which they were recorded, which callers
        // index by.
        auto ex = AppDatabase::openFile(shop().file);
        const std::vector<std::string> sql = recordStatements(ex->handle(), [&] { work(*ex); });
        return prepareAll(db, sql);
    }
};

// Products made from the rows of a raw page statement (the columns the rows paint).
QList<Product> productsOf(RawStatement& page) {
    // Columns are found by name, so the statement may give them in any order. A missing one makes
    // col.at() throw instead of reading a wrong column.
    std::map<std::string, int> col;
    for (int c = 0; c < sqlite3_column_count(page.st); ++c) col[sqlite3_column_name(page.st, c)] = c;
    // Keeps NULL apart from an empty text. The bytes SQLite returns last only until the next step,
    // and fromUtf8() copies them in time.
    const auto text = [&](const char* name) {
        const int c = col.at(name);
        return sqlite3_column_type(page.st, c) == SQLITE_NULL
                   ? std::optional<QString>()
                   : std::optional<QString>(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, c))));
    };
    QList<Product> out;
    while (sqlite3_step(page.st) == SQLITE_ROW) {
        Product p;
        p.id = sqlite3_column_int64(page.st, col.at("id"));
        p.name = text("name").value_or(QString());
        p.price = sqlite3_column_double(page.st, col.at("price"));
        p.unit = text("unit").value_or(QString());
        p.stockQty = sqlite3_column_double(page.st, col.at("stock_qty"));
        p.trackStock = sqlite3_column_int(page.st, col.at("track_stock"));
        // The rate comes from two columns, the stored number and the no_gst mark, through the same
        // function the app's Product offers.
        p.gstRate = Product::gstRateOf(sqlite3_column_double(page.st, col.at("gst_rate")),
                                       sqlite3_column_int(page.st, col.at("no_gst")));
        // Stays empty for NULL, while name and unit fall back to an empty string.
        p.barcode = text("barcode");
        p.isFavourite = sqlite3_column_int(page.st, col.at("is_favourite"));
        // A NULL time becomes an empty string, which parses to an invalid QDateTime.
        p.updatedAt = QDateTime::fromString(text("updated_at").value_or(QString()), Qt::ISODateWithMs);
        out << p;
    }
    // Puts the statement back at its first row, so the next round can step it again.
    sqlite3_reset(page.st);
    return out;
}

// Paints the rows that fit in `size` as the list does.
void paintRows(QImage& screen, const ProductRowsDelegate& rows, const QList<Product>& products, bool table) {
    screen.fill(Qt::transparent);
    QPainter p(&screen);
    const double h = table ? ProductTable::rowHeight : ProductCard::rowHeight;
    // The added one is for a row cut by the lower edge: at a height of 50, a 660-px image takes 13
    // whole rows and one partial, 14 in all. A shorter list ends the count earlier.
    const int shown = std::min(int(products.size()), int(screen.height() / h) + 1);
    for (int r = 0; r < shown; ++r) {
        const QRectF row(0, r * h, screen.width(), h);
        if (table)
            rows.paintTableRow(p, row, products[r], false, std::nullopt, false, 1, ZTheme::colors());
        else
            rows.paintCard(p, row, products[r], false, false, 1, ZTheme::colors());
    }
}

// Its callbacks answer with nothing, so rows can be painted without a screen or a model behind
// them; the product is passed straight to the paint calls. One delegate serves all raw runs.
ProductRowsDelegate& plainRows() {
    static ProductRowsDelegate rows([](int) { return nullptr; }, [](int) { return std::nullopt; },
                                    [](qint64) { return QString(); }, [](const Product&) { return std::nullopt; });
    return rows;
}

// ---- The tab opened ----

void BM_OpenTab(benchmark::State& state) {
    QImage screen(kTabSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new tab each round, so building, laying out and, at the end of the round, destroying
        // it are all part of the time.
        auto tab = std::make_unique<ProductsScreen>(*shop().container);
        tab->resize(kTabSize);
        tab->show();
        // Both tests are needed: a row count says how long the list is, and only isLoaded(0) says
        // that the first rows are there to paint.
        spinUntil([&] { return tab->model()->rowCount() > 0 && tab->model()->isLoaded(0); });
        // Rendering into an image paints at once, without waiting for the window system to ask for
        // it.
        tab->list()->viewport()->render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
}

void BM_OpenTabRaw(benchmark::State& state) {
    Raw raw;
    // The order fixes the indexes below: statement 0 is the count and statement 1 the page.
    auto statements = raw.statementsOf([](Executor& ex) {
        ProductRepository::countOf(ex, std::nullopt, false, {});
        ProductRepository::list(ex, ProductQuery{.limit = 50});
    });
    // Smaller than the tab, to stand for its list alone: 1400 - 40 = 1360 px wide and 900 - 240 =
    // 660 px high.
    QImage screen(kTabSize.width() - 2 * 20, kTabSize.height() - 240, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        rawCheck(sqlite3_step(statements[0]->st), raw.db);
        benchmark::DoNotOptimize(sqlite3_column_int(statements[0]->st, 0));
        // The count is one row, so it is stepped once and reset; without the reset the next step
        // would go past that row.
        sqlite3_reset(statements[0]->st);
        paintRows(screen, plainRows(), productsOf(*statements[1]), true);
        benchmark::DoNotOptimize(screen.constBits());
    }
}

// ---- A page at the start, the middle and the end ----

int pageOffset(int which) { return which == 0 ? 0 : which == 1 ? kProducts / 2 : kProducts - 50; }

void BM_Page(benchmark::State& state) {
    // The argument picks the offset: for 100,000 products 0, 50,000 or 99,950, the last being
    // where the final full page begins.
    const ProductQuery q{.limit = 50, .offset = pageOffset(int(state.range(0)))};
    auto& repo = shop().container->read(productRepositoryProvider);
    for (auto _ : state) {
        // Goes to the repository directly, not through the page provider, so each round runs the
        // query again. The query is captured by value because the lambda runs on another thread.
        const QList<Product> page = await(repo.read([q](Executor& ex) { return ProductRepository::list(ex, q); }));
        benchmark::DoNotOptimize(page.size());
    }
}

void BM_PageRaw(benchmark::State& state) {
    const ProductQuery q{.limit = 50, .offset = pageOffset(int(state.range(0)))};
    Raw raw;
    // Recorded for the same offset as the other side; the loop replays statement 0 alone.
    auto statements = raw.statementsOf([q](Executor& ex) { ProductRepository::list(ex, q); });
    for (auto _ : state) benchmark::DoNotOptimize(productsOf(*statements[0]).size());
}

// ---- A search keystroke: its count and first page ----

void BM_Search(benchmark::State& state) {
    const QString text = QString::fromLatin1(kSearches[state.range(0)]);
    auto& repo = shop().container->read(productRepositoryProvider);
    for (auto _ : state) {
        // The page is asked for only after the count has come back, so the measured time is the
        // sum of both reads.
        const int count = await(repo.read([text](Executor& ex) { return ProductRepository::countOf(ex, std::nullopt, false, text); }));
        const QList<Product> page = await(
            repo.read([text](Executor& ex) { return ProductRepository::list(ex, ProductQuery{.search = text, .limit = 50}); }));
        benchmark::DoNotOptimize(count + page.size());
    }
}

void BM_SearchRaw(benchmark::State& state) {
    const QString text = QString::fromLatin1(kSearches[state.range(0)]);
    Raw raw;
    // Count and page are recorded apart, so their statements can be told from each other even when
    // a search page takes several.
    auto count = raw.statementsOf([text](Executor& ex) { ProductRepository::countOf(ex, std::nullopt, false, text); });
    auto page = raw.statementsOf([text](Executor& ex) { ProductRepository::list(ex, ProductQuery{.search = text, .limit = 50}); });
    for (auto _ : state) {
        benchmark::DoNotOptimize(stepAll(count));
        // Every statement of the page but its last reads ids; the last gives the rows.
        for (size_t i = 0; i + 1 < page.size(); ++i) {
            while (sqlite3_step(page[i]->st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(page[i]->st, 0));
            sqlite3_reset(page[i]->st);
        }
        // Only the last statement has the columns productsOf() looks up by name.
        benchmark::DoNotOptimize(productsOf(*page.back()).size());
    }
}

// ---- Select all ----

void BM_SelectAll(benchmark::State& state) {
    auto& repo = shop().container->read(productRepositoryProvider);
    for (auto _ : state) {
        const QList<qint64> ids = await(repo.read([](Executor& ex) { return ProductRepository::idsOf(ex, std::nullopt, {}); }));
        QSet<qint64> picked;
        // Room for all ids at once, so the set does not have to grow and rehash while it is
        // filled.
        picked.reserve(ids.size());
        for (qint64 id : ids) picked.insert(id);
        benchmark::DoNotOptimize(picked.size());
    }
}

void BM_SelectAllRaw(benchmark::State& state) {
    Raw raw;
    auto statements = raw.statementsOf([](Executor& ex) { ProductRepository::idsOf(ex, std::nullopt, {}); });
    for (auto _ : state) {
        QSet<qint64> picked;
        // While stepping, the number of rows is not known ahead, so the shop's size is reserved;
        // it equals the number of active products.
        picked.reserve(kProducts);
        while (sqlite3_step(statements[0]->st) == SQLITE_ROW) picked.insert(sqlite3_column_int64(statements[0]->st, 0));
        sqlite3_reset(statements[0]->st);
        benchmark::DoNotOptimize(picked.size());
    }
}

// ---- Deleted products opened ----

void BM_OpenDeleted(benchmark::State& state) {
    QImage screen(QSize(420, 900), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto bin = std::make_unique<DeletedProductsScreen>(*shop().container);
        bin->resize(420, 900);
        bin->show();
        PagedListModel* model = bin->model();
        spinUntil([&] { return model->rowCount() > 0 && model->isLoaded(0); });
        bin->list()->viewport()->render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
        // The purge it queued ends, untimed, before the next opening.
        state.PauseTiming();
        spinUntil([&] { return bin->purged(); });
        // Timing resumes before bin goes out of scope, so closing the screen is counted, as it is
        // for the tab.
        state.ResumeTiming();
    }
}

void BM_OpenDeletedRaw(benchmark::State& state) {
    Raw raw;
    // Only the count and the first page are replayed; the purge has no raw counterpart and is kept
    // out of the other side's time as far as the pause covers it.
    auto statements = raw.statementsOf([](Executor& ex) {
        ProductRepository::deletedCount(ex);
        ProductRepository::deletedPage(ex, 50, 0);
    });
    // The list's share of the 420 by 900 screen: 380 by 760 px.
    QImage screen(QSize(420 - 40, 900 - 140), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        rawCheck(sqlite3_step(statements[0]->st), raw.db);
        benchmark::DoNotOptimize(sqlite3_column_int(statements[0]->st, 0));
        sqlite3_reset(statements[0]->st);
        // Painted as cards, not table rows, so the height comes from ProductCard.
        paintRows(screen, plainRows(), productsOf(*statements[1]), false);
        benchmark::DoNotOptimize(screen.constBits());
    }
}

void timed(zarvel_bench::Bench* b) {
    // Real time, because our side's queries run on the database thread, which CPU time of this
    // thread would leave out. The raw runs use the same settings to stay comparable.
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_products, BM_OpenTab)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_OpenTabRaw)->Apply(timed);
// The argument becomes part of the name, as in "BM_Page/2", by which summary() looks the results
// up.
ZARVEL_BENCHMARK(ui_products, BM_Page)->Arg(0)->Arg(1)->Arg(2)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_PageRaw)->Arg(0)->Arg(1)->Arg(2)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_Search)->Arg(0)->Arg(1)->Arg(2)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_SearchRaw)->Arg(0)->Arg(1)->Arg(2)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_SelectAll)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_SelectAllRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_OpenDeleted)->Apply(timed);
ZARVEL_BENCHMARK(ui_products, BM_OpenDeletedRaw)->Apply(timed);

// The pages the tab reads when it opens.
int openingReads() {
    // Shared with the override below, which stays in the container after this function returns, so
    // a local counter would be gone too early.
    auto reads = std::make_shared<int>(0);
    ProviderContainer& c = *shop().container;
    // Replaces how a page is computed with a version that counts and then makes the read. It is
    // set only from summary(), after the benchmarks, so the counting is in none of their times.
    c.overrideCompute(productPageProvider, [reads](ProviderRef& ref, const PageKey<ProductQuery>& k) {
        // Counted when the page is asked for, outside the lambda that goes to the database thread,
        // so a plain int is enough.
        ++*reads;
        ProductQuery q = k.q;
        q.limit = PageKey<ProductQuery>::size;
        q.offset = k.offset();
        return ref.watch(productRepositoryProvider).read([q](Executor& ex) { return ProductRepository::list(ex, q); });
    });
    {
        auto tab = std::make_unique<ProductsScreen>(c);
        tab->resize(kTabSize);
        tab->show();
        spinUntil([&] { return tab->model()->isLoaded(0); });
        // Once the first page is in, events run for another 200 ms, so that pages the tab asks for
        // a little later are counted too.
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return *reads;
}

void prepare() {
    ZTheme::install();
    shop();
}

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    // ours and raw are shared by all the lines and filled anew by each call. When ratio() gives
    // false, nothing is printed.
    const auto line = [&](const std::string& a, const std::string& b, const char* what, const char* goal) {
        if (reporter.ratio(a, b, ours, raw))
            std::printf("%s: %.2f ms (goal %s); raw %.2f ms, ratio %.2f\n", what, ours, goal, raw, ours / raw);
    };
    line("BM_OpenTab", "BM_OpenTabRaw", "the tab opened to its first rows painted", "under 50 ms");
    // Opens one more tab on the shop, so it has to come before the slot is emptied.
    std::printf("pages read when the tab opens: %d (goal at most 2)\n", openingReads());
    const char* where[] = {"start", "middle", "end"};
    for (int i = 0; i < 3; ++i) {
        const std::string a = "BM_Page/" + std::to_string(i), b = "BM_PageRaw/" + std::to_string(i);
        // A named string, so the pointer from c_str() stays valid during the call to line().
        const std::string what = std::string("a page of 50 at the ") + where[i];
        line(a, b, what.c_str(), "under 10 ms");
    }
    for (int i = 0; i < 3; ++i) {
        const std::string a = "BM_Search/" + std::to_string(i), b = "BM_SearchRaw/" + std::to_string(i);
        const std::string what = "a search keystroke of " + std::to_string(std::strlen(kSearches[i])) +
                                 " characters, its count and first page";
        line(a, b, what.c_str(), "under 15 ms");
    }
    line("BM_SelectAll", "BM_SelectAllRaw", "select all of 100,000 products", "under 100 ms");
    line("BM_OpenDeleted", "BM_OpenDeletedRaw", "Deleted products over 100,000 opened to its first paint",
         "under 300 ms");
    // Last, because openingReads() above still needs the shop; this ends the container and removes
    // the temporary folder.
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_products, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_products
