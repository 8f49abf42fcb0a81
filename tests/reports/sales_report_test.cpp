/*
 * Checks the sales report in three parts: the date range of a period with its label and file name,
 * the CSV file, and the text message. Ranges run from one midnight up to, but not including,
 * another, and the CSV queries take the same kind of range. The CSV cases save bills in a
 * temporary shop database and read them back through the report, while the period and message
 * cases work on plain values. Expected results are written out in full, so a change in wording,
 * rounding, quoting or order fails here.
 */
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "reports/sales_report.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

#include <QSet>

namespace sales_report_test {

using SalesReport::Days;
using SalesReport::Period;
using SalesReport::Range;
using SalesSeed::at;

// ---- Periods

TEST(SalesReportPeriods, RangesLabelsAndStems) {
    // The bounds from and to are timestamps, with to being the first moment after the period. An
    // empty custom means that no days have been picked.
    struct Case {
        const char* name;
        Period period;
        const char* now;
        std::optional<Days> custom;
        const char* from;
        const char* to;
        const char* label;
        const char* stem;
    };
    // The week counts today and the six days before it: on 5 January it starts on 30 December and
    // ends at midnight on the 6th. File stems name the last day included, so that range ends in
    // 2025-01-05, and a single day gives one date. Days picked backwards are put in order, and a
    // custom period with no days falls back to today while its label stays "Custom".
    const Case cases[] = {
        {"today", Period::today, "2025-01-05T15:30:00.000", {}, "2025-01-05T00:00:00.000", "2025-01-06T00:00:00.000",
         "Today, Jan 5, 2025", "2025-01-05"},
        {"today just before midnight", Period::today, "2025-01-05T23:59:59.999", {}, "2025-01-05T00:00:00.000",
         "2025-01-06T00:00:00.000", "Today, Jan 5, 2025", "2025-01-05"},
        {"week across the new year", Period::week, "2025-01-05T00:00:00.000", {}, "2024-12-30T00:00:00.000",
         "2025-01-06T00:00:00.000", "Last 7 days", "2024-12-30_to_2025-01-05"},
        {"December rolls into the next year", Period::month, "2024-12-15T09:00:00.000", {},
         "2024-12-01T00:00:00.000", "2025-01-01T00:00:00.000", "December 2024", "2024-12-01_to_2024-12-31"},
        {"February of a leap year", Period::month, "2024-02-29T09:00:00.000", {}, "2024-02-01T00:00:00.000",
         "2024-03-01T00:00:00.000", "February 2024", "2024-02-01_to_2024-02-29"},
        {"custom single day", Period::custom, "2025-03-01T10:00:00.000", Days{QDate(2025, 1, 5), QDate(2025, 1, 5)},
         "2025-01-05T00:00:00.000", "2025-01-06T00:00:00.000", "5 Jan – Jan 5, 2025", "2025-01-05"},
        {"custom range", Period::custom, "2025-03-01T10:00:00.000", Days{QDate(2025, 1, 5), QDate(2025, 1, 12)},
         "2025-01-05T00:00:00.000", "2025-01-13T00:00:00.000", "5 Jan – Jan 12, 2025", "2025-01-05_to_2025-01-12"},
        {"custom picked backwards", Period::custom, "2025-03-01T10:00:00.000",
         Days{QDate(2025, 1, 12), QDate(2025, 1, 5)}, "2025-01-05T00:00:00.000", "2025-01-13T00:00:00.000",
         "5 Jan – Jan 12, 2025", "2025-01-05_to_2025-01-12"},
        {"custom not yet picked", Period::custom, "2025-03-01T10:00:00.000", {}, "2025-03-01T00:00:00.000",
         "2025-03-02T00:00:00.000", "Custom", "2025-03-01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Range r = SalesReport::range(c.period, at(c.now), c.custom);
        EXPECT_EQ(r, (Range{at(c.from), at(c.to)}));
        // Some labels hold a dash outside ASCII, so the expected bytes are decoded as UTF-8 before
        // comparing.
        EXPECT_EQ(SalesReport::label(c.period, at(c.now), c.custom), QString::fromUtf8(c.label));
        EXPECT_EQ(SalesReport::fileStem(r), c.stem);
    }
    EXPECT_EQ(SalesReport::csvFileName(SalesReport::range(Period::today, at("2025-01-05T10:00:00.000"))),
              "Sales-2025-01-05.csv");
    QStringList chips;
    // Joins the chips in the order of kPeriods, so both the captions and their order are fixed.
    for (Period p : SalesReport::kPeriods) chips << SalesReport::chip(p);
    EXPECT_EQ(chips, (QStringList{"Today", "7 days", "This month", "Custom"}));
}

// ---- The CSV file

Sale bill(const char* no, const char* when, double total, double paid, PaymentMethod method) {
    // One line carries the whole total, and paying less leaves the rest due: 50 with 20 paid shows
    // a balance of 30.00 in the CSV.
    Sale s = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, "Goods", total, 1)}, std::nullopt, paid, when);
    s.billNo = no;
    s.paymentMethod = method;
    return s;
}

TEST(SalesReportCsv, BytesOfEveryKindOfField) {
    TempShop shop;
    const QByteArray file = shop.sync([](Executor& ex) {
        Sale quoted = bill("INV-0001", "2025-01-05T09:05:00.000", 118, 118, PaymentMethod::cash);
        // Holds both a quote and a comma: the quotes are doubled and the whole field is quoted, so
        // the comma does not split the column.
        quoted.customerName = "Ravi \"Bhai\", Kochi";
        quoted.customerPhone = "9000000001";
        quoted.subtotal = 120;
        quoted.discount = 2;
        quoted.taxCgst = 9;
        quoted.taxSgst = 9;
        // Three lines of 40, 60 and 20 make the subtotal of 120, and the discount of 2 brings it
        // to the total of 118. The Items column shows 3.
        quoted.items = {SalesSeed::billLine(std::nullopt, "Tea", 40, 1), SalesSeed::billLine(std::nullopt, "Rice", 60, 1),
                        SalesSeed::billLine(std::nullopt, "Bag", 20, 1)};
        SalesSeed::saveBill(ex, quoted);
        // Text that begins with =, +, - or @ would be run as a formula by a spreadsheet, so the
        // file puts an apostrophe before it. The three odd bills cover all four signs between the
        // number, name and phone fields.
        Sale formula = bill("=1+2", "2025-01-05T13:30:00.000", 50, 20, PaymentMethod::credit);
        formula.customerName = "=HYPERLINK(\"http://x\",\"pay\")";
        formula.customerPhone = "+919000000002";
        SalesSeed::saveBill(ex, formula);
        // Paid 0.50 more than the total: the balance is written as 0.00, not as a negative amount.
        Sale over = bill("-5", "2025-01-05T18:00:00.000", 99.5, 100, PaymentMethod::upi);
        over.customerName = "@home\tTab";
        SalesSeed::saveBill(ex, over);
        const Sale gone = SalesSeed::saveBill(ex, bill("INV-0004", "2025-01-05T20:00:00.000", 10, 10,
                                                       PaymentMethod::mixed));
        // A voided bill stays in the file with its amounts, marked only by its status.
        SalesRepository::voidSale(ex, *gone.id);
        // Falls exactly on the end of the range, which is exclusive, so it must not appear.
        SalesSeed::saveBill(ex, bill("INV-0005", "2025-01-06T00:00:00.000", 10, 10, PaymentMethod::cash));
        return SalesReport::csv(ex, {at("2025-01-05T00:00:00.000"), at("2025-01-06T00:00:00.000")});
    });
    // Rows run from newest to oldest, the reverse of the order in which they were saved. The byte
    // order mark is a literal of its own because a hex escape takes in every hex digit after it
    // and would swallow the B of "Bill".
    EXPECT_EQ(file.toStdString(),
              "\xEF\xBB\xBF"
              "Bill No,Date,Time,Customer,Phone,Items,Subtotal,Discount,CGST,SGST,Total,Paid,Balance,Payment,Status\n"
              "\"INV-0004\",\"2025-01-05\",\"8:00 PM\",\"\",\"\",1,10.00,0.00,0.00,0.00,10.00,10.00,0.00,Mixed,void\n"
              "\"'-5\",\"2025-01-05\",\"6:00 PM\",\"'@home\tTab\",\"\",1,99.50,0.00,0.00,0.00,99.50,100.00,0.00,UPI,"
              "completed\n"
              "\"'=1+2\",\"2025-01-05\",\"1:30 PM\",\"'=HYPERLINK(\"\"http://x\"\",\"\"pay\"\")\",\"'+919000000002\","
              "1,50.00,0.00,0.00,0.00,50.00,20.00,30.00,Khata,completed\n"
              "\"INV-0001\",\"2025-01-05\",\"9:05 AM\",\"Ravi \"\"Bhai\"\", Kochi\",\"9000000001\",3,120.00,2.00,9.00,"
              "9.00,118.00,118.00,0.00,Cash,completed\n");
}

TEST(SalesReportCsv, ReadsEveryPageOnceAcrossTheBoundary) {
    TempShop shop;
    // Lives outside the loop, as the shop does: the second round keeps the first round's bills and
    // adds just one more.
    int saved = 0;
    // The two sizes around the boundary: exactly one full page, and one bill more than that.
    for (const int bills : {SalesReport::kCsvPage, SalesReport::kCsvPage + 1}) {
        SCOPED_TRACE(bills);
        const Range day{at("2025-01-05T00:00:00.000"), at("2025-01-06T00:00:00.000")};
        QList<qsizetype> pages;
        QList<Sale> all;
        QByteArray file;
        shop.sync([&](Executor& ex) {
            ex.transaction([&saved, bills](Executor& tx) {
                // Many bills share a minute, so the order rests on the id as well.
                Cursor st = tx.prepare(QStringLiteral("INSERT INTO sales (bill_no, created_at, total) VALUES (?, ?, 10)"));
                for (; saved < bills; ++saved) {
                    // The statement is prepared once and reset before each new set of values is
                    // bound.
                    st.reset();
                    // A hundred bills in a row get the same minute: number 250 is at 10:02. The
                    // remainder keeps the minute below 60, so past 6000 bills the times start
                    // over.
                    st.bindAll({QStringLiteral("INV-%1").arg(saved),
                                QStringLiteral("2025-01-05T10:%1:00.000").arg(saved / 100 % 60, 2, 10, QLatin1Char('0'))});
                    st.step();
                }
            });
            // The callback is also given an empty page. With exactly kCsvPage bills the sizes are
            // kCsvPage and 0, and with one more they are kCsvPage and 1.
            SalesReport::eachPage(ex, day, [&](const QList<Sale>& page) {
                pages << page.size();
                all << page;
            });
            if (bills > SalesReport::kCsvPage) file = SalesReport::csv(ex, day);
        });
        // A full page asks for the next one; a short one ends the reading.
        EXPECT_EQ(pages, (QList<qsizetype>{SalesReport::kCsvPage, bills - SalesReport::kCsvPage}));
        ASSERT_EQ(all.size(), bills);
        // With the total already matched, as many distinct ids as bills means that no bill was
        // read twice and none skipped at the page boundary.
        QSet<qint64> ids;
        for (const Sale& s : all) ids.insert(*s.id);
        EXPECT_EQ(ids.size(), bills);
        // Each bill must be older than the one before it or, at the same time, have a lower id.
        // This covers the step from one page to the next, since the pages were joined in the order
        // they came.
        for (qsizetype i = 1; i < all.size(); ++i) {
            const bool ordered = all[i - 1].createdAt > all[i].createdAt ||
                                 (all[i - 1].createdAt == all[i].createdAt && *all[i - 1].id > *all[i].id);
            ASSERT_TRUE(ordered) << "at " << i;
        }
        if (bills > SalesReport::kCsvPage) {
            // One line break for the header and one for each bill; no field of these bills
            // contains a break of its own.
            EXPECT_EQ(file.count('\n'), bills + 1);
        }
    }
}

// ---- The text message

PeriodSummary fullSummary() {
    // The figures agree with each other so that derived lines can be checked: 1200 collected and
    // 300 on credit make 1500, and 1500 over 3 bills is an average of 500.
    PeriodSummary s;
    s.bills = 3;
    s.revenue = 1500;
    s.collected = 1200;
    s.credit = 300;
    s.due = 300;
    s.tax = 72.5;
    s.discount = 15;
    s.items = 7;
    s.byMethod = {{PaymentMethod::cash, 2, 1200}, {PaymentMethod::credit, 1, 300}};
    s.byStaff = {{"Ravi", 2, 1000}, {"Amy", 1, 500}};
    // Seven items, while the message lists five, so the cut is visible. Quantities alternate
    // between fractions and whole numbers: 1.5 is printed as 1.50, but 3 without decimals.
    for (int i = 1; i <= 7; ++i) s.topItems.append({QStringLiteral("Item %1").arg(i), 1.5 * i, 100.0 * (8 - i)});
    s.returns.count = 2;
    s.returns.total = 250;
    // Cash and UPI count as refunds paid, 100 + 50 = 150. The 100 put on khata is left out of that
    // line but still lowers net sales, 1500 - 250 = 1250.
    s.returns.byMethod = {{RefundMethod::cash, 100}, {RefundMethod::upi, 50}, {RefundMethod::khata, 100}};
    return s;
}

TEST(SalesReportText, Messages) {
    struct Case {
        const char* name;
        PeriodSummary summary;
        const char* shop;
        const char* expected;
    };
    // Same sales with the optional parts emptied: the tax, discount, staff and item lines must
    // vanish along with their separators.
    PeriodSummary noRefunds = fullSummary();
    // The whole return goes to khata, so the refunds paid line drops out while net sales stay at
    // 1250.
    noRefunds.returns.byMethod = {{RefundMethod::khata, 250}};
    noRefunds.byStaff.clear();
    noRefunds.topItems.clear();
    noRefunds.tax = 0;
    noRefunds.discount = 0;
    // The last case has no bills, so the average must come out as 0.00 without dividing by zero.
    // Its shop name is only spaces and is replaced by a default heading, and with no returns the
    // net sales line is left out too.
    const Case cases[] = {
        {"everything", fullSummary(), "Anand Stores",
         "*Anand Stores* — Sales report\nToday, Jan 5, 2025\n------------------------\n"
         "Sales: ₹1,500.00 (3 bills, 7 items)\nCollected: ₹1,200.00\nOn khata: ₹300.00\nAvg bill: ₹500.00\n"
         "GST collected: ₹72.50\nDiscounts: ₹15.00\n"
         "Returns: ₹250.00 (2)\nRefunds paid: ₹150.00\nNet sales: ₹1,250.00\n"
         "------------------------\nCash: ₹1,200.00 (2)\nKhata: ₹300.00 (1)\n"
         "------------------------\nBy staff:\n• Ravi — ₹1,000.00 (2)\n• Amy — ₹500.00 (1)\n"
         "------------------------\nTop items:\n• Item 1 — 1.50 — ₹700.00\n• Item 2 — 3 — ₹600.00\n"
         "• Item 3 — 4.50 — ₹500.00\n• Item 4 — 6 — ₹400.00\n• Item 5 — 7.50 — ₹300.00\n"
         "_Generated by zarvel_\n"},
        {"returns refunded to khata only, no staff or items", noRefunds, "Anand Stores",
         "*Anand Stores* — Sales report\nToday, Jan 5, 2025\n------------------------\n"
         "Sales: ₹1,500.00 (3 bills, 7 items)\nCollected: ₹1,200.00\nOn khata: ₹300.00\nAvg bill: ₹500.00\n"
         "Returns: ₹250.00 (2)\nNet sales: ₹1,250.00\n"
         "------------------------\nCash: ₹1,200.00 (2)\nKhata: ₹300.00 (1)\n"
         "_Generated by zarvel_\n"},
        {"nothing sold, no shop name", PeriodSummary{}, "  ",
         "*zarvel* — Sales report\nToday, Jan 5, 2025\n------------------------\n"
         "Sales: ₹0.00 (0 bills, 0 items)\nCollected: ₹0.00\nOn khata: ₹0.00\nAvg bill: ₹0.00\n"
         "_Generated by zarvel_\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SalesReport::text(c.summary, QString::fromUtf8(c.shop), "Today, Jan 5, 2025").toStdString(),
                  c.expected);
    }
}

}  // namespace sales_report_test
