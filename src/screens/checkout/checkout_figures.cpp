/*
 * Works out what a customer owes at checkout, what the chosen payment does with that sum, and the
 * wording that goes with it. checkoutFigures comes first: it takes goods returned and an edit's
 * earlier payment off the total and settles which methods are offered. planPayment then turns
 * those figures and the typed amounts into a plan to save, refuse or ask about khata, and for an
 * edited bill takeInEarlier merges the old cash and UPI parts in last. Sums are rounded with r2
 * and compared with a margin below one paisa, so rounding noise doesn't count as a due.
 */
#include "screens/checkout/checkout_figures.h"

#include "utils/enum_names.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// The margin lies between 0 and 0.01: a leftover of 0.003 counts as nothing, a whole paisa does
// not.
bool withinPaisa(double value) { return std::fabs(value) <= 0.004 + 1e-9; }

// Guards the clamps in EarlierPayment::of, since a NaN would pass through them into every later
// sum.
double finiteOr0(double value) { return std::isfinite(value) ? value : 0.0; }

// How an amount already paid came in: one way, or mixed.
PaymentMethod earlierWay(const EarlierPayment& b) {
    // When neither part holds money, the saved method decides. Credit becomes cash there, because
    // khata is a debt and not a way money came in; card stays card.
    const bool cash = shownAmount(b.cash), upi = shownAmount(b.upi);
    if (cash && upi) return PaymentMethod::mixed;
    if (upi) return PaymentMethod::upi;
    if (cash) return PaymentMethod::cash;
    return b.method == PaymentMethod::credit ? PaymentMethod::cash : b.method;
}

// An edit's plan with what was paid before: the parts add up, and a bill paid in two
// ways is saved as mixed (a due still puts it on khata).
void takeInEarlier(PaymentPlan& plan, const CheckoutFigures& f, double cashNet) {
    const EarlierPayment& b = f.before;
    // Stays empty when no money moves now, so the earlier way is kept unchanged.
    std::optional<PaymentMethod> now;  // how money moved now
    if (f.giveBack)
        now = f.method;
    else if (f.method == PaymentMethod::credit || plan.saveAs == PaymentMethod::credit)
        now = shownAmount(cashNet) ? std::optional(PaymentMethod::cash) : std::nullopt;
    else if (!f.nothingToCollect())
        now = f.method;
    const PaymentMethod before = earlierWay(b);
    // With 300 paid in cash before and 200 by UPI now, the way is mixed, with cash 300 and upi
    // 200.
    const PaymentMethod way = !now || *now == before ? before : PaymentMethod::mixed;
    // Only a bill paid all in cash keeps the cash handed over with its change.
    plan.cash = r2(b.cash + (way == PaymentMethod::cash ? plan.cash : cashNet));
    plan.upi = r2(b.upi + plan.upi);
    // plan.paid already includes the earlier payment, so it is compared with the whole total and
    // not with what was left to collect.
    plan.saveAs = plan.paid < f.total - 0.004 - 1e-9 ? PaymentMethod::credit : way;
}

}  // namespace

// Splits the amount paid so that the cash and UPI parts never exceed it. UPI is fitted first and
// cash gets at most the remainder, which also drops change: a cash amount of 500 with 480 paid
// counts as 480.
EarlierPayment EarlierPayment::of(const Sale& bill, double paidAtCounter) {
    EarlierPayment e;
    e.method = bill.paymentMethod;
    e.paid = r2(std::max(0.0, finiteOr0(paidAtCounter)));
    e.upi = r2(std::clamp(finiteOr0(bill.upiAmount), 0.0, e.paid));
    e.cash = r2(std::clamp(finiteOr0(bill.cashAmount), 0.0, r2(e.paid - e.upi)));
    // A bill paid one way whose part was not kept: the rest came that way.
    if (const double rest = r2(e.paid - e.cash - e.upi); shownAmount(rest)) {
        // For the other methods the rest goes into neither part and shows only in paid.
        if (e.method == PaymentMethod::upi) e.upi = r2(e.upi + rest);
        if (e.method == PaymentMethod::cash) e.cash = r2(e.cash + rest);
    }
    return e;
}

bool EarlierPayment::any() const { return shownAmount(paid); }

// Also true for a negative amount, so planPayment can test this once before looking at the method.
bool CheckoutFigures::nothingToCollect() const { return collect <= 0.004 + 1e-9; }

CheckoutFigures checkoutFigures(const CartState& cart, const SaleTotals& totals, const AppSettings& settings,
                                PaymentMethod chosen, const EarlierPayment& before) {
    CheckoutFigures f;
    f.total = totals.total;
    f.credit = cart.exchange ? cart.exchange->total : 0;
    // Without a real earlier payment the defaults stay, so paid is 0 in the subtraction below.
    if (before.any()) f.before = before;
    // A total of 500 with 200 of returned goods and 100 paid before leaves 200.
    f.collect = r2(f.total - f.credit - f.before.paid);
    f.beforeDiscounts = r2(cart.discountAmount() + cart.pointsValue + f.total);
    // Only a bill with returns or an earlier payment can be exact or a give-back. A plain bill of
    // 0 is neither, and keeps its usual list of methods.
    const bool settled = moneyAbove(f.credit, 0) || f.before.any();
    f.exact = settled && withinPaisa(f.collect);
    f.giveBack = settled && f.collect < -0.004 - 1e-9;
    if (f.exact) {
        // nothing to pay: no method is offered
    } else if (settled && f.collect < 0) {
        f.methods = {PaymentMethod::cash, PaymentMethod::upi};
    } else {
        f.methods = {PaymentMethod::cash, PaymentMethod::upi, PaymentMethod::card};
        if (settings.khataEnabled) f.methods << PaymentMethod::credit;
    }
    // Falls back to cash when the choice isn't on offer, such as card on a give-back, khata while
    // it is switched off, or anything on an exact bill.
    f.method = f.methods.contains(chosen) ? chosen : PaymentMethod::cash;
    return f;
}

std::optional<double> readAmount(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

PaymentPlan planPayment(const CheckoutFigures& f, const PaymentInput& input) {
    PaymentPlan plan;
    plan.method = f.method;
    // Each branch adds to this, so plan.paid covers the bill as a whole and not just today's
    // money.
    const double x = r2(f.credit + f.before.paid);  // settled before this payment
    const double d = f.collect;
    double cashNet = 0;  // cash kept now, change not included (given back: below 0)
    // Must come before the method branches: past this point d is positive, which the clamp for
    // part payment relies on.
    if (f.nothingToCollect()) {
        plan.paid = r2(x + d);
        // A give-back is negative and lowers the earlier part it is paid from: 500 paid in cash on
        // a bill now at 400 gives -100 here and 400 after takeInEarlier. An exchange with no
        // earlier payment leaves both parts at 0.
        if (f.giveBack && f.before.any()) (f.method == PaymentMethod::upi ? plan.upi : cashNet) = d;
        plan.cash = cashNet;
    } else if (f.method == PaymentMethod::credit) {
        if (!input.hasCustomer) {
            // Returns before any amount is filled in, so a refused plan carries no figures.
            plan.step = PaymentPlan::Step::refuse;
            plan.refusal = QStringLiteral("Choose a customer to put this bill on khata");
            return plan;
        }
        // Unreadable text counts as 0 and an excess is cut to the amount due, so 700 typed against
        // 500 is taken as 500.
        plan.cash = input.partPay ? std::clamp(readAmount(input.paidNow).value_or(0), 0.0, d) : 0;
        cashNet = plan.cash;
        plan.paid = r2(x + plan.cash);
    } else if (f.method == PaymentMethod::upi) {
        plan.paid = r2(x + d);
        plan.upi = d;
    } else if (f.method == PaymentMethod::card) {
        // Card money goes into neither the cash nor the UPI part.
        plan.paid = r2(x + d);
    } else {
        // A blank field means the exact amount was handed over, while a typed 0 is short cash.
        const double r = readAmount(input.cash).value_or(d);
        if (r >= d - 1e-9) {
            // For 480 due and 500 received, cash is 500 with its change, and cashNet is the 480
            // kept.
            plan.cash = r;
            cashNet = d;
            plan.paid = r2(x + d);
        } else if (!input.hasCustomer) {
            plan.step = PaymentPlan::Step::refuse;
            plan.refusal = QStringLiteral("Received amount is less than the total. Choose a customer to use khata.");
            return plan;
        } else {
            // Short cash with a customer chosen: 300 against 480 counts as 300 paid and leaves 180
            // for khata. A negative entry is raised to 0.
            plan.step = PaymentPlan::Step::askKhata;
            plan.cash = std::max(r, 0.0);
            cashNet = plan.cash;
            plan.received = plan.cash;
            plan.paid = r2(x + plan.cash);
        }
    }
    plan.saveAs = plan.method == PaymentMethod::cash && plan.paid < f.total - 0.004 - 1e-9 ? PaymentMethod::credit
                                                                                           : plan.method;
    // Has to run after saveAs and paid are set, as it reads both and then replaces saveAs.
    if (f.before.any()) takeInEarlier(plan, f, cashNet);
    return plan;
}

namespace CheckoutTexts {

// The order of the tests matters: exact and give-back bills still have a method in force, so they
// must be caught before it is looked at.
QString completeLabel(const CheckoutFigures& f, bool editing) {
    if (f.exact) return editing ? QStringLiteral("Save changes") : QStringLiteral("Complete exchange");
    if (f.giveBack)
        return QStringLiteral("Give back ") + ZFormat::money(-f.collect) +
               (editing ? QStringLiteral(" · Save changes") : QStringLiteral(" · Complete"));
    if (f.method != PaymentMethod::credit)
        return (editing ? QStringLiteral("Save changes · ") : QStringLiteral("Complete · ")) + ZFormat::money(f.collect);
    return editing ? QStringLiteral("Save changes on khata") : QStringLiteral("Save on khata");
}

QString heroCaption(const CheckoutFigures& f, double discount) {
    // Only one caption is given: returned goods come before an earlier payment, and that before a
    // discount.
    if (f.credit > 0)
        return QStringLiteral("bill ") + ZFormat::money(f.total) + QStringLiteral(" less ") + ZFormat::money(f.credit) +
               QStringLiteral(" for the goods returned");
    if (f.before.any())
        return QStringLiteral("bill ") + ZFormat::money(f.total) + QStringLiteral(" · Paid before ") +
               ZFormat::money(f.before.paid);
    if (shownAmount(discount)) return QStringLiteral("after ") + ZFormat::money(discount) + QStringLiteral(" discount");
    return {};
}

QString subtitle(qsizetype lines, PriceList list) {
    QString text = QString::number(lines) + (lines == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    if (list != PriceList::retail) text += QStringLiteral(" · ") + toLabel(list).toLower() + QStringLiteral(" rates");
    return text;
}

QString lineText(const CartLine& line) {
    QString text = line.name + QStringLiteral("  ×") + ZFormat::number(line.qty);
    // Pieces are the plain case, so their unit is left out.
    if (line.unit != QLatin1String("pc")) text += QLatin1Char(' ') + line.unit;
    return text;
}

QString moreItems(qsizetype more) {
    return QStringLiteral("+ %1 more item%2").arg(more).arg(more == 1 ? QString() : QStringLiteral("s"));
}

QString khataSentence(const QString& name, const KhataFigures& khata, bool balanceKnown) {
    const QString whose = ZFormat::possessive(name) + QStringLiteral(" khata");
    // An edit takes off what the bill put on the khata before: the sentence names it, so
    // that the balance shown, it and the amount added make what they will owe.
    const bool replaces = balanceKnown && owedAmount(khata.replaced);
    const QString earlier = QStringLiteral("the ") + ZFormat::money(khata.replaced) + QStringLiteral(" this bill added before");
    QString text;
    if (!khata.owed()) {
        if (!replaces) return QStringLiteral("Paid in full now: nothing goes on ") + whose + u'.';
        text = QStringLiteral("Paid in full now: ") + earlier + QStringLiteral(" comes off ") + whose + u'.';
    } else {
        text = ZFormat::money(khata.due) + QStringLiteral(" will be added to ") + whose +
               (replaces ? QStringLiteral(" in place of ") + earlier : QString()) + u'.';
    }
    // With no earlier balance and nothing replaced, the first sentence already tells the whole
    // balance.
    if (!balanceKnown || !(owedAmount(std::fabs(khata.before)) || replaces)) return text;
    if (owedAmount(khata.after)) return text + QStringLiteral(" They will owe ") + ZFormat::money(khata.after) + QStringLiteral(" in all.");
    // A negative balance is money paid ahead, so its sign is turned for display.
    if (owedAmount(-khata.after))
        return text + QStringLiteral(" They will have ") + ZFormat::money(-khata.after) + QStringLiteral(" paid ahead.");
    return text + QStringLiteral(" That clears their khata.");
}

}  // namespace CheckoutTexts

// Offers the amount rounded up to a whole rupee, then up to a multiple of each note, skipping
// repeats. 480 gives 480, 500, 600 and 2000; 123.40 gives 124, 130, 140, 150 and 200, stopping at
// five.
QList<double> quickCash(double collect) {
    QList<double> amounts{std::ceil(collect - 1e-9)};
    for (const double note : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 2000.0}) {
        // The small deduction keeps an exact multiple with rounding noise from jumping up a whole
        // note.
        const double next = std::ceil(collect / note - 1e-9) * note;
        if (!amounts.contains(next)) amounts << next;
        if (amounts.size() >= 5) break;
    }
    std::sort(amounts.begin(), amounts.end());
    return amounts;
}

// Accepts half-typed text such as "", "." or "12.", so passing here doesn't mean readAmount finds
// a number. Percent stops at 100: "99.99" and "100.00" pass, "100.5" doesn't.
bool discountTextOk(const QString& text, bool percent) {
    static const QRegularExpression rupees(QStringLiteral("^\\d{0,7}(\\.\\d{0,2})?$"));
    static const QRegularExpression pct(QStringLiteral("^(100(\\.0{0,2})?|\\d{0,2}(\\.\\d{0,2})?)$"));
    return (percent ? pct : rupees).match(text).hasMatch();
}

bool cashTextOk(const QString& text) { return discountTextOk(text, false); }

PointsRow pointsRow(const LoyaltySettings& loyalty, double balance, const CartState& cart, double total) {
    PointsRow row;
    const double v = cart.pointsValue;
    const double u = cart.pointsUsed;
    // The total already has the points in use taken off, so their value is added back to find what
    // points could cover. With 50 in use, 450 left, 0.5 per point and a balance of 800, the bill
    // could take 1000 points and usable is 800. The check on pointValue also prevents a division
    // by zero.
    if (balance >= loyalty.minRedeem && loyalty.pointValue > 0)
        row.usable = std::min(std::floor((v + total) / loyalty.pointValue + 1e-9), std::floor(balance));
    row.usable = std::max(row.usable, 0.0);
    row.value = r2(row.usable * loyalty.pointValue);
    row.on = u > 0;
    // Points already in use keep the row enabled even when usable is 0, for instance with a
    // balance below minRedeem.
    row.enabled = row.on || row.usable > 0;
    row.title = row.on ? QStringLiteral("Paying ") + ZFormat::count(u, QStringLiteral("point"))
                       : QStringLiteral("Pay with points");
    if (balance > 0 && row.usable > 0) {
        row.subtitle = ZFormat::count(balance, QStringLiteral("point")) + QStringLiteral(" · up to ") + ZFormat::money(row.value) +
                       QStringLiteral(" off");
    } else if (balance > 0) {
        row.subtitle = ZFormat::count(balance, QStringLiteral("point")) + QStringLiteral(" · ") + ZFormat::number(loyalty.minRedeem) +
                       QStringLiteral(" needed to pay with them");
    } else {
        // Only full hundreds earn: a total of 250 at 2 per hundred gives 4.
        const double earns = total > 0 ? r2(std::floor(total / 100) * loyalty.earnPer100) : 0;
        row.subtitle = QStringLiteral("No points yet · this bill earns ") + ZFormat::number(earns);
    }
    return row;
}
