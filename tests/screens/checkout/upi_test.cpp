/*
 * Works the UPI parts of checkout and the UPI settings page through their widgets, and reads the
 * drawn QR codes back from their pixels to compare them with the expected payment text. SetUp
 * switches UPI on with a known id, so each test starts with a shop that can show a code. Pages,
 * cart and settings are shared through the fixture: a change of settings reaches an open page, and
 * the navigator is replaced when a test moves to another page. The last test takes the screenshots
 * and checks the khata and give-back sums on the way.
 */
#include "checkout_fixture.h"

#include "data/repositories/customer_repository.h"
#include "printing/upi_service.h"
#include "screens/checkout/confirm_bill.h"
#include "screens/common/upi_qr_sheet.h"
#include "screens/checkout/upi_settings_screen.h"
#include "ui/components/z_list.h"
#include "ui/components/z_qr.h"

#include <QPainter>
#include <ZXing/ReadBarcode.h>

namespace {

// The text of the QR code drawn by the view, read back by a QR reader.
QString readUpiQr(QWidget* view) {
    const QImage shot = view->grab().toImage();
    // A QR reader needs a blank margin round the code, so the shot is set 40 pixels in from each
    // side of a white image, 80 more in width and in height.
    QImage framed(shot.width() + 80, shot.height() + 80, QImage::Format_RGB32);
    framed.fill(Qt::white);
    {
        // The painter ends with this block, before the image it paints on is converted.
        QPainter p(&framed);
        p.drawImage(40, 40, shot);
    }
    // One byte of brightness for each pixel, the layout that Lum below stands for.
    const QImage grey = framed.convertToFormat(QImage::Format_Grayscale8);
    // The view points into grey without copying it, so grey must outlive the read. The row length
    // is passed because QImage pads its rows to 4 bytes: 421 pixels take 424 bytes.
    const ZXing::ImageView image(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                 int(grey.bytesPerLine()));
    const ZXing::Result r = ZXing::ReadBarcode(image, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    // A code that cannot be read gives an empty string, which then fails the caller's comparison.
    return r.isValid() ? QString::fromStdString(r.text()) : QString();
}

class UpiScreens : public CheckoutUi {
protected:
    void SetUp() override {
        CheckoutUi::SetUp();
        settings([](AppSettings& s) {
            s.upiEnabled = true;
            s.upiId = QStringLiteral("anand@okbank");
        });
    }
    ZQrCode* sheetQr() {
        // The sheet opens some time after the click. If it does not come the wait runs out and the
        // result is null, which the callers assert on.
        spinUntil([&] { return overlay() && overlay()->findChild<ZQrCode*>(); });
        return overlay() ? overlay()->findChild<ZQrCode*>() : nullptr;
    }
    UpiSettingsScreen* openSettings() {
        // The settings page is pushed over an empty root page, and comes from the route table by
        // name, as the app's own screens do.
        auto* root = new ZPage(new QWidget);
        navigator = std::make_unique<ZNavigator>(root);
        navigator->resize(420, 900);
        navigator->show();
        QWidget* page = container().read(screenRoutesProvider).page(container(), QStringLiteral("UpiSettingsScreen"), {});
        navigator->push(page);
        // Lets the waiting show and layout events run before a test touches the widgets.
        QCoreApplication::processEvents();
        // Null if the route gives a page of another type.
        return qobject_cast<UpiSettingsScreen*>(page);
    }
};

}  // namespace

TEST_F(UpiScreens, CheckoutQrCarriesTheExactAmountAndTheShopsName) {
    cart().addOpenItem(QStringLiteral("Sugar"), 347.5, 1, 0);
    CheckoutScreen* page = openCheckout(420);
    ASSERT_NE(page, nullptr);
    // Sends the signal of a chosen chip directly, so the page reacts as to a tap without the test
    // having to find the chip.
    emit find<ZFilterChips>(page, QStringLiteral("methodChips"))->chosen(int(PaymentMethod::upi));
    screenshots(QStringLiteral("checkout_upi"));
    ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("showUpiQr"))));
    ZQrCode* qr = sheetQr();
    ASSERT_NE(qr, nullptr);
    // No payee name set: the business name stands in.
    const QString expected =
        UpiService::paymentUri(UpiPayment{QStringLiteral("anand@okbank"), QStringLiteral("Anand Stores"), 347.5,
                                          QStringLiteral("Bill"), std::nullopt});
    EXPECT_EQ(readUpiQr(qr), expected);
    // The expected text comes from paymentUri() itself, so this pins its form separately: the
    // space in the name becomes a plus sign, and 347.5 is written with two decimals.
    EXPECT_TRUE(expected.contains(QStringLiteral("pn=Anand+Stores&am=347.50")));
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Anand Stores · anand@okbank")));
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Any UPI app")));
    screenshots(QStringLiteral("upi_qr_sheet"));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Done")));
    // The sheet must be gone before the page below is checked again.
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));

    // UPI switched off: the banner, and UPI can still be recorded.
    settings([](AppSettings& s) { s.upiEnabled = false; });
    // The page is the one opened while UPI was on, so it has to follow the change of settings by
    // itself.
    EXPECT_NE(find<QWidget>(page, QStringLiteral("upiNotSetUp")), nullptr);
    EXPECT_EQ(find<ZButton>(page, QStringLiteral("completeButton"))->label(), "Complete · ₹347.50");
}

TEST_F(UpiScreens, SettingsCheckTheIdOnlyWhileUpiIsOn) {
    UpiSettingsScreen* page = openSettings();
    ASSERT_NE(page, nullptr);
    ZTextField* vpa = field(QStringLiteral("upiId"));
    ZButton* preview = find<ZButton>(page, QStringLiteral("upiPreview"));
    vpa->setText(QString());
    EXPECT_FALSE(preview->isEnabled());
    // One letter before the @ is too short for an id; the letter b typed further down makes it
    // valid.
    type(QStringLiteral("upiId"), QStringLiteral("a@bank"));
    EXPECT_FALSE(preview->isEnabled());
    page->save();
    EXPECT_EQ(vpa->error(), "Enter a valid UPI ID like yourshop@bank");
    // The refused save leaves the id from SetUp in the settings.
    EXPECT_EQ(container().read(settingsProvider).state().upiId, "anand@okbank");
    // The cursor goes between the a and the @, so the key makes ab@bank. Real key presses are used
    // to show that editing clears the error and enables the preview.
    vpa->lineEdit()->setCursorPosition(1);
    QTest::keyClicks(vpa->lineEdit(), QStringLiteral("b"));
    EXPECT_EQ(vpa->text(), "ab@bank");
    EXPECT_EQ(vpa->error(), "");
    EXPECT_TRUE(preview->isEnabled());

    // The preview shows what is typed, before it is saved.
    type(QStringLiteral("upiPayee"), QStringLiteral("Anand"));
    ASSERT_TRUE(click(preview));
    ZQrCode* qr = sheetQr();
    ASSERT_NE(qr, nullptr);
    // The preview asks for 1 rupee under a note of its own, as there is no bill to take an amount
    // from.
    EXPECT_EQ(readUpiQr(qr), UpiService::paymentUri(UpiPayment{QStringLiteral("ab@bank"), QStringLiteral("Anand"), 1,
                                                               QStringLiteral("zarvel test"), std::nullopt}));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Done")));
    ASSERT_TRUE(spinUntil([&] { return overlay() == nullptr; }));

    // Spaces round the id are not saved.
    vpa->setText(QStringLiteral("  shop.one@bank "));
    page->save();
    // The save finishes later, so the settings are read once the toast has come.
    ASSERT_TRUE(spinUntil([&] { return toastText() == QStringLiteral("UPI settings saved"); }));
    EXPECT_EQ(container().read(settingsProvider).state().upiId, "shop.one@bank");
    EXPECT_EQ(container().read(settingsProvider).state().upiPayeeName, "Anand");

    // With UPI off anything is saved, an empty id too.
    ASSERT_TRUE(click(find<ZToggleRow>(page, QStringLiteral("upiEnabled"))));
    // The switch is stored as soon as it is clicked, without save().
    ASSERT_TRUE(spinUntil([&] { return !container().read(settingsProvider).state().upiEnabled; }));
    vpa->setText(QString());
    field(QStringLiteral("upiPayee"))->setText(QString());
    page->save();
    // Waits for the setting and not for the toast, whose text is the same as after the save before
    // and may still be showing.
    ASSERT_TRUE(spinUntil([&] { return container().read(settingsProvider).state().upiId.isEmpty(); }));
    EXPECT_EQ(vpa->error(), "");
    // With no payee typed, the field's hint shows the business name, the one the QR code falls
    // back on.
    EXPECT_EQ(field(QStringLiteral("upiPayee"))->hint(), "Anand Stores");
}

TEST_F(UpiScreens, Screenshots) {
    // Makes the complete button open the confirm sheet, which is checked further down.
    settings([](AppSettings& s) { s.confirmBeforeSave = true; });
    UpiSettingsScreen* settingsPage = openSettings();
    ASSERT_NE(settingsPage, nullptr);
    screenshots(QStringLiteral("upi_settings"));
    // Takes the settings page away before checkout is opened; settingsPage must not be used after
    // this.
    navigator.reset();

    const Customer kavya = customer();
    // Gives her a debt before the bill, so that what the bill adds and what she owes in all are
    // different sums.
    shop->sync([&](Executor& ex) { CustomerRepository::addCredit(ex, *kavya.id, QStringLiteral("Old dues"), 157); });
    // The bill comes to 640 + 2 × 165 + 1.5 × 48 = 1042.
    cart().addOpenItem(QStringLiteral("Basmati rice 5 kg"), 640, 1, 5);
    cart().addOpenItem(QStringLiteral("Sunflower oil 1 L"), 165, 2, 5);
    cart().addOpenItem(QStringLiteral("Loose sugar"), 48, 1.5, 0, QStringLiteral("kg"));
    CheckoutScreen* page = openCheckout();
    ASSERT_NE(page, nullptr);
    type(QStringLiteral("cashField"), QStringLiteral("1500"));
    screenshots(QStringLiteral("checkout_cash"));
    cart().setCustomer(kavya);
    emit find<ZFilterChips>(page, QStringLiteral("methodChips"))->chosen(int(PaymentMethod::credit));
    ASSERT_TRUE(click(find<ZToggleRow>(page, QStringLiteral("partPay"))));
    type(QStringLiteral("paidNowField"), QStringLiteral("500"));
    // ₹1,042 less the ₹500 paid now goes on her ₹157 of old dues.
    ASSERT_TRUE(spinUntil(
        [&] {
            // 1042 − 500 = 542 is added, and 542 + 157 = 699 is owed in all.
            return textOf(QStringLiteral("khataText")) == "₹542.00 will be added to Kavya's khata. They will owe ₹699.00 in all.";
        }))
        << textOf(QStringLiteral("khataText")).toStdString();
    screenshots(QStringLiteral("checkout_khata"));
    ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
    // An open sheet is not enough: the Return key below goes to the widget with the focus, so the
    // test waits until that lies inside the sheet.
    ASSERT_TRUE(spinUntil(
        [&] {
            ConfirmBill* sheet = overlay() ? overlay()->findChild<ConfirmBill*>() : nullptr;
            return sheet && sheet->isAncestorOf(QApplication::focusWidget());
        }));
    // Gives the value of the row with this label, or an empty string if the sheet has no such row,
    // so a missing row fails the check.
    const auto onKhata = [&] {
        for (ZDetailRow* row : overlay()->findChildren<ZDetailRow*>())
            if (row->label() == QLatin1String("On khata")) return row->value();
        return QString();
    };
    EXPECT_EQ(onKhata(), "₹542.00");
    screenshots(QStringLiteral("checkout_confirm"));
    // Confirms from the keyboard alone, through whatever the sheet has focused.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_NE(waitForComplete(), nullptr);
    screenshots(QStringLiteral("sale_complete"));
    navigator.reset();

    // A give-back exchange.
    SaleReturn ret;
    // Goods worth 900 come back and 2 × 250 = 500 are taken, so the shop gives back 400.
    ret.total = 900;
    ret.returnNo = QStringLiteral("RET-0001");
    cart().startExchange(ret, kavya);
    cart().addOpenItem(QStringLiteral("Steel tumbler"), 250, 2, 0);
    page = openCheckout();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(find<ZButton>(page, QStringLiteral("completeButton"))->label(), "Give back ₹400.00 · Complete");
    screenshots(QStringLiteral("checkout_give_back"));
}
