#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <variant>

// One cell value: nothing (no cell is written), an integer, a real number or a text.
using XlsxValue = std::variant<std::monostate, qint64, double, QString>;
using XlsxRow = QList<XlsxValue>;

// One worksheet to be written. Row k of `rows` becomes the k-th row after the header;
// rows may differ in length and may be longer or shorter than the header.
struct XlsxSheet {
    QString name;     // tab name before cleaning
    XlsxRow header;   // row 1 in bold, frozen; none when empty
    QList<XlsxRow> rows;

    XlsxSheet() = default;
    explicit XlsxSheet(QString name, XlsxRow header = {}) : name(std::move(name)), header(std::move(header)) {}

    void add(XlsxRow row) { rows.append(std::move(row)); }

    // A row of texts, as a header made from a list of titles.
    static XlsxRow textRow(const QStringList& texts);
};

// Writes sheets as an .xlsx workbook (Office Open XML, transitional): inline-string text
// cells, number cells shown with 2 decimals, a bold frozen header row and one column
// width. Stateless; every build makes a new package in memory.
class XlsxWriter {
public:
    XlsxWriter() = delete;

    // Limits of a worksheet that spreadsheet programs refuse to go beyond.
    static constexpr int kMaxRows = 1048576;
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxCellText = 32767;

    // Deflate levels: 6 comes within 10% of level 9's size in a sixth of its time; 4 gives
    // about 11% more bytes than 6 in half its time, for packages of many rows that must be
    // made quickly (52 MB of worksheet XML: 4.9 MB in 0.72 s at 6, 5.4 MB in 0.39 s at 4).
    static constexpr int kDeflateLevel = 6;
    static constexpr int kFastDeflateLevel = 4;

    // The package bytes; sheet 1 is the first tab. Throws UserError when a sheet has more
    // rows or columns than a worksheet holds, std::runtime_error when the ZIP writer fails.
    static QByteArray build(const QList<XlsxSheet>& sheets, int deflateLevel = kDeflateLevel);

    // Text safe as XML content and attribute value: & < > " ' become entities; control
    // characters other than tab, line feed and carriage return, U+FFFE, U+FFFF and
    // unpaired surrogates are removed.
    static QString escape(QStringView text);

    // Column letters of a zero-based index: 0 "A", 25 "Z", 26 "AA", 702 "AAA".
    static QString column(int index);

    // A real as a cell stores it: rounded to 4 decimals, trailing zeros and a trailing
    // "." dropped (2.5, 3, 1234.5679, -7.25). Never depends on the locale.
    static QString num(double value);

    // The tab names as the workbook writes them: forbidden characters blanked, trimmed,
    // "Sheet" when empty, at most 31 UTF-16 units, unique ignoring case (" 2", " 3" ...).
    static QStringList sheetNames(const QList<XlsxSheet>& sheets);

private:
    // Takes a finished piece of a part's text, writes it and clears it.
    using Spill = std::function<void(QString& piece)>;

    static QString contentTypes(int count);
    static QString workbook(const QStringList& names);
    static QString workbookRels(int count);
    static QString styles();
    static void sheet(const XlsxSheet& sheet, QString& out, const Spill& spill);
    // One cell at column letters `column` and row number text `row`; nothing for null.
    static void cell(QString& out, QStringView column, QStringView row, const XlsxValue& value, bool header);
};
