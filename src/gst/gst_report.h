#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

class Executor;
class SqlValue;

// A bill's amounts by rate, rates ascending, read like a QMap of them: a short list in
// one block, as a month's register holds tens of thousands of bills.
class RateAmounts {
public:
    struct Entry {
        double rate = 0;
        double amount = 0;
    };
    // key() is the rate, value() its amount.
    class const_iterator {
    public:
        explicit const_iterator(const Entry* at) : m_at(at) {}
        double key() const { return m_at->rate; }
        double value() const { return m_at->amount; }
        const Entry& operator*() const { return *m_at; }
        const_iterator& operator++() {
            ++m_at;
            return *this;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        const Entry* m_at;
    };

    RateAmounts() = default;
    RateAmounts(const QMap<double, double>& amounts);  // implicit: a map of rates reads as one

    void reserve(qsizetype n) { m_entries.reserve(n); }
    // Sets the rate's amount (rates that compare equal are one).
    void insert(double rate, double amount);
    double value(double rate, double otherwise = 0) const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const_iterator cbegin() const { return const_iterator(m_entries.cbegin()); }
    const_iterator cend() const { return const_iterator(m_entries.cend()); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }

private:
    QList<Entry> m_entries;
};
Q_DECLARE_TYPEINFO(RateAmounts::Entry, Q_PRIMITIVE_TYPE);

// One bill of the month in the sales register, GST or not, live or cancelled.
struct RegisterRow {
    // The stored local time. Times stored in the usual form carry the local UTC offset
    // of that moment as a fixed offset: the same date, time and instant as local time.
    QDateTime createdAt;
    QString billNo;
    QString customerName;
    QString customerGstin;         // exactly as stored; "" when none
    RateAmounts taxableByRate;     // a GST bill: one entry per rate of the lines, rounded to paise
    double withoutGst = 0;         // a bill without GST: its amount before the round-off
    double cgst = 0;
    double sgst = 0;
    double roundOff = 0;
    double total = 0;
    QString paymentMethod;  // the stored name; "cash" when none
    bool isVoid = false;
    bool gst = false;  // GST was applied
};

// One rate of one live GST bill to a registered buyer.
struct B2bRow {
    QString gstin;  // trimmed, upper case
    QString name;
    QString billNo;
    QDateTime createdAt;
    double invoiceValue = 0;  // the whole bill's total, on each of its rates
    QString placeOfSupply;
    double rate = 0;
    double taxable = 0;
};

// The live GST bills without a buyer GSTIN at one rate, less the returns against them.
struct B2csRow {
    QString placeOfSupply;
    double rate = 0;
    double taxable = 0;
    double tax = 0;
};

// One rate of one live GST return against a bill of a registered buyer.
struct CdnrRow {
    QString gstin;  // the bill's, trimmed, upper case
    QString name;   // the bill's customer, else the return's, else ""
    QString noteNo;
    QDateTime createdAt;
    double noteValue = 0;  // the whole return's total, on each of its rates
    QString placeOfSupply;
    double rate = 0;
    double taxable = 0;
};

// One HSN code at one rate and unit code; returns count negative.
struct HsnRow {
    QString hsn;          // "" for lines without one
    QString description;  // the name of the first line counted in
    QString uqc;
    double rate = 0;
    double qty = 0;  // 3 decimals
    double taxable = 0;
    double tax = 0;
    double cgst = 0;  // the CGST of its lines, as their documents charged it; SGST is the rest of the tax
};

// One series of documents issued.
struct DocRow {
    QString nature;
    QString from;
    QString to;
    qint64 total = 0;
    qint64 cancelled = 0;
};

// A document's amounts at one rate.
struct RateAmount {
    double rate = 0;
    double taxable = 0;
    double tax = 0;
    double cgst = 0;  // of the tax
};

// One line of a bill or return as the report reads it.
struct GstLine {
    QString hsn;  // the product's current HSN code, trimmed; "" when none
    double lineTotal = 0;
    QString name;
    double qty = 0;
    double rate = 0;  // per cent
    QString unit;
};

// One line's share of its document's taxable value, tax and CGST.
struct LineSplit {
    double rate = 0;
    double tax = 0;
    double taxable = 0;
    double cgst = 0;  // of the tax
};

// The stored figures of a bill or return that its lines are shared out against.
struct GstDocFigures {
    double subtotal = 0;
    double discount = 0;
    double taxable = 0;
    double tax = 0;  // CGST + SGST
    double cgst = 0;
    bool pricesIncludeTax = true;

    // From the stored columns: a null (or non-finite) number reads as 0; prices include
    // tax unless "prices_include_tax" holds something other than 1.
    static GstDocFigures read(const SqlValue& subtotal, const SqlValue& discount, const SqlValue& taxable,
                              const SqlValue& cgst, const SqlValue& sgst, const SqlValue& pricesIncludeTax);
};

// Rows move by their bytes when a list grows: a month holds tens of thousands.
Q_DECLARE_TYPEINFO(RegisterRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(B2bRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(B2csRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(CdnrRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(HsnRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(DocRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(RateAmount, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(GstLine, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(LineSplit, Q_RELOCATABLE_TYPE);

// One calendar month's GSTR-1: every supply is inside the shop's state (CGST and SGST as
// each document charged them, no IGST). Built whole by GstReport::build, then only read.
class Gstr1 {
public:
    QDateTime from;  // the month's first moment (inclusive)
    QDateTime to;    // the next month's first moment (exclusive)
    QString placeOfSupply;  // the shop's, "32-Kerala"

    QList<B2bRow> b2b;         // in bill order
    QList<CdnrRow> cdnr;       // in return order
    QList<DocRow> docs;        // the invoice series, then the credit-note series
    QList<RegisterRow> registerRows;  // every bill of the month in bill order

    int gstBills = 0;        // live GST bills
    int b2bBills = 0;        // of which to a buyer with a valid GSTIN
    int cancelledBills = 0;  // cancelled GST bills (a version replaced by an edit is not one)
    int creditNotes = 0;     // live GST returns
    int linesWithoutHsn = 0;  // lines of live GST bills without an HSN code
    // Live GST bills whose buyer GSTIN is filled in but malformed: reported as B2C bills.
    int invalidGstinBills = 0;

    // Rounded to paise.
    double salesTaxable = 0;
    double salesTax = 0;
    double salesCgst = 0;  // of salesTax: the CGST the bills charged
    double salesValue = 0;
    double returnsTaxable = 0;
    double returnsTax = 0;
    double returnsCgst = 0;  // of returnsTax
    double returnsValue = 0;

    double netTaxable() const;
    double netTax() const;
    // The bills' CGST less the returns' CGST; SGST likewise, as the rest of the net tax.
    double netCgst() const;
    double netSgst() const;  // netCgst + netSgst is netTax

    // By place of supply (character codes), then rate.
    QList<B2csRow> b2cs() const { return m_b2cs; }
    // By HSN code (character codes, blank first), then rate, then unit code.
    QList<HsnRow> hsnB2b() const { return m_hsnB2b; }
    QList<HsnRow> hsnB2c() const { return m_hsnB2c; }

private:
    friend class GstReport;
    friend struct GstReportProbe;  // tests
    QList<B2csRow> m_b2cs;
    QList<HsnRow> m_hsnB2b;
    QList<HsnRow> m_hsnB2c;
};

// Reads one month of bills and sale returns into a Gstr1. Only reads the database.
class GstReport {
public:
    GstReport() = delete;

    // The bills and returns created at or after `from` and before `to` (compared as
    // stored ISO-8601 local texts); `shopState` is the shop profile's state name. Runs its
    // four reads on the caller's connection (each document's lines read alongside it):
    // run it as one database task so that no write lands between them. Throws UserError
    // when a stored time cannot be read, std::invalid_argument for a period that is not
    // one, and the database's errors as they come; no partial report.
    static Gstr1 build(Executor& ex, const QDateTime& from, const QString& shopState, const QDateTime& to);

private:
    friend struct GstReportProbe;
    struct BuildState;

    class LineReader;
    // Each line's rate, tax and taxable value, scaled so that the lines add up to the
    // document's stored taxable value and tax whenever it stores them; each line's CGST is
    // its part of the document's stored CGST in proportion to its tax (half its tax where
    // the document stores no tax).
    static QList<LineSplit> perLine(const QList<GstLine>& lines, const GstDocFigures& doc);
    // The same into `out`, whose buffer a build reuses document after document.
    static void perLine(const QList<GstLine>& lines, const GstDocFigures& doc, QList<LineSplit>& out);
    // The line splits summed per rate, by rate ascending.
    static QList<RateAmount> split(const QList<LineSplit>& perLine);
    static void split(const QList<LineSplit>& perLine, QList<RateAmount>& out);
    // Adds the lines (sign +1 for a bill, -1 for a return) to the HSN summary of
    // registered buyers (side 1) or of all others (side 0); bills count their lines without
    // an HSN code. `kinds` holds each line's kind, which holds its HSN code and unit.
    static void addHsn(BuildState& acc, int side, const QList<GstLine>& lines, const QList<int>& kinds,
                       const QList<LineSplit>& splits, int sign);
    struct SeriesDoc {
        QString number;
        bool isVoid = false;
    };
    // One DocRow per number prefix, prefixes ascending, numbers ordered by their last
    // run of digits.
    static QList<DocRow> series(const QString& nature, const QList<SeriesDoc>& documents);
};
