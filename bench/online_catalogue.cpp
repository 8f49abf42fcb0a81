// What the online page and the QR menu read of a shop of 100,000 products (24
// categories, 2,000 parents with three variants each, one in fifty deleted, one in a
// hundred without a price): the page's product items (the first 3,000 that qualify) and
// the menu's whole dish list, each built from the database as a publish builds it.
// Prints both times at the end (goal: under 500 ms each).

#include "bench_ratio.h"
#include "bench_shop.h"
#include "online/menu_service.h"
#include "online/online_shop_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kProducts = 100000;
constexpr int kCategories = 24;
constexpr int kParents = 2000;  // each with 3 variants among the products
const char* const kAt = "2025-01-05T09:05:00.000";

struct OnlineShop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;
    MenuPageSettings menu;

    OnlineShop() {
        QElapsedTimer timer;
        timer.start();
        ex = openForBulkLoad(dir);
        sqlite3* db = ex->handle();
        RawStatement category(db, "INSERT INTO categories (uid, name, sort_order) VALUES (lower(hex(randomblob(16))), ?, ?)");
        for (int i = 1; i <= kCategories; ++i) {
            category.text(1, "Category " + std::to_string(i));
            sqlite3_bind_int(category.st, 2, kCategories - i);
            category.run();
            category.clear();
        }
        RawStatement product(db, "INSERT INTO products (uid, name, price, unit, category_id, stock_qty, track_stock, "
                                 "is_active, is_favourite, parent_id, variant, image_path, created_at, updated_at) "
                                 "VALUES (lower(hex(randomblob(16))), ?, ?, 'pc', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= kProducts; ++i) {
            const bool variant = i > kParents && i <= kParents * 4;
            const int parent = variant ? (i - kParents - 1) / 3 + 1 : 0;
            product.text(1, "Dish " + std::to_string((i * 7919) % kProducts) + (variant ? " Half" : ""));
            sqlite3_bind_double(product.st, 2, i % 100 == 0 ? 0.0 : 20.0 + i % 400);
            if (i % 9 != 0) sqlite3_bind_int(product.st, 3, 1 + i % kCategories);
            sqlite3_bind_double(product.st, 4, double(i % 30) - 5);
            sqlite3_bind_int(product.st, 5, i % 2);
            sqlite3_bind_int(product.st, 6, i % 50 != 0);
            sqlite3_bind_int(product.st, 7, i % 40 == 0);
            if (variant) {
                sqlite3_bind_int(product.st, 8, parent);
                product.text(9, "Size " + std::to_string(i % 3));
            }
            if (i % 5 == 0) product.text(10, "photo-" + std::to_string(i) + ".jpg");
            sqlite3_bind_text(product.st, 11, kAt, -1, SQLITE_STATIC);
            sqlite3_bind_text(product.st, 12, kAt, -1, SQLITE_STATIC);
            product.run();
            product.clear();
        }
        endBulkLoad(db);
        // A menu with marks, sold-out and hidden dishes, and a hidden category.
        RawStatement keys(db, "SELECT uid FROM products WHERE id % 97 = 0");
        int n = 0;
        while (sqlite3_step(keys.st) == SQLITE_ROW) {
            const QString key = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(keys.st, 0)));
            menu.veg[key] = n % 2 ? QStringLiteral("veg") : QStringLiteral("nonveg");
            if (n % 3 == 0) menu.soldOut.insert(key);
            if (n % 7 == 0) menu.hidden.insert(key);
            ++n;
        }
        menu.hiddenCategories = {QStringLiteral("Category 3")};
        std::printf("generated %d products in %.1f s\n", kProducts, timer.elapsed() / 1000.0);
    }
};

OnlineShop& onlineShop() {
    static OnlineShop s;
    return s;
}

void BM_PageProducts(benchmark::State& state) {
    Executor& ex = *onlineShop().ex;
    for (auto _ : state) {
        const auto items = OnlineShopService::pageProducts(ex, state.range(0) != 0);
        if (items.size() != std::size_t(OnlineShopService::maxPageProducts)) state.SkipWithError("short page");
        benchmark::DoNotOptimize(items);
    }
}

void BM_MenuDishes(benchmark::State& state) {
    OnlineShop& shop = onlineShop();
    for (auto _ : state) {
        const QList<MenuDish> dishes = MenuService::dishes(*shop.ex, shop.menu);
        if (dishes.size() < kProducts / 2) state.SkipWithError("too few dishes");
        benchmark::DoNotOptimize(dishes);
    }
}

BENCHMARK(BM_PageProducts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_MenuDishes)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    onlineShop();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, label] : {std::pair<const char*, const char*>{"BM_PageProducts/0", "page products"},
                                      {"BM_PageProducts/1", "page products, out of stock hidden"},
                                      {"BM_MenuDishes", "menu dishes"}})
        if (const auto it = reporter.times.find(name); it != reporter.times.end())
            std::printf("%s of %d products: %.0f ms (goal: under 500 ms)\n", label, kProducts, it->second);
    benchmark::Shutdown();
    return 0;
}
