#pragma once

#include "data/models/sale.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// The figures and sentences the bill screens work out from saved records. Pure: the
// screens and their tests share them.

// The periods of the bills list, in the order of its chips.
enum class BillPeriod { today, yesterday, week, month, all };

struct PeriodBounds {
    std::optional<QDateTime> from;  // included
    std::optional<QDateTime> to;    // left out
};

namespace BillTexts {

QString periodLabel(BillPeriod period);
// The period's bounds by the local clock `now`: today and yesterday from midnight, the
// last 7 days as today and the six before, the calendar month, or no bounds.
PeriodBounds rangeOf(BillPeriod period, const QDateTime& now);
// "1 bill", "3 bills".
QString billCount(int n);
// "1 item", "3 items".
QString itemCount(qint64 n);
// The payment method's short label: "Cash", "UPI", "Card", "Khata", "Mixed", "Other".
QString methodLabel(PaymentMethod method);
// "Cash", "UPI", "Khata", "Exchange".
QString refundLabel(RefundMethod method);
// The headline of a return by how it was refunded.
QString refundHeadline(RefundMethod method);

// The toast after cancelling picked bills: "Cancelled 2 bills", with " · 1 bill with
// returns left as they are" when some were refused; `error` (when given) follows as
// " · " and its text, for a run that stopped part way.
QString cancelledText(int done, int blocked, const QString& error = {});

// The question before putting a saved bill into a cart that holds unsaved lines.
QString setAsideMessage(qsizetype lines, const QString& billNo);

// The confirmation of cancelling a return.
QString cancelReturnMessage(const SaleReturn& ret);

// The stock row of a return: items put back ("Sugar ×2, Rice ×1"), or the product
// items that were not; none when neither applies (typed items only).
struct StockRow {
    bool back = false;  // true: "Back in stock"; false: "Nothing went back into stock"
    QString text;
};
std::optional<StockRow> stockRowOf(const SaleReturn& ret);

// The headline caption of a return: customer, item count and reason, joined by " · ".
QString returnCaption(const SaleReturn& ret);

}  // namespace BillTexts

// What a saved bill still owes and what came back of it, from its returns (every status).
struct BillFigures {
    QList<SaleReturn> liveReturns;
    double khataReturns = 0;  // refunded to khata by live returns (Sale::khataReturns)
    double settled = 0;       // what the customer's other payments settled of it (Sale::khataSettled)
    double due = 0;           // Sale::remainingDue: unpaid - khata returns - settled, when owed money; else 0
    QMap<int, double> returnedByLine;
    bool everythingBack = false;

    static BillFigures of(const Sale& bill, const QList<SaleReturn>& returns);
    bool hasDue() const { return owedAmount(due); }
    // The second line of the due card: "Asha paid ₹200.00 of ₹500.00; returns took ₹100.00
    // off; payments on the khata settled ₹50.00."
    QString dueDetail(const Sale& bill) const;
};
