/*
 * Builds receipts from a shared sample bill, turns them into PDFs with PdfService and inspects the
 * result from outside: document fields, embedded fonts, extracted text, embedded pictures and
 * rendered pixels. A test varies the bill through a lambda that edits the shop settings and the
 * sale before the receipt data is made. The bill tests share one service, while the font test
 * builds its own over a temporary directory, because it needs a font file it can break and then
 * repair.
 */
#include "output/pdf_service.h"

#include "support/pdf_support.h"
#include "support/picture_support.h"
#include "printing/bill_layout.h"
#include "printing/receipt_builder.h"
#include "support/receipt_fixtures.h"
#include "support/tool_run.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace ps = PictureSupport;
namespace rf = ReceiptFixtures;

namespace {

// The multiline option lets ^ and $ match at line ends, so the name must open a line and the
// capture stops where that line does. The field goes into the pattern unescaped and so must hold
// no regex characters. A missing field gives a null string, which makes the comparison fail
// instead of crashing.
QString infoField(const QString& pdfinfo, const QString& field) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^%1:\\s+(.*)$").arg(field), QRegularExpression::MultilineOption).match(pdfinfo);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// The service is built on first use and kept for the whole run, so what one bill test makes it
// load is there for the next.
const PdfService& pdfs() {
    static const PdfService service;
    return service;
}

}  // namespace

TEST(PdfServiceBill, DocumentInformationAndEmbeddedFonts) {
    const PdfFile pdf(pdfs().bill(rf::invoice42()));
    const QString info = pdf.tool("pdfinfo");
    EXPECT_EQ(infoField(info, "Pages"), "1");
    // The width is 90 mm in points: 90 / 25.4 * 72 = 255.118. The height is left open because it
    // depends on the content.
    EXPECT_TRUE(infoField(info, "Page size").startsWith("255.118 x ")) << info.toStdString();
    EXPECT_EQ(infoField(info, "Title"), "Bill INV-0042");
    EXPECT_EQ(infoField(info, "Creator"), "zarvel");
    EXPECT_TRUE(pdf.tool("pdfinfo", {"-meta"}).contains("<rdf:li>Sree Stores</rdf:li>"));

    // The first two lines of pdffonts are the column titles and a rule of dashes, so mid(2) leaves
    // the font rows.
    const QStringList fonts = pdf.tool("pdffonts").split('\n', Qt::SkipEmptyParts).mid(2);
    // Without this check an empty list would skip the loop and pass.
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& row : fonts) {
        EXPECT_TRUE(row.startsWith("PlusJakartaSans")) << row.toStdString();
        // The columns after the encoding: emb sub uni object ID.
        const QStringList cols = row.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(cols.size(), 5);
        // Counting from the right avoids the type column, whose value can contain a space. The
        // object ID takes two columns, so "yes yes yes 12 0" has emb fifth from the end.
        EXPECT_EQ(cols[cols.size() - 5], "yes") << row.toStdString();
    }

    // A shop without a name is shown and signed as the product; markup in a name stays text.
    const PdfFile unnamed(pdfs().bill(rf::invoice42([](AppSettings& st, Sale&) { st.profile.businessName.clear(); })));
    EXPECT_TRUE(unnamed.text().startsWith("zarvel\n"));
    EXPECT_TRUE(unnamed.tool("pdfinfo", {"-meta"}).contains("<rdf:li>zarvel</rdf:li>"));
    const PdfFile marked(pdfs().bill(rf::invoice42([](AppSettings& st, Sale&) { st.profile.businessName = "A & <B>"; })));
    // The metadata is XML, so a raw & or < from the shop name would break it; the escaped form
    // shows the name was written as text.
    EXPECT_TRUE(marked.tool("pdfinfo", {"-meta"}).contains("<rdf:li>A &amp; &lt;B&gt;</rdf:li>"));
}

TEST(PdfServiceBill, TextOfBills) {
    // The amounts of the sample bill hang together: 92 + 84 + 50 = 226 subtotal, less 6 discount =
    // 220 total, which is 208.62 taxable plus two tax halves of 5.69. Change a price in the
    // fixture and these strings must change with it.
    const struct {
        const char* name;
        std::function<ReceiptData()> make;
        QStringList shown;
        // These must not occur anywhere in the text. "5 pc × 10" in the first case, beside the
        // expected "5 × 10", pins that the unit "pc" is left out while "kg" and "pkt" are printed.
        QStringList absent;
    } cases[] = {
        {"sample bill", [] { return rf::invoice42(); },
         {"Sree Stores\n", "Fresh every day", "MG Road, Kochi, 682001", "Ph: 9847012345", "GSTIN: 32ABCDE1234F1Z5",
          "TAX INVOICE", "Bill no", "INV-0042", "Jan 5, 2025, 9:05 AM", "Customer", "Test customer", "Item",
          "Qty × Rate", "Amount", "Sugar 1kg", "2 kg × 46", "3 pkt × 28", "5 × 10", "GST 5%", "GST 18%", "₹92.00",
          "Subtotal", "₹226.00", "Discount", "-₹6.00", "Taxable value", "₹208.62", "CGST", "₹5.69", "TOTAL",
          "₹220.00", "Paid (Cash)", "Change", "₹30.00", "Thank you, visit again!", "Billed with zarvel"},
         {"5 pc × 10", "CANCELLED", "Round off", "Phone", "Scan to pay", "sree@okaxis"}},
        {"cancelled bill",
         [] { return rf::invoice42([](AppSettings&, Sale& s) { s.status = QStringLiteral("void"); }); },
         {"*** CANCELLED ***", "TOTAL", "₹220.00", "2 kg × 46"},
         {}},
        {"cancelled return",
         [] {
             SaleReturn r = rf::aReturn();
             r.status = QStringLiteral("void");
             return ReceiptBuilder::forReturn(r, rf::shop(), std::nullopt);
         },
         {"*** CANCELLED ***", "Return no", "RET-0007", "Against bill", "INV-0042", "Taken back by", "Anu",
          "Biscuit", "2 × 10", "Refund (Cash)", "₹20.00"},
         {"Scan to pay", "Bill no"}},
        {"phone without a name",
         [] {
             // With no name, the phone gets a row of its own labelled "Phone"; the sample bill has
             // a name and shows "Customer" instead.
             return rf::invoice42([](AppSettings&, Sale& s) {
                 s.customerName.reset();
                 s.customerPhone = QStringLiteral(" 9876543210 ");
             });
         },
         {"Phone", "9876543210"},
         {"Customer"}},
        {"due bill with UPI",
         [] {
             // Of 220 only 20 is paid, so the balance is 200 and the UPI prompt must ask for that,
             // not for the bill total.
             return rf::invoice42([](AppSettings&, Sale& s) {
                 s.paymentMethod = PaymentMethod::credit;
                 s.cashAmount = 0;
                 s.paidAmount = 20;
                 s.note = QStringLiteral("  Deliver by 5  ");
             });
         },
         {"Paid now", "Balance due", "₹200.00", "Note: Deliver by 5", "Scan to pay ₹200.00 by UPI"},
         {"Scan to pay ₹220.00"}},
        {"UPI off, units hidden, rounded and by staff",
         [] {
             // Hiding units turns "2 kg × 46" into "2 × 46", and a positive round-off carries an
             // explicit plus sign.
             return rf::invoice42([](AppSettings& st, Sale& s) {
                 st.upiEnabled = false;
                 st.showItemUnits = false;
                 s.roundOff = 0.4;
                 s.staff = QStringLiteral("Anu");
                 s.items[0].serials = {"A1", "A2"};
             });
         },
         {"Round off", "+₹0.40", "Billed by", "Anu", "2 × 46", "SN: A1, A2"},
         {"Scan to pay", "sree@okaxis", "kg ×"}},
        {"bill without lines",
         [] {
             return rf::invoice42([](AppSettings&, Sale& s) {
                 s.items.clear();
                 s.itemsCount = 0;
             });
         },
         {"Item", "Qty × Rate", "Amount", "TOTAL"},
         {"Sugar"}},
    };
    for (const auto& c : cases) {
        const QString text = PdfFile(pdfs().bill(c.make())).text();
        // These checks don't stop the test, so one run reports each missing string of each case.
        for (const QString& s : c.shown) EXPECT_TRUE(text.contains(s)) << c.name << ": no " << s.toStdString();
        for (const QString& s : c.absent) EXPECT_FALSE(text.contains(s)) << c.name << ": has " << s.toStdString();
    }
}

// Tax added on top of the prices is a term of the sum above the total; tax the prices
// included follows the total as "GST included", on paper and in the PDF alike.
TEST(PdfServiceBill, TaxIsATermOfTheSumOnlyWhenAddedOnTop) {
    for (const bool included : {true, false}) {
        SCOPED_TRACE(included ? "included" : "added");
        const ReceiptData data = rf::invoice42([included](AppSettings&, Sale& s) { s.pricesIncludeTax = included; });
        const QString pdf = PdfFile(pdfs().bill(data)).text();
        const std::string printed = rf::dump(BillLayout::build(data, BillDesigns::classic(), 32));
        // The search is case-sensitive, so "TOTAL" can't match inside "Subtotal".
        const qsizetype total = pdf.indexOf(QStringLiteral("TOTAL")), taxable = pdf.indexOf(QStringLiteral("Taxable value"));
        const size_t paperTotal = printed.find("\"TOTAL\""), paperCgst = printed.find("CGST\" 7 left");
        // indexOf gives -1 for a missing text, which would still compare as a position below, so
        // both must be found first.
        ASSERT_GE(total, 0);
        ASSERT_GE(taxable, 0);
        EXPECT_EQ(pdf.contains(QStringLiteral("GST included")), included);
        // The tax is 5.69 + 5.69 = 11.38.
        EXPECT_EQ(printed.find("\"GST included\" 7 left | \"₹11.38\"") != std::string::npos, included);
        // One comparison covers both orders: included tax puts the taxable value after the total,
        // added tax puts it before.
        EXPECT_EQ(taxable > total, included) << pdf.toStdString();
        EXPECT_EQ(paperCgst > paperTotal, included) << printed;
        // Without a discount or round-off, the subtotal shows only as a term before tax added on top.
        const ReceiptData plain = rf::invoice42([included](AppSettings&, Sale& s) {
            s.pricesIncludeTax = included;
            s.discount = 0;
            // Dropping the discount of 6 would leave 226 against a total of 220, so the subtotal
            // is brought down to match.
            s.subtotal = s.total;
        });
        EXPECT_EQ(PdfFile(pdfs().bill(plain)).text().contains(QStringLiteral("Subtotal")), !included);
    }
}

TEST(PdfServiceBill, MalayalamTextsArePicturesMadeOncePerText) {
    const auto make = [](BillLanguage language) {
        return rf::invoice42([language](AppSettings& st, Sale& s) {
            st.billLanguage = language;
            st.businessNameMl = QStringLiteral("ശ്രീ സ്റ്റോഴ്സ്");
            st.receiptFooter = QStringLiteral("നന്ദി, വീണ്ടും വരിക");
            // Two of the four items share one Malayalam name and the last has none, which tests
            // both the reuse of a picture and the fallback to plain text.
            s.items = {rf::item("Sugar 1kg", 46, 2, "kg", QStringLiteral("പഞ്ചസാര")),
                       rf::item("Sugar loose", 44, 1, "kg", QStringLiteral("പഞ്ചസാര")),
                       rf::item("Milk 500ml", 28, 3, "pkt", QStringLiteral("പാൽ")),
                       rf::item("Soap", 30, 1, "pc")};
        });
    };
    // The pictures that pdfimages lists (each use of one), without their transparency
    // masks, counted once per object.
    const auto pictures = [](const PdfFile& pdf) {
        QSet<QString> objects;
        // In a pdfimages row, column 2 is the type and column 10 the object number. A picture used
        // twice gives two rows with the same number, which the set merges. value() returns an
        // empty string for the blank last line, so that line is skipped.
        for (const QString& row : pdf.tool("pdfimages", {"-list"}).split('\n').mid(2))
            if (const QStringList cols = row.split(' ', Qt::SkipEmptyParts); cols.value(2) == "image")
                objects.insert(cols.value(10));
        return objects.size();
    };

    const PdfFile both(pdfs().bill(make(BillLanguage::both)));
    EXPECT_EQ(pictures(both), 4);  // shop name, two item names, footer
    const QString text = both.text();
    for (const char* s : {"Sugar 1kg", "Sugar loose", "Milk 500ml", "Soap"}) EXPECT_TRUE(text.contains(s)) << s;
    EXPECT_FALSE(text.contains("Thank you"));

    const PdfFile ml(pdfs().bill(make(BillLanguage::malayalam)));
    EXPECT_EQ(pictures(ml), 4);
    EXPECT_FALSE(ml.text().contains("Sugar"));
    // Soap has no Malayalam name, so its English name stays as text.
    EXPECT_TRUE(ml.text().contains("Soap"));

    // The shop, items and footer still carry Malayalam here, yet an English bill is expected to
    // hold no picture.
    EXPECT_EQ(pictures(PdfFile(pdfs().bill(make(BillLanguage::english)))), 0);
}

TEST(PdfServiceBill, PageFitsItsContentAndTheCodeScansToTheUpiLink) {
    const ReceiptData data = rf::invoice42([](AppSettings&, Sale& s) { s.paidAmount = 120; });  // ₹100 due
    ASSERT_TRUE(data.upiUri);
    const PdfFile pdf(pdfs().bill(data));
    const QImage page = pdf.render(300);
    ASSERT_FALSE(page.isNull());
    ps::save(page, "bill_pdf.png");
    const std::optional<ps::QrRead> qr = ps::readQr(page);
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->text, data.upiUri->toStdString());

    // The ink ends just above the bottom margin: the height was measured right.
    const QRect ink = ps::inkBox(page);
    // The margin is 6 mm in pixels at 300 dpi: 6 / 25.4 * 300 is about 70.9.
    const double margin = 6 / 25.4 * 300;
    EXPECT_GT(ink.bottom(), page.height() - margin - 30);
    EXPECT_LT(ink.bottom(), page.height() - margin + 4);
    EXPECT_GT(ink.top(), margin - 4);

    // A longer bill is a taller page.
    const auto longBill = rf::invoice42([](AppSettings&, Sale& s) {
        for (int i = 0; i < 40; ++i) s.items << rf::item(QStringLiteral("Item %1").arg(i), 10, 1);
    });
    const QImage tall = PdfFile(pdfs().bill(longBill)).render(72);
    // Height times 72 / 300 turns the 300 dpi pixels into points, and at 72 dpi a pixel is a
    // point. The 40 extra lines must add more than 10 points apiece, 400 in total.
    EXPECT_GT(tall.height(), page.height() * 72 / 300 + 40 * 10);
}

TEST(PdfServiceFonts, AFontThatFailsFailsTheDocumentAndIsTriedAgain) {
    QTemporaryDir dir;
    const auto copy = [&](const char* file) {
        // QFile::copy refuses to overwrite, so the old file has to go first; that lets the same
        // helper replace the broken font later.
        QFile::remove(dir.filePath(file));
        return QFile::copy(QStringLiteral(":/fonts/") + file, dir.filePath(file));
    };
    ASSERT_TRUE(copy(PdfService::regularFontFile));
    {
        // The inner block closes the file, so its content is on disk before the service reads it.
        QFile bad(dir.filePath(PdfService::boldFontFile));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("not a font at all");
    }
    const PdfService service(dir.path());
    try {
        service.bill(rf::invoice42());
        // FAIL() returns from the test and throws nothing, so the catch below can't swallow it.
        FAIL() << "a broken font made a document";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "The font PlusJakartaSans_700Bold.ttf could not be loaded.");
    }

    ASSERT_TRUE(copy(PdfService::boldFontFile));
    // This is the same service object that just failed, so a failed load must not be remembered.
    const PdfFile pdf(service.bill(rf::invoice42()));
    EXPECT_TRUE(pdf.text().contains("TOTAL"));
}
