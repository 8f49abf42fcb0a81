/*
 * Checks the receipt settings page, where two kinds of control store differently. The text fields
 * and the bill language are held on the page, feed the preview, and are stored together by Save;
 * the switches are stored on each click. The tests type through real input events, then compare
 * the fields, the preview and the stored settings, which may differ until Save. Failing stores and
 * the way in from the More hub are covered too.
 */
#include "printing_fixture.h"

#include "screens/more/more_screen.h"
#include "screens/settings/receipt_settings_screen.h"
#include "ui/components/z_field.h"
#include "widgets/bill_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>

namespace {

class ReceiptPageTest : public PrintingScreensTest {
protected:
    // Waits until the window is active, because keyboard focus and the Ctrl+S shortcut depend on
    // it.
    ReceiptSettingsScreen* open(int width = 420) {
        page = show(new ReceiptSettingsScreen(*container), width);
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        settle();
        return page;
    }
    ZTextField* field(const char* name) { return find<ZTextField>(QString::fromLatin1(name)); }
    // Serves both kinds of field: a single line has a lineEdit(), a longer text is a
    // QPlainTextEdit. The old text is selected and deleted first, so typing an empty text leaves
    // an empty field.
    void type(const char* name, const QString& text) {
        ZTextField* f = field(name);
        ASSERT_TRUE(f);
        f->input()->setFocus();
        if (f->lineEdit()) {
            f->lineEdit()->selectAll();
            QTest::keyClick(f->lineEdit(), Qt::Key_Backspace);
            typeText(f->lineEdit(), text);
        } else {
            auto* edit = qobject_cast<QPlainTextEdit*>(f->input());
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            typeText(edit, text);
        }
        settle();
    }
    // Typed as one key press carrying the text (QTest types ASCII only).
    static void typeText(QWidget* input, const QString& text) {
        if (text.isEmpty()) return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(input, &press);
    }
    QString previewNumber() const { return page->preview()->receipt().sale.billNo; }
    const AppSettings& stored() { return settings().state(); }

    ReceiptSettingsScreen* page = nullptr;
};

}  // namespace

TEST_F(ReceiptPageTest, SaveTrimsAndStoresTheFiveValuesAtOnce) {
    // Quick sale starts on, so that the click further down turns it off and Save has a changed
    // switch to respect.
    update([](AppSettings& s) {
        s.invoicePrefix = QStringLiteral("INV-");
        s.quickSaleEnabled = true;
    });
    open();
    EXPECT_EQ(find<ZText>(QStringLiteral("numbering"))->text(), "Bills are numbered INV-0001, INV-0002 …");
    EXPECT_EQ(previewNumber(), "INV-TEST");

    type("invoicePrefix", QStringLiteral(" BL- "));
    // The numbering line shows the prefix exactly as typed, spaces included: " BL- " gives " BL-
    // 0001", hence the double space after "numbered". Trimming happens only on Save.
    EXPECT_EQ(find<ZText>(QStringLiteral("numbering"))->text(), "Bills are numbered  BL- 0001,  BL- 0002 …");
    EXPECT_EQ(previewNumber(), "INV-TEST");  // the number follows the stored prefix
    // Nothing but spaces, which Save has to trim down to an empty note.
    type("receiptHeaderNote", QStringLiteral("   "));
    type("receiptFooter", QStringLiteral("  Come again  "));
    type("businessNameMl", QStringLiteral(" അനന്ദ് "));
    // Two steps to the right lead from english to both, so the key is pressed twice.
    QTest::keyClick(find<ZSegmented>(QStringLiteral("billLanguage")), Qt::Key_Right);
    QTest::keyClick(find<ZSegmented>(QStringLiteral("billLanguage")), Qt::Key_Right);
    settle();
    EXPECT_EQ(page->preview()->receipt().language, BillLanguage::both);
    EXPECT_EQ(stored().billLanguage, BillLanguage::english);  // held until Save

    // A switch flipped on the page stays as it was stored.
    ASSERT_TRUE(click(find<ZToggleRow>(QStringLiteral("quickSaleEnabled"))));
    EXPECT_FALSE(stored().quickSaleEnabled);

    // Attached after the switch was stored, so it counts Save alone. One signal for five values
    // shows that they went in together and no listener saw a half-saved state.
    QSignalSpy changes(&settings(), &SettingsController::changed);
    QTest::keyClick(field("invoicePrefix")->lineEdit(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return toastText() == QStringLiteral("Saved"); }));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(stored().invoicePrefix, "BL-");
    EXPECT_EQ(stored().receiptHeaderNote, "");
    EXPECT_EQ(stored().receiptFooter, "Come again");
    EXPECT_EQ(stored().businessNameMl, "അനന്ദ്");
    EXPECT_EQ(stored().billLanguage, BillLanguage::both);
    EXPECT_FALSE(stored().quickSaleEnabled);
    // The preview's number is the stored prefix followed by "TEST", so it moves from INV-TEST to
    // BL-TEST only now.
    EXPECT_EQ(previewNumber(), "BL-TEST");
    EXPECT_EQ(field("receiptFooter")->text(), "  Come again  ");  // the fields keep what was typed
}

TEST_F(ReceiptPageTest, SwitchesStoreAtOnceAndKhataFollowsItsSetting) {
    update([](AppSettings& s) { s.khataEnabled = false; });
    open();
    EXPECT_FALSE(find<ZToggleRow>(QStringLiteral("showKhataOnBill"))->isVisible());
    for (const char* name : {"roundOffTotals", "confirmBeforeSave", "askCustomerOnSale", "showItemUnits"}) {
        SCOPED_TRACE(name);
        auto* row = find<ZToggleRow>(QString::fromLatin1(name));
        const bool before = row->value();
        ASSERT_TRUE(click(row));
        // Waits for the row to leave its old value, so the next click does not start before this
        // one has taken effect.
        ASSERT_TRUE(waitFor([&] { return row->value() != before; }));
    }
    // Each row was clicked once, so these are the opposites of the starting values: three switches
    // were on, and asking for the customer was off.
    EXPECT_FALSE(stored().roundOffTotals);
    EXPECT_FALSE(stored().confirmBeforeSave);
    EXPECT_TRUE(stored().askCustomerOnSale);
    EXPECT_FALSE(stored().showItemUnits);
    EXPECT_TRUE(stored().showKhataOnBill);  // hidden, kept
    // Changed from outside while the page is open; the row has to appear without the page being
    // opened again.
    update([](AppSettings& s) { s.khataEnabled = true; });
    settle();
    EXPECT_TRUE(find<ZToggleRow>(QStringLiteral("showKhataOnBill"))->isVisible());
}

TEST_F(ReceiptPageTest, TheMalayalamFooterButtonFillsTheFieldOnly) {
    const QString ml = QStringLiteral("നന്ദി, വീണ്ടും വരിക!");
    open();
    auto* button = find<QWidget>(QStringLiteral("mlFooter"));
    ASSERT_TRUE(click(button));
    EXPECT_EQ(field("receiptFooter")->text(), ml);
    EXPECT_NE(stored().receiptFooter, ml);
    // The button is hidden while the field already holds the Malayalam footer, as there is nothing
    // left to fill in.
    EXPECT_FALSE(button->isVisible());
    // Spaces around the text do not count as a difference, which matches the trimming on Save. Any
    // other text, as in the next step, brings the button back.
    type("receiptFooter", QStringLiteral("  ") + ml + QStringLiteral(" "));
    EXPECT_FALSE(button->isVisible());
    type("receiptFooter", QStringLiteral("Thanks"));
    EXPECT_TRUE(button->isVisible());
}

TEST_F(ReceiptPageTest, AFailingStoreSaysSoAndNeverSaved) {
    open();
    type("receiptFooter", QStringLiteral("New footer"));
    // Comes after typing, so the page holds an unsaved change when the store starts to fail.
    breakStorage();
    ASSERT_TRUE(click(buttonLabelled(page, QStringLiteral("Save"))));
    ASSERT_TRUE(waitFor([&] {
        return toastText().contains(
            QStringLiteral("where the settings file should be, so nothing was changed. Move or rename that folder"));
    }));
    EXPECT_NE(stored().receiptFooter, "New footer");
    // The same failure for a control that stores at once: the switch has no Save to wait for, so
    // it must fall back by itself.
    auto* units = find<ZToggleRow>(QStringLiteral("showItemUnits"));
    const bool before = units->value();
    ASSERT_TRUE(click(units));
    settle(30);
    EXPECT_EQ(units->value(), before);  // back to the stored value
}

TEST_F(ReceiptPageTest, ReachedFromTheMoreHubPastTheOwnerPin) {
    show(new MoreScreen(*container), 420);
    settle();
    auto* more = qobject_cast<MoreScreen*>(navigator->top());
    // Puts the device in a state where the owner is asked, and the next line has that question
    // granted. A refusal would leave the More hub on top.
    checks.set(true, BillingUser{QStringLiteral("a1"), QStringLiteral("Ravi")}, false);
    checks.answer = true;
    ASSERT_TRUE(click(more->row(QStringLiteral("Receipt & sale options"))));
    EXPECT_EQ(checks.asked, QStringList{"change settings"});
    EXPECT_TRUE(qobject_cast<ReceiptSettingsScreen*>(navigator->top()));
    // Its "Bill design" row asks nothing more.
    checks.asked.clear();
    ASSERT_TRUE(click(find<QWidget>(QStringLiteral("billDesignRow"))));
    EXPECT_TRUE(checks.asked.isEmpty());
    EXPECT_EQ(topTitle(), "Bill design");
}

TEST_F(ReceiptPageTest, Screenshots) {
    // Set before opening and looked for in the drawn preview at the end, which shows that the
    // profile reaches the bill.
    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Anand Stores"); });
    open();
    screenshots(page, QStringLiteral("receipt_settings"));
    navigator->resize(1400, 900);
    settle(30);
    EXPECT_TRUE(page->preview()->view()->qrRects().isEmpty());  // no QR on this page
    // At a window 1400 wide the card would have room to grow, so this is where its upper width
    // limit shows.
    EXPECT_LE(page->preview()->view()->cardRect().width(), BillView::maxCardWidth);
    EXPECT_TRUE(page->preview()->view()->drawnTexts().contains(QStringLiteral("Anand Stores")));
}
