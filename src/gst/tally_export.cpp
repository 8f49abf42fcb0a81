/*
 * Turns the bills and returns of a period into an XML import of accounting vouchers for Tally. A
 * row is read by column position, its amounts become signed ledger entries (debit positive, credit
 * negative), and the entries are appended as XML to one shared byte buffer. Bills come first, then
 * returns, each in order of creation. The last ledger amount of a voucher is worked out from the
 * total and the others, which is what makes a voucher add up to zero. A row whose date cannot be
 * read throws and ends the export.
 */
#include "gst/tally_export.h"

#include "data/db/executor.h"
#include "data/models/row_read.h"
#include "utils/formats/xlsx_writer.h"
#include "utils/iso_time.h"
#include "utils/money.h"
#include "utils/user_error.h"
#include "utils/z_format.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tally_export_detail {

// The columns a voucher reads, by position in the statement's result.
class Columns {
public:
    // Column names are looked up once per statement, so reading thousands of rows costs no name
    // searches.
    Columns(const Cursor& st, std::initializer_list<const char*> names) : m_st(st) {
        for (const char* n : names) m_index.append(st.columnIndex(QLatin1String(n)));
    }
    // A name the result lacks has a negative index and reads as null, which money() turns into 0
    // and text() into an empty string.
    SqlValue at(int k) const { return m_index[k] < 0 ? SqlValue() : m_st.column(m_index[k]); }
    // Amounts are read in paise, so every sum of a voucher is exact to the paisa and its
    // entries add up to zero; missing, null and unreadable amounts count as 0.
    double money(int k) const { return r2(readReal(at(k))); }
    QString text(int k) const { return readTextOr(at(k), QString()); }

private:
    // Held by reference: the cursor must outlive this object. at() reads whichever row the cursor
    // stands on, so one Columns serves the whole step() loop.
    const Cursor& m_st;
    QList<int> m_index;
};

// The day of a stored creation time; a zone in the text can move the day.
QDate createdOn(const Columns& c, int k, const QString& what) {
    const SqlValue v = c.at(k);
    if (!v.isText())
        throw UserError(what + QStringLiteral(" has no readable date. Open it in the app and save it again."));
    const QString& t = *v.textIf();
    if (const auto parsed = parseIso(t)) return parsed->date();
    throw UserError(what + QStringLiteral(" has the unreadable date \"") + t +
                    QStringLiteral("\". Open it in the app and save it again."));
}

// "20250405".
void appendDay(QByteArray& out, QDate day) {
    out += QByteArray::number(day.year());
    for (const int n : {day.month(), day.day()}) {
        out += char('0' + n / 10);
        out += char('0' + n % 10);
    }
}

// A text as XlsxWriter::escape gives it, in UTF-8. Most names are plain ASCII that needs
// no escaping and are copied byte for byte.
void appendEscaped(QByteArray& out, const QString& text) {
    // Plain characters are copied until one needs escaping; then the output is cut back to this
    // mark and the whole text is escaped anew. For "A&B" the copied "A" is dropped first, or it
    // would appear twice.
    const qsizetype start = out.size();
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || u >= 0x7F || u == '&' || u == '<' || u == '>' || u == '"' || u == '\'') {
            out.resize(start);
            out += XlsxWriter::escape(text).toUtf8();
            return;
        }
        out += char(u);
    }
}

void appendVoucher(QByteArray& out, QDate date, const TallyExport::Entries& entries, const QString& narration,
                   const QString& number, const QString& party, const QString& type) {
    out += "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER VCHTYPE=\"";
    appendEscaped(out, type);
    out += "\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\"><DATE>";
    appendDay(out, date);
    out += "</DATE><VOUCHERTYPENAME>";
    appendEscaped(out, type);
    out += "</VOUCHERTYPENAME><VOUCHERNUMBER>";
    appendEscaped(out, number);
    out += "</VOUCHERNUMBER><PARTYLEDGERNAME>";
    appendEscaped(out, party);
    out += "</PARTYLEDGERNAME><PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW><ISINVOICE>No</ISINVOICE>"
           "<NARRATION>";
    appendEscaped(out, narration);
    out += "</NARRATION>";
    // The sign is flipped on output: a debit of 1000 is written as Yes with -1000.00, a credit of
    // -90 as No with 90.00.
    auto entry = [&out](const QString& ledger, double amount) {
        out += "<LEDGERENTRIES.LIST><LEDGERNAME>";
        appendEscaped(out, ledger);
        out += amount > 0 ? "</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>"
                          : "</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>";
        ZFormat::appendFixed(out, r2(-amount), 2);
        out += "</AMOUNT></LEDGERENTRIES.LIST>";
    };
    // Two passes put the debits ahead of the credits, whatever order the entries were added in.
    for (const auto& [ledger, amount] : entries)
        if (shownAmount(amount)) entry(ledger, amount);
    for (const auto& [ledger, amount] : entries)
        if (shownAmount(-amount)) entry(ledger, amount);
    out += "</VOUCHER></TALLYMESSAGE>";
}

// The customer's own ledger when dues go by name and the name is not blank.
QString partyFor(const TallyLedgers& l, const QString& customer) {
    // The name is compared as given, so callers trim it first; a name of blanks would otherwise
    // pass as a ledger.
    return l.byName && !customer.isEmpty() ? customer : l.debtors;
}

// The enumerators are positions in the name lists that write() hands to Columns. Both must keep
// the same order, or amounts are read from the wrong column.
enum SaleCol { sId, sCreated, sBillNo, sCustomer, sGstin, sTotal, sPaid, sExchange, sMethod, sUpi, sCgst, sSgst, sRound };
enum ReturnCol { rId, rCreated, rReturnNo, rBillNo, rCustomer, rTotal, rRefund, rCgst, rSgst, rRound };

// Example: total 1180, paid 1000 in cash of which 200 is exchange credit, CGST and SGST 90 each.
// Cash gets 800 + 200, the dues ledger 180, each tax ledger -90 and sales -1000, which adds up to
// zero.
void appendSale(QByteArray& out, const Columns& c, const TallyLedgers& l) {
    const double total = c.money(sTotal);
    // An overpaid bill counts as paid in full, so 600 paid on 500 leaves no due. The inner max
    // keeps the upper bound from falling below 0, which std::clamp requires.
    const double paid = std::clamp(c.money(sPaid), 0.0, std::max(total, 0.0));
    const double exchange = c.money(sExchange);
    const double cgst = c.money(sCgst), sgst = c.money(sSgst), round = c.money(sRound);
    const SqlValue methodValue = c.at(sMethod);
    const QString method = methodValue.isNull() ? QStringLiteral("cash") : methodValue.toText();
    const double taken = r2(paid - exchange);  // money taken at the counter
    const QString billNo = c.text(sBillNo);
    const QString customer = c.text(sCustomer).trimmed();
    const QString gstin = c.text(sGstin).trimmed();

    TallyExport::Entries e;
    if (method == QLatin1String("upi") || method == QLatin1String("card") || method == QLatin1String("other")) {
        TallyExport::add(e, l.bank, taken);
    } else if (method == QLatin1String("mixed")) {
        // The UPI part is held within what was taken and cash gets the rest, so the two always add
        // up to the amount taken.
        const double upi = std::clamp(c.money(sUpi), 0.0, std::max(taken, 0.0));
        TallyExport::add(e, l.bank, upi);
        TallyExport::add(e, l.cash, r2(taken - upi));
    } else {
        TallyExport::add(e, l.cash, taken);
    }
    // The exchange credit was subtracted from the money taken, so it is added back here; without
    // it the debits would fall short of the total.
    TallyExport::add(e, l.cash, exchange);
    // What the bill left unpaid goes to the party's ledger: a term of this sales voucher, as
    // the bill was paid on itself. Payments on the khata are no part of the voucher.
    const double due = r2(total - paid);
    const QString dueLedger = partyFor(l, customer);
    TallyExport::add(e, dueLedger, due);
    TallyExport::add(e, l.cgst, -cgst);
    TallyExport::add(e, l.sgst, -sgst);
    TallyExport::add(e, l.round, -round);
    // Sales is the remainder of the total, not a stored figure, so the voucher balances even when
    // the stored taxes and round-off do not match the lines.
    TallyExport::add(e, l.sales, -r2(total - cgst - sgst - round));

    // An unpaid amount decides the party first, even on a part-paid bill. A bill settled wholly by
    // exchange credit has neither a due nor money taken and keeps the cash ledger.
    QString party = l.cash;
    if (shownAmount(due))
        party = dueLedger;
    else if (shownAmount(taken))
        party = method == QLatin1String("cash") || method == QLatin1String("credit") ? l.cash : l.bank;

    QString narration = QStringLiteral("zarvel bill ") + billNo;
    if (!customer.isEmpty()) narration += QStringLiteral(" · ") + customer;
    if (!gstin.isEmpty()) narration += QStringLiteral(" · GSTIN ") + gstin;
    // The date is read before appendVoucher starts, so a bad one throws without leaving half a
    // voucher in the buffer.
    appendVoucher(out, createdOn(c, sCreated, QStringLiteral("Bill ") + billNo), e, narration, billNo, party,
                  QStringLiteral("Sales"));
}

// The mirror of a sale: sales and taxes are debited and the whole total is credited to the refund
// ledger. A return of 118 with 9 + 9 tax gives sales 100, taxes 9 and 9, refund -118.
void appendReturn(QByteArray& out, const Columns& c, const TallyLedgers& l) {
    const double total = c.money(rTotal);
    const double cgst = c.money(rCgst), sgst = c.money(rSgst), round = c.money(rRound);
    const QString method = c.text(rRefund);
    const QString returnNo = c.text(rReturnNo);
    const QString billNo = c.text(rBillNo);

    TallyExport::Entries e;
    TallyExport::add(e, l.sales, r2(total - cgst - sgst - round));
    TallyExport::add(e, l.cgst, cgst);
    TallyExport::add(e, l.sgst, sgst);
    TallyExport::add(e, l.round, round);
    // Cash is the fallback for a missing refund method and for names other than the two tested
    // below.
    QString refund = l.cash;
    if (method == QLatin1String("upi"))
        refund = l.bank;
    else if (method == QLatin1String("khata"))
        refund = partyFor(l, c.text(rCustomer).trimmed());
    TallyExport::add(e, refund, -total);

    QString narration = QStringLiteral("zarvel return ") + returnNo;
    if (!billNo.isEmpty()) narration += QStringLiteral(" against bill ") + billNo;
    appendVoucher(out, createdOn(c, rCreated, QStringLiteral("Return ") + returnNo), e, narration, returnNo, refund,
                  QStringLiteral("Credit Note"));
}

}  // namespace tally_export_detail

void TallyExport::add(Entries& entries, const QString& ledger, double amount) {
    // Written as a negated test because a NaN fails every comparison and so returns here as well.
    if (!(std::fabs(amount) >= 0.0005)) return;  // NaN too
    for (auto& [name, value] : entries) {
        if (name == ledger) {
            // A ledger appears once per voucher, also when two roles share a name. Rounding after
            // each addition keeps binary fractions from piling up.
            value = r2(value + amount);
            return;
        }
    }
    entries.append({ledger, r2(amount)});
}

QString TallyExport::d(const QDateTime& date) {
    QByteArray out;
    tally_export_detail::appendDay(out, date.date());
    return QString::fromLatin1(out);
}

QString TallyExport::voucher(const QDateTime& date, const Entries& entries, const QString& narration,
                             const QString& number, const QString& party, const QString& type) {
    QByteArray out;
    tally_export_detail::appendVoucher(out, date.date(), entries, narration, number, party, type);
    return QString::fromUtf8(out);
}

// Appends to what the buffer already holds, as file() needs for its XML declaration. When a row
// throws, the buffer keeps the part written so far; build() and file() lose it with their local
// buffer.
void TallyExport::write(QByteArray& out, Executor& ex, const QDateTime& from, const TallyLedgers& ledgers,
                        const QDateTime& to) {
    namespace td = tally_export_detail;
    out += "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
           "<REPORTNAME>Vouchers</REPORTNAME>";
    // With no company name the element is left out altogether instead of being written empty.
    if (!ledgers.company.isEmpty()) {
        out += "<STATICVARIABLES><SVCURRENTCOMPANY>";
        td::appendEscaped(out, ledgers.company);
        out += "</SVCURRENTCOMPANY></STATICVARIABLES>";
    }
    out += "</REQUESTDESC><REQUESTDATA>";

    const SqlArgs range{isoString(from), isoString(to)};
    // A voucher takes about 1 KB: room for all of them up front spares copying a file of
    // tens of megabytes as it grows.
    const qint64 vouchers =
        ex.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales WHERE created_at >= ?1 AND created_at < ?2) + "
                                 "(SELECT COUNT(*) FROM returns WHERE created_at >= ?1 AND created_at < ?2)"),
                  range)
            .toInt();
    // The count includes void documents, so it can only run high. 20,000 documents reserve 22 MB,
    // and the clamp caps a huge count at 1.1 GB.
    out.reserve(out.size() + qsizetype(std::clamp<qint64>(vouchers, 0, 1000000)) * 1100);
    {
        // The period is half open, so a bill at the first moment of the next month falls in that
        // month alone. The id settles equal times, giving the same order on each export. A null
        // status fails the != test too, so such a row is left out.
        Cursor st = ex.prepare(QStringLiteral(
            "SELECT id, created_at, bill_no, customer_name, customer_gstin, total, paid_amount, exchange_credit, "
            "payment_method, upi_amount, tax_cgst, tax_sgst, round_off FROM sales "
            "WHERE created_at >= ? AND created_at < ? AND status != 'void' ORDER BY created_at, id"));
        st.bindAll(range);
        const td::Columns c(st, {"id", "created_at", "bill_no", "customer_name", "customer_gstin", "total",
                                 "paid_amount", "exchange_credit", "payment_method", "upi_amount", "tax_cgst",
                                 "tax_sgst", "round_off"});
        while (st.step()) td::appendSale(out, c, ledgers);
    }
    {
        Cursor st = ex.prepare(QStringLiteral(
            "SELECT id, created_at, return_no, bill_no, customer_name, total, refund_method, tax_cgst, tax_sgst, "
            "round_off FROM returns "
            "WHERE created_at >= ? AND created_at < ? AND status != 'void' ORDER BY created_at, id"));
        st.bindAll(range);
        const td::Columns c(st, {"id", "created_at", "return_no", "bill_no", "customer_name", "total", "refund_method",
                                 "tax_cgst", "tax_sgst", "round_off"});
        while (st.step()) td::appendReturn(out, c, ledgers);
    }
    out += "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

QString TallyExport::build(Executor& ex, const QDateTime& from, const TallyLedgers& ledgers, const QDateTime& to) {
    QByteArray out;
    write(out, ex, from, ledgers, to);
    return QString::fromUtf8(out);
}

// The declaration names UTF-8 because these are the encoded bytes; build() returns decoded text
// and has none.
QByteArray TallyExport::file(Executor& ex, const QDateTime& from, const TallyLedgers& ledgers, const QDateTime& to) {
    // Written in place: the file is tens of megabytes for a busy month.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    write(out, ex, from, ledgers, to);
    return out;
}

// The month is padded to two digits so that names sort by date: April 2025 gives
// "Tally-2025-04.xml".
QString TallyExport::fileName(QDate month) {
    return QStringLiteral("Tally-%1-%2.xml").arg(month.year()).arg(month.month(), 2, 10, QLatin1Char('0'));
}
