#pragma once

#include "billing/cart_state.h"
#include "data/models/app_settings.h"
#include "data/models/sale.h"
#include "data/sale_calculator.h"

#include <QList>
#include <QString>
#include <optional>

// What the earlier version of an edited bill took at the counter (money collected on it
// later stays with the khata), and how: its cash and UPI parts, the rest by its method.
struct EarlierPayment {
    double paid = 0;
    double cash = 0;
    double upi = 0;
    PaymentMethod method = PaymentMethod::cash;

    // From the saved bill and what SalesRepository::paidAtCounter gives for it.
    static EarlierPayment of(const Sale& bill, double paidAtCounter);
    bool any() const;
};

// The figures of the payment page, worked out from the cart, its totals and the settings.
// The page and the completion both take them from checkoutFigures, so what the cashier
// sees is what is saved.
struct CheckoutFigures {
    double total = 0;            // T: the bill's total
    double credit = 0;           // X: the value of the goods returned in an exchange
    EarlierPayment before;       // P: an edit's earlier payment ("Paid before")
    double collect = 0;          // D = T - X - P: what the customer pays (negative: give back)
    double beforeDiscounts = 0;  // A: the bill before the discount and points; offers are judged on it
    bool giveBack = false;       // an exchange, or what was paid before, worth more than the bill
    bool exact = false;          // an exchange, or what was paid before, worth the bill
    QList<PaymentMethod> methods;             // the methods offered, in order
    PaymentMethod method = PaymentMethod::cash;  // the method in force

    // Nothing is to be collected: an exact exchange, a give-back or a bill of 0.
    bool nothingToCollect() const;
};

CheckoutFigures checkoutFigures(const CartState& cart, const SaleTotals& totals, const AppSettings& settings,
                                PaymentMethod chosen, const EarlierPayment& before = {});

// A typed amount: the number, or none when the text is blank or no number.
std::optional<double> readAmount(const QString& text);

// What the complete button does with the payment set up on the page.
struct PaymentPlan {
    enum class Step { save, refuse, askKhata };
    Step step = Step::save;
    QString refusal;  // refuse: the warning to show
    PaymentMethod method = PaymentMethod::cash;  // as passed on (the confirm sheet shows it)
    PaymentMethod saveAs = PaymentMethod::cash;  // as saved: short cash goes on khata
    // An edit's figures take in what was paid before: the bill's cash and UPI parts, and
    // its method (mixed when the money came in two ways).
    double cash = 0;  // cash received, change included (or the part paid now on khata)
    double paid = 0;  // paid towards the bill, goods returned and earlier payment included
    double upi = 0;
    double received = 0;  // askKhata: the cash handed over
};

struct PaymentInput {
    QString cash;     // "Cash received (₹)"
    QString paidNow;  // "Paid now (₹)"
    bool partPay = false;
    bool hasCustomer = false;
};

PaymentPlan planPayment(const CheckoutFigures& figures, const PaymentInput& input);

namespace CheckoutTexts {
// The complete button's label.
QString completeLabel(const CheckoutFigures& figures, bool editing);
// The headline's caption: the bill less the goods returned, what was paid before or the
// discount; empty when none.
QString heroCaption(const CheckoutFigures& figures, double discount);
// "3 items · wholesale rates".
QString subtitle(qsizetype lines, PriceList list);
// The line of one bill line in the summary and the confirm sheet: "Rice  ×2 kg".
QString lineText(const CartLine& line);
// "+ 2 more items" under the first lines of a longer bill.
QString moreItems(qsizetype more);
// The khata card's sentence for the customer `name`; `balanceKnown` once their balance
// has loaded (the sentence then says where it ends).
QString khataSentence(const QString& name, const KhataFigures& khata, bool balanceKnown);
}  // namespace CheckoutTexts

// The quick-cash amounts for an amount to collect: at most five, ascending.
QList<double> quickCash(double collect);

// Whether the whole text may stand in the discount field (rupees or percent), and in the
// cash and paid-now fields.
bool discountTextOk(const QString& text, bool percent);
bool cashTextOk(const QString& text);

// The loyalty row of the page for a customer holding `balance` points.
struct PointsRow {
    QString title;
    QString subtitle;
    bool on = false;
    bool enabled = false;
    double usable = 0;  // M: points the bill can take
    double value = 0;   // M's rupees
};
PointsRow pointsRow(const LoyaltySettings& loyalty, double balance, const CartState& cart, double total);
