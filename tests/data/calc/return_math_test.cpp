/*
 * Checks how a return is priced, both against a saved bill and without one. pricedBill runs lines
 * through SaleCalculator::compute and stores the figures and the GST mode on a Sale, and
 * linesAfter tells ReturnMath::fromBill how much of that bill's lines earlier returns took. A
 * priced return becomes a record through asReturn, and ReturnMath::sum of those records goes into
 * the next fromBill call as what was already given back. That running sum lets the last return
 * take the exact remainder, so the parts add up to the bill.
 */
#include "data/models/app_settings.h"
#include "data/return_math.h"
#include "utils/money.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One line of a test bill. gst is a percentage, so 18 means 18%, and qty may be a fraction such as
// 1.25.
struct BillLine {
    const char* name;
    double price;
    double qty;
    double gst;
};

// A saved bill as the checkout would have priced it.
Sale pricedBill(const QList<BillLine>& lines, BillTaxRules rules, double discount) {
    QList<CartLine> cart;
    Sale bill;
    bill.id = 1;
    // The cart and the saved items are filled in step, so position i means the same line in both.
    // Returns name a line by that position.
    for (const BillLine& l : lines) {
        CartLine c;
        c.name = QString::fromLatin1(l.name);
        c.unitPrice = l.price;
        c.qty = l.qty;
        c.gstRate = l.gst;
        cart.append(c);
        bill.items.append(c.toSaleItem());
    }
    const SaleTotals t = SaleCalculator::compute(cart, rules, discount);
    bill.subtotal = t.subtotal;
    bill.discount = t.discount;
    bill.taxableAmount = t.taxable;
    bill.taxCgst = t.cgst;
    bill.taxSgst = t.sgst;
    bill.roundOff = t.roundOff;
    bill.total = t.total;
    // The GST mode has to be kept on the bill because fromBill gets no tax rules from its caller,
    // just the round-off switch.
    bill.gstApplied = rules.gstEnabled;
    bill.pricesIncludeTax = rules.pricesIncludeTax;
    // This counts lines, not pieces: 2 of A and 1 of B give 2.
    bill.itemsCount = bill.items.size();
    return bill;
}

// The initializer is positional, so this order must match the fields of SaleTotals; two swapped
// doubles would still compile.
SaleTotals billTotals(const Sale& s) {
    return {s.subtotal, s.discount, s.taxableAmount, s.taxCgst, s.taxSgst, s.roundOff, s.total};
}

// The bill's lines with what the given returns took back.
QList<ReturnableLine> linesAfter(const Sale& bill, const QList<ReturnMath::Wanted>& taken) {
    QList<ReturnableLine> out;
    for (int i = 0; i < bill.items.size(); ++i) {
        double returned = 0;
        // A return that did not touch line i adds 0. The wants are added as asked, without a cap,
        // so callers should pass quantities the bill really had left.
        for (const auto& w : taken) returned += w.value(i, 0.0);
        out.append({i, bill.items[i], returned});
    }
    return out;
}

// Fills in the seven money figures and leaves the other fields at their defaults, which is enough
// for ReturnMath::sum.
SaleReturn asReturn(const SaleTotals& t) {
    SaleReturn r;
    r.subtotal = t.subtotal;
    r.discount = t.discount;
    r.taxableAmount = t.taxable;
    r.taxCgst = t.cgst;
    r.taxSgst = t.sgst;
    r.roundOff = t.roundOff;
    r.total = t.total;
    return r;
}

// The flags are gstEnabled, pricesIncludeTax and roundOffTotals, in that order. With GST and
// round-off both off, the total is simply subtotal less discount.
constexpr BillTaxRules kPlain{false, true, false};

}  // namespace

TEST(ReturnMath, WorkedExampleSharesTheDiscountAndTheLastReturnTakesTheRest) {
    const Sale bill = pricedBill({{"A", 50, 2, 0}, {"B", 100, 1, 0}}, kPlain, 20);
    ASSERT_EQ(billTotals(bill), (SaleTotals{200, 20, 0, 0, 0, 0, 180}));  // no GST: taxable 0

    const ReturnMath::Wanted first{{0, 1}};
    // One A is 50 of the 200 subtotal, so it carries 20 x 50 / 200 = 5 of the discount and 45 is
    // paid back.
    const SaleTotals one = ReturnMath::fromBill(bill, linesAfter(bill, {}), first, false);
    EXPECT_EQ(one, (SaleTotals{50, 5, 0, 0, 0, 0, 45}));

    const ReturnMath::Wanted rest{{0, 1}, {1, 1}};
    // This request empties the bill, so the earlier totals in `one` matter: the result is the bill
    // less `one`, 200 - 50, 20 - 5 and 180 - 45.
    const SaleTotals two = ReturnMath::fromBill(bill, linesAfter(bill, {first}), rest, false, one);
    EXPECT_EQ(two, (SaleTotals{150, 15, 0, 0, 0, 0, 135}));
    EXPECT_EQ(ReturnMath::sum({asReturn(one), asReturn(two)}), billTotals(bill));
}

TEST(ReturnMath, PartialReturnsAddUpToTheBillsSevenFiguresExactly) {
    const struct {
        const char* what;
        BillTaxRules rules;
        double discount;
    } bills[] = {
        {"inclusive GST, round-off", {true, true, true}, 13.37},
        {"exclusive GST, round-off", {true, false, true}, 7.5},
        {"exclusive GST", {true, false, false}, 0.01},
        {"no GST, round-off", {false, true, true}, 9.99},
    };
    // Odd quantities over four steps; the last takes what is left.
    const QList<ReturnMath::Wanted> steps = {
        {{0, 1}, {2, 0.333}}, {{1, 1}}, {{0, 1}, {2, 0.5}}, {{0, 1}, {1, 1}, {2, 0.417}, {3, 1}}};
    // The steps use up the quantities below exactly: Tea 1 + 1 + 1 = 3, Soap 1 + 1 = 2, Dal 0.333
    // + 0.5 + 0.417 = 1.25 and Pen 1. If you change a quantity, change the steps too, or the final
    // sum no longer meets the bill.
    for (const auto& b : bills) {
        SCOPED_TRACE(b.what);
        const Sale bill = pricedBill({{"Tea", 33.33, 3, 12}, {"Soap", 19.99, 2, 18}, {"Dal", 91.7, 1.25, 5},
                                      {"Pen", 7, 1, 0}},
                                     b.rules, b.discount);
        QList<SaleReturn> done;
        QList<ReturnMath::Wanted> taken;
        for (const ReturnMath::Wanted& want : steps) {
            // Taken before this step is recorded, so it covers earlier returns alone; it is zero
            // on the first round.
            const SaleTotals before = ReturnMath::sum(done);
            const SaleTotals t = ReturnMath::fromBill(bill, linesAfter(bill, taken), want, b.rules.roundOffTotals, before);
            // No step may pay back more than the bill still holds. r2 keeps the noise of
            // subtracting two doubles from tipping the comparison.
            EXPECT_LE(t.total, r2(bill.total - before.total));
            EXPECT_GE(t.total, 0);
            done.append(asReturn(t));
            taken.append(want);
        }
        EXPECT_EQ(ReturnMath::sum(done), billTotals(bill));
    }
}

TEST(ReturnMath, EdgesOfTheProportionalPricing) {
    const Sale bill = pricedBill({{"A", 50, 2, 0}, {"B", 100, 1, 0}}, kPlain, 20);
    const auto fresh = linesAfter(bill, {});

    // Asking for more than is left is priced at what is left: 2 of A, not 5.
    EXPECT_EQ(ReturnMath::fromBill(bill, fresh, {{0, 5}}, false), (SaleTotals{100, 10, 0, 0, 0, 0, 90}));

    // Zero or negative wants give zero totals, even where the lines are all gone already.
    EXPECT_EQ(ReturnMath::fromBill(bill, fresh, {{0, 0}, {1, -1}}, false), SaleTotals::zero);
    // The extra braces make a list of one earlier return, which took both A and the single B.
    EXPECT_EQ(ReturnMath::fromBill(bill, linesAfter(bill, {{{0, 2}, {1, 1}}}), {{0, 0}}, false), SaleTotals::zero);

    // A bill of subtotal 0 shares no discount.
    Sale free = pricedBill({{"Gift", 0, 2, 0}, {"Bag", 0, 1, 0}}, kPlain, 0);
    // The discount share divides by the subtotal, which would be 0 / 0 here, so the case needs its
    // own answer.
    EXPECT_EQ(ReturnMath::fromBill(free, linesAfter(free, {}), {{0, 1}}, false), SaleTotals::zero);

    // Rounding up to the rupee would take more than remains: the rest of the bill comes back.
    const Sale rounded = pricedBill({{"A", 10.4, 2, 0}, {"B", 0.2, 1, 0}}, {false, true, true}, 0);
    ASSERT_DOUBLE_EQ(rounded.total, 21);
    // 10.4 is rounded to 10, which leaves 21 - 10 = 11 for later returns.
    const SaleTotals first = ReturnMath::fromBill(rounded, linesAfter(rounded, {}), {{0, 1}}, true);
    EXPECT_DOUBLE_EQ(first.total, 10);
    const SaleTotals second =
        ReturnMath::fromBill(rounded, linesAfter(rounded, {{{0, 1}}}), {{0, 1}}, true, first);
    EXPECT_DOUBLE_EQ(second.total, 10);  // 10.4 rounds to 10, below the 11 that remains
    // The earlier totals are made up to force the limit: 21 - 11.5 leaves 9.5, less than the 10
    // that 10.4 rounds to. The figures are then the bill's less the earlier ones, 21 - 10.4 = 10.6
    // and 0 - 0.6 = -0.6, although B is still not returned.
    const SaleTotals upward = ReturnMath::fromBill(rounded, linesAfter(rounded, {{{0, 1}}}), {{0, 1}}, true,
                                                   SaleTotals{10.4, 0, 0, 0, 0, 0.6, 11.5});
    EXPECT_EQ(upward, (SaleTotals{10.6, 0, 0, 0, 0, -0.6, 9.5}));  // the rest, not 10
}

TEST(ReturnMath, BillsAreRepricedInTheirOwnGstModeWhateverTheShopDoesNow) {
    const Sale inclusive = pricedBill({{"Oil", 118, 2, 18}, {"Salt", 20, 1, 0}}, {true, true, false}, 0);
    // One Oil at 118 with 18% inside is 118 / 1.18 = 100 taxable plus 18 tax, split 9 and 9.
    const SaleTotals back = ReturnMath::fromBill(inclusive, linesAfter(inclusive, {}), {{0, 1}}, false);
    EXPECT_EQ(back, (SaleTotals{118, 0, 100, 9, 9, 0, 118}));
    // Only the round-off follows the setting passed in.
    const Sale odd = pricedBill({{"Oil", 118.4, 2, 18}, {"Salt", 20, 1, 0}}, {true, true, false}, 0);
    // The bill itself was priced without round-off, yet passing true still rounds 118.4 to 118.
    EXPECT_DOUBLE_EQ(ReturnMath::fromBill(odd, linesAfter(odd, {}), {{0, 1}}, true).total, 118);
    EXPECT_DOUBLE_EQ(ReturnMath::fromBill(odd, linesAfter(odd, {}), {{0, 1}}, false).total, 118.4);
}

TEST(ReturnMath, LooseReturnsArePricedUnderTheShopsSettings) {
    SaleReturnItem oil;
    oil.name = QStringLiteral("Oil");
    oil.unitPrice = 118;
    oil.qty = 1;
    oil.gstRate = 18;
    AppSettings settings;
    settings.gstEnabled = true;
    settings.pricesIncludeTax = false;
    settings.roundOffTotals = false;
    // With tax added on top, 18% of 118 is 21.24, split into 10.62 twice, which makes 139.24.
    EXPECT_EQ(ReturnMath::loose({oil}, settings), (SaleTotals{118, 0, 118, 10.62, 10.62, 0, 139.24}));
    settings.gstEnabled = false;
    EXPECT_EQ(ReturnMath::loose({oil}, settings), (SaleTotals{118, 0, 0, 0, 0, 0, 118}));
    // An empty list, of items or of earlier returns, gives plain zero totals and is not an error.
    EXPECT_EQ(ReturnMath::loose({}, settings), SaleTotals::zero);
    EXPECT_EQ(ReturnMath::sum({}), SaleTotals::zero);
}

TEST(ReturnMath, QuantityTextIsTheShortestThatReadsBack) {
    // The text must give back the same double: 0.1 + 0.2 is not the double 0.3, so it needs all
    // its digits. Negative zero loses its sign, 1e9 is written without an exponent and NaN reads
    // as 0.
    const struct {
        double q;
        const char* text;
    } cases[] = {{2, "2"}, {2.0, "2"}, {1.5, "1.5"}, {0.25, "0.25"}, {2.0004, "2.0004"}, {0.1 + 0.2, "0.30000000000000004"},
                 {-0.0, "0"}, {1e9, "1000000000"}, {std::nan(""), "0"}};
    for (const auto& c : cases) EXPECT_EQ(qtyText(c.q), QString::fromLatin1(c.text)) << c.q;
}
