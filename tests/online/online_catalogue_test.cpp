// What the online page and the QR menu offer of a shop's products, read from a real
// database file.
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "online/menu_service.h"
#include "online/online_shop_service.h"
#include "support/qt_print.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace online_catalogue_test {

// Checks which products reach the online page and the QR menu, in what order and under which keys.
// Each test fills a TempShop database with rows, directly or by way of Kitchen, and runs the
// catalogue code on it inside shop.sync(). namesOf() reduces either kind of result to its names,
// so one comparison settles membership and order together. The expected lists depend on the exact
// rows added, so a new row in a fixture usually means a new expected list and new indexes below
// it.
const QString kAt = QStringLiteral("2025-01-05T09:05:00.000");

// The tests fill this by position, as in {"Thali", 120, mains}, so the order of the fields is part
// of its use. A field put in the middle would shift the later values of those lists, often without
// a compile error, since numbers and flags convert into each other.
struct Item {
    QString name;
    double price = 50;
    std::optional<qint64> category = std::nullopt;
    std::optional<qint64> parent = std::nullopt;
    bool track = false;
    // Null and 0 are stored as different values, and the stock test needs both: a tracked product
    // with no quantity and one with a quantity of zero.
    std::optional<double> stock = std::nullopt;
    bool active = true;
    bool favourite = false;
    // Left null, the row still ends up with a uid of 32 characters, as the Lime Soda check shows.
    // A row without one therefore has to go through dropUid() after the insert.
    std::optional<QString> uid = std::nullopt;
    QString unit = QStringLiteral("pc");
    std::optional<QString> photo = std::nullopt;
};

// Returns the new row's id, which callers pass on as the parent of a variant or hand to dropUid().
qint64 add(Executor& ex, const Item& p) {
    return ex.insert(QStringLiteral("products"), Row{{"uid", p.uid},
                                                     {"name", p.name},
                                                     {"price", p.price},
                                                     {"unit", p.unit},
                                                     {"image_path", p.photo},
                                                     {"category_id", p.category},
                                                     {"parent_id", p.parent},
                                                     {"track_stock", p.track},
                                                     {"stock_qty", p.stock},
                                                     {"is_active", p.active},
                                                     {"is_favourite", p.favourite},
                                                     {"created_at", kAt},
                                                     {"updated_at", kAt}});
}

// A row another device left without a sync uid.
void dropUid(Executor& ex, qint64 id) { ex.execute(QStringLiteral("UPDATE products SET uid = NULL WHERE id = ?"), {id}); }

// Works out the expected key in SQL, apart from the code under test: the uid where there is one,
// otherwise "p" and the row id, so row 42 without a uid gives "p42".
QString keyIn(Executor& ex, qint64 id) {
    return ex.scalar(QStringLiteral("SELECT coalesce(uid, 'p' || id) FROM products WHERE id = ?"), {id}).toText();
}

// The order argument is the category's place in the menu, lowest first. It is independent of the
// id, which follows the order of the inserts.
qint64 addCategory(Executor& ex, const QString& name, int order) {
    return ex.insert(QStringLiteral("categories"), Row{{"name", name}, {"sort_order", order}});
}

// Keeps the array's order and any repeats, so a product listed twice would show up in the
// comparison.
QStringList namesOf(const Json& items) {
    QStringList out;
    for (const Json& i : items) out << QString::fromStdString(i["name"].get<std::string>());
    return out;
}

QStringList namesOf(const QList<MenuDish>& dishes) {
    QStringList out;
    for (const MenuDish& d : dishes) out << d.product.name;
    return out;
}

// A small restaurant: categories, a parent with variants, priceless and deleted rows.
struct Kitchen {
    TempShop shop;
    qint64 starters = 0, mains = 0;
    qint64 thali = 0, plainDosa = 0;

    // Mains is inserted first but has position 2, and Starters comes second with position 1. A
    // menu sorted by category id instead of position would therefore fail the order test.
    Kitchen() {
        shop.sync([this](Executor& ex) {
            mains = addCategory(ex, "Mains", 2);
            starters = addCategory(ex, "Starters", 1);
            // Has variants below it, so it is expected in neither result itself; only its active
            // variants are sold.
            thali = add(ex, {"Thali", 120, mains});
            add(ex, {"Thali Veg", 110, mains, thali});
            add(ex, {"Thali Fish", 180, mains, thali});
            // An inactive variant: the false before the last brace is the active flag, the one in
            // the middle is stock tracking.
            add(ex, {"Thali Old", 150, mains, thali, false, std::nullopt, false});
            // Zero and, in the next row, a negative price cover both ways of having no price to
            // sell at.
            add(ex, {"Water", 0, std::nullopt});
            add(ex, {"Refund", -5, std::nullopt});
            // The small first letter matters. Compared byte by byte, "samosa" would come after
            // "Thali Veg"; without regard to case it belongs between "Plain Dosa" and "Thali
            // Fish".
            dropUid(ex, add(ex, {"samosa", 20, starters}));
            dropUid(ex, add(ex, {"Cutlet", 25, starters}));
            plainDosa = add(ex, {"Plain Dosa", 60, mains, std::nullopt, false, std::nullopt, true, false,
                                 QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("plate"),
                                 QStringLiteral("dosa.jpg")});
            // A category another device has not sent yet.
            ex.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
            add(ex, {"Mystery", 40, 9999});
            // The check is a setting of the connection, so it has to be put back for the inserts
            // that follow.
            ex.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            // The only favourite, with no category either. It leads the page list but gets no such
            // lead in the menu, where the category position decides first.
            add(ex, {"Lime Soda", 30, std::nullopt, std::nullopt, false, std::nullopt, true, true});
            add(ex, {"Deleted", 30, std::nullopt, std::nullopt, false, std::nullopt, false});
        });
    }
};

TEST(OnlinePageProducts, PricedProductsAndVariantsInListOrderWithTheirKeys) {
    Kitchen k;
    const Json items = k.shop.sync([](Executor& ex) { return OnlineShopService::pageProducts(ex, false); });
    // Favourites first, then by name without regard to case; no priceless, deleted or
    // parent rows, the variants in their place.
    EXPECT_EQ(namesOf(items), (QStringList{"Lime Soda", "Cutlet", "Mystery", "Plain Dosa", "samosa", "Thali Fish",
                                           "Thali Veg"}));
    const Json& dosa = items[3];
    // Compares the whole text, so the order of the keys, the price written as 60.0 and the absence
    // of further fields, such as the photo, are all fixed here.
    EXPECT_EQ(dosa.dump(), R"({"id":"0123456789abcdef0123456789abcdef","name":"Plain Dosa","price":60.0,)"
                           R"("unit":"plate","category":"Mains","inStock":true})");
    const Json& cutlet = items[1];
    // Cutlet lost its uid in Kitchen, so its key must be "p" and its row id. The id is looked up,
    // which keeps the check free of the insert order.
    EXPECT_EQ(cutlet["id"], "p" + std::to_string(k.shop.sync([](Executor& ex) {
                                return ex.scalar("SELECT id FROM products WHERE name = 'Cutlet'").toInt();
                            })));
    // Lime Soda was added without a uid, so this length shows that one was filled in on insert and
    // that the page uses it before the fallback.
    EXPECT_EQ(items[0]["id"].get<std::string>().size(), 32u);
    EXPECT_EQ(items[2]["category"], "");  // an unknown category
    EXPECT_EQ(items[0]["category"], "");  // none
}

// Holds the row-by-row walk against ProductRepository::list(), field by field. Variants are asked
// for in the list because the walk delivers them too; without them the sizes would differ.
TEST(OnlinePageProducts, TheWalkReadsTheListedFieldsInEitherOrder) {
    Kitchen k;
    ProductQuery all;
    all.withVariants = true;
    const QList<Product> listed = k.shop.sync([all](Executor& ex) { return ProductRepository::list(ex, all); });
    for (const ListedOrder order : {ListedOrder::list, ListedOrder::stored}) {
        SCOPED_TRACE(order == ListedOrder::list ? "list order" : "stored order");
        QList<ListedProduct> walked = k.shop.sync([order](Executor& ex) {
            QList<ListedProduct> out;
            ProductRepository::forEachListed(ex, order, [&](const ListedProduct& p) {
                // Copies the row out and returns true to go on to the next one.
                out.append(p);
                return true;
            });
            return out;
        });
        // Stored order differs from list order here; the ranks put the rows back.
        std::stable_sort(walked.begin(), walked.end(),
                         [](const ListedProduct& a, const ListedProduct& b) { return a.rank < b.rank; });
        ASSERT_EQ(walked.size(), listed.size());
        for (qsizetype i = 0; i < listed.size(); ++i) {
            const Product& a = listed[i];
            const ListedProduct& b = walked[i];
            SCOPED_TRACE(a.name.toStdString());
            // Ranks must run 0, 1, 2 and so on without gaps or repeats. Sorting alone would hide a
            // gap, so the number itself is compared.
            EXPECT_EQ(b.rank, i);
            EXPECT_EQ(b.id, a.id.value());
            EXPECT_EQ(b.name, a.name);
            EXPECT_EQ(b.price, a.price);
            EXPECT_EQ(b.unit, a.unit);
            EXPECT_EQ(b.categoryId, a.categoryId);
            EXPECT_EQ(b.stockQty, a.stockQty);
            EXPECT_EQ(b.trackStock, a.trackStock);
            EXPECT_EQ(b.imagePath, a.imagePath);
            // Product is not used for the uid here; a separate lookup by id gives the value to
            // compare with.
            EXPECT_EQ(b.uid, k.shop.sync([id = b.id](Executor& ex) { return ProductRepository::uidOf(ex, id); }));
        }
    }
}

// Out of stock means tracked and with a quantity that is missing, zero or below. The half unit of
// "Tracked some" still counts as stock, and untracked products stay in stock even at -3.
TEST(OnlinePageProducts, HidingOutOfStockOnlyForTrackedStock) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        add(ex, {"Tracked none", 10, std::nullopt, std::nullopt, true, std::nullopt});
        add(ex, {"Tracked zero", 10, std::nullopt, std::nullopt, true, 0.0});
        add(ex, {"Tracked minus", 10, std::nullopt, std::nullopt, true, -2.0});
        add(ex, {"Tracked some", 10, std::nullopt, std::nullopt, true, 0.5});
        add(ex, {"Untracked zero", 10, std::nullopt, std::nullopt, false, 0.0});
        add(ex, {"Untracked minus", 10, std::nullopt, std::nullopt, false, -3.0});
    });
    // With hiding off, all six rows come back and only their inStock flag tells them apart; with
    // hiding on, the three that are out are gone.
    const Json all = shop.sync([](Executor& ex) { return OnlineShopService::pageProducts(ex, false); });
    QStringList out;
    for (const Json& i : all)
        if (!i["inStock"].get<bool>()) out << QString::fromStdString(i["name"].get<std::string>());
    EXPECT_EQ(out, (QStringList{"Tracked minus", "Tracked none", "Tracked zero"}));
    const Json shown = shop.sync([](Executor& ex) { return OnlineShopService::pageProducts(ex, true); });
    EXPECT_EQ(namesOf(shown), (QStringList{"Tracked some", "Untracked minus", "Untracked zero"}));
}

// The limit of 3000 must count rows after filtering. If it cut the list first, the free and
// sold-out rows would use up places and the last name would come before "Item 2999".
TEST(OnlinePageProducts, TheFirstThreeThousandThatQualify) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // One transaction covers 4319 inserts: 3500 items, 500 free ones, 318 out of stock and the
        // favourite. Without it each insert would be a commit of its own.
        ex.transaction([](Executor& tx) {
            for (int i = 1; i <= 3500; ++i) {
                add(tx, {QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0')), 10});
                // Rows that do not qualify, spread through the list, take no place.
                if (i % 7 == 0) add(tx, {QStringLiteral("Item %1 free").arg(i, 4, 10, QLatin1Char('0')), 0});
                if (i % 11 == 0)
                    add(tx, {QStringLiteral("Item %1 out").arg(i, 4, 10, QLatin1Char('0')), 10, std::nullopt,
                             std::nullopt, true, 0.0});
            }
            add(tx, {"Zz favourite", 10, std::nullopt, std::nullopt, false, std::nullopt, true, true});
            dropUid(tx, 42);
        });
    });
    const Json items = shop.sync([](Executor& ex) { return OnlineShopService::pageProducts(ex, true); });
    ASSERT_EQ(items.size(), 3000u);
    EXPECT_EQ(items[0]["name"], "Zz favourite");
    EXPECT_EQ(items[1]["name"], "Item 0001");
    // The favourite takes the first of the 3000 places, leaving 2999 for the numbered items; the
    // zero-padded numbers make name order the same as number order.
    EXPECT_EQ(items[2999]["name"], "Item 2999");
    // The extra rows push ids ahead of the item numbers. Counting ids from 1, 34 items, 4 free and
    // 3 sold-out rows come before it, so row 42 is "Item 0035". Looking the name up spares the
    // test that sum.
    const std::string row42 =
        shop.sync([](Executor& ex) { return ex.scalar("SELECT name FROM products WHERE id = 42").toText(); }).toStdString();
    int found = 0;
    for (const Json& i : items)
        if (i["name"] == row42) {
            EXPECT_EQ(i["id"], "p42");
            ++found;
        }
    EXPECT_EQ(found, 1) << row42;
}

// Hidden dishes stay in the result and are only marked, so the caller can still show them for
// editing. A dish counts as hidden through its own key or through its category's name.
TEST(MenuDishes, ByCategoryPositionThenNameWithUnknownLastAndHiddenMarked) {
    Kitchen k;
    MenuPageSettings menu;
    menu.hiddenCategories = {"Starters"};
    menu.hidden = {"0123456789abcdef0123456789abcdef"};
    // The second key, "p1", belongs to none of the listed dishes, and the loop below checks that
    // it marks none of them as sold out.
    menu.soldOut = {"0123456789abcdef0123456789abcdef", "p1"};
    // The result has to be assigned back: withVeg() hands over changed settings as its return
    // value.
    menu = menu.withVeg("0123456789abcdef0123456789abcdef", MenuVeg::veg);
    const QList<MenuDish> dishes = k.shop.sync([menu](Executor& ex) { return MenuService::dishes(ex, menu); });
    // Starters at position 1, Mains at position 2, then the dishes without a known category.
    // Within each group the name decides, ignoring case.
    EXPECT_EQ(namesOf(dishes), (QStringList{"Cutlet", "samosa", "Plain Dosa", "Thali Fish", "Thali Veg", "Lime Soda",
                                            "Mystery"}));
    for (const MenuDish& d : dishes) {
        SCOPED_TRACE(d.product.name.toStdString());
        const bool starter = d.category == "Starters";
        const bool dosa = d.product.name == "Plain Dosa";
        EXPECT_EQ(d.hidden, starter || dosa);
        EXPECT_EQ(d.soldOut, dosa);
        EXPECT_EQ(d.veg, dosa ? MenuVeg::veg : MenuVeg::none);
        EXPECT_EQ(d.product.hasImage(), dosa);
        if (dosa) {
            EXPECT_EQ(d.product.price, 60);
        }
        const qint64 id = d.product.id;
        EXPECT_EQ(d.id, k.shop.sync([id](Executor& ex) { return keyIn(ex, id); }));
    }
    EXPECT_EQ(dishes.last().category, "");
    // Hiding a category leaves its dishes' own keys alone.
    EXPECT_EQ(menu.hidden.size(), 1u);
}

// The three spellings of chai are equal once in lower case, so only a tie rule that keeps the list
// order gives a fixed result.
TEST(MenuDishes, DishesOfOneNameKeepTheListOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        add(ex, {"Chai", 10});
        add(ex, {"CHAI", 12});
        add(ex, {"Bun", 15});
        add(ex, {"chai", 14, std::nullopt, std::nullopt, false, std::nullopt, true, true});
    });
    const QList<MenuDish> dishes = shop.sync([](Executor& ex) { return MenuService::dishes(ex, {}); });
    // One name in lower case: the favourite first, then as the rows were added.
    EXPECT_EQ(namesOf(dishes), (QStringList{"Bun", "chai", "Chai", "CHAI"}));
}

}  // namespace online_catalogue_test
