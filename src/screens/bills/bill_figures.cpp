/*
 * Turns saved bills and returns into the sentences and amounts the bill screens show, working from
 * its arguments and holding no state. The BillTexts functions are independent of each other;
 * counts and money get their wording from ZFormat, so singular, plural and currency forms stay the
 * same across them. BillFigures::of takes a snapshot of one bill and its returns, and dueDetail
 * later words that snapshot, so both must be given the same bill. Optional names and reasons are
 * trimmed first, which makes a text of spaces count as none.
 */
#include "screens/bills/bill_figures.h"

#include "utils/z_format.h"

#include <QStringList>
#include <algorithm>

namespace BillTexts {

QString periodLabel(BillPeriod period) {
    switch (period) {
    case BillPeriod::today: return QStringLiteral("Today");
    case BillPeriod::yesterday: return QStringLiteral("Yesterday");
    case BillPeriod::week: return QStringLiteral("Last 7 days");
    case BillPeriod::month: return QStringLiteral("This month");
    case BillPeriod::all: return QStringLiteral("All time");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // warns about unhandled enum values can point here when a period is added.
    return {};
}

// The date is read from `now` as it stands, while startOfDay() works in local time, so `now` must
// be a local time or the bounds can land on the wrong day.
PeriodBounds rangeOf(BillPeriod period, const QDateTime& now) {
    // Calendar days, not 24-hour steps: a day the clocks change is still one day.
    const QDate today = now.date();
    const auto at = [](QDate day) { return day.startOfDay(); };
    switch (period) {
    case BillPeriod::today: return {at(today), at(today.addDays(1))};
    case BillPeriod::yesterday: return {at(today.addDays(-1)), at(today)};
    // Both ends are whole days and the end is left out: on 10 March this gives 4 March 00:00 up to
    // 11 March 00:00, seven days with today among them.
    case BillPeriod::week: return {at(today.addDays(-6)), at(today.addDays(1))};
    // The next month is counted from the 1st, since addMonths shortens a day the next month lacks
    // (31 January would become the end of February). In December the end is 1 January of the next
    // year.
    case BillPeriod::month: return {at(QDate(today.year(), today.month(), 1)), at(QDate(today.year(), today.month(), 1).addMonths(1))};
    case BillPeriod::all: return {};
    }
    return {};
}

QString billCount(int n) { return ZFormat::count(n, QStringLiteral("bill")); }

QString itemCount(qint64 n) { return ZFormat::count(double(n), QStringLiteral("item")); }

QString methodLabel(PaymentMethod method) { return toLabel(method); }

QString refundLabel(RefundMethod method) { return toLabel(method); }

QString refundHeadline(RefundMethod method) {
    switch (method) {
    case RefundMethod::cash: return QStringLiteral("Refunded in cash");
    case RefundMethod::upi: return QStringLiteral("Refunded by UPI");
    case RefundMethod::khata: return QStringLiteral("Taken off the khata");
    case RefundMethod::exchange: return QStringLiteral("Paid towards a new bill");
    }
    return {};
}

QString cancelledText(int done, int blocked, const QString& error) {
    QString out = QStringLiteral("Cancelled ") + billCount(done);
    if (blocked >= 1) out += QStringLiteral(" · ") + billCount(blocked) + QStringLiteral(" with returns left as they are");
    if (!error.isEmpty()) out += QStringLiteral(" · ") + error;
    return out;
}

QString setAsideMessage(qsizetype lines, const QString& billNo) {
    const bool one = lines == 1;
    return QStringLiteral("New sale has ") + QString::number(lines) + (one ? QStringLiteral(" item") : QStringLiteral(" items")) +
           QStringLiteral(" not saved yet. ") + (one ? QStringLiteral("It is") : QStringLiteral("They are")) +
           QStringLiteral(" removed so you can edit ") + billNo + QLatin1Char('.');
}

QString cancelReturnMessage(const SaleReturn& ret) {
    QString out = QStringLiteral("What went back into stock comes out again");
    if (ret.refundMethod == RefundMethod::khata) {
        const QString name = ret.customerName.value_or(QString()).trimmed();
        out += QStringLiteral(", and ") + ZFormat::money(ret.total) + QStringLiteral(" goes back onto ") +
               ZFormat::possessive(name.isEmpty() ? QStringLiteral("the customer") : name) + QStringLiteral(" khata");
    }
    return out + QStringLiteral(". The return stays in the list, marked cancelled.");
}

std::optional<StockRow> stockRowOf(const SaleReturn& ret) {
    QStringList back;
    QStringList notBack;
    for (const SaleReturnItem& item : ret.items) {
        // An item without a product is in neither list, so a return of typed items alone ends in
        // nullopt.
        if (!item.productId) continue;  // typed items never touch stock
        if (!qtyIsNothing(item.stockDelta) && item.stockDelta > 0)
            back << item.name + QStringLiteral(" ×") + ZFormat::number(item.stockDelta);
        else
            notBack << item.name;
    }
    // Goods that came back win over those that did not: with Sugar +2 and Rice 0 the row reads
    // "Sugar ×2" and Rice is not mentioned. The second list shows only when nothing came back.
    if (!back.isEmpty()) return StockRow{true, back.join(QStringLiteral(", "))};
    if (!notBack.isEmpty()) return StockRow{false, notBack.join(QStringLiteral(", "))};
    return std::nullopt;
}

QString returnCaption(const SaleReturn& ret) {
    QStringList parts;
    const QString name = ret.customerName.value_or(QString()).trimmed();
    if (!name.isEmpty()) parts << name;
    parts << itemCount(ret.items.size());
    const QString reason = ret.reason.value_or(QString()).trimmed();
    if (!reason.isEmpty()) parts << reason;
    return parts.join(QStringLiteral(" · "));
}

}  // namespace BillTexts

BillFigures BillFigures::of(const Sale& bill, const QList<SaleReturn>& returns) {
    BillFigures f;
    for (const SaleReturn& r : returns) {
        // A cancelled return counts for nothing here: it is kept out of liveReturns and of the
        // returned quantities.
        if (r.status == QLatin1String("void")) continue;
        f.liveReturns << r;
        // Quantities add up per bill line across returns, so 2 and then 1 give 3 for that line. An
        // item that names no bill line is left out of the sums.
        for (const SaleReturnItem& item : r.items)
            if (item.saleLine) f.returnedByLine[int(*item.saleLine)] += item.qty;
    }
    // The due is the one the lists and the receipt read, from the figure read with the bill.
    f.khataReturns = bill.khataReturns;
    f.settled = bill.khataSettled;
    f.due = bill.remainingDue();
    // A bill without lines starts as false, or the loop below would leave it as fully returned.
    // The loop ends at the first line that is short.
    f.everythingBack = !bill.items.isEmpty();
    for (int i = 0; i < bill.items.size() && f.everythingBack; ++i)
        if (f.returnedByLine.value(i, 0) < bill.items[i].qty - 0.0005) f.everythingBack = false;
    return f;
}

QString BillFigures::dueDetail(const Sale& bill) const {
    const QString name = bill.customerName.value_or(QString()).trimmed();
    QString out = (name.isEmpty() ? QStringLiteral("Customer") : name) + QStringLiteral(" paid ") +
                  ZFormat::money(bill.paidAmount) + QStringLiteral(" of ") + ZFormat::money(bill.total);
    // Each clause appears only when its amount counts as owed money, so a bill with neither
    // returns nor payments ends after the total.
    if (owedAmount(khataReturns))
        out += QStringLiteral("; returns took ") + ZFormat::money(khataReturns) + QStringLiteral(" off");
    if (owedAmount(settled)) out += QStringLiteral("; payments on the khata settled ") + ZFormat::money(settled);
    return out + QLatin1Char('.');
}
