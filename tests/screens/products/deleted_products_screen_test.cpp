/*
 * Tests the bin of deleted products: what opening it removes for good, how products are brought
 * back, and what the back action does while some are picked. The tests delete through the
 * repository and then move updated_at into the past, because the bin dates a deletion by that
 * column. Opening the screen starts a purge and a paged read, so settleBin has to run before rows
 * are looked at or clicked.
 */
#include "products_fixture.h"

#include "data/repositories/sales_seed.h"
#include "support/await.h"
#include "ui/components/z_state.h"
#include "utils/iso_time.h"
#include "utils/z_format.h"

class DeletedProductsTest : public ProductsTest {
protected:
    DeletedProductsScreen* openBin(int width = 420) {
        auto* s = show(new DeletedProductsScreen(*container), width, 900);
        settleBin(s);
        return s;
    }
    // Waits for the purge, the total, the model's count and the first row, because productAt(0) is
    // null until its page is loaded. With a total of 0 there is no first row to wait for. It
    // returns void so that ASSERT_TRUE can be used.
    static void settleBin(DeletedProductsScreen* s) {
        ASSERT_TRUE(spinUntil([s] {
            return s->purged() && s->total() && !s->model()->countValue().isLoading() &&
                   (*s->total() == 0 || s->productAt(0) != nullptr);
        }));
        QCoreApplication::processEvents();
    }
    // Deletes a product and dates its deletion `days` ago.
    void deleted(qint64 id, int days) {
        // The order matters: the date is written after the delete, so it is the one that stays.
        run([id, days](Executor& ex) {
            ProductRepository::deleteOne(ex, id);
            ex.execute(QStringLiteral("UPDATE products SET updated_at = ? WHERE id = ?"),
                       {isoString(localNow().addDays(-days)), id});
        });
        deliverWrites(*container);
    }
    // Looks for the button itself, which does not exist while fewer than two products are deleted.
    static bool hasBringAll(DeletedProductsScreen* s) { return s->findChild<QWidget*>(QStringLiteral("bringAllBack")); }
};

TEST_F(DeletedProductsTest, OpeningPurgesOnlyWhatNothingUses) {
    const Product old = add(item(QStringLiteral("Old soap"), 20));
    const Product billed = add(item(QStringLiteral("Billed oil"), 120));
    const Product parent = add(item(QStringLiteral("Tee"), 250));
    Product m = item(QStringLiteral("Tee (M)"), 250);
    m.parentId = parent.id;
    m.variant = QStringLiteral("M");
    m = add(m);
    // The bill is saved while the product is still active; its line is what keeps "Billed oil"
    // from being purged later.
    run([id = *billed.id](Executor& ex) {
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(id, QStringLiteral("Billed oil"), 120, 1)}));
    });
    // All three are dated 31 days back, so age alone would remove them. The soap goes; the oil is
    // held by its bill and the parent by its variant.
    deleted(*old.id, 31);
    deleted(*billed.id, 31);
    deleted(*parent.id, 31);  // its variant goes with it, but only today
    run([id = *m.id](Executor& ex) {
        ex.execute(QStringLiteral("UPDATE products SET updated_at = ? WHERE id = ?"), {isoString(localNow()), id});
    });
    DeletedProductsScreen* s = openBin();
    EXPECT_FALSE(stored(*old.id));
    EXPECT_TRUE(stored(*billed.id));
    EXPECT_TRUE(stored(*parent.id));
    // Left are the oil, the parent and the variant.
    ASSERT_TRUE(spinUntil([&] { return s->total() == 3; }));
    // The latest deletion comes first: the variant is dated now, the two others 31 days ago.
    const Product* first = s->productAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, QStringLiteral("Tee (M)"));
    EXPECT_EQ(DeletedProductsScreen::deletedText(first->updatedAt, localNow()), QStringLiteral("deleted just now"));
    EXPECT_EQ(DeletedProductsScreen::deletedText(localNow().addDays(-1), localNow()), QStringLiteral("deleted yesterday"));
}

TEST_F(DeletedProductsTest, BringAllBackShowsAboveOneProduct) {
    const Product a = add(item(QStringLiteral("Atta"), 40));
    deleted(*a.id, 1);
    DeletedProductsScreen* s = openBin();
    EXPECT_FALSE(hasBringAll(s));
    const Product b = add(item(QStringLiteral("Bread"), 30));
    deleted(*b.id, 1);
    // The screen is already open and takes in the second deletion without being opened again.
    ASSERT_TRUE(spinUntil([&] { return s->total() == 2; }));
    EXPECT_TRUE(hasBringAll(s));
    click(s->findChild<ZButton*>(QStringLiteral("bringAllBack")));
    // Every deleted product comes back: asked first, with the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Bring back 2 products?")); }, kHungWaitMs));
    ASSERT_TRUE(answer(QStringLiteral("Bring back")));
    waitToast(QStringLiteral("Brought back 2 products"));
    EXPECT_TRUE(stored(*a.id)->isActive);
    EXPECT_TRUE(stored(*b.id)->isActive);
    ASSERT_TRUE(spinUntil([&] { return s->total() == 0 && shownTexts(s).contains(QStringLiteral("Nothing deleted lately")); }));
}

TEST_F(DeletedProductsTest, BackClearsASelectionFirstAndBringingBackCountsOnlyTheDeleted) {
    QList<Product> products;
    for (const char* name : {"Atta", "Bread", "Curd"}) {
        products << add(item(QString::fromLatin1(name), 10));
        deleted(*products.last().id, 2);
    }
    auto* root = new QWidget;
    show(root, 420, 900);
    // Pushed over a root page instead of shown alone as in openBin, since back needs a page to
    // return to.
    navigator->push(new DeletedProductsScreen(*container));
    DeletedProductsScreen* s = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (s = qobject_cast<DeletedProductsScreen*>(navigator->top())) != nullptr; }));
    settleBin(s);
    for (int row = 0; row < 3; ++row) clickRow(s->list(), row);
    EXPECT_EQ(s->picked().size(), 3);
    EXPECT_EQ(s->bar()->title(), selectionTitle(3));
    // The first back is used up by clearing the three picks and the page stays; with nothing
    // picked, the back at the end leaves it.
    navigator->back();
    QCoreApplication::processEvents();
    EXPECT_TRUE(s->picked().isEmpty());
    EXPECT_EQ(navigator->top(), s);

    // One of the picked comes back meanwhile: it is not counted.
    s->toggle(products[0]);
    s->toggle(products[1]);
    run([id = *products[0].id](Executor& ex) { ProductRepository::restoreMany(ex, {id}); });
    deliverWrites(*container);
    // Both ids are passed in directly, so the one already restored reaches restore() whatever the
    // page did with its pick after the write.
    s->restore({*products[0].id, *products[1].id});
    waitToast(QStringLiteral("Brought back 1 product"));
    EXPECT_TRUE(s->picked().isEmpty());
    navigator->back();
    ASSERT_TRUE(spinUntil([&] { return navigator->top() == root; }));
}

TEST_F(DeletedProductsTest, Screenshots) {
    for (int i = 0; i < 6; ++i) {
        // The second product gets price 0, the others 20 + i, so the picture also has a row
        // without a price.
        const Product p = add(item(QStringLiteral("Deleted product %1").arg(i + 1), i == 1 ? 0 : 20 + i));
        // Dated 0, 2, 4 and so on up to 10 days ago. With the latest first, the rows keep the
        // order of the loop, and row 1 clicked below is the one with price 0.
        deleted(*p.id, i * 2);
    }
    DeletedProductsScreen* s = openBin();
    clickRow(s->list(), 1);
    shots(QStringLiteral("deleted_products"));
    EXPECT_EQ(s->picked().size(), 1);
}
