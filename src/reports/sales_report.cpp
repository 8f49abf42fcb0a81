/*
 * Turns sales figures and stored bills into the parts of a report: period bounds and labels, file
 * names, a CSV file, a chat message and the lists for a PDF. A period and the current time give a
 * range, which the CSV and PDF functions copy into a SalesFilter for the repository. The CSV goes
 * page by page through a callback into one byte array, while the message is made only from the
 * figures handed in. No state is kept between calls.
 */
#include "reports/sales_report.h"

#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QTime>
#include <algorithm>
#include <string>

namespace sales_report_detail {

// No time zone is given, so QDateTime takes local time and the bounds fall on the shop computer's
// own midnights.
QDateTime midnightOf(QDate day) { return QDateTime(day, QTime(0, 0)); }

// The custom days in order, or today alone while none are set.
SalesReport::Days daysOr(const std::optional<SalesReport::Days>& custom, QDate today) {
    // One day at both ends still covers a full day, because range() adds a day to the second.
    if (!custom) return {today, today};
    // Days picked backwards are swapped: 12 Jan to 5 Jan becomes 5 Jan to 12 Jan.
    return custom->first <= custom->second ? *custom : SalesReport::Days{custom->second, custom->first};
}

// A quoted CSV text in UTF-8; with `guard` a text a spreadsheet would read as a formula
// gets a leading "'".
void appendQuoted(QByteArray& out, const QString& text, bool guard) {
    out += '"';
    // The guard goes inside the quotes, as part of the field: "-5" is written as "'-5", and a
    // phone number that begins with + gets it too.
    if (guard && !text.isEmpty()) {
        const QChar first = text.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            out += '\'';
    }
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        // CSV doubles a quote inside a quoted field. Testing single bytes works because UTF-8
        // never uses the quote's byte within a longer character.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The fields follow the header line in csv() one for one, so a column added or moved here must
// change there too.
void appendLines(QByteArray& out, const QList<Sale>& bills) {
    for (const Sale& b : bills) {
        appendQuoted(out, b.billNo, true);
        out += ',';
        appendQuoted(out, ZFormat::iso(b.createdAt), false);
        out += ',';
        appendQuoted(out, ZFormat::time(b.createdAt), false);
        out += ',';
        // A bill without a customer still writes an empty quoted field, which keeps the later
        // columns in place.
        appendQuoted(out, b.customerName.value_or(QString()), true);
        out += ',';
        appendQuoted(out, b.customerPhone.value_or(QString()), true);
        out += ',';
        out += QByteArray::number(b.itemsCount);
        // These are the seven header columns from Subtotal to Balance, in that order.
        for (const double v : {b.subtotal, b.discount, b.taxCgst, b.taxSgst, b.total, b.paidAmount, b.remainingDue()}) {
            out += ',';
            ZFormat::appendFixed(out, v, 2);
        }
        out += ',';
        // The payment label and the status go out unquoted, which relies on them holding no comma,
        // quote or line break.
        out += toLabel(b.paymentMethod).toUtf8();
        out += ',';
        out += b.status.toUtf8();
        out += '\n';
    }
}

const QString kRule = QStringLiteral("------------------------");

}  // namespace sales_report_detail

namespace SalesReport {

QString chip(Period p) {
    switch (p) {
    case Period::today: return QStringLiteral("Today");
    case Period::week: return QStringLiteral("7 days");
    case Period::month: return QStringLiteral("This month");
    case Period::custom: break;
    }
    return QStringLiteral("Custom");
}

// With now at 15 Jan 2025, 14:30, today runs from 15 Jan 00:00 to 16 Jan 00:00, week from 9 Jan to
// 16 Jan, and month from 1 Jan to 1 Feb.
Range range(Period p, const QDateTime& now, const std::optional<Days>& custom) {
    using sales_report_detail::midnightOf;
    const QDate today = now.date();
    switch (p) {
    case Period::today: return {midnightOf(today), midnightOf(today.addDays(1))};
    case Period::week: return {midnightOf(today.addDays(-6)), midnightOf(today.addDays(1))};
    case Period::month: {
        // Adding a month to the 1st lands on the next 1st whatever the month's length, also from
        // December into January.
        const QDate first(today.year(), today.month(), 1);
        return {midnightOf(first), midnightOf(first.addMonths(1))};
    }
    case Period::custom: break;
    }
    const Days days = sales_report_detail::daysOr(custom, today);
    return {midnightOf(days.first), midnightOf(days.second.addDays(1))};
}

QString label(Period p, const QDateTime& now, const std::optional<Days>& custom) {
    switch (p) {
    case Period::today: return QStringLiteral("Today, ") + ZFormat::date(now);
    case Period::week: return QStringLiteral("Last 7 days");
    case Period::month: return ZFormat::monthYear(now);
    case Period::custom: break;
    }
    // The label names no dates here, while range() falls back to today.
    if (!custom) return QStringLiteral("Custom");
    const Days days = sales_report_detail::daysOr(custom, now.date());
    return ZFormat::dateShort(days.first) + QStringLiteral(" – ") + ZFormat::date(days.second);
}

QString fileStem(const Range& r) {
    const QString first = ZFormat::iso(r.from.date());
    // Steps back over the exclusive end: a range from 5 Jan to 6 Jan at midnight has 5 Jan as its
    // last day, equal to the first, so a single date is given.
    const QString last = ZFormat::iso(r.to.date().addDays(-1));
    return first == last ? first : first + QStringLiteral("_to_") + last;
}

QString csvFileName(const Range& r) { return QStringLiteral("Sales-") + fileStem(r) + QStringLiteral(".csv"); }

void eachPage(Executor& ex, const Range& r, const std::function<void(const QList<Sale>&)>& fn) {
    SalesFilter filter;
    filter.from = r.from;
    filter.to = r.to;
    SalesRepository::eachPage(ex, filter, true, kCsvPage, fn);
}

QByteArray csv(Executor& ex, const Range& r) {
    // The byte-order mark has a literal of its own because a hex escape takes in every hex digit
    // after it, and the B of "Bill" is one.
    QByteArray out = "\xEF\xBB\xBF"
                     "Bill No,Date,Time,Customer,Phone,Items,Subtotal,Discount,CGST,SGST,Total,Paid,Balance,Payment,"
                     "Status\n";
    // An empty last page adds nothing, since appendLines only loops over the bills.
    eachPage(ex, r, [&out](const QList<Sale>& page) { sales_report_detail::appendLines(out, page); });
    return out;
}

QString text(const PeriodSummary& s, const QString& businessName, const QString& periodLabel) {
    using sales_report_detail::kRule;
    // Only a blank name is replaced; any other is printed as given, spaces included.
    const QString name = businessName.trimmed().isEmpty() ? QStringLiteral("zarvel") : businessName;
    // Without bills the average is 0 instead of a division by zero.
    const double avg = s.bills > 0 ? s.revenue / s.bills : 0.0;
    QStringList lines;
    // The asterisks here and the underscores of the closing line are bold and italic marks in chat
    // apps such as WhatsApp.
    lines << QStringLiteral("*") + name + QStringLiteral("* — Sales report") << periodLabel << kRule
          << QStringLiteral("Sales: %1 (%2, %3)")
                 .arg(ZFormat::money(s.revenue), ZFormat::count(s.bills, QStringLiteral("bill")),
                      ZFormat::count(s.items, QStringLiteral("item")))
          << QStringLiteral("Collected: ") + ZFormat::money(s.collected)
          << QStringLiteral("On khata: ") + ZFormat::money(s.due) << QStringLiteral("Avg bill: ") + ZFormat::money(avg);
    if (s.tax > 0) lines << QStringLiteral("GST collected: ") + ZFormat::money(s.tax);
    if (s.discount > 0) lines << QStringLiteral("Discounts: ") + ZFormat::money(s.discount);
    const ReturnTotals& r = s.returns;
    if (r.count > 0) {
        lines << QStringLiteral("Returns: %1 (%2)").arg(ZFormat::money(r.total)).arg(r.count);
        if (shownAmount(r.paidOut())) lines << QStringLiteral("Refunds paid: ") + ZFormat::money(r.paidOut());
        // Sales of 1000 with returns of 150 give net sales of 850; the refunds paid are shown but
        // not subtracted again.
        lines << QStringLiteral("Net sales: ") + ZFormat::money(s.revenue - r.total);
    }
    if (!s.byMethod.isEmpty()) {
        lines << kRule;
        for (const MethodTotal& m : s.byMethod)
            lines << QStringLiteral("%1: %2 (%3)").arg(toLabel(m.method), ZFormat::money(m.amount)).arg(m.bills);
    }
    if (!s.byStaff.isEmpty()) {
        lines << kRule << QStringLiteral("By staff:");
        for (const DayTotal& d : s.byStaff)
            lines << QStringLiteral("• ") + d.label + QStringLiteral(" — ") + ZFormat::money(d.amount) +
                         QStringLiteral(" (%1)").arg(d.bills);
    }
    if (!s.topItems.isEmpty()) {
        lines << kRule << QStringLiteral("Top items:");
        // Takes the first five in the order given, or fewer when the list is shorter.
        for (const ProductTotal& p : s.topItems.mid(0, 5))
            lines << QStringLiteral("• ") + p.name + QStringLiteral(" — ") + ZFormat::number(p.qty) +
                         QStringLiteral(" — ") + ZFormat::money(p.amount);
    }
    lines << QStringLiteral("_Generated by zarvel_");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

PdfLists pdfLists(Executor& ex, const Range& r, int limit) {
    PdfLists out;
    SalesFilter filter;
    filter.from = r.from;
    filter.to = r.to;
    out.bills = SalesRepository::list(ex, filter, true, limit);
    out.returns = ReturnRepository::list(ex, r.from, r.to, limit);
    // A list shorter than the limit is complete, so its size is the count. With a limit of 500,
    // 120 bills need no further query, but 500 may have been cut off and are counted in the
    // database.
    out.billCount = out.bills.size() >= limit ? SalesRepository::totalsOf(ex, filter).rows : out.bills.size();
    return out;
}

}  // namespace SalesReport
