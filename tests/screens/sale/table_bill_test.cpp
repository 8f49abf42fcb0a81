/*
 * Checks that a sale screen opened on a restaurant table keeps the stored order equal to the cart,
 * and that the kitchen ticket, moving, leaving and charging respect that saving. The fixture seeds
 * products, puts the cart on a table and pushes the screen over a bare root page. Tests then
 * change the cart, wait for the queued saves with settled(), and compare what the database holds
 * with what the cart holds. Failed writes are produced by a trigger in the database itself, so the
 * real save path runs up to the refusal.
 */
#include "screens/sale/sale_fixture.h"

#include "screens/billing/table_bill.h"
#include "screens/tables/table_flows.h"
#include "support/await.h"
#include "tables/table_repository.h"
#include "ui/components/z_button.h"
#include "utils/z_format.h"

namespace {

// A restaurant's counter: the new-sale screen opened over the tables page on table 3.
class TableBillTest : public SaleScreenTest {
protected:
    void openTable(const QString& key = QStringLiteral("t3"), const QString& label = QStringLiteral("Table 3"),
                   int width = 1000) {
        seed({{QStringLiteral("Masala dosa"), 80, QStringLiteral("pc"), {}, QStringLiteral("2000000000018")},
              {QStringLiteral("Filter coffee"), 25},
              {QStringLiteral("Parotta"), 20},
              {QStringLiteral("Veg kurma"), 90}});
        // The cart is put on the table before the screen is built, so the screen starts as that
        // table's bill.
        cart().openTable(key, label, {});
        root = new QWidget;
        navigator = std::make_unique<ZNavigator>(root);
        navigator->resize(width, 820);
        navigator->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(navigator.get()));
        screen = new SaleScreen(container());
        navigator->push(screen);
        // Waits for the push and for the first load, so a test never adds to a screen that is
        // still loading.
        EXPECT_TRUE(QTest::qWaitFor([&] { return navigator->top() == screen && screen->area() != SaleScreen::Area::loading; }, kHungWaitMs));
        QCoreApplication::processEvents();
    }
    // `name` must be one of the seeded products, because the row found is dereferenced directly.
    Product product(const QString& name) {
        return *shop.sync([id = ids.value(name)](Executor& ex) { return ProductRepository::byId(ex, id); });
    }
    // Reads the database, not the cart; nullopt means that the table has no stored order.
    std::optional<TableOrder> stored(const QString& key = QStringLiteral("t3")) {
        return shop.sync([key](Executor& ex) { return TableRepository::byKey(ex, key); });
    }
    // Gives name, "x" and quantity, as in "Masala dosax2". A missing order and one without lines
    // both give an empty list, so tests for deletion ask stored() instead.
    QStringList storedNames(const QString& key = QStringLiteral("t3")) {
        QStringList out;
        if (const auto o = stored(key))
            for (const CartLine& l : o->lines) out << l.name + QLatin1Char('x') + ZFormat::number(l.qty);
        return out;
    }
    // Uses the same format and line order as storedNames(), so the two lists compare directly.
    QStringList cartNames() {
        QStringList out;
        for (const CartLine& l : cart().state().lines) out << l.name + QLatin1Char('x') + ZFormat::number(l.qty);
        return out;
    }
    // Waits for every queued save.
    bool settled() {
        QFuture<bool> f = screen->tableBill()->settled();
        // The wait runs the event loop that the saves need. result() is read only once the future
        // has finished, otherwise it would block; a timeout therefore counts as not settled.
        return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs) && f.result();
    }
    // The trigger refuses inserts into table_orders only; reads and deletes still work. Dropping
    // is harmless when there is no trigger, but creating it twice in a row is an SQL error.
    void failTableWrites(bool fail) {
        shop.sync([fail](Executor& ex) {
            if (!fail)
                ex.execute(QStringLiteral("DROP TRIGGER IF EXISTS no_table_writes"));
            else
                ex.execute(QStringLiteral("CREATE TRIGGER no_table_writes BEFORE INSERT ON table_orders "
                                          "BEGIN SELECT RAISE(ABORT, 'The disk is full'); END"));
        });
    }
    void clickButton(QWidget* b) {
        // A fatal check ends only this helper, so after a missing button the test goes on to its
        // next wait.
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    // Polls until the toast reads `text`, keeping each different text met on the way so that a
    // failure shows what came instead.
    bool toastIs(const QString& text) {
        QStringList seen;
        if (QTest::qWaitFor(
                [&] {
                    if (!toastText().isEmpty() && !seen.contains(toastText())) seen << toastText();
                    return toastText() == text;
                },
                kHungWaitMs))
            return true;
        ADD_FAILURE() << "toasts: " << seen.join(QStringLiteral(" | ")).toStdString();
        return false;
    }

    // The page under the sale screen; finding it on top again is how tests know that the screen
    // has closed.
    QWidget* root = nullptr;
};

}  // namespace

TEST_F(TableBillTest, EveryNewListOfLinesIsStoredInOrder) {
    openTable();
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Table 3"));
    EXPECT_TRUE(screen->kotButton()->isVisible());
    // Three adds in one burst queue three saves; the last leaves the store equal to the cart.
    screen->add(product(QStringLiteral("Masala dosa")));
    screen->add(product(QStringLiteral("Filter coffee")));
    // A repeated product raises the quantity of its first line and keeps its place, hence "Masala
    // dosax2" before the coffee.
    screen->add(product(QStringLiteral("Masala dosa")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(storedNames(), cartNames());
    EXPECT_EQ(storedNames(), (QStringList{"Masala dosax2", "Filter coffeex1"}));
    EXPECT_EQ(stored()->label, QStringLiteral("Table 3"));

    // A discount keeps the list: nothing is written (the removed row stays away).
    shop.sync([](Executor& ex) { TableRepository::remove(ex, QStringLiteral("t3")); });
    cart().setDiscount(10);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(stored().has_value());
    // A changed list writes the whole cart again, so the dosa and the coffee come back into the
    // removed row together with the parotta.
    screen->add(product(QStringLiteral("Parotta")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(storedNames(), cartNames());

    // Taking every line away deletes the order that the kitchen never heard of.
    const QList<CartLine> lines = cart().state().lines;  // each removal replaces the cart's list
    // Runs over the copy, because remove() changes the list held by the cart. The last removal
    // leaves no lines.
    for (const CartLine& l : lines) cart().remove(l.key());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(stored().has_value());
}

TEST_F(TableBillTest, KotAfterTheSaveAndOnlyWhatIsNew) {
    openTable();
    screen->add(product(QStringLiteral("Masala dosa")));
    screen->add(product(QStringLiteral("Veg kurma")));
    // No settled() before this click: both dishes on the sheet show that the ticket is made from
    // the order after its queued saves.
    clickButton(screen->kotButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayButton(QStringLiteral("Told the kitchen")) != nullptr; }, kHungWaitMs));
    // The app's one KOT sheet.
    ASSERT_NE(overlay()->findChild<KotOnScreen*>(), nullptr);
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("KOT #1 · Table 3")));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Tell the kitchen")));
    EXPECT_EQ(overlay()->findChild<KotOnScreen*>()->texts(),
              (QStringList{QStringLiteral("1 × Masala dosa"), QStringLiteral("1 × Veg kurma")}));
    clickButton(overlayButton(QStringLiteral("Told the kitchen")));
    ASSERT_TRUE(toastIs(QStringLiteral("KOT #1 sent for Table 3")));
    // One entry for each dish; this record of what the kitchen knows is what the second click is
    // measured against.
    EXPECT_EQ(stored()->sent.size(), 2);
    clickButton(screen->kotButton());
    ASSERT_TRUE(toastIs(QStringLiteral("Nothing new for the kitchen")));
}

TEST_F(TableBillTest, AFailedSaveWarnsOnceAndHoldsBackKotMoveAndLeaving) {
    // The injected refusal reads as a check the page should have made; its own text stays in the log.
    const QString kNotSaved = QStringLiteral("Table not saved: a detail is missing or not allowed. Check the details and try again.");
    openTable();
    failTableWrites(true);
    screen->add(product(QStringLiteral("Masala dosa")));
    ASSERT_TRUE(toastIs(kNotSaved));
    // A marker that takes the place of the warning. If the second failed save warned again, the
    // marker would be gone.
    ZFeedback::toast(screen, QStringLiteral("·"));
    screen->add(product(QStringLiteral("Parotta")));
    // A fixed wait, because the absence of a toast gives nothing to wait for.
    QTest::qWait(300);
    EXPECT_EQ(toastText(), QStringLiteral("·"));  // once per run of failures
    EXPECT_TRUE(screen->tableBill()->unsaved());

    // KOT and move retry the save and stop with the warning.
    for (QWidget* action : {static_cast<QWidget*>(screen->kotButton()), static_cast<QWidget*>(screen->moveTableButton())}) {
        // Puts the marker back before each click, so an earlier warning can't pass for the new
        // one.
        ZFeedback::toast(screen, QStringLiteral("·"));
        clickButton(action);
        ASSERT_TRUE(toastIs(kNotSaved));
        EXPECT_EQ(overlay(), nullptr);
    }
    // The next number is still 1, so the refused KOT has not used one up.
    EXPECT_EQ(shop.sync([](Executor& ex) { return TableRepository::nextKotNumber(ex); }), 1);  // no ticket taken

    // Leaving asks; "Try again" after the disk is back saves and leaves.
    screen->leave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayButton(QStringLiteral("Leave anyway")) != nullptr; }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("This table's last changes are not saved.")));
    // The trigger is dropped while the question is still open, so the same save now succeeds.
    failTableWrites(false);
    clickButton(overlayButton(QStringLiteral("Try again")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == root; }, kHungWaitMs));
    // A single retry is enough for both failed adds, since a save carries the cart's whole list.
    EXPECT_EQ(storedNames(), (QStringList{"Masala dosax1", "Parottax1"}));
    // Leaving empties the cart and takes it off the table, so the next sale starts clean.
    EXPECT_TRUE(cart().state().isEmpty());
    EXPECT_FALSE(cart().state().tableKey.has_value());
}

TEST_F(TableBillTest, LeavingAfterAGoodSaveAsksNothing) {
    openTable();
    screen->add(product(QStringLiteral("Filter coffee")));
    // Called without waiting for the save. Any question would stay unanswered here, and the wait
    // below would run out.
    screen->leave();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == root; }, kHungWaitMs));
    // Leaving frees the cart only; the order stays stored for the table.
    EXPECT_EQ(storedNames(), (QStringList{"Filter coffeex1"}));
}

TEST_F(TableBillTest, MovingOffersOnlyFreeTables) {
    openTable();
    screen->add(product(QStringLiteral("Masala dosa")));
    screen->add(product(QStringLiteral("Filter coffee")));
    // A discount and a note are set to show that a move carries the lines but not these two.
    cart().setDiscount(20);
    cart().setNote(QStringLiteral("No onion"));
    // Tables 1, 2 and 4 and a parcel are taken.
    shop.sync([](Executor& ex) {
        // Saved straight through the repository, past the cart, which stays on table 3.
        for (const char* key : {"t1", "t2", "t4", "p1"}) {
            TableOrder o;
            o.tableKey = QString::fromLatin1(key);
            o.label = o.tableKey;
            CartLine l;
            l.name = QStringLiteral("Tea");
            l.unitPrice = 12;
            o.lines = {l};
            TableRepository::save(ex, o);
        }
    });
    const QStringList before = cartNames();
    clickButton(screen->moveTableButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayButton(QStringLiteral("Table 5")) != nullptr; }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Move Table 3 to")));
    QStringList offered;
    for (ZButton* b : overlay()->findChildren<ZButton*>()) offered << b->label();
    // Of tables 1 to 8, 1, 2 and 4 are taken and 3 is the one being moved, which leaves 5 to 8.
    // This also checks that the sheet has no other button.
    EXPECT_EQ(offered, (QStringList{"Table 5", "Table 6", "Table 7", "Table 8"}));
    shot(QStringLiteral("sale_table_move"));
    clickButton(overlayButton(QStringLiteral("Table 5")));
    ASSERT_TRUE(toastIs(QStringLiteral("Moved to Table 5")));
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Table 5"));
    EXPECT_EQ(cartNames(), before);
    EXPECT_EQ(cart().state().discount, 0);
    EXPECT_TRUE(cart().state().note.isEmpty());
    // The order changes its key: the row of t3 goes and t5 holds the same lines.
    EXPECT_FALSE(stored(QStringLiteral("t3")).has_value());
    EXPECT_EQ(storedNames(QStringLiteral("t5")), before);

    // With every table taken there is nowhere to go.
    shop.sync([](Executor& ex) {
        // t3 is free again after the move, so it is taken here too. With 1, 2 and 4 from before
        // and this bill on 5, all eight are in use.
        for (const char* key : {"t3", "t6", "t7", "t8"}) {
            TableOrder o;
            o.tableKey = QString::fromLatin1(key);
            CartLine l;
            l.name = QStringLiteral("Tea");
            o.lines = {l};
            TableRepository::save(ex, o);
        }
    });
    clickButton(screen->moveTableButton());
    ASSERT_TRUE(toastIs(QStringLiteral("Every table is taken")));
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(TableBillTest, AChargedTableClosesTheScreenOnceAndStaysClosed) {
    openTable();
    screen->add(product(QStringLiteral("Masala dosa")));
    screen->add(product(QStringLiteral("Parotta")));
    screen->checkout();
    // Three pages deep: the root, the sale screen and checkout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() != screen && navigator->depth() == 3; }, kHungWaitMs));
    QWidget* checkout = navigator->top();
    // A save asked for while the bill is being charged writes nothing.
    QFuture<bool> late;
    // The checkout page is the context object, so the connection ends with it and can't fire after
    // the captured locals are gone.
    QObject::connect(&cart(), &CartController::chargingChanged, checkout, [&](bool on) {
        if (on) late = screen->tableBill()->save();
    });
    QFuture<CheckoutResult> charged = cart().checkout(PaymentMethod::cash, 200, 200, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return charged.isFinished(); }, kHungWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.isFinished(); }, kHungWaitMs));
    // Charging takes the cart off the table, and that is what lets the sale screen close by itself
    // below.
    EXPECT_FALSE(cart().state().tableKey.has_value());
    navigator->pop();  // the sale-complete page closes
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->top() == root; }, kHungWaitMs));
    // Gives a second close or a late write time to show; a late save would bring the t3 row back.
    QTest::qWait(100);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_FALSE(stored().has_value());
}

TEST_F(TableBillTest, CheckoutLeftWithoutChargingStaysOnTheTable) {
    openTable();
    screen->add(product(QStringLiteral("Masala dosa")));
    screen->checkout();
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 3; }, kHungWaitMs));
    navigator->pop();
    // Nothing should happen after the pop, so there is no condition to wait for, only time to let
    // pass.
    QTest::qWait(100);
    EXPECT_EQ(navigator->top(), screen);
    EXPECT_EQ(cart().state().tableKey, QStringLiteral("t3"));
}

// Four rounds, two widths in two themes, share one database, so each clears what the last one
// seeded before it opens a new navigator.
TEST_F(TableBillTest, Screenshots) {
    for (const int width : {420, 1400}) {
        for (const bool dark : {false, true}) {
            // Applied before the widgets are built, so they are created under the theme of this
            // round.
            ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), dark);
            cart().clear();
            ids.clear();
            shop.sync([](Executor& ex) {
                ex.execute(QStringLiteral("DELETE FROM products"));
                ex.execute(QStringLiteral("DELETE FROM table_orders"));
            });
            openTable(QStringLiteral("t3"), QStringLiteral("Table 3"), width);
            screen->add(product(QStringLiteral("Masala dosa")));
            screen->add(product(QStringLiteral("Veg kurma")));
            ASSERT_TRUE(settled());
            const QString tag = QString::number(width) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
            shot(QStringLiteral("sale_table_bill_") + tag);
            clickButton(screen->moveTableButton());
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlayButton(QStringLiteral("Table 5")) != nullptr; }, kHungWaitMs));
            shot(QStringLiteral("sale_table_move_") + tag);
            // Escape closes the picker without moving, so the cart stays on table 3 for the price
            // prompt.
            QTest::keyClick(overlay(), Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));
            // It has no price, so add() asks for one before it finishes.
            Product loose;
            loose.id = 999999;
            loose.name = QStringLiteral("Loose jaggery");
            loose.unit = QStringLiteral("kg");
            QFuture<bool> asked = screen->add(loose);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() != nullptr; }, kHungWaitMs));
            shot(QStringLiteral("sale_price_prompt_") + tag);
            QTest::keyClick(overlay(), Qt::Key_Escape);
            // Lets the cancelled add() finish before its screen is destroyed.
            ASSERT_TRUE(QTest::qWaitFor([&] { return asked.isFinished(); }, kHungWaitMs));
            // The screen goes with its navigator; the pointer is cleared so that it doesn't dangle
            // until openTable() sets it again.
            navigator.reset();
            screen = nullptr;
        }
    }
}
