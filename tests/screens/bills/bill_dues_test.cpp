#include "bills_fixture.h"
#include "output/bill_share.h"
#include "output/pdf_service.h"
#include "output/print_service.h"
#include "printing/bill_layout.h"
#include "printing/receipt_builder.h"
#include "reports/sales_report.h"
#include "providers/settings_providers.h"
#include "screens/bills/bill_figures.h"
#include "screens/bills/sale_detail_screen.h"
#include "screens/bills/sale_rows.h"
#include "screens/bills/sales_history_screen.h"
#include "support/loopback_printer.h"
#include "support/pdf_support.h"
#include "support/picture_support.h"
#include "widgets/bill_view.h"
#include "utils/z_format.h"
#include "widgets/paged.h"

#include <QImage>
#include <QUrlQuery>

namespace {

// The amount a UPI link asks for ("35.00"), "" without a link.
QString linkAmount(const std::optional<QString>& link) {
    if (!link) return {};
    return QUrlQuery(QUrl(*link).query()).queryItemValue(QStringLiteral("am"));
}

// The money lines, then the customer's khata lines, as "label amount" texts, a warn line
// marked "!".
QStringList moneyTexts(const ReceiptData& data) {
    QStringList out;
    for (const MoneyLine& m : data.moneyLines() + data.khataLines())
        out << m.label + u' ' + QString::number(m.amount, 'f', 2) + (m.warn ? QStringLiteral("!") : QString());
    return out;
}

// The printed line (ESC/POS text, Latin-1) that holds `label`; "" when none does.
QString paperLine(const QByteArray& bytes, const char* label) {
    for (const QByteArray& line : bytes.split('\n'))
        if (line.contains(label)) return QString::fromLatin1(line).simplified();
    return {};
}

// Goods of the bill back for its customer, refunded by `method`.
SaleReturn giveBackIn(Executor& ex, const Sale& bill, QList<SaleReturnItem> lines, RefundMethod method) {
    const SaleReturn draft = SalesSeed::returnDraft(*bill.id, std::move(lines), method, bill.customerId);
    return ReturnRepository::create(ex, draft, SalesSeed::plainSettings());
}

// The bill's ₹299 shirt exchanged for a ₹400 jacket on a new bill.
void exchangeShirtIn(Executor& ex, const Sale& bill) {
    SaleReturn draft = SalesSeed::returnDraft(*bill.id, {SalesSeed::backLine(0, 1)}, RefundMethod::exchange, bill.customerId);
    draft.total = 299;
    const Sale next = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Jacket"), 400, 1)});
    ReturnRepository::createExchange(ex, draft, next, SalesSeed::plainSettings());
}

}  // namespace

// A khata bill of ₹534 with ₹200 paid (₹334 due), its lines ₹299 and ₹235, and what came
// back of it: the due every page, list and paper shows, and the payment link.
class BillDuesTest : public BillsTest {
protected:
    void SetUp() override {
        BillsTest::SetUp();
        awaitFuture(container->read(settingsProvider).update([](const AppSettings& s) {
            AppSettings next = s;
            next.profile.businessName = QStringLiteral("Sree Stores");
            next.upiEnabled = true;
            next.upiId = QStringLiteral("sree@okaxis");
            return next;
        }));
    }

    // The bill for a new customer of its own, so that each case's khata stands apart.
    Sale khataBill(const QString& name, double paid = 200) {
        const qint64 id = customer(name, QStringLiteral("9876543210"));
        Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Shirt"), 299, 1),
                                           SalesSeed::billLine(std::nullopt, QStringLiteral("Trousers"), 235, 1)},
                                          id, paid, "2025-03-01T10:00:00.000");
        draft.customerName = name;
        return run([draft](Executor& ex) { return SalesSeed::saveBill(ex, draft); });
    }
    SaleReturn giveBack(const Sale& bill, QList<SaleReturnItem> lines, RefundMethod method) {
        return run([&](Executor& ex) { return giveBackIn(ex, bill, lines, method); });
    }
    SaleDetailScreen* openDetail(qint64 id) {
        show(placeholderPage(QStringLiteral("Home")), 420, 900);
        auto* s = new SaleDetailScreen(*container, id);
        navigator->push(s);
        waitFor([s] { return s->page() && s->page()->spec().title != QStringLiteral("Bill"); });
        return s;
    }
};

// Every form of the bill (its page, the list, the receipt on screen, on paper, as a PDF, a
// picture and a WhatsApp text) tells the same due after returns, and the link asks for it.
TEST_F(BillDuesTest, EveryFormOfABillTellsWhatIsStillDueAfterItsReturns) {
    const QString made = QStringLiteral("Paid now 200.00|Balance due 334.00");
    const QString own = made + u'!';
    const struct Case {
        const char* what;
        double paid;
        std::function<void(Executor&, const Sale&)> back;  // what came back
        std::optional<double> khataBefore;
        double due;         // still due now
        const char* pill;   // the list's pill
        QString lines;      // the receipt's money lines
    } cases[] = {
        {"nothing came back", 200, [](Executor&, const Sale&) {}, std::nullopt, 334, "Due ₹334", own},
        {"the shirt back to the khata", 200,
         [](Executor& ex, const Sale& b) { giveBackIn(ex, b, {SalesSeed::backLine(0, 1)}, RefundMethod::khata); },
         std::nullopt, 35, "Due ₹35", made + "|Returns to khata -299.00|Still due 35.00!"},
        {"everything back to the khata", 200,
         [](Executor& ex, const Sale& b) {
             giveBackIn(ex, b, {SalesSeed::backLine(0, 1), SalesSeed::backLine(1, 1)}, RefundMethod::khata);
         },
         std::nullopt, 0, "Khata", made + "|Returns to khata -534.00|Still due 0.00"},
        {"in two returns, one cancelled", 200,
         [](Executor& ex, const Sale& b) {
             giveBackIn(ex, b, {SalesSeed::backLine(1, 1)}, RefundMethod::khata);
             const SaleReturn undone = giveBackIn(ex, b, {SalesSeed::backLine(0, 1)}, RefundMethod::khata);
             ReturnRepository::voidIn(ex, *undone.id);
         },
         std::nullopt, 99, "Due ₹99", made + "|Returns to khata -235.00|Still due 99.00!"},
        {"the shirt back in cash", 200,
         [](Executor& ex, const Sale& b) { giveBackIn(ex, b, {SalesSeed::backLine(0, 1)}, RefundMethod::cash); },
         std::nullopt, 334, "Due ₹334", own},
        {"the shirt exchanged", 200, [](Executor& ex, const Sale& b) { exchangeShirtIn(ex, b); }, std::nullopt, 334,
         "Due ₹334", own},
        {"with the customer's old balance", 200,
         [](Executor& ex, const Sale& b) { giveBackIn(ex, b, {SalesSeed::backLine(0, 1)}, RefundMethod::khata); }, 100.0,
         35, "Due ₹35",
         made + "|Returns to khata -299.00|Still due 35.00!|Old balance 100.00|Added to khata 334.00|"
                "Total balance due 434.00!"},
        {"a paid bill, the shirt back to the khata", 534,
         [](Executor& ex, const Sale& b) { giveBackIn(ex, b, {SalesSeed::backLine(0, 1)}, RefundMethod::khata); },
         std::nullopt, 0, "Cash", "Paid (Cash) 534.00"},
    };
    const PrinterSettings paper;  // 58 mm, text with the printer's own QR code
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sale made = khataBill(QStringLiteral("Customer %1").arg(++n), c.paid);
        run([&](Executor& ex) {
            c.back(ex, made);
            return 0;
        });
        const Sale bill = *run([id = *made.id](Executor& ex) { return SalesRepository::byId(ex, id); });
        const QList<SaleReturn> returns = run([id = *made.id](Executor& ex) { return ReturnRepository::forSale(ex, id); });
        SalesFilter mine;
        mine.customerId = bill.customerId;
        const QList<Sale> listed = run([mine](Executor& ex) { return SalesRepository::list(ex, mine, true, 50, 0); });
        SalesFilter typed;  // the bill's number typed into the search
        typed.search = bill.billNo;
        const auto [totals, found] = run([mine, typed](Executor& ex) {
            return std::make_pair(SalesRepository::totalsOf(ex, mine), SalesRepository::totalsOf(ex, typed));
        });

        // The page's due card, the list's pill and its Khata figure.
        EXPECT_DOUBLE_EQ(bill.remainingDue(), c.due);
        EXPECT_DOUBLE_EQ(BillFigures::of(bill, returns).due, c.due);
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(BillPill::of(listed[0], true).text, QString::fromUtf8(c.pill));
        EXPECT_DOUBLE_EQ(totals.credit, c.due);
        EXPECT_EQ(found.rows, 1);
        EXPECT_DOUBLE_EQ(found.credit, c.due);

        // The sales report's CSV: the bill's "Balance" is what it still owes.
        const SalesReport::Range day{QDateTime(QDate(2025, 3, 1), QTime(0, 0)), QDateTime(QDate(2025, 3, 2), QTime(0, 0))};
        const QString csv = QString::fromUtf8(run([day](Executor& ex) { return SalesReport::csv(ex, day); }));
        QStringList csvLine;
        for (const QString& line : csv.split(u'\n'))
            if (line.startsWith(u'"' + bill.billNo + u'"')) csvLine = line.split(u',');
        ASSERT_GT(csvLine.size(), 12) << csv.toStdString();
        EXPECT_EQ(csvLine[12], QString::number(c.due, 'f', 2));

        // The receipt keeps the bill as it was, then says what is still due; the link asks for that.
        const ReceiptData receipt = ReceiptBuilder::build(bill, container->read(settingsProvider).state(), c.khataBefore);
        EXPECT_EQ(moneyTexts(receipt).join(u'|'), c.lines);
        const QString amount = c.due > 0 ? QString::number(c.due, 'f', 2) : QString();
        EXPECT_EQ(linkAmount(receipt.upiUri), amount);
        const QString dueMoney = ZFormat::money(c.due);
        const bool explained = c.lines.contains(QStringLiteral("Still due"));

        // On paper: the lines, and the printer's QR code holds the link.
        const QByteArray printed = PrintService::bytes(BillLayout::build(receipt, receipt.settings.billDesign, 32), paper);
        EXPECT_EQ(!paperLine(printed, "Still due").isEmpty(), explained);
        if (explained) {
            EXPECT_TRUE(paperLine(printed, "Still due").endsWith(QString::number(c.due, 'f', 2)))
                << paperLine(printed, "Still due").toStdString();
            EXPECT_TRUE(paperLine(printed, "Returns to khata").contains(QStringLiteral(" -Rs.")))
                << paperLine(printed, "Returns to khata").toStdString();
        }
        EXPECT_EQ(printed.contains("upi://pay"), c.due > 0);
        if (receipt.upiUri) EXPECT_TRUE(printed.contains(receipt.upiUri->toUtf8()));

        // The shared picture's code reads back as the same link.
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(BillShare::pictureBytes(receipt), "PNG"));
        const auto read = PictureSupport::readQr(picture);
        ASSERT_EQ(read.has_value(), c.due > 0);
        if (read) EXPECT_EQ(QString::fromStdString(read->text), *receipt.upiUri);

        // The PDF.
        const QString pdf = squeezed(PdfFile(PdfService().bill(receipt)).layoutText());
        EXPECT_EQ(pdf.contains(squeezed(QStringLiteral("Still due") + dueMoney)), explained) << pdf.toStdString();
        EXPECT_EQ(pdf.contains(QStringLiteral("Returnstokhata-₹")), explained);
        EXPECT_EQ(pdf.contains(squeezed(QStringLiteral("Scan to pay ") + dueMoney + QStringLiteral(" by UPI"))), c.due > 0);

        // The WhatsApp text and the caption sent with a file.
        const QString text = ReceiptBuilder::whatsappText(receipt);
        EXPECT_EQ(text.contains(QStringLiteral("\n*Still due: ") + dueMoney + QStringLiteral("*\n")), explained) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("\nPay by UPI: sree@okaxis\n") + receipt.upiUri.value_or(QString()) + u'\n'),
                  c.due > 0);
        const QString caption = BillShare::caption(receipt);
        if (c.due > 0)
            EXPECT_TRUE(caption.contains((explained ? QStringLiteral(" · Still due ") : QStringLiteral(" · Balance due ")) +
                                         dueMoney))
                << caption.toStdString();
        else
            EXPECT_FALSE(caption.contains(QStringLiteral(" due "))) << caption.toStdString();
    }
}

// The bill's page, its receipt on screen and on the printer, and the Bills list agree on
// ₹35 still due after ₹299 of goods came back onto the khata; collecting it ends the code.
TEST_F(BillDuesTest, ThePageThePrintAndTheListShowTheDueAfterReturns) {
    const Sale b = khataBill(QStringLiteral("Kavya"));
    SaleDetailScreen* s = openDetail(*b.id);
    waitFor([s] { return shownTexts(s->page()).contains(QStringLiteral("₹334.00 pending on khata")); });
    giveBack(b, {SalesSeed::backLine(0, 1)}, RefundMethod::khata);
    deliverWrites(*container);
    waitFor([s] { return shownTexts(s->page()).contains(QStringLiteral("₹35.00 pending on khata")); });
    EXPECT_TRUE(shownTexts(s->page()).contains(QStringLiteral("Kavya paid ₹200.00 of ₹534.00; returns took ₹299.00 off.")));

    // The receipt shown now: each value the page watches that lands (the balance, the khata
    // before this bill) builds the page again, with a new receipt.
    const auto shownPreview = [s]() -> ReceiptPreview* {
        for (ReceiptPreview* p : s->page()->findChildren<ReceiptPreview*>())
            if (p->isVisibleTo(s->page())) return p;
        return nullptr;
    };
    waitFor([&] { return shownPreview() && shownPreview()->view()->drawnTexts().contains(QStringLiteral("Still due")); });
    ReceiptPreview* preview = shownPreview();
    ASSERT_TRUE(preview);
    const QStringList drawn = preview->view()->drawnTexts();
    EXPECT_TRUE(drawn.contains(QStringLiteral("Balance due"))) << qPrintable(drawn.join('|'));
    EXPECT_TRUE(drawn.contains(QStringLiteral("-₹299.00")));
    EXPECT_TRUE(drawn.contains(QStringLiteral("₹35.00")));
    QStringList links;
    for (const BillEl& el : preview->view()->elements())
        if (const auto* qr = std::get_if<QrEl>(&el)) links << qr->data;
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(linkAmount(links[0]), QStringLiteral("35.00"));
    // The page as the owner sees it: the receipt's pay code is drawn in black.
    screenshots(s, QStringLiteral("bill_detail_returns_due"), [shownPreview, this](const QImage& image, const QString& name) {
        ReceiptPreview* drawnNow = shownPreview();  // the one in the picture just taken
        ASSERT_TRUE(drawnNow) << qPrintable(name);
        const QList<QRectF> codes = drawnNow->view()->qrRects();
        ASSERT_EQ(codes.size(), 1) << qPrintable(name);
        const QRect code = codes[0].toRect().translated(drawnNow->view()->mapTo(navigator.get(), QPoint(0, 0)));
        int black = 0;
        for (int y = code.top(); y < code.bottom(); y += 3)
            for (int x = code.left(); x < code.right(); x += 3)
                if (qGray(image.pixel(x, y)) < 60) ++black;
        EXPECT_GT(black, 50) << qPrintable(name);
    });
    navigator->resize(420, 900);

    // The reprint on the printer.
    LoopbackPrinter printer;
    useNetworkPrinter(printer.address());
    s->print();
    ASSERT_TRUE(printer.waitForJobs(1));
    const QByteArray job = printer.jobs().first();
    EXPECT_TRUE(paperLine(job, "Still due").endsWith(QStringLiteral("35.00"))) << job.toStdString();
    EXPECT_TRUE(job.contains(links[0].toUtf8()));

    // The list of the customer's bills: the pill and the Khata figure.
    Customer kavya;
    kavya.id = b.customerId;
    kavya.name = QStringLiteral("Kavya");
    auto* history = new SalesHistoryScreen(*container, kavya);
    navigator->push(history);
    waitFor([history] { return history->totals().has_value() && history->model()->rowCount() == 1; });
    auto* model = static_cast<PagedRowModel<Sale>*>(history->model());
    waitFor([model] { return model->item(0) != nullptr; });
    EXPECT_EQ(BillPill::of(*model->item(0), true).text, QStringLiteral("Due ₹35"));
    auto* strip = history->findChild<ZMetricStrip*>(QStringLiteral("billsStrip"));
    ASSERT_TRUE(strip);
    waitFor([strip] { return strip->items().size() == 3; });
    EXPECT_EQ(strip->items()[2].label, QStringLiteral("Khata"));
    EXPECT_EQ(strip->items()[2].value, QStringLiteral("₹35"));
    EXPECT_TRUE(strip->toolTip().contains(QStringLiteral("after returns taken off the khata")));
    navigator->pop();

    // Collected: nothing due, no card, no code on the receipt.
    run([id = *b.id](Executor& ex) { SalesRepository::collectPayment(ex, id, 35); });
    deliverWrites(*container);
    waitFor([&] {
        return s->page()->findChild<ZCard*>(QStringLiteral("dueCard")) == nullptr && shownPreview() &&
               !shownPreview()->receipt().upiUri;
    });
    preview = shownPreview();
    ASSERT_TRUE(preview);
    EXPECT_FALSE(preview->receipt().upiUri);
    EXPECT_TRUE(preview->view()->qrRects().isEmpty());
}
