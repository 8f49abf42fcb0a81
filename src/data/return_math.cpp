/*
 * Prices goods that come back, on a sale or a purchase, so that a document's returns add up to the
 * document itself. A return against a bill becomes cart lines that go through
 * SaleCalculator::compute under the bill's own GST mode, and the result is then held to what
 * earlier returns left of the bill. A loose return takes the same path with the shop's settings
 * and no discount. sum yields the seven figures that fromBill expects as `before`. Nothing is
 * stored between calls, so the caller supplies current returned quantities and earlier totals.
 */
#include "data/return_math.h"

#include "data/models/app_settings.h"
#include "utils/money.h"

#include <algorithm>

namespace {

// The values fill SaleTotals by position, so their order here must follow its fields; a swap of
// two doubles would still compile.
SaleTotals totalsOfBill(const Sale& s) {
    return {s.subtotal, s.discount, s.taxableAmount, s.taxCgst, s.taxSgst, s.roundOff, s.total};
}

SaleTotals totalsOfReturn(const SaleReturn& r) {
    return {r.subtotal, r.discount, r.taxableAmount, r.taxCgst, r.taxSgst, r.roundOff, r.total};
}

// Applies f to each pair of figures, in the order subtotal, discount, taxable, CGST,
// SGST, round-off, total.
template <class F>
SaleTotals eachFigure(const SaleTotals& a, const SaleTotals& b, F f) {
    return {f(a.subtotal, b.subtotal), f(a.discount, b.discount), f(a.taxable, b.taxable), f(a.cgst, b.cgst),
            f(a.sgst, b.sgst),         f(a.roundOff, b.roundOff), f(a.total, b.total)};
}

CartLine pricedLine(const QString& name, double unitPrice, double qty, double gstRate) {
    CartLine line;
    line.name = name;
    line.unitPrice = unitPrice;
    line.qty = qty;
    line.gstRate = gstRate;
    return line;
}

}  // namespace

// The 0.0005 margin swallows what binary fractions leave behind: 0.3 less 0.1 + 0.2 is a tiny
// negative number and gives 0. A line returned beyond its quantity also gives 0, never a negative.
double openQty(double qty, double returned) {
    const double l = qty - returned;
    return l > 0.0005 ? l : 0.0;
}

QString moreThanOpen(double open, const QString& name, const QString& verb, const QString& done) {
    if (open > 0)
        return QStringLiteral("Only ") + qtyText(open) + QStringLiteral(" of ") + name + QStringLiteral(" can ") + verb +
               QLatin1Char('.');
    return name + QStringLiteral(" has already ") + done + QLatin1Char('.');
}

double ReturnableLine::left() const { return openQty(item.qty, returned); }

// The line total is before the bill's discount; fromBill takes that off for the return as a whole.
// The quantity is not held to left() here.
SaleReturnItem ReturnableLine::backLine(double qty) const {
    SaleReturnItem out;
    out.saleLine = line;
    out.productId = item.productId;
    out.name = item.name;
    out.nameMl = item.nameMl;
    out.unit = item.unit;
    out.gstRate = item.gstRate;
    out.unitPrice = item.unitPrice;
    out.qty = qty;
    out.lineTotal = r2(out.unitPrice * qty);
    out.stockDelta = 0;
    return out;
}

SaleTotals ReturnMath::fromBill(const Sale& bill, const QList<ReturnableLine>& lines, const Wanted& wanted,
                                bool roundOff, const SaleTotals& before) {
    QList<CartLine> priced;
    for (const ReturnableLine& l : lines) {
        const double want = wanted.value(l.line, 0.0);
        // Written as a negated test so that NaN is skipped along with zero and negative
        // quantities.
        if (!(want > 0)) continue;
        priced.append(pricedLine(l.item.name, l.item.unitPrice, std::min(want, l.left()), l.item.gstRate));
    }
    // Must come before the takesAll test: on a bill already returned in full, that test holds even
    // when nothing is wanted.
    if (priced.isEmpty()) return SaleTotals::zero;

    const SaleTotals rest =
        eachFigure(totalsOfBill(bill), before, [](double whole, double taken) { return r2(whole - taken); });
    // The last return gets the rest instead of its own price, which absorbs rounding. Take 3 units
    // at 10 with a discount of 10, without GST or round-off: the first two returns give 6.67 each,
    // and the last gets 20 - 13.34 = 6.66.
    const bool takesAll = std::all_of(lines.begin(), lines.end(), [&](const ReturnableLine& l) {
        return l.left() - wanted.value(l.line, 0.0) <= 0.0005;
    });
    if (takesAll) return rest;

    double value = 0;
    for (const CartLine& line : priced) value += line.lineTotal();
    // The discount in proportion to the goods' value: 10 of a 30 subtotal with a discount of 10
    // carries 3.33.
    const double share = bill.subtotal > 0 ? r2(value * bill.discount / bill.subtotal) : 0.0;
    const BillTaxRules rules{bill.gstApplied, bill.pricesIncludeTax, roundOff};
    const SaleTotals totals = SaleCalculator::compute(priced, rules, share);
    // All seven figures are swapped together, so tax and round-off still belong to the total they
    // stand beside.
    return totals.total > rest.total ? rest : totals;
}

SaleTotals ReturnMath::loose(const QList<SaleReturnItem>& items, const AppSettings& settings) {
    QList<CartLine> priced;
    priced.reserve(items.size());
    for (const SaleReturnItem& it : items) priced.append(pricedLine(it.name, it.unitPrice, it.qty, it.gstRate));
    return SaleCalculator::compute(priced, settings, 0.0);
}

SaleTotals ReturnMath::sum(const QList<SaleReturn>& returns) {
    SaleTotals acc = SaleTotals::zero;
    // Added up unrounded; the second pass only rounds, its zero operand being ignored.
    for (const SaleReturn& r : returns) acc = eachFigure(acc, totalsOfReturn(r), [](double a, double b) { return a + b; });
    return eachFigure(acc, SaleTotals::zero, [](double a, double) { return r2(a); });
}

double purchaseReturnTotal(const std::optional<Purchase>& purchase, const QList<ReturnablePurchaseLine>& lines,
                           const QList<PurchaseReturnItem>& items, double returnedBefore) {
    double sum = 0;
    for (const PurchaseReturnItem& item : items) sum += item.lineTotal();
    sum = r2(sum);
    if (!purchase || lines.isEmpty()) return sum;

    // Several items may name the same purchase line, so their quantities are added first. An item
    // that names none counts in the sum but not towards taking everything back.
    QMap<qint64, double> wanted;
    for (const PurchaseReturnItem& item : items)
        if (item.purchaseLine) wanted[*item.purchaseLine] += item.qty;
    // The worth of the goods still on the bill (a flow: what was bought less what went back),
    // not what it owes; what it owes is read from the supplier's account (SupplierDues).
    const double rest = r2(purchase->total - returnedBefore);
    bool takesAll = true;
    for (const ReturnablePurchaseLine& l : lines)
        if (l.left() - wanted.value(l.line, 0.0) > 0.0005) takesAll = false;
    // With a purchase of 1000 and 400 returned before, the rest is 600: items worth 650 give 600,
    // and so does a return of everything open, even if its lines add up to less.
    if (takesAll || sum > rest) return rest;
    return sum;
}
