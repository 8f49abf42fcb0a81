#include "output/bill_share.h"
#include "output/pdf_service.h"
#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/esc_pos_renderer.h"
#include "printing/receipt_builder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <functional>

#include "support/pdf_support.h"
#include "support/picture_support.h"
#include "support/receipt_fixtures.h"

namespace rf = ReceiptFixtures;
namespace ps = PictureSupport;

namespace {

// The sample shop's bill INV-0042 of the given total, method and payments.
ReceiptData payBill(PaymentMethod method, double total, double paid, double cash, double upi,
                    std::optional<double> khataBefore, const std::function<void(Sale&)>& change = {}) {
    AppSettings st = rf::shop();
    Sale s = rf::sample(st);
    s.billNo = QStringLiteral("INV-0042");
    s.customerId = 7;
    s.customerName = QStringLiteral("Ravi");
    s.paymentMethod = method;
    s.total = total;
    s.paidAmount = paid;
    s.cashAmount = cash;
    s.upiAmount = upi;
    if (change) change(s);
    return ReceiptBuilder::build(s, st, khataBefore);
}

// The bill printed on 58 mm paper in text mode, as the printer gets it.
QByteArray escPosOf(const ReceiptData& data) {
    return EscPosRenderer::render(BillLayout::build(data, data.settings.billDesign, ps::k58.cols), CutMode::none, false,
                                  0, false, ps::k58, false);
}

const QByteArray kNativeQr("\x1d(k", 3);

void cancel(Sale& s) { s.status = QStringLiteral("void"); }
void replaceByAnEdit(Sale& s) {
    s.status = QStringLiteral("void");
    s.replacedBy = QStringLiteral("0123456789abcdef0123456789abcdef");
}

std::string payLink(const char* amount) {
    return std::string("upi://pay?pa=sree%40okaxis&pn=Sree+Stores&am=") + amount +
           "&cu=INR&tn=Bill+INV-0042&tr=INV-0042";
}

}  // namespace

// Every form of a bill (printed, previewed, shared as a picture, a PDF or a text) carries the
// pay code only while the bill has a due, and then for the due alone.
TEST(PayCode, OnlyABillWithADueAsksForMoneyInEveryForm) {
    struct Case {
        const char* what;
        PaymentMethod method;
        double total, paid, cash, upi;
        std::optional<double> khataBefore;
        const char* dueAmount;  // the link's amount; none when nothing is owed
        const char* dueMoney;
        std::function<void(Sale&)> change = {};
    };
    const Case cases[] = {
        {"cash, paid in full", PaymentMethod::cash, 301, 301, 301, 0, std::nullopt, nullptr, nullptr},
        {"cash with change", PaymentMethod::cash, 301, 301, 500, 0, std::nullopt, nullptr, nullptr},
        {"UPI, paid in full", PaymentMethod::upi, 301, 301, 0, 301, std::nullopt, nullptr, nullptr},
        {"card, paid in full", PaymentMethod::card, 301, 301, 0, 0, 150.0, nullptr, nullptr},
        {"a paisa short is paid", PaymentMethod::cash, 301, 300.995, 300.995, 0, std::nullopt, nullptr, nullptr},
        {"khata, part paid", PaymentMethod::credit, 500, 200, 200, 0, 150.0, "300.00", "₹300.00"},
        {"khata, nothing paid", PaymentMethod::credit, 500, 0, 0, 0, std::nullopt, "500.00", "₹500.00"},
        {"khata, old balance too", PaymentMethod::credit, 411, 301, 0, 301, 1000.0, "110.00", "₹110.00"},
        {"khata, a later payment settled part", PaymentMethod::credit, 500, 0, 0, 0, 150.0, "200.00", "₹200.00",
         [](Sale& s) { s.khataSettled = 300; }},
        {"khata, payments and a return settled all", PaymentMethod::credit, 500, 0, 0, 0, std::nullopt, nullptr, nullptr,
         [](Sale& s) {
             s.khataSettled = 380;
             s.khataReturns = 120;
         }},
        {"khata, cancelled", PaymentMethod::credit, 500, 0, 0, 0, 150.0, nullptr, nullptr, cancel},
        {"khata, an earlier version", PaymentMethod::credit, 500, 0, 0, 0, 150.0, nullptr, nullptr, replaceByAnEdit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReceiptData data = payBill(c.method, c.total, c.paid, c.cash, c.upi, c.khataBefore, c.change);
        const bool owes = c.dueAmount != nullptr;
        ASSERT_EQ(data.upiUri.has_value(), owes);
        if (owes) EXPECT_EQ(data.upiUri->toStdString(), payLink(c.dueAmount));

        // Printed and on screen: the layout of the bill design.
        const std::string printed = rf::dump(BillLayout::build(data, data.settings.billDesign, 32));
        EXPECT_EQ(printed.find("Scan to pay by UPI") != std::string::npos, owes) << printed;
        EXPECT_EQ(printed.find("qr ") != std::string::npos, owes) << printed;
        EXPECT_EQ(escPosOf(data).contains(kNativeQr), owes);

        // The shared picture: its code reads back as the link.
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(BillShare::pictureBytes(data), "PNG"));
        const std::optional<ps::QrRead> read = ps::readQr(picture);
        EXPECT_EQ(read.has_value(), owes);
        if (owes && read) EXPECT_EQ(read->text, payLink(c.dueAmount));

        // The PDF names the due it asks for.
        const QString pdf = PdfFile(PdfService().bill(data)).text();
        EXPECT_EQ(pdf.contains(QStringLiteral("Scan to pay")), owes) << pdf.toStdString();
        if (owes) EXPECT_TRUE(pdf.contains(QStringLiteral("Scan to pay %1 by UPI").arg(QString::fromUtf8(c.dueMoney))));

        // The texts sent with a shared bill.
        EXPECT_EQ(ReceiptBuilder::whatsappText(data).contains(QStringLiteral("Pay by UPI")), owes);
        EXPECT_EQ(BillShare::caption(data).contains(QStringLiteral("Pay by UPI")), owes);
    }
}

// The settings' previews show where the code goes although the sample bill is paid.
TEST(PayCode, TheSamplePreviewShowsTheCodeForItsTotal) {
    const AppSettings st = rf::shop();
    const Sale sample = rf::sample(st);
    EXPECT_FALSE(ReceiptBuilder::build(sample, st, 500.0).upiUri);
    const ReceiptData preview = ReceiptBuilder::samplePreview(sample, st);
    ASSERT_TRUE(preview.upiUri);
    EXPECT_TRUE(preview.upiUri->contains(QStringLiteral("&am=220.00&")));
    EXPECT_EQ(preview.khataBefore, std::optional(500.0));

    AppSettings off = st;
    off.upiEnabled = false;
    EXPECT_FALSE(ReceiptBuilder::samplePreview(sample, off).upiUri);
}

// A cancelled bill and an earlier version say so at the top of every form and ask for
// nothing: no due, no balance, no code; nor do they name the points their cancellation took
// back, which the bill that stands shows.
TEST(PayCode, ABillThatNoLongerStandsSaysSoAndAsksForNothing) {
    const auto withPoints = [](const std::function<void(Sale&)>& change) {
        return [change](Sale& s) {
            s.pointsEarned = 5;
            s.pointsUsed = 10;
            if (change) change(s);
        };
    };
    const QByteArray standing = escPosOf(payBill(PaymentMethod::credit, 500, 100, 100, 0, 300.0, withPoints({})));
    EXPECT_TRUE(standing.contains("Points earned")) << standing.toStdString();
    EXPECT_TRUE(standing.contains("Paid with points"));

    struct Case {
        const char* what;
        std::function<void(Sale&)> change;
        const char* mark;
        const char* next;  // the line under the mark, when there is one
        const char* nextOnPaper;  // the same wrapped to 32 characters
    };
    const Case cases[] = {
        {"cancelled", cancel, "CANCELLED", nullptr, nullptr},
        {"earlier version", replaceByAnEdit, "EARLIER VERSION", "Replaced by the edited bill INV-0042",
         "Replaced by the edited bill\nINV-0042\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReceiptData data = payBill(PaymentMethod::credit, 500, 100, 100, 0, 300.0, withPoints(c.change));
        const QString mark = QStringLiteral("*** %1 ***").arg(QString::fromUtf8(c.mark));

        // Paper: the mark is the first line after the printer's reset, nothing asks for money.
        const QByteArray bytes = escPosOf(data);
        const qsizetype first = bytes.indexOf('\n');
        EXPECT_TRUE(bytes.left(first).endsWith(mark.toLatin1())) << bytes.left(first).toStdString();
        if (c.next) EXPECT_TRUE(bytes.contains(c.nextOnPaper));
        EXPECT_TRUE(bytes.contains("Paid now"));
        for (const char* absent : {"Balance due", "Still due", "Total balance due", "Old balance", "Scan to pay", "oints"})
            EXPECT_FALSE(bytes.contains(absent)) << absent;
        EXPECT_FALSE(bytes.contains(kNativeQr));
        // On screen and in the print dialog's picture: the same layout.
        const std::string shown = rf::dump(BillLayout::build(data, data.settings.billDesign, 42));
        EXPECT_EQ(shown.find("oints"), std::string::npos) << shown;

        // The shared picture has no code; the PDF carries the mark and no due.
        QImage picture;
        ASSERT_TRUE(picture.loadFromData(BillShare::pictureBytes(data), "PNG"));
        EXPECT_FALSE(ps::readQr(picture));
        const QString pdf = PdfFile(PdfService().bill(data)).text();
        EXPECT_TRUE(pdf.contains(mark)) << pdf.toStdString();
        if (c.next) EXPECT_TRUE(pdf.contains(QString::fromUtf8(c.next)));
        for (const char* absent : {"Balance due", "Total balance due", "Scan to pay", "oints"})
            EXPECT_FALSE(pdf.contains(QString::fromUtf8(absent))) << absent;

        // The texts.
        const QString text = ReceiptBuilder::whatsappText(data);
        EXPECT_FALSE(text.contains(QStringLiteral("oints")));
        EXPECT_TRUE(text.startsWith(QStringLiteral("*%1*\n").arg(QString::fromUtf8(c.mark)))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Balance due")));
        EXPECT_FALSE(text.contains(QStringLiteral("Pay by UPI")));
        EXPECT_FALSE(BillShare::caption(data).contains(QStringLiteral("due")));
    }
}

// A mixed payment's parts and an advance are on paper, in the PDF and in the text alike.
TEST(PayCode, MixedPartsAndAnAdvanceInEveryForm) {
    const ReceiptData mixed = payBill(PaymentMethod::mixed, 825, 825, 500, 325, std::nullopt);
    const QByteArray bytes = escPosOf(mixed);
    for (const char* line : {"Paid (Mixed)", "  Cash", "  UPI"}) {
        const qsizetype at = bytes.indexOf(line);
        ASSERT_GE(at, 0) << line;
        const QByteArray rest = bytes.mid(at, bytes.indexOf('\n', at) - at);
        EXPECT_TRUE(rest.endsWith(std::string_view(line) == "  Cash" ? "Rs.500.00"
                                  : std::string_view(line) == "  UPI" ? "Rs.325.00"
                                                                      : "Rs.825.00"))
            << rest.toStdString();
    }
    EXPECT_TRUE(ReceiptBuilder::whatsappText(mixed).contains(
        QStringLiteral("Paid (Mixed): ₹825.00\n  Cash: ₹500.00\n  UPI: ₹325.00\n")));
    const QString pdf = PdfFile(PdfService().bill(mixed)).layoutText();
    EXPECT_TRUE(pdf.contains(QRegularExpression(QStringLiteral("Cash +₹500.00")))) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(QRegularExpression(QStringLiteral("UPI +₹325.00")))) << pdf.toStdString();

    const ReceiptData advance =
        payBill(PaymentMethod::credit, 170, 0, 0, 0, std::nullopt, [](Sale& s) { s.khataReturns = 240; });
    EXPECT_FALSE(advance.upiUri);
    // Wrapped to the paper's 32 characters.
    EXPECT_TRUE(escPosOf(advance).contains("Rs.70.00 more than this bill's\ndue came off the khata\n"));
    EXPECT_TRUE(PdfFile(PdfService().bill(advance)).text().contains(QStringLiteral("₹70.00 more than this bill's due came off the khata")));
    EXPECT_TRUE(ReceiptBuilder::whatsappText(advance).contains(
        QStringLiteral("Returns to khata: -₹240.00\n*Still due: ₹0.00*\n₹70.00 more than this bill's due came off the khata\n")));
}
