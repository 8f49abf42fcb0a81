// Text files: decoding, the separator, the quoting state machine, cleaning; the choice
// of format by first bytes and name; numeric cell texts.
#include "sheet_fixtures.h"

#include "utils/formats/xlsx_writer.h"

#include <gtest/gtest.h>

namespace {

// Has no field for an error: these inputs must all be read, and an exception would fail the test.
struct TextCase {
    const char* what;
    QByteArray bytes;
    SheetRows rows;
};

}  // namespace

TEST(SheetText, ReadsSeparatedText) {
    const QString e = QString(QChar(0xE9));
    // One invalid sequence turns the whole file into Latin-1: after a lone 0xE9, the bytes C3 A9
    // further down become two characters instead of one. The separator is the most frequent of
    // four candidates on the first line, outside quotes. In "a;b;c,d" two semicolons beat one
    // comma, so "c,d" stays one cell, and in the quoted case the comma inside the quotes leaves
    // one comma against two bars.
    const std::vector<TextCase> cases = {
        {"byte-order mark dropped", "\xEF\xBB\xBFName,Price\nRice,50", {{"Name", "Price"}, {"Rice", "50"}}},
        {"lone 0xE9 is Latin-1", "\xE9", {{e}}},
        {"invalid UTF-8 reads the whole file as Latin-1", "Caf\xE9,12\nd\xC3\xA9j\xC3\xA0x,3",
         {{"Caf" + e, "12"}, {"d\u00C3\u00A9j\u00C3\u00A0x", "3"}}},
        {"a no-break space is trimmed like a blank", "\xA0" "a\xA0", {{"a"}}},
        {"UTF-8", "\xE0\xA4\xA6\xE0\xA5\x82\xE0\xA4\xA7,30", {{QString::fromUtf8("दूध"), "30"}}},
        {"a mark after the mark stays", "\xEF\xBB\xBF\xEF\xBB\xBFx", {{QString(QChar(0xFEFF)) + "x"}}},
        {"truncated sequence at the end is not UTF-8", "a\xE0\xA4", {{"a\u00E0\u00A4"}}},
        {"surrogate encoded in UTF-8 is not UTF-8", "\xED\xA0\x80", {{"\u00ED\u00A0\u0080"}}},
        {"two semicolons beat one comma", "a;b;c,d\n1;2;3,4", {{"a", "b", "c,d"}, {"1", "2", "3,4"}}},
        {"quoted comma not counted", "\"a,b\",c|d|e\n1|2|3", {{"a,b,c", "d", "e"}, {"1", "2", "3"}}},
        {"tie goes to the comma", "a,b;c", {{"a", "b;c"}}},
        {"tab", "a\tb,c\td", {{"a", "b,c", "d"}}},
        {"none of the four: comma", "abc\nd,e", {{"abc"}, {"d", "e"}}},
        {"separator from the first line only", "a;b\nc,d;e", {{"a", "b"}, {"c,d", "e"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",2", {{"say \"hi\"", "2"}}},
        {"quoted separators and line breaks", "\"a,b\nc\",d\ne,f", {{"a,b\nc", "d"}, {"e", "f"}}},
        {"quote mid-field opens a stretch", "ab\"c,d\"e,f", {{"abc,de", "f"}}},
        {"quote left open on the last line", "a,\"b", {{"a", "b"}}},
        {"CRLF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"CR", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
        {"blank and space-only rows dropped", "a,b\n\n , \n\t\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"cells trimmed, short rows kept, trailing empties stay", " a , b ,c\nd,\n", {{"a", "b", "c"}, {"d", ""}}},
        {"empty file", "", {}},
        {"three PK bytes are text", "PK\x03", {{QString("PK") + QChar(3)}}},
        {"three signature bytes are text", "\xD0\xCF\x11", {{QString("\u00D0\u00CF") + QChar(0x11)}}},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SheetData data = SheetReader::read(c.bytes, "list.csv");
        EXPECT_EQ(data.rows, c.rows);
        // Text has no sheets, so the name must be absent and not merely empty.
        EXPECT_FALSE(data.sheet.has_value());
    }
}

TEST(SheetText, CsvKeepsBlankRowsForTheCleaner) {
    // At this stage a blank line is a row with one empty cell and blanks round a text are kept;
    // read() trims and drops them later. The final line break does not open another row.
    EXPECT_EQ(SheetReader::csv(u"a\n\n b \n"), SheetRows({{"a"}, {""}, {" b "}}));
    // Empty input gives no rows at all, unlike a blank line.
    EXPECT_EQ(SheetReader::csv(u""), SheetRows());
}

TEST(SheetText, ChoosesTheFormatByBytesThenName) {
    XlsxSheet items("Items", XlsxSheet::textRow({"Name", "Price"}));
    // 50.0 comes back as "50", which lets the workbook and the CSV text share one expected result.
    items.add({"Rice", 50.0});
    const QByteArray book = XlsxWriter::build({items});
    const QByteArray csv = "Name,Price\nRice,50";
    const SheetRows rows = {{"Name", "Price"}, {"Rice", "50"}};

    struct Case {
        const char* what;
        QByteArray bytes;
        QString name;
        QString error;  // empty: reads `rows`
    };
    // The old-Excel ending is refused even when the bytes are a valid ZIP. Otherwise a four-byte
    // signature outranks the name, and three bytes of it are not enough. Without a signature the
    // ending decides: .xlsx demands a workbook, others are tried as text. The picture and the
    // UTF-16 text contain zero bytes, so their lengths, 16 and 10, are given explicitly; without
    // them QByteArray would stop at the first zero.
    const std::vector<Case> cases = {
        {"PK bytes named .csv are a workbook", book, "list.csv", {}},
        {"PK garbage named .csv", QByteArray("PK\x03\x04 not really a zip"), "list.csv", sheet_text::notWorkbook},
        {"no ZIP named .xlsx", csv, "list.xlsx", sheet_text::notWorkbook},
        {"three bytes named .xlsx", "PK\x03", "x.xlsx", sheet_text::notWorkbook},
        {"capital .XLS on a valid ZIP", book, "LIST.XLS", sheet_text::oldExcel},
        {".xls with text inside", csv, "list.xls", sheet_text::oldExcel},
        {"old-Excel signature named .csv", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest"), "list.csv",
         sheet_text::oldExcel},
        {"old-Excel signature without a name", QByteArray("\xD0\xCF\x11\xE0"), "", sheet_text::oldExcel},
        {".xlsx is not caught by the .xls check", book, "List.XLSX", {}},
        {".txt is text", csv, "list.txt", {}},
        {"any other ending is text", csv, "list.dat", {}},
        {"a name with path parts decides by its ending", csv, "../../etc/passwd", {}},
        {"a Windows path to an .xls", book, "C:\\Users\\shop\\items.xls", sheet_text::oldExcel},
        {"a picture named .csv", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "list.csv", sheet_text::notText},
        {"UTF-16 text", QByteArray("\xFF\xFEN\0a\0m\0e\0", 10), "list.txt", sheet_text::notText},
        {"a picture named .xlsx", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "list.xlsx",
         sheet_text::notWorkbook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome out = readOutcome(c.bytes, c.name);
        if (c.error.isEmpty()) {
            EXPECT_EQ(out.error, QString());
            EXPECT_EQ(out.data.rows, rows);
        } else {
            EXPECT_EQ(out.error, "error: " + c.error);
        }
    }
    // A sheet name is proof that the workbook path was taken, although the file name ends in .csv.
    EXPECT_EQ(SheetReader::read(book, "list.csv").sheet, std::optional<QString>("Items"));
}

TEST(SheetText, RefusesTextNoListComesFrom) {
    // 16,383 commas separate 16,384 cells, the widest row allowed. One more comma makes 16,385.
    const QByteArray row16384 = QByteArray(16383, ',') + "x";
    SheetLimits few;
    // Both cases that use this limit have eleven cells: 3 + 3 + 3 + 2 in the lettered rows, and
    // one for each of the eleven blank lines.
    few.cells = 10;
    struct Case {
        const char* what;
        QByteArray bytes;
        SheetLimits limits;
        QString error;
    };
    // The inch mark in 12" opens a quoted stretch that runs over the lines below, which is an
    // error; a quote left open on the last line is accepted by ReadsSeparatedText. The quotes
    // round a cell are not part of its length, so the quoted one has 32,768 characters, one over
    // the limit. The last file is one byte larger than 64 MiB.
    const std::vector<Case> cases = {
        {"a quote never closed swallows the rows below", "name,price\n12\" pizza,100\nRice,50\n", {},
         sheet_text::openQuote},
        {"a row of 16,384 cells is fine", row16384, {}, {}},
        {"one cell more is not", row16384 + ",", {}, sheet_text::longRow},
        {"a 2 MB line of cells", QByteArray(2 << 20, ','), {}, sheet_text::longRow},
        {"a 2 MB cell", QByteArray(2 << 20, 'x'), {}, sheet_text::longRow},
        {"a quoted cell of 32,768 characters", "\"" + QByteArray(32768, 'x') + "\"", {}, sheet_text::longRow},
        {"a cell of 32,767 characters is fine", QByteArray(32767, 'x'), {}, {}},
        {"more cells than the limit", "a,b,c\nd,e,f\ng,h,i\nj,k", few, sheet_text::tooLarge},
        {"blank lines count as cells", QByteArray(11, '\n'), few, sheet_text::tooLarge},
        {"a file past 64 MiB", QByteArray((64 << 20) + 1, 'a'), {}, sheet_text::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReadOutcome out = readOutcome(c.bytes, "list.csv", {}, c.limits);
        // Only the error is compared, so the accepted cases show that the input passes the limits
        // and not what it reads as.
        EXPECT_EQ(out.error, c.error.isEmpty() ? QString() : "error: " + c.error);
    }
}

TEST(SheetText, NumberTexts) {
    // Numbers lose their exponent, plus sign and trailing zeros and keep at most six decimals:
    // 1.23456789 becomes 1.234568, and -0.0000001 rounds to zero, which is written without its
    // minus. Whatever is not a plain decimal number comes back unchanged, including blanks round
    // the digits, hexadecimal, infinities and digits of other scripts. 1e400 has the form of a
    // number but is too large for a double, so it stays as text too.
    const std::vector<std::pair<QString, QString>> cases = {
        {"42", "42"},
        {"8901234567890", "8901234567890"},
        {"-3", "-3"},
        {"12.50", "12.5"},
        {"0.30000000000000004", "0.3"},
        {"1e15", "1000000000000000"},
        {"1E3", "1000"},
        {"2.5e-3", "0.0025"},
        {"+7", "7"},
        {".5", "0.5"},
        {"5.", "5"},
        {"1.23456789", "1.234568"},
        {"-0.0000001", "0"},
        {"-0", "0"},
        {"45306", "45306"},
        {"", ""},
        {"abc", "abc"},
        {"0x1A", "0x1A"},
        {"inf", "inf"},
        {"-Infinity", "-Infinity"},
        {"nan", "nan"},
        {" 42", " 42"},
        {"42 ", "42 "},
        {"1,234.5", "1,234.5"},
        {"1e400", "1e400"},
        {"1e", "1e"},
        {"-", "-"},
        {".", "."},
        {"12abc", "12abc"},
        {"\u0967\u0968", "\u0967\u0968"},  // Devanagari digits
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(SheetReader::number(in), out) << in.toStdString();
}
