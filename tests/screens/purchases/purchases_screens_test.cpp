/*
 * Drives the purchase pages as a user would, by clicks and keys, against a real database, then
 * checks both what is shown and what was stored. The fixture writes starting data through the
 * repositories or plain SQL, pushes a page, and waits until the page has caught up before it acts.
 * Confirm dialogs, pickers and forms are found in the overlay above the page. Owner checks are
 * answered by the fixture's checks object, which also records what was asked. Because pages load
 * and save in the background, nearly every step has to wait for a visible result before the next
 * one begins.
 */
#include "../owner_pages_fixture.h"
#include "../page_reading.h"

#include "data/db/app_database.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "providers/data_providers.h"
#include "widgets/paged.h"
#include "screens/more/more_screen.h"
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchase_editor_screen.h"
#include "screens/purchases/purchases_screen.h"
#include "screens/purchases/supplier_sheets.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/selection.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>

namespace {

// Adds purchase data and page helpers to the shared owner-page fixture. The data helpers return
// what was stored, with its id, so a test can pass the result on to the next helper or look the
// row up again.
class PurchasesTest : public OwnerPagesTest {
protected:
    AppDatabase& db() { return container->database(); }
    // Runs a job on the database, waits for its result, and calls deliverWrites before handing the
    // result back, so the next line of a test runs with both done. Because of the wait, a job may
    // capture the test's locals by reference. The job must return a value, since it is stored in
    // done; jobs that only write therefore end in "return 0".
    template <class F>
    auto onDb(F&& fn) {
        auto done = awaitFuture(db().run(std::forward<F>(fn)));
        db().deliverWrites();
        return done;
    }
    // Inserts the row with plain SQL and returns its id. A missing cost and an empty barcode are
    // stored as NULL, so tests can tell "no cost" from a cost of 0. With track set to false,
    // purchases leave the stock alone.
    qint64 product(const QString& name, double price, std::optional<double> cost, bool track, double stock = 10,
                   const QString& barcode = {}) {
        return onDb([=](Executor& ex) {
            const QString at = QStringLiteral("2025-01-05T09:05:00.000");
            return ex.insert(QStringLiteral("products"),
                             Row{{"name", name},
                                 {"price", price},
                                 {"cost", cost},
                                 {"unit", QStringLiteral("pc")},
                                 {"barcode", barcode.isEmpty() ? std::optional<QString>() : std::optional<QString>(barcode)},
                                 {"stock_qty", stock},
                                 {"track_stock", track},
                                 {"created_at", at},
                                 {"updated_at", at}});
        });
    }
    // Saves through the repository and puts the new id into the returned copy; the purchase helper
    // and the tests read that id.
    Supplier supplier(const QString& name, const QString& phone = {}) {
        Supplier s;
        s.name = name;
        s.phone = phone;
        s.id = onDb([s](Executor& ex) { return PurchaseRepository::saveSupplier(ex, s); });
        return s;
    }
    // Makes a bill with a single line of quantity 1 whose cost is the whole total, so line and
    // bill agree by construction. No supplier makes it a cash purchase, and no product means there
    // is no stock to move. Every bill gets the same date, so a test that cares about row order
    // should read it from the screen.
    Purchase purchase(std::optional<Supplier> from, double total, double paid, std::optional<qint64> productId = std::nullopt,
                      const QString& billNo = {}) {
        Purchase p;
        if (from) {
            p.supplierId = from->id;
            p.supplierName = from->name;
        }
        p.billNo = billNo;
        p.billDate = QDateTime(QDate(2025, 3, 10), QTime(10, 0));
        p.createdAt = p.billDate;
        PurchaseItem line;
        line.productId = productId;
        line.name = QStringLiteral("Goods");
        line.qty = 1;
        line.cost = total;
        p.items = {line};
        p.total = total;
        p.paid = paid;
        return onDb([p](Executor& ex) { return PurchaseRepository::create(ex, p, false); });
    }
    // Sends back part of the bill's only line at the price it was bought for: 0.5 of a ₹100 bill
    // is a return of ₹50. The purchase must be one that came back from create, as its id is
    // needed. settle is left at its default, so the money goes on the supplier's account.
    PurchaseReturn sendBack(const Purchase& p, double qty) {
        PurchaseReturn r;
        r.purchaseId = p.id;
        r.purchaseBillNo = p.billNo;
        r.supplierId = p.supplierId;
        r.supplierName = p.supplierName;
        PurchaseReturnItem item;
        item.purchaseLine = 0;
        item.productId = p.items[0].productId;
        item.name = p.items[0].name;
        item.qty = qty;
        item.cost = p.items[0].cost;
        r.items = {item};
        r.total = r2(item.qty * item.cost);
        return onDb([r](Executor& ex) { return ReturnRepository::createPurchaseReturn(ex, r); });
    }
    // Reads any single value as a number, counts included. A test that must tell NULL from 0 has
    // to call ex.scalar itself and ask isNull.
    double scalar(const QString& sql, const SqlArgs& args = {}) {
        return onDb([sql, args](Executor& ex) { return ex.scalar(sql, args).toReal(); });
    }

    // Waits only until the purchases tab has stopped loading, which an empty list satisfies as
    // well. A test that expects rows calls waitRows next. The default width of 420 gives a narrow,
    // phone-like page.
    PurchasesScreen* openScreen(int width = 420) {
        auto* s = push(new PurchasesScreen(*container), width);
        EXPECT_TRUE(eventually([s] { return s->states(PurchasesScreen::Tab::purchases)->state() != ZAsyncView::State::loading; }));
        settle();
        return s;
    }
    // The streamed count is read after the wait has failed, so the message tells how many rows did
    // arrive.
    void waitRows(PurchasesScreen* s, int purchases) {
        EXPECT_TRUE(eventually([&] { return s->purchases().size() == purchases; })) << s->purchases().size();
        settle();
    }
    // Rows are painted by the view and are not widgets, so the click goes to the viewport at the
    // row's centre. Right button or Ctrl can be passed to start or extend a selection. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    static void clickRow(QListView* list, int row, Qt::MouseButton button = Qt::LeftButton,
                         Qt::KeyboardModifiers mods = Qt::NoModifier) {
        ASSERT_TRUE(list);
        const QRect r = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(r.isValid()) << row;
        QTest::mouseClick(list->viewport(), button, mods, r.center());
    }
    ZButton* overlayButton(const QString& label) { return buttonLabelled(overlay(), label); }
    void confirm(const QString& label) {
        // The dialog may open only after a check or a database read has finished, so the button is
        // waited for before it is clicked.
        ASSERT_TRUE(eventually([&] { return overlayButton(label) != nullptr; })) << qPrintable(label);
        click(overlayButton(label));
        settle();
    }
    // Picks the first product matching `typed` in the open product sheet, as a scanner or
    // the keyboard would: the text, then Enter.
    void pickProduct(const QString& typed) {
        ProductPickerList* picker = nullptr;
        ASSERT_TRUE(eventually([&] { return (picker = inOverlay<ProductPickerList>()) != nullptr; }));
        QTest::keyClicks(picker->searchField()->lineEdit(), typed);
        // Enter takes the first product in the list, so the list must already belong to the typed
        // text. Pressed earlier, it could act on the results of a shorter query.
        ASSERT_TRUE(eventually([&] { return picker->shownQuery() == typed && !picker->shownProducts().isEmpty(); }));
        QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
        settle();
    }
    // Fills the line dialog by keys: Enter moves on, and submits on the last field.
    void fillLine(const QStringList& texts) {
        ZPromptForm* form = nullptr;
        ASSERT_TRUE(eventually([&] { return (form = inOverlay<ZPromptForm>()) != nullptr; }));
        ASSERT_GE(form->inputs().size(), texts.size());
        // Walks through every field, even when fewer texts are given: {"2", "45"} fills the first
        // two, and the remaining fields keep their content and just get Enter. The last Enter is
        // what submits the form.
        for (int i = 0; i < form->inputs().size(); ++i) {
            QLineEdit* line = form->inputs()[i]->lineEdit();
            // Enter on one field has to move the focus to the next; waiting for it checks that and
            // keeps the keys from arriving too early.
            ASSERT_TRUE(eventually([&] { return line->hasFocus(); })) << i;
            if (i < texts.size()) {
                // Clears whatever the field was filled with beforehand, so the typed text replaces
                // it and is not added to it.
                line->selectAll();
                QTest::keyClick(line, Qt::Key_Delete);
                QTest::keyClicks(line, texts[i]);
            }
            QTest::keyClick(line, Qt::Key_Return);
        }
        settle();
    }
};

}  // namespace

TEST_F(PurchasesTest, MoreOpensPurchasesAndANewPurchaseSavedByKeysShowsEverywhere) {
    // Rice is tracked and has a cost, while the bags are untracked and have none. One save
    // therefore shows both outcomes: stock and cost change for the first and stay as they were for
    // the second.
    const qint64 rice = product(QStringLiteral("Rice"), 60, 40.0, true, 10, QStringLiteral("8901234567890"));
    const qint64 bags = product(QStringLiteral("Carry bags"), 2, std::nullopt, false, 0);
    show(new MoreScreen(*container), 420);
    click(qobject_cast<MoreScreen*>(navigator->top())->tool(QStringLiteral("Purchases")));
    PurchasesScreen* screen = waitTop<PurchasesScreen>();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->states(PurchasesScreen::Tab::purchases)->state(), ZAsyncView::State::empty);
    EXPECT_EQ(screen->owedTile()->value(), QStringLiteral("₹0"));

    click(shownChild<ZButton>(screen, QStringLiteral("newPurchase")));
    auto* editor = waitTop<PurchaseEditorScreen>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->saveButton()->label(), QStringLiteral("Save purchase"));
    click(editor->findChild<ZButton*>(QStringLiteral("addItem")));
    pickProduct(QStringLiteral("8901234567890"));  // a USB scan into the search
    // The exact barcode finds the product, and the first field of the line dialog starts out
    // empty.
    ASSERT_EQ(promptField()->lineEdit()->text(), QString());
    fillLine({QStringLiteral("2"), QStringLiteral("45")});
    click(editor->findChild<ZButton*>(QStringLiteral("addItem")));
    pickProduct(QStringLiteral("Carry"));
    fillLine({QStringLiteral("3"), QStringLiteral("0")});
    ASSERT_EQ(editor->draft().lines().size(), 2);
    // 2 × 45 + 3 × 0 = 90; the line that costs nothing still counts as a line.
    EXPECT_EQ(editor->saveButton()->label(), QStringLiteral("Save · ₹90.00"));
    // Without a supplier the chips show once there is a total.
    EXPECT_TRUE(editor->methodChips()->isVisibleTo(editor));
    EXPECT_FALSE(editor->paidField()->isVisibleTo(editor));

    editor->billNoField()->lineEdit()->setFocus();
    QTest::keyClick(editor->billNoField()->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(editor->billNoField()->lineEdit(), Qt::Key_S, Qt::ControlModifier);  // a second press writes nothing
    // Two lines were saved, but the message counts only the one that changed stock.
    EXPECT_TRUE(toastShows(QStringLiteral("Purchase saved · stock added for 1 item")));
    EXPECT_EQ(waitTop<PurchasesScreen>(), screen);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM purchases")), 1);
    // 10 in stock plus 2 bought makes 12, and the price just paid, 45, replaces the old cost of
    // 40.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {rice}), 12);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT cost FROM products WHERE id = ?"), {rice}), 45);
    // A cost of 0 is not written as the product's cost.
    EXPECT_TRUE(onDb([bags](Executor& ex) { return ex.scalar(QStringLiteral("SELECT cost FROM products WHERE id = ?"), {bags}); })
                    .isNull());
    waitRows(screen, 1);
    EXPECT_EQ(PurchaseRow::title(screen->purchases()[0]), QStringLiteral("Cash purchase"));
    EXPECT_TRUE(eventually([&] { return screen->monthTile()->value() == QStringLiteral("₹90"); }));

    screen->purchaseList()->setFocus();
    // Return opens the current row, so a row has to be made current first; focus alone may not
    // choose one.
    screen->purchaseList()->setCurrentIndex(screen->purchaseList()->model()->index(0, 0));
    QTest::keyClick(screen->purchaseList(), Qt::Key_Return);
    auto* detail = waitTop<PurchaseDetailScreen>();
    ASSERT_TRUE(detail);
    EXPECT_TRUE(eventually([&] { return detail->page() && detail->page()->spec().title == QStringLiteral("Cash purchase"); }));
    EXPECT_TRUE(shownTexts(detail->page()).contains(QStringLiteral("2 pc × ₹45.00 · +2 to stock")));
    // The bags are not tracked, so their line ends without a "to stock" part.
    EXPECT_TRUE(shownTexts(detail->page()).contains(QStringLiteral("3 pc × ₹0.00")));
}

TEST_F(PurchasesTest, ASupplierBillPaidInPartGoesOnTheSuppliersAccount) {
    const qint64 rice = product(QStringLiteral("Rice"), 60, 40.0, true, 10);
    const qint64 dal = product(QStringLiteral("Dal"), 120, 100.0, true, 5);
    const Supplier north = supplier(QStringLiteral("Northside Traders"), QStringLiteral("9876543210"));
    auto* editor = push(new PurchaseEditorScreen(*container));
    click(editor->findChild<ZListRow*>(QStringLiteral("supplierRow")));
    SupplierPicker* picker = nullptr;
    // Waits for the first list before typing. The test is isNull and not isEmpty, because with
    // nothing typed the query is empty even once it has been answered.
    ASSERT_TRUE(eventually([&] { return (picker = inOverlay<SupplierPicker>()) != nullptr && !picker->shownQuery().isNull(); }));
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("north"));
    ASSERT_TRUE(eventually([&] { return picker->shownQuery() == QStringLiteral("north"); }));
    QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return editor->draft().supplier().has_value(); }));
    EXPECT_FALSE(editor->methodChips()->isVisibleTo(editor));  // nothing to pay yet

    for (const auto& [name, qty, cost] : {std::tuple{QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("42")},
                                          std::tuple{QStringLiteral("Dal"), QStringLiteral("2"), QStringLiteral("95.5")}}) {
        click(editor->findChild<ZButton*>(QStringLiteral("addItem")));
        pickProduct(name);
        fillLine({qty, cost});
    }
    // 10 × 42 + 2 × 95.5 = 420 + 191 = 611. The field still follows the total here; typing 200
    // below ends that and leaves 411 owed.
    EXPECT_EQ(editor->paidField()->text(), QStringLiteral("611"));
    type(editor->paidField(), QStringLiteral("200"));
    editor->billNoField()->lineEdit()->setFocus();
    // A name ending in "s" takes only an apostrophe, unlike "Northside's" in the tests of the
    // draft.
    EXPECT_TRUE(shownTexts(editor).contains(QStringLiteral("₹411.00 goes on Northside Traders' account — what you owe them.")));
    QTest::keyClick(editor->billNoField()->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(toastShows(QStringLiteral("Purchase saved · stock added for 2 items")));
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {rice}), 20);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT stock_qty FROM products WHERE id = ?"), {dal}), 7);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT cost FROM products WHERE id = ?"), {dal}), 95.5);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT paid_amount FROM purchases")), 200);
    // The account is read back from the repository, which shows that the unpaid 411 reached the
    // supplier and was not just worded on the page.
    EXPECT_DOUBLE_EQ(onDb([&](Executor& ex) { return PurchaseRepository::balance(ex, *north.id); }), 411);
}

TEST_F(PurchasesTest, ASaveTheRepositoryRefusesKeepsEveryLine) {
    product(QStringLiteral("Rice"), 60, 40.0, true, 10);
    const Supplier gone = supplier(QStringLiteral("Gone Traders"));
    auto* editor = push(new PurchaseEditorScreen(*container, gone));
    click(editor->findChild<ZButton*>(QStringLiteral("addItem")));
    pickProduct(QStringLiteral("Rice"));
    fillLine({QStringLiteral("1"), QStringLiteral("40")});
    // The editor still holds its own copy of the supplier, so it does not notice the deletion; the
    // refusal comes when the save reaches the repository.
    onDb([&](Executor& ex) { return PurchaseRepository::deleteSupplier(ex, *gone.id); });  // another device
    click(editor->saveButton());
    // Waits for any message at all and then only rules out the success text, so a change in the
    // error's wording does not break the test.
    EXPECT_TRUE(eventually([&] { return !toastText().isEmpty(); }));
    EXPECT_FALSE(toastText().startsWith(QStringLiteral("Purchase saved"))) << qPrintable(toastText());
    EXPECT_EQ(navigator->top(), editor);
    EXPECT_EQ(editor->draft().lines().size(), 1);
    // Saving must be switched off again after a failure, or the user could not try a second time
    // with the lines that were kept.
    EXPECT_FALSE(editor->isSaving());
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM purchases")), 0);
    // Back drops the draft without asking.
    navigator->maybePop();
    EXPECT_TRUE(eventually([&] { return navigator->top() != editor; }));
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(PurchasesTest, LongListsAreViewsNotWidgets) {
    // All rows go in through one transaction, because 2,300 separate commits would be slow. The
    // purchases carry a supplier name but no supplier id, and are paid in full, so they add
    // nothing to any account.
    onDb([](Executor& ex) {
        return ex.transaction([&](Executor& tx) {
            for (int i = 0; i < 2000; ++i)
                tx.execute(QStringLiteral("INSERT INTO suppliers (name, phone, created_at) VALUES (?, '', '2025-01-01T00:00:00.000')"),
                           {QStringLiteral("Supplier %1").arg(i, 4, 10, QLatin1Char('0'))});
            for (int i = 0; i < 300; ++i)
                tx.execute(QStringLiteral("INSERT INTO purchases (supplier_name, bill_no, bill_date, created_at, total, paid_amount, "
                                          "payment_method, status, subtotal, tax, items_count) VALUES ('Supplier 0001', ?, "
                                          "'2025-03-01T10:00:00.000', '2025-03-01T10:00:00.000', 100, 100, 'cash', 'completed', "
                                          "100, 0, 1)"),
                           {QString::number(i)});
            return 0;
        });
    });
    auto* screen = openScreen(1400);
    waitRows(screen, 300);
    screen->setTab(PurchasesScreen::Tab::suppliers);
    // The list reports all 2,000 suppliers, so the small widget counts below cannot be explained
    // by a list that is still filling.
    EXPECT_TRUE(eventually([&] { return screen->suppliers().size() == 2000; }));
    settle();
    EXPECT_LT(screen->findChildren<ZListRow*>().size(), 100);
    EXPECT_LT(screen->findChildren<QWidget*>().size(), 300);  // the kit's own, not 2,300 rows
}

TEST_F(PurchasesTest, ABulkCancelLeavesTheCancelledAndThoseWithReturns) {
    // The three bills cover the three outcomes: one can be cancelled, one has goods sent back and
    // must be left, and one is already void.
    const qint64 rice = product(QStringLiteral("Rice"), 60, 40.0, true, 10);
    const Supplier north = supplier(QStringLiteral("Northside"));
    const Purchase plain = purchase(north, 100, 100, rice, QStringLiteral("A1"));
    const Purchase withReturn = purchase(north, 200, 0, rice, QStringLiteral("A2"));
    const Purchase cancelled = purchase(north, 300, 0, rice, QStringLiteral("A3"));
    onDb([&](Executor& ex) {
        PurchaseRepository::voidPurchase(ex, *cancelled.id);
        return 0;
    });
    // Sends back the whole of A2, which gives that bill a live return and so blocks its
    // cancelling.
    sendBack(withReturn, 1);
    auto* screen = openScreen();
    waitRows(screen, 3);
    click(shownChild<ZIconButton>(screen, QStringLiteral("startSelecting")));
    // Once selecting has begun, a plain click picks a row and does not open it.
    for (int row = 0; row < 3; ++row) clickRow(screen->purchaseList(), row);
    EXPECT_EQ(screen->pickedCount(), 3);
    EXPECT_EQ(screen->title(), QStringLiteral("3 selected"));
    click(screen->selectionActions()->controls().first());
    // Three are picked but the question says 2: the void bill is left out beforehand, while the
    // one with a return is still counted and only turns up in the closing message.
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains(QStringLiteral("Cancel 2 purchases?")); }));
    // The owner check has already been asked by the time the confirm dialog is up, and it was
    // asked once for the whole batch.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("cancel purchases")});
    confirm(QStringLiteral("Cancel purchases"));
    EXPECT_TRUE(toastShows(QStringLiteral("Cancelled 1 purchase · 1 purchase with returns left as they are")));
    EXPECT_FALSE(screen->isSelecting());
    EXPECT_EQ(onDb([&](Executor& ex) { return PurchaseRepository::byId(ex, *plain.id)->status; }), QStringLiteral("void"));
    EXPECT_EQ(onDb([&](Executor& ex) { return PurchaseRepository::byId(ex, *withReturn.id)->status; }),
              QStringLiteral("completed"));
}

TEST_F(PurchasesTest, ABulkCancelFailingPartWaySaysWhatWasDone) {
    const Purchase first = purchase(std::nullopt, 100, 100, std::nullopt, QStringLiteral("B1"));
    const Purchase second = purchase(std::nullopt, 200, 200, std::nullopt, QStringLiteral("B2"));
    auto* screen = openScreen();
    waitRows(screen, 2);
    // The list runs newest first: the second to cancel is the first saved.
    const qint64 failing = *screen->purchases()[1].id;
    const qint64 fine = *screen->purchases()[0].id;
    // The trigger refuses a status change on one bill only, so the first cancel goes through and
    // the second fails. It is made after the list has loaded, because the screen's order decides
    // which bill comes second. A TEMP trigger exists only on the connection that made it, so the
    // cancels must run on that connection to meet it.
    onDb([failing](Executor& ex) {
        ex.execute(QStringLiteral("CREATE TEMP TRIGGER fail_void BEFORE UPDATE OF status ON purchases WHEN NEW.id = %1 "
                                  "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END")
                       .arg(failing));
        return 0;
    });
    // A right click starts the selection and picks the row under it in one go.
    clickRow(screen->purchaseList(), 0, Qt::RightButton);
    clickRow(screen->purchaseList(), 1, Qt::LeftButton, Qt::ControlModifier);  // Ctrl+click picks like a long press
    EXPECT_EQ(screen->pickedCount(), 2);
    click(screen->selectionActions()->controls().first());
    confirm(QStringLiteral("Cancel purchases"));
    EXPECT_TRUE(eventually([&] {
        // SQLite reports RAISE(ABORT) as a constraint failure whatever its text says, so the
        // message speaks of a detail not allowed and not of a disk error.
        return toastText() == QStringLiteral("Cancelled 1 purchase · A detail is missing or not allowed, so the rest were not "
                                             "cancelled. Check the details and try again.");
    })) << qPrintable(toastText());
    EXPECT_EQ(overlay(), nullptr);  // the progress dialog closed
    EXPECT_FALSE(screen->isSelecting());
    // Bills are cancelled one by one, so the one done before the failure stays cancelled and is
    // not rolled back.
    EXPECT_EQ(onDb([&](Executor& ex) { return PurchaseRepository::byId(ex, fine)->status; }), QStringLiteral("void"));
    EXPECT_EQ(onDb([&](Executor& ex) { return PurchaseRepository::byId(ex, failing)->status; }), QStringLiteral("completed"));
    Q_UNUSED(first);
    Q_UNUSED(second);
}

TEST_F(PurchasesTest, DeletingSuppliersSaysWhatIsStillOwedFirst) {
    const Supplier owed = supplier(QStringLiteral("Owed Traders"));
    supplier(QStringLiteral("Paid Traders"));
    // A bill of 1,500 with nothing paid puts the whole amount on this supplier's account; the
    // other supplier has no bills and owes nothing either way.
    purchase(owed, 1500, 0);
    auto* screen = openScreen();
    screen->setTab(PurchasesScreen::Tab::suppliers);
    ASSERT_TRUE(eventually([&] { return screen->suppliers().size() == 2; }));
    settle();
    // Confirms that row 0 is the supplier with the debt, which is the row the right click below
    // will pick.
    EXPECT_EQ(SupplierRow::look(screen->suppliers()[0]).pill->text, QStringLiteral("Owe ₹1,500"));
    clickRow(screen->supplierList(), 0, Qt::RightButton);
    ASSERT_TRUE(screen->isSelecting());
    EXPECT_FALSE(screen->findChild<ZListRow*>(QStringLiteral("addSupplier"))->isVisibleTo(screen));
    click(screen->selectionActions()->controls().first());
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains(QStringLiteral("Delete 1 supplier?")); }));
    // The warning gives the debt to the paisa, ₹1,500.00, where the row's pill rounds to whole
    // rupees.
    EXPECT_TRUE(overlayTexts().contains(
        QStringLiteral("You still owe them ₹1,500.00 — that account goes too. Their accounts are removed; purchase bills stay, "
                       "without the supplier. This cannot be undone.")));
    confirm(QStringLiteral("Delete"));
    EXPECT_TRUE(toastShows(QStringLiteral("Deleted 1 supplier")));
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("delete suppliers")});
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM suppliers")), 1);
    // The bill outlives its supplier: its supplier_id is set to NULL and the row stays.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE supplier_id IS NULL")), 1);
}

TEST_F(PurchasesTest, SelectAllTakesTheSuppliersShownAndATabChangeDropsThePicks) {
    supplier(QStringLiteral("Anand Stores"));
    supplier(QStringLiteral("Anil Agencies"));
    supplier(QStringLiteral("Bala Traders"));
    auto* screen = openScreen();
    screen->setTab(PurchasesScreen::Tab::suppliers);
    // "an" is found in Anand and Anil but not in Bala Traders, so two of the three suppliers are
    // shown and "select all" must take just those two.
    type(screen->supplierSearch(), QStringLiteral("an"));
    ASSERT_TRUE(eventually([&] { return screen->suppliers().size() == 2; }));
    click(shownChild<ZIconButton>(screen, QStringLiteral("startSelecting")));
    ASSERT_TRUE(screen->selectionBar());
    click(screen->selectionBar()->selectAllButton()->button());
    EXPECT_EQ(screen->picked().size(), 2);
    EXPECT_EQ(screen->pickedCount(), 2);
    // With everything shown already picked, the same button offers to clear, and the second click
    // empties the picks.
    EXPECT_EQ(screen->selectionBar()->selectAllButton()->button()->label(), QStringLiteral("Clear"));
    click(screen->selectionBar()->selectAllButton()->button());
    EXPECT_TRUE(screen->picked().isEmpty());
    // Picks a row again, so that the tab change has something to drop.
    clickRow(screen->supplierList(), 0);
    screen->setTab(PurchasesScreen::Tab::returns);
    EXPECT_FALSE(screen->isSelecting());
    EXPECT_TRUE(screen->picked().isEmpty());
    EXPECT_EQ(shownChild<ZIconButton>(screen, QStringLiteral("startSelecting")), nullptr);  // no selection of returns
}

TEST_F(PurchasesTest, AStaffDeviceHasNoSelectButtonYetARightClickSelectsAndAsksThePin) {
    purchase(std::nullopt, 100, 100);
    checks.set(true, std::nullopt, true);
    // Makes the fixture refuse the owner check, so the action should stop right after asking.
    checks.answer = false;
    auto* screen = openScreen();
    waitRows(screen, 1);
    EXPECT_EQ(shownChild<ZIconButton>(screen, QStringLiteral("startSelecting")), nullptr);
    clickRow(screen->purchaseList(), 0, Qt::RightButton);
    ASSERT_TRUE(screen->isSelecting());
    // The click asks for the check; settle then gives a wrongly started cancel time to show itself
    // before the assertions.
    click(screen->selectionActions()->controls().first());
    settle();
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("cancel purchases")});
    EXPECT_TRUE(screen->isSelecting());  // a refused PIN keeps the selection
    EXPECT_EQ(screen->pickedCount(), 1);
    // Escape (Back) ends the selection and stays.
    QTest::keyClick(screen->purchaseList(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(screen->isSelecting());
    EXPECT_EQ(navigator->top(), screen);
}

TEST_F(PurchasesTest, TheSupplierFormTrimsAndUpperCasesAndNamesAreRequired) {
    // A bare page is enough here, as the form only needs something to open over.
    push(new ZPage(new QWidget));
    QFuture<std::optional<Supplier>> saved = showSupplierEditor(navigator->top(), *container);
    PartyForm* form = nullptr;
    ASSERT_TRUE(eventually([&] { return (form = inOverlay<PartyForm>()) != nullptr; }));
    type(form->nameField(), QStringLiteral("   "));
    click(form->saveButton());
    EXPECT_EQ(form->nameField()->error(), QStringLiteral("Enter a name"));
    // One typed character is enough to clear the error; the user does not have to press save
    // again.
    QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral("N"));
    EXPECT_TRUE(form->nameField()->error().isEmpty());
    type(form->nameField(), QStringLiteral("  Northside Traders "));
    type(form->phoneField(), QStringLiteral("98ab765432101234"));
    // The letters are dropped and the digits stop at 12, so the 14 digits typed lose their last
    // two.
    EXPECT_EQ(form->phoneField()->text(), QStringLiteral("987654321012"));
    // A GSTIN that is no GSTIN is refused under its field, and nothing is saved.
    type(form->gstinField(), QStringLiteral(" 29abcde1234f1z"));
    type(form->addressField(), QStringLiteral("   "));
    QTest::keyClick(form->addressField()->lineEdit(), Qt::Key_Return);  // Enter on the last line field saves
    EXPECT_EQ(form->gstinField()->error(), QStringLiteral("A GSTIN has 15 characters, like 32ABCDE1234F1Z5"));
    EXPECT_TRUE(form->gstinField()->lineEdit()->hasFocus());
    // The future stays open as long as the form does, so an unfinished one means the refused save
    // did not close the form.
    EXPECT_FALSE(saved.isFinished());
    EXPECT_EQ(onDb([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM suppliers")).toInt(); }), 0);
    // Pasted with a space before it, the whole code goes in; it is saved trimmed and upper-cased.
    QLineEdit* gstin = form->gstinField()->lineEdit();
    gstin->selectAll();
    // insert puts the text in as one piece, the way a paste does. With the leading space it is 16
    // characters long, so the field must have room for more than the 15 that are finally kept.
    gstin->insert(QStringLiteral(" 29abcde1234f1z5"));
    EXPECT_EQ(form->gstinField()->text(), QStringLiteral(" 29abcde1234f1z5"));
    EXPECT_TRUE(form->gstinField()->error().isEmpty());
    QTest::keyClick(form->addressField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return saved.isFinished(); }));
    ASSERT_TRUE(saved.result().has_value());
    const Supplier s = *saved.result();
    EXPECT_EQ(s.name, QStringLiteral("Northside Traders"));
    // Reads the row back from the database, because the returned supplier alone would not show
    // what was stored.
    const auto stored = onDb([&](Executor& ex) { return PurchaseRepository::supplier(ex, *s.id); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->gstin, std::optional<QString>(QStringLiteral("29ABCDE1234F1Z5")));
    EXPECT_EQ(stored->phone, QStringLiteral("987654321012"));
    // An address of spaces alone is stored as no value, the same as the notes nobody typed.
    EXPECT_FALSE(stored->address.has_value());
    EXPECT_FALSE(stored->notes.has_value());
}

TEST_F(PurchasesTest, ThePickersAddRowSavesAndReturnsTheSupplierAtOnce) {
    supplier(QStringLiteral("Anand Stores"));
    push(new ZPage(new QWidget));
    QFuture<std::optional<Supplier>> chosen = showSupplierPicker(navigator->top(), *container);
    SupplierPicker* picker = nullptr;
    ASSERT_TRUE(eventually([&] { return (picker = inOverlay<SupplierPicker>()) != nullptr && picker->shownRows().size() == 1; }));
    EXPECT_EQ(picker->addRow()->spec().title, QStringLiteral("New supplier"));
    // The spaces stay in the search text, as the wait below shows, but the add row and the form's
    // name field both use the trimmed name.
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral(" Zed Traders "));
    ASSERT_TRUE(eventually([&] { return picker->shownQuery() == QStringLiteral(" Zed Traders "); }));
    EXPECT_EQ(picker->addRow()->spec().title, QStringLiteral("Add \"Zed Traders\""));
    click(picker->addRow());
    PartyForm* form = nullptr;
    ASSERT_TRUE(eventually([&] { return (form = inOverlay<PartyForm>()) != nullptr; }));
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("Zed Traders"));
    click(form->saveButton());
    // Saving the new supplier answers the picker's own future, so the user does not have to find
    // and choose the new row.
    ASSERT_TRUE(eventually([&] { return chosen.isFinished(); }));
    ASSERT_TRUE(chosen.result().has_value());
    EXPECT_EQ(chosen.result()->name, QStringLiteral("Zed Traders"));
    EXPECT_TRUE(chosen.result()->id.has_value());
    // Both layers, the form and the picker under it, have to be gone.
    EXPECT_TRUE(eventually([&] { return overlay() == nullptr; }));
}

TEST_F(PurchasesTest, CancellingAPurchaseWithGoodsSentBackWarnsBeforeThePin) {
    const qint64 rice = product(QStringLiteral("Rice"), 60, 40.0, true, 10);
    const Supplier north = supplier(QStringLiteral("Northside"));
    // 60 of the 100 is unpaid. The return below is worth 100, more than the debt, so nothing is
    // left owing.
    const Purchase p = purchase(north, 100, 40, rice, QStringLiteral("N-1"));
    const PurchaseReturn back = sendBack(p, 1);
    auto* detail = push(new PurchaseDetailScreen(*container, *p.id));
    // The returns are waited for as well as the page, because the answer to a cancel depends on
    // them.
    ASSERT_TRUE(eventually([&] { return detail->page() && !detail->returns().isEmpty(); }));
    settle();
    // The ₹60 left unpaid went back with the goods, on account.
    EXPECT_EQ(PurchaseDetail::caption(*detail->purchase()), QStringLiteral("Nothing owed after returns"));
    EXPECT_FALSE(detail->page()->findChild<ZDetailRow*>(QStringLiteral("owedRow")));
    auto* returnedRow = detail->page()->findChild<ZDetailRow*>(QStringLiteral("returnedRow"));
    ASSERT_TRUE(returnedRow);
    EXPECT_EQ(returnedRow->value(), QStringLiteral("-₹100.00"));
    detail->cancelPurchase();
    EXPECT_TRUE(toastShows(QStringLiteral(
        "Goods from this purchase went back to the supplier. Cancel those returns first, then the purchase.")));
    // The refusal comes before the owner check, so nobody enters a PIN for something that cannot
    // be done.
    EXPECT_TRUE(checks.asked.isEmpty());
    // Everything went back: the return button says so and is off.
    auto* returnButton = detail->page()->findChild<ZButton*>(QStringLiteral("returnGoods"));
    ASSERT_TRUE(returnButton);
    EXPECT_EQ(returnButton->label(), QStringLiteral("Everything on this bill went back"));
    EXPECT_FALSE(returnButton->isEnabled());

    onDb([&](Executor& ex) {
        ReturnRepository::voidPurchaseReturn(ex, *back.id);
        return 0;
    });
    // The page picks up the change by itself. The return may stay in the list, but a void one no
    // longer counts as live.
    ASSERT_TRUE(eventually([&] { return !PurchaseDetail::hasLiveReturns(detail->returns()); }));
    settle();
    detail->cancelPurchase();
    confirm(QStringLiteral("Cancel purchase"));
    EXPECT_TRUE(toastShows(QStringLiteral("Purchase cancelled")));
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("cancel a purchase")});
    EXPECT_TRUE(eventually([&] { return detail->page()->findChild<ZBanner*>(QStringLiteral("purchaseBanner")) != nullptr; }));
    // A cancelled bill has no return button at all, unlike a fully returned one, which shows it
    // switched off.
    EXPECT_EQ(detail->page()->findChild<ZButton*>(QStringLiteral("returnGoods")), nullptr);
}

// A purchase's "Owe" is what it still owes after the goods sent back on account: its row,
// its page and the screen's header agree.
TEST_F(PurchasesTest, APurchaseOwesWhatIsLeftAfterItsReturnsOnAccount) {
    // A bill of ₹2,900: 2 × ₹38 and 1 × ₹2,824.
    auto bought = [&](const Supplier& from, double paid) {
        // The two lines add up to the total set by hand: 2 × 38 + 2824 = 2900.
        Purchase p;
        p.supplierId = from.id;
        p.supplierName = from.name;
        p.billDate = QDateTime(QDate(2025, 3, 10), QTime(10, 0));
        for (const auto& [qty, cost] : {std::pair{2.0, 38.0}, {1.0, 2824.0}}) {
            PurchaseItem line;
            line.name = QStringLiteral("Goods");
            line.qty = qty;
            line.cost = cost;
            p.items << line;
        }
        p.total = 2900;
        p.paid = paid;
        return onDb([p](Executor& ex) { return PurchaseRepository::create(ex, p, false); });
    };
    // The quantities go by line position, so {2} sends back only the first line, worth ₹76, and
    // {2, 1} the whole bill. No total is set here, unlike in sendBack, so the ₹76 expected later
    // has to come from the lines.
    auto sentBack = [&](const Purchase& p, QList<double> qtys, const QString& settle) {
        PurchaseReturn r;
        r.purchaseId = p.id;
        r.supplierId = p.supplierId;
        r.settle = settle;
        for (int i = 0; i < qtys.size(); ++i) {
            PurchaseReturnItem item;
            item.purchaseLine = i;
            item.name = p.items[i].name;
            item.qty = qtys[i];
            item.cost = p.items[i].cost;
            r.items << item;
        }
        return onDb([r](Executor& ex) { return ReturnRepository::createPurchaseReturn(ex, r); });
    };
    const QString account = QStringLiteral("account"), cash = QStringLiteral("cash");
    // Only a live return on account lowers what is owed: 2900 - 76 = 2824, and 2900 - 1000 - 76 =
    // 1824 when part is paid. Goods paid back in cash, or a cancelled return, leave 2900. The
    // supplier's name also serves as the key by which the row is found again.
    const struct Case {
        const char* supplier;
        double paid;
        QList<double> back;
        QString settle;
        bool cancelled;
        double owe;
        const char* pill;
    } cases[] = {
        {"₹76 back on account", 0, {2}, account, false, 2824, "Owe ₹2,824"},
        {"₹76 back in cash", 0, {2}, cash, false, 2900, "Owe ₹2,900"},
        {"₹76 back, cancelled", 0, {2}, account, true, 2900, "Owe ₹2,900"},
        {"part paid, ₹76 back", 1000, {2}, account, false, 1824, "Owe ₹1,824"},
        {"everything back", 0, {2, 1}, account, false, 0, "Paid"},
    };
    QMap<QString, qint64> ids;
    for (const Case& c : cases) {
        // Each case gets a supplier of its own, so that supplier's balance is the balance of this
        // one bill.
        const Purchase p = bought(supplier(QString::fromUtf8(c.supplier)), c.paid);
        const PurchaseReturn r = sentBack(p, c.back, c.settle);
        if (c.cancelled) onDb([id = *r.id](Executor& ex) {
            ReturnRepository::voidPurchaseReturn(ex, id);
            return 0;
        });
        ids.insert(QString::fromUtf8(c.supplier), *p.id);
    }

    PurchasesScreen* screen = openScreen();
    waitRows(screen, 5);
    // The header adds up the five cases: 2824 + 2900 + 2900 + 1824 + 0 = 10,448.
    EXPECT_TRUE(eventually([&] { return screen->owedTile()->value() == QStringLiteral("₹10,448"); }))
        << qPrintable(screen->owedTile()->value());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.supplier);
        const QString name = QString::fromUtf8(c.supplier);
        // Rows are found by supplier name, because the five bills share a date and their order
        // says nothing about the case.
        const auto row = std::find_if(screen->purchases().cbegin(), screen->purchases().cend(),
                                      [&](const Purchase& p) { return p.supplierName == name; });
        ASSERT_NE(row, screen->purchases().cend());
        EXPECT_DOUBLE_EQ(row->remainingDue(), c.owe);
        EXPECT_EQ(PurchaseRow::pill(*row).text, QString::fromUtf8(c.pill));
        // What the supplier's account says of this one bill.
        const qint64 supplierId = *row->supplierId;
        // The account is worked out in the repository apart from the row, so this catches the two
        // drifting away from each other.
        EXPECT_DOUBLE_EQ(onDb([supplierId](Executor& ex) { return PurchaseRepository::balance(ex, supplierId); }), c.owe);
    }

    // The page of the bill with ₹76 back on account.
    auto* detail = push(new PurchaseDetailScreen(*container, ids.value(QStringLiteral("₹76 back on account"))));
    ASSERT_TRUE(eventually([&] { return detail->page() && detail->purchase(); }));
    settle();
    EXPECT_EQ(PurchaseDetail::caption(*detail->purchase()), QStringLiteral("₹2,824.00 still owed"));
    auto* owed = detail->page()->findChild<ZDetailRow*>(QStringLiteral("owedRow"));
    ASSERT_TRUE(owed);
    EXPECT_EQ(owed->value(), QStringLiteral("₹2,824.00"));
    auto* returned = detail->page()->findChild<ZDetailRow*>(QStringLiteral("returnedRow"));
    ASSERT_TRUE(returned);
    EXPECT_EQ(returned->value(), QStringLiteral("-₹76.00"));
    // The owed figure is drawn in the warning colour in every theme.
    screenshots(detail, QStringLiteral("purchase_detail_returned"), [&](const QImage& image, const QString& name) {
        // The colour is looked up inside the callback, so that it is the one of the theme being
        // drawn at that moment.
        const QColor warning = ZTheme::colors().warning;
        // The image covers the whole navigator, so the row's place is mapped into the navigator's
        // coordinates first.
        const QRect box(owed->mapTo(navigator.get(), QPoint(0, 0)), owed->size());
        int inked = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor px = image.pixelColor(x, y);
                // Smoothed text edges blend with the background, so near matches count too. A
                // pixel off by 10 in each channel sums to 30 and is taken; one off by 15 sums to
                // 45 and is not. More than 20 such pixels are asked for, so a few stray ones do
                // not pass.
                if (std::abs(px.red() - warning.red()) + std::abs(px.green() - warning.green()) +
                        std::abs(px.blue() - warning.blue()) < 40)
                    ++inked;
            }
        EXPECT_GT(inked, 20) << qPrintable(name);
    });
}

TEST_F(PurchasesTest, AMissingPurchaseSaysSo) {
    // No purchase has been stored, so any id would do. The page must still get a title, and falls
    // back to the plain word.
    auto* detail = push(new PurchaseDetailScreen(*container, 4242));
    EXPECT_TRUE(eventually([&] { return shownTexts(detail->page()).contains(QStringLiteral("Purchase not found")); }));
    EXPECT_EQ(detail->page()->spec().title, QStringLiteral("Purchase"));
}

TEST_F(PurchasesTest, Screenshots) {
    {
        // Taken before any data is written, as this is the only moment the empty page can be seen.
        auto* empty = openScreen();
        EXPECT_EQ(empty->states(PurchasesScreen::Tab::purchases)->state(), ZAsyncView::State::empty);
        EXPECT_EQ(empty->owedTile()->value(), QStringLiteral("₹0"));
        screenshots(empty, QStringLiteral("purchases_empty"));
    }
    const qint64 rice = product(QStringLiteral("Basmati rice 25 kg"), 60, 40.0, true, 10);
    product(QStringLiteral("Toor dal"), 120, 100.0, true, 5);
    const Supplier north = supplier(QStringLiteral("Northside Traders"), QStringLiteral("9876543210"));
    const Supplier kumar = supplier(QStringLiteral("Kumar Agencies"));
    supplier(QStringLiteral("Ahead Wholesale"));
    const Purchase owed = purchase(north, 4250.5, 1000, rice, QStringLiteral("NT-2231"));
    purchase(kumar, 1820, 1820, rice, QStringLiteral("K-88"));
    const Purchase gone = purchase(std::nullopt, 640, 640, rice);
    onDb([&](Executor& ex) {
        PurchaseRepository::voidPurchase(ex, *gone.id);
        return 0;
    });
    // Half of the 4,250.50 bill goes back on account, which is 2,125.25. With 1,000 paid, 4250.50
    // - 1000 - 2125.25 = 1,125.25 is left. The other two bills add nothing, one being paid in full
    // and the other void, so the tile reads ₹1,125.
    sendBack(owed, 0.5);

    auto* screen = openScreen();
    waitRows(screen, 3);
    screenshots(screen, QStringLiteral("purchases_list"));
    EXPECT_TRUE(eventually([&] { return screen->owedTile()->value() == QStringLiteral("₹1,125"); }))
        << qPrintable(screen->owedTile()->value());
    screen->setTab(PurchasesScreen::Tab::returns);
    // Each tab loads its own list, so it is waited for before the picture is taken.
    ASSERT_TRUE(eventually([&] { return screen->states(PurchasesScreen::Tab::returns)->state() == ZAsyncView::State::content; }));
    screenshots(screen, QStringLiteral("purchases_returns"));
    screen->setTab(PurchasesScreen::Tab::suppliers);
    ASSERT_TRUE(eventually([&] { return screen->suppliers().size() == 3; }));
    screenshots(screen, QStringLiteral("purchases_suppliers"));
    clickRow(screen->supplierList(), 0, Qt::RightButton);
    EXPECT_EQ(screen->title(), QStringLiteral("1 selected"));
    screenshots(screen, QStringLiteral("purchases_selecting"));
    // Ends the selection, so the screen is back to normal before other pages are pushed over it.
    screen->stopSelecting();

    auto* editor = push(new PurchaseEditorScreen(*container));
    screenshots(editor, QStringLiteral("purchase_editor_empty"));
    navigator->maybePop();
    settle();
    editor = push(new PurchaseEditorScreen(*container, north));
    // Two lines of 4 × 41.5 = 166 each make the 332 that goes on account below.
    for (const char* name : {"Basmati", "Toor"}) {
        click(editor->findChild<ZButton*>(QStringLiteral("addItem")));
        pickProduct(QString::fromLatin1(name));
        fillLine({QStringLiteral("4"), QStringLiteral("41.5")});
    }
    // Sets the paid amount to 0 in one click, so the text under it speaks of the whole bill.
    click(editor->findChild<ZButton*>(QStringLiteral("allOnCredit")));
    EXPECT_TRUE(shownTexts(editor).contains(QStringLiteral("₹332.00 goes on Northside Traders' account — what you owe them.")));
    screenshots(editor, QStringLiteral("purchase_editor_lines"));
    navigator->maybePop();
    settle();

    auto* detail = push(new PurchaseDetailScreen(*container, *owed.id));
    ASSERT_TRUE(eventually([&] { return detail->page() && !detail->returns().isEmpty(); }));
    settle();
    EXPECT_EQ(detail->page()->spec().title, QStringLiteral("Northside Traders"));
    screenshots(detail, QStringLiteral("purchase_detail_owed"));
    auto* cancelledPage = push(new PurchaseDetailScreen(*container, *gone.id));
    // The banner appears once the cancelled bill has loaded, which makes it the sign that the page
    // is ready.
    ASSERT_TRUE(eventually([&] { return cancelledPage->page() && cancelledPage->page()->findChild<ZBanner*>(); }));
    settle();
    screenshots(cancelledPage, QStringLiteral("purchase_detail_cancelled"));

    // Passing a stored supplier opens the form for editing, with its title changed and its fields
    // filled. The returned future is left alone, because the form is only looked at and never
    // saved.
    showSupplierEditor(cancelledPage, *container, {}, north);
    ASSERT_TRUE(eventually([&] { return inOverlay<PartyForm>() != nullptr; }));
    overlayShots(QStringLiteral("supplier_editor"));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Edit supplier")));
    EXPECT_EQ(inOverlay<PartyForm>()->phoneField()->text(), QStringLiteral("9876543210"));
}
