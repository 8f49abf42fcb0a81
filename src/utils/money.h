#pragma once

#include <QString>
#include <cmath>

// Money is a double in rupees. Every rounding of money goes through r2: multiply by
// 100 in double precision, round halves away from zero, divide by 100. The product is
// taken before rounding, so r2(1.005) is 1.0 (100.49999999999999) and r2(2.675) is 2.68.
inline double r2(double x) {
    if (!std::isfinite(x)) return 0.0;
    const double scaled = x * 100.0;
    // Far beyond any rupee amount the product overflows; such a value has no cents to round.
    return std::isfinite(scaled) ? std::round(scaled) / 100.0 : x;
}

// Whole-rupee round-off: halves away from zero.
inline double roundRupee(double x) { return std::isfinite(x) ? std::round(x) : 0.0; }

// Quantities keep 3 decimals, halves away from zero.
inline double q3(double x) {
    if (!std::isfinite(x)) return 0.0;
    const double scaled = x * 1000.0;
    return std::isfinite(scaled) ? std::round(scaled) / 1000.0 : x;
}

// A quantity of 0.0005 or less counts as nothing.
inline bool qtyIsNothing(double q) { return std::fabs(q) <= 0.0005; }

// Thresholds of money on bills and in ledgers. A figure that is only shown or hidden (a
// discount, tax, round-off, change, exchange credit) counts above 0.004 rupees; money
// owed or paid (a due, a khata balance, a payment) above 0.009. The margin keeps the
// binary noise of two-decimal figures (100 - 99.991) from tipping either; NaN counts as
// nothing.
inline bool moneyAbove(double value, double threshold) { return value - threshold > 1e-9; }
inline bool shownAmount(double amount) { return moneyAbove(amount, 0.004); }
inline bool owedAmount(double amount) { return moneyAbove(amount, 0.009); }

// Where a party's balance (a supplier's account, a customer's khata) stands: owed above
// 0.009, paid ahead below -0.009, settled between. Lists, pages, pickers and delete
// confirmations read balances through this one rule.
enum class BalanceBand { owed, ahead, settled };
inline BalanceBand balanceBand(double balance) {
    if (owedAmount(balance)) return BalanceBand::owed;
    if (owedAmount(-balance)) return BalanceBand::ahead;
    return BalanceBand::settled;
}

// A quantity as the shortest decimal text that reads back as the same value, never with
// an exponent: "2" (not "2.0"), "1.5", "0.25", "2.0004". Not a number or infinite gives
// "0". Messages and documents use it wherever a quantity is written out plainly.
QString qtyText(double q);

// A running sum of many amounts that keeps the low-order bits a plain double sum drops
// (Neumaier's compensated summation): adding a month of fractional line amounts gives the
// exactly rounded total, so rounding it to paise never tips on accumulated noise.
class MoneySum {
public:
    void add(double x) {
        const double t = m_sum + x;
        m_comp += std::fabs(m_sum) >= std::fabs(x) ? (m_sum - t) + x : (x - t) + m_sum;
        m_sum = t;
    }
    MoneySum& operator+=(double x) {
        add(x);
        return *this;
    }
    double value() const { return m_sum + m_comp; }

private:
    double m_sum = 0;
    double m_comp = 0;
};
