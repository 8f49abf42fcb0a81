/*
 * Renders A4 statements, sales reports and table cards through one shared PdfService and reads the
 * finished files back as page counts, text, fonts, pictures and decoded QR codes. Small builders
 * make bills, khata entries, summaries and statements on dates fixed around one moment, so dates
 * and running balances in the output are predictable. Table-driven tests change those values and
 * search the extracted text, mostly with squeezed() on both sides, so an expected string fixes
 * which figures stand next to each other. The last test mainly drives PdfColumn directly, with
 * block heights going in and page positions coming out.
 */
#include "customers/customer_statement.h"
#include "data/models/sales_figures.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "output/pdf_service.h"
#include "support/pdf_support.h"
#include "support/picture_support.h"
#include "support/receipt_fixtures.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

namespace ps = PictureSupport;
namespace rf = ReceiptFixtures;

namespace {

// Documents made at 9:05 AM on 5 Jan 2025.
const PdfService& a4Pdfs() {
    // A function-local static, built on the first call and shared by the tests after it. Its clock
    // returns a fixed moment, which expectA4Pages relies on for the time in the footer.
    static const PdfService service(QStringLiteral(":/fonts"), [] { return rf::billTime(); });
    return service;
}

Sale a4Bill(qint64 id, const QString& no, double total, double paid, PaymentMethod method = PaymentMethod::cash) {
    Sale s;
    s.id = id;
    s.billNo = no;
    // A higher id is an older bill: id 1 falls on 4 Jan 2025, id 2 on 3 Jan. Lists built in id
    // order are therefore newest first.
    s.createdAt = rf::billTime().addDays(-id);
    s.total = total;
    s.paidAmount = paid;
    s.paymentMethod = method;
    s.itemsCount = 1;
    return s;
}

CreditEntry a4Entry(qint64 id, const QString& type, double amount, std::optional<QString> note = std::nullopt) {
    CreditEntry e;
    e.id = id;
    e.customerId = 1;
    e.type = type;
    e.amount = amount;
    e.note = std::move(note);
    // Here a higher id is a later entry, the reverse of a4Bill: id 1 falls 39 days before the bill
    // time, on 27 Nov 2024, and id 2 a day later. Adding entries in id order gives the
    // oldest-first order that a running balance needs.
    e.createdAt = rf::billTime().addDays(-40 + id);
    return e;
}

// Asha's all-time statement: no bills, no entries, nothing owed.
CustomerStatement a4Statement(const std::function<void(CustomerStatement&)>& change = {}) {
    CustomerStatement st;
    st.customer.id = 1;
    st.customer.name = QStringLiteral("Asha Menon");
    st.customer.phone = QStringLiteral("9847000001");
    st.customer.address = QStringLiteral("  Lane 4, Kochi  ");
    st.madeAt = rf::billTime();
    // An empty function is allowed and leaves the plain statement; calling it unchecked would
    // throw std::bad_function_call.
    if (change) change(st);
    return st;
}

// A statement with `bills` bills and `entries` khata entries.
CustomerStatement a4LongStatement(int bills, int entries) {
    return a4Statement([&](CustomerStatement& st) {
        for (int i = 1; i <= bills; ++i) st.sales << a4Bill(i, QStringLiteral("INV-%1").arg(i, 4, 10, QChar('0')), 100, 60);
        // Odd entries add 40 and even ones take 40 off, so an even count ends at zero, as the
        // balance set below says: 20 entries are 10 × 40 - 10 × 40. An odd count would not agree
        // with it.
        for (int i = 1; i <= entries; ++i) st.entries << a4Entry(i, i % 2 ? "credit" : "payment", 40);
        st.balance = 0;
    });
}

// Every page has A4's size and the footer with its number.
void expectA4Pages(const PdfFile& pdf, int pages) {
    // The assertions end this helper only; the calling test carries on after a failure.
    ASSERT_EQ(pdf.info("Pages"), QString::number(pages));
    const QString sizes = pdf.tool("pdfinfo", {"-f", "1", "-l", QString::number(pages)});
    int sized = 0;
    // sized goes up once per matched line, after the body. Comparing it with the page count below
    // keeps the size checks from passing just because the pattern matched nothing.
    for (auto it = QRegularExpression("Page +\\d+ size: +(\\S+) x (\\S+) pts").globalMatch(sizes); it.hasNext(); ++sized) {
        const QRegularExpressionMatch m = it.next();
        // 210 by 297 mm at 72 points to the inch: 210 / 25.4 × 72 is 595.28.
        EXPECT_NEAR(m.captured(1).toDouble(), 595.28, 0.01);
        EXPECT_NEAR(m.captured(2).toDouble(), 841.89, 0.01);
    }
    EXPECT_EQ(sized, pages);
    const QStringList texts = pdf.pageTexts();
    ASSERT_EQ(texts.size(), pages);
    for (int page = 1; page <= pages; ++page) {
        const QString& text = texts[page - 1];
        EXPECT_TRUE(text.contains(QStringLiteral("Page %1 of %2").arg(page).arg(pages))) << page;
        EXPECT_TRUE(text.contains("Generated Jan 5, 2025, 9:05 AM · zarvel")) << page;
    }
}

PeriodSummary a4Summary() {
    PeriodSummary s;
    // The parts agree with each other: 400 + 200 by method, 500 + 100 by item, 200 + 400 by day,
    // and 450 collected + 150 credit each make the revenue of 600. Expected report texts are
    // worked out from these, such as the average bill, 600 / 3 = 200, and the cash share, 400 /
    // 600 = 66.7%. Change one figure and the others have to follow.
    s.bills = 3;
    s.revenue = 600;
    s.collected = 450;
    s.credit = 150;
    s.due = 150;
    s.items = 7;
    s.byMethod = {{PaymentMethod::cash, 2, 400}, {PaymentMethod::credit, 1, 200}};
    s.topItems = {{QStringLiteral("Rice 5kg"), 2, 500}, {QStringLiteral("Dal"), 1.5, 100}};
    s.byDay = {{QStringLiteral("2025-01-04"), 1, 200}, {QStringLiteral("2025-01-05"), 2, 400}};
    return s;
}

QList<Sale> a4Bills(int count) {
    QList<Sale> out;
    for (int i = 1; i <= count; ++i) {
        // Paid in full, so no due figure prints unless a case lowers paidAmount.
        Sale s = a4Bill(i, QStringLiteral("B-%1").arg(i), 200, 200);
        s.customerName = QStringLiteral("Ravi");
        out << s;
    }
    return out;
}

}  // namespace

TEST(PdfA4, PagesFootersAndDocumentInformation) {
    // The page counts are exact and depend on row heights and fonts, so a deliberate layout change
    // can call for new numbers here.
    const struct {
        int bills, entries, pages;
    } cases[] = {{0, 0, 1}, {40, 20, 3}, {400, 600, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bills);
        const PdfFile pdf(a4Pdfs().statement(rf::shop(), a4LongStatement(c.bills, c.entries)));
        expectA4Pages(pdf, c.pages);
        if (c.pages == 3) {
            ps::save(pdf.render(100, 1), "statement_a4_page1.png");
            ps::save(pdf.render(100, 3), "statement_a4_page3.png");
        }
        EXPECT_EQ(pdf.info("Title"), "Statement Asha Menon");
        EXPECT_EQ(pdf.info("Creator"), "zarvel");
        // The shop's name is looked up in the XMP metadata, which pdfinfo prints as raw XML.
        EXPECT_TRUE(pdf.tool("pdfinfo", {"-meta"}).contains("<rdf:li>Sree Stores</rdf:li>"));
    }
}

TEST(PdfA4, FacesOfOneSizeKeepTheirWeight) {
    // A table's head and body share a size; each asks for its face thousands of times.
    const PdfFonts fonts = a4Pdfs().fonts();
    for (const bool boldFirst : {false, true}) {
        // boldFirst adds 1 as a number, so the two rounds use 8.25 and 9.25 points. Each size is
        // thus first asked for in a different weight, and a face remembered by size alone would
        // give the second request the weight of the first.
        const QFont first = fonts.font(8.25 + boldFirst, boldFirst), second = fonts.font(8.25 + boldFirst, !boldFirst);
        EXPECT_EQ(first.weight(), boldFirst ? QFont::Bold : QFont::Normal);
        EXPECT_EQ(second.weight(), boldFirst ? QFont::Normal : QFont::Bold);
        // Asks for bold once more after both faces have been handed out, so a repeated request is
        // checked too.
        EXPECT_EQ(fonts.font(8.25 + boldFirst, true).weight(), QFont::Bold);
    }
}

TEST(PdfA4, StatementCases) {
    // UPI is switched on in each case, so where the pay line is absent the balance is the reason,
    // not the settings. The last case owes 0.009, less than a paisa, and must read as settled.
    const auto withUpi = [](AppSettings s) {
        s.upiEnabled = true;
        s.upiId = QStringLiteral("sree@okaxis");
        return s;
    };
    const struct {
        const char* name;
        std::function<void(CustomerStatement&)> change;
        QStringList shown;
        QStringList absent;
    } cases[] = {
        {"a month without khata activity keeps the balance brought in",
         [](CustomerStatement& st) {
             st.from = QDateTime(QDate(2025, 1, 1), QTime(0, 0));
             // Only the carried balance exists here, so the khata table has its opening row and
             // the sentence about no entries must be absent. Setting from also turns the period
             // text from all time into two dates.
             st.balanceBefore = 500;
             st.balance = 500;
         },
         {"Jan 1, 2025 – Jan 5, 2025", "1 Jan 2025", "Balance before", "₹500.00", "Balance due",
          "Pay by UPI to sree@okaxis", "No bills in this period."},
         {"No khata entries in this period.", "All time"}},
        {"all time without entries",
         {},
         {"Customer statement", "All time, to Jan 5, 2025", "Asha Menon", "9847000001", "Lane 4, Kochi", "All settled",
          "₹0.00", "No khata entries in this period.", "BILLS", "KHATA", "Payments received"},
         {"Balance before", "Pay by UPI"}},
        {"paid ahead",
         [](CustomerStatement& st) {
             st.entries << a4Entry(1, "payment", 200, QStringLiteral("cheque"));
             // A balance below zero is money paid ahead. The text must hold it both ways: as an
             // advance of ₹200.00 without a sign, and as -₹200.00.
             st.balance = -200;
         },
         {"Advance with shop", "₹200.00", "Payment received · cheque", "-₹200.00"},
         {"Pay by UPI", "Balance due"}},
        {"payments and goods returned are two figures",
         [](CustomerStatement& st) {
             // 300 - 50 - 80 leaves 170. The absent ₹130.00 is 50 + 80, the figure that adding
             // payments and returns together would print. The credit has no saleId, and the
             // expected Put on khata is ₹0.00.
             st.entries << a4Entry(1, "credit", 300) << a4Entry(2, "payment", 50) << a4Entry(3, "return", 80);
             st.balance = 170;
         },
         {"Bills Bought Put on khata Payments received 0 ₹0.00 ₹0.00 ₹50.00 Goods returned ₹80.00",
          "Goods returned ₹80.00 ₹170.00"},
         {"₹130.00"}},
        {"returned goods without a payment",
         [](CustomerStatement& st) {
             // 500 - 350 leaves 150. Without a payment the payments figure still prints, as ₹0.00,
             // and does not take in the return.
             st.entries << a4Entry(1, "credit", 500) << a4Entry(2, "return", 350);
             st.balance = 150;
         },
         {"Payments received 0 ₹0.00 ₹0.00 ₹0.00 Goods returned ₹350.00"},
         {}},
        {"how bills were paid, the cancelled one left out of the figures",
         [](CustomerStatement& st) {
             st.sales << a4Bill(1, "INV-0001", 500, 500) << a4Bill(2, "INV-0002", 500, 300)
                      << a4Bill(3, "INV-0003", 250, 0, PaymentMethod::credit)
                      << a4Bill(4, "INV-0004", 999, 0, PaymentMethod::credit);
             // Cancels INV-0004, so the figures cover three bills: 500 + 500 + 250 is ₹1,250.00,
             // and the absent ₹2,249.00 is that plus 999. The cancelled row still prints its total
             // but no due, as the expected text runs straight on to the KHATA heading.
             st.sales[3].status = QStringLiteral("void");
             st.entries << a4Entry(1, "credit", 200) << a4Entry(2, "credit", 250, QStringLiteral("Old due"));
             // Ties the first entry to bill 2, and billNos supplies the number that its row
             // prints. Only this credit is expected under Put on khata, ₹200.00, while the running
             // balance takes in both: 200 + 250 is 450.
             st.entries[0].saleId = 2;
             st.billNos.insert(2, QStringLiteral("INV-0002"));
             st.balance = 450;
         },
         {"INV-0001 1 item Cash ₹500.00 3 Jan 2025", "INV-0002 1 item Cash + khata ₹500.00 ₹200.00", "INV-0003 1 item Khata ₹250.00 ₹250.00",
          "INV-0004 1 item Cancelled ₹999.00 KHATA", "Bills Bought Put on khata Payments received 3 ₹1,250.00 ₹200.00 ₹0.00",
          "BillINV-0002onkhata₹200.00₹200.00", "Olddue₹250.00₹450.00"},
         {"₹2,249.00"}},
        {"a bill part paid names what paid it, never khata twice",
         [](CustomerStatement& st) {
             st.sales << a4Bill(1, "INV-0011", 500, 200, PaymentMethod::credit)
                      << a4Bill(2, "INV-0012", 500, 300, PaymentMethod::credit)
                      << a4Bill(3, "INV-0013", 600, 300, PaymentMethod::credit)
                      << a4Bill(4, "INV-0014", 411, 411, PaymentMethod::mixed);
             // The amounts, not the method alone, tell how a bill was paid. INV-0013 has 100 in
             // cash and 200 by UPI out of 600, so it reads Cash + UPI + khata with 300 due.
             // INV-0014 has 301 + 110 = 411 and nothing due, so khata is left out. Building the
             // text from the method's own name would give the absent Khata + khata or Mixed.
             st.sales[0].cashAmount = 200;
             st.sales[1].upiAmount = 300;
             st.sales[2].cashAmount = 100;
             st.sales[2].upiAmount = 200;
             st.sales[3].cashAmount = 301;
             st.sales[3].upiAmount = 110;
             st.balance = 1100;
         },
         {"INV-0011 1 item Cash + khata ₹500.00 ₹300.00", "INV-0012 1 item UPI + khata ₹500.00 ₹200.00",
          // The cell wraps: its last word reads after the row's figures.
          "INV-0013 1 item Cash + UPI + ₹600.00 ₹300.00 khata", "INV-0014 1 item Cash + UPI ₹411.00"},
         {"Khata + khata", "Mixed"}},
        {"a long items text is cut",
         [](CustomerStatement& st) {
             st.sales << a4Bill(1, "INV-0001", 500, 500);
             QList<SaleItem> lines;
             // Padding with A instead of a zero gives ProductA0 to ProductA9, then Product10 and
             // Product11, so each name has nine characters and the cut can be worked out: seven
             // items take 98 characters, and the other 11 end after the × of ProductA7.
             for (int i = 0; i < 12; ++i) lines << rf::item(QStringLiteral("Product%1").arg(i, 2, 10, QChar('A')), 1, 1);
             st.items.insert(1, lines);
         },
         // Each line reads "ProductAN ×1, " (14 characters): 109 characters end inside the eighth.
         {"ProductA6 ×1, ProductA7 ×…"},
         {"ProductA8"}},
        {"no UPI line without a due",
         [](CustomerStatement& st) { st.balance = 0.009; },
         {"All settled"},
         {"Pay by UPI"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFile pdf(a4Pdfs().statement(withUpi(rf::shop()), a4Statement(c.change)));
        // Pictures are picked by position, here the case on how bills were paid and below the one
        // with a payment and a return. Inserting or moving cases changes which ones are saved.
        if (&c == &cases[5]) ps::save(pdf.render(100), "statement_a4_due.png");
        if (&c == &cases[3]) ps::save(pdf.render(100), "statement_a4_returned.png");
        // Without the gaps between columns, each expected string tests that its parts are
        // neighbours in this order. That also proves a figure absent: the total of a paid bill is
        // followed at once by the date of the next row.
        const QString text = squeezed(pdf.layoutText());
        for (const QString& s : c.shown) EXPECT_TRUE(text.contains(squeezed(s))) << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.absent) EXPECT_FALSE(text.contains(squeezed(s))) << s.toStdString();
    }
}

TEST(PdfA4, StatementOfAStoredAccountEndsOnItsBalance) {
    TempShop shop;
    const CustomerStatement st = shop.sync([](Executor& ex) {
        const qint64 id = ShopSeed::customer(ex, QStringLiteral("Kavya"), QStringLiteral("9847012345"));
        const auto entry = [&](const char* type, double amount, const char* when) {
            CreditEntry e;
            e.customerId = id;
            e.type = QString::fromLatin1(type);
            e.amount = amount;
            e.createdAt = SalesSeed::at(when);
            CustomerRepository::addEntry(ex, e);
        };
        // 300.10 - 100.05 leaves 200.05 before January, which must arrive as one opening row and
        // not as two entries. Then 50 is paid, the bill adds 2 × 100.35 = 200.70 and the return
        // takes off 30.20, giving 150.05, 350.75 and 320.55.
        entry("credit", 300.10, "2024-11-20T10:00:00.000");  // before the month
        entry("payment", 100.05, "2024-12-02T10:00:00.000");
        entry("payment", 50, "2025-01-02T10:00:00.000");
        // No entry is added by hand for this bill: saving it also puts the unpaid amount on the
        // khata, which the expected row of ₹200.70 checks.
        SalesSeed::saveBill(ex, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Rice", 100.35, 2)}, id, 0,
                                                     "2025-01-03T10:00:00.000"));
        entry("return", 30.2, "2025-01-04T10:00:00.000");
        Customer c;
        c.id = id;
        c.name = QStringLiteral("Kavya");
        return CustomerStatement::load(ex, c, StatementPeriod::month, rf::billTime());
    });
    ASSERT_DOUBLE_EQ(st.balance, 320.55);
    const QStringList lines = PdfFile(a4Pdfs().statement(rf::shop(), st)).layoutText().split('\n');
    const auto row = [&](const QString& start) {
        // Gives the first line with this start, its column gaps reduced to single blanks. A
        // missing row gives an empty string, so the comparison fails and the test goes on.
        for (const QString& l : lines)
            if (l.simplified().startsWith(start)) return l.simplified();
        return QString();
    };
    EXPECT_EQ(row("1 Jan 2025 Balance before"), "1 Jan 2025 Balance before ₹200.05");
    EXPECT_EQ(row("3 Jan 2025 Bill"), "3 Jan 2025 Bill INV-0001 on khata ₹200.70 ₹350.75");
    // The last running balance is the balance the box asks to settle.
    EXPECT_EQ(row("4 Jan 2025 Goods"), "4 Jan 2025 Goods returned ₹30.20 ₹320.55");
    EXPECT_TRUE(squeezed(lines.join(' ')).contains(squeezed("Balance due ₹320.55")));
}

TEST(PdfA4, MalayalamNamesAreDrawnWithTheEmbeddedMalayalamFont) {
    const PdfFile pdf(a4Pdfs().statement(rf::shop(), a4Statement([](CustomerStatement& st) {
        st.customer.name = QStringLiteral("അനു മേനോൻ");
        st.sales << a4Bill(1, "INV-0001", 40, 40);
        st.items.insert(1, {rf::item(QStringLiteral("പച്ചരി"), 40, 1)});
    })));
    // 1654 pixels is the width of A4 at 200 dpi; only the upper part of the page is kept.
    ps::save(pdf.render(200).copy(0, 0, 1654, 900), "statement_a4_ml.png");
    bool malayalam = false;
    // pdffonts prints two heading lines first, which mid(2) skips. Columns are counted from the
    // end because a type such as CID TrueType contains a space: the object ID takes the last two,
    // then come uni, sub and emb, so emb is fifth from the end.
    for (const QString& row : pdf.tool("pdffonts").split('\n', Qt::SkipEmptyParts).mid(2)) {
        const QStringList cols = row.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(cols.size(), 5);
        EXPECT_EQ(cols[cols.size() - 5], "yes") << row.toStdString();  // embedded
        malayalam = malayalam || row.contains("NotoSansMalayalam");
    }
    EXPECT_TRUE(malayalam);
}

TEST(PdfA4, ReportCases) {
    const auto voidAndTinyDue = [] {
        QList<Sale> bills = a4Bills(2);
        bills[0].status = QStringLiteral("void");
        bills[0].billNo = QStringLiteral("B-VOID");
        // Cancelled and unpaid: the row must show its total of 200 but no due, so B-TINY of the
        // next row follows at once.
        bills[0].paidAmount = 0;
        bills[1].billNo = QStringLiteral("B-TINY");
        bills[1].total = 100;
        // Leaves 0.005 due, which rounding could turn into ₹0.01 though it is under a paisa. The
        // expected text has the footer right after ₹100.00, so no due figure may print.
        bills[1].paidAmount = 99.995;
        return bills;
    };
    const auto withReturns = [] {
        PeriodSummary s = a4Summary();
        s.returns.count = 1;
        s.returns.total = 120;
        // 80 + 20 + 20 is the 120 returned, which takes net sales from 600 to 480. Refunds paid is
        // only 100, because the 20 put on the khata is not counted as paid out.
        s.returns.byMethod = {{RefundMethod::cash, 80}, {RefundMethod::upi, 20}, {RefundMethod::khata, 20}};
        return s;
    };
    SaleReturn ret = rf::aReturn();
    SaleReturn voidRet = rf::aReturn();
    voidRet.returnNo = QStringLiteral("RET-0008");
    voidRet.status = QStringLiteral("void");
    // A blank bill number has to print as a dash. The cancelled return is still listed, giving
    // RETURNS (2), while the figure Returns (1) comes from the count in the summary.
    voidRet.billNo = QStringLiteral("  ");
    const struct {
        const char* name;
        PeriodSummary summary;
        QString period;
        bool byDay;
        QList<Sale> bills;
        qint64 billCount;
        QList<SaleReturn> returns;
        QStringList shown;
        QStringList absent;
    } cases[] = {
        {"an empty period", PeriodSummary{}, "This month", true, {}, 0, {},
         {"Sales report", "This month", "Total sales Bills Average bill Collected ₹0.00 0 ₹0.00 ₹0.00",
          "On khata Items sold ₹0.00 0 BILLS (0)", "BILLS (0)", "No bills in this period."},
         {"BY PAYMENT", "BY DAY", "TOP ITEMS", "RETURNS", "Net sales", "Discounts", "GST collected"}},
        {"today has no by-day table", a4Summary(), "Today", false, a4Bills(3), 3, {},
         {"BY PAYMENT", "Cash 2 ₹400.00 66.7%", "Khata 1 ₹200.00 33.3%", "TOP ITEMS", "1 Rice 5kg 2 ₹500.00",
          "2 Dal 1.50 ₹100.00", "BILLS (3)", "Total sales Bills Average bill Collected ₹600.00 3 ₹200.00 ₹450.00",
          "On khata Items sold ₹150.00 7 BY PAYMENT"},
         {"BY DAY", "RETURNS"}},
        {"a week of sales shows its days", a4Summary(), "Last 7 days", true, a4Bills(3), 3, {},
         {"BY DAY", "Jan 4, 2025 1 ₹200.00", "Jan 5, 2025 2 ₹400.00"}, {}},
        {"one day of sales has no by-day table",
         [] {
             PeriodSummary s = a4Summary();
             // One day is left, and the by-day table must go even though the case asks for it with
             // true.
             s.byDay.removeLast();
             return s;
         }(),
         "Last 7 days", true, a4Bills(3), 3, {}, {"BILLS (3)"}, {"BY DAY"}},
        {"returns", withReturns(), "This month", true, a4Bills(1), 1, {ret, voidRet},
         {"On khata Items sold Returns (1) Net sales ₹150.00 7 -₹120.00 ₹480.00 Refunds paid ₹100.00", "RETURNS (2)",
          "RET-0007 5 Jan 9:05 AM INV-0042 Cash ₹20.00", "RET-0008 5 Jan 9:05 AM — Cancelled ₹20.00"},
         {}},
        {"a cancelled bill and a due below a paisa", a4Summary(), "This month", true, voidAndTinyDue(), 2, {},
         {"B-VOID", "Cancelled ₹200.00 B-TINY", "Cash ₹100.00 Generated"}, {"₹0.01"}},
        {"a cut list of bills", a4Summary(), "This month", true, a4Bills(30), 4512, {},
         {"BILLS (NEWEST 30 OF 4,512 · THE CSV EXPORT HAS ALL)"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFile pdf(
            a4Pdfs().report(rf::shop(), c.summary, c.period, c.byDay, c.bills, c.billCount, c.returns));
        EXPECT_EQ(pdf.info("Title"), "Sales report " + c.period);
        const QString text = squeezed(pdf.layoutText());
        for (const QString& s : c.shown) EXPECT_TRUE(text.contains(squeezed(s))) << s.toStdString() << "\n" << text.toStdString();
        for (const QString& s : c.absent) EXPECT_FALSE(text.contains(squeezed(s))) << s.toStdString();
    }
}

TEST(PdfA4, LongReportRepeatsHeadsAndRunningHeader) {
    PeriodSummary summary = a4Summary();
    // Agrees with the bill count passed to report, while only 3,000 bills are handed over; the
    // section heading has to give both numbers.
    summary.bills = 4512;
    const PdfFile pdf(a4Pdfs().report(rf::shop(), summary, "December 2024", true, a4Bills(3000), 4512, {}));
    const int pages = pdf.info("Pages").toInt();
    // Makes sure the loop below sees many page breaks, and leaves the exact count open because it
    // depends on row heights.
    ASSERT_GT(pages, 50);
    expectA4Pages(pdf, pages);
    const QString running = "Sree Stores · Sales report · December 2024";
    const QString heads = squeezed("Bill Date & time Customer Paid by Total Due");
    const QStringList texts = pdf.pageTexts(true);
    ASSERT_EQ(texts.size(), pages);
    ps::save(pdf.render(100, 1), "report_a4_page1.png");
    ps::save(pdf.render(100, 2), "report_a4_page2.png");
    // The first page has no running header, so the loop starts at page 2.
    EXPECT_FALSE(texts[0].contains(running));
    EXPECT_TRUE(squeezed(texts[0]).contains(squeezed("BILLS (NEWEST 3,000 OF 4,512 · THE CSV EXPORT HAS ALL)")));
    for (int page = 2; page <= pages; ++page) {
        // The running header, then the table's head row again.
        const QStringList lines = texts[page - 1].trimmed().split('\n', Qt::SkipEmptyParts);
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0].trimmed(), running) << page;
        EXPECT_EQ(squeezed(lines[1]), heads) << page;
    }
    // The list ends with B-3000, so finding it on the last page shows that the end of the list was
    // not lost.
    EXPECT_TRUE(squeezed(texts.last()).contains("B-3000"));
}
TEST(PdfTableCards, PagesAndEveryCodeScansToItsTablesLink) {
    const auto linkFor = [](int n) { return QStringLiteral("https://zarvel.example/m/sree-stores?table=%1").arg(n); };
    // Six cards fill a page: 200 tables take 33 full pages with 198 cards and a 34th page with 2.
    // The cases of 6 and 7 lie on each side of the first page break.
    const struct {
        int tables, pages, lastPageCards;
    } cases[] = {{6, 1, 6}, {7, 2, 1}, {200, 34, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tables);
        const PdfFile pdf(a4Pdfs().tableQrs(rf::shop(), c.tables, true, linkFor));
        ASSERT_EQ(pdf.info("Pages"), QString::number(c.pages));
        EXPECT_EQ(pdf.info("Title"), "Table QR codes");
        EXPECT_TRUE(pdf.tool("pdfinfo", {"-meta"}).contains("<rdf:li>Sree Stores</rdf:li>"));
        // At 72 dpi one pixel is one point, so the codes have to be readable even from a coarse
        // picture.
        const QList<QImage> images = pdf.renderAll(72);
        ASSERT_EQ(images.size(), c.pages);
        for (int page = 1; page <= c.pages; ++page) {
            const QImage& img = images[page - 1];
            if (page == 1 && c.tables == 7) ps::save(img, "table_cards.png");
            const int cards = page == c.pages ? c.lastPageCards : 6;
            // Each of the six cells, read on its own: filled cells in order, then empty ones.
            for (int slot = 0; slot < 6; ++slot) {
                const int w = img.width() / 2, h = img.height() / 3;
                // slot % 2 is the column and slot / 2 the row: slot 3 is the right cell of the
                // second row. Cutting the cell out first ties the code found to this slot.
                const std::optional<ps::QrRead> qr = ps::readQr(img.copy((slot % 2) * w, (slot / 2) * h, w, h));
                if (slot < cards) {
                    ASSERT_TRUE(qr) << "page " << page << " slot " << slot;
                    // Table numbers run on across pages: page 34, slot 1 gives 33 × 6 + 1 + 1 =
                    // 200.
                    EXPECT_EQ(qr->text, linkFor((page - 1) * 6 + slot + 1).toStdString());
                } else {
                    EXPECT_FALSE(qr) << "page " << page << " slot " << slot;
                }
            }
        }
    }
}

TEST(PdfTableCards, TextsOfACard) {
    AppSettings longName = rf::shop();
    longName.profile.businessName = QStringLiteral("Sree Lakshmi Narasimha Vegetarian Family Restaurant and Bakery Tail");
    const PdfFile pdf(a4Pdfs().tableQrs(longName, 2, false, [](int n) { return QStringLiteral("menu.example/t/%1").arg(n); }));
    const QString text = pdf.text();
    EXPECT_TRUE(text.contains("Table 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("Table 2"));
    // The line break in the pattern matters: with false the sentence must end at menu, while true
    // adds the words about ordering, as checked below.
    EXPECT_EQ(text.count("Scan to see the menu\n"), 2);
    EXPECT_TRUE(text.contains("menu.example/t/2"));
    // Each of the two cards keeps the start of the long name, loses its last word and shows one
    // ellipsis for the cut.
    EXPECT_EQ(text.count("Sree Lakshmi Narasimha"), 2);
    EXPECT_FALSE(text.contains("Tail"));
    EXPECT_EQ(text.count("…"), 2);
    EXPECT_TRUE(PdfFile(a4Pdfs().tableQrs(rf::shop(), 1, true, [](int) { return QStringLiteral("https://a.in/m"); }))
                    .text()
                    .contains("Scan to see the menu and order\na.in/m\n"));

    const struct {
        const char* link;
        const char* printed;
    } links[] = {{"https://a.in/m?t=1", "a.in/m?t=1"},
                 {"http://a.in/m", "a.in/m"},
                 {"a.in/m", "a.in/m"},
                 {"HTTPS://a.in", "HTTPS://a.in"},
                 {"ftp://a.in", "ftp://a.in"},
                 {"see https://a.in", "see https://a.in"},
                 {"https://https://a.in", "https://a.in"}};
    for (const auto& l : links) EXPECT_EQ(PdfService::cardLink(l.link), l.printed) << l.link;
}

TEST(PdfTableCards, RefusesNoTablesTooManyAndLinksTooLong) {
    const auto link = [](int) { return QStringLiteral("https://a.in/m"); };
    // The counts just outside the range are tried, 0 and 201. In the third case only table 2 has a
    // link of 5000 characters, more than a QR code can hold, so the message has to name that table
    // and not the first or last.
    const struct {
        int tables;
        std::function<QString(int)> linkFor;
        const char* message;
    } cases[] = {
        {0, link, "Add a table first: there are no tables to make cards for."},
        {201, link, "Cards can be made for at most 200 tables."},
        {3, [](int n) { return n == 2 ? QString(5000, 'x') : QStringLiteral("a"); },
         "The link of table 2 is too long for a QR code."},
    };
    for (const auto& c : cases) {
        try {
            a4Pdfs().tableQrs(rf::shop(), c.tables, true, c.linkFor);
            // ADD_FAILURE does not return, so the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(PdfA4, BlocksOnPages) {
    // Blocks of the heights on pages of 100 points (90 after the first); a negative height
    // is blank space, "h" a table head row, "r" a row of that table, "k" a heading.
    const struct {
        const char* name;
        std::vector<std::pair<char, double>> blocks;
        std::vector<std::vector<std::pair<double, double>>> pages;  // top and shown height of each block
    } cases[] = {
        {"all on one page", {{'b', 40}, {'b', 60}}, {{{0, 40}, {40, 60}}}},
        {"a block that does not fit begins the next page", {{'b', 40}, {'b', 61}}, {{{0, 40}}, {{0, 61}}}},
        {"blank space is dropped at the top of a page",
         {{'b', 80}, {'s', 10}, {'s', 15}, {'b', 20}},
         {{{0, 80}}, {{0, 20}}}},
        {"a heading goes with the block after it", {{'b', 50}, {'k', 20}, {'b', 40}}, {{{0, 50}}, {{0, 20}, {20, 40}}}},
        {"rows after a break follow their head again",
         {{'h', 10}, {'r', 40}, {'r', 40}, {'r', 40}, {'r', 40}},
         {{{0, 10}, {10, 40}, {50, 40}}, {{0, 10}, {10, 40}, {50, 40}}}},
        {"a block taller than a page is cut at its end",
         {{'b', 30}, {'b', 250}, {'b', 10}},
         {{{0, 30}}, {{0, 90}}, {{0, 10}}}},
        {"a cut row keeps its head", {{'h', 10}, {'r', 20}, {'r', 300}}, {{{0, 10}, {10, 20}}, {{0, 10}, {10, 80}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfColumn col(a4Pdfs().fonts(), 100);
        std::shared_ptr<const PdfBlock> head;
        QList<const PdfBlock*> heads;
        for (const auto& [kind, h] : c.blocks) {
            // The painter does nothing because only the layout is tested, but it has to be set: a
            // block without a painter stands for blank space.
            PdfBlock b{h, [](QPainter&, QPointF) {}};
            if (kind == 's') b.paint = nullptr;
            if (kind == 'k' || kind == 'h') b.keepWithNext = true;
            if (kind == 'r') b.head = head;
            // The copy is made after keepWithNext is set, so repeated heads carry the flag too.
            // Later rows share this copy until the next h; an r before any h would get a null
            // head.
            if (kind == 'h') head = std::make_shared<const PdfBlock>(b);
            col.add(b);
        }
        // With a head of 10 and rows of 40, page one stops at 90, since a third row would need
        // 130; page two repeats the head and two rows fill its 90 exactly. The row of 300 gets 90
        // - 10 = 80 under its repeated head, and the rest is cut, not carried over.
        const QList<QList<PdfPlaced>> pages = col.pages(100, 90);
        ASSERT_EQ(pages.size(), qsizetype(c.pages.size()));
        for (std::size_t p = 0; p < c.pages.size(); ++p) {
            // Blank blocks leave no entry here, even at the foot of a page: a space of 10 would
            // still fit after the block of 80, yet page one lists a single block.
            ASSERT_EQ(pages[p].size(), qsizetype(c.pages[p].size())) << "page " << p;
            for (std::size_t i = 0; i < c.pages[p].size(); ++i) {
                EXPECT_DOUBLE_EQ(pages[p][i].top, c.pages[p][i].first) << "page " << p << " block " << i;
                EXPECT_DOUBLE_EQ(pages[p][i].shown, c.pages[p][i].second) << "page " << p << " block " << i;
            }
        }
    }

    // A khata note far taller than a page ends the document's pages rather than looping,
    // and the footer stays clear of it.
    const PdfFile pdf(a4Pdfs().statement(rf::shop(), a4Statement([](CustomerStatement& st) {
        // Payments of 10 and 5 make the balance of -15. The short entry after the huge note checks
        // that a row following a cut one still gets its place, on the last page.
        st.entries << a4Entry(1, "payment", 10, QString(40000, 'w')) << a4Entry(2, "payment", 5, QStringLiteral("last one"));
        st.balance = -15;
    })));
    const int pages = pdf.info("Pages").toInt();
    ASSERT_GE(pages, 2);
    ASSERT_LE(pages, 3);
    expectA4Pages(pdf, pages);
    EXPECT_TRUE(squeezed(pdf.text(pages)).contains("Paymentreceived·lastone"));
    ps::save(pdf.render(60, 2), "statement_cut_row.png");
}
