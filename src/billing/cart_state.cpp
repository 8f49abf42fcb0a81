/*
 * Works out the cart's rupee discount, builds changed copies of the cart and finds a line by key,
 * leaving the state it is called on untouched.
 */
#include "billing/cart_state.h"

#include "utils/money.h"

double CartState::discountAmount() const {
    if (!discountPct) return discount;
    MoneySum sum;
    for (const CartLine& line : lines) sum += line.lineTotal();
    // Lines of 120 and 79.50 at 10 percent give 199.50 * 10 / 100 = 19.95.
    return r2(sum.value() * *discountPct / 100.0);
}

CartState CartState::copyWith(const CartChange& change) const {
    CartState out = *this;
    if (change.lines) out.lines = *change.lines;
    if (change.discount) out.discount = *change.discount;
    // Clearing wins when the same change also carries a percentage.
    if (change.clearDiscountPct)
        out.discountPct.reset();
    else if (change.discountPct)
        out.discountPct = change.discountPct;
    if (change.pointsUsed) out.pointsUsed = *change.pointsUsed;
    if (change.pointsValue) out.pointsValue = *change.pointsValue;
    if (change.note) out.note = *change.note;
    if (change.priceList) out.priceList = *change.priceList;
    // Stays below the two points assignments, because its zeros must overwrite them. clearCustomer
    // wins over a customer given in the same change.
    if (change.customer || change.clearCustomer) {
        out.customer = change.clearCustomer ? std::nullopt : change.customer;
        out.pointsUsed = 0;
        out.pointsValue = 0;
    }
    return out;
}

qsizetype CartState::indexOf(const QString& key) const {
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].key() == key) return i;
    return -1;
}
