// What the online page and the QR menu read of a shop of 100,000 products (24
// categories, 2,000 parents with three variants each, one in fifty deleted, one in a
// hundred without a price): the page's product items (the first 3,000 that qualify) and
// the menu's whole dish list, each built from the database as a publish builds it.
// Each has a raw baseline on the same connection: the same queries through SQLite's C
// API, the same fields into plain structs (std::string, std::unordered_map), the same
// items or dishes out. Prints our times, the raw ones and their ratios at the end
// (goal: under 500 ms each).

#include "bench_main.h"
#include "bench_shop.h"
#include "online/menu_service.h"
#include "online/online_shop_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace bench_online_catalogue {

const int kProducts = zarvel_bench::sized(100000, 4000);  // more than a page holds
constexpr int kCategories = 24;
// Products 1 to kParents are the parents and the next kParents * 3 are their variants, so
// kProducts must be at least four times kParents.
const int kParents = zarvel_bench::sized(2000, 100);  // each with 3 variants among the products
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
            // The later a category is made, the smaller its sort_order: Category 24 gets 0 and
            // comes first, Category 1 gets 23 and comes last, so the order by id would be wrong.
            sqlite3_bind_int(category.st, 2, kCategories - i);
            category.run();
            category.clear();
        }
        RawStatement product(db, "INSERT INTO products (uid, name, price, unit, category_id, stock_qty, track_stock, "
                                 "is_active, is_favourite, parent_id, variant, image_path, created_at, updated_at) "
                                 "VALUES (lower(hex(randomblob(16))), ?, ?, 'pc', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= kProducts; ++i) {
            const bool variant = i > kParents && i <= kParents * 4;
            // Parents come first, so they exist when their variants name them. With 2,000 parents,
            // products 2001 to 2003 belong to parent 1, 2004 starts parent 2 and 8000 is the last
            // of parent 2000.
            const int parent = variant ? (i - kParents - 1) / 3 + 1 : 0;
            // 7919 shares no factor with kProducts, so each number is used once and the names lie
            // in a different order from the ids: at 100,000 products, product 1 is Dish 7919 and
            // product 2 is Dish 15838.
            product.text(1, "Dish " + std::to_string((i * 7919) % kProducts) + (variant ? " Half" : ""));
            sqlite3_bind_double(product.st, 2, i % 100 == 0 ? 0.0 : 20.0 + i % 400);
            if (i % 9 != 0) sqlite3_bind_int(product.st, 3, 1 + i % kCategories);
            sqlite3_bind_double(product.st, 4, double(i % 30) - 5);
            // Odd products track their stock, which runs from -5 to 24. Product 3 has -2 and is
            // out of stock, while product 2 has -3 but isn't tracked and counts as in stock.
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
            // The category, parent, variant and image are bound only for some rows, and SQLite
            // keeps bindings across a reset. Without clear() a row would take over the values of
            // an earlier one.
            product.clear();
        }
        endBulkLoad(db);
        // A menu with marks, sold-out and hidden dishes, and a hidden category.
        RawStatement keys(db, "SELECT uid FROM products WHERE id % 97 = 0");
        // n counts the chosen products: nonveg and veg alternate, every third is sold out and
        // every seventh hidden, so the first (n = 0) is nonveg, sold out and hidden at once.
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

// ---- The raw side ------------------------------------------------------------------

using RawJson = nlohmann::ordered_json;

// A NULL column gives an empty string. The text is copied by its byte count, as SQLite's pointer
// holds only until the next step.
std::string rawText(sqlite3_stmt* st, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return text ? std::string(text, std::size_t(sqlite3_column_bytes(st, column))) : std::string();
}

// The product columns a walk reads, one row.
struct RawListed {
    std::int64_t id = 0;
    std::size_t rank = 0;
    std::string uid;
    std::string name;
    double price = 0;
    std::string unit;
    std::optional<std::int64_t> categoryId;
    std::optional<double> stockQty;
    bool trackStock = false;
    std::optional<std::string> imagePath;
};

// walk() reads these by position, 0 to 8, in both the listed and the stored query, so a change of
// order must be made there too.
const std::string kRawColumns = "SELECT id, uid, name, price, unit, category_id, stock_qty, track_stock, image_path ";
const std::string kRawListed =
    " FROM products INDEXED BY idx_products_search_order WHERE is_active = 1 "
    "ORDER BY is_favourite DESC, name COLLATE NOCASE ASC, id ASC";

// The walks over the whole list with each product's category name and position,
// straight from SQLite: in list order, or in stored order with the places in list order.
struct RawCatalogue {
    // These are prepared once and stepped again by every walk, so each one must be reset after
    // use.
    RawStatement categories;
    RawStatement variants;
    RawStatement listed;
    RawStatement ids;
    RawStatement stored;
    RawStatement count;

    explicit RawCatalogue(sqlite3* db)
        : categories(db, "SELECT id, name FROM categories ORDER BY sort_order ASC, name COLLATE NOCASE ASC, id ASC"),
          variants(db, "SELECT parent_id, count(*) AS c FROM products WHERE parent_id IS NOT NULL AND is_active = 1 "
                       "GROUP BY parent_id"),
          listed(db, kRawColumns + kRawListed),
          ids(db, "SELECT id" + kRawListed),
          stored(db, kRawColumns + "FROM products NOT INDEXED WHERE is_active = 1"),
          count(db, "SELECT count(*) AS c FROM products WHERE is_active = 1") {}

    // fn(row, key, category name, category position) for each product that qualifies;
    // false stops the walk.
    template <class F>
    void walk(bool listOrder, F&& fn) {
        std::unordered_map<std::int64_t, std::pair<std::string, int>> names;
        int position = 0;
        while (sqlite3_step(categories.st) == SQLITE_ROW)
            names.emplace(sqlite3_column_int64(categories.st, 0), std::pair{rawText(categories.st, 1), position++});
        sqlite3_reset(categories.st);
        // The query counts active variants only: a parent whose variants are all deleted has no
        // entry here and is listed itself.
        std::unordered_map<std::int64_t, int> counts;
        while (sqlite3_step(variants.st) == SQLITE_ROW)
            counts.emplace(sqlite3_column_int64(variants.st, 0), sqlite3_column_int(variants.st, 1));
        sqlite3_reset(variants.st);
        // Only the walk in stored order needs these: it meets the products in table order, so each
        // one's place in the list is looked up by id. The first id gets 0, since size() is taken
        // before the entry goes in.
        std::unordered_map<std::int64_t, std::size_t> ranks;
        if (!listOrder) {
            while (sqlite3_step(ids.st) == SQLITE_ROW) ranks.emplace(sqlite3_column_int64(ids.st, 0), ranks.size());
            sqlite3_reset(ids.st);
        }
        sqlite3_stmt* st = listOrder ? listed.st : stored.st;
        // One record is reused for every row, so fn must copy what it wants to keep.
        RawListed p;
        std::size_t next = 0;
        const std::string none;
        while (sqlite3_step(st) == SQLITE_ROW) {
            p.id = sqlite3_column_int64(st, 0);
            if (listOrder) {
                p.rank = next++;
            } else {
                const auto rank = ranks.find(p.id);
                p.rank = rank == ranks.end() ? ranks.size() : rank->second;
            }
            p.uid = rawText(st, 1);
            p.name = rawText(st, 2);
            p.price = sqlite3_column_double(st, 3);
            p.unit = sqlite3_column_type(st, 4) == SQLITE_NULL ? std::string("pc") : rawText(st, 4);
            p.categoryId =
                sqlite3_column_type(st, 5) == SQLITE_NULL ? std::nullopt : std::optional(sqlite3_column_int64(st, 5));
            p.stockQty =
                sqlite3_column_type(st, 6) == SQLITE_NULL ? std::nullopt : std::optional(sqlite3_column_double(st, 6));
            p.trackStock = sqlite3_column_int(st, 7) == 1;
            p.imagePath = sqlite3_column_type(st, 8) == SQLITE_NULL ? std::nullopt : std::optional(rawText(st, 8));
            // A NULL price reads as 0.0 and is left out here with the zero and negative ones.
            if (!(p.price > 0)) continue;
            // A parent with active variants isn't listed itself: product 1 gives way to 2001, 2002
            // and 2003.
            if (const auto it = counts.find(p.id); it != counts.end() && it->second > 0) continue;
            // A product without a uid is known by its id: 12 becomes p12. The menu's marks are
            // looked up by this same key.
            const std::string key = p.uid.empty() ? std::string("p").append(std::to_string(p.id)) : p.uid;
            // No category, or one that isn't in the table, gives an empty name and the largest
            // position, which sorts the product behind all the categories.
            const auto category = p.categoryId ? names.find(*p.categoryId) : names.end();
            const bool known = category != names.end();
            if (!fn(p, key, known ? category->second.first : none,
                    known ? category->second.second : std::numeric_limits<int>::max()))
                break;
        }
        // Needed above all after an early stop: left in the middle, the statement would go on from
        // there at the next walk and keep its read transaction open.
        sqlite3_reset(st);
    }
};

RawJson rawPageProducts(RawCatalogue& raw, bool hideOutOfStock) {
    RawJson items = RawJson::array();
    raw.walk(true, [&](const RawListed& p, const std::string& key, const std::string& category, int) {
        // The walk learns that the page is full only when one more product comes along, so it
        // reads one qualifying product past the last item before it stops.
        if (items.size() >= std::size_t(OnlineShopService::maxPageProducts)) return false;
        // Untracked stock always counts as there; tracked stock that is NULL counts as none.
        const bool inStock = !p.trackStock || p.stockQty.value_or(0.0) > 0;
        if (hideOutOfStock && !inStock) return true;
        // ordered_json keeps the fields in the order given and compares them in that order, so
        // this must follow the order in the items pageProducts() returns.
        items.push_back(RawJson{{"id", key},
                                {"name", p.name},
                                {"price", p.price},
                                {"unit", p.unit},
                                {"category", category},
                                {"inStock", inStock}});
        return true;
    });
    return items;
}

struct RawDish {
    std::string id;
    std::int64_t productId = 0;
    std::string name;
    double price = 0;
    std::optional<std::string> imagePath;
    std::string category;
    // 0 is no mark, 1 veg, 2 nonveg and 3 egg, as set in rawDishes().
    int veg = 0;
    bool soldOut = false;
    bool hidden = false;
};

// The menu's marks as plain containers.
struct RawMenu {
    std::map<std::string, std::string> veg;
    std::set<std::string> soldOut, hidden, hiddenCategories;
};

// Walks in stored order, then sorts small Order records rather than the dishes themselves, and
// last moves each dish into place through its index.
std::vector<RawDish> rawDishes(RawCatalogue& raw, const RawMenu& menu) {
    struct Order {
        int position;
        std::string name;  // lower case
        std::size_t rank;
        std::size_t index;
    };
    std::vector<RawDish> walked;
    std::vector<Order> order;
    // The count always gives one row. It's an upper limit, as the walk leaves some products out,
    // so neither vector has to grow.
    sqlite3_step(raw.count.st);
    const auto products = std::size_t(sqlite3_column_int64(raw.count.st, 0));
    sqlite3_reset(raw.count.st);
    walked.reserve(products);
    order.reserve(products);
    raw.walk(false, [&](const RawListed& p, const std::string& key, const std::string& category, int position) {
        std::string lower = p.name;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // walked.size() is the index the dish gets when it's added below, so this push has to come
        // first.
        order.push_back({position, std::move(lower), p.rank, walked.size()});
        const auto veg = menu.veg.find(key);
        const int mark = veg == menu.veg.end()      ? 0
                         : veg->second == "veg"    ? 1
                         : veg->second == "nonveg" ? 2
                         : veg->second == "egg"    ? 3
                                                   : 0;
        // Sold-out and hidden dishes stay in the list and carry the flag; a hidden category hides
        // its dishes by the category's name.
        walked.push_back(RawDish{key, p.id, p.name, p.price, p.imagePath, category, mark, menu.soldOut.count(key) > 0,
                                 menu.hidden.count(key) > 0 || menu.hiddenCategories.count(category) > 0});
        return true;
    });
    // Names compare byte by byte, so dish 10 comes before dish 9. The rank gives dishes of the
    // same name in one category a fixed order, which std::sort alone would not.
    std::sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
        if (a.position != b.position) return a.position < b.position;
        if (const int c = a.name.compare(b.name); c != 0) return c < 0;
        return a.rank < b.rank;
    });
    std::vector<RawDish> out;
    out.reserve(walked.size());
    for (const Order& o : order) out.push_back(std::move(walked[o.index]));
    return out;
}

RawMenu rawMenuOf(const MenuPageSettings& menu) {
    RawMenu raw;
    for (const auto& [key, word] : menu.veg) raw.veg.emplace(key.toStdString(), word.toStdString());
    for (const QString& k : menu.soldOut) raw.soldOut.insert(k.toStdString());
    for (const QString& k : menu.hidden) raw.hidden.insert(k.toStdString());
    for (const QString& k : menu.hiddenCategories) raw.hiddenCategories.insert(k.toStdString());
    return raw;
}

// ---- The benchmarks ------------------------------------------------------------------

void BM_PageProducts(benchmark::State& state) {
    Executor& ex = *onlineShop().ex;
    for (auto _ : state) {
        // The benchmark's argument, 0 or 1, says whether out-of-stock products are hidden.
        const auto items = OnlineShopService::pageProducts(ex, state.range(0) != 0);
        if (items.size() != std::size_t(OnlineShopService::maxPageProducts)) state.SkipWithError("short page");
        benchmark::DoNotOptimize(items);
    }
}

void BM_MenuDishes(benchmark::State& state) {
    OnlineShop& shop = onlineShop();
    for (auto _ : state) {
        const QList<MenuDish> dishes = MenuService::dishes(*shop.ex, shop.menu);
        // At 100,000 products about 96,000 are left: 2,000 are deleted and 1,960 active parents
        // give way to their variants. Half is a loose lower limit.
        if (dishes.size() < kProducts / 2) state.SkipWithError("too few dishes");
        benchmark::DoNotOptimize(dishes);
    }
}

void BM_PageProductsRaw(benchmark::State& state) {
    RawCatalogue raw(onlineShop().ex->handle());
    // Built once, before the loop, as the answer the raw side must match, so that a raw time can't
    // come from doing less work.
    const RawJson ours = OnlineShopService::pageProducts(*onlineShop().ex, state.range(0) != 0);
    for (auto _ : state) {
        const RawJson items = rawPageProducts(raw, state.range(0) != 0);
        if (items != ours) state.SkipWithError("not the page our code builds");
        benchmark::DoNotOptimize(items);
    }
}

void BM_MenuDishesRaw(benchmark::State& state) {
    OnlineShop& shop = onlineShop();
    RawCatalogue raw(shop.ex->handle());
    const RawMenu menu = rawMenuOf(shop.menu);
    const QList<MenuDish> ours = MenuService::dishes(*shop.ex, shop.menu);
    for (auto _ : state) {
        const std::vector<RawDish> dishes = rawDishes(raw, menu);
        bool same = dishes.size() == std::size_t(ours.size());
        // The size is compared first, so the index is within both lists. Every 997th dish is then
        // checked, 97 of about 96,000, which tests the order as well.
        for (std::size_t i = 0; same && i < dishes.size(); i += 997)
            same = dishes[i].id == ours[qsizetype(i)].id.toStdString() && dishes[i].hidden == ours[qsizetype(i)].hidden;
        if (!same) state.SkipWithError("not the dishes our code gives");
        benchmark::DoNotOptimize(dishes);
    }
}

// Arg(0) and Arg(1) add /0 and /1 to the name, which summary() uses to pair each result with its
// raw one.
ZARVEL_BENCHMARK(online_catalogue, BM_PageProducts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
ZARVEL_BENCHMARK(online_catalogue, BM_PageProductsRaw)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
ZARVEL_BENCHMARK(online_catalogue, BM_MenuDishes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
ZARVEL_BENCHMARK(online_catalogue, BM_MenuDishesRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The summary lines.
void summary(const RatioReporter& reporter) {
    struct Pair {
        const char* ours;
        const char* raw;
        const char* label;
    };
    for (const Pair& p : {Pair{"BM_PageProducts/0", "BM_PageProductsRaw/0", "page products"},
                          Pair{"BM_PageProducts/1", "BM_PageProductsRaw/1", "page products, out of stock hidden"},
                          Pair{"BM_MenuDishes", "BM_MenuDishesRaw", "menu dishes"}}) {
        double ours = 0, raw = 0;
        if (reporter.ratio(p.ours, p.raw, ours, raw))
            std::printf("%s of %d products: %.0f ms, raw %.0f ms, ratio %.2f (goal: under 500 ms)\n", p.label,
                        kProducts, ours, raw, ours / raw);
    }
}


ZARVEL_BENCH_PROGRAM(online_catalogue, {.before = [] { onlineShop(); }, .after = summary});

}  // namespace bench_online_catalogue
