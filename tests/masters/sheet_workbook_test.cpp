// Workbooks: from openpyxl, from our own writer, and packages made by hand.
#include "sheet_fixtures.h"

#include "support/tool_run.h"
#include "utils/formats/xlsx_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Matched inside sheet names without regard to case: "item" finds "Item list" and "stock" finds
// "Stock B".
const QStringList kProductWords = {"product", "item", "stock"};
// Matches no sheet of the openpyxl workbook, which makes it the test of the fallback to the first
// sheet.
const QStringList kCustomerWords = {"customer", "party", "debtor"};

// Sheets "Summary" and "Item list" with numbers, booleans, an error, a date, a formula
// without a cached value and gaps. This openpyxl writes texts inline; they are moved to
// a shared-strings part as spreadsheet programs keep them, one of them as rich-text
// runs, and openpyxl must still load the result.
const char* const kOpenpyxlBook = R"(
import datetime, re, sys, zipfile, openpyxl
path = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Summary"
ws.append(["Total items", 3])
items = wb.create_sheet("Item list")
items.append(["Name", "Barcode", "Price", "Active", "Added", "Note"])
items.append(["RICH", 8901234567890, 12.5, True, datetime.datetime(2024, 1, 15), "#N/A"])
items.append(["  Dal  ", 0.1 + 0.2, 100, False, None, "=1+2"])
items["A6"] = "Sugar"
items["C6"] = 40
wb.save(path)

with zipfile.ZipFile(path) as z:
    parts = {n: z.read(n) for n in z.namelist()}
strings = []
def shared(m):
    strings.append(m.group(2))
    return b'<c%s t="s"><v>%d</v></c>' % (m.group(1), len(strings) - 1)
inline = re.compile(rb'<c([^>]*?) t="inlineStr"><is>(.*?)</is></c>')
for n in parts:
    if n.startswith("xl/worksheets/"):
        parts[n] = inline.sub(shared, parts[n])
rich = b"<r><rPr><b/></rPr><t>Basmati </t></r><r><t>Rice</t></r>"
sis = b"".join(b"<si>" + (rich if s == b"<t>RICH</t>" else s) + b"</si>" for s in strings)
parts["xl/sharedStrings.xml"] = (b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                                 b'count="%d" uniqueCount="%d">' % (len(strings), len(strings)) + sis + b"</sst>")
parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(b"</Relationships>",
    b'<Relationship Id="rIdSst" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    b'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b"</Types>",
    b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    b'spreadsheetml.sharedStrings+xml"/></Types>')
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for n, data in parts.items():
        z.writestr(n, data)
check = openpyxl.load_workbook(path)["Item list"]
if check["A2"].value != "Basmati Rice" or check["A1"].value != "Name":
    sys.exit("openpyxl reads the shared strings otherwise: %r" % check["A2"].value)
)";

// Only the prefix r is declared here. The argument is inserted as markup, so callers pass finished
// sheet elements.
QByteArray workbookXml(const QString& sheets) {
    return ("<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
            sheets + "</sheets></workbook>")
        .toUtf8();
}

QByteArray relsXml(const QString& relationships) {
    return ("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + relationships +
            "</Relationships>")
        .toUtf8();
}

// The text is not escaped, so a caller that needs an ampersand or an angle bracket must pass it as
// an entity.
QString inlineCell(const QString& text) { return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>"; }

}  // namespace

TEST(SheetWorkbook, ReadsAnOpenpyxlWorkbook) {
    QTemporaryDir dir;
    const QString path = dir.filePath("book.xlsx");
    // The dash makes Python take its program from standard input, which leaves the path as
    // sys.argv[1] for the script.
    const ToolRun made = runTool("/usr/bin/python3", {"-", path}, kOpenpyxlBook);
    // Also covers the script's own check at its end: sys.exit with a text prints it to standard
    // error and returns 1, so a shared-strings part that openpyxl reads differently stops the test
    // here with that text.
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    const SheetData items = SheetReader::read(bytes, "book.xlsx", kProductWords);
    EXPECT_EQ(items.sheet, std::optional<QString>("Item list"));
    // The date comes out as its serial number, 45306 for 15 January 2024, since no number format
    // is applied. The error value and the formula without a cached value become empty cells, and
    // 0.1 + 0.2 is rounded to 0.3. Sugar stands in row 6, but the empty rows above it leave no
    // trace, and its row ends at its last cell, C, without padding to the width of the header.
    EXPECT_EQ(items.rows, SheetRows({{"Name", "Barcode", "Price", "Active", "Added", "Note"},
                                {"Basmati Rice", "8901234567890", "12.5", "TRUE", "45306", ""},
                                {"Dal", "0.3", "100", "FALSE", "", ""},
                                {"Sugar", "", "40"}}));

    // No words at all and words that match nothing must both lead to the first sheet.
    for (const QStringList& words : {QStringList(), kCustomerWords}) {
        const SheetData summary = SheetReader::read(bytes, "book.xlsx", words);
        EXPECT_EQ(summary.sheet, std::optional<QString>("Summary"));
        EXPECT_EQ(summary.rows, SheetRows({{"Total items", "3"}}));
    }
}

TEST(SheetWorkbook, ReadsOurOwnWorkbooks) {
    XlsxSheet first("Sheet1", XlsxSheet::textRow({"Name", "Qty", "Price"}));
    first.add({"Rice", qint64(3), 12.5});
    first.add({"  Dal ", XlsxValue(), 0.1});
    // A row without values, which must be missing from the result.
    first.add({XlsxValue(), XlsxValue(), XlsxValue()});
    // A text that starts like a formula must come back as text, not be evaluated or left empty.
    first.add({"=SUM(A1)", qint64(-2), 1234.56789});
    first.add({QString::fromUtf8("दूध & <co>"), qint64(8901234567890), -0.5});
    XlsxSheet second("Sheet2", XlsxSheet::textRow({"Other"}));
    const QByteArray book = XlsxWriter::build({first, second});

    // None of the product words occurs in "Sheet1" or "Sheet2", so the first sheet is taken.
    const SheetData data = SheetReader::read(book, "export.xlsx", kProductWords);
    EXPECT_EQ(data.sheet, std::optional<QString>("Sheet1"));
    // 1234.56789 returns with four decimals, although the reader itself keeps up to six. The
    // ampersand and angle brackets survive being escaped on writing and decoded on reading.
    EXPECT_EQ(data.rows, SheetRows({{"Name", "Qty", "Price"},
                               {"Rice", "3", "12.5"},
                               {"Dal", "", "0.1"},
                               {"=SUM(A1)", "-2", "1234.5679"},
                               {QString::fromUtf8("दूध & <co>"), "8901234567890", "-0.5"}}));
    // "other" is in neither sheet name, so the choice has to come from "sheet2", which matches
    // despite the capital letter.
    EXPECT_EQ(SheetReader::read(book, "export.xlsx", {"other", "sheet2"}).sheet, std::optional<QString>("Sheet2"));
}

TEST(SheetWorkbook, PlacesCellsAndReadsTheirTypes) {
    // Three strings, so the valid indexes are 0 to 2. The second is split into two runs that must
    // be joined to "rich".
    const QString shared = "<si><t>zero</t></si><si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></si>"
                           "<si><t>two</t></si>";
    // A cell goes to its reference unless that column is already passed: in the third row C3 takes
    // the third place, so a3 cannot go back to the first and takes the fourth, and the next cell
    // the fifth. A reference without letters, such as "7", counts as none. Rows keep the order of
    // the document whatever their r says. Elements with a prefix are skipped, and so is a cell
    // inside an unknown element, but a row inside one is read.
    const QString rows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>z</t></is>"
        "</c></row>"
        "<row>" + inlineCell("a") + "<c><v>2</v></c><c t=\"str\"><v> s </v></c></row>"
        "<row><c r=\"C3\"><v>1</v></c><c r=\"a3\"><v>2</v></c><c><v>3</v></c></row>"
        "<row><c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c><c t=\"b\"><v>true</v></c><c t=\"e\"><v>#N/A</v></c>"
        "<c t=\"n\"><v>abc</v></c><c><v>12.50</v></c><c/></row>"
        "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>3</v></c><c t=\"s\"><v>-1</v></c>"
        "<c t=\"s\"><v>x</v></c><c t=\"s\"><v>99999999999999999999</v></c><c t=\"s\"><v>9223372036854775807</v></c>"
        "<c t=\"s\"><v>2</v></c><c t=\"s\"/></row>"
        "<row><c t=\"inlineStr\"><is><r><t>Bas</t></r><r><rPr><b/></rPr><t>mati</t></r></is></c>"
        "<c><f>1+2</f><v>3</v></c><c t=\"str\"><f>A1</f><v>txt</v></c><c><v>1</v><v>2</v></c></row>"
        "<row r=\"20\">" + inlineCell("   ") + "</row>"
        "<row r=\"9\"><c r=\"B9\"><v>9</v></c></row>"
        "<x:row><x:c><x:v>1</x:v></x:c></x:row>"
        "<row><foo><c><v>8</v></c></foo><c><v>7</v></c></row>"
        "<extra><row><c><v>5</v></c></row></extra>"
        "<row><c r=\"7\"><v>6</v></c><c r=\"\"><v>5</v></c></row>";
    const SheetData data = SheetReader::read(makeZip(oneSheetBook(rows, shared)), "book.xlsx");
    EXPECT_EQ(data.sheet, std::optional<QString>("Items"));
    // Among booleans only "1" is TRUE, so the word true reads as FALSE. Shared-string indexes that
    // are negative, too large, past 64 bits or not numbers give empty cells and no error. Formulas
    // are passed over in favour of their cached values, and of two values in one cell the first
    // counts. The row numbered 20 holds only blanks and is dropped. Empty cells written at the end
    // of a row stay.
    EXPECT_EQ(data.rows, SheetRows({{"x", "", "z"},
                               {"a", "2", "s"},
                               {"", "", "1", "2", "3"},
                               {"TRUE", "FALSE", "FALSE", "", "abc", "12.5", ""},
                               {"zero", "rich", "", "", "", "", "", "two", ""},
                               {"Basmati", "3", "txt", "1"},
                               {"", "9"},
                               {"7"},
                               {"5"},
                               {"6", "5"}}));
}

TEST(SheetWorkbook, FindsTheSheetPart) {
    // The two sheets differ only in their one letter, so the row that comes back tells which part
    // was opened.
    const QByteArray cellA = worksheetXml("<row>" + inlineCell("A") + "</row>");
    const QByteArray cellB = worksheetXml("<row>" + inlineCell("B") + "</row>");
    const QByteArray items = workbookXml("<sheet name=\"Items\" sheetId=\"1\" r:id=\"rId1\"/>");
    const QByteArray rel1 = relsXml("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>");
    struct Case {
        const char* what;
        QList<ZipPart> parts;
        QStringList prefer;
        SheetRows rows;
        QString sheet;  // or, when rows is empty, the error
    };
    // A target with a leading slash starts at the root of the package, others start at xl/. In the
    // prefix case rId1 has no relationship and would fall back to sheet1.xml, so reading "B" shows
    // that x:id was used. A missing sheet part is an error, while a part that exists but is empty
    // gives no rows. The part cut to 60 bytes keeps its 56-byte declaration line and ends inside
    // the root tag. Broken shared strings fail the read even though the sheet refers to none of
    // them.
    const std::vector<Case> cases = {
        {"no relationships: the sheet's position names its part",
         {{"xl/workbook.xml", workbookXml("<sheet name=\"A\" r:id=\"rId1\"/><sheet name=\"Stock B\" r:id=\"rId2\"/>")},
          {"xl/worksheets/sheet1.xml", cellA},
          {"xl/worksheets/sheet2.xml", cellB}},
         kProductWords, {{"B"}}, "Stock B"},
        {"a target from the root",
         {{"xl/workbook.xml", items},
          {"xl/_rels/workbook.xml.rels", relsXml("<Relationship Id=\"rId1\" Target=\"/data/items.xml\"/>")},
          {"data/items.xml", cellB},
          {"xl/worksheets/sheet1.xml", cellA}},
         {}, {{"B"}}, "Items"},
        {"a later relationship of the same id wins",
         {{"xl/workbook.xml", items},
          {"xl/_rels/workbook.xml.rels", relsXml("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                                  "<Relationship Id=\"rId1\" Target=\"worksheets/b.xml\"/>")},
          {"xl/worksheets/sheet1.xml", cellA},
          {"xl/worksheets/b.xml", cellB}},
         {}, {{"B"}}, "Items"},
        {"the id under any prefix",
         {{"xl/workbook.xml", workbookXml("<sheet name=\"Items\" sheetId=\"1\" x:id=\"rId7\" r:id=\"rId1\"/>")},
          {"xl/_rels/workbook.xml.rels", relsXml("<Relationship Id=\"rId7\" Target=\"worksheets/b.xml\"/>") },
          {"xl/worksheets/sheet1.xml", cellA},
          {"xl/worksheets/b.xml", cellB}},
         {}, {{"B"}}, "Items"},
        {"a sheet with no name or id", {{"xl/workbook.xml", workbookXml("<sheet/>")}, {"xl/worksheets/sheet1.xml", cellA}},
         {}, {{"A"}}, ""},
        {"prefixed sheet elements are not sheets",
         {{"xl/workbook.xml", "<x:workbook xmlns:x=\"m\"><x:sheets><x:sheet name=\"A\"/></x:sheets></x:workbook>"},
          {"xl/worksheets/sheet1.xml", cellA}},
         {}, {}, "error: " + sheet_text::noSheets},
        {"the chosen sheet's part is missing",
         {{"xl/workbook.xml", items},
          {"xl/_rels/workbook.xml.rels", relsXml("<Relationship Id=\"rId1\" Target=\"worksheets/gone.xml\"/>")},
          {"xl/worksheets/sheet1.xml", cellA}},
         {}, {}, "error: The sheet \"Items\" is empty."},
        {"no workbook part", {{"xl/worksheets/sheet1.xml", cellA}}, {}, {}, "error: " + sheet_text::noReadableSheets},
        {"an empty archive", {}, {}, {}, "error: " + sheet_text::notWorkbook},
        {"a workbook part without sheets", {{"xl/workbook.xml", workbookXml("")}}, {}, {},
         "error: " + sheet_text::noSheets},
        {"an empty sheet part", {{"xl/workbook.xml", items}, {"xl/_rels/workbook.xml.rels", rel1},
                                 {"xl/worksheets/sheet1.xml", ""}}, {}, {}, "Items"},
        {"a sheet of blank rows", {{"xl/workbook.xml", items}, {"xl/_rels/workbook.xml.rels", rel1},
                                   {"xl/worksheets/sheet1.xml", worksheetXml("<row/><row><c/></row>")}}, {}, {}, "Items"},
        {"a byte-order mark and another declared encoding",
         {{"xl/workbook.xml", items},
          {"xl/_rels/workbook.xml.rels", rel1},
          {"xl/worksheets/sheet1.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet><row>" +
                                           inlineCell("\xE0\xA4\xA6").toUtf8() + "</row></worksheet>"}},
         {}, {{QString::fromUtf8("द")}}, "Items"},
        {"malformed sheet XML",
         {{"xl/workbook.xml", items}, {"xl/_rels/workbook.xml.rels", rel1},
          {"xl/worksheets/sheet1.xml", "<worksheet><row></worksheet>"}},
         {}, {}, "xml: Opening and ending tag mismatch."},
        {"a sheet part cut short",
         {{"xl/workbook.xml", items}, {"xl/_rels/workbook.xml.rels", rel1},
          {"xl/worksheets/sheet1.xml", worksheetXml("<row>").left(60)}},
         {}, {}, "xml: Premature end of document."},
        {"malformed workbook XML", {{"xl/workbook.xml", "<workbook><sheets>"}}, {}, {},
         "xml: Premature end of document."},
        {"malformed shared strings",
         {{"xl/workbook.xml", items}, {"xl/_rels/workbook.xml.rels", rel1}, {"xl/worksheets/sheet1.xml", cellA},
          {"xl/sharedStrings.xml", "<sst><si><t>a</si></sst>"}},
         {}, {}, "xml: Opening and ending tag mismatch."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome out = readOutcome(makeZip(c.parts), "book.xlsx", c.prefer);
        // The prefix marks an error case, not the empty rows: "Items" with no rows stands for a
        // successful read of an empty sheet.
        if (c.sheet.startsWith("error: ") || c.sheet.startsWith("xml: ")) {
            EXPECT_EQ(out.error, c.sheet);
            // After an error there are no data to compare.
            continue;
        }
        EXPECT_EQ(out.error, QString());
        EXPECT_EQ(out.data.rows, c.rows);
        // The nameless sheet is expected to carry an empty name, which is not the same as the
        // absent one that text files have.
        EXPECT_EQ(out.data.sheet, std::optional<QString>(c.sheet));
    }
}
