/*
 * Checks the sums and wording of the checkout without a screen or a database. A cart, its totals,
 * the settings and the chosen method go into checkoutFigures(), which settles the amount to
 * collect and the methods on offer; planPayment() then turns those figures and the typed amounts
 * into what is saved. The tests run tables of cases through these two steps and through the
 * helpers for field filters, quick cash, points and texts. The case's name is printed in most
 * tables when a check fails.
 */
#include "screens/checkout/checkout_figures.h"

#include <gtest/gtest.h>

namespace {

// A cart with a single blank line, enough for figures that take their total from elsewhere. The
// exchange is left unset for a credit of 0, so a plain bill is not mistaken for an exchange worth
// nothing.
CartState cartWith(double exchangeCredit) {
    CartState cart;
    cart.lines << CartLine{};
    if (exchangeCredit > 0) {
        SaleReturn ret;
        ret.total = exchangeCredit;
        cart.exchange = ret;
    }
    return cart;
}

// Subtotal and total are the same, so no discount or rounding plays a part in the figures.
SaleTotals totalOf(double total) {
    SaleTotals t;
    t.subtotal = total;
    t.total = total;
    return t;
}

}  // namespace

// What is left after the exchange decides the choice: something to collect offers all methods,
// something to give back only cash and UPI, and nothing at all offers none. A chosen method that
// isn't on offer falls back to cash.
TEST(CheckoutFigures, MethodsAndTheCompleteButtonFollowTheExchangeAndKhata) {
    using M = PaymentMethod;
    struct Case {
        const char* what;
        double total, credit;
        bool khata;
        M chosen;
        bool editing;
        QList<M> methods;
        M inForce;
        QString label;
    };
    // In the exact exchange, 100 - 100.004 leaves less than a paisa, which counts as nothing and
    // must not turn into a give-back of ₹0.00. In the give-back, 150 - 100 = 50 is returned; in
    // the last case 250 - 100 = 150 is collected.
    const Case cases[] = {
        {"a plain bill", 347.5, 0, true, M::cash, false, {M::cash, M::upi, M::card, M::credit}, M::cash, "Complete · ₹347.50"},
        {"khata off: no khata chip, khata falls back to cash", 100, 0, false, M::credit, false, {M::cash, M::upi, M::card},
         M::cash, "Complete · ₹100.00"},
        {"khata chosen", 100, 0, true, M::credit, false, {M::cash, M::upi, M::card, M::credit}, M::credit, "Save on khata"},
        {"editing on khata", 100, 0, true, M::credit, true, {M::cash, M::upi, M::card, M::credit}, M::credit,
         "Save changes on khata"},
        {"editing, UPI", 100, 0, true, M::upi, true, {M::cash, M::upi, M::card, M::credit}, M::upi, "Save changes · ₹100.00"},
        {"an exact exchange offers nothing", 100, 100.004, true, M::upi, false, {}, M::cash, "Complete exchange"},
        {"a give-back offers cash and UPI", 100, 150, true, M::upi, false, {M::cash, M::upi}, M::upi,
         "Give back ₹50.00 · Complete"},
        {"a give-back cannot go on khata", 100, 150, true, M::credit, false, {M::cash, M::upi}, M::cash,
         "Give back ₹50.00 · Complete"},
        {"an exchange worth less than the bill", 250, 100, true, M::cash, false, {M::cash, M::upi, M::card, M::credit}, M::cash,
         "Complete · ₹150.00"},
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.khataEnabled = c.khata;
        CartState cart = cartWith(c.credit);
        if (c.editing) cart.editing = Sale{};
        const CheckoutFigures f = checkoutFigures(cart, totalOf(c.total), s, c.chosen);
        EXPECT_EQ(f.methods, c.methods) << c.what;
        EXPECT_EQ(f.method, c.inForce) << c.what;
        EXPECT_EQ(CheckoutTexts::completeLabel(f, c.editing), c.label) << c.what;
    }
}

// Follows the typed amounts to the saved method and the cash, paid and UPI amounts. Short cash
// becomes khata after a question if there is a customer, and is refused if there is none.
TEST(CheckoutFigures, ThePaymentBecomesTheFourSavedValues) {
    using M = PaymentMethod;
    using S = PaymentPlan::Step;
    struct Case {
        const char* what;
        double total, credit;
        M method;
        QString cash, paidNow;
        bool partPay, customer;
        S step;
        M saveAs;
        // The expected cash, paid and UPI amounts, in that order. Cash is what was handed over and
        // may exceed paid: 500 given for 347.50 is saved as 500 and 347.50, which leaves 152.50 as
        // change.
        double c, q, u;
        QString refusal = {};
    };
    const QString noCustomer = QStringLiteral("Received amount is less than the total. Choose a customer to use khata.");
    // Paid includes the exchange: a bill of 250 with 100 of credit takes 150 in cash and is saved
    // as 250 paid. A part payment is capped at the bill, so 2000 typed for 1500 is saved as 1500,
    // and it is ignored when its switch is off. Card leaves both cash and UPI at 0. On a give-back
    // the typed 999 is ignored, as nothing is collected.
    const Case cases[] = {
        {"cash left empty: paid in full", 347.5, 0, M::cash, "", "", false, false, S::save, M::cash, 347.5, 347.5, 0},
        {"cash with change", 347.5, 0, M::cash, "500", "", false, false, S::save, M::cash, 500, 347.5, 0},
        {"cash not a number counts as exact", 347.5, 0, M::cash, ".", "", false, false, S::save, M::cash, 347.5, 347.5, 0},
        {"short cash without a customer", 347.5, 0, M::cash, "300", "", false, false, S::refuse, M::cash, 0, 0, 0, noCustomer},
        {"short cash with a customer goes on khata", 347.5, 0, M::cash, "300", "", false, true, S::askKhata, M::credit, 300, 300, 0},
        {"khata without a customer", 100, 0, M::credit, "", "", false, false, S::refuse, M::cash, 0, 0, 0,
         "Choose a customer to put this bill on khata"},
        {"khata, part paid beyond the bill", 1500, 0, M::credit, "", "2000", true, true, S::save, M::credit, 1500, 1500, 0},
        {"khata, part payment switched off", 1500, 0, M::credit, "", "2000", false, true, S::save, M::credit, 0, 0, 0},
        {"khata, part paid", 1000, 0, M::credit, "", "400", true, true, S::save, M::credit, 400, 400, 0},
        {"UPI", 250, 0, M::upi, "", "", false, false, S::save, M::upi, 0, 250, 250},
        {"card", 250, 0, M::card, "", "", false, false, S::save, M::card, 0, 250, 0},
        {"exchange worth less, cash left empty", 250, 100, M::cash, "", "", false, false, S::save, M::cash, 150, 250, 0},
        {"give-back: nothing collected", 100, 150, M::upi, "999", "", false, false, S::save, M::upi, 0, 100, 0},
        {"bill of 0", 0, 0, M::card, "", "", false, false, S::save, M::card, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The khata cases count on khata being on in the default settings; with it off, the chosen
        // method would fall back to cash as in the test above.
        AppSettings s;
        const CheckoutFigures f = checkoutFigures(cartWith(c.credit), totalOf(c.total), s, c.method);
        const PaymentPlan p = planPayment(f, PaymentInput{c.cash, c.paidNow, c.partPay, c.customer});
        EXPECT_EQ(p.step, c.step) << c.what;
        EXPECT_EQ(p.refusal, c.refusal) << c.what;
        // A refused payment saves nothing, so the method and amounts in those cases are only
        // fillers and are not compared.
        if (c.step == S::refuse) continue;
        EXPECT_EQ(p.saveAs, c.saveAs) << c.what;
        EXPECT_DOUBLE_EQ(p.cash, c.c) << c.what;
        EXPECT_DOUBLE_EQ(p.paid, c.q) << c.what;
        EXPECT_DOUBLE_EQ(p.upi, c.u) << c.what;
    }
}

// The filters judge the text while it is being typed, so an empty field has to pass.
TEST(CheckoutFigures, FieldFiltersAndQuickCash) {
    struct Filter {
        QString text;
        bool rupees, percent;
    };
    // Rupees take up to seven digits before the point and two after: 1234567.5 passes, 12345678
    // and 12.345 don't. A percentage must also be no more than 100, so 100.00 passes and 100.5
    // fails. Cash follows the same rule as a discount in rupees.
    const Filter filters[] = {
        {"12.34", true, true}, {"12.345", false, false}, {"1234567.5", true, false}, {"12345678", false, false},
        {"100", true, true},    {"99.99", true, true},    {"100.5", true, false},     {"150", true, false},
        {"100.00", true, true}, {"12a", false, false},    {"", true, true},           {"-5", false, false},
    };
    for (const Filter& f : filters) {
        EXPECT_EQ(discountTextOk(f.text, false), f.rupees) << f.text.toStdString();
        EXPECT_EQ(discountTextOk(f.text, true), f.percent) << f.text.toStdString();
        EXPECT_EQ(cashTextOk(f.text), f.rupees) << f.text.toStdString();
    }
    struct Quick {
        double collect;
        QList<double> amounts;
    };
    // The amounts are the bill rounded up to ever larger steps, rising and without repeats. 347.50
    // gives 348 as a whole rupee, 350 as the next ten and also the next fifty, then 360, 400 and
    // 500. A round 100 stays 100 for the small steps, so its list is shorter. None of the lists
    // has more than five.
    const Quick quick[] = {
        {347.5, {348, 350, 360, 400, 500}},
        {100, {100, 200, 500, 2000}},
        {1234, {1234, 1240, 1250, 1300, 1400}},
        {0.4, {1, 10, 20, 50, 100}},
    };
    for (const Quick& q : quick) EXPECT_EQ(quickCash(q.collect), q.amounts) << q.collect;
}

// What can be used is limited by the balance, by the bill and by the minimum of 50 points, and
// only whole points count.
TEST(CheckoutFigures, PointsRowOffersWhatTheBillCanTake) {
    struct Case {
        const char* what;
        double balance, total, pointsUsed, pointsValue;
        QString title, subtitle;
        bool enabled;
        double usable;
    };
    // Once 120 points are used, the total passed in is already 0. The 120 they are worth has to be
    // added back, or the row would offer nothing and could not be changed. A balance of 75.6 gives
    // 75 whole points, and a bill of 1250 earns 12, not 12.5.
    const Case cases[] = {
        {"below the minimum", 40, 500, 0, 0, "Pay with points", "40 points · 50 needed to pay with them", false, 0},
        {"the bill caps the points", 500, 120, 0, 0, "Pay with points", "500 points · up to ₹120.00 off", true, 120},
        {"once used the row offers the same", 500, 0, 120, 120, "Paying 120 points", "500 points · up to ₹120.00 off", true, 120},
        {"no points yet", 0, 1250, 0, 0, "Pay with points", "No points yet · this bill earns 12", false, 0},
        {"the balance caps the points", 75.6, 400, 0, 0, "Pay with points", "75.60 points · up to ₹75.00 off", true, 75},
    };
    for (const Case& c : cases) {
        LoyaltySettings loyalty;  // 1 point per ₹100, ₹1 a point, 50 to redeem
        CartState cart = cartWith(0);
        cart.pointsUsed = c.pointsUsed;
        cart.pointsValue = c.pointsValue;
        const PointsRow row = pointsRow(loyalty, c.balance, cart, c.total);
        EXPECT_EQ(row.title, c.title) << c.what;
        EXPECT_EQ(row.subtitle, c.subtitle) << c.what;
        EXPECT_EQ(row.enabled, c.enabled) << c.what;
        EXPECT_DOUBLE_EQ(row.usable, c.usable) << c.what;
    }
}

// Retail is the usual price list and isn't named. The unit "pc" isn't shown either, and a whole
// quantity has no decimals: 3 pc reads ×3, while 2.5 kg reads ×2.50 kg.
TEST(CheckoutFigures, SubtitleAndLineTexts) {
    EXPECT_EQ(CheckoutTexts::subtitle(1, PriceList::retail), "1 item");
    EXPECT_EQ(CheckoutTexts::subtitle(3, PriceList::wholesale), "3 items · wholesale rates");
    CartLine rice;
    rice.name = QStringLiteral("Rice");
    rice.qty = 2.5;
    rice.unit = QStringLiteral("kg");
    EXPECT_EQ(CheckoutTexts::lineText(rice), "Rice  ×2.50 kg");
    rice.unit = QStringLiteral("pc");
    rice.qty = 3;
    EXPECT_EQ(CheckoutTexts::lineText(rice), "Rice  ×3");
    EXPECT_EQ(CheckoutTexts::moreItems(1), "+ 1 more item");
    EXPECT_EQ(CheckoutTexts::moreItems(2), "+ 2 more items");
}

// The khata card's sentence: what the bill adds, what an edit takes off (what the bill
// added before), and what the customer will owe in all, which the balance and those make.
TEST(CheckoutFigures, TheKhataSentenceAddsUpFromWhatItNames) {
    struct Case {
        const char* what;
        KhataFigures khata;
        bool known;
        const char* sentence;
    };
    // khata() takes the total, what is paid now, the balance and what this bill added before. An
    // edit takes the old share off first: a balance of 200 less 200 plus 250 makes 250. Paid in
    // full, 100 less 200 plus 0 makes -100, told as ₹100.00 paid ahead. The sum in all is left out
    // when it would only repeat the amount added, or when the balance wasn't read.
    const Case cases[] = {
        {"nothing owed before", SaleCalculator::khata(300, 100, 0), true, "₹200.00 will be added to Asha's khata."},
        {"owing before", SaleCalculator::khata(300, 100, 100), true,
         "₹200.00 will be added to Asha's khata. They will owe ₹300.00 in all."},
        {"paid ahead before", SaleCalculator::khata(300, 100, -200), true,
         "₹200.00 will be added to Asha's khata. That clears their khata."},
        {"balance not read", SaleCalculator::khata(300, 100), false, "₹200.00 will be added to Asha's khata."},
        {"paid in full", SaleCalculator::khata(300, 300, 100), true, "Paid in full now: nothing goes on Asha's khata."},
        {"an edit of the only debt", SaleCalculator::khata(250, 0, 200, 200), true,
         "₹250.00 will be added to Asha's khata in place of the ₹200.00 this bill added before. They will owe ₹250.00 in "
         "all."},
        {"an edit paid in full now", SaleCalculator::khata(250, 250, 100, 200), true,
         "Paid in full now: the ₹200.00 this bill added before comes off Asha's khata. They will have ₹100.00 paid ahead."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckoutTexts::khataSentence(QStringLiteral("Asha"), c.khata, c.known), QString::fromUtf8(c.sentence)) << c.what;
}

// On an edit only the difference is collected, but the saved amounts cover the whole bill: the
// earlier payment plus the one made now.
TEST(CheckoutFigures, AnEditTakesInWhatWasPaidBefore) {
    using M = PaymentMethod;
    using S = PaymentPlan::Step;
    struct Case {
        const char* what;
        Sale old;  // method, cash and UPI amounts of the earlier version
        double paidAtCounter, total;
        M method;
        QString cash, paidNow;
        bool partPay;
        S step;
        M saveAs;
        double c, q, u;
    };
    // Sets just the three fields that tell how the earlier version was paid. How much was paid is
    // given apart, since a cash or card bill may have no amounts kept.
    const auto bill = [](M method, double cash, double upi) {
        Sale s;
        s.paymentMethod = method;
        s.cashAmount = cash;
        s.upiAmount = upi;
        return s;
    };
    // Going from 301 to 411 collects 110. If both payments are cash, 301 + 200 = 501 is saved, and
    // the change of 90 can still be read from it. With 301 by UPI before, the bill turns mixed and
    // only the 110 is saved as cash, so that 110 + 301 = 411. Going down to 200 gives back 101,
    // kept as cash of -101 beside the 301. A khata bill paid up, 100 + 311 = 411, is saved as cash
    // since nothing is owed.
    const Case cases[] = {
        {"cash with change kept, up: the cash handed over now gives the change", bill(M::cash, 500, 0), 301, 411, M::cash,
         "200", "", false, S::save, M::cash, 501, 411, 0},
        {"cash amount not kept: the earlier payment was cash", bill(M::cash, 0, 0), 301, 411, M::cash, "", "", false,
         S::save, M::cash, 411, 411, 0},
        {"cash, up, short: the rest goes on khata", bill(M::cash, 301, 0), 301, 411, M::cash, "60", "", false,
         S::askKhata, M::credit, 361, 361, 0},
        {"UPI, up, in cash: mixed, the change not kept", bill(M::upi, 0, 301), 301, 411, M::cash, "200", "", false,
         S::save, M::mixed, 110, 411, 301},
        {"UPI, down, given back in cash", bill(M::upi, 0, 301), 301, 200, M::cash, "", "", false, S::save, M::mixed, -101,
         200, 301},
        {"card, up by card", bill(M::card, 0, 0), 301, 411, M::card, "", "", false, S::save, M::card, 0, 411, 0},
        {"mixed, equal", bill(M::mixed, 200, 101), 301, 301, M::cash, "", "", false, S::save, M::mixed, 200, 301, 101},
        {"khata part paid, up, more paid now", bill(M::credit, 100, 0), 100, 411, M::credit, "", "50", true, S::save,
         M::credit, 150, 150, 0},
        {"khata part paid, paid in full now", bill(M::credit, 100, 0), 100, 411, M::credit, "", "311", true, S::save,
         M::cash, 411, 411, 0},
        {"nothing paid before: a plain bill", bill(M::credit, 0, 0), 0, 411, M::cash, "", "", false, S::save, M::cash, 411,
         411, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CartState cart = cartWith(0);
        cart.editing = c.old;
        const CheckoutFigures f =
            checkoutFigures(cart, totalOf(c.total), AppSettings{}, c.method, EarlierPayment::of(c.old, c.paidAtCounter));
        // Negative when the edit lowers the bill below what was paid: 200 - 301 = -101.
        EXPECT_DOUBLE_EQ(f.collect, c.total - c.paidAtCounter);
        // A customer is always given here, so short cash leads to the khata question and not to a
        // refusal: 301 + 60 = 361 paid, with 50 left to owe.
        const PaymentPlan p = planPayment(f, PaymentInput{c.cash, c.paidNow, c.partPay, true});
        EXPECT_EQ(p.step, c.step);
        EXPECT_EQ(p.saveAs, c.saveAs);
        EXPECT_DOUBLE_EQ(p.cash, c.c);
        EXPECT_DOUBLE_EQ(p.paid, c.q);
        EXPECT_DOUBLE_EQ(p.upi, c.u);
    }
}
