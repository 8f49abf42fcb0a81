/*
 * These tests drive the detail pages of a bill and of a return as a user would, and check what
 * they show and what they write to the shop's database. Bills and returns are saved through the
 * repositories first, then a page is pushed above a Home root and polled until its data shows. The
 * tests then press buttons or call the page's actions, answer the dialogs, and read back texts,
 * toasts, navigator depth and stored rows. A write made straight through a repository while a page
 * is open is followed by deliverWrites, so that the page reloads.
 */
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "bills_fixture.h"
#include "output/print_service.h"
#include "platform/print_dialog.h"
#include "providers/core_providers.h"
#include "screens/bills/return_detail_screen.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/common/upi_qr_sheet.h"
#include "providers/settings_providers.h"
#include "support/await.h"
#include "support/loopback_printer.h"
#include "support/temp_shop.h"
#include "ui/components/z_list.h"
#include "ui/components/z_qr.h"
#include "ui/components/z_small.h"
#include "utils/futures.h"
#include "widgets/bill_view.h"

#include <QApplication>

namespace {

// The print dialog's answer, as the test sets it.
class AnsweringPrintDialog : public PrintDialog {
public:
    // False stands for the user cancelling the dialog.
    bool answer = false;
    // Counts the calls, so a test can tell a cancelled dialog from one that was not opened.
    int shown = 0;
    // The returned future is already finished, so the answer comes without a real dialog or any
    // user.
    QFuture<bool> print(const QByteArray&, const QString&) override {
        ++shown;
        return readyFuture(answer);
    }
};

}  // namespace

// Fixture shared by the tests below. It opens a page at depth 2, with Home at depth 1, and several
// tests count on those depths.
class BillDetailTest : public BillsTest {
protected:
    // Pushes the page and waits until its title is no longer the plain "Bill" it carries before
    // the record is read. Other values, such as the returns, can land later still, so tests that
    // need them wait again for the text they expect. The short pause lets events already queued
    // run.
    SaleDetailScreen* openBill(qint64 id, int width = 420) {
        auto* s = new SaleDetailScreen(*container, id);
        showOnTop(s, width);
        waitFor([s] { return s->page() && s->page()->spec().title != QStringLiteral("Bill"); });
        QTest::qWait(20);
        return s;
    }
    // Works as openBill does, with "Return" as the title that means not loaded yet.
    ReturnDetailScreen* openReturn(qint64 id, int width = 420) {
        auto* s = new ReturnDetailScreen(*container, id);
        showOnTop(s, width);
        waitFor([s] { return s->page() && s->page()->spec().title != QStringLiteral("Return"); });
        QTest::qWait(20);
        return s;
    }
    // Pages open above a root, as they do in the app.
    void showOnTop(QWidget* page, int width) {
        // The root is shown afresh for every opened page, so a test can open several bills in turn
        // and still find just Home beneath the newest one.
        show(placeholderPage(QStringLiteral("Home")), width, 900);
        navigator->push(page);
        QCoreApplication::processEvents();
    }
    // The detail page now on top, once its data shows.
    template <class P>
    P* topPage() {
        // Set again on every poll. On a timeout the failure is recorded but the test goes on, and
        // the pointer handed back may be null.
        P* p = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (p = qobject_cast<P*>(top())) && p->page(); }, kHungWaitMs));
        return p;
    }
    // Saves four pictures, two widths in light and in dark, named like
    // bill_detail_due_420_light.png. The record must be a RecordPage whose data has loaded, since
    // neither pointer is checked. It ends in light at 420 by 900, so checks that follow start from
    // the same size and theme.
    void screenshotOf(QWidget* record, const QString& prefix) {
        auto* r = dynamic_cast<RecordPage*>(record);
        for (const bool isDark : {false, true}) {
            dark(isDark);
            for (const int width : {420, 1400}) {
                // The width is set first, because the height of the content depends on how its
                // text wraps at that width.
                navigator->resize(width, 900);
                QTest::qWait(30);
                // The page is asked for again on each pass, after the wait, so that a rebuild in
                // between does not leave an old pointer in use.
                ZPage* page = r->page();
                // The window grows until the whole scrolled content fits in one picture. Content
                // 1500 high gives 58 + 1500 + 120 = 1678, while content 700 high gives 878 and
                // stays at 900.
                int height = 900;
                if (QScrollArea* scroll = page->scrollArea())
                    height = std::max(900, 58 + scroll->widget()->heightForWidth(scroll->viewport()->width()) + 120);
                navigator->resize(width, height);
                QTest::qWait(30);
                navigator->grab().save(
                    screenshotPath(QStringLiteral("%1_%2_%3.png").arg(prefix).arg(width).arg(isDark ? "dark" : "light")));
            }
        }
        dark(false);
        navigator->resize(420, 900);
    }
    // Saves the return through the repository and hands back the stored one, whose id and number
    // the draft lacks. Called before a page opens, it is part of that page's first load.
    SaleReturn saveReturn(const SaleReturn& draft) {
        return run([draft](Executor& ex) { return ReturnRepository::create(ex, draft, SalesSeed::plainSettings()); });
    }
};

// The bill is 500 with 200 paid, and 0.2 of its single line came back onto the khata, which is
// 100. That leaves 500 - 200 - 100 = 200 to collect. The test makes the collection fail halfway,
// then lets it through, to show that the bill and the khata change together or not at all.
TEST_F(BillDetailTest, DueOfAPartPaidBillIsCollectedWithItsKhataEntryTogether) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    const Sale b = bill(500, "2025-03-01T10:00:00.000", 200, kavya);
    saveReturn(SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, 0.2)}, RefundMethod::khata, kavya));
    SaleDetailScreen* s = openBill(*b.id);
    // The bill and its returns load apart: the card settles once both are in.
    waitFor([s] { return shownTexts(s->page()).contains(QStringLiteral("₹200.00 pending on khata")); });
    const QStringList texts = shownTexts(s->page());
    EXPECT_TRUE(texts.contains(QStringLiteral("₹200.00 pending on khata"))) << qPrintable(texts.join('|'));
    EXPECT_TRUE(texts.contains(QStringLiteral("Kavya paid ₹200.00 of ₹500.00; returns took ₹100.00 off.")));
    screenshotOf(s, QStringLiteral("bill_detail_due"));

    // A failing khata insert leaves the bill's paid amount as it was.
    run([](Executor& ex) {
        // The trigger stops payment entries alone, so other khata rows could still be written. It
        // has to be in place before the button is pressed.
        ex.execute(QStringLiteral("CREATE TRIGGER fail_payment BEFORE INSERT ON credit_entries WHEN NEW.type = 'payment' "
                                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
    });
    // Reads the bill's paid amount and the customer's number of payment entries in one go. The
    // pair goes from (200, 0) to (400, 1) when the 200 is collected, and a half-done write would
    // show as (400, 0).
    auto paidAndPayments = [&] {
        return run([id = *b.id, kavya](Executor& ex) {
            const qint64 payments =
                ex.scalar(QStringLiteral("SELECT COUNT(*) FROM credit_entries WHERE customer_id = ? AND type = 'payment'"),
                          {kavya})
                    .toInt();
            // The count is made an int so that the pair has the same type as std::make_pair(200.0,
            // 0), which it is compared with.
            return std::make_pair(SalesRepository::byId(ex, id)->paidAmount, int(payments));
        });
    };
    QTest::mouseClick(buttonLabelled(s->page(), QStringLiteral("Record payment")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Collect ₹200.00?")); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Marks this bill as paid and records the payment in Kavya's khata.")));
    answer(QStringLiteral("Collected"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // SQLite reports RAISE(ABORT) as a constraint failure whatever its message says, so
            // the toast speaks of a detail that is not allowed and not of a full disk.
            return toastText() ==
                   QStringLiteral("A detail is missing or not allowed, so the payment was not saved. Check the details and save again.");
        },
        kHungWaitMs))
        << qPrintable(toastText());
    EXPECT_EQ(paidAndPayments(), std::make_pair(200.0, 0));

    run([](Executor& ex) { ex.execute(QStringLiteral("DROP TRIGGER fail_payment")); });
    // The same page is used again without reopening, which also shows that the failed try left the
    // button working.
    QTest::mouseClick(buttonLabelled(s->page(), QStringLiteral("Record payment")), Qt::LeftButton);
    answer(QStringLiteral("Collected"));
    waitFor([&] { return paidAndPayments() == std::make_pair(400.0, 1); });
    const auto note = run([kavya](Executor& ex) {
        return ex.scalar(QStringLiteral("SELECT note || ' ' || amount FROM credit_entries WHERE customer_id = ? AND type = "
                                        "'payment'"),
                         {kavya})
            .toText();
    });
    // SQLite turns the real number 200 into the text "200.0" when it is joined to a string, hence
    // the decimal here.
    EXPECT_EQ(note, b.billNo.isEmpty() ? QString() : QStringLiteral("Bill ") + b.billNo + QStringLiteral(" 200.0"));
    // The page follows: no due left. The WhatsApp note of the payment follows it.
    waitFor([s] { return s->page()->findChild<ZCard*>(QStringLiteral("dueCard")) == nullptr; });
    // The outbox row is written after the payment itself, so it is polled for and not read once.
    waitFor([&] {
        return run([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM wa_outbox")).toInt(); }) == 1;
    });
    QTest::qWait(20);
}

TEST_F(BillDetailTest, TheDuesQrIsTheShopsOneSheetWithTheBillsReference) {
    // The settings are saved before the page opens and waited for, because both the button and the
    // expected link below are taken from them.
    awaitFuture(container->read(settingsProvider).update([](const AppSettings& s) {
        AppSettings next = s;
        next.upiEnabled = true;
        next.upiId = QStringLiteral("anand@okbank");
        next.upiPayeeName = QStringLiteral("Anand Kirana");
        return next;
    }));
    // With 200 of 500 paid and nothing returned, the sheet has to ask for 300.
    const Sale b = bill(500, "2025-03-01T10:00:00.000", 200, customer(QStringLiteral("Kavya"), QStringLiteral("9876543210")));
    SaleDetailScreen* s = openBill(*b.id);
    waitFor([s] { return buttonLabelled(s->page(), QStringLiteral("UPI QR")) != nullptr; });
    QTest::mouseClick(buttonLabelled(s->page(), QStringLiteral("UPI QR")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay() && overlay()->findChild<ZQrCode*>(); }, kHungWaitMs));
    const QStringList texts = overlayTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Scan to pay"))) << qPrintable(texts.join('|'));
    EXPECT_TRUE(texts.contains(QStringLiteral("Anand Kirana · anand@okbank"))) << qPrintable(texts.join('|'));
    EXPECT_TRUE(texts.contains(QStringLiteral("₹300.00")));
    const QString link = overlay()->findChild<ZQrCode*>()->text();
    // The expected link is built by the sheet's own function from the current settings, the due of
    // 300, the note with the bill number, and the number alone as the reference. A page that
    // passed another amount or reference would give a different link.
    EXPECT_EQ(link, upiSheetLink(container->read(settingsProvider).state(), 300, QStringLiteral("Bill ") + b.billNo, b.billNo));
    answer(QStringLiteral("Done"));
}

// Follows one bill through an edit: the question about a filled cart, the swap to the new version,
// the step back to the old version and the return to the current one.
TEST_F(BillDetailTest, BannersEditsAndVersions) {
    const Sale old = bill(300, "2025-03-01T09:00:00.000");
    SaleDetailScreen* s = openBill(*old.id);
    EXPECT_FALSE(s->page()->findChild<ZBanner*>(QStringLiteral("billBanner")));

    // Two unsaved lines in the cart: the question counts them; "Keep" changes nothing.
    CartController& cart = container->read(cartProvider);
    cart.addOpenItem(QStringLiteral("Soap"), 40, 1);
    cart.addOpenItem(QStringLiteral("Tea"), 60, 1);
    s->edit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Set the open bill aside?")); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(BillTexts::setAsideMessage(2, old.billNo)));
    answer(QStringLiteral("Keep"));
    EXPECT_EQ(cart.state().lines.size(), 2);
    // Exactly one permission was asked for, even though the edit was then given up.
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("edit bills")});

    // "Remove and edit" puts the bill in the cart and opens the new sale; a saved edit
    // replaces this page with the new version.
    s->edit();
    answer(QStringLiteral("Remove and edit"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return billPages().opened.contains(QStringLiteral("SaleScreen")); }, kHungWaitMs));
    EXPECT_TRUE(cart.state().editing.has_value());
    const Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Item"), 350, 1)});
    // The new sale screen is only a placeholder here, so the edit is saved through the repository
    // in its stead. The result is a new bill with its own id, while the old one stays stored as an
    // earlier version.
    const Sale current = run([id = *old.id, draft](Executor& ex) { return SalesRepository::replace(ex, id, draft, SalesSeed::kPrefix); });
    // The write has to reach the open page before the sale screen is popped, since the page swaps
    // itself for the new version on learning that its bill was replaced.
    deliverWrites(*container);
    navigator->pop();
    SaleDetailScreen* replaced = nullptr;
    // Polls for the new id and not just for the page type, because the old page is a
    // SaleDetailScreen too.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        replaced = qobject_cast<SaleDetailScreen*>(top());
        return replaced && replaced->saleId() == *current.id && replaced->page();
    }, kHungWaitMs));
    EXPECT_EQ(navigator->depth(), 2);  // in place of the old page, not above it
    waitFor([replaced] { return replaced->page()->findChild<ZBanner*>(QStringLiteral("billBanner")) != nullptr; });
    EXPECT_TRUE(shownTexts(replaced->page()).contains(QStringLiteral("Edited")));
    screenshotOf(replaced, QStringLiteral("bill_detail_edited"));

    // "Earlier version" stacks the old bill: that banner alone, no actions, no bar.
    replaced->openEarlier();
    SaleDetailScreen* earlier = nullptr;
    // The id is known as soon as the page exists, so the title is what tells that the old bill has
    // loaded.
    waitFor([&] { return (earlier = qobject_cast<SaleDetailScreen*>(top())) && earlier->saleId() == *old.id &&
                         earlier->page()->spec().title == old.billNo; });
    const QStringList texts = shownTexts(earlier->page());
    EXPECT_TRUE(texts.contains(QStringLiteral("Earlier version")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Cancelled")));
    EXPECT_TRUE(earlier->page()->spec().actions.isEmpty());
    EXPECT_FALSE(earlier->page()->stickyBar());
    screenshotOf(earlier, QStringLiteral("bill_detail_earlier"));
    earlier->openCurrent();
    waitFor([&] { auto* p = qobject_cast<SaleDetailScreen*>(top()); return p && p->saleId() == *current.id; });
    // Home, the current bill and the page on top make 3. Going to the current version takes the
    // place of the earlier one and does not stack a fourth page.
    EXPECT_EQ(navigator->depth(), 3);
}

// Covers a bill with returns, which can be neither edited nor cancelled, then a plain bill that is
// cancelled, then an open bill whose return button leads to the editor.
TEST_F(BillDetailTest, RefusalsAndCancelling) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    const Sale returned = bill(200, "2025-03-01T09:00:00.000", std::nullopt, kavya);
    saveReturn(SalesSeed::returnDraft(*returned.id, {SalesSeed::backLine(0, 1)}, RefundMethod::cash, kavya));
    SaleDetailScreen* s = openBill(*returned.id);
    // The returns load apart from the bill. Until they are on the page, an edit or a cancel could
    // be tried without them being known.
    waitFor([s] { return s->page()->findChild<QWidget*>(QStringLiteral("billReturns")) != nullptr; });
    s->edit();
    waitToast(QStringLiteral("Goods from this bill came back. Cancel those returns first, then edit the bill."));
    s->voidBill();
    waitToast(QStringLiteral("Goods from this bill came back. Cancel those returns first, then the bill."));
    // Everything came back: the return button says so and takes no taps.
    auto* back = buttonLabelled(s->page(), QStringLiteral("Everything on this bill came back"));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isEnabled());
    // Both refusals come before any permission is asked for, so nobody is asked to approve
    // something that cannot be done.
    EXPECT_TRUE(checks.asked.isEmpty());

    const Sale plain = bill(150, "2025-03-01T10:00:00.000");
    s = openBill(*plain.id);
    s->voidBill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Cancel bill ") + plain.billNo + u'?'); }, kHungWaitMs));
    answer(QStringLiteral("Cancel bill"));
    waitToast(QStringLiteral("Bill ") + plain.billNo + QStringLiteral(" cancelled"));
    EXPECT_EQ(checks.asked, QStringList{QStringLiteral("cancel a bill")});
    // The page stays open and redraws itself as cancelled, and its actions, bottom bar and return
    // button are gone.
    waitFor([s] { return shownTexts(s->page()).contains(QStringLiteral("This bill was cancelled, so it owes nothing. Stock and khata were reversed.")); });
    EXPECT_TRUE(s->page()->spec().actions.isEmpty());
    EXPECT_FALSE(s->page()->stickyBar());
    EXPECT_FALSE(s->page()->findChild<QWidget*>(QStringLiteral("returnButton")));
    screenshotOf(s, QStringLiteral("bill_detail_cancelled"));

    const Sale open = bill(120, "2025-03-01T11:00:00.000");
    s = openBill(*open.id);
    QTest::mouseClick(buttonLabelled(s->page(), QStringLiteral("Return or exchange items")), Qt::LeftButton);
    EXPECT_EQ(billPages().opened.last(), QStringLiteral("ReturnEditor ") + open.billNo);
}

// Takes one page through four outcomes in turn: no printer, a printer that takes the job, a dialog
// the user cancels, and a printer that does not answer.
TEST_F(BillDetailTest, PrintingSaysPrintedOnlyWhenThePrinterTookIt) {
    const Sale b = bill(250, "2025-03-01T10:00:00.000");
    SaleDetailScreen* s = openBill(*b.id);
    // No printer: the set-up question in this computer's words.
    s->print();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("No printer set up")); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("Choose your printer once and every bill can print from here.")));
    answer(QStringLiteral("Set up printer"));
    waitFor([&] { return billPages().opened == QStringList{QStringLiteral("PrinterSettings")}; });
    navigator->pop();

    LoopbackPrinter printer;
    useNetworkPrinter(printer.address());
    s->print();
    // The job is checked at the receiving end first, so the success toast is known to stand for
    // bytes that arrived.
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_TRUE(printer.jobs().first().contains(b.billNo.toUtf8()));
    waitToast(QStringLiteral("Receipt printed"));
    // The next print has to start from an idle page.
    waitFor([&] { return !s->isPrinting(); });

    // A dialog the user cancels prints nothing and says nothing.
    auto dialog = std::make_shared<AnsweringPrintDialog>();
    container->read(printServiceProvider).setPrintDialog(dialog);
    container->read(printerSettingsProvider).update([](const PrinterSettings& p) {
        PrinterSettings next = p;
        next.link = PrinterLink::system;
        return next;
    });
    // A marker toast. Without it the earlier "Receipt printed" could still be showing, and a
    // silent cancel could not be told from a false success.
    ZFeedback::toast(s, QStringLiteral("before"));
    s->print();
    // Waiting for the dialog comes first, because isPrinting may also be false before the print
    // has got that far.
    waitFor([&] { return dialog->shown == 1; });
    waitFor([&] { return !s->isPrinting(); });
    EXPECT_EQ(toastText(), QStringLiteral("before"));

    // A printer that is off: the error, and Print is free again.
    useNetworkPrinter(QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort()));
    s->print();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toastText().isEmpty() && toastText() != QStringLiteral("before"); }, kHungWaitMs));
    EXPECT_NE(toastText(), QStringLiteral("Receipt printed"));
    waitFor([&] { return !s->isPrinting(); });
}

// Checks the headline for each way of refunding, then cancels a return that has no bill behind it.
TEST_F(BillDetailTest, ReturnDetailReadsAsTheReturnWasMade) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    const Sale b = bill(500, "2025-03-01T10:00:00.000", std::nullopt, kavya);
    struct Case {
        RefundMethod method;
        const char* headline;
    } cases[] = {{RefundMethod::cash, "Refunded in cash"},
                 {RefundMethod::upi, "Refunded by UPI"},
                 {RefundMethod::khata, "Taken off the khata"}};
    QList<SaleReturn> saved;
    for (const Case& c : cases) {
        // Each return takes back 0.2 of the one item sold, worth 100 of the 500. The three
        // together come to 0.6, so none asks for more than is left.
        SaleReturn draft = SalesSeed::returnDraft(*b.id, {SalesSeed::backLine(0, 0.2)}, c.method, kavya);
        saved << saveReturn(draft);
        ReturnDetailScreen* s = openReturn(*saved.last().id);
        const QStringList texts = shownTexts(s->page());
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.headline))) << qPrintable(texts.join('|'));
        EXPECT_TRUE(texts.contains(QStringLiteral("From bill ") + b.billNo));
    }
    // The page pointer in the loop ended with the loop, so the last page opened, the khata refund,
    // is fetched from the navigator.
    ReturnDetailScreen* s = topPage<ReturnDetailScreen>();
    screenshotOf(s, QStringLiteral("return_detail"));

    // A khata refund without a customer name: "the customer"; cancelling leaves it read-only.
    SaleReturn loose = SalesSeed::returnDraft(std::nullopt, {SalesSeed::looseLine(std::nullopt, QStringLiteral("Bag"), 30, 1)},
                                              RefundMethod::khata, kavya);
    const SaleReturn unnamed = saveReturn(loose);
    // Only the name is cleared. The return still points to the customer, so its 30 has a khata to
    // go back onto and just the wording falls back.
    run([id = *unnamed.id](Executor& ex) { ex.execute(QStringLiteral("UPDATE returns SET customer_name = NULL WHERE id = ?"), {id}); });
    s = openReturn(*unnamed.id);
    EXPECT_TRUE(shownTexts(s->page()).contains(QStringLiteral("Without a bill")));
    EXPECT_FALSE(s->page()->findChild<QWidget*>(QStringLiteral("stockRow")));
    s->voidReturn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlayTexts().contains(QStringLiteral("Cancel return ") + unnamed.returnNo + u'?'); }, kHungWaitMs));
    EXPECT_TRUE(overlayTexts().contains(QStringLiteral("What went back into stock comes out again, and ₹30.00 goes back onto "
                                                       "the customer's khata. The return stays in the list, marked cancelled.")))
        << qPrintable(overlayTexts().join('|'));
    answer(QStringLiteral("Cancel return"));
    waitToast(unnamed.returnNo + QStringLiteral(" cancelled"));
    EXPECT_EQ(checks.asked.last(), QStringLiteral("cancel a return"));
    waitFor([s] { return s->page()->findChild<ZBanner*>(QStringLiteral("returnBanner")) != nullptr; });
    EXPECT_TRUE(s->page()->spec().actions.isEmpty());
    EXPECT_FALSE(s->page()->stickyBar());
    EXPECT_EQ(run([id = *unnamed.id](Executor& ex) { return ReturnRepository::byId(ex, id)->status; }), QStringLiteral("void"));
    screenshotOf(s, QStringLiteral("return_detail_cancelled"));
}

// One Escape goes back a page after every dialog of the bill, and after the bill is
// cancelled (which rebuilds the page under the focus).
TEST_F(BillDetailTest, OneEscapeGoesBackAfterEveryDialog) {
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    const Sale due = bill(500, "2025-03-01T09:00:00.000", 200.0, kavya);
    // Presses Escape once on the focused widget and expects to land on Home, at depth 1. A failed
    // ASSERT leaves only this lambda, so the remaining cases still run and SCOPED_TRACE names the
    // one that failed.
    const auto escape = [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, kHungWaitMs))
            << "no focus: the key would go nowhere";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigator->depth() == 1; }, kHungWaitMs)) << "still on " << qPrintable(topTitle());
    };
    struct Case {
        const char* what;
        std::function<void(SaleDetailScreen*)> ask;
        QString answer;
    };
    // All cases use the same bill, so the order matters: the confirmed cancel comes last, since a
    // cancelled bill no longer offers these dialogs. The 300 to collect is 500 less the 200 paid,
    // and the print case relies on no printer being set up.
    const QList<Case> cases{
        {"cancel, kept", [](SaleDetailScreen* s) { s->voidBill(); }, QStringLiteral("Keep")},
        {"collect, not now", [](SaleDetailScreen* s) { s->collect(300); }, QStringLiteral("Cancel")},
        {"no printer, later", [](SaleDetailScreen* s) { s->print(); }, QStringLiteral("Cancel")},
        {"cancel, confirmed", [](SaleDetailScreen* s) { s->voidBill(); }, QStringLiteral("Cancel bill")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaleDetailScreen* s = openBill(*due.id);
        navigator->activateWindow();  // keys go to the active window
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        c.ask(s);
        answer(c.answer);
        QTest::qWait(50);  // the page redraws after a cancel
        escape();
    }
    // Shows that the last case really cancelled the bill, so its Escape was tried on the rebuilt
    // page.
    EXPECT_TRUE(run([&](Executor& ex) { return SalesRepository::byId(ex, *due.id); })->isVoid());
}

// A khata bill asks for its due on its receipt until it is cancelled or replaced by an
// edit; then its receipt says so at the top and asks for nothing: no due, no pay code; and
// the points the bill earned and paid with, which that took back, leave it (the printed and
// shared forms are checked with the receipts).
TEST_F(BillDetailTest, ACancelledBillAndAnEarlierVersionAskForNothingOnTheirReceipts) {
    // UPI has to be on, or the receipt would have no pay code to begin with and its absence later
    // would prove nothing.
    update([](AppSettings& s) {
        s.upiEnabled = true;
        s.upiId = QStringLiteral("sree@okaxis");
    });
    const qint64 kavya = customer(QStringLiteral("Kavya"), QStringLiteral("9876543210"));
    // The page can hold more than one preview, so the one not hidden within the page is taken, or
    // null while there is none. It is looked up anew for every check because a rebuild brings a
    // new preview.
    const auto receiptOf = [](SaleDetailScreen* s) -> ReceiptPreview* {
        for (ReceiptPreview* p : s->page()->findChildren<ReceiptPreview*>())
            if (p->isVisibleTo(s->page())) return p;
        return nullptr;
    };
    // Gives an empty list while no preview is there, which lets waitFor poll it from the start.
    const auto drawn = [&](SaleDetailScreen* s) {
        ReceiptPreview* p = receiptOf(s);
        return p ? p->view()->drawnTexts() : QStringList();
    };
    // The first pass cancels the bill and the second replaces it by an edit. Both start from 500
    // with 200 paid, so 300 is due and one pay code is drawn.
    for (const bool edited : {false, true}) {
        Sale made = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Item"), 500, 1)}, kavya, 200,
                                         edited ? "2025-03-01T10:00:00.000" : "2025-03-01T09:00:00.000");
        // Points both earned and used are set, so that the two lines are on the receipt before the
        // change and their going can be seen.
        made.pointsEarned = 5;
        made.pointsUsed = 10;
        const Sale b = run([made](Executor& ex) { return SalesSeed::saveBill(ex, made); });
        SCOPED_TRACE(edited ? "earlier version" : "cancelled");
        SaleDetailScreen* s = openBill(*b.id);
        waitFor([&] { return drawn(s).contains(QStringLiteral("Balance due")); });
        EXPECT_EQ(receiptOf(s)->view()->qrRects().size(), 1);
        EXPECT_TRUE(drawn(s).contains(QStringLiteral("Points earned"))) << qPrintable(drawn(s).join('|'));
        EXPECT_TRUE(drawn(s).contains(QStringLiteral("Paid with points")));

        if (edited) {
            const Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Item"), 450, 1)}, kavya, 200);
            run([id = *b.id, draft](Executor& ex) { return SalesRepository::replace(ex, id, draft, SalesSeed::kPrefix); });
        } else {
            run([id = *b.id](Executor& ex) {
                SalesRepository::voidSale(ex, id);
                return 0;
            });
        }
        deliverWrites(*container);
        // The old id is opened again on purpose: after the edit it is the earlier version, not the
        // new bill of 450.
        s = openBill(*b.id);
        const QString mark = edited ? QStringLiteral("*** EARLIER VERSION ***") : QStringLiteral("*** CANCELLED ***");
        waitFor([&] { return drawn(s).contains(mark); });
        const QStringList texts = drawn(s);
        EXPECT_EQ(texts.first(), mark) << qPrintable(texts.join('|'));
        // The edited bill keeps the number of the one it replaces, so the line names the same
        // number.
        if (edited) EXPECT_TRUE(texts.contains(QStringLiteral("Replaced by the edited bill ") + b.billNo));
        // What was paid stays on the receipt as a record, and only the requests for money and the
        // points go.
        EXPECT_TRUE(texts.contains(QStringLiteral("Paid now"))) << qPrintable(texts.join('|'));
        for (const char* absent : {"Balance due", "Still due", "Scan to pay by UPI", "Total balance due", "Points earned",
                                   "Paid with points", "+5"})
            EXPECT_FALSE(texts.contains(QString::fromUtf8(absent))) << absent;
        EXPECT_TRUE(receiptOf(s)->view()->qrRects().isEmpty());
        screenshotOf(s, edited ? QStringLiteral("bill_receipt_earlier") : QStringLiteral("bill_receipt_cancelled"));
    }
}
