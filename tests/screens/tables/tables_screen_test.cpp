/*
 * Checks the tables page against a real database: orders are saved through the fixture, the page
 * is opened at a chosen width, and its tiles, header and toasts are read back. Opening waits for
 * an active window, since keys and focus depend on it, and then for the order list. Tests that go
 * on to the sale screen look at the shared cart, which is where an opened order ends up. The last
 * test goes through widths and themes and saves pictures of the page, its options and a kitchen
 * ticket.
 */
#include "screens/tables/tables_fixture.h"

#include "screens/tables/tables_screen.h"
#include "support/await.h"
#include "support/screenshots.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"

namespace {

class TablesScreenTest : public TablesTest {
protected:
    TablesScreen* open(int width = 1400, int height = 900) {
        screen = show(new TablesScreen(*container), width, height);
        navigator->activateWindow();
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // Without an active window QApplication::focusWidget() may be null and the key tests would
        // have nothing to type into.
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        loaded();
        return screen;
    }
    // Waits until the screen shows what the database holds.
    void loaded() {
        // Waits on the orders provider's own read instead of guessing a time; settle then gives
        // the page a turn of the event loop to draw the result.
        QFuture<QList<TableOrder>> read = container->read(tableOrdersProvider);
        awaitFuture(read);
        settle();
    }
    TableTile* tile(const QString& key) const { return screen->tile(key); }
    QStringList captions() const {
        QStringList out;
        for (TableTile* t : screen->tableTiles()) out << t->caption();
        return out;
    }

    // Set by each open. After navigator.reset() a test has to open a page again before using it.
    TablesScreen* screen = nullptr;
};

}  // namespace

// Takes the floor from all free to four running tables, with unsent, sent and emptied orders side
// by side, and then cuts the number of tiles.
TEST_F(TablesScreenTest, TheFloorShowsEachTablesOrderAndTheRunningTotal) {
    open();
    EXPECT_EQ(screen->appBar()->title(), QStringLiteral("Tables"));
    EXPECT_EQ(screen->appBar()->subtitle(), QStringLiteral("All tables free"));
    EXPECT_EQ(screen->tableTiles().size(), 8);  // a new shop's count
    EXPECT_EQ(captions(), QStringList(8, QStringLiteral("Free")));
    EXPECT_TRUE(screen->parcelTiles().isEmpty());

    saveOrder(QStringLiteral("t1"), {line(QStringLiteral("Tea"), 2, 12)}, 0, true);
    saveOrder(QStringLiteral("t2"), {line(QStringLiteral("Coffee"), 1, 25)}, 1, true);
    settle();
    // 2 × 12 for table 1 and 1 × 25 for table 2 make 49.
    EXPECT_EQ(screen->appBar()->subtitle(), QStringLiteral("2 running · ₹49.00"));
    // The caption counts lines, not pieces: two teas on one line are 1 item. An age of zero
    // minutes reads "now".
    EXPECT_EQ(tile(QStringLiteral("t1"))->caption(), QStringLiteral("1 item · now"));
    EXPECT_EQ(tile(QStringLiteral("t2"))->caption(), QStringLiteral("1 item · 1 min"));
    EXPECT_EQ(tile(QStringLiteral("t1"))->amountText(), QStringLiteral("₹24.00"));
    EXPECT_TRUE(tile(QStringLiteral("t1"))->isBusy());
    EXPECT_FALSE(tile(QStringLiteral("t1"))->kotMark());

    // New items waiting for the kitchen; two lines a while ago.
    saveOrder(QStringLiteral("t4"), {line(QStringLiteral("Masala dosa"), 2, 80), line(QStringLiteral("Vada"), 1, 30)}, 12);
    // The same lines and age as table 4, but sent, so the difference between the two tiles comes
    // from the kitchen's state alone.
    saveOrder(QStringLiteral("t5"), {line(QStringLiteral("Masala dosa"), 2, 80), line(QStringLiteral("Vada"), 1, 30)}, 12, true);
    // Every line of table 6 taken off after its KOT: free, with the mark, until the
    // cancellation goes.
    saveOrder(QStringLiteral("t6"), {line(QStringLiteral("Juice"), 1, 40)}, 3, true);
    // The order is saved as sent with its line and emptied afterwards. Saved empty from the start,
    // it would have nothing the kitchen was told of, and so nothing to cancel.
    TableOrder emptied = *stored(QStringLiteral("t6"));
    emptied.lines.clear();
    db([emptied](Executor& ex) { TableRepository::save(ex, emptied); });
    settle();
    EXPECT_EQ(tile(QStringLiteral("t4"))->caption(), QStringLiteral("KOT to send"));
    EXPECT_TRUE(tile(QStringLiteral("t4"))->kotMark());
    EXPECT_EQ(tile(QStringLiteral("t5"))->caption(), QStringLiteral("2 items · 12 min"));
    EXPECT_EQ(tile(QStringLiteral("t6"))->caption(), QStringLiteral("Free"));
    EXPECT_FALSE(tile(QStringLiteral("t6"))->isBusy());
    EXPECT_TRUE(tile(QStringLiteral("t6"))->kotMark());
    // 24 + 25 + 190 + 190 = 429, where 190 is 2 × 80 + 30. Table 6 has no lines left and adds
    // neither to the count nor to the sum.
    EXPECT_EQ(screen->appBar()->subtitle(), QStringLiteral("4 running · ₹429.00"));

    // Fewer tables than the busy one: it still counts, without a tile.
    update([](AppSettings& s) { s.tableCount = 3; });
    settle();
    EXPECT_EQ(screen->tableTiles().size(), 3);
    // A key without a tile gives null, so a test that uses tile() directly needs a table count
    // that covers the key.
    EXPECT_EQ(tile(QStringLiteral("t4")), nullptr);
    EXPECT_EQ(screen->appBar()->subtitle(), QStringLiteral("4 running · ₹429.00"));
}

TEST_F(TablesScreenTest, FiveColumnsFrom600PxElseThreeAndParcelsInTheirOwnSection) {
    // Parcel 2 is made two minutes before parcel 1, so sorting by time and sorting by number give
    // different results.
    saveOrder(QStringLiteral("p2"), {line(QStringLiteral("Biryani"), 1, 180)}, 4);
    saveOrder(QStringLiteral("p1"), {line(QStringLiteral("Parotta"), 4, 15)}, 2);
    // 599 and 600 sit on either side of the step from three columns to five.
    for (const auto& [width, columns] : {std::pair{420, 3}, std::pair{599, 3}, std::pair{600, 5}, std::pair{1400, 5}}) {
        SCOPED_TRACE(width);
        open(width);
        EXPECT_EQ(screen->tableGrid()->columns(), columns);
        const QList<TableTile*>& tiles = screen->tableTiles();
        // Rows are read from the geometry: with five columns, tiles 0 and 4 share a y and tile 5
        // lies lower. The eight tables of a new shop are enough to fill a second row at both
        // column counts.
        EXPECT_EQ(tiles[0]->y(), tiles[columns - 1]->y());
        EXPECT_GT(tiles[columns]->y(), tiles[0]->y());
        EXPECT_EQ(tiles[0]->height(), TablesScreen::tileHeight());
        // A width that doesn't divide evenly may leave neighbouring tiles one pixel apart.
        EXPECT_LE(std::abs(tiles[0]->width() - tiles[1]->width()), 1);
        navigator.reset();
    }
    open(420);
    // In the order they were made: parcel 2 first.
    ASSERT_EQ(screen->parcelTiles().size(), 2);
    EXPECT_EQ(screen->parcelTiles()[0]->key(), QStringLiteral("p2"));
    EXPECT_EQ(screen->parcelTiles()[0]->label(), QStringLiteral("Parcel 2"));
    EXPECT_TRUE(screen->parcelGrid()->isVisible());
    EXPECT_TRUE(shownTexts(screen).contains(QStringLiteral("Parcels")));
    EXPECT_EQ(TablesScreen::tileHeight(), 123);
    // The argument is a factor on the tile's size: at 1.3 the tile has to be taller than the plain
    // 123.
    EXPECT_GT(TablesScreen::tileHeight(1.3), TablesScreen::tileHeight());
}

// The cart is shared between the counter and the tables, so opening a table must not replace a
// bill that is still in it.
TEST_F(TablesScreenTest, ATileOpensItsTableAndCounterLeavesTheCartAlone) {
    saveOrder(QStringLiteral("t4"), {line(QStringLiteral("Masala dosa"), 2, 80)}, 5);
    open(1400);
    // A counter bill in progress keeps every table shut.
    cart().addOpenItem(QStringLiteral("Biscuit"), 10, 1);
    click(tile(QStringLiteral("t4")));
    EXPECT_TRUE(waitForToast(QStringLiteral("Finish or discard the bill in progress first")));
    // Depth 1 is the tables page by itself: the refused click pushed nothing.
    EXPECT_EQ(navigator->depth(), 1);

    // Counter: the sale screen with the cart as it is.
    click(screen->counterButton());
    // The sale screen may come up after the click has returned, so the test waits for it on top
    // instead of looking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(top()) != nullptr; }, kHungWaitMs));
    ASSERT_EQ(cart().state().lines.size(), 1);
    EXPECT_EQ(cart().state().lines[0].name, QStringLiteral("Biscuit"));
    // With no table key the biscuit stays on a counter bill and doesn't land on table 4.
    EXPECT_FALSE(cart().state().tableKey.has_value());
    navigator->pop();
    settle();

    // Emptying the cart lifts the refusal, and the same click on the same tile now goes through.
    cart().clear();
    click(tile(QStringLiteral("t4")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(topTitle(), QStringLiteral("Table 4"));
    EXPECT_EQ(cart().state().tableKey, QStringLiteral("t4"));
    ASSERT_EQ(cart().state().lines.size(), 1);
    // The quantity comes from the stored order: opening the table loaded its lines into the cart.
    EXPECT_EQ(cart().state().lines[0].qty, 2);
}

// With parcel 1 gone and parcel 2 still open, the number of parcels plus one would give 2, and the
// highest plus one would give 3. Filling the gap gives 1.
TEST_F(TablesScreenTest, ParcelTakesTheSmallestFreeNumber) {
    saveOrder(QStringLiteral("p1"), {line(QStringLiteral("Parotta"), 4, 15)}, 2);
    saveOrder(QStringLiteral("p2"), {line(QStringLiteral("Biryani"), 1, 180)}, 1);
    open(420);
    // Parcel 1 billed: checkout removes its order.
    db([](Executor& ex) { TableRepository::remove(ex, QStringLiteral("p1")); });
    settle();
    ASSERT_EQ(screen->parcelTiles().size(), 1);
    EXPECT_EQ(screen->parcelTiles()[0]->key(), QStringLiteral("p2"));
    click(screen->parcelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(cart().state().tableKey, QStringLiteral("p1"));
    EXPECT_EQ(cart().state().tableLabel, QStringLiteral("Parcel 1"));
    // The number is used again, but the billed order's parottas must not come back with it.
    EXPECT_TRUE(cart().state().lines.isEmpty());
}

TEST_F(TablesScreenTest, ArrowsMoveDigitsJumpAndEnterOpens) {
    // Fifteen tables in five columns make three rows and give two-digit numbers to jump to.
    update([](AppSettings& s) { s.tableCount = 15; });
    saveOrder(QStringLiteral("t12"), {line(QStringLiteral("Lime soda"), 2, 30)}, 7);
    open(1400);
    // Gives an empty string when the focus is not on a tile, so a lost focus fails the comparison
    // instead of crashing.
    const auto focused = [&] {
        auto* t = qobject_cast<TableTile*>(QApplication::focusWidget());
        return t ? t->key() : QString();
    };
    tile(QStringLiteral("t1"))->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(focused(), QStringLiteral("t2"));
    // Down moves by a whole row: five columns on from table 2 is table 7.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(focused(), QStringLiteral("t7"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(focused(), QStringLiteral("t6"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(focused(), QStringLiteral("t1"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);  // the first row stays
    EXPECT_EQ(focused(), QStringLiteral("t1"));
    // "1" then "2" at once: table 12; a digit after a pause starts again.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    EXPECT_EQ(focused(), QStringLiteral("t12"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));  // no table 129: table 9
    EXPECT_EQ(focused(), QStringLiteral("t9"));
    // Waits past the pause, so the next 1 starts a new number and isn't added to the 9.
    QTest::qWait(TablesScreen::digitPauseMs + 100);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12"));
    EXPECT_EQ(focused(), QStringLiteral("t12"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(cart().state().tableKey, QStringLiteral("t12"));
    EXPECT_EQ(cart().state().lines.size(), 1);
}

TEST_F(TablesScreenTest, F5AndCtrlRReadTheOrdersAgain) {
    open(1400);
    // The spy counts finished refreshes. Each one is waited for before the next starts, so F5,
    // Ctrl+R and the direct call are told apart by the counts 1, 2 and 3.
    QSignalSpy refreshed(screen, &ZPage::refreshFinished);
    QTest::keyClick(navigator.get(), Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.size() == 1; }, kHungWaitMs));
    QTest::keyClick(navigator.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.size() == 2; }, kHungWaitMs));
    saveOrder(QStringLiteral("t3"), {line(QStringLiteral("Tea"), 1, 12)});
    EXPECT_TRUE(screen->refresh());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.size() == 3; }, kHungWaitMs));
    EXPECT_TRUE(tile(QStringLiteral("t3"))->isBusy());
}

TEST_F(TablesScreenTest, AFailedReadShowsItsSentenceAndARetry) {
    open(1400);
    // Dropping the table makes the next read fail in the database itself. This goes to run()
    // directly, without the deliverWrites that db() adds, and the read is then asked for by
    // reload().
    awaitFuture(container->database().run([](Executor& ex) { ex.execute(QStringLiteral("DROP TABLE table_orders")); }));
    screen->reload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->errorState() && screen->errorState()->isVisible(); }, kHungWaitMs));
    // The error takes the place of the grid; the two are not shown together.
    EXPECT_FALSE(screen->tableGrid()->isVisible());
    EXPECT_TRUE(buttonLabelled(screen, QStringLiteral("Try again")));
}

TEST_F(TablesScreenTest, OptionsStepTheCountWithinOneAndSixtyAndSaveTheSwitches) {
    update([](AppSettings& s) { s.tableCount = 2; });
    open(420);
    click(screen->optionsButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<TableOptions*>(); }, kHungWaitMs));
    auto* options = overlay()->findChild<TableOptions*>();
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("How many tables")));
    ZStepper* count = options->countStepper();
    EXPECT_EQ(count->value(), 2);
    // The stepper is clicked as one widget, at the centre of its "less" or "more" part.
    QTest::mouseClick(count, Qt::LeftButton, {}, count->centreOf(ZStepper::Part::less));
    settle();
    EXPECT_EQ(settings().state().tableCount, 1);
    EXPECT_FALSE(count->canLess());
    EXPECT_EQ(screen->tableTiles().size(), 1);
    QTest::mouseClick(count, Qt::LeftButton, {}, count->centreOf(ZStepper::Part::less));  // disabled
    settle();
    EXPECT_EQ(settings().state().tableCount, 1);

    // The count changes from outside while the sheet is open. The stepper has to follow, or its
    // next step would start from 1 and not give 60.
    update([](AppSettings& s) { s.tableCount = 59; });
    settle();
    EXPECT_EQ(count->value(), 59);
    QTest::mouseClick(count, Qt::LeftButton, {}, count->centreOf(ZStepper::Part::more));
    settle();
    EXPECT_EQ(settings().state().tableCount, 60);
    EXPECT_FALSE(count->canMore());
    EXPECT_EQ(screen->tableTiles().size(), 60);

    // A click flips the switch, so it must be on beforehand for "off" to be the right result; the
    // same goes for the second switch.
    ASSERT_TRUE(settings().state().kotPrint);
    click(options->kotPrintRow());
    settle();
    EXPECT_FALSE(settings().state().kotPrint);
    ASSERT_TRUE(settings().state().tablesOnNewSale);
    click(options->newSaleRow());
    settle();
    EXPECT_FALSE(settings().state().tablesOnNewSale);
}

TEST_F(TablesScreenTest, Screenshots) {
    update([](AppSettings& s) { s.tableCount = 12; });
    saveOrder(QStringLiteral("t1"), {line(QStringLiteral("Masala dosa"), 2, 80), line(QStringLiteral("Filter coffee"), 2, 25)}, 18, true);
    saveOrder(QStringLiteral("t3"), {line(QStringLiteral("Chicken biryani"), 3, 220)}, 0);
    saveOrder(QStringLiteral("t4"), {line(QStringLiteral("Lime soda"), 1, 40)}, 1, true);
    saveOrder(QStringLiteral("t7"), {line(QStringLiteral("Juice"), 1, 40)}, 3, true);
    // Table 7 is sent and then emptied, so the pictures also show a free table that still carries
    // the mark.
    TableOrder emptied = *stored(QStringLiteral("t7"));
    emptied.lines.clear();
    db([emptied](Executor& ex) { TableRepository::save(ex, emptied); });
    saveOrder(QStringLiteral("p1"), {line(QStringLiteral("Parotta"), 4, 15), line(QStringLiteral("Beef fry"), 1, 160)}, 6, true);
    // The only line here with a second name, in Malayalam, so that the ticket below has both to
    // show.
    saveOrder(QStringLiteral("p2"), {line(QStringLiteral("Veg meals"), 2, 120, QStringLiteral("pc"), QStringLiteral("ഊണ്"))}, 2);
    // A printer without an address: sendKot then shows the ticket on the screen, which is what
    // gets photographed.
    usePrinter(std::nullopt);
    for (const bool dark : {false, true}) {
        for (const int width : {420, 1400}) {
            const QString tag = QStringLiteral("%1_%2").arg(width).arg(dark ? "dark" : "light");
            // this-> is needed because the loop variable hides the method of the same name.
            this->dark(dark);
            open(width);
            screenshot(screen, QStringLiteral("tables_") + tag, width);
            EXPECT_EQ(screen->parcelTiles().size(), 2);
            // Every tile whole and inside the page's column.
            for (TableTile* t : screen->tableTiles()) EXPECT_GE(t->mapTo(screen, QPoint(0, 0)).x(), 0);
            // The picture is read back from disk to check that it was saved at the width asked
            // for.
            const QImage shot(screenshotPath(QStringLiteral("tables_") + tag + QStringLiteral(".png")));
            EXPECT_EQ(shot.width(), width);

            click(screen->optionsButton());
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<TableOptions*>(); }, kHungWaitMs));
            // Longer than the usual wait, to let the sheet come to rest before it is photographed.
            settle(100);
            navigator->grab().save(screenshotPath(QStringLiteral("tables_options_") + tag + QStringLiteral(".png")));
            QTest::keyClick(overlay(), Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() == nullptr; }, kHungWaitMs));

            // The future is held and not awaited here: the ticket is still open, and the Escape
            // below is what lets the call finish.
            QFuture<bool> kot = sendKot(screen, *container, QStringLiteral("p2"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<KotOnScreen*>(); }, kHungWaitMs));
            settle(100);
            navigator->grab().save(screenshotPath(QStringLiteral("tables_kot_") + tag + QStringLiteral(".png")));
            // The same line is expected in all four passes, so closing the ticket with Escape must
            // leave parcel 2 still to send.
            EXPECT_EQ(overlay()->findChild<KotOnScreen*>()->texts(), QStringList{QStringLiteral("2 × Veg meals  ·  ഊണ്")});
            QTest::keyClick(overlay(), Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([&] { return kot.isFinished(); }, kHungWaitMs));
            navigator.reset();
        }
    }
    this->dark(false);
}
