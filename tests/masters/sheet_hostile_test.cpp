// Packages made to hurt: bombs, floods of entries, cells far off the sheet, entities,
// deep nesting, broken bytes. Each ends in a refusal or a bounded read, never a crash.
#include "sheet_fixtures.h"
#include "support/await.h"
#include "utils/futures.h"

#include <gtest/gtest.h>

namespace {

// oneSheetBook with its sheet part replaced.
QList<ZipPart> bookWithSheet(const ZipPart& sheet) {
    QList<ZipPart> parts = oneSheetBook("");
    // Index 2 is the sheet in oneSheetBook's order, so a change to that order would make this
    // overwrite another part.
    parts[2] = sheet;
    // Set after the copy, so callers may leave the name of the part empty.
    parts[2].name = "xl/worksheets/sheet1.xml";
    return parts;
}

QString cells(int count, const QString& cell) {
    QString out;
    for (int i = 0; i < count; ++i) out += cell;
    return out;
}

}  // namespace

TEST(SheetHostile, InflationIsBounded) {
    SheetLimits noRatio;
    // Deflate packs at most about 1,032 to 1, so a ratio of 2^30 takes the ratio check out of
    // play. The cases built on these limits can then be refused only for their size in bytes.
    noRatio.ratio = 1 << 30;
    SheetLimits smallPart = noRatio;
    // 4 MiB, against a sheet of 5 MiB.
    smallPart.partBytes = 4 << 20;
    SheetLimits smallTotal = noRatio;
    // 5 MiB, against two parts of 3 MiB each: neither passes it alone, the 6 MiB together do.
    smallTotal.totalBytes = 5 << 20;

    // Blanks inside the root element: XML that parses on and on.
    auto blanks = [](const QString& name, int mib) { return deflatedRun(name, mib, ' ', "<worksheet>"); };
    QList<ZipPart> twoParts = bookWithSheet(blanks("", 3));
    twoParts.append(deflatedRun("xl/sharedStrings.xml", 3, ' ', {}, "<sst/>"));  // read first, well-formed
    // Spaces between rows: a real part past 1 MiB that packs far better than 250 to 1
    // is refused, one that stays under 1 MiB is read.
    const QString spaced = "<row><c><v>1</v></c></row>" + QString(900 << 10, ' ') + "<row><c><v>2</v></c></row>";
    // The two texts lie on either side of 1 MiB (1,048,576 bytes): spaced holds 900 << 10 =
    // 921,600 blanks plus a little markup, wide holds 2 << 20 = 2,097,152. Both pack far better
    // than 250 to 1, so only the size tells them apart.
    const QString wide = "<row><c><v>1</v></c></row>" + QString(2 << 20, ' ');

    struct Case {
        const char* what;
        QList<ZipPart> parts;
        SheetLimits limits;
        QString error;
    };
    const std::vector<Case> cases = {
        {"300 MiB of blanks as the sheet", bookWithSheet(blanks("", 300)), {}, "error: " + sheet_text::tooLarge},
        {"300 MiB of blanks as the workbook part", {blanks("xl/workbook.xml", 300)}, {},
         "error: " + sheet_text::tooLarge},
        {"300 MiB of zeros as the sheet are no XML", bookWithSheet(deflatedRun("", 300)), {},
         "xml: Start tag expected."},
        {"a part past its limit at any ratio", bookWithSheet(blanks("", 5)), smallPart, "error: " + sheet_text::tooLarge},
        {"parts past their limit together", twoParts, smallTotal, "error: " + sheet_text::tooLarge},
        {"under 1 MiB any ratio is fine", oneSheetBook(spaced), {}, {}},
        {"past 1 MiB at over 250 to 1", oneSheetBook(wide), {}, "error: " + sheet_text::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome out = readOutcome(makeZip(c.parts, 9), "book.xlsx", {}, c.limits);
        // A null and an empty QString compare equal, so the case with no error passes when nothing
        // was thrown.
        EXPECT_EQ(out.error, c.error);
    }
    // The table compares errors only. This checks that the long run of blanks between the rows
    // adds neither a row nor text.
    EXPECT_EQ(readOutcome(makeZip(oneSheetBook(spaced), 9), "book.xlsx").data.rows, SheetRows({{"1"}, {"2"}}));
}

TEST(SheetHostile, EntriesAreCounted) {
    QList<ZipPart> flood = oneSheetBook("<row><c><v>1</v></c></row>");
    // 20,000 empty entries on top of the book's three. They hold no data, so the refusal under the
    // default limits is for their number and not for their size.
    for (int i = 0; i < 20000; ++i) flood.append({"e/" + QString::number(i), {}});
    EXPECT_EQ(readOutcome(makeZip(flood, 0), "book.xlsx").error, "error: " + sheet_text::tooLarge);

    SheetLimits three;
    // The limit is inclusive: the book has exactly three parts and is read, and a fourth entry
    // gets it refused even though that entry has nothing to do with the workbook.
    three.zipEntries = 3;
    const QList<ZipPart> book = oneSheetBook("<row><c><v>1</v></c></row>");
    EXPECT_EQ(readOutcome(makeZip(book), "book.xlsx", {}, three).data.rows, SheetRows({{"1"}}));
    EXPECT_EQ(readOutcome(makeZip(book + QList<ZipPart>{{"x", "y"}}), "book.xlsx", {}, three).error,
              "error: " + sheet_text::tooLarge);
}

TEST(SheetHostile, CellsStayOnTheSheet) {
    SheetLimits hundred;
    hundred.cells = 100;
    // The error is written here without its "error: " prefix, and expected is compared only when
    // the error is empty.
    struct Case {
        const char* what;
        QString rows;
        SheetLimits limits;
        SheetRows expected;
        QString error;
    };
    // XFD is the last column, 16,384, so XFE is one past it, and a cell without a reference
    // follows the one before it off the sheet. A reference to a column already passed does not
    // move back: 17,000 cells that all say A1 fill the row from left to right up to the last
    // column. CW is column 3 * 26 + 23 = 101, so one cell there pads its row past the limit of
    // 100. The 500 blank rows hold 1,000 cells, yet they do not count.
    const std::vector<Case> cases = {
        {"a reference far right is dropped", "<row><c r=\"ZZZZZZZZZZ1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>", {},
         {{"", "2"}}, {}},
        {"so are the cells after it without references",
         "<row><c r=\"A1\"><v>0</v></c><c r=\"XFE1\"><v>1</v></c><c><v>2</v></c></row>", {}, {{"0"}}, {}},
        {"a row of 20,000 cells keeps 16,384", "<row>" + cells(20000, "<c><v>7</v></c>") + "</row>", {},
         {QStringList(16384, "7")}, {}},
        {"cells written backwards never pass the last column",
         "<row>" + cells(17000, "<c r=\"A1\"><v>7</v></c>") + "</row>", {}, {QStringList(16384, "7")}, {}},
        {"more cells than the limit", cells(101, "<row><c><v>1</v></c></row>"), hundred, {}, sheet_text::tooLarge},
        {"padding counts", "<row><c r=\"CW1\"><v>1</v></c></row>", hundred, {}, sheet_text::tooLarge},
        {"dropped blank rows do not", cells(500, "<row><c/><c/></row>") + "<row><c><v>1</v></c></row>", hundred,
         {{"1"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome out = readOutcome(makeZip(oneSheetBook(c.rows)), "book.xlsx", {}, c.limits);
        EXPECT_EQ(out.error, c.error.isEmpty() ? QString() : "error: " + c.error);
        if (c.error.isEmpty()) {
            EXPECT_EQ(out.data.rows, c.expected);
        }
    }
    // A shared-string table holds no more strings than a sheet may have cells.
    const QString one = "<row><c t=\"s\"><v>99</v></c></row>";
    // Indexes start at 0, so 99 is the last of 100 strings. The next check has 101 entries, which
    // are refused even though each is empty.
    EXPECT_EQ(readOutcome(makeZip(oneSheetBook(one, cells(100, "<si><t>s</t></si>"))), "b.xlsx", {}, hundred).data.rows,
              SheetRows({{"s"}}));
    EXPECT_EQ(readOutcome(makeZip(oneSheetBook(one, cells(101, "<si/>"))), "b.xlsx", {}, hundred).error,
              "error: " + sheet_text::tooLarge);

    // The last column itself is on the sheet.
    const SheetRows last = readOutcome(makeZip(oneSheetBook("<row><c r=\"XFD1\"><v>1</v></c></row>")), "b.xlsx").data.rows;
    // Must stop the test here, since indexing an empty list below would be out of range.
    ASSERT_EQ(last.size(), 1);
    // X, F and D are 24, 6 and 4, so XFD is 24 * 676 + 6 * 26 + 4 = 16,384. The 16,383 cells
    // before it are padding.
    EXPECT_EQ(last[0].size(), 16384);
    EXPECT_EQ(last[0].last(), "1");
}

TEST(SheetHostile, XmlTricks) {
    // Each entity repeats the one before it ten times: a is 10 characters, b 100, c 1,000, d
    // 10,000 and e 100,000, all from one short reference in the cell.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
        "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&e;</t></is></c></row></sheetData></worksheet>";
    // The entity adds nothing to the cell, while the text on both sides of it is kept.
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>a&x;b</t></is></c></row></sheetData></worksheet>";
    // The entity's value holds a reference of its own, so two steps of expansion are needed to
    // reach a plain ampersand.
    const QByteArray small = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY co \"Zarvel &amp; Co\">]>"
                             "<worksheet><row><c t=\"inlineStr\"><is><t>&co;</t></is></c></row></worksheet>";
    // Every element is closed, so the XML is well-formed and the refusal is for depth alone. It
    // arrives as a SheetError, not as the XML reader's text.
    const QByteArray deep = "<worksheet>" + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) +
                            "</worksheet>";
    // The outer row opens first and so comes first in the result, and its cell after the inner row
    // still joins it.
    const QByteArray nestedRows = "<worksheet><row><c><v>1</v></c><row><c><v>2</v></c></row><c><v>3</v></c></row>"
                                  "</worksheet>";
    const QByteArray nestedText = "<worksheet><row><c t=\"inlineStr\"><is><t>a<t>b</t>c</t></is></c></row>"
                                  "</worksheet>";
    // 0xFF cannot start a UTF-8 sequence, and 0xC3 needs a continuation byte, which the bracket is
    // not. Each bad byte becomes one replacement character and the bracket survives.
    const QByteArray brokenUtf8 = "<worksheet><row><c t=\"inlineStr\"><is><t>a\xFF\xC3(b</t></is></c></row>"
                                  "</worksheet>";

    struct Case {
        const char* what;
        QByteArray sheet;
        SheetRows expected;
        QString error;
    };
    const std::vector<Case> cases = {
        {"entities nested past the expansion limit", laughs, {}, "xml: "},
        {"an external entity is never loaded", external, {{"ab"}}, {}},
        {"a small internal entity expands", small, {{"Zarvel & Co"}}, {}},
        {"100,000 nested elements", deep, {}, "error: " + sheet_text::notWorkbook},
        {"a row inside a row keeps document order", nestedRows, {{"1", "3"}, {"2"}}, {}},
        {"text nested in text counts once", nestedText, {{"abc"}}, {}},
        {"malformed UTF-8 becomes replacement characters", brokenUtf8, {{"a\uFFFD\uFFFD(b"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome out = readOutcome(makeZip(bookWithSheet({"", c.sheet})), "book.xlsx");
        if (c.error.isEmpty()) {
            EXPECT_EQ(out.error, QString());
            EXPECT_EQ(out.data.rows, c.expected);
        } else {
            // Only the start is compared, so the entity case depends on the kind of error and not
            // on the wording of the XML reader.
            EXPECT_TRUE(out.error.startsWith(c.error)) << out.error.toStdString();
        }
        // The external entity points at the system's account file, where "root:" is a usual entry.
        // Its text must not slip into a message; in the cells it would already fail the comparison
        // of rows.
        EXPECT_FALSE(out.error.contains("root:"));
    }
}

TEST(SheetHostile, BrokenArchives) {
    // Written with 0 so that the sheet's text stands uncompressed in the archive and can be found
    // and changed below.
    const QByteArray good = makeZip(oneSheetBook("<row><c><v>1</v></c></row>"), 0);
    QByteArray flipped = good;
    const qsizetype at = flipped.indexOf("<v>1</v>");
    ASSERT_GT(at, 0);
    // The offset of 3 skips "<v>" and lands on the digit. The length stays the same, so the
    // archive's offsets still fit and only the checksum is wrong.
    flipped[at + 3] = '2';  // stored data no longer matches its CRC
    // "PK\x01\x02" starts an entry of the central directory. Cutting at the last one also removes
    // the end record that follows it.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"a CRC that does not match", flipped},
        {"cut in half", good.left(good.size() / 2)},
        {"the central directory gone", good.left(good.lastIndexOf("PK\x01\x02"))},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(readOutcome(bytes, "book.xlsx").error, "error: " + sheet_text::notWorkbook);
    }
}

TEST(SheetBackground, ErrorsArriveAsTheirOwnTypes) {
    auto outcome = [](SheetRequest request) {
        // thenOn takes the read off the pool thread; the typed handlers follow on this one.
        QObject context;
        QFuture<QString> f = thenOn(&context, SheetReader::readInBackground(std::move(request)),
                                    [](const SheetData& d) { return "rows: " + QString::number(d.rows.size()); });
        f = recoverOn(&context, f, [](const SheetError& e) { return "sheet error: " + e.message(); });
        f = recoverOn(&context, f, [](const SheetXmlError& e) { return "xml error: " + QString(e.what()); });
        // The handler without a type comes last. Placed before the typed ones, it would turn their
        // errors into "other" and hide which type arrived.
        f = recoverOn(&context, f, [] { return QString("other"); });
        // Waits while context is still alive, since the handlers are bound to it.
        return awaitFuture(f);
    };
    EXPECT_EQ(outcome({"a,b\nc,d", "list.csv", {}}), "rows: 2");
    EXPECT_EQ(outcome({"a,b", "list.xls", {}}), "sheet error: " + sheet_text::oldExcel);
    // The root element is never closed, which makes the XML reader itself fail. This covers the
    // second exception type on its way across threads.
    EXPECT_EQ(outcome({makeZip(bookWithSheet({"", "<worksheet>"})), "b.xlsx", {"item"}}),
              "xml error: Premature end of document.");
}
