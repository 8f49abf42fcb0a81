/*
 * Drives finished sales on the sale-complete page and checks what that page says, draws and
 * prints. Bills are mostly sold through the real checkout with a loopback printer and a scripted
 * print dialog standing in for the devices; one test instead stores a bill itself and pushes the
 * page onto a navigator by hand. The printer settings must be in place before a sale, because an
 * automatic print or the question about printing follows from them. The page fills in parts of
 * itself later, so many checks poll with spinUntil, while checks that nothing appears wait a short
 * fixed time first.
 */
#include "checkout_fixture.h"

#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_repository.h"
#include "support/await.h"
#include "support/loopback_printer.h"
#include "ui/components/z_chip.h"
#include "widgets/bill_view.h"

#include <ZXing/ReadBarcode.h>

namespace {

// A ₹347.50 bill completed at the counter under a print mode.
class PrintAfterSale : public CheckoutUi {
protected:
    // Keeps its jobs for the whole test, so counts carry over from one sale to the next.
    LoopbackPrinter loopback;
    // Shared with the print service: a test sets the answer before a sale and reads afterwards how
    // often the dialog was shown.
    std::shared_ptr<AnsweringPrintDialog> dialog = std::make_shared<AnsweringPrintDialog>();

    // The base set-up comes first, since the container is used here; the dialog is in place before
    // a test body can print.
    void SetUp() override {
        CheckoutUi::SetUp();
        container().read(printServiceProvider).setPrintDialog(dialog);
    }
    // Call it before the sale it is meant for. The printer name set here is the one the question
    // about printing quotes.
    void usePrinter(PrintMode mode, PrinterLink link, const QString& address) {
        printer([&](PrinterSettings& p) {
            p.printMode = mode;
            p.link = link;
            p.printerAddress = address;
            p.printerName = QStringLiteral("Counter printer");
        });
    }
    // Enter in the untouched cash field completes the bill as paid in full. The missing-page check
    // does not stop the test, so callers assert that the returned page is not null.
    SaleCompleteScreen* sell() {
        cart().addOpenItem(QStringLiteral("Sugar"), 347.5, 1, 0);
        CheckoutScreen* page = openCheckout();
        EXPECT_NE(page, nullptr);
        enter(QStringLiteral("cashField"));
        return waitForComplete();
    }
    // What reached the printer as bills: the printer status's checks connect and send nothing.
    QList<QByteArray> bills() const {
        // Empty jobs are dropped and the order is kept, so first() is the earliest real bill.
        QList<QByteArray> out;
        for (const QByteArray& job : loopback.jobs())
            if (!job.isEmpty()) out << job;
        return out;
    }
    // Tries the labels in this order and returns the first one a button carries, or an empty
    // string when there is none of them.
    QString printLabel(SaleCompleteScreen* done) {
        for (const QString& label : {QStringLiteral("Print"), QStringLiteral("Print again"), QStringLiteral("Printing…")})
            if (buttonLabelled(done, label)) return label;
        return {};
    }
};

}  // namespace

TEST_F(PrintAfterSale, AutoPrintsBeforeThePageOpensAndSaysHowItWent) {
    struct Case {
        const char* what;
        PrinterLink link;
        // Counts only for the network link: it picks the loopback's address or a port nobody
        // listens on.
        bool reachable;
        // Matters only for the system link, the one that goes through the dialog.
        bool dialogAnswer;
        bool printed;
        // Start of the expected toast; empty means that no toast may appear.
        QString toastStart;
    };
    const Case cases[] = {
        {"printed on the network printer", PrinterLink::network, true, false, true, ""},
        {"a printer that is off", PrinterLink::network, false, false, false, "Auto print failed: "},
        {"a cancelled print dialog is not a print", PrinterLink::system, true, false, false, ""},
    };
    for (const Case& c : cases) {
        // Three ways: no address for the system link, the loopback for a printer that is on, and a
        // closed local port so that connecting fails.
        const QString address = c.link == PrinterLink::system ? QString()
                                : c.reachable ? loopback.address()
                                              : QStringLiteral("127.0.0.1:%1").arg(LoopbackPrinter::closedPort());
        usePrinter(PrintMode::auto_, c.link, address);
        dialog->answer = c.dialogAnswer;
        // Jobs of earlier rounds are still in the list, so this round's print is recognised as one
        // more than the count taken before the sale.
        const int jobs = int(loopback.jobs().size());
        SaleCompleteScreen* done = sell();
        ASSERT_NE(done, nullptr) << c.what;
        if (c.link == PrinterLink::network && c.reachable) {
            EXPECT_TRUE(loopback.waitForJobs(jobs + 1)) << c.what;
        }
        // Read without polling: the print has ended before the page opens, so the line must
        // already be right.
        EXPECT_EQ(textOf(QStringLiteral("saleLine")).endsWith(QStringLiteral(" · printed")), c.printed) << c.what;
        EXPECT_EQ(printLabel(done), c.printed ? "Print again" : "Print") << c.what;
        if (!c.toastStart.isEmpty()) {
            ASSERT_TRUE(spinUntil([&] { return !toastText().isEmpty(); })) << c.what;
            EXPECT_TRUE(toastText().startsWith(c.toastStart)) << toastText().toStdString();
        } else {
            // An absence cannot be polled for, so a late toast gets a moment to show up before the
            // check.
            QTest::qWait(20);
            EXPECT_EQ(toastText(), "") << c.what;
        }
        EXPECT_EQ(overlay(), nullptr) << c.what;  // no question after an automatic print
        // Drops this round's page, so the next sale starts on a fresh one.
        navigator.reset();
    }
    // Counted over the three rounds: only the system link asks the dialog, and the two network
    // rounds must leave it alone.
    EXPECT_EQ(dialog->shown, 1);
}

// Three sales in a row on one loopback: under ask, under manual, and then with no printer address.
TEST_F(PrintAfterSale, AskAsksOnceManualStaysSilent) {
    usePrinter(PrintMode::ask, PrinterLink::network, loopback.address());
    SaleCompleteScreen* done = sell();
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(spinUntil([&] { return overlayText().contains(QStringLiteral("Print this bill?")); }));
    EXPECT_TRUE(overlayText().contains(QStringLiteral("INV-0001 · ₹347.50 on Counter printer."))) << overlayText().toStdString();
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Print")));
    ASSERT_TRUE(loopback.waitForJobs(1));
    ASSERT_TRUE(spinUntil([&] { return toastText() == QStringLiteral("Receipt printed"); }));
    EXPECT_EQ(printLabel(done), "Print");  // the label follows what checkout printed
    QTest::qWait(20);
    EXPECT_EQ(overlay(), nullptr);  // asked once
    navigator.reset();

    usePrinter(PrintMode::manual, PrinterLink::network, loopback.address());
    done = sell();
    ASSERT_NE(done, nullptr);
    QTest::qWait(20);
    EXPECT_EQ(overlay(), nullptr);
    // Still the one bill from the ask round; the manual sale added none.
    EXPECT_EQ(bills().size(), 1);
    EXPECT_FALSE(textOf(QStringLiteral("saleLine")).endsWith(QStringLiteral(" · printed")));
    navigator.reset();

    // No printer chosen: "Print" offers the set-up page.
    printer([](PrinterSettings& p) {
        // Only the address goes; the mode stays manual from the sale before, so the page opens
        // quietly and the missing printer comes up only on the click.
        p.printerAddress.reset();
        p.link = PrinterLink::network;
    });
    done = sell();
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(click(buttonLabelled(done, QStringLiteral("Print"))));
    ASSERT_TRUE(spinUntil([&] { return overlayText().contains(QStringLiteral("No printer set up")); }));
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Choose your printer once and every bill can print from here.")));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Set up printer")));
    // The set-up page is pushed over the sale page, so a changed top is the sign that it has
    // opened.
    ASSERT_TRUE(spinUntil([&] { return navigator->top() != done; }));
    EXPECT_EQ(qobject_cast<ZPage*>(navigator->top())->spec().title, "Printer");
}

// The page is built straight from a stored bill, so figures that checkout would not easily produce
// can be set by hand.
TEST_F(CheckoutUi, TheSaleCompletePageShowsTheKhataAndExchangeFigures) {
    const Customer kavya = customer();
    shop->sync([&](Executor& ex) { CustomerRepository::addCredit(ex, *kavya.id, std::nullopt, 250); });
    Sale bill;
    // Later than the khata entry for certain: one made in the same millisecond is not "before".
    bill.createdAt = QDateTime::currentDateTime().addSecs(1);
    bill.customerId = kavya.id;
    bill.customerName = kavya.name;
    bill.customerPhone = QStringLiteral("0471 2345678");  // a landline: no WhatsApp chat
    bill.paymentMethod = PaymentMethod::credit;
    SaleItem item;
    item.name = QStringLiteral("Cooker");
    item.isOpenItem = true;
    item.unitPrice = 1000;
    item.qty = 1;
    item.lineTotal = 1000;
    bill.items << item;
    // No tax and no discount, so all three amounts are the same.
    bill.subtotal = bill.taxableAmount = bill.total = 1000;
    // ₹400 of ₹1,000 is paid, so ₹600 goes on khata; with the old ₹250 she owes ₹850.
    bill.paidAmount = bill.cashAmount = 400;
    // The stored copy carries the id and bill number that the checks below use.
    const Sale stored = shop->sync([&](Executor& ex) { return SalesRepository::create(ex, bill, QStringLiteral("INV-")); });

    auto* root = new ZPage(new QWidget);
    navigator = std::make_unique<ZNavigator>(root);
    navigator->resize(1400, 900);
    navigator->show();
    navigator->push(new SaleCompleteScreen(container(), SaleOutcome{stored, false, std::nullopt, false, {}}));
    // Looks at the top page on each call, so the same lambda serves all three pages pushed here.
    // Callers compare the whole list, so an extra pill or another order fails too.
    auto pills = [&] {
        QStringList texts;
        for (ZPill* p : navigator->top()->findChildren<ZPill*>())
            if (p->isVisibleTo(navigator->top())) texts << p->accessibleText();
        return texts;
    };
    const QStringList khata{"₹600.00 on khata", "Kavya owes ₹850.00 in all"};
    ASSERT_TRUE(spinUntil([&] { return pills() == khata; })) << pills().join(" | ").toStdString();
    EXPECT_TRUE(buttonLabelled(navigator->top(), QStringLiteral("WhatsApp PDF")));
    // With the landline the button reads "WhatsApp PDF" and the PDF goes out through the share
    // service; the mobile number further down turns the label into "WhatsApp PDF bill".
    ASSERT_TRUE(click(buttonLabelled(navigator->top(), QStringLiteral("WhatsApp PDF"))));
    ASSERT_TRUE(spinUntil([&] { return !share.sent.isEmpty(); }));
    EXPECT_EQ(share.sent, QStringList{"pdf " + stored.billNo});
    screenshots(QStringLiteral("sale_complete_khata"));

    // An exchange whose return is worth more than the new bill.
    Sale swap = stored;
    swap.customerPhone = QStringLiteral("9847012345");
    // The return is worth ₹1,200 against a bill of ₹1,000, which leaves ₹200 to give back.
    swap.exchangeCredit = 1200;
    swap.exchangeRef = QStringLiteral("RET-0003");
    // Changed only in this copy and not in the shop, so her balance stays at ₹850.
    swap.paidAmount = 1000;
    swap.paymentMethod = PaymentMethod::cash;
    navigator->push(new SaleCompleteScreen(container(), SaleOutcome{swap, true, std::nullopt, false, {}}));
    EXPECT_EQ(textOf(QStringLiteral("saleHeadline")), "Exchange saved");
    // Nothing is due on it; what the customer owes in all (her balance now) still shows.
    const QStringList exchange{"₹1,200.00 from RET-0003", "Give back ₹200.00", "Kavya owes ₹850.00 in all"};
    EXPECT_TRUE(spinUntil([&] { return pills() == exchange; })) << pills().join(" | ").toStdString();
    EXPECT_TRUE(buttonLabelled(navigator->top(), QStringLiteral("WhatsApp PDF bill")));
    EXPECT_TRUE(buttonLabelled(navigator->top(), QStringLiteral("Print again")));

    // An edit paid the rest by UPI: the receipt names the cash and UPI parts.
    Sale mixed = stored;
    // The edit time is what makes the headline read "Changes saved".
    mixed.editedAt = mixed.createdAt;
    mixed.paymentMethod = PaymentMethod::mixed;
    mixed.paidAmount = 1000;
    mixed.cashAmount = 600;
    mixed.upiAmount = 400;
    // The rest reached the khata as the edit saved it: she owes her old ₹250 again.
    shop->sync([&](Executor& ex) { SalesRepository::collectPayment(ex, *stored.id, 600); });
    auto* edited = new SaleCompleteScreen(container(), SaleOutcome{mixed, false, std::nullopt, false, {}});
    navigator->push(edited);
    EXPECT_EQ(textOf(QStringLiteral("saleHeadline")), "Changes saved");
    // Gives an empty list until the preview exists, so it can be polled from the first frame.
    const auto drawn = [edited] {
        auto* preview = edited->findChild<ReceiptPreview*>(QStringLiteral("receiptPreview"));
        return preview ? preview->view()->drawnTexts() : QStringList();
    };
    ASSERT_TRUE(spinUntil([&] { return drawn().contains(QStringLiteral("Paid (Mixed)")); })) << drawn().join('|').toStdString();
    const QStringList texts = drawn();
    const qsizetype paid = texts.indexOf(QStringLiteral("Paid (Mixed)"));
    // Six texts in a row from the label on, each name followed by its amount: ₹600 cash and ₹400
    // UPI make up the ₹1,000.
    EXPECT_EQ(texts.mid(paid, 6), (QStringList{"Paid (Mixed)", "₹1,000.00", "  Cash", "₹600.00", "  UPI", "₹400.00"}))
        << texts.join('|').toStdString();
    // ₹850 less the ₹600 collected is ₹250. The bill itself is fully paid, so it has no "on khata"
    // pill.
    EXPECT_TRUE(spinUntil([&] { return pills() == QStringList{"Kavya owes ₹250.00 in all"}; })) << pills().join(" | ").toStdString();
    screenshots(QStringLiteral("sale_complete_mixed"));
}

TEST_F(PrintAfterSale, TheReceiptOnScreenIsTheBillThatPrints) {
    settings([](AppSettings& s) {
        s.upiEnabled = true;
        s.upiId = QStringLiteral("anand@okbank");
    });
    usePrinter(PrintMode::manual, PrinterLink::network, loopback.address());
    // The preview fills in after the page's first frame.
    const auto previewOf = [&](SaleCompleteScreen* done) {
        ReceiptPreview* preview = nullptr;
        EXPECT_TRUE(spinUntil([&] {
            preview = done->findChild<ReceiptPreview*>(QStringLiteral("receiptPreview"));
            // A width above zero means the view has been laid out, which the QR rectangles and the
            // grab below rely on.
            return preview && preview->isVisible() && preview->view()->width() > 0;
        }));
        return preview;
    };

    // A bill left partly on khata: the QR the preview draws reads back as the link for its due.
    cart().addOpenItem(QStringLiteral("Sugar"), 347.5, 1, 0);
    cart().setCustomer(customer());
    ASSERT_NE(openCheckout(), nullptr);
    // ₹300 against ₹347.50 leaves ₹47.50 short, which brings up the question whether the rest goes
    // on khata.
    type(QStringLiteral("cashField"), QStringLiteral("300"));
    enter(QStringLiteral("cashField"));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Yes, khata")));
    SaleCompleteScreen* owing = waitForComplete();
    ASSERT_NE(owing, nullptr);
    ReceiptPreview* preview = previewOf(owing);
    ASSERT_NE(preview, nullptr);
    // Built afresh from the preview's own sale and the current settings, to have a link to compare
    // the drawn code with.
    const ReceiptData expected = ReceiptBuilder::build(preview->receipt().sale, container().read(settingsProvider).state(),
                                                       std::nullopt);
    ASSERT_TRUE(expected.upiUri);
    EXPECT_TRUE(expected.upiUri->contains(QStringLiteral("&am=47.50&")));
    const QList<QRectF> qrs = preview->view()->qrRects();
    ASSERT_EQ(qrs.size(), 1);
    // The rectangle is rounded out to whole pixels and widened by 20 on each side, because a QR
    // reader needs a quiet margin around the code.
    const QImage shot = preview->view()->grab(qrs.first().toAlignedRect().adjusted(-20, -20, 20, 20)).toImage();
    const QImage grey = shot.convertToFormat(QImage::Format_Grayscale8);
    // The view only points into the grey image, which must outlive it. The row stride is passed
    // because QImage pads its rows, so a row can be longer than the width.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const ZXing::Result read = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    EXPECT_EQ(read.text(), expected.upiUri->toStdString());
    navigator.reset();

    // A bill paid in full asks for nothing: no code on screen.
    SaleCompleteScreen* done = sell();
    ASSERT_NE(done, nullptr);
    preview = previewOf(done);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->view()->qrRects().isEmpty());

    // The printed bill selects the Western code page first and opens no drawer unless asked.
    ASSERT_TRUE(click(buttonLabelled(done, QStringLiteral("Print"))));
    // Manual mode printed neither sale by itself, so the first bill to arrive is the one from this
    // click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bills().size() == 1; }, kHungWaitMs));
    EXPECT_TRUE(bills().first().startsWith(QByteArray("\x1b\x40\x1b\x74\x10", 5)));
    // The length is given because the sequence ends in a zero byte, which a plain C string would
    // lose.
    EXPECT_FALSE(bills().first().contains(QByteArray("\x1b\x70\x00", 3)));
}

// A customer ₹200 ahead puts a ₹500 bill on khata: the advance settles ₹200 of it, so the
// receipt on screen and on paper reads Still due ₹300.00 and the code asks for ₹300.00.
TEST_F(PrintAfterSale, ACustomersAdvanceSettlesTheNewBillOnItsReceipt) {
    settings([](AppSettings& s) {
        s.upiEnabled = true;
        s.upiId = QStringLiteral("anand@okbank");
    });
    usePrinter(PrintMode::manual, PrinterLink::network, loopback.address());
    const Customer kavya = customer();
    // Paying with nothing owed takes her balance to -₹200, the advance.
    shop->sync([&](Executor& ex) { return CustomerRepository::addPayment(ex, *kavya.id, std::nullopt, 200); });
    cart().addOpenItem(QStringLiteral("Cooker"), 500, 1, 0);
    cart().setCustomer(kavya);
    CheckoutScreen* page = openCheckout();
    ASSERT_NE(page, nullptr);
    // Emits the chip's signal directly instead of clicking it, to choose credit as the method.
    emit page->findChild<ZFilterChips*>(QStringLiteral("methodChips"))->chosen(int(PaymentMethod::credit));
    ASSERT_TRUE(click(page->findChild<ZButton*>(QStringLiteral("completeButton"))));
    SaleCompleteScreen* done = waitForComplete();
    ASSERT_NE(done, nullptr);

    const auto preview = [done] { return done->findChild<ReceiptPreview*>(QStringLiteral("receiptPreview")); };
    // Looks the preview up anew on each try and waits for "Still due", which is drawn only once
    // the advance has been taken into account.
    ASSERT_TRUE(spinUntil([&] { return preview() && preview()->view()->drawnTexts().contains(QStringLiteral("Still due")); }));
    const QStringList texts = preview()->view()->drawnTexts();
    const qsizetype due = texts.indexOf(QStringLiteral("Balance due"));
    // A missing label gives -1, and the slice below would then start at the wrong place.
    ASSERT_GE(due, 0) << texts.join('|').toStdString();
    EXPECT_EQ(texts.mid(due, 6), (QStringList{"Balance due", "₹500.00", "Settled on khata", "-₹200.00", "Still due", "₹300.00"}))
        << texts.join('|').toStdString();
    ASSERT_TRUE(preview()->receipt().upiUri);
    // The link asks for what is left after the advance, ₹500 - ₹200 = ₹300, not for the whole
    // bill.
    EXPECT_TRUE(preview()->receipt().upiUri->contains(QStringLiteral("&am=300.00&")));
    EXPECT_EQ(preview()->view()->qrRects().size(), 1);
    const auto pills = [done] {
        QStringList out;
        for (ZPill* p : done->findChildren<ZPill*>())
            if (p->isVisibleTo(done)) out << p->accessibleText();
        return out;
    };
    // Both figures are ₹300, reached differently: the bill's due after the advance, and her
    // balance of -₹200 + ₹500.
    EXPECT_TRUE(spinUntil([&] { return pills() == QStringList{"₹300.00 on khata", "Kavya owes ₹300.00 in all"}; }))
        << pills().join(" | ").toStdString();
    screenshots(QStringLiteral("sale_complete_advance"));

    ASSERT_TRUE(click(buttonLabelled(navigator->top(), QStringLiteral("Print"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bills().size() == 1; }, kHungWaitMs));
    const QByteArray job = bills().first();
    EXPECT_TRUE(job.contains("Settled on khata")) << job.toStdString();
    EXPECT_TRUE(job.contains(preview()->receipt().upiUri->toUtf8()));
    // Paper writes "Rs." where the screen has "₹". Trimming drops blanks and line-end bytes, so
    // the amount must be the last thing on its line.
    for (const QByteArray& line : job.split('\n'))
        if (line.contains("Still due")) EXPECT_TRUE(line.trimmed().endsWith("Rs.300.00")) << line.toStdString();
}
