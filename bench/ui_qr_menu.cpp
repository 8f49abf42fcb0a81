// The QR menu screen of a restaurant of 3,000 dishes, each with a photo, in 12 categories.
//
// Opening: a new screen over the shop, its dish read (categories, every active product
// with its variant count, the dish keys) made on the database thread through the menu
// service, until the dish grid first paints. The raw baseline steps the same statements,
// recorded from the service's own read, on SQLite's C API, and sorts the rows by the same
// rule. Goal: first grid painted under 150 ms.
//
// A sold-out toggle: the grid takes the menu with one dish flipped and repaints; only the
// card that changed is drawn. Goal: under 16 ms (one frame).
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/product_images.h"
#include "online/menu_service.h"
#include "online/online_providers.h"
#include "providers/core_providers.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "raw_sqlite.h"
#include "screens/online/qr_menu_screen.h"
#include "settings/settings_controller.h"
#include "theme/z_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace bench_ui_qr_menu {

const int kDishes = zarvel_bench::sized(3000, 300);
constexpr int kCategories = 12;
constexpr QSize kScreenSize(1400, 900);
const char* const kAt = "2025-01-05T09:05:00.000";

struct MenuShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    QString file() const { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }

    MenuShop() {
        QElapsedTimer timer;
        timer.start();
        const QString photos = QDir(dir.path()).filePath(QString::fromLatin1(ProductImages::folderName));
        QDir().mkpath(photos);
        {
            auto ex = AppDatabase::openFile(file());
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            RawStatement category(db, "INSERT INTO categories (id, name, sort_order) VALUES (?, ?, ?)");
            for (int c = 1; c <= kCategories; ++c) {
                sqlite3_bind_int(category.st, 1, c);
                const std::string name = "Category " + std::to_string(c);
                category.text(2, name.c_str());
                sqlite3_bind_int(category.st, 3, c);
                category.run();
                category.clear();
            }
            RawStatement product(db, "INSERT INTO products (id, uid, name, price, unit, category_id, image_path, "
                                     "created_at, updated_at) VALUES (?, lower(hex(randomblob(16))), ?, ?, 'pc', ?, ?, ?, ?)");
            QImage picture(96, 96, QImage::Format_RGB32);
            for (int i = 1; i <= kDishes; ++i) {
                picture.fill(QColor::fromHsv((i * 37) % 360, 160, 220));
                const QString name = QStringLiteral("dish-%1.jpg").arg(i);
                picture.save(QDir(photos).filePath(name), "JPG", 80);
                char text[48];
                std::snprintf(text, sizeof text, "Dish %04d %s", i, i % 3 ? "Masala" : "Curry");
                sqlite3_bind_int(product.st, 1, i);
                product.text(2, text);
                sqlite3_bind_double(product.st, 3, 40 + i % 200);
                sqlite3_bind_int(product.st, 4, 1 + i % kCategories);
                product.text(5, name.toStdString().c_str());
                sqlite3_bind_text(product.st, 6, kAt, -1, SQLITE_STATIC);
                sqlite3_bind_text(product.st, 7, kAt, -1, SQLITE_STATIC);
                product.run();
                product.clear();
            }
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        container->read(productImagesProvider).init();
        std::printf("generated %d dishes with photos in %d categories in %.1f s\n", kDishes, kCategories,
                    timer.elapsed() / 1000.0);
    }
};

std::unique_ptr<MenuShop>& shopSlot() {
    static std::unique_ptr<MenuShop> s;
    return s;
}

MenuShop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<MenuShop>();
    return *s;
}

// Opens the screen and waits for its grid's first paint.
std::unique_ptr<QrMenuScreen> openScreen(ProviderContainer& c) {
    auto page = std::make_unique<QrMenuScreen>(c);
    page->resize(kScreenSize);
    page->show();
    spinUntil([&] { return page->grid() && page->grid()->paintedItems() > 0; });
    return page;
}

void BM_OpenQrMenu(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QrMenuScreen> page = openScreen(c);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (page->grid()->count() != kDishes) state.SkipWithError("the grid is short");
        state.counters["painted"] = page->grid()->paintedItems();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The statements of the service's dish read, stepped raw, and the rows sorted by category
// position and lower-case name as the service does.
void BM_OpenQrMenuRaw(benchmark::State& state) {
    std::vector<std::string> recorded;
    {
        auto ex = AppDatabase::openFile(shop().file());
        recorded = recordStatements(ex->handle(), [&] { MenuService::dishes(*ex, MenuPageSettings{}); });
    }
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(shop().file().toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    {
        auto statements = prepareAll(db, recorded);
        struct Row {
            double position;
            QString name;
        };
        for (auto _ : state) {
            QElapsedTimer timer;
            timer.start();
            std::vector<Row> rows;
            rows.reserve(kDishes);
            for (const auto& s : statements) {
                const int cols = sqlite3_column_count(s->st);
                while (sqlite3_step(s->st) == SQLITE_ROW) {
                    double sum = 0;
                    QString text;
                    for (int k = 0; k < cols; ++k) {
                        if (sqlite3_column_type(s->st, k) == SQLITE_TEXT) {
                            const QString t = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s->st, k)),
                                                                sqlite3_column_bytes(s->st, k));
                            if (text.isEmpty()) text = t.toLower();
                        } else {
                            sum += sqlite3_column_double(s->st, k);
                        }
                    }
                    rows.push_back({sum, text});
                }
                sqlite3_reset(s->st);
            }
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                return a.position != b.position ? a.position < b.position : a.name < b.name;
            });
            state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
            benchmark::DoNotOptimize(rows.data());
        }
    }
    sqlite3_close(db);
}

void BM_SoldOutRepaint(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    std::unique_ptr<QrMenuScreen> page = openScreen(c);
    QrDishGrid* grid = page->grid();
    MenuPageSettings menu = c.read(settingsProvider).state().menuPage;
    const QString key = grid->dish(0).id;
    int painted = 0;
    QObject::connect(grid, &QrDishGrid::framePainted, grid, [&] { ++painted; });
    for (auto _ : state) {
        if (menu.soldOut.count(key))
            menu.soldOut.erase(key);
        else
            menu.soldOut.insert(key);
        const int before = painted;
        QElapsedTimer timer;
        timer.start();
        grid->setMenu(menu);
        // The frame that drew the changed card (another part of the page may paint first).
        spinUntil([&] { return painted > before && grid->paintedItems() > 0; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_qr_menu, BM_OpenQrMenu)->Apply(timed);
ZARVEL_BENCHMARK(ui_qr_menu, BM_OpenQrMenuRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_qr_menu, BM_SoldOutRepaint)->Apply(timed);

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_OpenQrMenu", "BM_OpenQrMenuRaw", ours, raw))
        std::printf("QR menu opened to its first painted grid (%d dishes with photos): %.1f ms (goal 150 ms: %s); raw "
                    "reads %.1f ms; ratio %.2f\n",
                    kDishes, ours, ours < 150 ? "met" : "missed", raw, ours / raw);
    if (const auto t = reporter.times.find("BM_SoldOutRepaint"); t != reporter.times.end()) {
        std::printf("a sold-out toggle's repaint, to the frame that drew the card: %.2f ms (goal 16 ms: %s)\n",
                    t->second, t->second < 16 ? "met" : "missed");
    }
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_qr_menu, {.interleaved = true, .before = [] {
                                      ZTheme::install();
                                      shop();
                                  },
                                  .after = summary});

}  // namespace bench_ui_qr_menu
