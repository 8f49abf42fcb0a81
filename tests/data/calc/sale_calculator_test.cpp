/*
 * Checks the totals that SaleCalculator::compute derives from cart lines, tax rules and a
 * discount, and the list of GST rates offered for a choice. A table of worked bills and odd inputs
 * fixes the exact figures, while a second test checks how the figures relate to one another across
 * several discounts. The small builders and the named rule sets keep a table row to one bill, and
 * PrintTo makes a failed comparison readable.
 */
#include "constants/gst_rates.h"
#include "data/sale_calculator.h"
#include "utils/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

// GoogleTest finds this printer by looking in the namespace of SaleTotals, so it has to stay
// outside the unnamed namespace below. Inside it, a failure would no longer print the named
// figures.
void PrintTo(const SaleTotals& t, std::ostream* os) {
    *os << "{subtotal " << t.subtotal << ", discount " << t.discount << ", taxable " << t.taxable << ", cgst "
        << t.cgst << ", sgst " << t.sgst << ", roundOff " << t.roundOff << ", total " << t.total << "}";
}

namespace {

// gst is a percentage and defaults to 0, an untaxed line.
CartLine item(double price, double qty, double gst = 0) {
    CartLine l;
    l.name = QStringLiteral("Item");
    l.unitPrice = price;
    l.qty = qty;
    l.gstRate = gst;
    return l;
}

// The fixed total replaces price times quantity: 57.5 fixed on 40 x 1.25 counts as 57.5, not 50.
CartLine fixedItem(double fixed, double price, double qty) {
    CartLine l = item(price, qty);
    l.fixedTotal = fixed;
    return l;
}

// The flags in these sets are GST on, prices include tax, and round the total to a whole rupee.
constexpr BillTaxRules kInclusive{true, true, false};
constexpr BillTaxRules kInclusiveRound{true, true, true};
constexpr BillTaxRules kExclusive{true, false, false};
constexpr BillTaxRules kExclusiveRound{true, false, true};
constexpr BillTaxRules kNoGst{false, true, false};
constexpr BillTaxRules kNoGstRound{false, true, true};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One row of the table. discount is an amount of money, not a percentage, and expected lists
// subtotal, discount, taxable, CGST, SGST, round-off and total.
struct TotalsCase {
    const char* what;
    QList<CartLine> lines;
    BillTaxRules rules;
    double discount;
    SaleTotals expected;
};

// The worked examples, then the rounding rules and the edges the discount clamp meets.
const QList<TotalsCase>& totalsCases() {
    // Take the two-rate exclusive row: the discount of 10 is shared by amount, 8 on the 200 line
    // and 2 on the 50 line. Tax is 192 x 18% + 48 x 5% = 36.96, or 18.48 twice, and 276.96 rounds
    // to 277 with 0.04 as round-off. In the row of seven lines the tax is 6 x 18% = 1.08; rounding
    // it per line to 0.15 would give 1.05. A rate of -100 would make the inclusive divisor 1 +
    // rate / 100 zero.
    static const QList<TotalsCase> cases{
        {"105 x 1 at 5% inclusive", {item(105, 1, 5)}, kInclusive, 0, {105, 0, 100, 2.5, 2.5, 0, 105}},
        {"two rates exclusive, round-off", {item(100, 2, 18), item(50, 1, 5)}, kExclusiveRound, 10,
         {250, 10, 240, 18.48, 18.48, 0.04, 277}},
        {"two rates inclusive, round-off", {item(100, 2, 18), item(50, 1, 5)}, kInclusiveRound, 10,
         {250, 10, 208.43, 15.79, 15.78, 0, 240}},
        {"33.33 x 3 at 12% inclusive", {item(33.33, 3, 12)}, kInclusive, 0, {99.99, 0, 89.28, 5.36, 5.35, 0, 99.99}},
        {"10 x 1 at 1% exclusive", {item(10, 1, 1)}, kExclusive, 0, {10, 0, 10, 0.05, 0.05, 0, 10.1}},
        {"99.99 GST off, round-off up", {item(99.99, 1)}, kNoGstRound, 0, {99.99, 0, 0, 0, 0, 0.01, 100}},
        {"99.49 GST off, round-off down", {item(99.49, 1)}, kNoGstRound, 0, {99.49, 0, 0, 0, 0, -0.49, 99}},
        {"discount above subtotal", {item(10, 3, 5)}, kExclusive, 50, {30, 30, 0, 0, 0, 0, 0}},

        {"tax 0.29 sends the odd paisa to SGST", {item(29, 1, 1)}, kExclusive, 0, {29, 0, 29, 0.14, 0.15, 0, 29.29}},
        {"tax 0.05 sends the odd paisa to CGST", {item(5, 1, 1)}, kExclusive, 0, {5, 0, 5, 0.03, 0.02, 0, 5.05}},
        {"GST off has taxable 0", {item(40, 2, 18)}, kNoGst, 5.5, {80, 5.5, 0, 0, 0, 0, 74.5}},
        {"round-off of .5 goes up", {item(99.5, 1)}, kNoGstRound, 0, {99.5, 0, 0, 0, 0, 0.5, 100}},
        {"empty cart with a discount", {}, kExclusiveRound, 25, SaleTotals::zero},
        {"fixed total is the line amount", {fixedItem(57.5, 40, 1.25)}, kNoGst, 0, {57.5, 0, 0, 0, 0, 0, 57.5}},
        {"negative discount counts as 0", {item(20, 1, 5)}, kInclusive, -3, {20, 0, 19.05, 0.48, 0.47, 0, 20}},
        {"free items give no tax", {item(0, 2, 18), item(0, 1, 5)}, kExclusive, 5, SaleTotals::zero},
        {"per-line shares are not rounded", QList<CartLine>(7, item(1, 1, 18)), kExclusive, 1,
         {7, 1, 6, 0.54, 0.54, 0, 7.08}},
        {"quantity fractions round the line", {item(33.333, 1.5, 0)}, kNoGst, 0, {50, 0, 0, 0, 0, 0, 50}},

        // Inputs no real bill has: every figure stays finite.
        {"lines below zero take no discount", {item(-40, 1, 5)}, kExclusive, 10, {-40, 0, -40, -1, -1, 0, -42}},
        {"NaN discount counts as 0", {item(10, 1)}, kNoGst, kNaN, {10, 0, 0, 0, 0, 0, 10}},
        {"infinite discount is the subtotal", {item(10, 1, 5)}, kExclusive, kInf, {10, 10, 0, 0, 0, 0, 0}},
        {"NaN price counts as 0", {item(kNaN, 1, 5), item(10, 1, 0)}, kExclusive, 0, {10, 0, 10, 0, 0, 0, 10}},
        {"infinite fixed total counts as 0", {fixedItem(kInf, 1, 1), item(10, 1)}, kNoGst, 0, {10, 0, 0, 0, 0, 0, 10}},
        {"rate of -100 inclusive is no tax", {item(10, 1, -100)}, kInclusive, 0, {10, 0, 10, 0, 0, 0, 10}},
        {"NaN rate is no tax", {item(10, 1, kNaN)}, kExclusive, 0, {10, 0, 10, 0, 0, 0, 10}},
    };
    // The list is built on the first call and lives until the program ends, so returning a
    // reference is fine.
    return cases;
}

TEST(SaleCalculator, TotalsTable) {
    for (const TotalsCase& c : totalsCases()) {
        // Puts the row's description into a failure message, since the loop shares one line of
        // code.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SaleCalculator::compute(c.lines, c.rules, c.discount), c.expected);
    }
}

TEST(SaleCalculator, TotalsAddUp) {
    // Exclusive: total before round-off is net + tax; inclusive: taxable + tax is net
    // within the rounding of the two sums.
    const QList<CartLine> lines{item(19.99, 3, 18), item(7.5, 2.25, 5), item(120, 1, 12), item(3.3, 7, 0)};
    // The values run from no discount to one with odd paisa, so that the shares do not come out
    // even.
    for (double discount : {0.0, 1.0, 13.37, 77.7}) {
        SCOPED_TRACE(discount);
        const SaleTotals ex = SaleCalculator::compute(lines, kExclusive, discount);
        // The discount comes off and is rounded before the tax is added, so the printed figures
        // can be added up by hand.
        EXPECT_DOUBLE_EQ(ex.total, r2(r2(ex.subtotal - ex.discount) + ex.cgst + ex.sgst));
        const SaleTotals in = SaleCalculator::compute(lines, kInclusive, discount);
        // Taxable and tax are each rounded by up to 0.005, together 0.01; the extra 0.001 allows
        // for binary noise.
        EXPECT_NEAR(in.taxable + in.cgst + in.sgst, in.total, 0.011);
        const SaleTotals rounded = SaleCalculator::compute(lines, kExclusiveRound, discount);
        EXPECT_EQ(rounded.total, std::round(rounded.total));
        // Taking the round-off away again must lead back to the unrounded total, as 277 - 0.04 =
        // 276.96 does.
        EXPECT_DOUBLE_EQ(r2(rounded.total - rounded.roundOff), ex.total);
    }
}

// A settings type the calculator knows nothing about. It shares the names of the three switches,
// set here to the same values as kExclusiveRound, and has one field more.
struct AnySettings {
    bool gstEnabled = true;
    bool pricesIncludeTax = false;
    bool roundOffTotals = true;
    double defaultGstRate = 5;
};

TEST(SaleCalculator, ReadsTheSwitchesOfASettingsRecord) {
    const QList<CartLine> lines{item(100, 2, 18), item(50, 1, 5)};
    // The switches must be read by name: mixing up two of them would change the tax or the
    // rounding and so the totals.
    EXPECT_EQ(SaleCalculator::compute(lines, AnySettings{}, 10), SaleCalculator::compute(lines, kExclusiveRound, 10));
}

TEST(GstRates, OptionsWith) {
    // The current rate is put into its sorted place when the standard list lacks it, as 12 goes
    // between 5 and 18. A rate already listed is not repeated, and no rate or NaN adds nothing.
    const QList<std::pair<std::optional<double>, QList<double>>> cases{
        {std::nullopt, {0, 5, 18, 40}}, {5.0, {0, 5, 18, 40}},     {0.0, {0, 5, 18, 40}},
        {12.0, {0, 5, 12, 18, 40}},     {28.0, {0, 5, 18, 28, 40}}, {0.25, {0, 0.25, 5, 18, 40}},
        {50.0, {0, 5, 18, 40, 50}},     {kNaN, {0, 5, 18, 40}},
    };
    for (const auto& [current, expected] : cases) {
        // -1 merely marks the case without a current rate in the failure message.
        SCOPED_TRACE(current ? *current : -1);
        EXPECT_EQ(GstRates::optionsWith(current), expected);
    }
}

}  // namespace
