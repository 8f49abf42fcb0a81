/*
 * Drives the bill's rows, its quantity, price and clear prompts, and the quick-sale form with
 * simulated clicks and keys, then reads the cart to see what came of them. The fixture gives these
 * tests one plain window, in which lists are placed by hand and prompts open as overlays. A prompt
 * returns a future while it is still open, so a test starts it, answers the overlay and then waits
 * for the future before checking the cart. The tests of the totals rows need no window and compare
 * labels and amounts directly.
 */
#include "screens/sale/sale_fixture.h"

#include "constants/gst_rates.h"
#include "screens/billing/bill_panel.h"
#include "screens/billing/quick_sale_sheet.h"
#include "support/await.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/feedback/z_prompt.h"
#include "utils/z_format.h"

#include <QScrollArea>

namespace {

// The bill panel and the quick-sale sheet in a plain window over a real shop.
class BillPanelTest : public SaleScreenTest {
protected:
    // The window has to be exposed and active before a test types into it, because a field in an
    // inactive window does not hold the keyboard focus.
    void SetUp() override {
        SaleScreenTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(420, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // Lists and sheets in the window were built with the fixture's container, so they go
        // before the base class takes its own parts down.
        window.reset();
        SaleScreenTest::TearDown();
    }
    // Looked up afresh on every call, so a test sees the overlay that is open now, or null once it
    // has closed.
    QWidget* sheet() const { return ZFeedback::topOverlay(window.get()); }
    QStringList sheetTexts() const {
        QStringList out;
        if (sheet())
            for (ZText* t : sheet()->findChildren<ZText*>()) out << t->text();
        return out;
    }
    // Answers the open prompt with `text` (none: closes it).
    void answer(const std::optional<QString>& text) {
        // Waits for a text field and not just for an overlay, since the lines below take the first
        // field without checking that there is one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && !sheet()->findChildren<ZTextField*>().isEmpty(); }, kHungWaitMs));
        if (!text) {
            QTest::keyClick(sheet()->findChildren<ZTextField*>().first()->lineEdit(), Qt::Key_Escape);
        } else {
            ZTextField* field = sheet()->findChildren<ZTextField*>().first();
            // Selecting first makes the typed text replace what the field opened with: "3.5" typed
            // over a 2 must not end up as "23.5".
            field->lineEdit()->selectAll();
            QTest::keyClicks(field->lineEdit(), *text);
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        }
        // The overlay must be gone before the next prompt opens, or the next lookup could find the
        // old one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() == nullptr; }, kHungWaitMs));
    }
    std::unique_ptr<QWidget> window;
};

void clickAt(QWidget* w, QPointF at) { QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint()); }

}  // namespace

TEST_F(BillPanelTest, StepperLooks) {
    // The same 1.5 kg reads "1.50kg" in the bill style and "1.50" in the compact one, which drops
    // the unit. Pieces show as a bare whole number.
    EXPECT_EQ(ZStepper::faceOf(ZStepperStyle::bill, 1.5, QStringLiteral("kg")).text, QStringLiteral("1.50kg"));
    EXPECT_EQ(ZStepper::faceOf(ZStepperStyle::bill, 3, QStringLiteral("pc")).text, QStringLiteral("3"));
    EXPECT_EQ(ZStepper::faceOf(ZStepperStyle::billCompact, 1.5, QStringLiteral("kg")).text, QStringLiteral("1.50"));
    // The tooltip of the minus part depends on the value: from 1 a step down would leave nothing,
    // so it says "Remove", and from 2 it says "One less".
    ZStepper* s = ZStepper::forBill(1, QStringLiteral("pc"), false, window.get());
    EXPECT_EQ(s->tooltipOf(ZStepper::Part::less), QStringLiteral("Remove"));
    s->setValue(2);
    EXPECT_EQ(s->tooltipOf(ZStepper::Part::less), QStringLiteral("One less"));
    EXPECT_EQ(s->tooltipOf(ZStepper::Part::more), QStringLiteral("One more"));
    s->setValueTappable(true);
    EXPECT_EQ(s->accessibleText(), QStringLiteral("Quantity 2, click to type it"));
    EXPECT_LT(ZStepper::sizeFor(QStringLiteral("1"), ZStepperStyle::billCompact).height(),
              ZStepper::sizeFor(QStringLiteral("1"), ZStepperStyle::bill).height());
}

TEST_F(BillPanelTest, LinesChangeThroughTheCart) {
    // The window is the parent and deletes the list in TearDown. It has no layout, so the list is
    // sized by hand.
    auto* list = new BillLinesList(container(), QMargins(20, 0, 20, 0), [] {}, true, window.get());
    list->resize(window->size());
    list->show();
    EXPECT_TRUE(list->emptyState()->isVisible());
    EXPECT_EQ(list->emptyState()->title(), QStringLiteral("Nothing in the bill yet"));
    ASSERT_NE(list->emptyState()->actionButton(), nullptr);
    EXPECT_EQ(list->emptyState()->actionButton()->label(), QStringLiteral("Add items"));

    cart().addOpenItem(QStringLiteral("Tea"), 10, 2);
    cart().addOpenItem(QStringLiteral("Loose rice"), 52, 1.5, std::nullopt, QStringLiteral("kg"));
    // The cart changes at once, but the rows are read only after pending events have run.
    QCoreApplication::processEvents();
    ASSERT_EQ(list->tiles().size(), 2);
    BillLineTile* tea = list->tiles()[0];
    EXPECT_EQ(list->tiles()[1]->priceTag(), QStringLiteral("₹52.00/kg"));
    EXPECT_EQ(tea->priceTag(), QStringLiteral("₹10.00 each"));

    // Minus at 2 takes one off; the row keeps its widget while the line changes.
    ZStepper* s = tea->stepper();
    clickAt(s, s->centreOf(ZStepper::Part::less));
    EXPECT_DOUBLE_EQ(cart().state().lines[0].qty, 1);
    EXPECT_EQ(list->tiles()[0], tea);
    // At 1 it removes the line.
    clickAt(s, s->centreOf(ZStepper::Part::less));
    ASSERT_EQ(cart().state().count(), 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(list->tiles().size(), 1);

    // A drag from left to right does nothing; right to left past a third removes.
    BillLineTile* rice = list->tiles()[0];
    const int y = rice->height() / 3;
    QTest::mousePress(rice, Qt::LeftButton, {}, QPoint(20, y));
    // This drag covers 280 px, more than the one that removes the row below, so only its direction
    // can be what keeps the line.
    QTest::mouseMove(rice, QPoint(300, y));
    QTest::mouseRelease(rice, Qt::LeftButton, {}, QPoint(300, y));
    EXPECT_EQ(cart().state().count(), 1);
    QTest::mousePress(rice, Qt::LeftButton, {}, QPoint(rice->width() - 20, y));
    QTest::mouseMove(rice, QPoint(rice->width() - 60, y));
    // From 20 px to 250 px off the right edge is 230 px of travel. A row in a 420 px list is at
    // most 420 wide, so a third of it is at most 140.
    QTest::mouseMove(rice, QPoint(rice->width() - 250, y));
    EXPECT_LT(rice->dragOffset(), 0);
    // The offset above is negative while the row is held to the left; the line is checked for
    // removal after the release.
    QTest::mouseRelease(rice, Qt::LeftButton, {}, QPoint(rice->width() - 250, y));
    EXPECT_TRUE(cart().state().isEmpty());
}

// Rows changed in place or added at the end keep the rows above; any other change lays
// the rows out again. Either way they follow the cart's order and each row's height
// follows its line.
TEST_F(BillPanelTest, RowsFollowTheCartInOrder) {
    auto* list = new BillLinesList(container(), QMargins(20, 0, 20, 0), [] {}, true, window.get());
    list->resize(window->size());
    list->show();
    const auto keys = [&] {
        QStringList out;
        for (BillLineTile* t : list->tiles()) out << t->line().key();
        return out;
    };
    const auto cartKeys = [&] {
        QStringList out;
        for (const CartLine& l : cart().state().lines) out << l.key();
        return out;
    };
    // Two passes, so that work the first one leaves queued is done too before rows and heights are
    // read.
    const auto settle = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // A name that fits on one line beside a small total and needs two beside a large one.
    const auto heightOf = [&](const QString& name, double qty) {
        // Measures a throwaway row outside the list. The width of 380 is the window's 420 less the
        // list's margins of 20 on either side, and the price of 999 must match the line added to
        // the cart below.
        CartLine line;
        line.name = name;
        line.unitPrice = 999;
        line.qty = qty;
        return BillLineTile(container(), line).heightForWidth(380);
    };
    const QString words = QStringLiteral("Kerala special masala chai with cardamom ginger and a little jaggery");
    QString name;
    // Where a name wraps depends on the font, so the length is searched for: letters are added
    // until a total of 999 x 9999 makes the row taller than a total of 999 does. If no length does
    // so, the assertion after the loop stops the test.
    for (const QChar c : words) {
        name += c;
        if (heightOf(name, 9999) > heightOf(name, 1)) break;
    }
    ASSERT_GT(heightOf(name, 9999), heightOf(name, 1));
    cart().addOpenItem(name, 999, 1);
    cart().addOpenItem(QStringLiteral("Loose rice"), 52, 1.5, std::nullopt, QStringLiteral("kg"));
    cart().addOpenItem(QStringLiteral("Milk"), 29, 1);
    settle();
    ASSERT_EQ(keys(), cartKeys());
    // Kept to compare widgets by identity later: equal keys alone would not show whether a row was
    // reused or built anew.
    const QList<BillLineTile*> first = list->tiles();

    // A quantity grows in place and a line is added at the end: the rows above stay.
    BillLineTile* chai = first[0];
    const int chaiHeight = chai->heightForWidth(chai->width());
    cart().setQty(chai->line().key(), 9999);  // a wider total leaves the name less room
    cart().addOpenItem(QStringLiteral("Sugar"), 46, 1, std::nullopt, QStringLiteral("kg"));
    settle();
    ASSERT_EQ(keys(), cartKeys());
    EXPECT_EQ(list->tiles().mid(0, 3), first);
    // A new row made from the same line gives the height the reused one should have. Both the
    // height the row asks for and the height the layout gave it are compared, so a stale value in
    // either shows up.
    BillLineTile probe(container(), chai->line());
    EXPECT_EQ(chai->heightForWidth(chai->width()), probe.heightForWidth(chai->width()));
    EXPECT_EQ(chai->height(), probe.heightForWidth(chai->width()));
    EXPECT_GT(chai->height(), chaiHeight);

    // A line taken from the middle: the others close up in order.
    cart().remove(first[1]->line().key());
    settle();
    ASSERT_EQ(keys(), cartKeys());
    const QList<BillLineTile*> now = list->tiles();
    ASSERT_EQ(now.size(), 3);
    EXPECT_EQ(now[0], chai);
    // Each row must start at or below the end of the one before, so a row that grew may not cover
    // its neighbour.
    for (int i = 1; i < now.size(); ++i) EXPECT_GE(now[i]->y(), now[i - 1]->y() + now[i - 1]->height());
}

TEST_F(BillPanelTest, QuantityAndPricePrompts) {
    cart().addOpenItem(QStringLiteral("Tea"), 10, 2);
    // Reads the line anew each time, as an edit changes the cart's copy. On an empty bill value(0)
    // gives a default line instead of reading out of range.
    const auto line = [&] { return cart().state().lines.value(0); };
    // The cases run in order on one line. "." is no number and leaves the 2 alone, "3.5" replaces
    // it, and "0" comes last because it takes the line off the bill.
    const struct {
        const char* typed;
        std::optional<double> qty;  // none: the line is gone
    } quantities[] = {{".", 2}, {"3.5", 3.5}, {"0", std::nullopt}};
    for (const auto& c : quantities) {
        QFuture<void> done = editLineQty(window.get(), container(), line());
        answer(QString::fromUtf8(c.typed));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, kHungWaitMs));
        if (c.qty) {
            ASSERT_EQ(cart().state().count(), 1) << c.typed;
            EXPECT_DOUBLE_EQ(line().qty, *c.qty) << c.typed;
        } else {
            EXPECT_TRUE(cart().state().isEmpty()) << c.typed;
        }
    }

    // The last quantity emptied the bill, so the price cases need a line of their own.
    cart().addOpenItem(QStringLiteral("Tea"), 10, 1);
    checks.answer = false;  // a staff member billing: refused, nothing is asked further
    QFuture<void> refused = editLinePrice(window.get(), container(), line());
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.isFinished(); }, kHungWaitMs));
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("change a price in the bill")});
    EXPECT_EQ(sheet(), nullptr);
    checks.answer = true;
    // Unlike a quantity, a price of 0 is accepted and keeps the line. "." comes first because it
    // must leave both the price of 10 and the unset manual flag as they were, and the later cases
    // set that flag.
    const struct {
        const char* typed;
        double price;
        bool manual;
    } prices[] = {{".", 10, false}, {"0", 0, true}, {"12.5", 12.5, true}};  // the amount field takes no sign or letter
    for (const auto& c : prices) {
        QFuture<void> done = editLinePrice(window.get(), container(), line());
        answer(QString::fromUtf8(c.typed));
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, kHungWaitMs));
        EXPECT_DOUBLE_EQ(line().unitPrice, c.price) << c.typed;
        EXPECT_EQ(line().manualPrice, c.manual) << c.typed;
    }
}

TEST_F(BillPanelTest, ClearTheBillSpeaksOfItsItems) {
    // With an empty bill there is nothing to confirm, so no prompt may open.
    clearBill(window.get(), container());
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet(), nullptr);
    for (const int n : {1, 3}) {
        // The names differ because open items with the same name and price join into one line, and
        // three lines are wanted here.
        for (int i = 0; i < n; ++i) cart().addOpenItem(QStringLiteral("Item ") + QString::number(i), 10, 1);
        QFuture<void> done = clearBill(window.get(), container());
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() != nullptr; }, kHungWaitMs));
        EXPECT_TRUE(sheetTexts().contains(QStringLiteral("Clear the bill?")));
        EXPECT_TRUE(sheetTexts().contains(n == 1 ? QStringLiteral("1 item will be taken off.")
                                                 : QStringLiteral("3 items will be taken off.")));
        ZButton* clear = buttonIn(sheet(), QStringLiteral("Clear"));
        ASSERT_NE(clear, nullptr);
        QTest::mouseClick(clear, Qt::LeftButton, {}, clear->box().center().toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, kHungWaitMs));
        // Also the starting point of the next pass: its 3 items are counted from an empty bill.
        EXPECT_TRUE(cart().state().isEmpty());
    }
}

TEST(BillTotalsRows, OnlyFiguresThatCount) {
    SaleTotals t;
    t.subtotal = 250;
    t.total = 250;
    // Less than half a paisa, which would print as zero, so no "Round off" row is expected.
    t.roundOff = -0.003;
    QStringList labels;
    for (const auto& r : BillTotals::rowsOf(t, false, true)) labels << r.label;
    EXPECT_EQ(labels, (QStringList{"Subtotal", "Total"}));
    t.discount = 20;
    t.cgst = 5.48;
    t.sgst = 5.48;
    t.roundOff = -0.40;
    // The last argument leaves out the "Total" row. The two halves of the tax are shown as one
    // figure, 5.48 + 5.48 = 10.96, and the discount, held as a positive 20, is shown with a minus.
    const auto rows = BillTotals::rowsOf(t, false, false);
    labels.clear();
    for (const auto& r : rows) labels << r.label;
    EXPECT_EQ(labels, (QStringList{"Subtotal", "Discount", "GST", "Round off"}));
    EXPECT_EQ(rows[1].value, QStringLiteral("-") + ZFormat::money(20));
    EXPECT_EQ(rows[2].value, ZFormat::money(10.96));
    EXPECT_TRUE(rows[3].value.startsWith(QLatin1Char('-'))) << rows[3].value.toStdString();
}

// Where the prices include the GST, it is told after the total and never as a term of the
// sum; the round-off always shows.
TEST(BillTotalsRows, GstThePricesIncludeFollowsTheTotal) {
    SaleTotals t;
    // The sum works without the tax: 582.16 - 0.16 = 582. The GST of 13.92 + 13.92 = 27.84 is
    // already inside the 582.16, so adding it would count it twice.
    t.subtotal = 582.16;
    t.cgst = t.sgst = 13.92;
    t.roundOff = -0.16;
    t.total = 582;
    using K = TotalsRow::Kind;
    EXPECT_EQ(totalsRows(t, true, TotalsRowsSpec{.items = QStringLiteral("Items")}),
              (QList<TotalsRow>{{"Items", ZFormat::money(582.16)},
                                {"Round off", ZFormat::money(-0.16, true, true)},
                                {"Total", ZFormat::money(582), K::total},
                                {"GST included", ZFormat::money(27.84), K::included}}));
    // The same figures with GST on top of the prices: its row moves ahead of the total as a term
    // of the sum. An empty items label drops the first row.
    EXPECT_EQ(totalsRows(t, false, TotalsRowsSpec{.items = {}}),
              (QList<TotalsRow>{{"GST", ZFormat::money(27.84)},
                                {"Round off", ZFormat::money(-0.16, true, true)},
                                {"Total", ZFormat::money(582), K::total}}));
    const auto withoutTotal = BillTotals::rowsOf(t, true, false);
    EXPECT_EQ(withoutTotal.constLast().label, QStringLiteral("GST included"));
}

TEST_F(BillPanelTest, QuickSale) {
    const auto open = [&] {
        auto future = showQuickSaleSheet(window.get(), container());
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void, and this one returns the future.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->findChild<QuickSaleForm*>(); }, kHungWaitMs));
        return future;
    };
    // Every opening has its own form, so it is looked up again and must not be used once the sheet
    // has closed.
    const auto form = [&] { return sheet()->findChild<QuickSaleForm*>(); };

    // No amount, or 0: refused, the sheet stays; typing clears the message.
    QFuture<bool> added = open();
    QTest::mouseClick(form()->addButton(), Qt::LeftButton, {}, form()->addButton()->box().center().toPoint());
    EXPECT_EQ(form()->amountField()->error(), QStringLiteral("Enter the amount"));
    QLineEdit* amount = form()->amountField()->lineEdit();
    // The first key clears the message even though 0 is no valid amount; the amount is judged
    // again on Return.
    QTest::keyClick(amount, Qt::Key_0);
    EXPECT_TRUE(form()->amountField()->error().isEmpty());
    QTest::keyClick(amount, Qt::Key_Return);
    EXPECT_EQ(form()->amountField()->error(), QStringLiteral("Enter the amount"));
    // Eight digits before the point or a third decimal cannot be typed.
    amount->clear();
    // Nine digits are typed and the first seven stay. In the same way "10.505" stops at "10.50".
    QTest::keyClicks(amount, QStringLiteral("123456789"));
    EXPECT_EQ(amount->text(), QStringLiteral("1234567"));
    amount->clear();
    QTest::keyClicks(amount, QStringLiteral("10.505"));
    EXPECT_EQ(amount->text(), QStringLiteral("10.50"));
    // No GST chips while GST is off.
    EXPECT_EQ(form()->rateChips(), nullptr);
    // A blank name is "Item"; a zero quantity is 1.
    form()->qtyField()->lineEdit()->clear();
    QTest::keyClicks(form()->qtyField()->lineEdit(), QStringLiteral("0"));
    // The amount field still holds the 10.50 typed above, which is where the unit price of 10.5
    // comes from.
    QTest::keyClick(amount, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, kHungWaitMs));
    EXPECT_TRUE(added.result());
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_EQ(cart().state().lines[0].name, QStringLiteral("Item"));
    EXPECT_DOUBLE_EQ(cart().state().lines[0].qty, 1);
    EXPECT_DOUBLE_EQ(cart().state().lines[0].unitPrice, 10.5);
    cart().clear();

    // Tea at 10 twice is one line of 2; at 12 it is another line.
    for (const char* price : {"10", "10", "12"}) {
        added = open();
        QTest::keyClicks(form()->nameField()->lineEdit(), QStringLiteral("Tea"));
        QTest::keyClicks(form()->amountField()->lineEdit(), QString::fromUtf8(price));
        QTest::keyClick(form()->amountField()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, kHungWaitMs));
    }
    ASSERT_EQ(cart().state().count(), 2);
    EXPECT_DOUBLE_EQ(cart().state().lines[0].qty, 2);

    // Closed without adding: false, nothing added.
    added = open();
    // Escape must finish the future with false; a caller waiting on it would otherwise never go
    // on.
    QTest::keyClick(form()->amountField()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, kHungWaitMs));
    EXPECT_FALSE(added.result());
    EXPECT_EQ(cart().state().count(), 2);
}

TEST_F(BillPanelTest, QuickSaleRatesWithGst) {
    auto& settings = container().read(settingsProvider);
    // The change is waited for before the sheet opens, because the form offers rate chips only
    // with GST on and picks the default rate of 12 from these settings.
    settings.update([](const AppSettings& s) {
        AppSettings next = s;
        next.gstEnabled = true;
        next.defaultGstRate = 12;
        return next;
    }).waitForFinished();
    QFuture<bool> added = showQuickSaleSheet(window.get(), container());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet() && sheet()->findChild<QuickSaleForm*>(); }, kHungWaitMs));
    QuickSaleForm* form = sheet()->findChild<QuickSaleForm*>();
    ZFilterChips* chips = form->rateChips();
    ASSERT_NE(chips, nullptr);
    QStringList labels;
    for (const ZChoice& c : chips->options()) labels << c.label;
    EXPECT_EQ(labels, (QStringList{"No GST", "5%", "12%", "18%", "40%"}));
    EXPECT_DOUBLE_EQ(chips->selected().toDouble(), 12);
    // Chips count from 0 in the order of the labels above, so index 3 is "18%". The line must
    // carry this rate and not the default of 12.
    QTest::mouseClick(chips, Qt::LeftButton, {}, chips->chipRects()[3].center().toPoint());
    QTest::keyClicks(form->amountField()->lineEdit(), QStringLiteral("100"));
    QTest::keyClick(form->amountField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.isFinished(); }, kHungWaitMs));
    ASSERT_EQ(cart().state().count(), 1);
    EXPECT_DOUBLE_EQ(cart().state().lines[0].gstRate, 18);
}
