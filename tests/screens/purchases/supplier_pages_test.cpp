/*
 * Drives the purchase-return editor, the return page, the supplier page and the purchase pages
 * they link to with key presses and clicks, then checks both what is shown and what was stored. A
 * test writes its suppliers, purchases and returns through the fixture's helpers, pushes a screen,
 * and waits with eventually() because pages load after they are pushed. Stored totals, balances
 * and stock are read back through onDb(), so a page showing a right number over a wrong row would
 * still fail. A positive balance is owed by the shop; a negative one is paid ahead. The last test
 * sets up the same pages for screenshots.
 */
#include "../owner_pages_fixture.h"
#include "../page_reading.h"

#include "data/db/app_database.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchase_editor_screen.h"
#include "screens/purchases/purchase_return_detail_screen.h"
#include "screens/purchases/purchase_return_editor_screen.h"
#include "screens/purchases/purchase_routes.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "screens/purchases/supplier_sheets.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "ui/components/z_stepper.h"
#include "ui/components/z_text.h"
#include "utils/z_format.h"
#include "widgets/product_picker_sheet.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <tuple>

namespace {

// Quantity and cost per unit of one purchase line. The line's name is made up by purchase() from
// its position.
struct LineSpec {
    double qty;
    double cost;
};

// Helpers shared by the tests. Those that write return the stored record or its id, which later
// calls need: sendBack() and editorFor() dereference or copy the purchase's id, balanceOf() the
// supplier's.
class SupplierPagesTest : public OwnerPagesTest {
protected:
    AppDatabase& db() { return container->database(); }
    // Runs a job on the database and waits for its result, which is why callers may capture their
    // locals by reference. The result is held in a variable, so a job has to return something;
    // those that only write return 0. Writes are delivered after the job has finished and before
    // the caller goes on, and an open page can follow them: the screenshot test voids a return
    // this way and waits for the banner.
    template <class F>
    auto onDb(F&& fn) {
        auto done = awaitFuture(db().run(std::forward<F>(fn)));
        db().deliverWrites();
        return done;
    }
    // The value comes back as a double even for COUNT(*), hence the EXPECT_DOUBLE_EQ on counts in
    // the tests.
    double scalar(const QString& sql, const SqlArgs& args = {}) {
        return onDb([sql, args](Executor& ex) { return ex.scalar(sql, args).toReal(); });
    }
    // Inserts the row directly, so the stock is exactly what is given, with no purchase behind it.
    // A cost of nullopt means the cost is not known, which is different from 0, and an empty
    // barcode is stored as no barcode rather than as an empty text.
    qint64 product(const QString& name, std::optional<double> cost, bool track, double stock = 10, const QString& barcode = {}) {
        return onDb([=](Executor& ex) {
            const QString at = QStringLiteral("2025-01-05T09:05:00.000");
            return ex.insert(QStringLiteral("products"),
                             Row{{"name", name},
                                 {"price", 100.0},
                                 {"cost", cost},
                                 {"unit", QStringLiteral("pc")},
                                 {"barcode", barcode.isEmpty() ? std::optional<QString>() : std::optional<QString>(barcode)},
                                 {"stock_qty", stock},
                                 {"track_stock", track},
                                 {"created_at", at},
                                 {"updated_at", at}});
        });
    }
    // The job works on its own copy, so the id is put on the supplier returned here. Its other
    // fields stay as passed in, whatever form the repository stores them in.
    Supplier supplier(const QString& name, const QString& phone = {}, const std::optional<QString>& gstin = {}) {
        Supplier s;
        s.name = name;
        s.phone = phone;
        s.gstin = gstin;
        s.id = onDb([s](Executor& ex) { return PurchaseRepository::saveSupplier(ex, s); });
        return s;
    }
    // The total is taken as given and not worked out from the lines, so a test can ask for a bill
    // that differs from its goods, such as 10 × 10 billed at 50. When productId is given, every
    // line is of that one product and their quantities add up in its stock.
    Purchase purchase(std::optional<Supplier> from, double total, const QList<LineSpec>& lines, double paid = 0,
                      const QString& billNo = {}, std::optional<qint64> productId = std::nullopt) {
        Purchase p;
        if (from) {
            p.supplierId = from->id;
            p.supplierName = from->name;
        }
        p.billNo = billNo;
        p.billDate = QDateTime(QDate(2025, 3, 10), QTime(10, 0));
        p.createdAt = p.billDate;
        // Names count from 1 while line indexes count from 0: the line at index 0 is "Goods 1",
        // the name that the refusal message shows.
        for (int i = 0; i < lines.size(); ++i) {
            PurchaseItem line;
            line.productId = productId;
            line.name = QStringLiteral("Goods %1").arg(i + 1);
            line.qty = lines[i].qty;
            line.cost = lines[i].cost;
            p.items << line;
        }
        p.total = total;
        // Without a supplier there is no account to owe on, so the purchase counts as paid in full
        // and the paid argument is ignored.
        p.paid = from ? paid : total;
        return onDb([p](Executor& ex) { return PurchaseRepository::create(ex, p, false); });
    }
    // Sends back part of one line straight through the repository, with no screen involved. The
    // line is a zero-based index into p.items, so p must carry its lines. No total is set here; it
    // comes from createPurchaseReturn(). With "account" the value comes off what the shop owes;
    // with "cash" the balance stays as it is.
    PurchaseReturn sendBack(const Purchase& p, int line, double qty, const QString& settle = QStringLiteral("account")) {
        PurchaseReturn r;
        r.purchaseId = p.id;
        r.supplierId = p.supplierId;
        r.supplierName = p.supplierName;
        r.settle = settle;
        PurchaseReturnItem item;
        item.purchaseLine = line;
        item.name = p.items[line].name;
        item.qty = qty;
        item.cost = p.items[line].cost;
        r.items = {item};
        return onDb([r](Executor& ex) { return ReturnRepository::createPurchaseReturn(ex, r); });
    }
    // Reads the balance from the database, not from a page. The supplier must have its id, as one
    // made by supplier() has.
    double balanceOf(const Supplier& s) {
        return onDb([&](Executor& ex) { return PurchaseRepository::balance(ex, *s.id); });
    }
    ZButton* overlayButton(const QString& label) { return buttonLabelled(overlay(), label); }
    // A failed ASSERT here leaves only this helper, not the test that called it, so the test runs
    // on without the click.
    void confirm(const QString& label) {
        ASSERT_TRUE(eventually([&] { return overlayButton(label) != nullptr; })) << qPrintable(label);
        click(overlayButton(label));
        settle();
    }
    // The editor against a purchase as its page opens it: the purchase read with its lines.
    PurchaseReturnEditorScreen* editorFor(const Purchase& p) {
        // Read again by id, so that an editor opened after an earlier return starts from the
        // stored purchase and not from the copy the test still holds.
        const Purchase full = *onDb([&](Executor& ex) { return PurchaseRepository::byId(ex, *p.id); });
        auto* editor = push(new PurchaseReturnEditorScreen(*container, full, std::nullopt));
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can be used only in functions
        // that return void.
        EXPECT_TRUE(eventually([&] { return editor->saveButton() != nullptr; }));
        settle();
        return editor;
    }
    // Saves the editor by keys and confirms; waits for the return's page.
    PurchaseReturnDetailScreen* saveByKeys(PurchaseReturnEditorScreen* editor) {
        // The key goes to the focused widget when that lies inside the editor, as a real key press
        // would. With no focus, or focus elsewhere, it goes to the page, so the shortcut still
        // reaches this editor.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && editor->isAncestorOf(focus) ? focus : editor->page(), Qt::Key_S, Qt::ControlModifier);
        confirm(QStringLiteral("Save return"));
        // The callers that go on to use the returned page check it for null first.
        return waitTop<PurchaseReturnDetailScreen>();
    }
    // Cancelled returns are left out. SUM over no rows is NULL in SQL, so COALESCE turns "nothing
    // returned yet" into 0.
    double returnedTotal(const Purchase& p) {
        return scalar(QStringLiteral("SELECT COALESCE(SUM(total), 0) FROM purchase_returns WHERE purchase_id = ? AND status != 'void'"),
                      {*p.id});
    }
    // Waits for the supplier to be loaded, so it suits only a supplier that exists; the test of a
    // deleted one pushes the screen itself.
    SupplierDetailScreen* supplierPage(const Supplier& s, int width = 420) {
        auto* page = push(new SupplierDetailScreen(*container, *s.id), width);
        EXPECT_TRUE(eventually([&] { return page->page() && page->supplier().has_value(); }));
        settle();
        return page;
    }
};

}  // namespace

// The last return against a purchase brings the returns to exactly its total, whatever the
// rounding of its lines; a partial return worth more than what remains is capped.
TEST_F(SupplierPagesTest, TheLastReturnSquaresThePurchaseToThePaisa) {
    // One supplier serves every case. That does no harm, since returnedTotal() looks at one
    // purchase at a time.
    const Supplier north = supplier(QStringLiteral("Northside"));
    struct Case {
        const char* name;
        double total;
        QList<LineSpec> lines;
        double first;  // the first return: 1 of line 0
    };
    // The lines add up to 99.99, 100.01 and 9.999, against bills of 100.00, 100.00 and 10.00. In
    // the first case 33.33 goes back first, and the two lines left are worth 66.66 while 66.67
    // remains of the bill. In the second they are worth 66.67 against 66.66. In the third, 1 ×
    // 1.111 goes back as 1.11 and 8.89 remains, though the lines left come to 8.88 when each is
    // rounded by itself.
    const QList<Case> cases{
        {"lines a paisa short", 100.00, {{1, 33.33}, {1, 33.33}, {1, 33.33}}, 33.33},
        {"lines a paisa over", 100.00, {{1, 33.34}, {1, 33.34}, {1, 33.33}}, 33.34},
        {"fractions of a paisa", 10.00, {{3, 1.111}, {3, 1.111}, {3, 1.111}}, 1.11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Purchase p = purchase(north, c.total, c.lines, 0, QStringLiteral("SQ"));
        auto* editor = editorFor(p);
        ASSERT_EQ(editor->lineSteppers().size(), 3);
        editor->chooseQty(0, 1);
        // The button already shows the rounded value of the return, so the shop sees the amount
        // before it is saved.
        EXPECT_EQ(editor->saveButton()->label(), QStringLiteral("Save · ") + ZFormat::money(c.first));
        auto* detail = saveByKeys(editor);
        ASSERT_TRUE(detail);
        EXPECT_DOUBLE_EQ(returnedTotal(p), c.first);

        editor = editorFor(p);
        for (int line = 0; line < 3; ++line) editor->chooseQty(line, c.lines[line].qty);  // all that is left
        const double rest = r2(c.total - c.first);
        EXPECT_DOUBLE_EQ(editor->draft().total(), rest);
        EXPECT_EQ(editor->page()->spec().subtitle, QString::number(c.lines[0].qty > 1 ? 3 : 2) + QStringLiteral(" items · ") + ZFormat::money(rest));
        saveByKeys(editor);
        // Summed over both returns. The second one has to absorb the paisa of difference, or the
        // purchase would be left a paisa short or over for good.
        EXPECT_DOUBLE_EQ(returnedTotal(p), c.total);
        navigator->maybePop();
        settle();
    }

    // A bill with a discount: 10 × ₹10 of goods billed at ₹50. Six units are worth ₹60,
    // more than the ₹50 there is to take off: the return is capped.
    const Purchase discounted = purchase(north, 50, {{10, 10}});
    auto* editor = editorFor(discounted);
    editor->chooseQty(0, 6);
    EXPECT_DOUBLE_EQ(editor->draft().total(), 50);
    saveByKeys(editor);
    EXPECT_DOUBLE_EQ(returnedTotal(discounted), 50);
}

// A return of loose goods, tied to a supplier but to no purchase, with a product whose cost is not
// known. Stock must move while the money side stays untouched.
TEST_F(SupplierPagesTest, LooseGoodsAtNoCostSaveZeroAndLeaveTheAccountAlone) {
    product(QStringLiteral("Sample pack"), std::nullopt, true, 5, QStringLiteral("8900000000017"));
    const Supplier north = supplier(QStringLiteral("Northside"));
    purchase(north, 500, {{5, 100}});
    const double before = balanceOf(north);
    // The second argument is the purchase and the third the supplier. With no purchase there are
    // no lines to choose from, so goods are added through the product picker.
    auto* editor = push(new PurchaseReturnEditorScreen(*container, std::nullopt, north));
    EXPECT_EQ(editor->page()->spec().subtitle, QStringLiteral("Northside"));
    // With nothing chosen, the button says what is missing and is disabled.
    EXPECT_EQ(editor->saveButton()->label(), QStringLiteral("Choose what is going back"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    for (int i = 0; i < 2; ++i) {  // the same product twice is one line of 2
        click(editor->page()->findChild<ZButton*>(QStringLiteral("addItem")));
        ProductPickerList* picker = nullptr;
        ASSERT_TRUE(eventually([&] { return (picker = inOverlay<ProductPickerList>()) != nullptr; }));
        // Goods that go back must already be products of the shop, so this picker shows no row for
        // making a new one.
        EXPECT_EQ(picker->newProductRow(), nullptr);
        QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("8900000000017"));
        // Results arrive some time after the typing. Pressing Return before the list belongs to
        // the whole barcode could act on an older list, so both the query shown and a result are
        // waited for.
        ASSERT_TRUE(eventually([&] {
            return picker->shownQuery() == QStringLiteral("8900000000017") && !picker->shownProducts().isEmpty();
        }));
        QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
        // The picker closes after one pick, which is why the loop opens it again for the second.
        ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));
        settle();
    }
    ASSERT_EQ(editor->draft().looseLines().size(), 1);
    // The second pick raised the quantity from 1 to 2 and did not add a line.
    EXPECT_DOUBLE_EQ(editor->draft().looseLines()[0].qty, 2);
    // An unknown cost is offered as something to set, not shown as a price of ₹0.00.
    EXPECT_EQ(editor->page()->findChild<ZTextAction*>(QStringLiteral("looseCost"))->text(), QStringLiteral("Set the cost"));
    EXPECT_EQ(editor->settleSegment()->selected(), QVariant(PurchaseReturnDraft::account));
    auto* detail = saveByKeys(editor);
    ASSERT_TRUE(detail);
    // The page can be on top before its return has been read, so its content is waited for
    // separately.
    ASSERT_TRUE(eventually([&] { return detail->purchaseReturn().has_value(); }));
    EXPECT_DOUBLE_EQ(detail->purchaseReturn()->total, 0);
    EXPECT_EQ(detail->purchaseReturn()->settle, QStringLiteral("account"));
    EXPECT_DOUBLE_EQ(balanceOf(north), before);
    // The return is saved as settled on the account, yet a value of 0 writes no entry, so the
    // supplier's ledger gets no empty row.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM supplier_entries WHERE type = 'return'")), 0);
    // 5 in stock less the 2 sent back. Goods at no cost still leave the shelf.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT stock_qty FROM products WHERE name = 'Sample pack'")), 3);
}

// Follows how the way of settling depends on the supplier: cash without one, the account once one
// is picked, and a choice made by hand kept from then on.
TEST_F(SupplierPagesTest, WithoutASupplierTheSupplierPaidBackUntilOneIsChosen) {
    product(QStringLiteral("Rice"), 40.0, true);
    purchase(supplier(QStringLiteral("Northside")), 150, {{5, 30}});  // owed 150
    supplier(QStringLiteral("Kumar Agencies"));
    auto* editor = push(new PurchaseReturnEditorScreen(*container, std::nullopt, std::nullopt));
    EXPECT_EQ(editor->page()->spec().subtitle, QStringLiteral("Goods going back"));
    EXPECT_EQ(editor->settleSegment()->selected(), QVariant(PurchaseReturnDraft::cash));
    // Without a supplier there is no account to take the value off, so the change is refused with
    // a message and cash stays selected.
    editor->setSettle(PurchaseReturnDraft::account);
    EXPECT_TRUE(toastShows(QStringLiteral("Choose the supplier first")));
    EXPECT_EQ(editor->settleSegment()->selected(), QVariant(PurchaseReturnDraft::cash));

    // Picks a supplier by typing the start of its name. Its ASSERTs leave only the lambda, so the
    // checks after a call are still run if a pick fails.
    auto pick = [&](const QString& name) {
        click(editor->page()->findChild<ZListRow*>(QStringLiteral("returnSupplierRow")));
        SupplierPicker* picker = nullptr;
        // A null query is not the same as an empty one in Qt. Waiting until it is no longer null
        // lets the picker show its first list before keys are typed into it.
        ASSERT_TRUE(eventually([&] { return (picker = inOverlay<SupplierPicker>()) != nullptr && !picker->shownQuery().isNull(); }));
        QTest::keyClicks(picker->searchField()->lineEdit(), name);
        // Return is pressed only once a single row is left, so that it cannot take another
        // supplier.
        ASSERT_TRUE(eventually([&] { return picker->shownQuery() == name && picker->shownRows().size() == 1; }));
        QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return editor->draft().supplier() && editor->draft().supplier()->name.startsWith(name); }));
        settle();
    };
    pick(QStringLiteral("North"));
    // The user has not yet settled on cash by hand; it was only the value for "no supplier", so
    // picking one moves it to the account.
    EXPECT_EQ(editor->settleSegment()->selected(), QVariant(PurchaseReturnDraft::account));
    // The amount is ₹0.00 because no goods have been added, although the shop owes this supplier
    // 150.
    EXPECT_TRUE(shownTexts(editor->page()).contains(QStringLiteral("₹0.00 comes off what you owe Northside.")));
    // "They paid back" chosen while a supplier is set stays through another supplier.
    QTest::mouseClick(editor->settleSegment(), Qt::LeftButton, {},
                      QPoint(editor->settleSegment()->width() * 3 / 4, editor->settleSegment()->height() / 2));
    // The click fell three quarters of the way across the control, in its right half, and that
    // selects cash.
    EXPECT_EQ(editor->settleSegment()->selected(), QVariant(PurchaseReturnDraft::cash));
    pick(QStringLiteral("Kumar"));
    // Unlike the first pick, this one finds a choice the user made, so it must not switch back to
    // the account.
    EXPECT_EQ(editor->settleSegment()->selected(), QVariant(PurchaseReturnDraft::cash));
    EXPECT_TRUE(shownTexts(editor->page()).contains(
        QStringLiteral("The supplier gave the money back now; their account does not change.")));
}

// The editor holds quantities read when it opened. The check at saving time has to catch that they
// are out of date, and the editor must then stay usable with the new limits.
TEST_F(SupplierPagesTest, WhatAnotherDeviceSentBackMeanwhileIsRefusedAndTheLeftQuantitiesFollow) {
    const Supplier north = supplier(QStringLiteral("Northside"));
    const Purchase p = purchase(north, 150, {{5, 10}, {10, 10}}, 0, QStringLiteral("N-7"));
    auto* editor = editorFor(p);
    EXPECT_EQ(editor->page()->spec().subtitle, QStringLiteral("From bill N-7"));
    editor->chooseQty(0, 5);
    editor->chooseQty(1, 2);
    sendBack(p, 0, 3);  // another device, straight into the shop file
    // Counted after the other device's return, so the same count at the end means that the refused
    // save wrote nothing.
    const double returnsBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns"));
    QTest::keyClick(editor->page(), Qt::Key_S, Qt::ControlModifier);
    confirm(QStringLiteral("Save return"));
    EXPECT_TRUE(toastShows(QStringLiteral("Only 2 of Goods 1 can go back."))) << qPrintable(toastText());
    // 5 bought less the 3 sent back leaves 2. The lines are read again after the refusal, so the
    // new limit is waited for.
    ASSERT_TRUE(eventually([&] { return editor->draft().lines().size() == 2 && editor->draft().lines()[0].left() == 2; }));
    settle();
    EXPECT_DOUBLE_EQ(editor->draft().chosen(0), 0);  // the choice of 5 no longer fits
    EXPECT_DOUBLE_EQ(editor->draft().chosen(1), 2);  // the other stays
    // An entry here can be null, since a line with nothing left has no stepper. The stepper must
    // exist before its limit is read.
    ASSERT_TRUE(editor->lineSteppers()[0]);
    EXPECT_DOUBLE_EQ(editor->lineSteppers()[0]->most(), 2);
    EXPECT_DOUBLE_EQ(editor->lineSteppers()[0]->value(), 0);
    // The saving state has to be cleared after a refusal, and the editor stays on top so that the
    // user can choose again.
    EXPECT_FALSE(editor->isSaving());
    EXPECT_EQ(navigator->top(), editor);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), returnsBefore);
}

TEST_F(SupplierPagesTest, ALineBoughtByWeightReadsItsCostPerUnit) {
    const Supplier north = supplier(QStringLiteral("Northside"));
    // Built by hand because purchase() leaves the unit of its lines alone, and the unit is what
    // this test is about.
    Purchase p;
    p.supplierId = north.id;
    p.supplierName = north.name;
    p.billDate = p.createdAt = QDateTime(QDate(2025, 3, 10), QTime(10, 0));
    for (const auto& [name, qty, cost, unit] : {std::tuple{"Sugar", 25.0, 38.0, "kg"}, std::tuple{"Soap", 4.0, 20.0, "pc"}}) {
        PurchaseItem line;
        line.name = QString::fromUtf8(name);
        line.qty = qty;
        line.cost = cost;
        line.unit = QString::fromUtf8(unit);
        p.items << line;
    }
    // 25 × 38 is 950 and 4 × 20 is 80, together 1030.
    p.total = 1030;
    const Purchase saved = onDb([p](Executor& ex) { return PurchaseRepository::create(ex, p, false); });
    auto* editor = editorFor(saved);
    const QStringList shown = shownTexts(editor->page());
    // A cost by weight names its unit, as in "/kg", while goods counted in "pc" read "each".
    EXPECT_TRUE(shown.contains(QStringLiteral("₹38.00/kg · bought 25 kg"))) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("₹20.00 each · bought 4 pc")));
}

TEST_F(SupplierPagesTest, FromAPurchaseByKeysTheReturnTakesTheEditorsPlaceAndBackShowsThePurchase) {
    // Starts at a stock of 0, so what is on the shelf later comes from the purchase alone. Both
    // lines below are of this product and together bring in 10.
    const qint64 rice = product(QStringLiteral("Rice"), 40.0, true, 0);
    const Supplier north = supplier(QStringLiteral("Northside"));
    const Purchase p = purchase(north, 250, {{5, 40}, {5, 10}}, 0, QStringLiteral("R-1"), rice);
    // 0.0004 of the line remains, too little to send back. The page must treat the line as
    // finished instead of offering that remainder.
    sendBack(p, 1, 5 - 0.0004);  // what is left of line 2 counts as nothing
    sendBack(p, 0, 1);
    auto* purchasePage = push(new PurchaseDetailScreen(*container, *p.id));
    ASSERT_TRUE(eventually([&] { return purchasePage->page() && purchasePage->returns().size() == 2; }));
    settle();
    click(purchasePage->page()->findChild<ZButton*>(QStringLiteral("returnGoods")));
    auto* editor = waitTop<PurchaseReturnEditorScreen>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(eventually([&] { return editor->lineSteppers().size() == 2; }));
    settle();
    EXPECT_TRUE(shownTexts(editor->page()).contains(QStringLiteral("₹40.00 each · bought 5 pc · 1 sent back")));
    // A finished line keeps its place in the list with a null stepper, so indexes into the
    // steppers still match the purchase's lines.
    EXPECT_EQ(editor->lineSteppers()[1], nullptr);
    ASSERT_TRUE(editor->page()->findChild<ZPill*>(QStringLiteral("allSentBack")));
    ZStepper* stepper = editor->lineSteppers()[0];
    ASSERT_TRUE(stepper);
    // 5 bought less 1 sent back.
    EXPECT_DOUBLE_EQ(stepper->most(), 4);
    // Focus goes to the first line that can still be chosen, so the quantity can be keyed without
    // using the mouse.
    EXPECT_TRUE(eventually([&] { return stepper->hasFocus(); }));
    // Plus and Up each add one and Down takes one off: 1, 2, 3, then back to 2.
    QTest::keyClick(stepper, Qt::Key_Plus);
    QTest::keyClick(stepper, Qt::Key_Up);
    QTest::keyClick(stepper, Qt::Key_Up);
    QTest::keyClick(stepper, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(editor->draft().chosen(0), 2);
    // 2 × 40. Only lines with a chosen quantity count as items.
    EXPECT_EQ(editor->page()->spec().subtitle, QStringLiteral("1 item · ₹80.00"));
    // The reason by keys: the chips take Right.
    editor->reasonChips()->setFocus();
    QTest::keyClick(editor->reasonChips(), Qt::Key_Right);
    EXPECT_TRUE(editor->draft().reason().has_value());
    auto* detail = saveByKeys(editor);
    ASSERT_TRUE(detail);
    // The highest id is the return just saved. Its number is read from the database because the
    // test cannot know it beforehand.
    const QString number = onDb([](Executor& ex) {
        return ex.scalar(QStringLiteral("SELECT return_no FROM purchase_returns ORDER BY id DESC LIMIT 1")).toText();
    });
    EXPECT_TRUE(toastShows(number + QStringLiteral(" saved")));
    // A single request stands for the whole path from the purchase's button to the confirmed save,
    // so the user is not asked twice.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("return goods to a supplier")});
    // Leaves 2.0004. The tolerance is there because fractions such as 4.9996 have no exact binary
    // form.
    EXPECT_NEAR(scalar(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {rice}), 10 - 4.9996 - 1 - 2, 1e-9);
    // The bill of 250 less three returns: 4.9996 × 10 rounds to 50, 1 × 40 is 40 and 2 × 40 is 80.
    // The shop still owes 80.
    EXPECT_DOUBLE_EQ(balanceOf(north), 250 - 50 - 40 - 80);

    navigator->maybePop();
    // The same object as before, not a new page. The saved return replaced the editor, so one step
    // back from it lands on the purchase and not on an editor for goods already sent.
    EXPECT_EQ(waitTop<PurchaseDetailScreen>(), purchasePage);
    EXPECT_TRUE(eventually([&] { return purchasePage->returns().size() == 3; }));
    EXPECT_DOUBLE_EQ(PurchaseDetail::sentBack(*purchasePage->purchase(), purchasePage->returns()).value(0), 3);
}

// Opens returns settled in different ways, since the question before cancelling must tell what
// happens to the money as well as to the goods.
TEST_F(SupplierPagesTest, AReturnsPageNamesTheDeviceAndCancelsWithTheRightSentence) {
    const Supplier north = supplier(QStringLiteral("Northside"));
    const Purchase p = purchase(north, 100, {{10, 10}}, 0, QStringLiteral("B-9"));
    // 2 × 10 comes off the account, leaving 80 owed. The cash return after it moves goods only.
    const PurchaseReturn onAccount = sendBack(p, 0, 2);
    const PurchaseReturn inCash = sendBack(p, 0, 1, QStringLiteral("cash"));

    auto* detail = push(new PurchaseReturnDetailScreen(*container, *onAccount.id));
    ASSERT_TRUE(eventually([&] { return detail->purchaseReturn().has_value(); }));
    settle();
    // Made on this device, so the subtitle is the time alone.
    EXPECT_EQ(detail->page()->spec().subtitle, ZFormat::dateTime(onAccount.createdAt));  // made here
    EXPECT_TRUE(shownTexts(detail->page()).contains(QStringLiteral("From bill B-9")));
    EXPECT_TRUE(shownTexts(detail->page()).contains(QStringLiteral("Their account")));
    EXPECT_EQ(PurchaseReturnTexts::caption(*detail->purchaseReturn()), QStringLiteral("Northside · 1 item"));
    EXPECT_TRUE(shownTexts(detail->page()).contains(QStringLiteral("2 pc × ₹10.00")));
    // Only opens the question. Nothing is cancelled until its button is pressed.
    detail->cancelReturn();
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains(QStringLiteral("Cancel return ") + onAccount.returnNo + u'?'); }));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral(
        "Its goods come back into stock, and ₹20.00 goes back onto what you owe Northside. It stays in the list, marked cancelled.")));
    confirm(QStringLiteral("Cancel return"));
    EXPECT_TRUE(toastShows(onAccount.returnNo + QStringLiteral(" cancelled")));
    EXPECT_TRUE(eventually([&] { return detail->page()->findChild<ZBanner*>(QStringLiteral("returnBanner")) != nullptr; }));
    // A cancelled return cannot be cancelled again, so the button is gone.
    EXPECT_EQ(detail->page()->findChild<ZIconButton*>(QStringLiteral("cancelReturn")), nullptr);
    // The 20 is owed again, 80 + 20. The cash return of 10 still stands but never touched the
    // balance.
    EXPECT_DOUBLE_EQ(balanceOf(north), 100);

    // Changes the stored device directly, so this return looks as if it had been made elsewhere.
    onDb([&](Executor& ex) {
        ex.execute(QStringLiteral("UPDATE purchase_returns SET device_id = 'far-device' WHERE id = ?"), {*inCash.id});
        return 0;
    });
    auto* cash = push(new PurchaseReturnDetailScreen(*container, *inCash.id));
    ASSERT_TRUE(eventually([&] { return cash->purchaseReturn().has_value(); }));
    settle();
    EXPECT_EQ(cash->page()->spec().subtitle, ZFormat::dateTime(inCash.createdAt) + QStringLiteral(" · Another device"));
    cash->cancelReturn();
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    // The money was settled in cash, so the sentence leaves out any change to what is owed.
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Its goods come back into stock. It stays in the list, marked cancelled.")));
    escape();
    // Escape dismissed the second question, so the one cancelled return is the account return from
    // before.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns WHERE status = 'void'")), 1);

    // A loose return without a supplier links nowhere; a missing one says so.
    PurchaseReturn loose;
    // Cash, because there is no supplier whose account could take the value.
    loose.settle = QStringLiteral("cash");
    PurchaseReturnItem item;
    item.name = QStringLiteral("Carton");
    item.qty = 1;
    item.cost = 5;
    loose.items = {item};
    const PurchaseReturn saved = onDb([&](Executor& ex) { return ReturnRepository::createPurchaseReturn(ex, loose); });
    auto* bare = push(new PurchaseReturnDetailScreen(*container, *saved.id));
    ASSERT_TRUE(eventually([&] { return bare->purchaseReturn().has_value(); }));
    settle();
    // With neither a purchase nor a supplier to link to, the card for links is left out instead of
    // shown empty.
    EXPECT_EQ(bare->page()->findChild<ZCard*>(QStringLiteral("returnLinks")), nullptr);
    // No return has this id, so the page must say so and not keep on loading.
    auto* missing = push(new PurchaseReturnDetailScreen(*container, 9999));
    EXPECT_TRUE(eventually([&] { return shownTexts(missing->page()).contains(QStringLiteral("Return not found")); }));
}

TEST_F(SupplierPagesTest, BalanceBandsAndLedgerRows) {
    // Balances up to and including 0.009 either way count as settled, and the next step beyond,
    // 0.0091, does not. The value is shown without a sign and rounded, so 0.009 reads "₹0.01"
    // under "All settled"; the label and not the sign tells owed from paid ahead.
    const struct {
        double balance;
        const char* label;
        const char* value;
        const char* caption;
    } bands[] = {
        {0.009, "Balance", "₹0.01", "All settled"},
        {-0.009, "Balance", "₹0.01", "All settled"},
        {0, "Balance", "₹0.00", "All settled"},
        {0.0091, "You owe", "₹0.01", "What the shop still has to pay Northside"},
        {-0.0091, "Paid ahead", "₹0.01", "Goes against the next purchase"},
        {1250.5, "You owe", "₹1,250.50", "What the shop still has to pay Northside"},
    };
    for (const auto& b : bands) {
        SCOPED_TRACE(b.balance);
        const auto look = SupplierDetail::balance(b.balance, QStringLiteral("Northside"));
        EXPECT_EQ(look.label, QString::fromUtf8(b.label));
        EXPECT_EQ(look.value, QString::fromUtf8(b.value));
        EXPECT_EQ(look.caption, QString::fromUtf8(b.caption));
    }

    // One entry is used for all rows below, with its type and note replaced each time. Its amount
    // stays positive, so the plus or minus shown must come from the type.
    SupplierEntry entry;
    entry.createdAt = QDateTime(QDate(2025, 3, 10), QTime(9, 0));
    entry.amount = 120;
    const QString date = ZFormat::date(entry.createdAt);
    // A purchase's note takes the place of the title, while a payment's note follows the date in
    // the subtitle. The "adjust" type has no look of its own and reads as a payment.
    const struct {
        const char* type;
        std::optional<QString> note;
        QString title;
        QString subtitle;
        QString amount;
    } rows[] = {
        {"purchase", std::nullopt, QStringLiteral("Purchase"), date, QStringLiteral("+₹120.00")},
        {"purchase", QStringLiteral("Purchase, bill A1"), QStringLiteral("Purchase, bill A1"), date, QStringLiteral("+₹120.00")},
        {"payment", QStringLiteral("UPI 123"), QStringLiteral("Paid"), date + QStringLiteral(" · UPI 123"), QStringLiteral("-₹120.00")},
        {"return", std::nullopt, QStringLiteral("Goods returned"), date, QStringLiteral("-₹120.00")},
        {"adjust", std::nullopt, QStringLiteral("Paid"), date, QStringLiteral("-₹120.00")},
    };
    for (const auto& r : rows) {
        entry.type = QString::fromUtf8(r.type);
        entry.note = r.note;
        const RecordRowLook look = SupplierDetail::ledgerLook(entry);
        EXPECT_EQ(look.title, r.title) << r.type;
        EXPECT_EQ(look.subtitle, r.subtitle) << r.type;
        EXPECT_EQ(look.amountText, r.amount) << r.type;
        // Compares addresses, since the look points at a shared colour. Only what adds to the debt
        // is red.
        EXPECT_EQ(look.amountColor, entry.type == QLatin1String("purchase") ? &ZColors::danger : &ZColors::successDark);
    }
    // With neither phone nor GSTIN a plain word stands in. Otherwise the phone comes first and the
    // GSTIN after it.
    EXPECT_EQ(SupplierDetail::subtitle(Supplier{}), QStringLiteral("Supplier"));
    Supplier only;
    only.gstin = QStringLiteral("29ABCDE1234F1Z5");
    EXPECT_EQ(SupplierDetail::subtitle(only), QStringLiteral("GSTIN 29ABCDE1234F1Z5"));
    only.phone = QStringLiteral("9876543210");
    EXPECT_EQ(SupplierDetail::subtitle(only), QStringLiteral("9876543210 · GSTIN 29ABCDE1234F1Z5"));
}

// The centre of a row of a list laid into the page, in its viewport's coordinates.
static QPoint rowCentre(PagedPageList* list, int row) { return list->visualRect(list->model()->index(row, 0)).center(); }

// Checks that a long ledger is read a page at a time without losing, repeating or misplacing a
// row, and that a click or Return opens something only where there is a purchase to open.
TEST_F(SupplierPagesTest, TheLedgerReadsThePagesShownEveryEntryInOrderAndOpensOnlyPurchases) {
    const Supplier north = supplier(QStringLiteral("Northside"));
    // Paying 100 at the time of purchase gives the ledger two entries, the purchase and the
    // payment. With the 2,000 payments below that makes 2,002.
    const Purchase p = purchase(north, 300, {{3, 100}}, 100, QStringLiteral("L-1"));
    onDb([&](Executor& ex) {
        // One transaction for all payments, so that SQLite commits once and not 2,000 times.
        return ex.transaction([&](Executor& tx) {
            for (int i = 0; i < 2000; ++i) PurchaseRepository::pay(tx, *north.id, QStringLiteral("Cash"), 0.01);
            return 0;
        });
    });
    // The ids in the order the repository gives for the whole ledger, to compare with what the
    // paged list shows.
    QList<qint64> whole;
    for (const SupplierEntry& e : onDb([&](Executor& ex) { return PurchaseRepository::ledger(ex, *north.id); })) whole << *e.id;
    auto* page = supplierPage(north, 1400);
    ASSERT_TRUE(eventually([&] { return page->ledgerList() && page->ledger()->rowCount() == 2002; }));
    settle();
    PagedRowModel<SupplierEntry>* ledger = page->ledger();
    EXPECT_LE(ledger->heldPages().size(), 2);  // 2,002 rows, the pages in view read
    // Holds only if rows are painted by the list and are not widgets of their own.
    EXPECT_LT(page->findChildren<QWidget*>().size(), 200);

    // Down the page a screen at a time: the rows shown are read, newest first.
    PagedPageList* list = page->ledgerList();
    QScrollBar* bar = page->page()->scrollArea()->verticalScrollBar();
    QWidget* port = page->page()->scrollArea()->viewport();
    // -1 is no row's id, so a row that the walk skipped shows up in the comparison.
    QList<qint64> seen(whole.size(), -1);
    // Steps by one viewport height, so neighbouring screens meet without a gap. The scroll bar
    // clamps the last value to its maximum, and reaching that ends the loop after the last rows
    // have been read.
    for (int value = 0;; value += port->height()) {
        bar->setValue(value);
        // The list is laid into the page at full height and the page scrolls, so the top of the
        // visible part is mapped into the list's own coordinates. It is negative while content
        // above the list is still in view, which the clamp below turns into row 0.
        const int top = list->viewport()->mapFrom(port, QPoint(0, 0)).y();
        const int first = std::clamp(top / list->rowHeight(), 0, int(whole.size()) - 1);
        // The -1 keeps out a row that starts exactly at the lower edge. Were rows 50 high and the
        // viewport 600, a top of 120 would give rows 2 to 14, as 719 / 50 is 14.
        const int last = std::clamp((top + port->height() - 1) / list->rowHeight(), 0, int(whole.size()) - 1);
        ASSERT_TRUE(eventually([&] {
            // A row is null until its page has been read, so this waits for every row on the
            // screen.
            for (int row = first; row <= last; ++row)
                if (!ledger->item(row)) return false;
            return true;
        })) << value;
        for (int row = first; row <= last; ++row) seen[row] = *ledger->item(row)->id;
        if (bar->value() >= bar->maximum()) break;
    }
    EXPECT_EQ(seen, whole);
    EXPECT_LE(ledger->heldPages().size(), 3);  // the pages scrolled past are let go

    bar->setValue(0);
    // The first page may have been let go on the way down, so it has to be read again before its
    // row is used.
    ASSERT_TRUE(eventually([&] { return ledger->item(0) != nullptr; }));
    EXPECT_EQ(SupplierDetail::ledgerLook(*ledger->item(0)).title, QStringLiteral("Paid"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCentre(list, 0));
    settle();
    EXPECT_EQ(navigator->top(), page);  // a payment from this page takes no click
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    // The last of 2,002 rows is the oldest entry, which belongs to the purchase and so can be
    // opened.
    EXPECT_EQ(list->currentIndex().row(), 2001);
    EXPECT_GT(bar->value(), 0);  // brought into view
    ASSERT_TRUE(eventually([&] { return ledger->item(2001) != nullptr; }));
    EXPECT_TRUE(ledger->item(2001)->purchaseId.has_value());
    QTest::keyClick(list, Qt::Key_Return);
    auto* opened = waitTop<PurchaseDetailScreen>();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->purchaseId(), *p.id);
}

TEST_F(SupplierPagesTest, PayingASupplierChecksTheAmountAndShowsAFailedWrite) {
    const Supplier ahead = supplier(QStringLiteral("Ahead Wholesale"));
    // Paying 50 with nothing owed puts the account at -50, which is paid ahead.
    onDb([&](Executor& ex) {
        PurchaseRepository::pay(ex, *ahead.id, std::nullopt, 50);
        return 0;
    });
    auto* page = supplierPage(ahead);
    ASSERT_TRUE(eventually([&] { return page->balance() == -50; }));
    settle();
    EXPECT_EQ(page->page()->findChild<ZButton*>(QStringLiteral("callSupplier")), nullptr);  // no phone, no Call
    click(page->page()->findChild<ZButton*>(QStringLiteral("paySupplier")));
    ZTextField* amount = promptField();
    ASSERT_TRUE(amount);
    // With nothing owed there is no amount to suggest, so the field starts empty and the user has
    // to type one.
    EXPECT_EQ(amount->text(), QString());
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Nothing is owed — this is paid ahead")));
    // Return is pressed in the amount and then in the second field. The empty amount is reported
    // and nothing is paid.
    QTest::keyClick(amount->lineEdit(), Qt::Key_Return);
    QTest::keyClick(inOverlay<ZPromptForm>()->inputs()[1]->lineEdit(), Qt::Key_Return);
    settle();
    EXPECT_EQ(amount->error(), QStringLiteral("Required"));
    type(amount, QStringLiteral("0"));
    click(inOverlay<ZPromptForm>()->submitButton());
    // A zero gets a different message from an empty field, since something was entered but it is
    // not an amount to pay.
    EXPECT_EQ(amount->error(), QStringLiteral("Enter an amount"));
    type(amount, QStringLiteral("25"));
    // A note of spaces must be stored as no note, which the query for NULL below confirms.
    type(inOverlay<ZPromptForm>()->inputs()[1], QStringLiteral("   "));
    click(inOverlay<ZPromptForm>()->submitButton());
    EXPECT_TRUE(toastShows(QStringLiteral("Paid ₹25.00 to Ahead Wholesale")));
    // Asked once, although the form was submitted three times; the two refused tries added no
    // request.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("pay a supplier")});
    EXPECT_TRUE(onDb([&](Executor& ex) {
                    return ex.scalar(QStringLiteral("SELECT note FROM supplier_entries ORDER BY id DESC LIMIT 1"));
                }).isNull());
    EXPECT_TRUE(eventually([&] { return page->balance() == -75; }));  // an excess stays paid ahead

    // A write that fails is said, and the balance stays.
    onDb([](Executor& ex) {
        // Makes the next insert into the ledger fail. A temporary trigger belongs to the
        // connection and is gone when that closes, so it leaves nothing in the shop's file. SQLite
        // reports RAISE(ABORT) as a constraint error, so the toast speaks of a detail that is not
        // allowed, not of the disk named in the text.
        ex.execute(QStringLiteral("CREATE TEMP TRIGGER fail_pay BEFORE INSERT ON supplier_entries "
                                  "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
        return 0;
    });
    click(page->page()->findChild<ZButton*>(QStringLiteral("paySupplier")));
    ZTextField* again = promptField();
    ASSERT_TRUE(again);
    type(again, QStringLiteral("10"));
    click(inOverlay<ZPromptForm>()->submitButton());
    EXPECT_TRUE(eventually([&] {
        return toastText() ==
               QStringLiteral("A detail is missing or not allowed, so the payment was not saved. Check the details and save again.");
    })) << qPrintable(toastText());
    // Still -75: the failed payment of 10 left no trace.
    EXPECT_DOUBLE_EQ(balanceOf(ahead), -75);
    EXPECT_EQ(navigator->top(), page);
}

TEST_F(SupplierPagesTest, TheOwedSupplierIsPrefilledCalledAndDeleted) {
    // The phone has a space in it on purpose; the number copied further down must come without it.
    const Supplier owed = supplier(QStringLiteral("Owed Traders"), QStringLiteral("98765 43210"));
    purchase(owed, 1500, {{1, 1500}}, 0, QStringLiteral("O-1"));
    auto* page = supplierPage(owed);
    ASSERT_TRUE(eventually([&] { return page->balance() == 1500; }));
    settle();
    auto* hero = page->page()->findChild<ZHeroMetric*>(QStringLiteral("supplierBalance"));
    ASSERT_TRUE(hero);
    EXPECT_TRUE(shownTexts(page->page()).contains(QStringLiteral("You owe")));
    EXPECT_EQ(page->page()->findChild<ZButton*>(QStringLiteral("returnGoods"))->label(), QStringLiteral("Return goods to Owed Traders"));
    EXPECT_EQ(page->page()->findChild<QWidget*>(QStringLiteral("supplierReturns")), nullptr);  // no returns, no section

    click(page->page()->findChild<ZButton*>(QStringLiteral("paySupplier")));
    ZTextField* amount = promptField();
    ASSERT_TRUE(amount);
    // A plain number without currency sign or grouping, since the user can edit it. The readable
    // form stands beside it in the prompt.
    EXPECT_EQ(amount->text(), QStringLiteral("1500"));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("You owe ₹1,500.00")));
    escape();

    // A desktop that takes no tel: link gets the number on the clipboard.
    opener.result = false;
    click(page->page()->findChild<ZIconButton*>(QStringLiteral("callSupplier")));
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].scheme(), QStringLiteral("tel"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("9876543210"));
    EXPECT_TRUE(toastShows(QStringLiteral("Phone number copied")));

    click(page->page()->findChild<ZIconButton*>(QStringLiteral("deleteSupplier")));
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains(QStringLiteral("Delete Owed Traders?")); }));
    EXPECT_TRUE(overlayTexts().contains(
        QStringLiteral("You still owe them ₹1,500.00. Their account goes; their purchases stay in the list.")));
    // The page has nothing left to show once its supplier is gone, so it must close by itself.
    confirm(QStringLiteral("Delete"));
    EXPECT_TRUE(eventually([&] { return navigator->top() != page; }));
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM suppliers")), 0);
    // The purchase keeps the supplier's name as text, so it can still be found after the
    // supplier's own row is deleted.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE supplier_name = 'Owed Traders'")), 1);

    // Being paid ahead, or within the 0.009 that counts as settled, brings no sentence about money
    // still owed.
    EXPECT_EQ(SupplierDetail::deleteMessage(-200), QStringLiteral("Their account goes; their purchases stay in the list."));
    EXPECT_EQ(SupplierDetail::deleteMessage(0.009), QStringLiteral("Their account goes; their purchases stay in the list."));
}

TEST_F(SupplierPagesTest, ASupplierDeletedElsewhereIsNotFound) {
    const Supplier gone = supplier(QStringLiteral("Gone Traders"));
    // Deleted before the page opens, as if the page had been reached through an outdated link.
    onDb([&](Executor& ex) { return PurchaseRepository::deleteSupplier(ex, *gone.id); });
    auto* page = push(new SupplierDetailScreen(*container, *gone.id));
    EXPECT_TRUE(eventually([&] { return page->page() && shownTexts(page->page()).contains(QStringLiteral("Supplier not found")); }));
    // No name could be loaded, so the title falls back to a general word.
    EXPECT_EQ(page->page()->spec().title, QStringLiteral("Supplier"));
}

// One walk through the links, in which each page opened is closed again before the next link is
// used. The order matters, because later steps rely on the earlier page being back on top.
TEST_F(SupplierPagesTest, EveryLinkBetweenThePurchasePagesOpensARealPage) {
    const Supplier north = supplier(QStringLiteral("Northside Traders"), QStringLiteral("9876543210"));
    const Purchase p = purchase(north, 400, {{4, 100}}, 0, QStringLiteral("NT-1"));
    sendBack(p, 0, 1);
    auto* screen = push(new PurchasesScreen(*container));
    // The Returns tab's button opens the loose editor.
    screen->setTab(PurchasesScreen::Tab::returns);
    settle();
    click(shownChild<ZButton>(screen, QStringLiteral("returnGoods")));
    EXPECT_TRUE(waitTop<PurchaseReturnEditorScreen>());
    // Escape goes to whatever has the focus, or to the page on top if nothing has.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : navigator->top(), Qt::Key_Escape);
    EXPECT_EQ(waitTop<PurchasesScreen>(), screen);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), 1);  // Esc wrote nothing

    for (const char* name : {"PurchaseReturnEditorScreen", "PurchaseReturnDetailScreen", "SupplierDetailScreen"})
        EXPECT_FALSE(comingScreens().contains(QString::fromLatin1(name))) << name;

    // Goes through the route function that the other pages use. The cast gives null if that
    // function makes anything other than the real supplier page.
    auto* page = qobject_cast<SupplierDetailScreen*>(PurchasePages::supplierDetail(*container, *north.id));
    ASSERT_TRUE(page);
    navigator->push(page);
    // The section for returns exists only when there are some, and it arrives after the page
    // itself, so it is waited for before the list is used.
    ASSERT_TRUE(eventually([&] { return page->page() && page->page()->findChild<QWidget*>(QStringLiteral("supplierReturns")); }));
    settle();
    ASSERT_TRUE(page->returnList());
    QTest::mouseClick(page->returnList()->viewport(), Qt::LeftButton, {}, rowCentre(page->returnList(), 0));
    auto* ret = waitTop<PurchaseReturnDetailScreen>();
    ASSERT_TRUE(ret);
    ASSERT_TRUE(eventually([&] { return ret->page() && ret->page()->findChild<ZListRow*>(QStringLiteral("purchaseLink")); }));
    click(ret->page()->findChild<ZListRow*>(QStringLiteral("purchaseLink")));
    EXPECT_TRUE(waitTop<PurchaseDetailScreen>());
    navigator->maybePop();
    waitTop<PurchaseReturnDetailScreen>();
    // Opens a second supplier page over the return. The two steps back that follow close it and
    // then the return, which brings the first supplier page to the top again.
    click(ret->page()->findChild<ZListRow*>(QStringLiteral("supplierLink")));
    EXPECT_TRUE(waitTop<SupplierDetailScreen>());
    navigator->maybePop();
    waitTop<PurchaseReturnDetailScreen>();
    navigator->maybePop();
    waitTop<SupplierDetailScreen>();
    click(page->page()->findChild<ZButton*>(QStringLiteral("newPurchase")));
    auto* editor = waitTop<PurchaseEditorScreen>();
    ASSERT_TRUE(editor);
    // The new purchase starts with the supplier it was opened from, so it need not be chosen
    // again.
    EXPECT_EQ(editor->draft().supplier()->name, QStringLiteral("Northside Traders"));
    navigator->maybePop();
    waitTop<SupplierDetailScreen>();
    click(page->page()->findChild<ZButton*>(QStringLiteral("returnGoods")));
    auto* loose = waitTop<PurchaseReturnEditorScreen>();
    ASSERT_TRUE(loose);
    // From a supplier's page the return is of loose goods with the supplier filled in, not tied to
    // one of the purchases.
    EXPECT_FALSE(loose->draft().againstPurchase());
    EXPECT_EQ(loose->draft().supplier()->name, QStringLiteral("Northside Traders"));
    navigator->maybePop();
    waitTop<SupplierDetailScreen>();
    ASSERT_TRUE(page->purchaseList());
    page->purchaseList()->setFocus();
    QTest::keyClick(page->purchaseList(), Qt::Key_Return);  // the current row, the first
    auto* bought = waitTop<PurchaseDetailScreen>();
    ASSERT_TRUE(bought);
    EXPECT_EQ(bought->purchaseId(), *p.id);
}

// Builds each state worth a picture and checks a telling text before taking it, so that a page
// still loading does not end up in the image.
TEST_F(SupplierPagesTest, Screenshots) {
    product(QStringLiteral("Basmati rice 25 kg"), 1450.0, true, 20);
    product(QStringLiteral("Toor dal 1 kg"), std::nullopt, true, 30);
    const Supplier north = supplier(QStringLiteral("Northside Traders"), QStringLiteral("9876543210"), QStringLiteral("29ABCDE1234F1Z5"));
    const Supplier ahead = supplier(QStringLiteral("Ahead Wholesale"));
    const Supplier fresh = supplier(QStringLiteral("Fresh Farms"));
    const Purchase p = purchase(north, 4350, {{2, 1450}, {10, 95}, {4, 100}}, 1000, QStringLiteral("NT-2231"));
    sendBack(p, 1, 2);
    onDb([&](Executor& ex) {
        PurchaseRepository::pay(ex, *north.id, QStringLiteral("UPI ref 4471"), 500);
        PurchaseRepository::pay(ex, *ahead.id, std::nullopt, 800);
        return 0;
    });

    auto* editor = editorFor(p);
    editor->chooseQty(1, 3);
    editor->setReason(QStringLiteral("Damaged"));
    settle();
    // 3 × 95.
    EXPECT_EQ(editor->saveButton()->label(), QStringLiteral("Save · ₹285.00"));
    screenshots(editor, QStringLiteral("purchase_return_editor_purchase"));
    navigator->maybePop();
    settle();

    auto* loose = push(new PurchaseReturnEditorScreen(*container, std::nullopt, std::nullopt));
    EXPECT_TRUE(shownTexts(loose->page()).contains(QStringLiteral("Nothing added yet")));
    screenshots(loose, QStringLiteral("purchase_return_editor_loose_empty"));
    navigator->maybePop();
    settle();
    loose = push(new PurchaseReturnEditorScreen(*container, std::nullopt, north));
    // One product with a cost and one without, so the picture shows both forms of the cost action.
    for (const char* name : {"Basmati", "Toor"}) {
        click(loose->page()->findChild<ZButton*>(QStringLiteral("addItem")));
        ProductPickerList* picker = nullptr;
        ASSERT_TRUE(eventually([&] { return (picker = inOverlay<ProductPickerList>()) != nullptr; }));
        QTest::keyClicks(picker->searchField()->lineEdit(), QString::fromLatin1(name));
        ASSERT_TRUE(eventually([&] { return picker->shownQuery() == QString::fromLatin1(name) && picker->shownProducts().size() == 1; }));
        QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return overlay() == nullptr; }));
        settle();
    }
    QStringList costs;
    for (ZTextAction* cost : loose->page()->findChildren<ZTextAction*>(QStringLiteral("looseCost"))) costs << cost->text();
    EXPECT_EQ(costs, (QStringList{QStringLiteral("₹1,450.00 each · edit"), QStringLiteral("Set the cost")}));
    screenshots(loose, QStringLiteral("purchase_return_editor_loose_lines"));
    navigator->maybePop();
    settle();

    // The purchase has one return at this point, since the editor above was closed without saving.
    const qint64 returnId = *onDb([&](Executor& ex) { return ReturnRepository::purchaseReturns(ex, p.id)[0].id; });
    auto* detail = push(new PurchaseReturnDetailScreen(*container, returnId));
    ASSERT_TRUE(eventually([&] { return detail->purchaseReturn().has_value(); }));
    settle();
    EXPECT_TRUE(shownTexts(detail->page()).contains(QStringLiteral("Off what you owe")));
    screenshots(detail, QStringLiteral("purchase_return_detail_account"));
    onDb([&](Executor& ex) {
        // Cancelled in the database while its page is open. The banner appears only once the page
        // has followed that write.
        ReturnRepository::voidPurchaseReturn(ex, returnId);
        return 0;
    });
    ASSERT_TRUE(eventually([&] { return detail->page()->findChild<ZBanner*>(QStringLiteral("returnBanner")) != nullptr; }));
    settle();
    screenshots(detail, QStringLiteral("purchase_return_detail_cancelled"));
    navigator->maybePop();
    settle();

    auto* owedPage = supplierPage(north);
    // The return is cancelled by now, so what is owed is 4,350 less the 1,000 paid at purchase and
    // the 500 paid later, which is 2,850.
    ASSERT_TRUE(eventually([&] { return owedPage->balance() > 0 && owedPage->ledgerList(); }));
    settle();
    EXPECT_TRUE(shownTexts(owedPage->page()).contains(QStringLiteral("You owe")));
    screenshots(owedPage, QStringLiteral("supplier_detail_owed"));
    navigator->maybePop();
    settle();
    auto* aheadPage = supplierPage(ahead);
    ASSERT_TRUE(eventually([&] { return aheadPage->balance() < 0; }));
    settle();
    EXPECT_TRUE(shownTexts(aheadPage->page()).contains(QStringLiteral("Paid ahead")));
    screenshots(aheadPage, QStringLiteral("supplier_detail_ahead"));
    navigator->maybePop();
    settle();
    // A supplier with no purchases or payments, for the empty forms of both lists.
    auto* freshPage = supplierPage(fresh);
    ASSERT_TRUE(eventually([&] { return shownTexts(freshPage->page()).contains(QStringLiteral("No entries yet")); }));
    settle();
    EXPECT_TRUE(shownTexts(freshPage->page()).contains(QStringLiteral("No purchases yet")));
    screenshots(freshPage, QStringLiteral("supplier_detail_empty"));
}
