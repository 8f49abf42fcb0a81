// The month's GSTR-1 read from bills and returns saved through the repositories.
#include "gst/gst_report.h"

#include "gst_fixtures.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <functional>
#include <vector>

namespace gst_report_test {

using namespace GstSeed;

// One string with line breaks lets a failed EXPECT_EQ show the differing lines instead of two long
// lists.
std::string text(const QStringList& lines) { return lines.join('\n').toStdString(); }

Gstr1 march(Executor& ex, const QString& state = QStringLiteral("Kerala")) {
    return GstReport::build(ex, kMarch, state, kApril);
}

// perLine first gives a line its part of the discounted subtotal, then takes the tax out of it or
// adds it on top, and finally scales the results to the stored figures where there are any. The
// expected values below follow these steps one by one.
TEST(GstReportSplit, LinesShareTheDocumentsFiguresOut) {
    const QList<GstLine> lines = {{"1006", 100, "Rice", 2, 5, "kg"}, {"3401", 200, "Soap", 1, 18, "pc"}};
    // Unscaled shares of a 10 % discount.
    const double t5 = 90 / 1.05, t18 = 180 / 1.18;
    // Shares scaled to a stored taxable value of 237 and tax of 63 (without discount).
    const double raw5 = 100 / 1.05, raw18 = 200 / 1.18;
    // Taxable value and tax have separate factors. The raw taxable values add up to about 264.73,
    // so k is about 0.895; the raw taxes add up to about 35.27, so kt is about 1.786. The scaled
    // lines then sum to 237 and 63.
    const double k = 237 / (raw5 + raw18), kt = 63 / ((100 - raw5) + (200 - raw18));
    const SqlValue null;
    struct Case {
        const char* what;
        GstDocFigures doc;
        QList<LineSplit> want;  // rate, tax, taxable
    };
    // The arguments of read are subtotal, discount, taxable value, CGST, SGST and
    // prices_include_tax. A taxable value or tax stored as 0 or NULL turns off the scaling of that
    // figure alone. Exclusive prices put the tax on top: 5 % of 90 is 4.5 and 18 % of 180 is 32.4.
    // A subtotal of zero or less leaves nothing to share by, so the lines keep their rates with
    // zero amounts.
    const std::vector<Case> cases = {
        {"inclusive prices, 10 % discount, nothing stored",
         GstDocFigures::read(300.0, 30.0, 0.0, 0.0, 0.0, 1), {{5, 90 - t5, t5}, {18, 180 - t18, t18}}},
        {"null prices_include_tax reads as inclusive",
         GstDocFigures::read(300.0, 30.0, null, null, null, null), {{5, 90 - t5, t5}, {18, 180 - t18, t18}}},
        {"exclusive prices", GstDocFigures::read(300.0, 30.0, 0.0, 0.0, 0.0, 0), {{5, 4.5, 90}, {18, 32.4, 180}}},
        {"scaled to the stored taxable value and tax", GstDocFigures::read(300.0, 0.0, 237.0, 31.5, 31.5, 1),
         {{5, (100 - raw5) * kt, raw5 * k}, {18, (200 - raw18) * kt, raw18 * k}}},
        {"only the tax stored: taxable values unscaled", GstDocFigures::read(300.0, 0.0, 0.0, 31.5, 31.5, 1),
         {{5, (100 - raw5) * kt, raw5}, {18, (200 - raw18) * kt, raw18}}},
        {"subtotal 0: nothing, whatever is stored", GstDocFigures::read(0.0, 0.0, 250.0, 9.0, 9.0, 1),
         {{5, 0, 0}, {18, 0, 0}}},
        {"negative subtotal: nothing", GstDocFigures::read(-50.0, 0.0, 250.0, 9.0, 9.0, 1), {{5, 0, 0}, {18, 0, 0}}},
        {"null figures: nothing", GstDocFigures::read(null, null, null, null, null, null), {{5, 0, 0}, {18, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<LineSplit> got = GstReportProbe::perLine(lines, c.doc);
        // Has to stop the case here, because the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.want.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            // Rates are passed through and must match exactly, while the amounts come from
            // divisions and get a tolerance.
            EXPECT_EQ(got[i].rate, c.want[i].rate);
            EXPECT_NEAR(got[i].taxable, c.want[i].taxable, 1e-9);
            EXPECT_NEAR(got[i].tax, c.want[i].tax, 1e-9);
        }
    }

    // Per rate, ascending, whatever the line order.
    const QList<RateAmount> rates =
        GstReportProbe::split({{18, 1, 10}, {5, 0.5, 10}, {18, 2, 20}, {0, 0, 7}});
    // The braces hold rate, tax and taxable value in that order. The two 18 % lines merge into 10
    // + 20 = 30 taxable and 1 + 2 = 3 tax, and the 0 % line keeps a group of its own although it
    // bears no tax.
    ASSERT_EQ(rates.size(), 3);
    EXPECT_EQ(rates[0].rate, 0);
    EXPECT_EQ(rates[1].rate, 5);
    EXPECT_EQ(rates[2].rate, 18);
    EXPECT_DOUBLE_EQ(rates[2].taxable, 30);
    EXPECT_DOUBLE_EQ(rates[2].tax, 3);
}

// A number is cut at its last run of digits: the text before it names the series, and the digits
// read as a number give the place within it. INV-B-0012 thus belongs to "INV-B-" with 12, and
// INV-0004 to "INV-" with 4.
TEST(GstReportSeries, NumbersGroupByPrefixAndOrderByTheirDigits) {
    const QString nature = QStringLiteral("Invoices for outward supply");
    struct Case {
        const char* what;
        QStringList numbers;
        QList<bool> isVoid;
        QStringList want;  // from|to|total|cancelled per series
    };
    // An empty flag list means that all numbers are live. The twenty-digit number exceeds a 64-bit
    // integer, so it counts as 0, sorts before N-5 and becomes the start of its series. Repeated
    // numbers are counted as often as they come, as X twice gives 2; an edited bill's number must
    // therefore be made single before it gets to this step.
    const std::vector<Case> cases = {
        {"numeric order, not text order", {"INV-10", "INV-9", "INV-11"}, {}, {"INV-9|INV-11|3|0"}},
        {"two prefixes, A- first", {"B-1", "A-1", "B-2"}, {false, true, false}, {"A-1|A-1|1|1", "B-1|B-2|2|0"}},
        {"no digits: its own prefix", {"X", "X"}, {true}, {"X|X|2|1"}},
        {"only the last run of digits counts", {"INV-B-0012", "INV-B-0003", "INV-0004"}, {},
         {"INV-0004|INV-0004|1|0", "INV-B-0003|INV-B-0012|2|0"}},
        {"digits too long to read count as 0", {"N-5", "N-99999999999999999999"}, {},
         {"N-99999999999999999999|N-5|2|0"}},
        {"blank numbers form one series", {"", ""}, {}, {"||2|0"}},
        {"none", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList got;
        for (const DocRow& r : GstReportProbe::series(nature, c.numbers, c.isVoid)) {
            EXPECT_EQ(r.nature, nature);
            got << QStringLiteral("%1|%2|%3|%4").arg(r.from, r.to).arg(r.total).arg(r.cancelled);
        }
        EXPECT_EQ(text(got), text(c.want));
    }
}

// Each case saves what it needs in a fresh shop and compares the whole March report.
TEST(GstReportBuild, EdgeCasesOfTheMonth) {
    // want holds the full output of describe, so a table that is not mentioned must be empty in
    // the report.
    struct Case {
        const char* what;
        std::function<void(Executor&, const Products&)> setUp;
        QStringList want;
    };
    // The prices in these cases give round figures with tax included: 52.5 at 5 % is 50 + 2.50,
    // Soap's 118 at 18 % is 100 + 18, Pen's 56 at 12 % is 50 + 6, and 21 at 5 % is 20 + 1. Two
    // units of rice thus make 100 taxable and 105 in total.
    auto riceLine = [](const Products& p, double qty) { return line(p.rice, "Rice", 52.5, qty, 5, "kg"); };
    const QString counts0 = "counts gst=0 b2b=0 cancelled=0 notes=0 noHsn=0 badGstin=0";
    // The set-up functions hold riceLine by reference and run in the loop further down, so both
    // must stay in this scope.
    const std::vector<Case> cases = {
        {"a bill without GST is only in the register, with its amount and nothing taxable",
         [&](Executor& ex, const Products& p) { saveBill(ex, {riceLine(p, 2)}, {.gst = false}); },
         {counts0, "sales 0.00 0.00 0.00 returns 0.00 0.00 0.00",
          "reg INV-0001 live [noGst=105.00] 0.00 0.00 105.00 cash nogst "}},
        {"a live GST bill without lines counts its value only",
         [&](Executor& ex, const Products& p) {
             // The bill is saved whole first, so its header keeps the total of 105.00 and the tax
             // of 2.50 + 2.50.
             const Sale b = saveBill(ex, {riceLine(p, 2)});
             // With the item rows gone, the register still shows the header's tax, but the month's
             // taxable value and tax are summed from lines and stay at 0.00. The invoice series
             // still counts the number.
             ex.execute("DELETE FROM sale_items WHERE sale_id = ?", {*b.id});
         },
         {"counts gst=1 b2b=0 cancelled=0 notes=0 noHsn=0 badGstin=0",
          "sales 0.00 0.00 105.00 returns 0.00 0.00 0.00", "reg INV-0001 live [] 2.50 2.50 105.00 cash gst ",
          "doc Invoices for outward supply|INV-0001|INV-0001|1|0"}},
        {"a cancelled GST bill: register, invoice series and cancelled bills only",
         [&](Executor& ex, const Products& p) { SalesRepository::voidSale(ex, *saveBill(ex, {riceLine(p, 2)}).id); },
         {"counts gst=0 b2b=0 cancelled=1 notes=0 noHsn=0 badGstin=0", "sales 0.00 0.00 0.00 returns 0.00 0.00 0.00",
          "reg INV-0001 void [5=100.00] 2.50 2.50 105.00 cash gst ",
          "doc Invoices for outward supply|INV-0001|INV-0001|1|1"}},
        {"an edited bill: its number counts once, by its latest version",
         [&](Executor& ex, const Products& p) {
             const Sale first = saveBill(ex, {riceLine(p, 2)});
             // The first version stays behind as a void bill under the same number, hence two
             // register rows for INV-0001. The number's latest version is live, so the bill counts
             // neither as cancelled nor twice in the series.
             SalesRepository::replace(ex, *first.id, billDraft({riceLine(p, 4)}), "INV-");
         },
         {"counts gst=1 b2b=0 cancelled=0 notes=0 noHsn=0 badGstin=0",
          "sales 200.00 10.00 210.00 returns 0.00 0.00 0.00",
          "reg INV-0001 void [5=100.00] 2.50 2.50 105.00 cash gst ",
          "reg INV-0001 live [5=200.00] 5.00 5.00 210.00 cash gst ", "b2cs 32-Kerala|5|200.00|10.00",
          "hsnB2c 1006|Rice|KGS|5|4|200.00|10.00", "doc Invoices for outward supply|INV-0001|INV-0001|1|0"}},
        {"returns above the month's sales leave negative B2CS and HSN rows",
         [&](Executor& ex, const Products& p) {
             // February's bill takes INV-0001 but lies before the month, so the March series
             // starts at INV-0002.
             const Sale feb = saveBill(ex, {riceLine(p, 4), line(p.soap, "Soap", 118, 1, 18)},
                                       {.createdAt = "2025-02-20T10:00:00.000"});
             saveBill(ex, {riceLine(p, 1)});
             // Returns count in the month of the return, not of the bill. Three units of rice and
             // one soap give 150 + 100 = 250 taxable and 7.50 + 18 = 25.50 tax. Against one unit
             // of rice sold in March, rice ends at 50 - 150 = -100 with quantity 1 - 3 = -2, and
             // soap at -100 with quantity -1.
             returnOf(ex, feb, {{0, 3}, {1, 1}});
         },
         {"counts gst=1 b2b=0 cancelled=0 notes=1 noHsn=0 badGstin=0",
          "sales 50.00 2.50 52.50 returns 250.00 25.50 275.50",
          "reg INV-0002 live [5=50.00] 1.25 1.25 52.50 cash gst ", "b2cs 32-Kerala|5|-100.00|-5.00",
          "b2cs 32-Kerala|18|-100.00|-18.00", "hsnB2c 1006|Rice|KGS|5|-2|-100.00|-5.00",
          "hsnB2c 3401|Soap|NOS|18|-1|-100.00|-18.00", "doc Invoices for outward supply|INV-0002|INV-0002|1|0",
          "doc Credit Note|RET-0001|RET-0001|1|0"}},
        {"a cancelled return is only a cancelled credit note; the next return keeps its own lines",
         [&](Executor& ex, const Products& p) {
             const Sale b = saveBill(ex, {riceLine(p, 2), line(p.soap, "Soap", 118, 1, 18)});
             // The void return brings no amounts, yet its number stays in the credit note series,
             // which therefore ends as 2 documents with 1 cancelled.
             ReturnRepository::voidIn(ex, *returnOf(ex, b, {{0, 1}}).id);
             // Takes back the soap alone. If the void return's rice line slipped into this one,
             // the 5 % rows would drop from 100.00 to 50.00. The 18 % rows stay in the tables at
             // 0.00 instead of disappearing.
             returnOf(ex, b, {{1, 1}}, "2025-03-21T12:00:00.000");
         },
         {"counts gst=1 b2b=0 cancelled=0 notes=1 noHsn=0 badGstin=0",
          "sales 200.00 23.00 223.00 returns 100.00 18.00 118.00",
          "reg INV-0001 live [5=100.00 18=100.00] 11.50 11.50 223.00 cash gst ", "b2cs 32-Kerala|5|100.00|5.00",
          "b2cs 32-Kerala|18|0.00|0.00", "hsnB2c 1006|Rice|KGS|5|2|100.00|5.00", "hsnB2c 3401|Soap|NOS|18|0|0.00|0.00",
          "doc Invoices for outward supply|INV-0001|INV-0001|1|0", "doc Credit Note|RET-0001|RET-0002|2|1"}},
        {"bills saved out of time order, two at one moment: each keeps its own lines",
         [&](Executor& ex, const Products& p) {
             // Saved first but dated 10 March by default, so the register lists it last. The two
             // bills of 5 March share one moment and appear in the order they were saved. Every
             // bill here has a different rate, so lines attached to the wrong bill would show at
             // once in the brackets.
             saveBill(ex, {riceLine(p, 1)});
             saveBill(ex, {line(p.soap, "Soap", 118, 1, 18)}, {.createdAt = "2025-03-05T09:00:00.000"});
             saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)}, {.createdAt = "2025-03-05T09:00:00.000"});
         },
         {"counts gst=3 b2b=0 cancelled=0 notes=0 noHsn=0 badGstin=0",
          "sales 200.00 26.50 226.50 returns 0.00 0.00 0.00",
          "reg INV-0002 live [18=100.00] 9.00 9.00 118.00 cash gst ",
          "reg INV-0003 live [12=50.00] 3.00 3.00 56.00 cash gst ",
          "reg INV-0001 live [5=50.00] 1.25 1.25 52.50 cash gst ", "b2cs 32-Kerala|5|50.00|2.50",
          "b2cs 32-Kerala|12|50.00|6.00", "b2cs 32-Kerala|18|100.00|18.00", "hsnB2c 1006|Rice|KGS|5|1|50.00|2.50",
          "hsnB2c 3401|Soap|NOS|18|1|100.00|18.00", "hsnB2c 9608|Pen|NOS|12|1|50.00|6.00",
          "doc Invoices for outward supply|INV-0001|INV-0003|3|0"}},
        {"a deleted product keeps its HSN code; an open item has none, counted for bills only",
         [&](Executor& ex, const Products& p) {
             // The open item has no product id and so no HSN code. The bill makes 100 + 100 + 20 =
             // 220 taxable.
             const Sale b = saveBill(ex, {riceLine(p, 2), line(p.soap, "Soap", 118, 1, 18),
                                          line(std::nullopt, "Chai", 21, 1, 5)});
             // Returns 50 of rice and 20 of Chai, 70 in all. Chai ends at quantity 0 in a row that
             // remains, and its returned line does not raise noHsn, which stays at 1.
             returnOf(ex, b, {{0, 1}, {2, 1}});
             // Runs after the bill and the return are saved. The report must still find 1006 for
             // the old lines, unlike in the next case, where the product's row itself is removed.
             ProductRepository::deleteOne(ex, p.rice);
         },
         {"counts gst=1 b2b=0 cancelled=0 notes=1 noHsn=1 badGstin=0",
          "sales 220.00 24.00 244.00 returns 70.00 3.50 73.50",
          "reg INV-0001 live [5=120.00 18=100.00] 12.00 12.00 244.00 cash gst ", "b2cs 32-Kerala|5|50.00|2.50",
          "b2cs 32-Kerala|18|100.00|18.00", "hsnB2c |Chai|NOS|5|0|0.00|0.00", "hsnB2c 1006|Rice|KGS|5|1|50.00|2.50",
          "hsnB2c 3401|Soap|NOS|18|1|100.00|18.00", "doc Invoices for outward supply|INV-0001|INV-0001|1|0",
          "doc Credit Note|RET-0001|RET-0001|1|0"}},
        {"a line whose product row is gone has no HSN code",
         [&](Executor& ex, const Products& p) {
             saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)});
             // Goes past the repository to remove the row itself. Name, unit and rate still come
             // through from the bill's line, so only the code is blank and the line counts as one
             // without HSN.
             ex.execute("DELETE FROM products WHERE id = ?", {p.pen});
         },
         {"counts gst=1 b2b=0 cancelled=0 notes=0 noHsn=1 badGstin=0",
          "sales 50.00 6.00 56.00 returns 0.00 0.00 0.00",
          "reg INV-0001 live [12=50.00] 3.00 3.00 56.00 cash gst ", "b2cs 32-Kerala|12|50.00|6.00",
          "hsnB2c |Pen|NOS|12|1|50.00|6.00", "doc Invoices for outward supply|INV-0001|INV-0001|1|0"}},
        {"exclusive prices with a discount, a line without HSN code, bounds of the month",
         [&](Executor& ex, const Products& p) {
             // Both lines come to 100, so the discount of 20 takes 10 from either and leaves 90
             // each. Tax goes on top: 16.20 at 18 % and 10.80 at 12 %, which is 27 in all, 13.50
             // of it CGST, for a total of 207.
             saveBill(ex, {line(p.soap, "Soap", 100, 1, 18), line(p.pen, "Pen", 50, 2, 12)},
                      {.createdAt = "2025-03-01T00:00:00.000", .inclusive = false, .discount = 20,
                       .method = PaymentMethod::upi});
             // The last millisecond of March still belongs to the month.
             saveBill(ex, {line(p.tea, "Tea", 21, 1, 5)}, {.createdAt = "2025-03-31T23:59:59.999"});
             // This bill and the next lie just outside, one at the exclusive end and one a
             // millisecond before the start. Neither reaches the register or the series, which
             // ends at INV-0002.
             saveBill(ex, {line(p.tea, "Tea", 21, 1, 5)}, {.createdAt = "2025-04-01T00:00:00.000"});
             saveBill(ex, {line(p.tea, "Tea", 21, 1, 5)}, {.createdAt = "2025-02-28T23:59:59.999"});
         },
         {"counts gst=2 b2b=0 cancelled=0 notes=0 noHsn=1 badGstin=0",
          "sales 200.00 28.00 228.00 returns 0.00 0.00 0.00",
          "reg INV-0001 live [12=90.00 18=90.00] 13.50 13.50 207.00 upi gst ",
          "reg INV-0002 live [5=20.00] 0.50 0.50 21.00 cash gst ", "b2cs 32-Kerala|5|20.00|1.00",
          "b2cs 32-Kerala|12|90.00|10.80", "b2cs 32-Kerala|18|90.00|16.20", "hsnB2c |Tea|NOS|5|1|20.00|1.00",
          "hsnB2c 3401|Soap|NOS|18|1|90.00|16.20", "hsnB2c 9608|Pen|NOS|12|2|90.00|10.80",
          "doc Invoices for outward supply|INV-0001|INV-0002|2|0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new shop per case makes the numbers start again at INV-0001 and RET-0001, as the
        // expected texts assume.
        TempShop shop;
        const Gstr1 g = shop.sync([&](Executor& ex) {
            const Products p(ex);
            c.setUp(ex, p);
            return march(ex);
        });
        EXPECT_EQ(text(describe(g)), text(c.want));
        EXPECT_EQ(g.placeOfSupply, "32-Kerala");
        // describe prints neither bound of the month, so they are checked here.
        EXPECT_EQ(g.from, kMarch);
        EXPECT_EQ(g.to, kApril);
    }
}

TEST(GstReportBuild, RegisteredBuyersGiveB2bAndCreditNoteRows) {
    TempShop shop;
    const Gstr1 g = shop.sync([](Executor& ex) {
        const Products p(ex);
        const QList<CartLine> two = {line(p.rice, "Rice", 52.5, 2, 5, "kg"), line(p.soap, "Soap", 118, 1, 18)};
        // The GSTIN is stored in small letters with blanks around it. The register shows it as
        // stored, while the B2B and credit note rows show it trimmed and in capitals. Its first
        // two digits, 29, give the place of supply, Karnataka.
        const Sale anand = saveBill(ex, two, {.customerName = QStringLiteral("Anand Traders"),
                                              .gstin = QStringLiteral(" 29abcde1234f1z5 ")});
        // A valid GSTIN is enough for a B2B row; the missing name simply leaves that column blank.
        const Sale unnamed = saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)},
                                      {.createdAt = "2025-03-11T10:00:00.000", .gstin = QStringLiteral("32ABCDE1234F1Z5")});
        // A text that is no GSTIN raises badGstin, and the bill is reported among the buyers
        // without registration: it makes the one B2CS row and the one hsnB2c row.
        saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)},
                 {.createdAt = "2025-03-12T10:00:00.000", .customerName = QStringLiteral("Bad Id"),
                  .gstin = QStringLiteral("GST-PENDING")});
        // Position 1 is the soap, so the credit note has a single 18 % row worth 118.00. The
        // return has no name of its own and takes the bill's.
        returnOf(ex, anand, {{1, 1}});
        // The name given with the return is used, as the bill has none.
        returnOf(ex, unnamed, {{0, 1}}, "2025-03-21T12:00:00.000", QStringLiteral("Ravi"));
        const Sale nobody = saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)},
                                     {.createdAt = "2025-03-13T10:00:00.000", .gstin = QStringLiteral("32ABCDE1234F1Z5")});
        // Neither the bill nor the return has a name here, so the credit note row leaves it blank.
        returnOf(ex, nobody, {{0, 1}}, "2025-03-22T12:00:00.000");
        return march(ex);
    });
    // The first bill has two rates and gives two B2B rows, both with the full invoice value of
    // 223.00, so that column must not be added up over rows. Sales are 200 + 3 * 50 = 350 taxable,
    // and returns 100 + 50 + 50 = 200. Both pens sold to registered buyers came back, which leaves
    // their HSN row at zero.
    const QStringList want = {
        "counts gst=4 b2b=3 cancelled=0 notes=3 noHsn=0 badGstin=1",
        "sales 350.00 41.00 391.00 returns 200.00 30.00 230.00",
        "reg INV-0001 live [5=100.00 18=100.00] 11.50 11.50 223.00 cash gst  29abcde1234f1z5 ",
        "reg INV-0002 live [12=50.00] 3.00 3.00 56.00 cash gst 32ABCDE1234F1Z5",
        "reg INV-0003 live [12=50.00] 3.00 3.00 56.00 cash gst GST-PENDING",
        "reg INV-0004 live [12=50.00] 3.00 3.00 56.00 cash gst 32ABCDE1234F1Z5",
        "b2b 29ABCDE1234F1Z5|Anand Traders|INV-0001|2025-03-10T10:00:00.000|223.00|29-Karnataka|5|100.00",
        "b2b 29ABCDE1234F1Z5|Anand Traders|INV-0001|2025-03-10T10:00:00.000|223.00|29-Karnataka|18|100.00",
        "b2b 32ABCDE1234F1Z5||INV-0002|2025-03-11T10:00:00.000|56.00|32-Kerala|12|50.00",
        "b2b 32ABCDE1234F1Z5||INV-0004|2025-03-13T10:00:00.000|56.00|32-Kerala|12|50.00",
        "b2cs 32-Kerala|12|50.00|6.00",
        "cdnr 29ABCDE1234F1Z5|Anand Traders|RET-0001|2025-03-20T12:00:00.000|118.00|29-Karnataka|18|100.00",
        "cdnr 32ABCDE1234F1Z5|Ravi|RET-0002|2025-03-21T12:00:00.000|56.00|32-Kerala|12|50.00",
        "cdnr 32ABCDE1234F1Z5||RET-0003|2025-03-22T12:00:00.000|56.00|32-Kerala|12|50.00",
        "hsnB2b 1006|Rice|KGS|5|2|100.00|5.00",
        "hsnB2b 3401|Soap|NOS|18|0|0.00|0.00",
        "hsnB2b 9608|Pen|NOS|12|0|0.00|0.00",
        "hsnB2c 9608|Pen|NOS|12|1|50.00|6.00",
        "doc Invoices for outward supply|INV-0001|INV-0004|4|0",
        "doc Credit Note|RET-0001|RET-0003|3|0",
    };
    EXPECT_EQ(text(describe(g)), text(want));
}

// Lines of different stored units and HSN texts that file as one HSN code and unit code
// add up in one row per summary, described by the first line counted into it there; a
// cancelled bill's lines count nowhere.
TEST(GstReportBuild, LinesFiledAsOneHsnRowAddUpUnderTheFirstCountedName) {
    TempShop shop;
    const Gstr1 g = shop.sync([](Executor& ex) {
        const Products p(ex);
        // Differs from Pen in both stored texts, with a blank before the code and "each" as the
        // unit, yet both products file as 9608 and NOS at 12 %.
        const qint64 refill = Products::add(ex, "Refill", QStringLiteral(" 9608"), 12, "each");
        // Carries the earliest time of the three bills, so if void lines were counted its name
        // would head the row.
        SalesRepository::voidSale(ex, *saveBill(ex, {line(refill, "Cancelled refill", 56, 1, 12, "each")}).id);
        // Pen comes first here and names the B2C row. With the return below, the quantity is 1 + 2
        // - 1 = 2 and the taxable value 50 + 100 - 50 = 100.
        const Sale counter = saveBill(ex, {line(p.pen, "Pen", 56, 1, 12), line(refill, "Refill", 56, 2, 12, "each")},
                                      {.createdAt = "2025-03-11T10:00:00.000"});
        // The same goods in reverse order for a registered buyer: this summary has its own first
        // line, so its row is called Refill.
        saveBill(ex, {line(refill, "Refill", 56, 1, 12, "each"), line(p.pen, "Pen", 56, 1, 12)},
                 {.createdAt = "2025-03-12T10:00:00.000", .gstin = QStringLiteral("32ABCDE1234F1Z5")});
        returnOf(ex, counter, {{1, 1}});
        return march(ex);
    });
    QStringList hsn;
    for (const QString& l : describe(g))
        if (l.startsWith("hsn")) hsn << l;
    EXPECT_EQ(text(hsn), text({"hsnB2b 9608|Refill|NOS|12|2|100.00|12.00", "hsnB2c 9608|Pen|NOS|12|2|100.00|12.00"}));
    // Checked apart because the filter above drops the line with the counts.
    EXPECT_EQ(g.linesWithoutHsn, 0);
}

TEST(GstReportBuild, AForeignStateCodeTakesTheShopsPlaceOfSupply) {
    TempShop shop;
    const auto [tamil, blank] = shop.sync([](Executor& ex) {
        const Products p(ex);
        // No state goes with the leading 99, so the place of supply cannot come from this GSTIN.
        const Sale b = saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)},
                                {.customerName = QStringLiteral("Kumar"), .gstin = QStringLiteral("99ABCDE1234F1Z5")});
        returnOf(ex, b, {{0, 1}});
        // Builds two reports from the same rows: the shop's state is an argument of the build and
        // not part of the saved bills.
        return std::pair{march(ex, QStringLiteral("Tamil Nadu")), march(ex, QString())};
    });
    EXPECT_EQ(tamil.placeOfSupply, "33-Tamil Nadu");
    ASSERT_EQ(tamil.b2b.size(), 1);
    EXPECT_EQ(tamil.b2b[0].placeOfSupply, "33-Tamil Nadu");
    ASSERT_EQ(tamil.cdnr.size(), 1);
    EXPECT_EQ(tamil.cdnr[0].placeOfSupply, "33-Tamil Nadu");
    EXPECT_EQ(tamil.cdnr[0].name, "Kumar");
    // A shop without a state is in Kerala.
    EXPECT_EQ(blank.placeOfSupply, "32-Kerala");
    EXPECT_EQ(blank.b2b[0].placeOfSupply, "32-Kerala");
}

TEST(GstReportBuild, StoredTimesReadAsParseIsoReadsThem) {
    TempShop shop;
    // Covers a plain time, a blank in place of the T, six decimals, a time with an offset, and the
    // first moment of the month.
    const QStringList stored = {"2025-03-18T23:59:59.999", "2025-03-15 10:20:30", "2025-03-16T08:00:00.123456",
                                "2025-03-17T09:00:00.000+05:30", "2025-03-01T00:00:00.000"};
    const Gstr1 g = shop.sync([&](Executor& ex) {
        const Products p(ex);
        for (const QString& text : stored) {
            const Sale b = saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)});
            // Writes the text straight into the column, since saveBill takes a time that is
            // already parsed and could not store these spellings as they stand.
            ex.execute("UPDATE sales SET created_at = ? WHERE id = ?", {text, *b.id});
        }
        return march(ex);
    });
    // All of them must fall within March; a time misread across the month's bounds would show as a
    // missing row.
    ASSERT_EQ(g.registerRows.size(), stored.size());
    for (const RegisterRow& r : g.registerRows) {
        // Rows come sorted by time, so the bill number leads back to the text: INV-0003 was saved
        // third and belongs to stored[2]. One digit is read, which allows for nine entries at
        // most.
        const QString text = stored[r.billNo.right(1).toInt() - 1];
        SCOPED_TRACE(text.toStdString());
        const QDateTime want = *parseIso(text);
        EXPECT_EQ(r.createdAt, want);
        // Equal QDateTime values mean the same instant, which two different zones can share;
        // comparing date and clock time catches a reading in another zone.
        EXPECT_EQ(r.createdAt.date(), want.date());
        EXPECT_EQ(r.createdAt.time(), want.time());
        EXPECT_EQ(isoString(r.createdAt), isoString(want));
    }
}

TEST(GstReportBuild, AnUnreadableStoredTimeFailsTheWholeBuild) {
    TempShop shop;
    // One text has no clock time after the T, one has hour 24, and one has a letter in the day.
    for (const char* bad : {"2025-03-15Tnoon", "2025-03-31T24:00:00.000", "2025-03-1xT10:00:00.000"})
        for (const char* table : {"sales", "returns"}) {
            SCOPED_TRACE(std::string(table) + " " + bad);
            shop.sync([&](Executor& ex) {
                const Products p(ex);
                const Sale b = saveBill(ex, {line(p.pen, "Pen", 56, 1, 12)});
                const SaleReturn r = returnOf(ex, b, {{0, 1}});
                // A table name cannot be bound as a parameter, so it is put into the statement,
                // while the values are bound. One document per round gets the bad time; the other
                // keeps a readable one, so the failure comes from the table named in the trace.
                ex.execute(QStringLiteral("UPDATE %1 SET created_at = ? WHERE id = ?").arg(table),
                           {QString(bad), QString(table) == "sales" ? *b.id : *r.id});
            });
            const QString message = [&] {
                try {
                    shop.sync([](Executor& ex) { return march(ex); });
                } catch (const UserError& e) {
                    return e.message();
                }
                // Reached when the build succeeds. The empty message then fails both checks below.
                return QString();
            }();
            // The message has to quote the stored text itself, so that the user can tell which
            // entry is meant.
            EXPECT_TRUE(message.contains(bad)) << message.toStdString();
            EXPECT_TRUE(message.contains("cannot be read")) << message.toStdString();
            // The shop is shared by all rounds, so a bad row left behind would make the next build
            // fail for the wrong text.
            shop.sync([](Executor& ex) {
                ex.execute("DELETE FROM returns");
                ex.execute("DELETE FROM sales");
            });
        }
}

// A generated month of bills and returns: every figure comes back to the stored ones.
TEST(GstReportBuild, AGeneratedMonthAddsUpToTheStoredFigures) {
    TempShop shop;
    struct Doc {
        double taxable, tax, total, cgst;
    };
    // The figures to compare with are read from the tables in the same run, so the test needs no
    // fixed numbers of its own.
    const auto [g, liveBills, liveReturns] = shop.sync([](Executor& ex) {
        const Products p(ex);
        const QList<std::pair<qint64, double>> goods = {{p.rice, 5}, {p.soap, 18}, {p.pen, 12}, {p.tea, 5}};
        // The fixed seed makes a failing month repeatable.
        QRandomGenerator rnd(40);
        QList<Sale> bills;
        QList<Doc> liveBills, liveReturns;
        ex.transaction([&](Executor& tx) {
            for (int i = 0; i < 500; ++i) {
                QList<CartLine> lines;
                const int n = 1 + int(rnd.bounded(5));
                for (int k = 0; k < n; ++k) {
                    const auto& [id, rate] = goods[int(rnd.bounded(int(goods.size())))];
                    // Prices run from 1.00 to 500.99 and quantities from 1 to 4 in half steps.
                    // About one line in nine gets a rate of 0 in place of its product's, so bills
                    // with mixed or no tax come up.
                    lines << line(id, "Item", 1 + rnd.bounded(50000) / 100.0, 1 + rnd.bounded(7) / 2.0,
                                  rnd.bounded(9) == 0 ? 0.0 : rate);
                }
                BillOptions o;
                // Bills are 5000 seconds apart. The last one, at 499 * 5000 + 17 seconds, falls on
                // 29 March at 21:03:37, inside the month and before the returns made below.
                const QString at = isoString(kMarch.addSecs(qint64(i) * 5000 + 17));
                // Holds the bytes that createdAt points to, so it must live until saveBill is
                // done.
                const QByteArray atText = at.toLatin1();
                o.createdAt = atText.constData();
                o.inclusive = rnd.bounded(3) != 0;
                o.gst = rnd.bounded(10) != 0;
                o.discount = rnd.bounded(4) == 0 ? rnd.bounded(3000) / 100.0 : 0;
                // Seven characters, four digits from 1000 to 1499 and four more characters make
                // the fifteen of a GSTIN.
                if (rnd.bounded(4) == 0) o.gstin = QStringLiteral("32ABCDE%1F1Z5").arg(1000 + i);
                Sale b = saveBill(tx, lines, o);
                if (rnd.bounded(25) == 0) {
                    SalesRepository::voidSale(tx, *b.id);
                    // Keeps void bills out of the list from which the returns are drawn.
                    continue;
                }
                bills << b;
            }
            for (int i = 0; i < 120; ++i) {
                const Sale& b = bills[int(rnd.bounded(int(bills.size())))];
                // The same bill may be drawn again, so what is left of its first line is asked
                // anew. Once nothing is left the draw is skipped, and fewer than 120 returns can
                // result.
                if (!ReturnRepository::returnable(tx, b).value(0).left()) continue;
                // Draws 0.5 or 1.5 and caps it at what is left: with 1 left, a draw of 1.5 returns
                // 1.
                const double qty = std::min(ReturnRepository::returnable(tx, b)[0].left(), 0.5 + rnd.bounded(2));
                returnOf(tx, b, {{0, qty}}, "2025-03-31T20:00:00.000");
            }
        });
        // Reads the stored headers without going through the report, with the conditions under
        // which a bill counts in the month's sums: GST applied and not void.
        for (const Row& r : ex.query("SELECT taxable_amount, tax_cgst + tax_sgst AS tax, total, tax_cgst FROM sales "
                                     "WHERE gst_applied = 1 AND status != 'void'"))
            liveBills << Doc{r["taxable_amount"].toReal(), r["tax"].toReal(), r["total"].toReal(), r["tax_cgst"].toReal()};
        for (const Row& r : ex.query("SELECT taxable_amount, tax_cgst + tax_sgst AS tax, total, tax_cgst FROM returns "
                                     "WHERE gst_applied = 1 AND status != 'void'"))
            liveReturns << Doc{r["taxable_amount"].toReal(), r["tax"].toReal(), r["total"].toReal(), r["tax_cgst"].toReal()};

        // Each GST document's line splits, before rounding, add up to its stored figures.
        for (const char* table : {"sales", "returns"}) {
            const QString items = QString(table) == "sales" ? "sale_items" : "return_items";
            const QString key = QString(table) == "sales" ? "sale_id" : "return_id";
            // Void documents are included here, unlike in the lists above, because their lines
            // must share out the stored figures just as well.
            for (const Row& d : ex.query(QStringLiteral("SELECT * FROM %1 WHERE gst_applied = 1").arg(table))) {
                QList<GstLine> lines;
                for (const Row& l :
                     ex.query(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY id").arg(items, key), {d["id"]}))
                    lines << GstLine{"", l["line_total"].toReal(), "", l["qty"].toReal(), l["gst_rate"].toReal(), "pc"};
                // These columns must stay in the order that read expects; swapped figures of the
                // same type would still compile.
                const GstDocFigures f = GstDocFigures::read(d["subtotal"], d["discount"], d["taxable_amount"],
                                                            d["tax_cgst"], d["tax_sgst"], d["prices_include_tax"]);
                double taxable = 0, tax = 0, cgst = 0;
                for (const RateAmount& r : GstReportProbe::split(GstReportProbe::perLine(lines, f))) {
                    taxable += r.taxable;
                    tax += r.tax;
                    cgst += r.cgst;
                }
                EXPECT_NEAR(taxable, f.taxable, 1e-9) << table << " " << d["id"].toInt();
                EXPECT_NEAR(tax, f.tax, 1e-9) << table << " " << d["id"].toInt();
                // Skipped for documents without tax, such as a bill whose lines are all at 0 %, as
                // they have no CGST to share out.
                if (f.tax > 0) EXPECT_NEAR(cgst, f.cgst, 1e-9) << table << " " << d["id"].toInt();
            }
        }
        return std::tuple{march(ex), liveBills, liveReturns};
    });

    // The month's sums are the stored figures' sums, to the paisa.
    auto paise = [](double v) { return std::llround(v * 100); };
    qint64 billTaxable = 0, billTax = 0, billTotal = 0, billCgst = 0, retTaxable = 0, retTax = 0, retTotal = 0, retCgst = 0;
    for (const Doc& d : liveBills)
        billTaxable += paise(d.taxable), billTax += paise(d.tax), billTotal += paise(d.total), billCgst += paise(d.cgst);
    for (const Doc& d : liveReturns)
        retTaxable += paise(d.taxable), retTax += paise(d.tax), retTotal += paise(d.total), retCgst += paise(d.cgst);
    EXPECT_EQ(g.gstBills, liveBills.size());
    EXPECT_EQ(g.creditNotes, liveReturns.size());
    // These lower bounds guard the test itself: if the generated month had hardly any such
    // documents, the sums below would agree without proving much.
    EXPECT_GT(g.b2bBills, 50);
    EXPECT_GT(g.creditNotes, 50);
    EXPECT_GT(g.cancelledBills, 5);
    EXPECT_EQ(paise(g.salesTaxable), billTaxable);
    EXPECT_EQ(paise(g.salesTax), billTax);
    EXPECT_EQ(paise(g.salesValue), billTotal);
    EXPECT_EQ(paise(g.returnsTaxable), retTaxable);
    EXPECT_EQ(paise(g.returnsTax), retTax);
    EXPECT_EQ(paise(g.returnsValue), retTotal);
    // The two halves are rounded apart here and must still meet the rounded total, with no paisa
    // lost between them.
    EXPECT_EQ(paise(g.netCgst()) + paise(g.netSgst()), paise(g.netTax()));
    EXPECT_EQ(paise(g.netTax()), billTax - retTax);
    // CGST and SGST as the bills and returns charged them, never the net tax halved.
    EXPECT_EQ(paise(g.netCgst()), billCgst - retCgst);
    // SGST is what remains of the tax after CGST, for bills and returns alike. An odd amount such
    // as 0.05 has no two equal halves in paise, so halving the net could miss the charged figures.
    EXPECT_EQ(paise(g.netSgst()), billTax - billCgst - (retTax - retCgst));
    EXPECT_EQ(paise(g.netTaxable()), billTaxable - retTaxable);

    // Rows rounded one by one stay within half a paisa each of the month's sums.
    double tables = 0, hsnTaxable = 0, hsnTax = 0;
    qsizetype rows = 0;
    for (const B2bRow& r : g.b2b) tables += r.taxable, ++rows;
    // Credit note rows hold positive amounts and have to be taken off. B2CS rows are already net
    // of returns, as their negative rows show, so they are added as they are.
    for (const CdnrRow& r : g.cdnr) tables -= r.taxable, ++rows;
    for (const B2csRow& r : g.b2cs()) tables += r.taxable, ++rows;
    // A hundred rows may thus differ by up to 0.50 in total; the last term allows for the
    // floating-point sum itself.
    EXPECT_NEAR(tables, g.netTaxable(), 0.005 * double(rows) + 1e-6);
    // Both summaries are net of returns already, so together they give the month's net figures
    // without any subtraction.
    const QList<HsnRow> hsn = g.hsnB2b() + g.hsnB2c();
    double hsnCgst = 0;
    for (const HsnRow& r : hsn) hsnTaxable += r.taxable, hsnTax += r.tax, hsnCgst += r.cgst;
    EXPECT_NEAR(hsnTaxable, g.netTaxable(), 0.005 * double(hsn.size()) + 1e-6);
    EXPECT_NEAR(hsnTax, g.netTax(), 0.005 * double(hsn.size()) + 1e-6);
    EXPECT_NEAR(hsnCgst, g.netCgst(), 0.005 * double(hsn.size()) + 1e-6);
    // One series of invoices and one of credit notes, as all numbers share the prefix of their
    // kind. The checks below index the first.
    ASSERT_EQ(g.docs.size(), 2);
    // Cancelled GST bills keep their place in the series. Bills without GST also use up INV
    // numbers but are not counted in it, so the total stays below the 500 bills saved.
    EXPECT_EQ(g.docs[0].total, g.gstBills + g.cancelledBills);
    EXPECT_EQ(g.docs[0].cancelled, g.cancelledBills);
}

}  // namespace gst_report_test
