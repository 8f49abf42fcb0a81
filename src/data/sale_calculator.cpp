/*
 * Holds the arithmetic of a bill and the cart lines it is made from. Each line yields its total
 * through lineTotal, and compute adds these up, takes off the discount, works out GST and rounds
 * to the rupee, in that order. Lines are changed by copy: repriced goes through copyWith, which
 * decides what happens to a fixed total and the serials. khata and advanceFrom then relate a bill
 * or a payment to the customer's balance. Inputs that are NaN or infinite are turned into usable
 * numbers along the way.
 */
#include "data/sale_calculator.h"

#include "constants/gst_rates.h"
#include "data/cart_line_json.h"
#include "utils/money.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double finiteOr0(double x) { return std::isfinite(x) ? x : 0.0; }

// The shortest decimal text that reads back as the same double, with ".0" added to a
// whole number (10 gives "10.0", 12.5 gives "12.5"); never an exponent.
QString shortestDecimal(double v) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    QString text = qtyText(v);
    if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

using Json = nlohmann::ordered_json;

Json optionalJson(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }
Json optionalJson(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }

}  // namespace

// A fixed total is passed on unrounded, while price times quantity is rounded here, so the bill
// adds up the same line amounts that are stored.
double CartLine::lineTotal() const {
    if (fixedTotal) return finiteOr0(*fixedTotal);
    return r2(unitPrice * qty);
}

// The label comes first, so two labels of one product stay separate lines. A product's key leaves
// out the price, while an open item's includes it: "Tea" at 10 gives "o:tea:10.0".
QString CartLine::key() const {
    if (label) return QStringLiteral("s:") + *label;
    if (productId) return QStringLiteral("p") + QString::number(*productId);
    return QStringLiteral("o:") + name.toLower() + QLatin1Char(':') + shortestDecimal(unitPrice);
}

// The whole product is kept on the line because repriced needs it later to look up another list's
// price.
CartLine CartLine::fromProduct(const Product& product, std::optional<PriceList> list, double qty,
                               double defaultGstRate) {
    CartLine line;
    line.productId = product.id;
    line.name = product.name;
    line.unitPrice = list ? product.priceFor(*list, qty) : product.price;
    line.qty = qty;
    line.unit = product.unit;
    line.gstRate = product.billRate(defaultGstRate);
    line.trackStock = product.trackStock;
    line.stockQty = product.stockQty;
    line.nameMl = product.nameMl;
    line.product = product;
    return line;
}

// Lines with a fixed total must return early: copyWith would drop that total once given a new
// price.
CartLine CartLine::repriced(PriceList list) const {
    if (!product || manualPrice || fixedTotal) return *this;
    const double p = product->priceFor(list, qty);
    if (p == unitPrice) return *this;
    return copyWith({.unitPrice = p});
}

SaleItem CartLine::toSaleItem() const {
    SaleItem item;
    item.productId = productId;
    item.name = name;
    item.unitPrice = unitPrice;
    item.qty = qty;
    item.unit = unit;
    item.gstRate = gstRate;
    item.nameMl = nameMl;
    item.serials = serials;
    item.lineTotal = lineTotal();
    item.isOpenItem = isOpenItem;
    return item;
}

CartLine CartLine::copyWith(const CartLineEdit& edit) const {
    CartLine out = *this;
    if (edit.unitPrice) out.unitPrice = *edit.unitPrice;
    if (edit.qty) out.qty = *edit.qty;
    if (edit.manualPrice) out.manualPrice = *edit.manualPrice;

    // A fixed total given in the edit wins over the voiding below, even when the same edit changes
    // the quantity or price.
    if (edit.fixedTotal)
        out.fixedTotal = edit.fixedTotal;
    else if (!edit.keepFixed && (edit.qty || edit.unitPrice))
        out.fixedTotal.reset();  // a new quantity or price voids a fixed amount

    if (edit.serials) {
        out.serials = *edit.serials;
    } else if (edit.qty && !(*edit.qty >= serials.size())) {
        // Keep as many serials as whole units remain (NaN keeps none).
        const double whole = std::isnan(*edit.qty) ? 0.0 : std::floor(*edit.qty);
        // Clamped before the cast, since converting an out-of-range double to an integer is
        // undefined. With 3 serials, a quantity of 2.5 keeps the first 2 and a negative one keeps
        // none.
        const qsizetype n = qsizetype(std::clamp(whole, 0.0, double(serials.size())));
        out.serials = serials.first(n);
    }
    return out;
}

// The product itself is not written, so a line read back can no longer be repriced. Keys must stay
// those that CartLineJson::fieldOf knows, or fromJson skips them.
nlohmann::ordered_json CartLine::toJson() const {
    Json j = Json::object();
    j["p"] = productId ? Json(*productId) : Json(nullptr);
    j["name"] = name.toStdString();
    j["price"] = unitPrice;
    j["qty"] = qty;
    j["unit"] = unit.toStdString();
    j["gst"] = gstRate;
    j["open"] = isOpenItem;
    j["track"] = trackStock;
    j["stock"] = optionalJson(stockQty);
    j["ml"] = optionalJson(nameMl);
    j["manual"] = manualPrice;
    j["fixed"] = optionalJson(fixedTotal);
    j["label"] = optionalJson(label);
    if (!serials.isEmpty()) {
        Json sn = Json::array();
        for (const QString& s : serials) sn.push_back(s.toStdString());
        j["sn"] = std::move(sn);
    }
    return j;
}

CartLine CartLine::fromJson(const nlohmann::ordered_json& json) {
    if (!json.is_object()) throw CartLineFormatError("cart line: not an object");
    // Holds pointers into `json`, which must outlive the read below. Unknown keys are ignored, and
    // a missing key leaves its entry empty.
    CartLineJson::Values values{};
    for (auto it = json.begin(); it != json.end(); ++it)
        if (const auto field = CartLineJson::fieldOf(it.key())) values[*field] = &it.value();
    return CartLineJson::read(values);
}

// Total 500, paid 200, balance 1300 and a replaced credit of 250 give due 300, before 1050 and
// after 1350. Paying more than the total gives due 0, not a negative entry.
KhataFigures SaleCalculator::khata(double total, double paid, double balance, double replacedCredit) {
    KhataFigures k;
    const double left = finiteOr0(total) - finiteOr0(paid);
    k.due = owedAmount(left) ? r2(left) : 0.0;
    k.replaced = r2(finiteOr0(replacedCredit));
    k.before = r2(finiteOr0(balance) - k.replaced);
    k.after = r2(k.before + k.due);
    return k;
}

// A credit of 500 against a balance of 300 leaves 200 as advance; against a balance of -100 the
// whole 500 is advance, because a negative balance counts as 0.
double SaleCalculator::advanceFrom(double credit, double balance) {
    const double c = std::max(0.0, finiteOr0(credit));
    const double beyond = std::clamp(c - std::max(0.0, finiteOr0(balance)), 0.0, c);
    return owedAmount(beyond) ? r2(beyond) : 0.0;
}

SaleTotals SaleCalculator::compute(const QList<CartLine>& lines, const BillTaxRules& rules, double discount) {
    if (lines.isEmpty()) return SaleTotals::zero;

    double sum = 0;
    for (const CartLine& line : lines) sum += line.lineTotal();
    SaleTotals t;
    t.subtotal = r2(sum);

    // Held in [0, subtotal]; a bill that adds up below zero takes no discount.
    const double ceiling = std::max(0.0, t.subtotal);
    // NaN is tested first because std::clamp would let it through.
    t.discount = r2(std::isnan(discount) ? 0.0 : std::clamp(discount, 0.0, ceiling));
    double net = r2(t.subtotal - t.discount);
    // Scaling each line by net over subtotal spreads the discount: 20 off 200 gives 0.9, so a line
    // of 50 is taxed on 45. A zero subtotal would divide by zero.
    const double ratio = t.subtotal != 0 ? net / t.subtotal : 0.0;

    double tax = 0;
    if (rules.gstEnabled) {
        double taxableSum = 0;
        double taxSum = 0;
        for (const CartLine& line : lines) {
            const double share = line.lineTotal() * ratio;
            // A rate outside 0..100 per cent is held at its nearer end; NaN counts as no tax.
            const double rate = GstRates::clamp(line.gstRate) / 100.0;
            // At 18 per cent, an inclusive 1180 splits into 1000 and 180 of tax, while an
            // exclusive 1000 gets 180 added. Both sums stay unrounded until all lines are in, so
            // rounding errors do not pile up by line.
            if (rules.pricesIncludeTax) {
                const double base = share / (1 + rate);
                taxSum += share - base;
                taxableSum += base;
            } else {
                taxSum += share * rate;
                taxableSum += share;
            }
        }
        t.taxable = r2(taxableSum);
        tax = r2(taxSum);
        // Inclusive prices already hold the tax, so only exclusive ones raise the net.
        if (!rules.pricesIncludeTax) net = r2(net + tax);
    }

    t.total = net;
    if (rules.roundOffTotals) {
        const double rounded = roundRupee(net);
        // Keeps net + round-off equal to the total: 99.60 becomes 100 with 0.40, and 100.30
        // becomes 100 with -0.30.
        t.roundOff = r2(rounded - net);
        t.total = rounded;
    }
    t.cgst = r2(tax / 2);
    // SGST takes what CGST leaves, so the two always add up to the tax; rounding both halves of
    // 10.01 would give 10.00 or 10.02.
    t.sgst = r2(tax - t.cgst);
    // Amounts too large for paise overflow when rounded; never hand out infinities.
    for (double* v : {&t.subtotal, &t.discount, &t.taxable, &t.cgst, &t.sgst, &t.roundOff, &t.total})
        *v = finiteOr0(*v);
    return t;
}
