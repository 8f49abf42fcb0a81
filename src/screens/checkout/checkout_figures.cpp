#include "screens/checkout/checkout_figures.h"

#include "utils/enum_names.h"
#include "utils/money.h"
#include "utils/z_format.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

bool withinPaisa(double value) { return std::fabs(value) <= 0.004 + 1e-9; }

}  // namespace

bool CheckoutFigures::nothingToCollect() const { return collect <= 0.004 + 1e-9; }

CheckoutFigures checkoutFigures(const CartState& cart, const SaleTotals& totals, const AppSettings& settings,
                                PaymentMethod chosen) {
    CheckoutFigures f;
    f.total = totals.total;
    f.credit = cart.exchange ? cart.exchange->total : 0;
    f.collect = r2(f.total - f.credit);
    f.beforeDiscounts = r2(cart.discountAmount() + cart.pointsValue + f.total);
    const bool exchange = moneyAbove(f.credit, 0);
    f.exact = exchange && withinPaisa(f.collect);
    f.giveBack = exchange && f.collect < -0.004 - 1e-9;
    if (f.exact) {
        // nothing to pay: no method is offered
    } else if (exchange && f.collect < 0) {
        f.methods = {PaymentMethod::cash, PaymentMethod::upi};
    } else {
        f.methods = {PaymentMethod::cash, PaymentMethod::upi, PaymentMethod::card};
        if (settings.khataEnabled) f.methods << PaymentMethod::credit;
    }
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
    const double x = f.credit;
    const double d = f.collect;
    if (f.nothingToCollect()) {
        plan.paid = r2(x + d);
    } else if (f.method == PaymentMethod::credit) {
        if (!input.hasCustomer) {
            plan.step = PaymentPlan::Step::refuse;
            plan.refusal = QStringLiteral("Choose a customer to put this bill on khata");
            return plan;
        }
        plan.cash = input.partPay ? std::clamp(readAmount(input.paidNow).value_or(0), 0.0, d) : 0;
        plan.paid = r2(x + plan.cash);
    } else if (f.method == PaymentMethod::upi) {
        plan.paid = r2(x + d);
        plan.upi = d;
    } else if (f.method == PaymentMethod::card) {
        plan.paid = r2(x + d);
    } else {
        const double r = readAmount(input.cash).value_or(d);
        if (r >= d - 1e-9) {
            plan.cash = r;
            plan.paid = r2(x + d);
        } else if (!input.hasCustomer) {
            plan.step = PaymentPlan::Step::refuse;
            plan.refusal = QStringLiteral("Received amount is less than the total. Choose a customer to use khata.");
            return plan;
        } else {
            plan.step = PaymentPlan::Step::askKhata;
            plan.cash = std::max(r, 0.0);
            plan.received = plan.cash;
            plan.paid = r2(x + plan.cash);
        }
    }
    plan.saveAs = plan.method == PaymentMethod::cash && plan.paid < f.total - 0.004 - 1e-9 ? PaymentMethod::credit
                                                                                           : plan.method;
    return plan;
}

namespace CheckoutTexts {

QString completeLabel(const CheckoutFigures& f, bool editing) {
    if (f.exact) return QStringLiteral("Complete exchange");
    if (f.giveBack) return QStringLiteral("Give back ") + ZFormat::money(-f.collect) + QStringLiteral(" · Complete");
    if (f.method != PaymentMethod::credit)
        return (editing ? QStringLiteral("Save changes · ") : QStringLiteral("Complete · ")) + ZFormat::money(f.collect);
    return editing ? QStringLiteral("Save changes on khata") : QStringLiteral("Save on khata");
}

QString subtitle(qsizetype lines, PriceList list) {
    QString text = QString::number(lines) + (lines == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
    if (list != PriceList::retail) text += QStringLiteral(" · ") + toLabel(list).toLower() + QStringLiteral(" rates");
    return text;
}

QString lineText(const CartLine& line) {
    QString text = line.name + QStringLiteral("  ×") + ZFormat::number(line.qty);
    if (line.unit != QLatin1String("pc")) text += QLatin1Char(' ') + line.unit;
    return text;
}

QString moreItems(qsizetype more) {
    return QStringLiteral("+ %1 more item%2").arg(more).arg(more == 1 ? QString() : QStringLiteral("s"));
}

QString khataSentence(const QString& name, const KhataFigures& khata, bool balanceKnown) {
    if (!khata.owed()) return QStringLiteral("Paid in full now: nothing goes on ") + ZFormat::possessive(name) + QStringLiteral(" khata.");
    QString text = ZFormat::money(khata.due) + QStringLiteral(" will be added to ") + ZFormat::possessive(name) + QStringLiteral(" khata.");
    if (!balanceKnown || !owedAmount(std::fabs(khata.before))) return text;
    if (owedAmount(khata.after)) return text + QStringLiteral(" They will owe ") + ZFormat::money(khata.after) + QStringLiteral(" in all.");
    if (owedAmount(-khata.after))
        return text + QStringLiteral(" They will have ") + ZFormat::money(-khata.after) + QStringLiteral(" paid ahead.");
    return text + QStringLiteral(" That clears their khata.");
}

}  // namespace CheckoutTexts

QList<double> quickCash(double collect) {
    QList<double> amounts{std::ceil(collect - 1e-9)};
    for (const double note : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 2000.0}) {
        const double next = std::ceil(collect / note - 1e-9) * note;
        if (!amounts.contains(next)) amounts << next;
        if (amounts.size() >= 5) break;
    }
    std::sort(amounts.begin(), amounts.end());
    return amounts;
}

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
    if (balance >= loyalty.minRedeem && loyalty.pointValue > 0)
        row.usable = std::min(std::floor((v + total) / loyalty.pointValue + 1e-9), std::floor(balance));
    row.usable = std::max(row.usable, 0.0);
    row.value = r2(row.usable * loyalty.pointValue);
    row.on = u > 0;
    row.enabled = row.on || row.usable > 0;
    row.title = row.on ? QStringLiteral("Paying ") + ZFormat::number(u) + QStringLiteral(" points")
                       : QStringLiteral("Pay with points");
    if (balance > 0 && row.usable > 0) {
        row.subtitle = ZFormat::number(balance) + QStringLiteral(" points · up to ") + ZFormat::money(row.value) +
                       QStringLiteral(" off");
    } else if (balance > 0) {
        row.subtitle = ZFormat::number(balance) + QStringLiteral(" points · ") + ZFormat::number(loyalty.minRedeem) +
                       QStringLiteral(" needed to pay with them");
    } else {
        const double earns = total > 0 ? r2(std::floor(total / 100) * loyalty.earnPer100) : 0;
        row.subtitle = QStringLiteral("No points yet · this bill earns ") + ZFormat::number(earns);
    }
    return row;
}
