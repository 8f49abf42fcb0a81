/*
 * Drives two flows from a bare host page, opening a table into the sale screen and sending a KOT,
 * and checks the cart, the stored order, the toasts and the loopback printer's jobs. The flow
 * tests call host() first, because openTable and sendKot are given the page it sets. They seed
 * orders with saveOrder, start a flow that returns a QFuture, and keep the event loop running
 * until it finishes or a screen or ticket appears. A KOT number is used up by an attempt even if
 * it fails or is dismissed, while lines are marked only on success. The last test needs no page
 * and checks ticket text alone.
 */
#include "screens/tables/tables_fixture.h"

#include "platform/haptics.h"
#include "support/await.h"
#include "tables/kot_sender.h"

namespace {

// The two flows from a plain page: opening a table into the sale screen, and KOTs.
class TableFlowsTest : public TablesTest {
protected:
    // The window must be active before keys are sent, since QApplication::focusWidget() is null
    // while no window of the application has focus. The check is EXPECT because ASSERT returns
    // void and cannot be used in a function that returns a value.
    QWidget* host(int width = 420) {
        page = show(placeholderPage(QStringLiteral("Host")), width);
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        return page;
    }
    QFuture<bool> kot(const QString& key = QStringLiteral("t4")) { return sendKot(page, *container, key); }
    // Processes events while waiting and gives false on timeout. Callers assert on it before
    // reading result(), which would otherwise block this thread on an unfinished future.
    bool finished(const QFuture<bool>& f) { return QTest::qWaitFor([&] { return f.isFinished(); }, kHungWaitMs); }
    // Null both when there is no overlay and when the overlay holds something else, such as the
    // progress dialog, so waiting for non-null waits for the ticket itself.
    KotOnScreen* ticket() const { return overlay() ? overlay()->findChild<KotOnScreen*>() : nullptr; }
    // Table 4: two dosas and a kurma told to the kitchen; now three dosas, rice added
    // and the kurma taken off, with a note.
    void changedOrder() {
        saveOrder(QStringLiteral("t4"),
                  {line(QStringLiteral("Masala dosa"), 2, 80, QStringLiteral("pc"), std::nullopt, 1),
                   line(QStringLiteral("Veg kurma"), 1, 90, QStringLiteral("pc"), std::nullopt, 2)},
                  5, true);
        // Starts from the stored order so that only the lines and the note change; the rest,
        // including what the kitchen already knows, is carried over for the next KOT to compare
        // with.
        TableOrder o = *stored(QStringLiteral("t4"));
        o.lines = {line(QStringLiteral("Masala dosa"), 3, 80, QStringLiteral("pc"), std::nullopt, 1),
                   line(QStringLiteral("Rice"), 0.5, 60, QStringLiteral("kg"), QStringLiteral("ചോറ്"), 3)};
        // The padding is deliberate: the ticket is expected to read "Note: No onion", without the
        // outer spaces.
        o.note = QStringLiteral("  No onion  ");
        db([o](Executor& ex) { TableRepository::save(ex, o); });
    }

    // Null until host() runs; kot() passes it on as it is.
    QWidget* page = nullptr;
};

}  // namespace

TEST_F(TableFlowsTest, OpeningATableRefusesAnotherBillAndReopensItsOwnFromTheStore) {
    host();
    saveOrder(QStringLiteral("t2"), {line(QStringLiteral("Tea"), 2, 12)});
    // A counter bill in progress.
    cart().addOpenItem(QStringLiteral("Biscuit"), 10, 1);
    // The refusal is settled within the call: the future is checked with no event processing in
    // between. A depth of 1 shows that no sale screen was pushed.
    QFuture<void> refused = openTable(page, *container, QStringLiteral("t2"), QStringLiteral("Table 2"));
    EXPECT_TRUE(refused.isFinished());
    EXPECT_TRUE(waitForToast(QStringLiteral("Finish or discard the bill in progress first")));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_FALSE(cart().state().tableKey.has_value());

    // Another table's bill.
    cart().openTable(QStringLiteral("t3"), QStringLiteral("Table 3"), {line(QStringLiteral("Coffee"), 1, 20)});
    openTable(page, *container, QStringLiteral("t2"), QStringLiteral("Table 2"));
    EXPECT_TRUE(waitForToast(QStringLiteral("Table 3 is still open")));
    EXPECT_EQ(cart().state().tableKey, QStringLiteral("t3"));

    // The same table, with lines of its own in the cart: it reopens as stored.
    cart().openTable(QStringLiteral("t2"), QStringLiteral("Table 2"), {line(QStringLiteral("Coffee"), 5, 20)});
    QFuture<void> opened = openTable(page, *container, QStringLiteral("t2"), QStringLiteral("Table 2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(cart().state().tableLabel, QStringLiteral("Table 2"));
    // One line of 2 teas, as saved at the start: the stored order replaces the 5 coffees in the
    // cart and is not merged with them.
    ASSERT_EQ(cart().state().lines.size(), 1);
    EXPECT_EQ(cart().state().lines[0].name, QStringLiteral("Tea"));
    EXPECT_EQ(cart().state().lines[0].qty, 2);
    EXPECT_FALSE(opened.isFinished());
    // It completes when the sale screen closes.
    navigator->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.isFinished(); }, kHungWaitMs));
}

TEST_F(TableFlowsTest, ANewTableOpensEmptyUnderTheGivenLabel) {
    host();
    openTable(page, *container, QStringLiteral("p3"), QStringLiteral("Parcel 3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<SaleScreen*>(top()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(cart().state().tableKey, QStringLiteral("p3"));
    EXPECT_EQ(cart().state().tableLabel, QStringLiteral("Parcel 3"));
    EXPECT_TRUE(cart().state().lines.isEmpty());
    EXPECT_EQ(topTitle(), QStringLiteral("Parcel 3"));
    // Nothing is stored until a line is.
    EXPECT_FALSE(stored(QStringLiteral("p3")).has_value());
}

TEST_F(TableFlowsTest, APrintedKotReachesThePrinterAndMarksTheLines) {
    host();
    usePrinter(printer.address());
    saveOrder(QStringLiteral("t4"), {line(QStringLiteral("Masala dosa"), 2, 80), line(QStringLiteral("Filter coffee"), 1, 25)});
    // Drops earlier recordings, so the mediumImpact found below belongs to this KOT.
    Haptics::clearRecorded();
    const QFuture<bool> sent = kot();
    ASSERT_TRUE(finished(sent));
    EXPECT_TRUE(sent.result());
    EXPECT_TRUE(waitForToast(QStringLiteral("KOT #1 printed for Table 4")));
    // Must come before jobs().last(), which is invalid on an empty list.
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_TRUE(printer.jobs().last().contains("KOT #1")) << printer.jobs().last().toStdString();
    EXPECT_TRUE(printer.jobs().last().contains("Masala dosa"));
    EXPECT_FALSE(stored(QStringLiteral("t4"))->kotPending());
    EXPECT_EQ(stored(QStringLiteral("t4"))->kotCount, 1);
    EXPECT_TRUE(Haptics::recorded().contains(Haptics::Kind::mediumImpact));
    EXPECT_EQ(ticket(), nullptr);  // printed, never shown
}

TEST_F(TableFlowsTest, ARefusedPrintShowsTheErrorMarksNothingAndUsesUpItsNumber) {
    host();
    usePrinter(QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort()));
    saveOrder(QStringLiteral("t4"), {line(QStringLiteral("Masala dosa"), 2, 80)});
    const QFuture<bool> failed = kot();
    ASSERT_TRUE(finished(failed));
    EXPECT_FALSE(failed.result());
    // Only the prefix is fixed, as the reason after it depends on the failure; the size check then
    // makes sure that some reason is given.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(QStringLiteral("KOT did not print: ")); }, kHungWaitMs))
        << toastText().toStdString();
    EXPECT_GT(toastText().size(), QStringLiteral("KOT did not print: ").size());
    EXPECT_TRUE(stored(QStringLiteral("t4"))->kotPending());
    EXPECT_EQ(stored(QStringLiteral("t4"))->kotCount, 0);
    EXPECT_EQ(overlay(), nullptr);  // the progress dialog closed

    usePrinter(printer.address());
    const QFuture<bool> again = kot();
    ASSERT_TRUE(finished(again));
    EXPECT_TRUE(again.result());
    // The failed attempt took #1 and did not give it back, so the retry prints #2 although
    // kotCount was still 0.
    EXPECT_TRUE(waitForToast(QStringLiteral("KOT #2 printed for Table 4")));
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_TRUE(printer.jobs().last().contains("KOT #2"));
}

TEST_F(TableFlowsTest, WithoutAPrinterTheKitchenIsToldFromTheScreen) {
    host();
    usePrinter(std::nullopt);  // KOT printing on, no printer chosen
    changedOrder();
    QFuture<bool> dismissed = kot();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticket() != nullptr; }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("KOT #1 · Table 4")));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Tell the kitchen")));
    // Each entry is the order now minus what the kitchen was told: dosa 3 - 2 = 1, rice 0.5 - 0 =
    // 0.5, kurma 0 - 1 = -1, shown as CANCEL 1. The note comes last.
    EXPECT_EQ(ticket()->texts(), (QStringList{QStringLiteral("1 × Masala dosa"), QStringLiteral("0.50 kg × Rice  ·  ചോറ്"),
                                              QStringLiteral("CANCEL 1 × Veg kurma"), QStringLiteral("Note: No onion")}));
    // Cancellations in the danger colour, the rest in the text colour.
    QList<QColor> colours;
    // The note is skipped because it is not an order line. The three left follow the ticket's
    // order, so index 2 is the cancelled kurma.
    for (ZText* t : ticket()->findChildren<ZText*>())
        if (t->objectName() != QLatin1String("kotNote")) colours << t->style().color;
    ASSERT_EQ(colours.size(), 3);
    EXPECT_EQ(colours[2], ZTheme::colors().danger);
    EXPECT_NE(colours[0], ZTheme::colors().danger);

    // Dismissed: nothing marked, the number used up, no toast.
    ZFeedback::toast(page, QStringLiteral("·"));
    QTest::keyClick(overlay(), Qt::Key_Escape);
    ASSERT_TRUE(finished(dismissed));
    EXPECT_FALSE(dismissed.result());
    EXPECT_TRUE(stored(QStringLiteral("t4"))->kotPending());
    EXPECT_EQ(toastText(), QStringLiteral("·"));

    // Enter tells the kitchen.
    QFuture<bool> told = kot();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticket() != nullptr; }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("KOT #2 · Table 4")));
    // Sent to the focused widget, not the overlay, so this also checks that the open ticket holds
    // a focus that answers Enter.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(finished(told));
    EXPECT_TRUE(told.result());
    EXPECT_TRUE(waitForToast(QStringLiteral("KOT #2 sent for Table 4")));
    EXPECT_FALSE(stored(QStringLiteral("t4"))->kotPending());
    EXPECT_TRUE(printer.jobs().isEmpty());
}

TEST_F(TableFlowsTest, NothingNewTakesNoNumberAndNoOrderShowsNothing) {
    host();
    // Saved as already told to the kitchen, so there is no difference to send.
    saveOrder(QStringLiteral("t4"), {line(QStringLiteral("Masala dosa"), 2, 80)}, 3, true);
    const QFuture<bool> nothing = kot();
    ASSERT_TRUE(finished(nothing));
    EXPECT_FALSE(nothing.result());
    EXPECT_TRUE(waitForToast(QStringLiteral("Nothing new for the kitchen")));
    ZFeedback::toast(page, QStringLiteral("·"));
    // No order is stored under t9, so the flow ends with false and, unlike the case above, without
    // a toast.
    const QFuture<bool> none = kot(QStringLiteral("t9"));
    ASSERT_TRUE(finished(none));
    EXPECT_FALSE(none.result());
    // Gives a late toast the chance to appear before the marker is checked.
    settle();
    EXPECT_EQ(toastText(), QStringLiteral("·"));
    // Neither call used up a number, so the next KOT is still #1.
    EXPECT_EQ(nextKot(), 1);
}

TEST_F(TableFlowsTest, TheTicketsLinesRead) {
    struct Case {
        KotEntry entry;
        QString text;
    };
    // The sign picks the wording and the size is printed without it: -0.5 kg gives "CANCEL 0.50
    // kg". Whole quantities have no decimals and fractions have two. The unit pc is left out,
    // others stay even for 1, and a blank second name counts as none.
    const QList<Case> cases = {
        {{QStringLiteral("Tea"), std::nullopt, 2, QStringLiteral("pc")}, QStringLiteral("2 × Tea")},
        {{QStringLiteral("Tea"), std::nullopt, -2, QStringLiteral("pc")}, QStringLiteral("CANCEL 2 × Tea")},
        {{QStringLiteral("Chicken"), QStringLiteral("കോഴി"), 1.25, QStringLiteral("kg")}, QStringLiteral("1.25 kg × Chicken  ·  കോഴി")},
        {{QStringLiteral("Juice"), QStringLiteral(" "), 1, QStringLiteral("glass")}, QStringLiteral("1 glass × Juice")},
        {{QStringLiteral("Rice"), std::nullopt, -0.5, QStringLiteral("kg")}, QStringLiteral("CANCEL 0.50 kg × Rice")},
    };
    for (const Case& c : cases) EXPECT_EQ(KotOnScreen::lineText(c.entry), c.text);
}
