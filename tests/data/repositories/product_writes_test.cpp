/*
 * Checks what writing products and categories leaves behind: the stored rows, the operations put
 * in the sync journal and the photo files on disk. Each database test works in its own temporary
 * shop and calls startSync at the point from which operations should be recorded. Many then empty
 * sync_ops between steps, so that the next assertion sees the operations of one write alone. Stock
 * is followed as a change against the figure the user was shown, and photo removal is followed
 * through commits and rollbacks.
 */
#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/sales_repository.h"
#include "shop_seed.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <QFile>
#include <gtest/gtest.h>

#include <limits>

using namespace ShopSeed;

namespace {

// The id stays unset, so saving the result inserts a new product. The price of 40 is relied on
// later: a rise of 10 per cent on it is expected to give 44.
Product newProduct(const QString& name, bool track = false, std::optional<double> stock = std::nullopt) {
    Product p;
    p.name = name;
    p.price = 40;
    p.trackStock = track;
    p.stockQty = stock;
    return p;
}

// Records a sale of one line at 10 a unit, paid in full in cash, so the totals agree: a quantity
// of 2 gives 20 in each amount. The line total has to be set before the item is copied into the
// sale. For a tracked product the sale also lowers the stored stock.
void sell(Executor& ex, qint64 productId, double qty) {
    SaleItem it;
    it.productId = productId;
    it.name = QStringLiteral("Item");
    it.qty = qty;
    it.unitPrice = 10;
    it.lineTotal = qty * 10;
    Sale s;
    s.subtotal = s.total = s.paidAmount = s.cashAmount = it.lineTotal;
    s.items = {it};
    SalesRepository::create(ex, s, QStringLiteral("INV-"));
}

// The name must be one that photos.file() accepts, because its result is dereferenced unchecked.
// The file is closed when f goes out of scope, before the caller looks at the returned path.
QString writePhoto(const ProductImages& photos, const QString& name) {
    const QString path = *photos.file(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("jpg");
    return path;
}

// Read before and after a write, this shows whether the write stamped the row as edited.
QString updatedAt(Executor& ex, qint64 id) {
    return ex.scalar("SELECT updated_at FROM products WHERE id = ?", {id}).toText();
}

}  // namespace

// The product and its stock travel as two operations, because a stock figure sent inside the
// product would overwrite changes made elsewhere, while a difference can be added to whatever is
// stored.
TEST(ProductWrites, AStockChangeJournalsTheProductThenTheStockUnderASecondStamp) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        startSync(ex);
        const qint64 id = ProductRepository::save(ex, newProduct("Rice", true, 10.0), photos);
        auto ops = journalOps(ex);
        // ASSERT leaves the lambda when the list differs, so the indexing of ops below cannot run
        // past its end.
        ASSERT_EQ(opTypes(ex), (QStringList{"prod.put", "stock"}));
        // A new product has no earlier stock, so its opening 10 is sent whole as the change.
        EXPECT_EQ(ops[1].payload["d"], 10.0);
        EXPECT_FALSE(ops[0].payload.contains("stock_qty"));

        Product shown = *ProductRepository::byId(ex, id);
        Product typed = shown;
        typed.stockQty = 7;
        // Emptying the journal makes the next operations start at index 0 again; the clock is not
        // reset by it, so the clocks are compared with each other and not with fixed numbers.
        ex.execute("DELETE FROM sync_ops");
        // The last argument is the stock the form showed. The change is typed less shown, 7 - 10 =
        // -3, and that is what goes into the journal.
        ProductRepository::save(ex, typed, photos, shown.stockQty);
        ops = journalOps(ex);
        ASSERT_EQ(opTypes(ex), (QStringList{"prod.put", "stock"}));
        EXPECT_EQ(ops[1].clock, ops[0].clock + 1);
        // Both operations carry the same "u", which ties the stock change to its product.
        EXPECT_EQ(ops[1].payload, (nlohmann::ordered_json{{"u", ops[0].payload["u"]}, {"d", -3.0}}));
        EXPECT_DOUBLE_EQ(stockOf(ex, id), 7);
        // The row keeps the clock of the product operation, not the later one of the stock
        // operation.
        const Row row = *ex.queryFirst("SELECT ver, ver_dev FROM products WHERE id = ?", {id});
        EXPECT_EQ(row["ver"].toInt(), ops[0].clock);
        EXPECT_EQ(row["ver_dev"].toText(), "aaaaaaaaaaaa");

        // A new product that does not track stock sends no stock, whatever its field holds.
        ex.execute("DELETE FROM sync_ops");
        // The 12 in the stock field is ignored because tracking is off, so a single product
        // operation is expected.
        ProductRepository::save(ex, newProduct("Tea", false, 12.0), photos);
        EXPECT_EQ(opTypes(ex), QStringList{"prod.put"});
    });
}

// Follows one product through a form that was opened before a sale: loaded keeps the old stock of
// 10 while the database has moved on to 8.
TEST(ProductWrites, ASaveNeverWritesBackAStaleStock) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        startSync(ex);
        const qint64 id = ProductRepository::save(ex, newProduct("Rice", true, 10.0), photos);
        const Product loaded = *ProductRepository::byId(ex, id);
        sell(ex, id, 2);  // sold while the form was open
        ASSERT_DOUBLE_EQ(stockOf(ex, id), 8);

        // The form changes the price only: the sale keeps its stock, no "stock" is sent.
        Product priced = loaded;
        // The copy still holds the stock of 10 and the save is told that 10 was shown, so the
        // difference is 0 and the stored 8 must stay.
        priced.price = 45;
        ex.execute("DELETE FROM sync_ops");
        ProductRepository::save(ex, priced, photos, loaded.stockQty);
        EXPECT_DOUBLE_EQ(stockOf(ex, id), 8);
        EXPECT_EQ(opTypes(ex), QStringList{"prod.put"});

        // Typing 7 over the 10 shown takes 3 off what is stored now.
        Product counted = loaded;
        counted.price = 45;
        counted.stockQty = 7;
        ex.execute("DELETE FROM sync_ops");
        // 7 typed over 10 is a change of -3, applied to the stored 8, which gives 5. Storing the
        // typed 7 as it stands would lose the sale of 2.
        ProductRepository::save(ex, counted, photos, loaded.stockQty);
        EXPECT_DOUBLE_EQ(stockOf(ex, id), 5);
        ASSERT_EQ(opTypes(ex), (QStringList{"prod.put", "stock"}));
        EXPECT_EQ(journalOps(ex)[1].payload["d"], -3.0);

        // Without a shown stock (bulk tools, imports) the stored stock stays.
        Product stale = loaded;
        stale.name = "Rice 1kg";
        // The stale copy holds 10 and no shown stock is passed, so there is nothing to measure a
        // change against. The new name is saved and the stock stays at 5.
        ProductRepository::saveAll(ex, QList<Product>{stale});
        EXPECT_DOUBLE_EQ(stockOf(ex, id), 5);

        // Saving what is stored changes nothing and sends nothing.
        ex.execute("DELETE FROM sync_ops");
        const QString before = updatedAt(ex, id);
        // The clock is compared as well as the journal, because a save that changes nothing must
        // not use up a stamp either.
        const qint64 clock = AppDatabase::getMetaInt(ex, "sync_clock");
        const Product same = *ProductRepository::byId(ex, id);
        ProductRepository::save(ex, same, photos, same.stockQty);
        ProductRepository::saveAll(ex, QList<Product>{same});
        EXPECT_TRUE(journalOps(ex).isEmpty());
        EXPECT_EQ(updatedAt(ex, id), before);
        EXPECT_EQ(AppDatabase::getMetaInt(ex, "sync_clock"), clock);
    });
}

// Each refused write must give its exact sentence and leave no trace in the products, the
// categories or the journal. All cases run against the same stored product, so a write that
// slipped through would also upset the cases after it.
TEST(ProductWrites, RefusesBadFiguresAndRowsThatAreGone) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        startSync(ex);
        const qint64 id = ProductRepository::save(ex, newProduct("Rice", true, 10.0), photos);
        const qint64 cat = ProductRepository::saveCategory(ex, {std::nullopt, "Grocery", 0});
        const Product rice = *ProductRepository::byId(ex, id);
        // The set-up has filed operations of its own; without this the check for an empty journal
        // would fail in the first case.
        ex.execute("DELETE FROM sync_ops");
        // Builds a copy of the stored product with one field spoiled. The copy keeps the id of
        // Rice, so saving it is an update unless the change replaces the id.
        const auto with = [&](const std::function<void(Product&)>& change) {
            Product p = rice;
            change(p);
            return p;
        };
        // The stock limit in the sentences is 1,00,00,00,000, which is 1e9, and both 1e12 and 5e9
        // lie beyond it. In the case where one of many is gone, a valid new product comes first in
        // the list, so the product count also proves that a batch is saved whole or not at all.
        const struct {
            const char* name;
            std::function<void()> write;
            QString sentence;
        } cases[] = {
            {"price not a number", [&] { ProductRepository::save(ex, with([](Product& p) { p.price = kNaN; }), photos); },
             "The price of Rice is not a number. Correct it and save the product again."},
            {"infinite cost", [&] { ProductRepository::save(ex, with([](Product& p) { p.cost = kInf; }), photos); },
             "The cost of Rice is not a number. Correct it and save the product again."},
            {"absurd stock", [&] { ProductRepository::save(ex, with([](Product& p) { p.stockQty = 1e12; }), photos); },
             "The stock of Rice is too large to be right (beyond 1,00,00,00,000). Correct it and save the product again."},
            {"shown stock not a number", [&] { ProductRepository::save(ex, rice, photos, kNaN); },
             "The stock shown of Rice is not a number. Correct it and save the product again."},
            {"GST above 100", [&] { ProductRepository::save(ex, with([](Product& p) { p.gstRate = 101; }), photos); },
             "The GST rate of Rice must be between 0 and 100 per cent."},
            {"GST below 0", [&] { ProductRepository::saveAll(ex, QList<Product>{with([](Product& p) { p.gstRate = -1; })}); },
             "The GST rate of Rice must be between 0 and 100 per cent."},
            {"a product that is gone", [&] { ProductRepository::save(ex, with([](Product& p) { p.id = 999; }), photos); },
             "This product is no longer here."},
            {"one of many is gone",
             [&] { ProductRepository::saveAll(ex, QList<Product>{newProduct("New"), with([](Product& p) { p.id = 999; })}); },
             "This product is no longer here."},
            {"a category that is gone", [&] { ProductRepository::saveCategory(ex, {999, "Gone", 0}); },
             "This category is no longer here."},
            {"moving to a category that is gone", [&] { ProductRepository::setCategory(ex, {id}, 999); },
             "This category is no longer here."},
            {"GST rate for many", [&] { ProductRepository::setGstRate(ex, {id}, kNaN); },
             "The GST rate is not a number. Enter a rate between 0 and 100."},
            {"price change", [&] { ProductRepository::changePrices(ex, {id}, {kInf, true, false, false}); },
             "The price change is not a number. Enter the change again."},
            {"stock adjustment", [&] { ProductRepository::adjustStock(ex, id, 5e9); },
             "The stock change is too large to be right (beyond 1,00,00,00,000). Enter the quantity again."},
            {"variant stock", [&] { ProductRepository::addVariants(ex, rice, {"S"}, {}, std::nullopt, kNaN); },
             "The stock of each new variant is not a number. Correct it and add the sizes and colours again."},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(refusal(c.write), c.sentence) << c.name;
            // The whole record is compared, so a change to a field other than the spoiled one is
            // noticed too.
            EXPECT_EQ(*ProductRepository::byId(ex, id), rice) << c.name;
            EXPECT_EQ(count(ex, "products"), 1) << c.name;
            EXPECT_EQ(ProductRepository::categories(ex).size(), 1) << c.name;
            EXPECT_TRUE(journalOps(ex).isEmpty()) << c.name;
        }
        // The count alone would accept a replaced category, so the id is checked to be the one
        // saved at the start.
        EXPECT_EQ(ProductRepository::categories(ex)[0].id, cat);
    });
}

// A category edit or delete must journal the category alone; the product linked to it gets no
// operation and no new edit time.
TEST(ProductWrites, CategoriesSaveAndDeleteWithOnlyTheirOwnOperations) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        startSync(ex);
        const qint64 cat = ProductRepository::saveCategory(ex, {std::nullopt, "Grocery", 2});
        Product p = newProduct("Rice");
        p.categoryId = cat;
        const qint64 id = ProductRepository::save(ex, p, photos);
        // Saving with an id updates that category and returns the same id.
        EXPECT_EQ(ProductRepository::saveCategory(ex, {cat, "Groceries", 1}), cat);
        ASSERT_EQ(opTypes(ex), (QStringList{"cat.put", "prod.put", "cat.put"}));
        EXPECT_EQ(journalOps(ex)[2].payload["name"], "Groceries");
        // The identifier is taken from the first operation now, because the journal is emptied
        // before the delete that must name it.
        const QString catUid = QString::fromStdString(journalOps(ex)[0].payload["u"].get<std::string>());

        ex.execute("DELETE FROM sync_ops");
        const QString before = updatedAt(ex, id);
        ProductRepository::deleteCategory(ex, cat);
        // While sync is on the category stays as a tombstone that keeps the product's link.
        EXPECT_TRUE(ProductRepository::categories(ex).isEmpty());
        // The list of categories leaves the deleted one out, yet the product still holds its id.
        EXPECT_EQ(ProductRepository::byId(ex, id)->categoryId, cat);
        EXPECT_EQ(updatedAt(ex, id), before);
        const auto ops = journalOps(ex);
        ASSERT_EQ(opTypes(ex), QStringList{"cat.del"});
        EXPECT_EQ(ops[0].payload, (nlohmann::ordered_json{{"u", catUid.toStdString()}}));
        ProductRepository::deleteCategory(ex, cat);  // already gone: nothing more
        EXPECT_EQ(journalOps(ex).size(), 1);
    });
}

TEST(ProductWrites, PriceChangeApply) {
    const struct {
        // After the amount come three flags: raise or lower, per cent or flat amount, round to a
        // whole number or not. {10, true, true, true} on 47.30 gives 52.03, rounded to 52; {10,
        // false, true, false} on 9.99 gives 8.991, kept as 8.99.
        PriceChange change;
        double old;
        // No value means that no usable price comes out: the old price is 0 or not a number, the
        // amount is 0, negative or not a number, or the result would be 0 or less, as with 50 off
        // 40 or 100 per cent off. A rounded result equal to the old price is still returned: 10
        // less 0.4 is 9.6, which rounds to 10.
        std::optional<double> price;
    } cases[] = {
        {{10, true, true, true}, 47.30, 52},       {{10, true, true, false}, 47.30, 52.03},
        {{50, false, false, false}, 40, std::nullopt}, {{5, true, false, false}, 0, std::nullopt},
        {{0, true, false, false}, 40, std::nullopt},   {{-5, true, false, false}, 40, std::nullopt},
        {{2.5, false, false, false}, 40, 37.5},     {{10, false, true, false}, 9.99, 8.99},
        {{0.5, true, false, true}, 10, 11},        {{0.4, false, false, true}, 10, 10},
        {{100, false, true, false}, 40, std::nullopt}, {{kNaN, true, false, false}, 40, std::nullopt},
        {{5, true, false, false}, kNaN, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.change.apply(c.old), c.price) << c.change.amount << " on " << c.old;
}

// The number returned by each bulk edit is the number of rows that really changed, and the journal
// must gain exactly that many operations.
TEST(ProductWrites, BulkEditsChangeOnlyWhatDiffersWithOneOperationEach) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        startSync(ex);
        Product a = newProduct("A");
        a.price = 47.30;
        a.isFavourite = true;
        const qint64 ia = ProductRepository::save(ex, a, photos);
        Product b = newProduct("B");
        b.price = 0;
        const qint64 ib = ProductRepository::save(ex, b, photos);
        const qint64 ic = ProductRepository::save(ex, newProduct("C"), photos);
        const qint64 cat = ProductRepository::saveCategory(ex, {std::nullopt, "Grocery", 0});
        ex.execute("DELETE FROM sync_ops");

        // A is a favourite already, so there is nothing to write or send.
        EXPECT_EQ(ProductRepository::setFavourite(ex, {ia}, true), 0);
        EXPECT_TRUE(journalOps(ex).isEmpty());
        const QString before = updatedAt(ex, ib);
        // A is already set, B is listed twice but counts once, and 999 does not exist, so one row
        // changes.
        EXPECT_EQ(ProductRepository::setFavourite(ex, {ia, ib, ib, 999}, true), 1);
        EXPECT_EQ(updatedAt(ex, ib), before);  // a favourite is no edit of the product
        EXPECT_EQ(ProductRepository::toggleFavourite(ex, ia, false), 1);
        EXPECT_EQ(ProductRepository::setGstRate(ex, {ia, ib, ic}, std::nullopt), 0);
        EXPECT_EQ(ProductRepository::setGstRate(ex, {ia, ib}, 12), 2);
        // A goes from 47.30 to 52 and C from 40 to 44, both rounded. B is left out of the count
        // because a price of 0 gives no new price.
        EXPECT_EQ(ProductRepository::changePrices(ex, {ia, ib, ic}, {10, true, true, true}), 2);  // B is priced 0
        EXPECT_EQ(ProductRepository::byId(ex, ia)->price, 52);
        EXPECT_EQ(ProductRepository::byId(ex, ic)->price, 44);
        // 60 off 52 would fall below zero, so the product is skipped and keeps its price; the edit
        // is not refused.
        EXPECT_EQ(ProductRepository::changePrices(ex, {ia}, {60, false, false, false}), 0);
        EXPECT_EQ(ProductRepository::byId(ex, ia)->price, 52);
        EXPECT_EQ(ProductRepository::setCategory(ex, {ia, ic}, cat), 2);
        EXPECT_EQ(ProductRepository::setCategory(ex, {ia}, cat), 0);
        EXPECT_EQ(ProductRepository::setCategory(ex, {ia}, std::nullopt), 1);
        const auto ops = journalOps(ex);
        // The terms follow the edits that changed something: favourite 1, toggle 1, GST rate 2,
        // prices 2, category set 2, category cleared 1, nine in all.
        EXPECT_EQ(ops.size(), 1 + 1 + 2 + 2 + 2 + 1);
        for (const JournalOp& op : ops) EXPECT_EQ(op.type, "prod.put");
        for (qsizetype i = 1; i < ops.size(); ++i) EXPECT_EQ(ops[i].clock, ops[i - 1].clock + 1);  // a stamp each
    });
}

// Deleting clears the active mark and keeps the row, which is why a deleted product can be
// restored and the placeholder can still be read by its id.
TEST(ProductWrites, DeletingTakesVariantsAndRestoringBringsBackOnlyWhatIsGiven) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        const qint64 parent = ProductRepository::save(ex, newProduct("Shirt"), photos);
        const Product shirt = *ProductRepository::byId(ex, parent);
        EXPECT_EQ(ProductRepository::addVariants(ex, shirt, {"S", "M"}, {}, std::nullopt, 0), 2);
        const qint64 other = ProductRepository::save(ex, newProduct("Cap"), photos);
        // The placeholder is inserted directly as an inactive row, to show later that a restore
        // leaves it inactive even when its id is given.
        const qint64 stand = ex.insert("products", Row{{"name", ProductRepository::placeholderName}, {"is_active", 0},
                                                       {"created_at", kAt}, {"updated_at", kAt}});
        // Sync starts after the set-up, so the journal holds nothing but the operations of the
        // deletes and restores below.
        startSync(ex);

        // The result counts the product asked for, 1, while the journal shows three operations:
        // the shirt and its two sizes.
        EXPECT_EQ(ProductRepository::deleteOne(ex, parent), 1);
        EXPECT_EQ(ProductRepository::variantsOf(ex, parent).size(), 0);
        EXPECT_EQ(ProductRepository::count(ex), 1);
        EXPECT_EQ(opTypes(ex), (QStringList{"prod.put", "prod.put", "prod.put"}));
        EXPECT_EQ(ProductRepository::deleteMany(ex, {parent, other, other}), 1);  // the parent was already deleted
        // Of the two ids given only the shirt comes back. Its sizes are not brought back with it;
        // they would have to be named themselves.
        EXPECT_EQ(ProductRepository::restoreMany(ex, {parent, stand}), 1);
        EXPECT_EQ(ProductRepository::count(ex), 1);  // the shirt, without its sizes
        EXPECT_FALSE(ProductRepository::byId(ex, stand)->isActive);
        EXPECT_EQ(ProductRepository::deleteAll(ex, false), 1);
        EXPECT_EQ(ProductRepository::count(ex), 0);
    });
}

// Sets up one product for each reason to keep or remove it, then purges twice: first in a
// transaction that is undone, then for good.
TEST(ProductWrites, PurgeRemovesOnlyOldUnreferencedProductsAndTheirPhotosAfterCommit) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    photos.init();
    shop.sync([&](Executor& ex) {
        // Makes a product with a photo that looks deleted the given number of days ago. The age is
        // written by a direct UPDATE after the save, since it has to lie in the past.
        const auto deletedDaysAgo = [&](const QString& name, int days, std::optional<qint64> parent = std::nullopt) {
            Product p = newProduct(name);
            p.parentId = parent;
            p.imagePath = "p_" + name + ".jpg";
            writePhoto(photos, *p.imagePath);
            const qint64 id = ProductRepository::save(ex, p, photos);
            ex.execute("UPDATE products SET is_active = 0, updated_at = ? WHERE id = ?",
                       {isoString(QDateTime::currentDateTime().addDays(-days)), id});
            return id;
        };
        // With 31 days removed and 29 days kept, the two products hold the age limit between them.
        const qint64 old = deletedDaysAgo("old", 31);
        // A stock batch does not protect its product: this one must go together with the old
        // product.
        ex.insert("stock_batches", Row{{"product_id", old}, {"qty", 2.0}, {"received_at", kAt}, {"created_at", kAt}});
        const qint64 recent = deletedDaysAgo("recent", 29);
        const qint64 sold = deletedDaysAgo("sold", 400);
        sell(ex, sold, 1);
        // The product is marked deleted again after the sale, so that the sale line, and not an
        // active mark, is what stands against its removal.
        ex.execute("UPDATE products SET is_active = 0 WHERE id = ?", {sold});
        // Keeps the product made for each kind of line under the name of its table, for the
        // inserts and checks that follow.
        QHash<QString, qint64> onLines;
        for (const char* table : {"purchase_items", "return_items", "purchase_return_items"}) {
            const qint64 id = deletedDaysAgo(table, 60);
            onLines.insert(table, id);
        }
        ex.execute("INSERT INTO suppliers (name, created_at) VALUES ('S', ?)", {kAt});
        ex.execute("INSERT INTO purchases (bill_date, created_at) VALUES (?, ?)", {kAt, kAt});
        // The purchase id of 1 is right because the shop is new and this is its first purchase;
        // the two kinds of return below count on the same.
        ex.execute("INSERT INTO purchase_items (purchase_id, product_id, name) VALUES (1, ?, 'x')",
                   {onLines["purchase_items"]});
        ex.execute("INSERT INTO returns (return_no, created_at) VALUES ('R-1', ?)", {kAt});
        ex.execute("INSERT INTO return_items (return_id, product_id, name) VALUES (1, ?, 'x')", {onLines["return_items"]});
        ex.execute("INSERT INTO purchase_returns (return_no, created_at) VALUES ('PR-1', ?)", {kAt});
        ex.execute("INSERT INTO purchase_return_items (purchase_return_id, product_id, name) VALUES (1, ?, 'x')",
                   {onLines["purchase_return_items"]});
        // This parent is old enough to go, but the variant saved next is still active and must
        // keep it.
        const qint64 keptParent = deletedDaysAgo("keptParent", 60);
        const qint64 liveVariant = ProductRepository::save(ex, [&] {
            Product v = newProduct("live variant");
            v.parentId = keptParent;
            return v;
        }(), photos);
        // Parent and variant are both deleted and old, so neither may hold the other back and both
        // must go in the same purge.
        const qint64 goneParent = deletedDaysAgo("goneParent", 60);
        const qint64 goneVariant = deletedDaysAgo("goneVariant", 45, goneParent);
        // The placeholder is inactive and far older than the limit, with no line pointing to it,
        // and still has to stay.
        const qint64 stand = ex.insert("products", Row{{"name", ProductRepository::placeholderName}, {"is_active", 0},
                                                       {"created_at", kAt}, {"updated_at", "2020-01-01T00:00:00.000"}});

        // Inside a transaction that rolls back nothing is removed, no photo is touched.
        try {
            ex.transaction([&](Executor& tx) {
                // The three are old, goneParent and goneVariant. The exception then undoes their
                // removal, so the second purge must find the same three again.
                EXPECT_EQ(ProductRepository::purgeDeleted(tx, photos), 3);
                throw std::runtime_error("undo");
            });
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(ProductRepository::byId(ex, old));
        EXPECT_TRUE(QFile::exists(*photos.file("p_old.jpg")));

        // Sync starts just before the real purge, so an empty journal afterwards shows that
        // purging sends no operations.
        startSync(ex);
        EXPECT_EQ(ProductRepository::purgeDeleted(ex, photos), 3);
        EXPECT_TRUE(journalOps(ex).isEmpty());
        for (const qint64 id : {old, goneParent, goneVariant}) EXPECT_FALSE(ProductRepository::byId(ex, id)) << id;
        for (const qint64 id : {recent, sold, keptParent, liveVariant, stand, onLines["purchase_items"],
                                onLines["return_items"], onLines["purchase_return_items"]})
            EXPECT_TRUE(ProductRepository::byId(ex, id)) << id;
        EXPECT_EQ(count(ex, "stock_batches"), 0);
        for (const char* name : {"old", "goneParent", "goneVariant"})
            EXPECT_FALSE(QFile::exists(*photos.file(QStringLiteral("p_%1.jpg").arg(name)))) << name;
        for (const char* name : {"recent", "sold", "keptParent"})
            EXPECT_TRUE(QFile::exists(*photos.file(QStringLiteral("p_%1.jpg").arg(name)))) << name;
    });
}

// A deleted file cannot be rolled back, so the old photo may go only when the row that stopped
// naming it is certain to stay that way.
TEST(ProductWrites, ReplacedPhotoGoesOnlyOnceTheOutermostTransactionCommits) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    photos.init();
    shop.sync([&](Executor& ex) {
        Product p = newProduct("Rice");
        p.imagePath = "p_1.jpg";
        const QString first = writePhoto(photos, "p_1.jpg");
        const qint64 id = ProductRepository::save(ex, p, photos);
        // With the id set, the saves that follow update this product instead of adding others.
        p.id = id;

        // Same name: kept.
        ProductRepository::save(ex, p.touched(), photos);
        // The saved copy names the same photo, and removing the "replaced" one here would delete
        // the picture still in use.
        EXPECT_TRUE(QFile::exists(first));

        // Replaced inside an enclosing transaction that rolls back: kept, row unchanged.
        const QString second = writePhoto(photos, "p_2.jpg");
        try {
            ex.transaction([&](Executor& tx) {
                // Only the copy gets the new photo name; p goes on naming p_1.jpg, as the stored
                // row does after the rollback.
                Product q = p;
                q.imagePath = "p_2.jpg";
                ProductRepository::save(tx, q, photos);
                EXPECT_TRUE(QFile::exists(first));  // not before the commit
                throw std::runtime_error("undo");
            });
        } catch (const std::runtime_error&) {
        }
        EXPECT_TRUE(QFile::exists(first));
        EXPECT_EQ(ProductRepository::byId(ex, id)->imagePath, "p_1.jpg");

        // A save that fails inside its own transaction: kept.
        Product broken = p;
        broken.imagePath = "p_2.jpg";
        // The photo change is valid by itself, so it is the missing category that makes the save
        // fail after a new photo was named.
        broken.categoryId = 999;  // no such category
        EXPECT_ANY_THROW(ProductRepository::save(ex, broken, photos));
        EXPECT_TRUE(QFile::exists(first));

        // Replaced within an enclosing transaction that commits: gone after that commit.
        ex.transaction([&](Executor& tx) {
            Product q = p;
            q.imagePath = "p_2.jpg";
            ProductRepository::save(tx, q, photos);
            // The inner save has finished, but the enclosing transaction is still open, so the
            // first photo must still be there.
            EXPECT_TRUE(QFile::exists(first));
        });
        EXPECT_FALSE(QFile::exists(first));
        EXPECT_TRUE(QFile::exists(second));

        // Dropped: gone. A stored name with a folder part never deletes outside the folder.
        const QString outside = shop.dataDir() + "/x.jpg";
        QFile(outside).open(QIODevice::WriteOnly);
        // The name is planted by a direct UPDATE. Dropping the photo then makes the save deal with
        // a stored name that points to a file beside the photo folder.
        ex.execute("UPDATE products SET image_path = '../x.jpg' WHERE id = ?", {id});
        Product dropped = *ProductRepository::byId(ex, id);
        dropped.imagePath.reset();
        ProductRepository::save(ex, dropped, photos);
        EXPECT_TRUE(QFile::exists(outside));
        // The row no longer named p_2.jpg when the photo was dropped, so that file is not the one
        // being replaced and stays.
        EXPECT_TRUE(QFile::exists(second));
    });
}

TEST(ProductWrites, AdjustStockMovesOnlyTrackedStock) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        // Tracking is on but no stock was entered. The first adjustment counts from zero: 2.5,
        // then -1, gives 1.5.
        const qint64 tracked = ProductRepository::save(ex, newProduct("Rice", true, std::nullopt), photos);
        const qint64 untracked = ProductRepository::save(ex, newProduct("Tea", false, 4.0), photos);
        startSync(ex);
        ProductRepository::adjustStock(ex, tracked, 2.5);
        ProductRepository::adjustStock(ex, tracked, -1);
        // A change as small as 0.0004 counts as none: the stock stays at 1.5 and no operation is
        // filed.
        ProductRepository::adjustStock(ex, tracked, 0.0004);
        ProductRepository::adjustStock(ex, untracked, 3);
        // An unknown id is passed over without an error, unlike in save, which refuses a product
        // that is gone.
        ProductRepository::adjustStock(ex, 999, 3);
        EXPECT_DOUBLE_EQ(stockOf(ex, tracked), 1.5);
        EXPECT_DOUBLE_EQ(stockOf(ex, untracked), 4);
        const auto ops = journalOps(ex);
        ASSERT_EQ(opTypes(ex), (QStringList{"stock", "stock"}));
        EXPECT_EQ(ops[0].payload["d"], 2.5);
        EXPECT_EQ(ops[1].payload["d"], -1.0);
    });
}

// Labels are built from each size with each colour, and one the parent already has is skipped. The
// tests run on the same parent, so each call depends on the variants made before it.
TEST(ProductWrites, AddVariantsMakesEachLabelOnce) {
    TempShop shop;
    ProductImages photos(shop.dataDir());
    shop.sync([&](Executor& ex) {
        Product parent = newProduct("Shirt");
        parent.nameMl = QStringLiteral("ഷർട്ട്");
        parent.cost = 200;
        parent.unit = "pc";
        parent.gstRate = 12;
        parent.hsn = "6205";
        parent.trackSerial = true;
        parent.price = 499;
        parent.id = ProductRepository::save(ex, parent, photos);
        // Reads the names afresh on each call, so every comparison sees what is stored at that
        // moment.
        const auto variantNames = [&] {
            QStringList out;
            for (const Product& v : ProductRepository::variantsOf(ex, *parent.id)) out << v.name;
            return out;
        };

        // Spaces around a size are trimmed and the empty size is dropped, leaving S and M with
        // Red, two variants.
        EXPECT_EQ(ProductRepository::addVariants(ex, parent, {" S", "M ", ""}, {"Red"}, std::nullopt, 0), 2);
        EXPECT_EQ(variantNames(), (QStringList{"Shirt (S / Red)", "Shirt (M / Red)"}));
        // Labels are compared without regard to case, so "s / red" and "M / red" exist already.
        // Only L is new, and it keeps the spelling typed this time, "red".
        EXPECT_EQ(ProductRepository::addVariants(ex, parent, {"s", "M", "L"}, {"red"}, std::nullopt, 0), 1);
        EXPECT_EQ(variantNames(), (QStringList{"Shirt (S / Red)", "Shirt (M / Red)", "Shirt (L / red)"}));
        // Without sizes the colour alone is the label, so "Red" differs from "S / Red" and is
        // made. "blue" repeats "Blue" within the same call, which leaves two new variants.
        EXPECT_EQ(ProductRepository::addVariants(ex, parent, {}, {"Red", "Blue", "blue"}, 550.0, 3), 2);
        EXPECT_EQ(ProductRepository::addVariants(ex, parent, {}, {}, std::nullopt, 0), 0);

        const Product sRed = ProductRepository::variantsOf(ex, *parent.id)[0];
        EXPECT_EQ(sRed.variant, "S / Red");
        EXPECT_EQ(sRed.parentId, parent.id);
        EXPECT_EQ(sRed.nameMl, QStringLiteral("ഷർട്ട് (S / Red)"));
        // No price was given for this variant, so it takes the parent's 499; the 550 given with
        // the colours replaces it for those.
        EXPECT_EQ(sRed.price, 499);
        EXPECT_EQ(sRed.cost, 200);
        EXPECT_EQ(sRed.gstRate, 12);
        EXPECT_EQ(sRed.hsn, "6205");
        EXPECT_TRUE(sRed.trackSerial);
        EXPECT_FALSE(sRed.trackStock);  // stock 0 under a parent that does not track it
        EXPECT_FALSE(sRed.stockQty);
        EXPECT_FALSE(sRed.barcode);
        const Product blue = ProductRepository::variantsOf(ex, *parent.id).last();
        EXPECT_EQ(blue.name, "Shirt (Blue)");
        EXPECT_EQ(blue.price, 550);
        // An opening stock of 3 turns tracking on for the variant, although the parent does not
        // track stock.
        EXPECT_TRUE(blue.trackStock);
        EXPECT_EQ(blue.stockQty, 3);

        Product unsaved = parent;
        // Without an id there is no stored parent for the variants to point to, so the call must
        // be refused.
        unsaved.id.reset();
        EXPECT_THROW(ProductRepository::addVariants(ex, unsaved, {"S"}, {}, std::nullopt, 0), RecordRefused);
    });
}
