#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "shop_seed.h"
#include "support/statement_log.h"
#include "support/temp_shop.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <random>

using namespace ShopSeed;

namespace {

struct Seeded {
    Seeded() = default;
    Seeded(QString name, std::optional<qint64> category = std::nullopt, bool favourite = false, bool active = true,
           std::optional<QString> barcode = std::nullopt, std::optional<qint64> parent = std::nullopt,
           std::optional<double> stock = 10.0, bool track = false, double price = 50,
           std::optional<QString> scaleCode = std::nullopt)
        : name(std::move(name)), category(category), favourite(favourite), active(active), barcode(std::move(barcode)),
          parent(parent), stock(stock), track(track), price(price), scaleCode(std::move(scaleCode)) {}

    QString name;
    std::optional<qint64> category;
    bool favourite = false;
    bool active = true;
    std::optional<QString> barcode;
    std::optional<qint64> parent;
    std::optional<double> stock = 10.0;
    bool track = false;
    double price = 50;
    std::optional<QString> scaleCode;
};

qint64 seed(Executor& ex, const Seeded& s) {
    return ex.insert(QStringLiteral("products"), Row{{"name", s.name},
                                                     {"price", s.price},
                                                     {"category_id", s.category},
                                                     {"barcode", s.barcode},
                                                     {"stock_qty", s.stock},
                                                     {"track_stock", s.track},
                                                     {"is_active", s.active},
                                                     {"is_favourite", s.favourite},
                                                     {"parent_id", s.parent},
                                                     {"scale_code", s.scaleCode},
                                                     {"created_at", kAt},
                                                     {"updated_at", kAt}});
}

qint64 category(Executor& ex, const QString& name, int order = 0) {
    return ex.insert(QStringLiteral("categories"), Row{{"name", name}, {"sort_order", order}});
}

QStringList names(const QList<Product>& products) {
    QStringList out;
    for (const Product& p : products) out << p.name;
    return out;
}

// The list's plain query (LIKE over every row, the text taken literally), read without any index.
QString referenceCondition(const ProductQuery& q, SqlArgs& args) {
    const QString text = q.search.trimmed();
    QStringList parts{"is_active = 1"};
    if (q.categoryId) {
        parts << "category_id = ?";
        args << *q.categoryId;
    }
    if (q.favouritesOnly) parts << "is_favourite = 1";
    if (!text.isEmpty()) {
        QString literal = text;
        literal.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
        parts << "(name LIKE ? ESCAPE '\\' OR barcode = ?)";
        args << "%" + literal + "%" << text;
    }
    if (!q.withVariants && text.isEmpty()) parts << "parent_id IS NULL";
    return parts.join(" AND ");
}

QList<qint64> referenceIds(Executor& ex, const ProductQuery& q) {
    SqlArgs args;
    QString sql = "SELECT id FROM products NOT INDEXED WHERE " + referenceCondition(q, args) +
                  " ORDER BY is_favourite DESC, name COLLATE NOCASE ASC, id ASC";
    if (q.limit) sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(*q.limit).arg(q.offset);
    QList<qint64> out;
    for (const Row& r : ex.query(sql, args)) out << r["id"].toInt();
    return out;
}

QList<qint64> idsOf(const QList<Product>& products) {
    QList<qint64> out;
    for (const Product& p : products) out << p.id.value_or(-1);
    return out;
}

// A catalogue with every kind of name a search meets: mixed case, accents in both cases,
// characters whose Unicode case folding lands on ASCII, Malayalam, emoji, quotes,
// wildcards in names, names past the pairs index's reach, control characters,
// barcodes that look like names, variants, deleted and stand-in rows.
void seedCatalogue(Executor& ex, QList<qint64>& categories) {
    categories = {category(ex, "Grocery"), category(ex, "Dairy"), category(ex, "Clothes")};
    const QStringList words = {"Rice", "rice", "RICE", "Atta", "Tea", "tea\"s", "Salt", "Sugar", "Dal",  "Oil",
                               "Éclair", "éclair", "Ärzte", "\u212Aelvin", "ſoap", "ഉപ്പ്", "പഞ്ചസാര", "😀Smile",
                               "50% off", "a_b", "100g", "1kg", "x", "Qz", "Ab", "aB", "ÀB", "Ka", "ka"};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
    for (int i = 0; i < 300; ++i) {
        Seeded s;
        const int n = 1 + i % 3;
        for (int w = 0; w < n; ++w) s.name += (w ? " " : "") + words[pick(rng)];
        if (i % 7 == 0) s.category = categories[i % 3];
        s.favourite = i % 11 == 0;
        s.active = i % 13 != 0;
        if (i % 17 == 0) s.barcode = words[pick(rng)];  // a barcode that reads like a name
        if (i % 19 == 0) s.barcode = QStringLiteral("89%1").arg(i);
        seed(ex, s);
    }
    const QString longName = QString("Long ").repeated(60) + "Basmati Zq";  // "Zq" past the reach
    seed(ex, {longName, categories[0], true});
    seed(ex, {longName + " Ab", std::nullopt});
    seed(ex, {"Tab\there", std::nullopt});
    seed(ex, {ProductRepository::placeholderName, std::nullopt, false, false});
    const qint64 shirt = seed(ex, {"Shirt", categories[2]});
    seed(ex, {"Shirt (S)", categories[2], false, true, QStringLiteral("V-S"), shirt});
    seed(ex, {"Shirt (M)", categories[2], true, true, std::nullopt, shirt});
}

}  // namespace

TEST(ProductQueries, ListingFollowsTheFilterAndOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 grocery = category(ex, "Grocery");
        const qint64 dairy = category(ex, "Dairy");
        seed(ex, {"rice flour", grocery});
        seed(ex, {"Rice 1kg", grocery, true, true, QStringLiteral("8901")});
        seed(ex, {"Milk", dairy, false, true, QStringLiteral("5550")});
        seed(ex, {"50% Cashew", std::nullopt});
        seed(ex, {"Old soap", std::nullopt, false, false});
        seed(ex, {ProductRepository::placeholderName, std::nullopt, false, false});
        const qint64 shirt = seed(ex, {"Shirt", std::nullopt});
        seed(ex, {"Shirt (S)", std::nullopt, false, true, QStringLiteral("V-S"), shirt});
        seed(ex, {"Shirt (M)", std::nullopt, false, true, std::nullopt, shirt});

        const struct {
            const char* name;
            ProductQuery query;
            QStringList expected;
        } cases[] = {
            {"plain listing: parents and plain products", {}, {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt"}},
            {"a category", {.categoryId = grocery}, {"Rice 1kg", "rice flour"}},
            {"favourites only", {.favouritesOnly = true}, {"Rice 1kg"}},
            {"with variants", {.withVariants = true},
             {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt", "Shirt (M)", "Shirt (S)"}},
            {"search ignores case of ASCII letters", {.search = "RICE"}, {"Rice 1kg", "rice flour"}},
            {"a search finds variants", {.search = "shirt"}, {"Shirt", "Shirt (M)", "Shirt (S)"}},
            {"a variant's barcode", {.search = "V-S"}, {"Shirt (S)"}},
            {"a barcode must be equal", {.search = "890"}, {}},
            {"barcode", {.search = " 8901 "}, {"Rice 1kg"}},
            {"blanks are no search", {.search = "   "}, {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt"}},
            {"% is no wildcard", {.search = "r%r"}, {}},
            {"_ is no wildcard", {.search = "M_lk"}, {}},
            {"a % in the name", {.search = "50%"}, {"50% Cashew"}},
            {"search within a category", {.categoryId = dairy, .search = "i"}, {"Milk"}},
            {"limit and offset", {.withVariants = true, .limit = 2, .offset = 3}, {"rice flour", "Shirt"}},
            {"offset without limit gives all", {.offset = 3}, {"Rice 1kg", "50% Cashew", "Milk", "rice flour", "Shirt"}},
            {"no match", {.search = "zzz"}, {}},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(names(ProductRepository::list(ex, c.query)), c.expected) << c.name;
            const ProductQuery& q = c.query;
            if (!q.limit) {
                EXPECT_EQ(ProductRepository::countOf(ex, q.categoryId, q.favouritesOnly, q.search),
                          q.withVariants ? 5 : c.expected.size())
                    << c.name;
            }
        }
        EXPECT_EQ(idsOf(ProductRepository::list(ex, {.search = "rice"})), ProductRepository::idsOf(ex, std::nullopt, "rice"));
        EXPECT_EQ(ProductRepository::idsOf(ex, grocery, {}).size(), 2);
    });
}

TEST(ProductQueries, FastSearchGivesThePlainQueryRowsInItsOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        QList<qint64> cats;
        seedCatalogue(ex, cats);
        const QStringList texts = {
            "a",     "A",     "b",     "é",      "É",      "k",      "K",     "s",       "ri",    "Ri",
            "RI",    "ab",    "AB",    "Ab",     "ÀB",     "ka",     "😀",    "😀S",     "ഉ",     "ഉപ്പ്",
            "ce",    "rice",  "Rice R", "tea\"", "\"",     "ÉCLAIR", "éclair", "Kelvin", "soap",  "ſoap",
            "%",     "_",     "%%",    "r%e",    "r_ce",   "50%",    "a_b",   "a\\_b",   "%a%",   "_a",
            "Zq",    "zq",    "Basmati Zq", "Ab Ab", "1",   "100",    "Shirt", "V-S",     "89",    "8957",
            "zzz",   "qzx",   "  rice  ", "Long Long", "x",  "\t",    "Tab\th", "e\u0301",
        };
        const QList<std::optional<qint64>> categories = {std::nullopt, cats[0], cats[2], 999};
        for (const QString& text : texts) {
            for (const auto& category : categories) {
                for (const bool favourites : {false, true}) {
                    const std::string where = "search \"" + text.toStdString() + "\" category " +
                                              std::to_string(category.value_or(0)) + (favourites ? " favourites" : "");
                    ProductQuery q{.categoryId = category, .favouritesOnly = favourites, .search = text};
                    const QList<qint64> plain = referenceIds(ex, q);
                    EXPECT_EQ(ProductRepository::countOf(ex, category, favourites, text), plain.size()) << where;
                    EXPECT_EQ(idsOf(ProductRepository::list(ex, q)), plain) << where;
                    // A page holds the plain list's rows from its offset on, at most its limit.
                    for (const auto& [limit, offset] : {std::pair{50, 0}, {5, 0}, {5, 7}, {50, 100}, {1, 150}}) {
                        q.limit = limit;
                        q.offset = offset;
                        EXPECT_EQ(idsOf(ProductRepository::list(ex, q)), plain.mid(offset, limit))
                            << where << " limit " << limit << " offset " << offset;
                    }
                }
            }
            EXPECT_EQ(ProductRepository::idsOf(ex, std::nullopt, text), referenceIds(ex, {.search = text}))
                << text.toStdString();
        }
    });
}

TEST(ProductQueries, SearchIndexFollowsEveryChangeOfTheProducts) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        QList<qint64> cats;
        seedCatalogue(ex, cats);
        const auto same = [&](const char* step) {
            for (const QString text : {"a", "ri", "Rice", "ab", "Shirt", "Zq", "ſoap", "Kelvin"})
                for (const auto& category : {std::optional<qint64>(), std::optional<qint64>(cats[0])})
                    for (const bool favourites : {false, true}) {
                        const ProductQuery q{.categoryId = category, .favouritesOnly = favourites, .search = text};
                        const QList<qint64> plain = referenceIds(ex, q);
                        EXPECT_EQ(ProductRepository::countOf(ex, category, favourites, text), plain.size())
                            << step << " " << text.toStdString();
                        EXPECT_EQ(idsOf(ProductRepository::list(ex, q)), plain) << step << " " << text.toStdString();
                    }
        };
        same("seeded");
        ProductRepository::deleteMany(ex, ProductRepository::idsOf(ex, std::nullopt, "rice").mid(0, 5));
        ProductRepository::restoreMany(ex, {14, 27});
        ProductRepository::setFavourite(ex, ProductRepository::idsOf(ex, std::nullopt, "ab"), true);
        ProductRepository::setCategory(ex, ProductRepository::idsOf(ex, std::nullopt, "a").mid(0, 40), cats[0]);
        same("bulk edits");
        Product renamed = *ProductRepository::byId(ex, 5);
        renamed.name = "Brand new Rice Zq";
        ProductRepository::save(ex, renamed, photos);
        ProductRepository::deleteCategory(ex, cats[0]);  // its products lose it through the schema
        same("rename and category gone");
        ex.execute("DELETE FROM products WHERE id IN (7, 8, 9)");
        ex.execute("INSERT OR REPLACE INTO products (id, name, created_at, updated_at) VALUES (10, 'Replaced Ab', ?, ?)",
                   {kAt, kAt});
        ex.execute("UPDATE products SET id = 5000 WHERE id = 11");
        same("rows deleted, replaced, renumbered");
    });
}

TEST(ProductQueries, PlansUseTheIndexes) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        QList<qint64> cats;
        seedCatalogue(ex, cats);
        ex.executeScript("ANALYZE");
        const auto plansOf = [&](const std::function<void()>& run) {
            StatementLog log(ex);
            run();
            return log.plans().join(" | ");
        };
        // A scan of the products table itself (not of an index or the search tables).
        const auto fullScan = [](const QString& plan) {
            return QRegularExpression("SCAN products(?!_)(?! USING)").match(plan).hasMatch();
        };
        const auto noFullScan = [&](const QString& plan) {
            return !fullScan(plan) && !plan.contains("TEMP B-TREE FOR ORDER BY");
        };
        // Counting a search reads the index alone or the rows it points at.
        for (const QString text : {"a", "ri", "rice", "ÉCLAIR", "r_ce", "zzz"}) {
            const QString plan = plansOf([&] { ProductRepository::countOf(ex, cats[0], false, text); });
            EXPECT_TRUE(plan.contains("VIRTUAL TABLE INDEX")) << plan.toStdString();
            EXPECT_FALSE(fullScan(plan) || plan.contains("USING INDEX idx_products_search")) << plan.toStdString();
        }
        // A scanned code is read through the barcode index, not by walking the active products.
        const QString byCode = plansOf([&] {
            ProductRepository::allByBarcode(ex, "8901");
            ProductRepository::byBarcode(ex, "8901");
        });
        EXPECT_EQ(byCode.count("USING INDEX idx_products_barcode"), 2) << byCode.toStdString();
        EXPECT_FALSE(byCode.contains("idx_products_search")) << byCode.toStdString();
        // A page of a search with many matches walks the list order; with few, reads them by id.
        const QString dense = plansOf([&] { ProductRepository::list(ex, {.search = "a", .limit = 50}); });
        EXPECT_TRUE(dense.contains("products USING INDEX idx_products_search_order")) << dense.toStdString();
        EXPECT_TRUE(noFullScan(dense)) << dense.toStdString();
        const QString sparse = plansOf([&] { ProductRepository::list(ex, {.search = "Zq", .limit = 50}); });
        EXPECT_TRUE(sparse.contains("SEARCH products USING INTEGER PRIMARY KEY")) << sparse.toStdString();
        EXPECT_FALSE(fullScan(sparse)) << sparse.toStdString();
        const QString inCategory =
            plansOf([&] { ProductRepository::list(ex, {.categoryId = cats[1], .search = "a", .limit = 50}); });
        EXPECT_FALSE(fullScan(inCategory)) << inCategory.toStdString();  // few matches: sorted after reading
        // Plain listings and lookups.
        for (const ProductQuery& q : {ProductQuery{.limit = 50}, ProductQuery{.categoryId = cats[0], .limit = 50},
                                      ProductQuery{.favouritesOnly = true, .limit = 50},
                                      ProductQuery{.withVariants = true, .limit = 50}}) {
            const QString plan = plansOf([&] {
                ProductRepository::list(ex, q);
                ProductRepository::countOf(ex, q.categoryId, q.favouritesOnly, q.search);
            });
            EXPECT_TRUE(noFullScan(plan)) << plan.toStdString();
        }
        const QString lookups = plansOf([&] {
            ProductRepository::byBarcode(ex, "8957");
            ProductRepository::allByBarcode(ex, "8957");
            ProductRepository::byScaleCode(ex, "0042");
            ProductRepository::variantsOf(ex, 1);
        });
        EXPECT_FALSE(fullScan(lookups)) << lookups.toStdString();
        EXPECT_TRUE(lookups.contains("idx_products_barcode")) << lookups.toStdString();
        EXPECT_TRUE(lookups.contains("idx_products_scale_code")) << lookups.toStdString();
    });
}

TEST(ProductQueries, LookupsByIdsCodesAndLists) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 a = seed(ex, {"Ghee", std::nullopt, false, true, QStringLiteral("777")});
        const qint64 b = seed(ex, {"Butter", std::nullopt, false, true, QStringLiteral("777")});
        seed(ex, {"Old ghee", std::nullopt, false, false, QStringLiteral("777")});
        seed(ex, {"Scale 42", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("42")});
        seed(ex, {"Scale 0", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("0")});
        seed(ex, {"Scale 007", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("007")});
        seed(ex, {"Old scale 9", std::nullopt, false, false, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("9")});
        seed(ex, {"Scale 9", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QStringLiteral("9")});
        seed(ex, {"Scale blank", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 50, QString()});

        const struct {
            const char* code;
            std::optional<QString> found;
        } scale[] = {{"0042", "Scale 42"}, {"42", "Scale 42"}, {"000", "Scale 0"}, {" 9 ", "Scale 9"},
                     {"007", std::nullopt}, {"  ", std::nullopt}, {"", std::nullopt}};
        for (const auto& c : scale) {
            const auto p = ProductRepository::byScaleCode(ex, c.code);
            EXPECT_EQ(p ? std::optional<QString>(p->name) : std::nullopt, c.found) << c.code;
            // The same product as reading every product, without the scale-code index.
            const QString item = QString(c.code).trimmed().remove(QRegularExpression("^0+(?=.)"));
            if (item.isEmpty()) continue;
            const std::optional<Row> walked = ex.queryFirst(
                "SELECT name FROM products NOT INDEXED WHERE scale_code = ? AND is_active = 1 LIMIT 1", {item});
            EXPECT_EQ(walked ? std::optional<QString>((*walked)["name"].toText()) : std::nullopt, c.found) << c.code;
        }
        EXPECT_EQ(names(ProductRepository::withScaleCode(ex)), (QStringList{"Scale 0", "Scale 007", "Scale 9", "Scale 42"}));

        EXPECT_EQ(names(ProductRepository::allByBarcode(ex, " 777 ")), (QStringList{"Butter", "Ghee"}));
        EXPECT_TRUE(ProductRepository::allByBarcode(ex, "   ").isEmpty());
        const auto one = ProductRepository::byBarcode(ex, "777");
        ASSERT_TRUE(one);
        EXPECT_TRUE(one->id == a || one->id == b);
        EXPECT_FALSE(ProductRepository::byBarcode(ex, "778"));

        const auto ghee = ProductRepository::byId(ex, a);
        ASSERT_TRUE(ghee);
        EXPECT_EQ(ProductRepository::byUid(ex, *ProductRepository::uidOf(ex, a))->id, a);
        EXPECT_FALSE(ProductRepository::byId(ex, 999));
        EXPECT_FALSE(ProductRepository::uidOf(ex, 999));
        EXPECT_EQ(ProductRepository::byId(ex, 3)->isActive, false);  // inactive rows too

        // 1,200 distinct ids (with repeats and ids without rows) in three queries.
        for (int i = 0; i < 1200; ++i) seed(ex, {QStringLiteral("Bulk %1").arg(i)});
        QList<qint64> ids;
        for (qint64 id = 1; id <= 1210; ++id) ids << id << id;
        StatementLog log(ex);
        const QList<Product> got = ProductRepository::byIds(ex, ids);
        log.stop();
        EXPECT_EQ(got.size(), 1209);
        EXPECT_EQ(log.statements().size(), 3);
        EXPECT_TRUE(ProductRepository::byIds(ex, {}).isEmpty());
    });
}

TEST(ProductQueries, CountsBinsAndAlerts) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 parent = seed(ex, {"Kurta"});
        seed(ex, {"Kurta (S)", std::nullopt, false, true, std::nullopt, parent});
        seed(ex, {"Kurta (M)", std::nullopt, false, true, std::nullopt, parent});
        seed(ex, {"Kurta (L)", std::nullopt, false, false, std::nullopt, parent});
        seed(ex, {"No stock value", std::nullopt, false, true, std::nullopt, std::nullopt, std::nullopt, true});
        seed(ex, {"Low", std::nullopt, false, true, std::nullopt, std::nullopt, 5.0, true});
        seed(ex, {"Negative", std::nullopt, false, true, std::nullopt, std::nullopt, -2.0, true});
        seed(ex, {"Plenty", std::nullopt, false, true, std::nullopt, std::nullopt, 5.5, true});
        seed(ex, {"Untracked low", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false});
        seed(ex, {"Free", std::nullopt, false, true, std::nullopt, std::nullopt, 1.0, false, 0});
        seed(ex, {"Gone free", std::nullopt, false, false, std::nullopt, std::nullopt, 1.0, false, 0});
        seed(ex, {ProductRepository::placeholderName, std::nullopt, false, false});
        ex.execute("UPDATE products SET updated_at = '2025-02-01T00:00:00.000' WHERE name = 'Gone free'");

        EXPECT_EQ(ProductRepository::count(ex), 9);
        EXPECT_EQ(ProductRepository::variantCounts(ex), (QHash<qint64, int>{{parent, 2}}));
        const LowStock low = ProductRepository::lowStock(ex);
        EXPECT_EQ(low.count, 3);
        EXPECT_EQ(names(low.first), (QStringList{"No stock value", "Negative", "Low"}));
        EXPECT_EQ(names(ProductRepository::noPrice(ex)), QStringList{"Free"});
        EXPECT_EQ(ProductRepository::noPriceCount(ex), 1);
        EXPECT_EQ(names(ProductRepository::deleted(ex)), (QStringList{"Gone free", "Kurta (L)"}));
        EXPECT_EQ(ProductRepository::deletedCount(ex), 2);
        EXPECT_EQ(names(ProductRepository::variantsOf(ex, parent)), (QStringList{"Kurta (S)", "Kurta (M)"}));

        category(ex, "b", 1);
        category(ex, "A", 1);
        category(ex, "z", 0);
        QStringList order;
        for (const Category& c : ProductRepository::categories(ex)) order << c.name;
        EXPECT_EQ(order, (QStringList{"z", "A", "b"}));
    });
}
