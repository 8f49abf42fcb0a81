/*
 * Builds an .xlsx workbook as a zip of XML parts put together as strings. build() first refuses
 * sheets that exceed the grid, then adds the small parts whole and streams each worksheet: sheet()
 * appends rows to one shared text, hands it to a spill callback when it grows large, and build()
 * writes what is left. The parts refer to one another by number, so sheet n must keep its position
 * in the names, the relationship ids and the part file names.
 */
#include "utils/formats/xlsx_writer.h"

#include "utils/formats/zip_out.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace xlsx_writer_detail {

const QLatin1String kDeclaration("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QLatin1String kMainNs("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QLatin1String kRelNs("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QLatin1String kPackageRelNs("http://schemas.openxmlformats.org/package/2006/relationships");
// relationship() joins a short type such as "worksheet" onto this, hence the slash at the end.
const QLatin1String kRelTypeBase("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// A worksheet's text goes to the archive in pieces of about this many UTF-16 units, cut
// after a whole row, so a sheet of many rows never sits in memory twice over.
constexpr qsizetype kSpillUnits = 1 << 20;

template <class... Pieces>
void appendAll(QString& out, const Pieces&... pieces) {
    (out.append(pieces), ...);
}

// What escaping does with one UTF-16 unit, given the unit after it.
enum class Unit { keep, drop, keepPair, entity };

// Each test relies on the ones before it, so the last line sees only 0xE000 and above. U+1F600,
// stored as D83D DE00, gives keepPair, while a lone D83D is dropped because XML cannot hold it.
inline Unit classify(char16_t c, const char16_t* next, const char16_t* end) {
    if (c >= 0x20 && c < 0xD800) {
        return (c == u'&' || c == u'<' || c == u'>' || c == u'"' || c == u'\'') ? Unit::entity : Unit::keep;
    }
    if (c < 0x20) return (c == u'\t' || c == u'\n' || c == u'\r') ? Unit::keep : Unit::drop;
    if (c < 0xDC00) return (next < end && *next >= 0xDC00 && *next < 0xE000) ? Unit::keepPair : Unit::drop;
    if (c < 0xE000) return Unit::drop;  // low surrogate without its high one
    return (c == 0xFFFE || c == 0xFFFF) ? Unit::drop : Unit::keep;
}

// run marks the start of text not yet copied; kept units only move p on. For "a&b" the loop copies
// "a" at the ampersand, adds the entity and sets run to "b", which the append after the loop
// copies.
void appendEscaped(QString& out, QStringView text) {
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    const char16_t* run = p;
    while (p < end) {
        const Unit u = classify(*p, p + 1, end);
        if (u == Unit::keep) {
            ++p;
            continue;
        }
        if (u == Unit::keepPair) {
            p += 2;
            continue;
        }
        out.append(QStringView(run, p));
        if (u == Unit::entity) {
            switch (*p) {
            case u'&': out += QLatin1String("&amp;"); break;
            case u'<': out += QLatin1String("&lt;"); break;
            case u'>': out += QLatin1String("&gt;"); break;
            case u'"': out += QLatin1String("&quot;"); break;
            default: out += QLatin1String("&apos;"); break;
            }
        }
        run = ++p;
    }
    out.append(QStringView(run, end));
}

// The first `units` UTF-16 units of text, one fewer when the cut would split a pair.
QStringView cutUnits(QStringView text, qsizetype units) {
    if (text.size() <= units) return text;
    // With a limit of 31 and a high surrogate as unit 31, the result has 30 units.
    if (units > 0 && text[units - 1].isHighSurrogate()) --units;
    return text.left(units);
}

// Steps 1 and 2 of naming a sheet. Characters XML cannot hold are removed first and
// tab, line feed and carriage return become blanks (an attribute reads them as blanks),
// so the name compared for uniqueness is the name a reader sees.
QString cleanSheetName(const QString& name) {
    QString s;
    s.reserve(name.size());
    const char16_t* p = QStringView(name).utf16();
    const char16_t* const end = p + name.size();
    for (; p < end; ++p) {
        const char16_t c = *p;
        switch (c) {
        case u':': case u'\\': case u'/': case u'?': case u'*': case u'[': case u']':
        case u'\t': case u'\n': case u'\r':
            // A blank replaces each of these, so "Jan/Feb" becomes "Jan Feb"; the continue belongs
            // to the for loop.
            s += u' ';
            continue;
        default:
            break;
        }
        const Unit u = classify(c, p + 1, end);
        if (u == Unit::drop) continue;
        s += QChar(c);
        // Leaves p on the low half, so the loop's own step moves past the pair.
        if (u == Unit::keepPair) s += QChar(*++p);
    }
    // Trimmed before the test, so a name of blanks or only replaced characters, such as "//",
    // becomes "Sheet". A spreadsheet takes names of at most 31 units.
    s = s.trimmed();
    if (s.isEmpty()) return QStringLiteral("Sheet");
    return cutUnits(s, 31).toString();
}

// The widest row's length, header included.
qsizetype widthOf(const XlsxSheet& sheet) {
    qsizetype width = sheet.header.size();
    for (const XlsxRow& row : sheet.rows) width = std::max(width, row.size());
    return width;
}

// A worksheet beyond the grid of a spreadsheet program would be refused or cut when
// opened: refuse it before anything is written.
void checkFits(const XlsxSheet& sheet) {
    // The header uses up a row of the grid, leaving room for one data row fewer.
    const qsizetype rows = sheet.rows.size() + (sheet.header.isEmpty() ? 0 : 1);
    const qsizetype columns = widthOf(sheet);
    if (rows <= XlsxWriter::kMaxRows && columns <= XlsxWriter::kMaxColumns) return;
    throw UserError(QStringLiteral("The sheet \"%1\" is too big for a spreadsheet, which holds at most 1,048,576 "
                                   "rows and 16,384 columns. Export a shorter period or fewer items.")
                        .arg(sheet.name));
}

void appendInt(QString& out, long long v) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out += QLatin1String(buf, qsizetype(res.ptr - buf));
}

// The ordinary text of a value: what a text cell shows.
void appendText(QString& out, const XlsxValue& value) {
    // cell() writes the numbers of ordinary rows itself, so the two number branches serve header
    // cells.
    if (const auto* s = std::get_if<QString>(&value)) {
        // Cut before escaping, so an ampersand counts as one unit against the limit, not as the
        // five of its entity.
        appendEscaped(out, cutUnits(*s, XlsxWriter::kMaxCellText));
    } else if (const auto* i = std::get_if<qint64>(&value)) {
        appendInt(out, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        out += QString::number(*d, 'g', QLocale::FloatingPointShortest);
    }
}

QString relationship(QStringView id, QLatin1String type, QStringView target) {
    // id and target go in unescaped, so callers must pass text free of XML special characters, as
    // the fixed names and numbers here are.
    QString out;
    appendAll(out, QLatin1String("<Relationship Id=\""), id, QLatin1String("\" Type=\""), kRelTypeBase, type,
              QLatin1String("\" Target=\""), target, QLatin1String("\"/>"));
    return out;
}

}  // namespace xlsx_writer_detail

// Each text stays a text cell: "007" keeps its zeros and does not become a number.
XlsxRow XlsxSheet::textRow(const QStringList& texts) {
    XlsxRow row;
    row.reserve(texts.size());
    for (const QString& t : texts) row.append(t);
    return row;
}

QString XlsxWriter::escape(QStringView text) {
    QString out;
    out.reserve(text.size());
    xlsx_writer_detail::appendEscaped(out, text);
    return out;
}

QString XlsxWriter::column(int index) {
    QString letters;
    // Column letters have no zero digit, hence n - 1 in both places. Index 27 gives n = 28: 27 %
    // 26 = 1 is B, then n = 27 / 26 = 1 is A, so "AB". The last letter comes out first, hence
    // prepend.
    for (qint64 n = qint64(index) + 1; n > 0; n = (n - 1) / 26) letters.prepend(QChar(char16_t(u'A' + (n - 1) % 26)));
    return letters;
}

QString XlsxWriter::num(double value) {
    QString s = ZFormat::fixed(value, 4);
    if (!s.contains(u'.')) return s;
    // The point stops the loop below, so it needs no lower bound; "100" had to return earlier or
    // it would lose its zeros. "12.5000" becomes "12.5", and "12.0000" shrinks to "12." and then
    // "12".
    qsizetype n = s.size();
    while (s[n - 1] == u'0') --n;
    if (s[n - 1] == u'.') --n;
    s.truncate(n);
    return s;
}

// Keeps the order of the sheets, since workbook() numbers the names by position. Names differing
// only in case count as equal: "Sales" and "sales" become "Sales" and "sales 2", and a third sheet
// called "sales 2" becomes "sales 2 2".
QStringList XlsxWriter::sheetNames(const QList<XlsxSheet>& sheets) {
    QStringList names;
    names.reserve(sheets.size());
    QSet<QString> taken;
    for (const XlsxSheet& s : sheets) {
        const QString base = xlsx_writer_detail::cleanSheetName(s.name);
        QString name = base;
        for (int k = 2; taken.contains(name.toLower()); ++k) {
            const QString suffix = QLatin1Char(' ') + QString::number(k);
            // 28 units leave room for " 2" to " 99"; longer numbers take more.
            name = xlsx_writer_detail::cutUnits(base, std::min<qsizetype>(28, 31 - suffix.size())).toString() + suffix;
        }
        taken.insert(name.toLower());
        names.append(name);
    }
    return names;
}

// The part names must match the paths build() gives the zip, with a slash in front. The default
// for "rels" covers the relationship files.
QString XlsxWriter::contentTypes(int count) {
    QString out = xlsx_writer_detail::kDeclaration;
    out += QLatin1String(
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>");
    for (int n = 1; n <= count; ++n) {
        out += QLatin1String("<Override PartName=\"/xl/worksheets/sheet") + QString::number(n) +
               QLatin1String(".xml\" "
                             "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>");
    }
    out += QLatin1String("</Types>");
    return out;
}

// Sheet i is found through rId i, which workbookRels() must give to the same sheet. Cleaned names
// can still hold an ampersand, so they are escaped.
QString XlsxWriter::workbook(const QStringList& names) {
    QString out = xlsx_writer_detail::kDeclaration;
    out += QLatin1String("<workbook xmlns=\"") + xlsx_writer_detail::kMainNs + QLatin1String("\" xmlns:r=\"") +
           xlsx_writer_detail::kRelNs + QLatin1String("\"><sheets>");
    for (int i = 1; i <= names.size(); ++i) {
        out += QLatin1String("<sheet name=\"");
        xlsx_writer_detail::appendEscaped(out, names[i - 1]);
        out += QLatin1String("\" sheetId=\"") + QString::number(i) + QLatin1String("\" r:id=\"rId") +
               QString::number(i) + QLatin1String("\"/>");
    }
    out += QLatin1String("</sheets></workbook>");
    return out;
}

// Worksheets take ids 1 to count and the styles count + 1, so with 3 sheets the styles are rId4.
// Targets are relative to the xl folder.
QString XlsxWriter::workbookRels(int count) {
    using xlsx_writer_detail::relationship;
    QString out = xlsx_writer_detail::kDeclaration;
    out += QLatin1String("<Relationships xmlns=\"") + xlsx_writer_detail::kPackageRelNs + QLatin1String("\">");
    for (int n = 1; n <= count; ++n) {
        out += relationship(QString(QLatin1String("rId") + QString::number(n)), QLatin1String("worksheet"),
                            QString(QLatin1String("worksheets/sheet") + QString::number(n) + QLatin1String(".xml")));
    }
    out += relationship(QString(QLatin1String("rId") + QString::number(count + 1)), QLatin1String("styles"),
                        u"styles.xml");
    out += QLatin1String("</Relationships>");
    return out;
}

// Cells pick a format by its position in cellXfs: 0 is plain, 1 uses the bold second font and 2
// the built-in number format 0.00. cell() writes these positions as s="1" and s="2", so reordering
// the entries changes how cells look. Each count must equal the entries it counts.
QString XlsxWriter::styles() {
    return xlsx_writer_detail::kDeclaration + QLatin1String("<styleSheet xmlns=\"") + xlsx_writer_detail::kMainNs +
           QLatin1String(
               "\"><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
               "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
               "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
               "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
               "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
               "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
               "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
               "<xf numFmtId=\"2\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
               "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
               "</styleSheet>");
}

void XlsxWriter::cell(QString& out, QStringView column, QStringView row, const XlsxValue& value, bool header) {
    // An empty value writes no cell. Those after it keep their place, since each carries its own
    // reference, such as C5.
    if (std::holds_alternative<std::monostate>(value)) return;
    if (!header) {
        if (const auto* i = std::get_if<qint64>(&value)) {
            xlsx_writer_detail::appendAll(out, QLatin1String("<c r=\""), column, row, QLatin1String("\" s=\"2\"><v>"));
            xlsx_writer_detail::appendInt(out, *i);
            out += QLatin1String("</v></c>");
            return;
        }
        if (const auto* d = std::get_if<double>(&value)) {
            // A cell has no number for NaN or infinity, so such a value is left out like an empty
            // one.
            if (std::isfinite(*d)) {
                xlsx_writer_detail::appendAll(out, QLatin1String("<c r=\""), column, row, QLatin1String("\" s=\"2\"><v>"), num(*d),
                                              QLatin1String("</v></c>"));
            }
            return;
        }
    }
    // The text sits in the cell itself, so the archive needs no shared string table. xml:space
    // keeps leading and trailing blanks.
    xlsx_writer_detail::appendAll(out, QLatin1String("<c r=\""), column, row, QLatin1String("\" t=\"inlineStr\""));
    if (header) out += QLatin1String(" s=\"1\"");
    out += QLatin1String("><is><t xml:space=\"preserve\">");
    xlsx_writer_detail::appendText(out, value);
    out += QLatin1String("</t></is></c>");
}

// Leaves the last piece in out for the caller to write. spill must empty the string it gets,
// because later rows are appended to the same one and the earlier ones would go out again.
void XlsxWriter::sheet(const XlsxSheet& sheet, QString& out, const Spill& spill) {
    const qsizetype width = xlsx_writer_detail::widthOf(sheet);
    QStringList letters;
    letters.reserve(width);
    for (qsizetype j = 0; j < width; ++j) letters.append(column(int(j)));

    out += xlsx_writer_detail::kDeclaration;
    out += QLatin1String("<worksheet xmlns=\"") + xlsx_writer_detail::kMainNs + QLatin1String("\">");
    // The schema wants sheetViews, cols and sheetData in this order. The pane freezes row 1, so
    // the header stays in view while scrolling.
    if (!sheet.header.isEmpty()) {
        out += QLatin1String(
            "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" "
            "activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>");
    }
    if (width > 0) {
        out += QLatin1String("<cols><col min=\"1\" max=\"") + QString::number(width) +
               QLatin1String("\" width=\"18\" customWidth=\"1\"/></cols>");
    }
    out += QLatin1String("<sheetData>");

    auto writeRow = [&](qsizetype r, const XlsxRow& row, bool header) {
        const QString number = QString::number(r);
        xlsx_writer_detail::appendAll(out, QLatin1String("<row r=\""), number, QLatin1String("\">"));
        for (qsizetype j = 0; j < row.size(); ++j) cell(out, letters[j], number, row[j], header);
        out += QLatin1String("</row>");
        if (out.size() >= xlsx_writer_detail::kSpillUnits) spill(out);
    };
    // Grid rows count from 1: with a header the data starts in row 2. An empty row still takes its
    // number.
    qsizetype r = 1;
    if (!sheet.header.isEmpty()) writeRow(r++, sheet.header, true);
    for (const XlsxRow& row : sheet.rows) writeRow(r++, row, false);
    out += QLatin1String("</sheetData></worksheet>");
}

QByteArray XlsxWriter::build(const QList<XlsxSheet>& sheets, int deflateLevel) {
    // All sheets are checked before the archive is started, so one that is too big throws with
    // nothing built.
    for (const XlsxSheet& s : sheets) xlsx_writer_detail::checkFits(s);
    const int count = int(sheets.size());
    ZipOut zip(deflateLevel);
    zip.add(QStringLiteral("[Content_Types].xml"), contentTypes(count));
    zip.add(QStringLiteral("_rels/.rels"),
            xlsx_writer_detail::kDeclaration + QLatin1String("<Relationships xmlns=\"") +
                xlsx_writer_detail::kPackageRelNs + QLatin1String("\">") +
                xlsx_writer_detail::relationship(u"rId1", QLatin1String("officeDocument"), u"xl/workbook.xml") +
                QLatin1String("</Relationships>"));
    zip.add(QStringLiteral("xl/workbook.xml"), workbook(sheetNames(sheets)));
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels(count));
    zip.add(QStringLiteral("xl/styles.xml"), styles());

    QString text;
    const Spill spill = [&zip](QString& piece) { zip.write(piece); };
    for (int n = 1; n <= count; ++n) {
        zip.begin(QLatin1String("xl/worksheets/sheet") + QString::number(n) + QLatin1String(".xml"));
        sheet(sheets[n - 1], text, spill);
        // Writes what sheet() left after its last spill, closing tags included. text must be empty
        // again before the next sheet appends to it.
        zip.write(text);
        zip.end();
        // The buffer is reused for the next sheet unless it grew past 2,097,152 units, about 4 MB
        // of UTF-16.
        if (text.capacity() > xlsx_writer_detail::kSpillUnits * 2) text = QString();
    }
    return zip.finish();
}
