#include "output/bill_share.h"
#include "output/pdf_service.h"
#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/receipt_builder.h"

#include <gtest/gtest.h>

#include <QImage>

#include "support/pdf_support.h"
#include "support/picture_support.h"
#include "support/receipt_fixtures.h"

namespace rf = ReceiptFixtures;
namespace ps = PictureSupport;

namespace {

// The sample shop's bill INV-0042 of the given total, method and payments.
ReceiptData payBill(PaymentMethod method, double total, double paid, double cash, double upi,
                    std::optional<double> khataBefore) {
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
    return ReceiptBuilder::build(s, st, khataBefore);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReceiptData data = payBill(c.method, c.total, c.paid, c.cash, c.upi, c.khataBefore);
        const bool owes = c.dueAmount != nullptr;
        ASSERT_EQ(data.upiUri.has_value(), owes);
        if (owes) EXPECT_EQ(data.upiUri->toStdString(), payLink(c.dueAmount));

        // Printed and on screen: the layout of the bill design.
        const std::string printed = rf::dump(BillLayout::build(data, data.settings.billDesign, 32));
        EXPECT_EQ(printed.find("Scan to pay by UPI") != std::string::npos, owes) << printed;
        EXPECT_EQ(printed.find("qr ") != std::string::npos, owes) << printed;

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
