/*
 * Turns a finished Gstr1 into two downloads, an XLSX workbook and a ZIP of CSV files. Each table
 * has a title function and a row function, and both outputs call the same pair, so a change to a
 * table reaches the two alike. Titles and cells are matched by position alone, so a column added
 * or moved in one must be added or moved in the other. The summary and the sales register are
 * built only for the workbook. Amounts arrive already summed by the report; the code here formats
 * them, drops empty rows and derives a few remainders.
 */
#include "gst/gst_export.h"

#include "gst/gst_codes.h"
#include "gst/gst_report.h"
#include "utils/formats/zip_out.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <cmath>
#include <cstdio>
#include <set>

namespace gst_export_detail {

// Stands for a column the table has but this report leaves blank. Csv::cell writes it as nothing
// between two commas, so the later columns keep their places.
const XlsxValue kEmpty;

// The date texts of rows in date order: one text per run of rows on the same day.
class DateTexts {
public:
    // The reference points at the one cached text, which a call for another day overwrites, so
    // callers copy it into a cell before asking again. Rows out of date order still get the right
    // text, only with more formatting.
    const QString& of(const QDateTime& t) {
        const QDate d = t.date();
        // The null check covers the first call: m_day starts as an invalid date and would equal
        // the invalid date of a row.
        if (d != m_day || m_text.isNull()) {
            m_day = d;
            m_text = GstExport::date(t);
        }
        return m_text;
    }

private:
    QDate m_day;
    QString m_text;
};

// A text cell, or no cell for an empty text: the register's many blank names stay out of
// the sheet's XML.
XlsxValue textOrNothing(const QString& text) { return text.isEmpty() ? kEmpty : XlsxValue(text); }

QStringList titles(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* t : list) out << QString::fromUtf8(t);
    return out;
}

// Takes the rows by value and moves them in, so a caller passing a temporary list pays for no copy
// of it.
XlsxSheet sheetOf(const QString& name, const QStringList& titles, QList<XlsxRow> rows) {
    XlsxSheet s(name, XlsxSheet::textRow(titles));
    s.rows = std::move(rows);
    return s;
}

// This sheet is a list of label and value pairs, so its title row is just two blank texts.
XlsxSheet summary(const Gstr1& g, const QString& shopGstin, const QString& shopName) {
    XlsxSheet s(QStringLiteral("Summary"), XlsxRow{QString(), QString()});
    auto add = [&s](const char* label, XlsxValue value) { s.add({QString::fromUtf8(label), std::move(value)}); };
    add("Shop", shopName);
    add("GSTIN", shopGstin);
    // g.to is the exclusive end of the period, so the day before it is shown: a period ending at 1
    // May 00:00 reads "to 30-Apr-2025".
    add("Period", GstExport::date(g.from) + QLatin1String(" to ") + GstExport::date(g.to.addDays(-1)));
    add("GST bills", qint64(g.gstBills));
    add("of which B2B (with GSTIN)", qint64(g.b2bBills));
    add("Cancelled bills", qint64(g.cancelledBills));
    add("Credit notes (returns)", qint64(g.creditNotes));
    add("Sales — taxable value", g.salesTaxable);
    add("Sales — tax", g.salesTax);
    add("Returns — taxable value", g.returnsTaxable);
    add("Returns — tax", g.returnsTax);
    add("Net taxable value", g.netTaxable());
    add("Net CGST", g.netCgst());
    // netSgst() is the net tax less the net CGST, so this row and the one above add up to the net
    // tax.
    add("Net SGST", g.netSgst());
    add("Bill lines without an HSN code", qint64(g.linesWithoutHsn));
    add("Made by", QStringLiteral("zarvel — check with your accountant before filing"));
    return s;
}

// Goes over the register twice: the first pass finds which columns the month needs, the second
// fills them. The header and the rows must append their columns in the same order.
XlsxSheet salesRegister(const Gstr1& g) {
    // GST bills spread their taxable values over the rate columns; a bill without GST has
    // its amount in a column of its own, shown when the month has one, and nothing taxable.
    std::set<double> rateSet;
    bool anyWithoutGst = false;
    for (const RegisterRow& r : g.registerRows) {
        anyWithoutGst = anyWithoutGst || !r.gst;
        if (r.gst)
            for (auto it = r.taxableByRate.cbegin(); it != r.taxableByRate.cend(); ++it) rateSet.insert(it.key());
    }
    // The set is sorted and free of duplicates, so the rate columns ascend, for example 5, 12, 18.
    // Cancelled GST bills contribute their rates too.
    const QList<double> rates(rateSet.begin(), rateSet.end());

    XlsxRow header{QStringLiteral("Date"), QStringLiteral("Bill no."), QStringLiteral("Customer"),
                   QStringLiteral("Customer GSTIN")};
    for (double rate : rates) header.append(GstExport::taxableTitle(rate));
    if (anyWithoutGst) header.append(QStringLiteral("Without GST"));
    // These six titles match the six values that end each row below.
    for (const char* t : {"CGST", "SGST", "Round off", "Total", "Paid by", "Status"}) header.append(QString::fromLatin1(t));

    XlsxSheet s(QStringLiteral("Sales register"), std::move(header));
    s.rows.reserve(g.registerRows.size());
    const QString cancelled = QStringLiteral("Cancelled"), gstBill = QStringLiteral("GST bill"),
                  withoutGst = QStringLiteral("Without GST");
    DateTexts dates;
    for (const RegisterRow& r : g.registerRows) {
        XlsxRow row;
        row.reserve(rates.size() + 10);
        row << dates.of(r.createdAt) << r.billNo << textOrNothing(r.customerName) << textOrNothing(r.customerGstin);
        // A GST bill shows 0 under a rate it does not use, while a bill without GST gets blank
        // cells there. Both add one cell per rate, which keeps the following columns aligned.
        for (double rate : rates) row << (r.gst ? XlsxValue(r.taxableByRate.value(rate, 0.0)) : kEmpty);
        if (anyWithoutGst) row << (r.gst ? kEmpty : XlsxValue(r.withoutGst));
        // The cancelled test comes first, so a cancelled bill is marked so with or without GST.
        // Its row still shows its amounts, so summing the Total column gives more than the live
        // sales.
        row << r.cgst << r.sgst << r.roundOff << r.total << r.paymentMethod
            << (r.isVoid ? cancelled : r.gst ? gstBill : withoutGst);
        s.rows.append(std::move(row));
    }
    return s;
}

// The entry's bytes: the UTF-8 byte-order mark, then the CSV text.
QByteArray csvEntry(const QStringList& titles, const QList<XlsxRow>& rows) {
    // The byte-order mark lets spreadsheet programs recognise the text as UTF-8 rather than a
    // local code page.
    return QByteArray("\xEF\xBB\xBF") + Csv::of(titles, rows).toUtf8();
}

}  // namespace gst_export_detail

QString Csv::cell(const XlsxValue& value) {
    QString text;
    if (const auto* s = std::get_if<QString>(&value))
        text = *s;
    else if (const auto* i = std::get_if<qint64>(&value))
        text = QString::number(*i);
    else if (const auto* d = std::get_if<double>(&value))
        text = ZFormat::fixed(*d, 2);
    else
        return {};
    // Tests the finished text, whatever type it came from, so numbers and texts follow one quoting
    // rule.
    const bool quote = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == u'"' || c == u',' || c == u'\n' || c == u'\r';
    });
    if (!quote) return text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // as well. The text 5" pipe, steel becomes "5"" pipe, steel".
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString Csv::of(const QStringList& titles, const QList<XlsxRow>& rows) {
    QString out;
    // Generic because it takes both the titles, which are strings, and the rows, whose cells are
    // already XlsxValue.
    auto line = [&out](const auto& cells) {
        bool first = true;
        for (const auto& c : cells) {
            if (!first) out += QLatin1Char(',');
            first = false;
            out += cell(XlsxValue(c));
        }
        out += QLatin1Char('\n');
    };
    line(titles);
    for (const XlsxRow& row : rows) line(row);
    return out;
}

// The list is made on the first call and shared afterwards. Its 13 titles are in the order in
// which b2bRows fills its cells.
const QStringList& GstExport::b2bTitles() {
    static const QStringList t = gst_export_detail::titles(
        {"GSTIN/UIN of Recipient", "Receiver Name", "Invoice Number", "Invoice date", "Invoice Value",
         "Place Of Supply", "Reverse Charge", "Applicable % of Tax Rate", "Invoice Type", "E-Commerce GSTIN", "Rate",
         "Taxable Value", "Cess Amount"});
    return t;
}

const QStringList& GstExport::b2csTitles() {
    static const QStringList t = gst_export_detail::titles({"Type", "Place Of Supply", "Applicable % of Tax Rate",
                                                            "Rate", "Taxable Value", "Cess Amount",
                                                            "E-Commerce GSTIN"});
    return t;
}

const QStringList& GstExport::cdnrTitles() {
    static const QStringList t = gst_export_detail::titles(
        {"GSTIN/UIN of Recipient", "Receiver Name", "Note Number", "Note Date", "Note Type", "Place Of Supply",
         "Reverse Charge", "Note Supply Type", "Note Value", "Applicable % of Tax Rate", "Rate", "Taxable Value",
         "Cess Amount"});
    return t;
}

const QStringList& GstExport::hsnTitles() {
    static const QStringList t = gst_export_detail::titles(
        {"HSN", "Description", "UQC", "Total Quantity", "Total Value", "Rate", "Taxable Value",
         "Integrated Tax Amount", "Central Tax Amount", "State/UT Tax Amount", "Cess Amount"});
    return t;
}

const QStringList& GstExport::docsTitles() {
    static const QStringList t =
        gst_export_detail::titles({"Nature of Document", "Sr. No. From", "Sr. No. To", "Total Number", "Cancelled"});
    return t;
}

QString GstExport::date(const QDateTime& value) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = value.date();
    // An invalid date has month 0, which would index before the start of the month table, so it
    // returns an empty text first.
    if (!d.isValid()) return {};
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%02d-%s-%d", day, months[month - 1], year);
    return QString::fromLatin1(text, n);
}

QString GstExport::taxableTitle(double rate) { return QLatin1String("Taxable @ ") + qtyText(rate) + QLatin1Char('%'); }

// The report gives one entry per bill and rate. A bill with lines at 5% and 18% therefore makes
// two rows that repeat the full invoice value, and only the taxable value may be summed over rows.
QList<XlsxRow> GstExport::b2bRows(const Gstr1& g) {
    using gst_export_detail::kEmpty;
    QList<XlsxRow> out;
    out.reserve(g.b2b.size());
    gst_export_detail::DateTexts dates;
    for (const B2bRow& r : g.b2b)
        out.append({r.gstin, r.name, r.billNo, dates.of(r.createdAt), r.invoiceValue, r.placeOfSupply,
                    QStringLiteral("N"), kEmpty, QStringLiteral("Regular B2B"), kEmpty, r.rate, r.taxable, 0.0});
    return out;
}

QList<XlsxRow> GstExport::b2csRows(const Gstr1& g) {
    using gst_export_detail::kEmpty;
    QList<XlsxRow> out;
    for (const B2csRow& r : g.b2cs())
        if (shownAmount(std::fabs(r.taxable)))
            out.append({QStringLiteral("OE"), r.placeOfSupply, kEmpty, r.rate, r.taxable, 0.0, kEmpty});
    return out;
}

// Like the bills, a note with several rates repeats its note value on each row. The report does
// not negate the amounts; the note type "C" marks them as credits.
QList<XlsxRow> GstExport::cdnrRows(const Gstr1& g) {
    using gst_export_detail::kEmpty;
    QList<XlsxRow> out;
    out.reserve(g.cdnr.size());
    gst_export_detail::DateTexts dates;
    for (const CdnrRow& r : g.cdnr)
        out.append({r.gstin, r.name, r.noteNo, dates.of(r.createdAt), QStringLiteral("C"), r.placeOfSupply,
                    QStringLiteral("N"), QStringLiteral("Regular B2B"), r.noteValue, kEmpty, r.rate, r.taxable, 0.0});
    return out;
}

QList<XlsxRow> GstExport::hsnRows(const QList<HsnRow>& rows) {
    QList<XlsxRow> out;
    for (const HsnRow& r : rows) {
        // Both must be nothing for a row to go: a free item with a quantity stays, and so does a
        // row whose returned quantity cancels out but whose value does not.
        if (!shownAmount(std::fabs(r.taxable)) && qtyIsNothing(r.qty)) continue;
        const double central = r.cgst;
        // The state tax is the remainder, so both parts always add up to the row's tax: a tax of
        // 9.01 with 4.51 central leaves 4.50. With a taxable value of 100.05 the total value is
        // 109.06. Rounding again removes the binary noise of the sum and the difference.
        out.append({r.hsn, r.description, GstUnits::uqcLongFor(r.uqc), r.qty, r2(r.taxable + r.tax), r.rate,
                    r.taxable, 0.0, central, r2(r.tax - central), 0.0});
    }
    return out;
}

// Invoice series come before credit note series, as the report joined them.
QList<XlsxRow> GstExport::docsRows(const Gstr1& g) {
    QList<XlsxRow> out;
    out.reserve(g.docs.size());
    for (const DocRow& r : g.docs) out.append({r.nature, r.from, r.to, r.total, r.cancelled});
    return out;
}

// The shop's GSTIN and name reach only the summary sheet. The two HSN sheets share their titles
// and row function and differ just in the rows passed in.
QByteArray GstExport::workbook(const Gstr1& g, const QString& shopGstin, const QString& shopName) {
    using gst_export_detail::sheetOf;
    return XlsxWriter::build({
        gst_export_detail::summary(g, shopGstin, shopName),
        sheetOf(QStringLiteral("b2b"), b2bTitles(), b2bRows(g)),
        sheetOf(QStringLiteral("b2cs"), b2csTitles(), b2csRows(g)),
        sheetOf(QStringLiteral("cdnr"), cdnrTitles(), cdnrRows(g)),
        sheetOf(QStringLiteral("hsn(b2b)"), hsnTitles(), hsnRows(g.hsnB2b())),
        sheetOf(QStringLiteral("hsn(b2c)"), hsnTitles(), hsnRows(g.hsnB2c())),
        sheetOf(QStringLiteral("docs"), docsTitles(), docsRows(g)),
        gst_export_detail::salesRegister(g),
    }, XlsxWriter::kFastDeflateLevel);
}

// Each entry is built in full in memory before it is added, and finish() comes last to produce the
// archive's bytes.
QByteArray GstExport::csvZip(const Gstr1& g) {
    using gst_export_detail::csvEntry;
    ZipOut zip;
    zip.add(QStringLiteral("b2b.csv"), csvEntry(b2bTitles(), b2bRows(g)));
    zip.add(QStringLiteral("b2cs.csv"), csvEntry(b2csTitles(), b2csRows(g)));
    zip.add(QStringLiteral("cdnr.csv"), csvEntry(cdnrTitles(), cdnrRows(g)));
    zip.add(QStringLiteral("hsn_b2b.csv"), csvEntry(hsnTitles(), hsnRows(g.hsnB2b())));
    zip.add(QStringLiteral("hsn_b2c.csv"), csvEntry(hsnTitles(), hsnRows(g.hsnB2c())));
    zip.add(QStringLiteral("docs.csv"), csvEntry(docsTitles(), docsRows(g)));
    return zip.finish();
}
