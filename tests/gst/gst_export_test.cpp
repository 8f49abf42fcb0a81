// The GSTR-1 workbook and CSV files, checked byte by byte and with standard tools.
#include "gst/gst_export.h"

#include "gst/gst_report.h"
#include "gst_fixtures.h"
#include "support/temp_shop.h"
#include "support/tool_run.h"
#include "support/zip_read.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace gst_export_test {

using Json = nlohmann::json;
// A default-made value that is neither text nor a number. It becomes an empty CSV field and reads
// back from the workbook as None, which is null in JSON.
const XlsxValue kNull;
const QString kPython = "/usr/bin/python3";  // the interpreter that sees Debian's python3-openpyxl

QDateTime at(const char* iso) { return GstSeed::at(iso); }

// An empty March.
Gstr1 emptyMonth() {
    // The period is half open: to is the first day after it. That is why the Summary shows
    // "01-Mar-2025 to 31-Mar-2025".
    Gstr1 g;
    g.from = GstSeed::kMarch;
    g.to = GstSeed::kApril;
    g.placeOfSupply = "32-Kerala";
    return g;
}

// The fixed amounts fit a taxable sum of 50: 50 + 1.25 + 1.25 - 0.1 = 52.4. Only INV-0001 in
// fullMonth has that sum, so don't expect the other rows to add up;
// TheSalesRegisterBooksNoTaxOnBillsWithoutGst checks sums on saved bills.
RegisterRow registerRow(const char* no, QMap<double, double> rates, bool isVoid = false, bool gst = true) {
    RegisterRow r;
    r.createdAt = at("2025-03-05T09:30:00.000");
    r.billNo = no;
    r.customerName = "Asha";
    r.taxableByRate = std::move(rates);
    r.cgst = 1.25;
    r.sgst = 1.25;
    r.roundOff = -0.1;
    r.total = 52.4;
    r.paymentMethod = "upi";
    r.isVoid = isVoid;
    r.gst = gst;
    return r;
}

// A month with a row in every table.
Gstr1 fullMonth() {
    // The figures are set by hand for what the export does with them and need not agree with each
    // other. The totals, for instance, are not the sums of the tables below.
    Gstr1 g = emptyMonth();
    g.gstBills = 12;
    g.b2bBills = 2;
    g.cancelledBills = 1;
    g.creditNotes = 1;
    g.linesWithoutHsn = 3;
    g.salesTaxable = 1234.5;
    g.salesTax = 101.01;
    g.salesCgst = 50.52;
    g.returnsTaxable = 34.5;
    g.returnsTax = 0.01;
    g.returnsCgst = 0.01;
    // One invoice with two tax rates takes two rows that repeat its number and full value 223 and
    // differ in the rate. The comma in the name makes the CSV writer quote that field.
    g.b2b = {{"29ABCDE1234F1Z5", "Anand, Traders", "INV-0001", at("2025-04-01T10:00:00.000"), 223, "29-Karnataka", 5,
              100},
             {"29ABCDE1234F1Z5", "Anand, Traders", "INV-0001", at("2025-04-01T10:00:00.000"), 223, "29-Karnataka", 18,
              100}};
    g.cdnr = {{"32ABCDE1234F1Z5", "Say \"Hi\"", "RET-0001", at("2025-03-09T12:00:00.000"), 56, "32-Kerala", 12, 50}};
    // Place, rate, taxable value and tax: 12% of 950 is 114. The first row is too small to show in
    // paise and the second is a negative paisa, the two sides of the rule for leaving rows out.
    GstReportProbe::setB2cs(g, {{"32-Kerala", 0, 0.003, 0}, {"32-Kerala", 5, -0.01, 0}, {"32-Kerala", 12, 950, 114}});
    // The first list is for B2B, the second for B2C. After the unit come rate, quantity, taxable
    // value, tax and the central part of that tax. The tax of 1.01 is an odd number of paise, so
    // its halves differ. Tea and Pen lie just under what counts as a value or a quantity, while
    // Soap has a quantity and no value.
    GstReportProbe::setHsn(g, {{"1006", "Rice", "KGS", 5, 2.5, 100, 1.01, 0.51}},
                                    {{"", "Tea", "NOS", 5, 0, 0.004, 0}, {"9608", "Pen", "BOX", 12, 0.0004, 0, 0},
                                     {"3401", "Soap", "NOS", 18, 3, 0, 0}});
    // INV-0001 to INV-0013 are 13 numbers with both ends counted, one of them cancelled, which
    // leaves the 12 GST bills set above.
    g.docs = {{"Invoices for outward supply", "INV-0001", "INV-0013", 13, 1}};
    // One row for each status the register can show here: a GST bill, a cancelled bill and a bill
    // without GST. The first lists its rates as 12, then 5, so the ascending columns cannot come
    // from the order given.
    g.registerRows = {registerRow("INV-0001", {{12, 10}, {5, 40}}), registerRow("INV-0002", {{5, 47.14}}, true),
                      registerRow("INV-0003", {}, false, false)};
    g.registerRows[2].withoutGst = 52.5;
    g.registerRows[2].customerGstin = "27ABCDE1234F1Z5";
    return g;
}

TEST(GstCsv, FieldsAndLines) {
    // The value's type decides the format: a double gets two decimals, a qint64 none. Text is
    // quoted when it holds a comma, a quote, a line feed or a carriage return, and quotes inside
    // it are doubled.
    const struct {
        XlsxValue value;
        const char* want;
    } cells[] = {
        {5.0, "5.00"},        {1234.5, "1234.50"},  {-0.01, "-0.01"},   {0.0, "0.00"},
        {qint64(12), "12"},   {kNull, ""},          {QString("Rice"), "Rice"},
        {QString("Anand, Traders"), "\"Anand, Traders\""},  {QString("Say \"Hi\""), "\"Say \"\"Hi\"\"\""},
        {QString("two\nlines"), "\"two\nlines\""},  {QString("cr\r"), "\"cr\r\""},  {QString("=1+1"), "=1+1"},
    };
    for (const auto& c : cells) EXPECT_EQ(Csv::cell(c.value).toStdString(), c.want);

    // The null leaves nothing between its commas, and a row without cells still writes its line
    // feed. Titles are quoted by the same rule as cells.
    EXPECT_EQ(Csv::of({"A", "B,C"}, {{qint64(1), kNull, 2.5}, {}}), "A,\"B,C\"\n1,,2.50\n\n");
    EXPECT_EQ(Csv::of({"A"}, {}), "A\n");
}

TEST(GstExportText, DatesAndRateTitlesIgnoreTheLocale) {
    // German writes 2,5 for 2.5 and "Dez" for "Dec", so text built with the default locale would
    // fail here. The default is shared by the whole process and must be put back; the checks are
    // EXPECTs, which let the test run on to that line after a failure.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GstExport::date(at("2025-04-01T00:00:00.000")), "01-Apr-2025");
    EXPECT_EQ(GstExport::date(at("2025-04-05T23:59:59.999")), "05-Apr-2025");
    EXPECT_EQ(GstExport::date(at("2024-12-31T12:00:00.000")), "31-Dec-2024");
    // An invalid date gives an empty text.
    EXPECT_EQ(GstExport::date(QDateTime()), "");
    // The rate is written without padding zeros: 5, 2.5 and 0.25, not 5.00. Amounts in cells keep
    // two decimals.
    EXPECT_EQ(GstExport::taxableTitle(5), "Taxable @ 5%");
    EXPECT_EQ(GstExport::taxableTitle(0), "Taxable @ 0%");
    EXPECT_EQ(GstExport::taxableTitle(2.5), "Taxable @ 2.5%");
    EXPECT_EQ(GstExport::taxableTitle(0.25), "Taxable @ 0.25%");
    EXPECT_EQ(Csv::cell(1234.5), "1234.50");
    QLocale::setDefault(before);
}

TEST(GstExportRows, TablesAsTheOfflineToolReadsThem) {
    const Gstr1 g = fullMonth();
    // Cells must match in type as well as in value, since XlsxValue tells text, integers and
    // doubles apart. The nulls are columns left empty, while the last column holds a real 0.0.
    const QList<XlsxRow> b2b = {
        {"29ABCDE1234F1Z5", "Anand, Traders", "INV-0001", "01-Apr-2025", 223.0, "29-Karnataka", "N", kNull,
         "Regular B2B", kNull, 5.0, 100.0, 0.0},
        {"29ABCDE1234F1Z5", "Anand, Traders", "INV-0001", "01-Apr-2025", 223.0, "29-Karnataka", "N", kNull,
         "Regular B2B", kNull, 18.0, 100.0, 0.0}};
    EXPECT_EQ(GstExport::b2bRows(g), b2b);

    // 0.003 is left out, -0.01 (returns above sales) stays.
    const QList<XlsxRow> b2cs = {{"OE", "32-Kerala", kNull, 5.0, -0.01, 0.0, kNull},
                                 {"OE", "32-Kerala", kNull, 12.0, 950.0, 0.0, kNull}};
    EXPECT_EQ(GstExport::b2csRows(g), b2cs);

    // The note type "C" marks the credit; the note value 56 and the taxable value 50 stay
    // positive.
    const QList<XlsxRow> cdnr = {{"32ABCDE1234F1Z5", "Say \"Hi\"", "RET-0001", "09-Mar-2025", "C", "32-Kerala", "N",
                                  "Regular B2B", 56.0, kNull, 12.0, 50.0, 0.0}};
    EXPECT_EQ(GstExport::cdnrRows(g), cdnr);

    // Tax 1.01: central 0.51, state 0.50; total value is taxable plus tax.
    const QList<XlsxRow> hsnB2b = {{"1006", "Rice", "KGS-KILOGRAMS", 2.5, 101.01, 5.0, 100.0, 0.0, 0.51, 0.5, 0.0}};
    EXPECT_EQ(GstExport::hsnRows(g.hsnB2b()), hsnB2b);
    // Nothing taxable and no quantity: left out; a quantity without value stays.
    const QList<XlsxRow> hsnB2c = {{"3401", "Soap", "NOS-NUMBERS", 3.0, 0.0, 18.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
    EXPECT_EQ(GstExport::hsnRows(g.hsnB2c()), hsnB2c);

    // The counts are qint64. As doubles they would be another kind of value, and the CSV would
    // show 13.00.
    const QList<XlsxRow> docs = {{"Invoices for outward supply", "INV-0001", "INV-0013", qint64(13), qint64(1)}};
    EXPECT_EQ(GstExport::docsRows(g), docs);
}

// Export bytes take the same path through these tests: save writes them to a file, an outside tool
// reads that file, and the outcome is compared with what the row builders gave. gtest makes a new
// fixture for each test, so file names cannot clash between tests.
class GstExportFiles : public ::testing::Test {
protected:
    // Leaving the function destroys f, which flushes and closes it, so the tools started with the
    // returned path find the whole file.
    QString save(const QByteArray& bytes, const QString& name) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // unzip -t unpacks the entries in memory and compares their checksums, which tests the archive
    // without writing files.
    static void unzipTest(const QString& path) {
        const ToolRun test = runTool("unzip", {"-t", path});
        EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();
        EXPECT_TRUE(test.out.contains("No errors detected")) << test.out.toStdString();
    }
    // Every sheet read back with openpyxl: names, then per sheet its rows of cell values.
    Json readBack(const QString& path) {
        static const char* const script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({"names": wb.sheetnames,
                  "sheets": [[[c.value for c in row] for row in ws.iter_rows()] for ws in wb.worksheets]}))
)";
        // The "-" makes Python read the script from standard input, so the path becomes
        // sys.argv[1]. If the run fails without output, the parse below throws and ends the test.
        const ToolRun run = runTool(kPython, {"-", path}, script);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return Json::parse(run.out.toStdString());
    }
    // The CSV entries of a zip, checked for their frame: byte-order mark, final line feed,
    // no carriage return outside quotes; gives the text after the mark.
    static std::vector<std::pair<QString, QString>> csvEntries(const QByteArray& zip) {
        std::vector<std::pair<QString, QString>> out;
        for (const ZipEntry& e : readZip(zip)) {
            EXPECT_EQ(e.method, 8) << e.name.toStdString();
            EXPECT_TRUE(e.data.startsWith("\xEF\xBB\xBF")) << e.name.toStdString();
            EXPECT_TRUE(e.data.endsWith("\n")) << e.name.toStdString();
            // The mark is three bytes long and is cut off before decoding, so callers can compare
            // the text directly with what Csv::of returns.
            out.emplace_back(e.name, QString::fromUtf8(e.data.mid(3)));
        }
        return out;
    }

    QTemporaryDir m_dir;
};

// Keeps integers and doubles as JSON numbers. The JSON library compares the two by value, so an
// expected 5.0 equals the 5 that Python reports for the same cell.
Json cellJson(const XlsxValue& v) {
    if (const auto* s = std::get_if<QString>(&v)) return s->toStdString();
    if (const auto* i = std::get_if<qint64>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return nullptr;
}

// A sheet as openpyxl gives it back: the header's texts, then each row padded with None
// to the widest row.
Json sheetJson(const QStringList& header, const QList<XlsxRow>& rows) {
    // openpyxl returns a rectangle, so shorter rows come back filled with None. With a header of
    // 13 titles, a row of 11 cells gets two nulls at its end.
    qsizetype width = header.size();
    for (const XlsxRow& r : rows) width = std::max(width, r.size());
    Json out = Json::array();
    auto add = [&](const XlsxRow& r) {
        Json row = Json::array();
        for (qsizetype i = 0; i < width; ++i) row.push_back(i < r.size() ? cellJson(r[i]) : nullptr);
        out.push_back(row);
    };
    add(XlsxSheet::textRow(header));
    for (const XlsxRow& r : rows) add(r);
    return out;
}

TEST_F(GstExportFiles, AnEmptyMonthHasTitlesOnly) {
    // With nothing to list, the fixed parts remain: sheet names, their order, column titles and
    // the Summary's labels.
    const Gstr1 g = emptyMonth();
    const QString book = save(GstExport::workbook(g, "32AAAAA0000A1Z5", "Appu Stores"), "GSTR-1-2025-03.xlsx");
    unzipTest(book);
    const Json back = readBack(book);
    // The later tests pick sheets by this order: 0 is the Summary, 4 and 5 are the HSN sheets, 7
    // is the register.
    EXPECT_EQ(back["names"], Json({"Summary", "b2b", "b2cs", "cdnr", "hsn(b2b)", "hsn(b2c)", "docs", "Sales register"}));
    // Label and value pairs (an initializer list of pairs would make a JSON object).
    Json summary = Json::array();
    for (const auto& [label, value] : std::vector<std::pair<std::string, Json>>{
             {"", ""},
             {"Shop", "Appu Stores"},
             {"GSTIN", "32AAAAA0000A1Z5"},
             {"Period", "01-Mar-2025 to 31-Mar-2025"},
             {"GST bills", 0},
             {"of which B2B (with GSTIN)", 0},
             {"Cancelled bills", 0},
             {"Credit notes (returns)", 0},
             {"Sales — taxable value", 0},
             {"Sales — tax", 0},
             {"Returns — taxable value", 0},
             {"Returns — tax", 0},
             {"Net taxable value", 0},
             {"Net CGST", 0},
             {"Net SGST", 0},
             {"Bill lines without an HSN code", 0},
             {"Made by", "zarvel — check with your accountant before filing"},
         })
        summary.push_back(Json::array({label, value}));
    // Compares the rows as a whole, so a moved, missing or renamed label fails as well as a wrong
    // figure.
    EXPECT_EQ(back["sheets"][0], summary);
    EXPECT_EQ(back["sheets"][1], sheetJson(GstExport::b2bTitles(), {}));
    EXPECT_EQ(back["sheets"][6], sheetJson(GstExport::docsTitles(), {}));
    // No bills means no rates, so the register has neither a "Taxable @" column nor the "Without
    // GST" one.
    EXPECT_EQ(back["sheets"][7], Json({{"Date", "Bill no.", "Customer", "Customer GSTIN", "CGST", "SGST", "Round off",
                                        "Total", "Paid by", "Status"}}));

    const QByteArray zip = GstExport::csvZip(g);
    unzipTest(save(zip, "GSTR-1-CSV-2025-03.zip"));
    const auto entries = csvEntries(zip);
    // The zip carries the six tables of the return; the Summary and the Sales register are in the
    // workbook alone. Both HSN files share one set of titles.
    const std::vector<std::pair<QString, QStringList>> want = {
        {"b2b.csv", GstExport::b2bTitles()},     {"b2cs.csv", GstExport::b2csTitles()},
        {"cdnr.csv", GstExport::cdnrTitles()},   {"hsn_b2b.csv", GstExport::hsnTitles()},
        {"hsn_b2c.csv", GstExport::hsnTitles()}, {"docs.csv", GstExport::docsTitles()}};
    ASSERT_EQ(entries.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(entries[i].first, want[i].first);
        EXPECT_EQ(entries[i].second, Csv::of(want[i].second, {}));
    }
    // Spelled out on purpose: the loop above takes its titles from the same functions as the
    // export, so a changed title would pass there and is caught here.
    EXPECT_EQ(entries[0].second.toStdString(),
              "GSTIN/UIN of Recipient,Receiver Name,Invoice Number,Invoice date,Invoice Value,Place Of Supply,"
              "Reverse Charge,Applicable % of Tax Rate,Invoice Type,E-Commerce GSTIN,Rate,Taxable Value,Cess Amount\n");
    EXPECT_EQ(entries[5].second.toStdString(), "Nature of Document,Sr. No. From,Sr. No. To,Total Number,Cancelled\n");
}

TEST_F(GstExportFiles, TheWorkbookHoldsTheRowBuildersCells) {
    const Gstr1 g = fullMonth();
    const QString book = save(GstExport::workbook(g, "32AAAAA0000A1Z5", "Appu Stores"), "full.xlsx");
    unzipTest(book);
    const Json back = readBack(book);
    const Json& sheets = back["sheets"];
    EXPECT_EQ(sheets[0][3], Json({"Period", "01-Mar-2025 to 31-Mar-2025"}));
    EXPECT_EQ(sheets[0][4], Json({"GST bills", 12}));
    // Sales less returns: 1234.5 - 34.5 = 1200.
    EXPECT_EQ(sheets[0][12], Json({"Net taxable value", 1200}));
    // The bills' CGST less the returns', and the rest of the net tax.
    EXPECT_EQ(sheets[0][13], Json({"Net CGST", 50.51}));
    // The net tax is 101.01 - 0.01 = 101.00. Net CGST is 50.52 - 0.01 = 50.51, which leaves 50.49
    // for SGST, not an even half of 50.50.
    EXPECT_EQ(sheets[0][14], Json({"Net SGST", 50.49}));
    EXPECT_EQ(sheets[0][15], Json({"Bill lines without an HSN code", 3}));
    // The comparisons with the row builders show that cells survive writing and reading. What the
    // builders put into the rows is checked in TablesAsTheOfflineToolReadsThem.
    EXPECT_EQ(sheets[1], sheetJson(GstExport::b2bTitles(), GstExport::b2bRows(g)));
    EXPECT_EQ(sheets[2], sheetJson(GstExport::b2csTitles(), GstExport::b2csRows(g)));
    EXPECT_EQ(sheets[3], sheetJson(GstExport::cdnrTitles(), GstExport::cdnrRows(g)));
    EXPECT_EQ(sheets[4], sheetJson(GstExport::hsnTitles(), GstExport::hsnRows(g.hsnB2b())));
    EXPECT_EQ(sheets[5], sheetJson(GstExport::hsnTitles(), GstExport::hsnRows(g.hsnB2c())));
    EXPECT_EQ(sheets[6], sheetJson(GstExport::docsTitles(), GstExport::docsRows(g)));

    // Rate columns ascending; a GST bill without a rate has 0 there, a bill without GST
    // nothing, and its amount under "Without GST"; a blank GSTIN is an empty cell.
    const Json reg = {{"Date", "Bill no.", "Customer", "Customer GSTIN", "Taxable @ 5%", "Taxable @ 12%",
                       "Without GST", "CGST", "SGST", "Round off", "Total", "Paid by", "Status"},
                      {"05-Mar-2025", "INV-0001", "Asha", nullptr, 40, 10, nullptr, 1.25, 1.25, -0.1, 52.4, "upi",
                       "GST bill"},
                      {"05-Mar-2025", "INV-0002", "Asha", nullptr, 47.14, 0, nullptr, 1.25, 1.25, -0.1, 52.4, "upi",
                       "Cancelled"},
                      {"05-Mar-2025", "INV-0003", "Asha", "27ABCDE1234F1Z5", nullptr, nullptr, 52.5, 1.25, 1.25, -0.1,
                       52.4, "upi", "Without GST"}};
    // The rate columns are the union over the bills: the 12% column exists because of INV-0001, so
    // INV-0002 shows 0 there. The cancelled bill keeps its amounts, and its status reads
    // "Cancelled" even though it is a GST bill.
    EXPECT_EQ(sheets[7], reg);
}

// A month of bills with and without GST: a bill without GST books its amount under
// "Without GST" and nothing taxable; every row's figures add up to its total, and the
// taxable columns to the month's taxable sales.
TEST_F(GstExportFiles, TheSalesRegisterBooksNoTaxOnBillsWithoutGst) {
    using namespace GstSeed;
    TempShop shop;
    const Gstr1 g = shop.sync([](Executor& ex) {
        const Products p(ex);
        // Prices include the tax. Rice at 52.5 * 2 = 105 with 5% is 100 plus 5, and soap at 118
        // with 18% is 100 plus 18. The tax of 23 splits into 11.5 and 11.5, and the total is 223.
        saveBill(ex, {line(p.rice, "Rice", 52.5, 2, 5, "kg"), line(p.soap, "Soap", 118, 1, 18)});
        saveBill(ex, {line(p.tea, "Tea", 333, 1, 5)}, {.createdAt = "2025-03-11T10:00:00.000", .gst = false});
        // 2 * 50 less the discount of 10 books 90 under "Without GST".
        saveBill(ex, {line(p.pen, "Pen", 50, 2, 12)},
                 {.createdAt = "2025-03-12T10:00:00.000", .gst = false, .discount = 10, .method = PaymentMethod::upi});
        // 21 with 5% inside is 20 plus 1 of tax, or 0.5 for each half.
        saveBill(ex, {line(p.tea, "Tea", 21, 1, 5)}, {.createdAt = "2025-03-13T10:00:00.000"});
        return GstReport::build(ex, kMarch, QStringLiteral("Kerala"), kApril);
    });
    const QString book = save(GstExport::workbook(g, "32AAAAA0000A1Z5", "Appu Stores"), "register.xlsx");
    const Json sheet = readBack(book)["sheets"][7];
    ASSERT_EQ(sheet.size(), 5u);
    // Pens are sold at 12%, yet there is no 12% column: the bill holding them is without GST and
    // adds no rate.
    EXPECT_EQ(sheet[0], Json({"Date", "Bill no.", "Customer", "Customer GSTIN", "Taxable @ 5%", "Taxable @ 18%",
                              "Without GST", "CGST", "SGST", "Round off", "Total", "Paid by", "Status"}));
    // Bill, then its cells from "Taxable @ 5%" to "Status".
    const std::vector<std::pair<const char*, Json>> want = {
        {"INV-0001", Json::array({100, 100, nullptr, 11.5, 11.5, 0, 223, "cash", "GST bill"})},
        {"INV-0002", Json::array({nullptr, nullptr, 333, 0, 0, 0, 333, "cash", "Without GST"})},
        {"INV-0003", Json::array({nullptr, nullptr, 90, 0, 0, 0, 90, "upi", "Without GST"})},
        {"INV-0004", Json::array({20, 0, nullptr, 0.5, 0.5, 0, 21, "cash", "GST bill"})},
    };
    double taxable = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        const Json& row = sheet[i + 1];
        SCOPED_TRACE(row.dump());
        EXPECT_EQ(row[1], want[i].first);
        // The first four cells are date, bill number, customer and GSTIN; the comparison starts
        // after them.
        EXPECT_EQ(Json(std::vector<Json>(row.begin() + 4, row.end())), want[i].second);
        // Taxable values, the amount without GST, the tax and the round-off make the total.
        double sum = 0;
        // Cells 4 to 9 run from the first taxable column to the round-off, and cell 10 is the
        // total. Empty cells count as 0, so INV-0001 gives 100 + 100 + 11.5 + 11.5 = 223 and
        // INV-0002 just its 333.
        for (int c = 4; c <= 9; ++c) sum += row[c].is_number() ? row[c].get<double>() : 0.0;
        EXPECT_NEAR(sum, row[10].get<double>(), 0.005);
        for (int c = 4; c <= 5; ++c) taxable += row[c].is_number() ? row[c].get<double>() : 0.0;
    }
    EXPECT_NEAR(taxable, g.salesTaxable, 0.005);
    // 100 + 100 from the first bill and 20 from the last. The 333 and the 90 without GST must not
    // be in it.
    EXPECT_NEAR(g.salesTaxable, 220, 0.005);
    // The return's own tables hold the GST bills alone, as before.
    EXPECT_EQ(GstExport::b2csRows(g), (QList<XlsxRow>{{"OE", "32-Kerala", kNull, 5.0, 120.0, 0.0, kNull},
                                                      {"OE", "32-Kerala", kNull, 18.0, 100.0, 0.0, kNull}}));
}

TEST_F(GstExportFiles, TheCsvFilesHoldTheSameRows) {
    const Gstr1 g = fullMonth();
    const QByteArray zip = GstExport::csvZip(g);
    // The name matters: the end of this test unpacks full.zip from the same directory.
    unzipTest(save(zip, "full.zip"));
    const auto entries = csvEntries(zip);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].second, Csv::of(GstExport::b2bTitles(), GstExport::b2bRows(g)));
    // Written out in full to fix the text itself: two decimals on amounts, nothing for an empty
    // cell, and a last comma for the blank E-Commerce GSTIN. The 0.003 row is missing here as
    // well.
    EXPECT_EQ(entries[1].second.toStdString(),
              "Type,Place Of Supply,Applicable % of Tax Rate,Rate,Taxable Value,Cess Amount,E-Commerce GSTIN\n"
              "OE,32-Kerala,,5.00,-0.01,0.00,\n"
              "OE,32-Kerala,,12.00,950.00,0.00,\n");
    EXPECT_EQ(entries[2].second.toStdString(),
              "GSTIN/UIN of Recipient,Receiver Name,Note Number,Note Date,Note Type,Place Of Supply,Reverse Charge,"
              "Note Supply Type,Note Value,Applicable % of Tax Rate,Rate,Taxable Value,Cess Amount\n"
              "32ABCDE1234F1Z5,\"Say \"\"Hi\"\"\",RET-0001,09-Mar-2025,C,32-Kerala,N,Regular B2B,56.00,,12.00,50.00,"
              "0.00\n");
    // section from 1 drops the title line and keeps the rest with its final line feed, so an extra
    // row would fail the comparison.
    EXPECT_EQ(entries[3].second.section('\n', 1).toStdString(),
              "1006,Rice,KGS-KILOGRAMS,2.50,101.01,5.00,100.00,0.00,0.51,0.50,0.00\n");
    EXPECT_EQ(entries[4].second, Csv::of(GstExport::hsnTitles(), GstExport::hsnRows(g.hsnB2c())));
    EXPECT_EQ(entries[5].second.section('\n', 1).toStdString(), "Invoices for outward supply,INV-0001,INV-0013,13,1\n");
    EXPECT_TRUE(entries[0].second.contains("29ABCDE1234F1Z5,\"Anand, Traders\",INV-0001,01-Apr-2025,223.00,"
                                           "29-Karnataka,N,,Regular B2B,,5.00,100.00,0.00\n"));

    // Python's csv module reads the rows back as the builders made them.
    const QString dir = m_dir.filePath("csv");
    // With -o unzip overwrites without asking; a question would leave the run waiting for an
    // answer.
    ASSERT_EQ(runTool("unzip", {"-q", "-o", m_dir.filePath("full.zip"), "-d", dir}).exitCode, 0);
    // utf-8-sig takes the byte-order mark off, which would otherwise stick to the first title. The
    // empty newline setting leaves line ends to the csv module, as quoted fields may hold some.
    const ToolRun read = runTool(kPython, {"-", QDir(dir).filePath("b2b.csv")}, R"(
import csv, json, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)");
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const Json rows = Json::parse(read.out.toStdString());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][1], "Anand, Traders");
    // The csv module returns text, so the two decimals can be checked as they were written.
    EXPECT_EQ(rows[1][4], "223.00");
}

// Bills whose tax is an odd number of paise charge a paisa more CGST than SGST. The
// Summary's net CGST is the bills' CGST less the returns', the same for SGST, read back from
// the workbook; the register's bills and the HSN sheets give the same figures, the HSN
// sheets within the half paisa that each of their rows is rounded by.
TEST_F(GstExportFiles, TheSummarysNetTaxesAreTheBillsLessTheReturns) {
    TempShop shop;
    struct Stored {
        double cgst = 0, sgst = 0;
    };
    const auto [g, bills, returns] = shop.sync([](Executor& ex) {
        using namespace GstSeed;
        const Products p(ex);
        // The oil's price rises by 1 with each bill below, so the tax varies from bill to bill and
        // some amounts come out odd in paise.
        const qint64 oil = Products::add(ex, "Oil", "1508", 18, "pc");
        QList<Sale> saved;
        for (int i = 0; i < 12; ++i) {
            // The day is padded to two digits: i = 0 gives 2025-03-02 and i = 11 gives 2025-03-13.
            // The options hold a plain pointer into this byte array, so it has to stay alive until
            // saveBill has run.
            const QByteArray when = QStringLiteral("2025-03-%1T10:00:00.000").arg(2 + i, 2, 10, QChar('0')).toLatin1();
            BillOptions o{.createdAt = when.constData()};
            // Bills 0, 4 and 8 get a GSTIN and the other nine do not, which feeds both the B2B and
            // the B2C HSN sheet.
            if (i % 4 == 0) o.gstin = QStringLiteral("32ABCDE1234F1Z5");
            saved << saveBill(ex, {line(oil, "Oil", 10.57 + i, 1, 18), line(p.rice, "Rice", 52.53, 1.5, 5, "kg"),
                                   line(p.soap, "Soap", 23.11, 1, 18)},
                              o);
        }
        // The pairs are line index and quantity. One return is against a bill with a GSTIN and one
        // against a bill without, so returns reduce both HSN sheets.
        returnOf(ex, saved[0], {{0, 1}});
        returnOf(ex, saved[3], {{1, 1}, {2, 1}});
        // Reads the stored tax straight from the tables, independent of the report code, and skips
        // void entries and those without GST. TOTAL gives 0.0 where SUM would give null for no
        // rows.
        const auto sums = [&ex](const char* table) {
            const Row r = *ex.queryFirst(QStringLiteral("SELECT TOTAL(tax_cgst) AS c, TOTAL(tax_sgst) AS s FROM %1 "
                                                        "WHERE gst_applied = 1 AND status != 'void'")
                                             .arg(QLatin1String(table)));
            return Stored{r["c"].toReal(), r["s"].toReal()};
        };
        return std::tuple{GstReport::build(ex, kMarch, "Kerala", kApril), sums("sales"), sums("returns")};
    });
    // Sums of doubles can miss the exact value by a tiny amount. Rounding to whole paise makes
    // them integers that can be compared exactly.
    auto paise = [](double v) { return std::llround(v * 100); };
    // The fixture charges more CGST than SGST: halving the net tax would not give it.
    ASSERT_GT(paise(bills.cgst) - paise(bills.sgst), 2);

    const QString book = save(GstExport::workbook(g, "32AAAAA0000A1Z5", "Appu Stores"), "net.xlsx");
    const Json sheets = readBack(book)["sheets"];
    // Keeps the Summary's numeric rows by label and passes over text such as the shop and the
    // period. A missing label then makes at() throw instead of reading as 0.
    std::map<std::string, double> summary;
    for (const Json& row : sheets[0])
        if (row[1].is_number()) summary[row[0].get<std::string>()] = row[1].get<double>();
    EXPECT_EQ(paise(summary.at("Net CGST")), paise(bills.cgst) - paise(returns.cgst));
    EXPECT_EQ(paise(summary.at("Net SGST")), paise(bills.sgst) - paise(returns.sgst));
    // The two net taxes must add up to sales tax less returns tax, so that no paisa is lost or
    // counted twice in the split.
    EXPECT_EQ(paise(summary.at("Net CGST")) + paise(summary.at("Net SGST")),
              paise(summary.at("Sales — tax")) - paise(summary.at("Returns — tax")));

    // The register's GST bills charged the CGST and SGST the Summary starts from.
    double registerCgst = 0, registerSgst = 0;
    const Json& reg = sheets[7];
    // Columns are looked up by title because the number of rate columns before them depends on the
    // month's bills.
    const auto column = [&reg](const char* title) {
        return std::distance(reg[0].begin(), std::find(reg[0].begin(), reg[0].end(), title));
    };
    for (size_t i = 1; i < reg.size(); ++i)
        if (reg[i][column("Status")] == "GST bill") {
            registerCgst += reg[i][column("CGST")].get<double>();
            registerSgst += reg[i][column("SGST")].get<double>();
        }
    EXPECT_EQ(paise(registerCgst), paise(bills.cgst));
    EXPECT_EQ(paise(registerSgst), paise(bills.sgst));

    // Both HSN sheets' central and state tax, within half a paisa a row.
    double central = 0, state = 0;
    size_t rows = 0;
    // Row 0 holds the titles, so counting starts at 1. Cells 8 and 9 are the central and the state
    // tax, and rows counts across both sheets for the tolerance below.
    for (const int sheet : {4, 5})
        for (size_t i = 1; i < sheets[sheet].size(); ++i, ++rows) {
            central += sheets[sheet][i][8].get<double>();
            state += sheets[sheet][i][9].get<double>();
        }
    // The tolerance grows with the number of rows, so this makes sure the sums below are taken
    // over real rows.
    EXPECT_GT(rows, 3u);
    // A row rounded to the paisa is off by at most 0.005, so four rows may differ by 0.02 in sum.
    // The 1e-6 covers floating-point noise at that limit.
    EXPECT_NEAR(central, summary.at("Net CGST"), 0.005 * double(rows) + 1e-6);
    EXPECT_NEAR(state, summary.at("Net SGST"), 0.005 * double(rows) + 1e-6);
    // The CSV files carry the HSN sheets' rows.
    const auto entries = csvEntries(GstExport::csvZip(g));
    EXPECT_EQ(entries[3].second, Csv::of(GstExport::hsnTitles(), GstExport::hsnRows(g.hsnB2b())));
    EXPECT_EQ(entries[4].second, Csv::of(GstExport::hsnTitles(), GstExport::hsnRows(g.hsnB2c())));
    EXPECT_EQ(sheets[4], sheetJson(GstExport::hsnTitles(), GstExport::hsnRows(g.hsnB2b())));
}

// A real month from the database through both files.
TEST_F(GstExportFiles, ASavedMonthRoundTrips) {
    TempShop shop;
    const Gstr1 g = shop.sync([](Executor& ex) {
        using namespace GstSeed;
        const Products p(ex);
        // A bill with a GSTIN and two rates, which becomes two B2B rows and stays out of the B2C
        // table.
        saveBill(ex, {line(p.rice, "Rice", 52.5, 2, 5, "kg"), line(p.soap, "Soap", 118, 1, 18)},
                 {.customerName = QStringLiteral("Anand Traders"), .gstin = QStringLiteral("29ABCDE1234F1Z5")});
        // Midnight on the first of March is the earliest moment of the period and must be counted.
        // Three pens at 56 are 168, or 150 taxable at 12%; the tea is 20 taxable at 5%.
        const Sale b = saveBill(ex, {line(p.pen, "Pen", 56, 3, 12), line(p.tea, "Tea", 21, 1, 5)},
                                {.createdAt = "2025-03-01T00:00:00.000"});
        // Returns one of the three pens: 56 with tax, 50 without.
        returnOf(ex, b, {{0, 1}});
        return GstReport::build(ex, kMarch, "Kerala", kApril);
    });
    const QString book = save(GstExport::workbook(g, "32AAAAA0000A1Z5", "Appu Stores"), "saved.xlsx");
    unzipTest(book);
    const Json sheets = readBack(book)["sheets"];
    EXPECT_EQ(sheets[1], sheetJson(GstExport::b2bTitles(), GstExport::b2bRows(g)));
    EXPECT_EQ(sheets[2], sheetJson(GstExport::b2csTitles(), GstExport::b2csRows(g)));
    EXPECT_EQ(sheets[5], sheetJson(GstExport::hsnTitles(), GstExport::hsnRows(g.hsnB2c())));
    EXPECT_EQ(GstExport::b2bRows(g).size(), 2);
    EXPECT_EQ(GstExport::b2csRows(g).size(), 2);
    const auto entries = csvEntries(GstExport::csvZip(g));
    ASSERT_EQ(entries.size(), 6u);
    // The B2C table is net of returns: 150 - 50 = 100 at 12%, while the tea's 20 at 5% is
    // untouched.
    EXPECT_EQ(entries[1].second.toStdString(),
              "Type,Place Of Supply,Applicable % of Tax Rate,Rate,Taxable Value,Cess Amount,E-Commerce GSTIN\n"
              "OE,32-Kerala,,5.00,20.00,0.00,\n"
              "OE,32-Kerala,,12.00,100.00,0.00,\n");
}

}  // namespace gst_export_test
