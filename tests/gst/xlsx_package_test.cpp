// Packages checked by standard tools: unzip, xmllint and python3 (openpyxl, zipfile).
#include "utils/formats/xlsx_writer.h"

#include "support/tool_run.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const QString kPython = "/usr/bin/python3";  // the interpreter that sees Debian's python3-openpyxl

// The order counts: the archive listing is compared with this list as a sequence. The five fixed
// parts come first, so a shorter book can be checked with a leading slice of it.
const QStringList kEntries = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                              "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                              "xl/worksheets/sheet3.xml"};

// Reads every sheet back with openpyxl: names, frozen pane, first column width, and per
// cell its value, type, boldness and number format.
const char* const kOpenpyxlDump = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"names": wb.sheetnames, "sheets": []}
for ws in wb.worksheets:
    rows = [[None if c.value is None else {"v": c.value, "t": c.data_type, "bold": bool(c.font.b),
             "fmt": c.number_format} for c in row] for row in ws.iter_rows()]
    out["sheets"].append({"freeze": ws.freeze_panes, "rows": rows,
                          "width": ws.column_dimensions["A"].width})
print(json.dumps(out))
)";

// Each test gets its own instance and so its own temporary directory, which QTemporaryDir removes
// together with the book and the extracted parts.
class XlsxPackage : public ::testing::Test {
protected:
    // The file is closed when f goes out of scope, so the whole package is on disk before a tool
    // opens the returned path. The check on open is EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    QString save(const QByteArray& bytes, const QString& name = "book.xlsx") {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // unzip -t passes, unzip -Z1 lists the entries in order, xmllint accepts every part.
    void checkWithTools(const QString& path, const QStringList& entries) {
        const ToolRun test = runTool("unzip", {"-t", path});
        EXPECT_EQ(test.exitCode, 0) << test.out.toStdString() << test.err.toStdString();
        EXPECT_TRUE(test.out.contains("No errors detected")) << test.out.toStdString();

        const ToolRun list = runTool("unzip", {"-Z1", path});
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts), entries);

        // The directory takes its name from the book, so book.xlsx unpacks into parts-book. The -o
        // option overwrites without asking, as a prompt would stall the run.
        const QString out = m_dir.filePath("parts-" + QFileInfo(path).baseName());
        const ToolRun extract = runTool("unzip", {"-q", "-o", path, "-d", out});
        ASSERT_EQ(extract.exitCode, 0) << extract.err.toStdString();
        QStringList files;
        for (const QString& e : entries) files << QDir(out).filePath(e);
        const ToolRun lint = runTool("xmllint", QStringList{"--noout"} + files);
        EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
        // xmllint can print a warning and still exit with 0, so its error output must be empty
        // too.
        EXPECT_TRUE(lint.err.isEmpty()) << lint.err.toStdString();
    }

    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(XlsxPackage, ThreeSheetsReadBackInStandardTools) {
    const QChar hi(0xD83D), lo(0xDE00);
    XlsxSheet sales("Sales", {"Bill", "Qty", "Amount", "Note"});
    sales.add({"INV-1", qint64(3), 1234.5, "=SUM(A1)"});
    sales.add({QString::fromUtf8("दूध & <co>"), qint64(-2), 2.0, "  lead"});
    sales.add({"INV-3", XlsxValue(), 0.12345, QString("x") + QChar(1) + "y"});
    // A name whose 31st unit is half an emoji, and texts XML 1.0 cannot carry as they are.
    XlsxSheet odd(QString(30, u'x') + hi + lo + "tail");
    // Unpaired halves and U+FFFF are dropped while the text around them stays: the four cells read
    // back as "ab", "cd", "e" and "f" with its whole emoji.
    odd.add({QString("a") + QChar(0xFFFF) + "b", QString("c") + hi + "d", QString("e") + lo, QString("f") + hi + lo});

    const QString path = save(XlsxWriter::build({sales, XlsxSheet("Empty"), odd}));
    checkWithTools(path, kEntries);

    // The "-" makes Python take the script from standard input, which leaves the book's path as
    // sys.argv[1].
    const ToolRun dump = runTool(kPython, {"-", path}, kOpenpyxlDump);
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const auto book = nlohmann::json::parse(dump.out.toStdString());
    EXPECT_EQ(book["names"], nlohmann::json({"Sales", "Empty", std::string(30, 'x')}));

    const auto& s = book["sheets"][0];
    EXPECT_EQ(s["freeze"], "A2");
    EXPECT_EQ(s["width"], 18);
    const auto& rows = s["rows"];
    // One header row and three data rows, so data row n is found at rows[n].
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& c : rows[0]) {
        EXPECT_EQ(c["t"], "s");
        EXPECT_EQ(c["bold"], true);
    }
    EXPECT_EQ(rows[0][0]["v"], "Bill");
    EXPECT_EQ(rows[1][0]["v"], "INV-1");
    EXPECT_EQ(rows[1][0]["bold"], false);
    EXPECT_TRUE(rows[1][1]["v"].is_number_integer());
    EXPECT_EQ(rows[1][1]["v"], 3);
    // The format only changes the display: the cell shows 3.00 but its stored value is still the
    // integer 3.
    EXPECT_EQ(rows[1][1]["fmt"], "0.00");
    EXPECT_TRUE(rows[1][2]["v"].is_number_float());
    EXPECT_EQ(rows[1][2]["v"], 1234.5);
    EXPECT_EQ(rows[1][3]["v"], "=SUM(A1)");  // text, never a formula
    EXPECT_EQ(rows[1][3]["t"], "s");
    EXPECT_EQ(rows[2][0]["v"], "दूध & <co>");
    EXPECT_EQ(rows[2][1]["v"], -2);
    EXPECT_EQ(rows[2][2]["v"], 2);
    EXPECT_EQ(rows[2][3]["v"], "  lead");
    // The null wrote no cell at all; iter_rows fills the gap with None, which the dump turns into
    // null.
    EXPECT_TRUE(rows[3][1].is_null());
    // 0.12345 was rounded to four decimals when written. The exact comparison works because the
    // stored text parses to the same double as the literal here.
    EXPECT_EQ(rows[3][2]["v"], 0.1235);
    EXPECT_EQ(rows[3][3]["v"], "xy");

    // Without a header there is nothing to freeze, so no pane is written.
    EXPECT_TRUE(book["sheets"][1]["freeze"].is_null());
    const auto& odd_ = book["sheets"][2];
    EXPECT_TRUE(odd_["freeze"].is_null());
    // Text outside the header carries no style, hence General and not bold. The whole row is
    // compared as parsed JSON, so an extra cell or a changed property fails as well.
    EXPECT_EQ(odd_["rows"][0], nlohmann::json::parse(R"([{"v":"ab","t":"s","bold":false,"fmt":"General"},
        {"v":"cd","t":"s","bold":false,"fmt":"General"},{"v":"e","t":"s","bold":false,"fmt":"General"},
        {"v":"f\ud83d\ude00","t":"s","bold":false,"fmt":"General"}])"));
}

// Many rows: the worksheet goes to the archive in several pieces, which must join into
// one well-formed part holding every row in order.
TEST_F(XlsxPackage, LargeSheetKeepsEveryRow) {
    constexpr int kRows = 12000;  // about three pieces
    XlsxSheet big("Big");
    big.rows.reserve(kRows);
    // Multiples of 0.25 need at most two decimals, so they survive the four-decimal rounding and
    // can be compared exactly later. The null in fourth place must leave column D out of every
    // row.
    for (int i = 0; i < kRows; ++i)
        big.add({qint64(i), i * 0.25, QString::fromUtf8("दूध 😀 ") + QString::number(i), XlsxValue(), "&<"});
    const QByteArray bytes = XlsxWriter::build({big});
    const QString path = save(bytes, "big.xlsx");
    // The first six entries are the five fixed parts and sheet1.xml, all that a book with one
    // sheet holds.
    checkWithTools(path, kEntries.mid(0, 6));

    // Rows are streamed, and each is cleared once checked to keep memory low. Clearing must wait
    // for the end of the row, since its cells finish parsing first and are still needed. There is
    // no header, so row r holds the values made from i = r - 1; requiring r == seen + 1 catches
    // lost, repeated and swapped rows.
    const char* const check = R"(
import sys, zipfile, xml.etree.ElementTree as ET
ns = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
n = int(sys.argv[2])
seen = 0
with zipfile.ZipFile(sys.argv[1]) as z, z.open("xl/worksheets/sheet1.xml") as f:
    for _, el in ET.iterparse(f):
        if el.tag != ns + "row":
            continue
        r = int(el.get("r")); i = r - 1
        assert r == seen + 1, ("row", r, seen)
        cells = {c.get("r"): c for c in el}
        assert sorted(cells) == sorted(["A%d" % r, "B%d" % r, "C%d" % r, "E%d" % r]), cells.keys()
        assert cells["A%d" % r].find(ns + "v").text == str(i)
        assert float(cells["B%d" % r].find(ns + "v").text) == i * 0.25
        assert cells["C%d" % r].find(ns + "is").find(ns + "t").text == "\u0926\u0942\u0927 \U0001F600 %d" % i
        assert cells["E%d" % r].find(ns + "is").find(ns + "t").text == "&<"
        seen = r
        el.clear()
assert seen == n, (seen, n)
print("ok")
)";
    const ToolRun run = runTool(kPython, {"-", path, QString::number(kRows)}, check);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // "ok" is printed after the last assertion, so it shows that the script ran to its end.
    EXPECT_EQ(run.out.trimmed(), "ok");
}
