/*
 * Builds packages in memory, unpacks them with readZip and compares the parts with exact XML text;
 * column letters, number text, escaping and sheet names are also tested by direct calls. Expected
 * worksheets are put together from small helpers that repeat the writer's markup character by
 * character, so a change of attribute order or spacing in the writer has to be made here as well.
 * The tests share only constants, and the one that changes the default locale puts it back at its
 * end.
 */
#include "utils/formats/xlsx_writer.h"

#include "support/tool_run.h"
#include "support/zip_read.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <vector>

namespace {

// A default-constructed value means an empty cell: it takes up its column, but no cell element is
// written for it.
const XlsxValue kNull;
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The line break at the end belongs to the expected text; it is the only one in each fixed part.
const QString kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Expected only when a sheet has a header: one row is frozen, and A2 is the first cell of the part
// that scrolls.
const QString kPane =
    R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)";

// The body must come in the order pane, columns, rows, because the worksheet schema fixes the
// sequence of these elements.
QString worksheet(const QString& body) {
    return kDecl + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + body +
           "</worksheet>";
}
// One element covers columns 1 to n, where n is the length of the longest row, header included.
QString cols(int n) { return QString(R"(<cols><col min="1" max="%1" width="18" customWidth="1"/></cols>)").arg(n); }
// The text goes in as it stands, so callers must pass it already escaped, such as "a&lt;b". Giving
// all values to a single arg call keeps a percent sign in one of them from being taken for a
// placeholder. Style 1 is the bold entry of the style sheet.
QString text(const QString& ref, const QString& t, bool bold = false) {
    return QString(R"(<c r="%1" t="inlineStr"%2><is><t xml:space="preserve">%3</t></is></c>)")
        .arg(ref, bold ? R"( s="1")" : "", t);
}
// Style 2 is the entry with the two-decimal number format. The value is passed as text so that its
// exact spelling is compared, not just its size.
QString number(const QString& ref, const QString& v) { return QString(R"(<c r="%1" s="2"><v>%2</v></c>)").arg(ref, v); }

// The parts of a package by entry name.
std::map<QString, QByteArray> partsOf(const QByteArray& package) {
    // The map sorts by name and keeps the last of two equal names, so archive order and duplicates
    // can't be checked through it; the test of the fixed parts reads the entries directly for that
    // reason.
    std::map<QString, QByteArray> parts;
    for (ZipEntry& e : readZip(package)) parts[e.name] = std::move(e.data);
    return parts;
}

// If the part is absent, the lookup yields empty bytes, so the comparison in the caller fails
// instead of an exception being thrown.
QByteArray sheetXml(const XlsxSheet& sheet) { return partsOf(XlsxWriter::build({sheet}))["xl/worksheets/sheet1.xml"]; }

// The sheets have neither header nor rows, as only their names reach the workbook part.
QString workbookNames(const QStringList& names) {
    QList<XlsxSheet> sheets;
    for (const QString& n : names) sheets.append(XlsxSheet(n));
    return QString::fromUtf8(partsOf(XlsxWriter::build(sheets))["xl/workbook.xml"]);
}

}  // namespace

TEST(XlsxWriter, WorksheetParts) {
    struct Case {
        const char* what;
        XlsxSheet sheet;
        QString body;
    };
    // The row has 27 values, the first 26 of them null, so the only cell written is at index 26.
    // This checks the step from one letter to two inside real cell references.
    XlsxSheet gapAtAA("Wide", {"A"});
    XlsxRow wide(27);
    wide[26] = qint64(7);
    gapAtAA.add(wide);
    wide[26] = QString("z");
    gapAtAA.add(wide);

    // Each case gives a sheet and the expected text between the worksheet tags. A sheet with no
    // header and no rows gets neither pane nor column element, while a header alone gets both.
    // Null header cells leave gaps just as data cells do: in the "Years" case C1 is missing and
    // "Total" stays at D1.
    const std::vector<Case> cases = {
        {"empty header, no rows", XlsxSheet("Empty"), "<sheetData></sheetData>"},
        {"empty header with rows: data from row 1, no pane",
         [] {
             XlsxSheet s("Data");
             s.add({qint64(1), "a"});
             s.add({"b"});
             return s;
         }(),
         cols(2) + "<sheetData><row r=\"1\">" + number("A1", "1") + text("B1", "a") + "</row><row r=\"2\">" +
             text("A2", "b") + "</row></sheetData>"},
        {"header only", XlsxSheet("Head", {"Name", "Qty"}),
         kPane + cols(2) + "<sheetData><row r=\"1\">" + text("A1", "Name", true) + text("B1", "Qty", true) +
             "</row></sheetData>"},
        {"row longer than the header; 2 and 2.0 alike",
         [] {
             XlsxSheet s("Long", {"Name"});
             // The header has one column and this row three, so the column element must reach 3.
             // The integer 2 and the real 2.0 are both written as "2".
             s.add({"x", qint64(2), 2.0});
             return s;
         }(),
         kPane + cols(3) + "<sheetData><row r=\"1\">" + text("A1", "Name", true) + "</row><row r=\"2\">" +
             text("A2", "x") + number("B2", "2") + number("C2", "2") + "</row></sheetData>"},
        {"a null leaves a gap",
         [] {
             XlsxSheet s("Gap", {"A", "B", "C"});
             // C2 directly follows A2 in the output. Every cell carries its own reference, so the
             // 5.5 stays in column C although B2 is absent.
             s.add({"x", kNull, 5.5});
             return s;
         }(),
         kPane + cols(3) + "<sheetData><row r=\"1\">" + text("A1", "A", true) + text("B1", "B", true) +
             text("C1", "C", true) + "</row><row r=\"2\">" + text("A2", "x") + number("C2", "5.5") +
             "</row></sheetData>"},
        {"numbers in the header are bold text", XlsxSheet("Years", XlsxRow{qint64(2024), 2.5, kNull, "Total"}),
         kPane + cols(4) + "<sheetData><row r=\"1\">" + text("A1", "2024", true) + text("B1", "2.5", true) +
             text("D1", "Total", true) + "</row></sheetData>"},
        {"texts escaped, blanks kept, controls dropped, formulas stay text",
         [] {
             XlsxSheet s("Texts");
             // Markup characters become entities, the control character vanishes, and tab and line
             // breaks stay as they are. Texts that start with =, +, - or @ are written as inline
             // strings, so a spreadsheet shows them and does not calculate them.
             s.add({"  lead", "trail  ", "a<b & c>d", QString("x") + QChar(1) + "y", "=SUM(A1)", "+91", "-5", "@x",
                    "Ram's \"best\"", "tab\there\nline\rcr"});
             return s;
         }(),
         cols(10) + "<sheetData><row r=\"1\">" + text("A1", "  lead") + text("B1", "trail  ") +
             text("C1", "a&lt;b &amp; c&gt;d") + text("D1", "xy") + text("E1", "=SUM(A1)") + text("F1", "+91") +
             text("G1", "-5") + text("H1", "@x") + text("I1", "Ram&apos;s &quot;best&quot;") +
             text("J1", "tab\there\nline\rcr") + "</row></sheetData>"},
        {"numbers: non-finite left out, negatives, 4 decimals",
         [] {
             XlsxSheet s("Nums", {"N"});
             // The three non-finite values leave A2 to C2 empty but still take up their columns,
             // so -42 lands in D2. The last integer is 2^53 + 1, which a double cannot hold; it
             // would come out changed if integers passed through double.
             s.add({kNan, kInf, -kInf, qint64(-42), -7.25, 1234.56789, qint64(9007199254740993)});
             // A row of nulls and a row without values are still written as empty row elements, so
             // later rows keep their numbers.
             s.add({kNull, kNull});
             s.add({});
             return s;
         }(),
         kPane + cols(7) + "<sheetData><row r=\"1\">" + text("A1", "N", true) + "</row><row r=\"2\">" +
             number("D2", "-42") + number("E2", "-7.25") + number("F2", "1234.5679") + number("G2", "9007199254740993") +
             "</row><row r=\"3\"></row><row r=\"4\"></row></sheetData>"},
        {"column index 26 is AA", gapAtAA,
         kPane + cols(27) + "<sheetData><row r=\"1\">" + text("A1", "A", true) + "</row><row r=\"2\">" +
             number("AA2", "7") + "</row><row r=\"3\">" + text("AA3", "z") + "</row></sheetData>"},
    };
    for (const Case& c : cases) EXPECT_EQ(QString::fromUtf8(sheetXml(c.sheet)), worksheet(c.body)) << c.what;
}

TEST(XlsxWriter, FixedPartsForThreeSheets) {
    // Two of the names hold characters that are special in XML, to show that they are escaped
    // inside attribute values.
    const QByteArray package =
        XlsxWriter::build({XlsxSheet("Sales", {"A"}), XlsxSheet("R&D <1>"), XlsxSheet("Ram's \"best\"")});
    const std::vector<ZipEntry> entries = readZip(package);
    const QStringList order = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                               "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                               "xl/worksheets/sheet3.xml"};
    // This has to stop the test on a mismatch, because the code below indexes both lists by
    // position.
    ASSERT_EQ(entries.size(), size_t(order.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipEntry& e = entries[i];
        EXPECT_EQ(e.name, order[qsizetype(i)]);
        EXPECT_EQ(e.method, 8) << "deflated: " << e.name.toStdString();
        EXPECT_TRUE(e.flags & 0x800) << "UTF-8 name flag: " << e.name.toStdString();
        EXPECT_TRUE(e.data.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"))
            << "no byte-order mark: " << e.name.toStdString();
        // The only line break is the one after the declaration, so the markup itself is written on
        // one line.
        EXPECT_EQ(e.data.count('\n'), 1) << e.name.toStdString();
    }
    // Looks parts up by position, which is valid only because names and order were checked above.
    auto part = [&](int i) { return QString::fromUtf8(entries[size_t(i)].data); };

    const QString worksheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    // Each worksheet needs an Override of its own; without one it would fall under the plain XML
    // default for its extension.
    EXPECT_EQ(part(0),
              kDecl +
                  R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                  R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                  R"(<Default Extension="xml" ContentType="application/xml"/>)"
                  R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
                  R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
                  R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType=")" + worksheetType + R"("/>)"
                  R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType=")" + worksheetType + R"("/>)"
                  R"(<Override PartName="/xl/worksheets/sheet3.xml" ContentType=")" + worksheetType + R"("/>)"
                  "</Types>");
    // Relationship ids are local to their file, so this rId1 has nothing to do with the rId1 of
    // the first worksheet.
    EXPECT_EQ(part(1),
              kDecl +
                  R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                  R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
                  "</Relationships>");
    // Each r:id must match an id in the workbook's relationships, the next part checked; that is
    // how a sheet name is tied to its file.
    EXPECT_EQ(part(2),
              kDecl +
                  R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
                  R"(<sheet name="Sales" sheetId="1" r:id="rId1"/>)"
                  R"(<sheet name="R&amp;D &lt;1&gt;" sheetId="2" r:id="rId2"/>)"
                  R"(<sheet name="Ram&apos;s &quot;best&quot;" sheetId="3" r:id="rId3"/>)"
                  "</sheets></workbook>");
    const QString rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // Worksheets take rId1 to rIdN in sheet order and the styles take the number after them, here
    // rId4. Putting the styles first would shift the ids that the workbook part refers to.
    EXPECT_EQ(part(3),
              kDecl + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
                  R"(<Relationship Id="rId1" Type=")" + rel + R"(worksheet" Target="worksheets/sheet1.xml"/>)" +
                  R"(<Relationship Id="rId2" Type=")" + rel + R"(worksheet" Target="worksheets/sheet2.xml"/>)" +
                  R"(<Relationship Id="rId3" Type=")" + rel + R"(worksheet" Target="worksheets/sheet3.xml"/>)" +
                  R"(<Relationship Id="rId4" Type=")" + rel + R"(styles" Target="styles.xml"/>)" + "</Relationships>");
    // Cells refer to cellXfs by position: 0 is the default, 1 uses the second, bold font, and 2
    // uses number format 2. Reordering these entries would restyle every cell without making the
    // file invalid.
    EXPECT_EQ(part(4),
              kDecl +
                  R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                  R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)"
                  R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
                  R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
                  R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
                  R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)"
                  R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)"
                  R"(<xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>)"
                  R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
                  "</styleSheet>");
}

TEST(XlsxWriter, NoSheetsStillMakesAPackage) {
    // Only the five fixed parts remain. A missing workbook part makes at() throw, which also fails
    // the test.
    const auto parts = partsOf(XlsxWriter::build({}));
    EXPECT_EQ(parts.size(), 5u);
    EXPECT_TRUE(parts.at("xl/workbook.xml").endsWith("<sheets></sheets></workbook>"));
}

TEST(XlsxWriter, SheetNamesAreCleanedAndUnique) {
    const QString forty = "Forty characters long sheet name for tax";
    // The expected names below are cut from this text at fixed positions, so its length is checked
    // first.
    ASSERT_EQ(forty.size(), 40);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
    // With the emoji added, its two halves are units 31 and 32, so the limit of 31 falls in the
    // middle of the pair.
    const QString a30(30, u'a');
    const QString b27(27, u'b');
    struct Case {
        QStringList names;
        QStringList want;
    };
    // Comparison ignores case but each name keeps its own spelling, so "SALES" becomes "SALES 2".
    // Forbidden characters turn into spaces, outer blanks are trimmed, and a name with nothing
    // left becomes "Sheet". A repeated name is cut to 28 units, leaving room for a space and two
    // digits; a blank at that cut is kept, as after "sheet" in the long name. A number already in
    // use is skipped: with "Sheet 2" taken, the second "Sheet" becomes "Sheet 3".
    const Case cases[] = {
        {{"Sales", "SALES", "sales"}, {"Sales", "SALES 2", "sales 3"}},
        {{"Q1/Q2: [draft]"}, {"Q1 Q2   draft"}},
        {{" : : ", "", "*?"}, {"Sheet", "Sheet 2", "Sheet 3"}},
        {{forty, forty}, {forty.left(31), forty.left(28) + " 2"}},
        {{"Sheet 2", "Sheet", "Sheet"}, {"Sheet 2", "Sheet", "Sheet 3"}},
        // A surrogate pair across the cut is dropped whole, never halved.
        {{a30 + emoji + "tail", a30 + emoji + "tail"}, {a30, QString(28, u'a') + " 2"}},
        {{b27 + emoji + "cccccccccc", b27 + emoji + "cccccccccc"}, {b27 + emoji + "cc", b27 + " 2"}},
        // Characters XML cannot carry are gone before names are compared.
        {{QString(QChar(1)), "Sales", QString("Sales") + QChar(0xFFFF), QString("Sa") + QChar(0xD800) + "les"},
         {"Sheet", "Sales", "Sales 2", "Sales 3"}},
        {{"Tab\tName", "Tab Name", "Line\nbreak\r"}, {"Tab Name", "Tab Name 2", "Line break"}},
        {{QString::fromUtf8("दूध"), QString::fromUtf8("ÄPFEL"), QString::fromUtf8("äpfel")},
         {QString::fromUtf8("दूध"), QString::fromUtf8("ÄPFEL"), QString::fromUtf8("äpfel 2")}},
    };
    for (const Case& c : cases) {
        QList<XlsxSheet> sheets;
        for (const QString& n : c.names) sheets.append(XlsxSheet(n));
        EXPECT_EQ(XlsxWriter::sheetNames(sheets), c.want) << c.names.join("|").toStdString();
    }

    // Past " 99" the number takes room from the name, so no name grows beyond 31 units.
    const QList<XlsxSheet> many(120, XlsxSheet(forty));
    const QStringList names = XlsxWriter::sheetNames(many);
    // Index 98 is the 99th sheet: 28 units plus " 99" make 31. The 100th needs four units for its
    // number, so the name shrinks to 27.
    EXPECT_EQ(names[98], forty.left(28) + " 99");
    EXPECT_EQ(names[99], forty.left(27) + " 100");
    EXPECT_EQ(names[119], forty.left(27) + " 120");
    // Names are lowered before they go into the set, so two that differ only in case would make it
    // smaller than the list.
    QSet<QString> lower;
    for (const QString& n : names) {
        EXPECT_LE(n.size(), 31) << n.toStdString();
        lower.insert(n.toLower());
    }
    EXPECT_EQ(lower.size(), names.size());

    // Names are made unique in their plain form and escaped only when the workbook part is
    // written.
    EXPECT_TRUE(workbookNames({"R&D", "a'b"}).contains(R"(<sheet name="R&amp;D" sheetId="1" r:id="rId1"/>)"
                                                       R"(<sheet name="a&apos;b" sheetId="2" r:id="rId2"/>)"));
}

TEST(XlsxWriter, ColumnLetters) {
    // The letters have no zero digit, so this is not plain base 26: after Z (25) comes AA (26),
    // and after ZZ (701) comes AAA (702). The last pair is the highest index the grid allows,
    // kMaxColumns - 1.
    const std::pair<int, const char*> cases[] = {{0, "A"},    {1, "B"},    {25, "Z"},     {26, "AA"},
                                                 {27, "AB"},  {51, "AZ"},  {52, "BA"},    {701, "ZZ"},
                                                 {702, "AAA"}, {728, "ABA"}, {16383, "XFD"}};
    for (const auto& [index, want] : cases) EXPECT_EQ(XlsxWriter::column(index), want) << index;
}

TEST(XlsxWriter, RealNumbersKeepFourDecimals) {
    // Trailing zeros go, together with a point left bare, so 3.0 gives "3". Negative zero loses
    // its sign, and large values are written out without an exponent. 0.03125 is exact in binary
    // and thus a true tie at the fourth decimal: rounding half to even would give 0.0312 instead
    // of the expected 0.0313.
    const std::pair<double, const char*> cases[] = {
        {2.5, "2.5"},         {3.0, "3"},           {1234.56789, "1234.5679"}, {-7.25, "-7.25"},
        {0.1 + 0.2, "0.3"},   {0.00004, "0"},       {0.00005, "0.0001"},       {12.345, "12.345"},
        {100.0, "100"},       {-0.0, "0"},          {0.99995, "1"},            {-1234.5, "-1234.5"},
        {1e20, "100000000000000000000"},            {123456789.125, "123456789.125"},
        {0.03125, "0.0313"},  {-0.03125, "-0.0313"},  // exact ties go away from zero
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(XlsxWriter::num(value), want) << value;

    // The system locale never changes the decimal point.
    const QLocale before;
    // German writes a decimal comma, so a conversion that followed the default locale would give
    // "1234,5", which is not a valid number in the XML.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(XlsxWriter::num(1234.5), "1234.5");
    XlsxSheet s("L");
    s.add({2.5});
    EXPECT_EQ(QString::fromUtf8(sheetXml(s)),
              worksheet(cols(1) + "<sheetData><row r=\"1\">" + number("A1", "2.5") + "</row></sheetData>"));
    QLocale::setDefault(before);
}

TEST(XlsxWriter, Escape) {
    const QChar hi(0xD83D), lo(0xDE00);
    struct Case {
        QString in;
        QString want;
    };
    // Existing entities are not recognised: "&amp;" becomes "&amp;amp;", so a text must be escaped
    // exactly once. A surrogate is kept only as a high half directly followed by a low one, which
    // is why the reversed pair gives an empty string. U+007F, U+0085 and U+FFFD stay, since XML
    // 1.0 allows them.
    const Case cases[] = {
        {"plain", "plain"},
        {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
        {"&amp;", "&amp;amp;"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {QString("a") + QChar(0) + QChar(8) + QChar(0xB) + QChar(0xC) + QChar(0xE) + QChar(0x1F) + "b", "ab"},
        {QString("x") + QChar(0xFFFE) + QChar(0xFFFF) + "y", "xy"},
        {QString("pair ") + hi + lo, QString("pair ") + hi + lo},
        {QString("lone ") + hi + "x" + lo + "y" + hi, "lone xy"},
        {QString(lo) + hi, ""},
        {QString::fromUtf8("दूध ₹ 1,234 — ok"), QString::fromUtf8("दूध ₹ 1,234 — ok")},
        {QString(QChar(0x7F)) + QChar(0x85) + QChar(0xFFFD), QString(QChar(0x7F)) + QChar(0x85) + QChar(0xFFFD)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(XlsxWriter::escape(c.in), c.want) << c.in.toStdString();
}

TEST(XlsxWriter, LongTextsAreCutToWhatACellHolds) {
    const QChar hi(0xD83D), lo(0xDE00);
    XlsxSheet s("Long");
    // The limit is 32767 UTF-16 units. In the second text the high half would be unit 32767, so
    // the whole pair is dropped and 32766 units remain.
    s.add({QString(40000, u'x'), QString(32766, u'y') + hi + lo + "z", QString(32767, u'&')});
    const QString xml = QString::fromUtf8(sheetXml(s));
    // The expected cell includes its opening and closing tags, so a match proves the exact length
    // and not just a long enough run.
    EXPECT_TRUE(xml.contains(text("A1", QString(32767, u'x'))));
    EXPECT_TRUE(xml.contains(text("B1", QString(32766, u'y'))));
    // The limit counts units before escaping: all 32767 ampersands stay, although each takes five
    // characters in the file.
    EXPECT_TRUE(xml.contains(text("C1", QString("&amp;").repeated(32767))));
}

TEST(XlsxWriter, RefusesSheetsBeyondTheGrid) {
    XlsxSheet wide("Wide");
    // The parentheses make a row of that many equal values, here one more than fits.
    wide.add(XlsxRow(XlsxWriter::kMaxColumns + 1, qint64(1)));
    XlsxSheet tall("Tall", {"Header"});
    // The header takes a row too, so kMaxRows data rows are one too many. They are left empty to
    // keep the sheet small in memory.
    tall.rows = QList<XlsxRow>(XlsxWriter::kMaxRows, XlsxRow{});
    for (const XlsxSheet& s : {wide, tall}) {
        try {
            // The oversized sheet comes second, after one that fits, so the name in the message
            // has to be that of the sheet at fault.
            XlsxWriter::build({XlsxSheet("First"), s});
            // Reached only if build returned without throwing.
            ADD_FAILURE() << "built " << s.name.toStdString();
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains("is too big for a spreadsheet")) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(s.name));
        }
    }
    // The last row and column that fit are written.
    XlsxSheet edge("Edge");
    // A row of exactly kMaxColumns nulls is accepted. Setting its last value puts a cell at index
    // 16383, and with no header that is XFD1.
    edge.add(XlsxRow(XlsxWriter::kMaxColumns, kNull));
    edge.rows.first().last() = qint64(1);
    EXPECT_TRUE(QString::fromUtf8(sheetXml(edge)).contains(number("XFD1", "1")));
}
