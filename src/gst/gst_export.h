#pragma once

#include "utils/formats/xlsx_writer.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Gstr1;
struct HsnRow;

// CSV text as the GST offline tool imports it: fields separated by ",", every line ended
// by a line feed alone. Fields are written literally (no formula guard): the tool files
// what it reads.
class Csv {
public:
    Csv() = delete;

    // The title line, then one line per row.
    static QString of(const QStringList& titles, const QList<XlsxRow>& rows);
    // Null: ""; a real: exactly 2 decimals (5.00, -0.01); an integer or a text as it is.
    // A field holding a double quote, comma, line feed or carriage return is quoted, its
    // double quotes doubled.
    static QString cell(const XlsxValue& value);
};

// One month's GSTR-1 as files: a workbook (summary, the return's tables, the sales
// register) and a ZIP of the six CSV files of the GST offline tool. Pure.
class GstExport {
public:
    GstExport() = delete;

    // Column titles of the offline tool's tables.
    static const QStringList& b2bTitles();
    static const QStringList& b2csTitles();
    static const QStringList& cdnrTitles();
    static const QStringList& hsnTitles();
    static const QStringList& docsTitles();

    // Sheets "Summary", "b2b", "b2cs", "cdnr", "hsn(b2b)", "hsn(b2c)", "docs" and
    // "Sales register" (blank names and GSTINs as empty cells), deflated at the writer's
    // fast level: a busy month's register is tens of MB of XML. Throws what
    // XlsxWriter::build throws.
    static QByteArray workbook(const Gstr1& gstr1, const QString& shopGstin, const QString& shopName);
    // "b2b.csv", "b2cs.csv", "cdnr.csv", "hsn_b2b.csv", "hsn_b2c.csv", "docs.csv", each the
    // UTF-8 byte-order mark and the CSV text. Throws std::runtime_error when the ZIP
    // writer fails.
    static QByteArray csvZip(const Gstr1& gstr1);

    // The rows of each table, shared by the workbook and the CSV files.
    static QList<XlsxRow> b2bRows(const Gstr1& gstr1);
    // Rows whose taxable value is within 0.004 of zero are left out.
    static QList<XlsxRow> b2csRows(const Gstr1& gstr1);
    static QList<XlsxRow> cdnrRows(const Gstr1& gstr1);
    // Rows with neither a taxable value nor a quantity are left out; the tax is split into
    // the central tax its bills and returns charged and the state tax, the rest of it.
    static QList<XlsxRow> hsnRows(const QList<HsnRow>& rows);
    static QList<XlsxRow> docsRows(const Gstr1& gstr1);

    // "05-Apr-2025": English month abbreviations whatever the locale.
    static QString date(const QDateTime& value);
    // "Taxable @ 5%", "Taxable @ 2.5%": the rate in its shortest decimal form.
    static QString taxableTitle(double rate);
};
