/*
 * Checks the figures and texts that ReceiptBuilder puts on a receipt, for sales through build and
 * for returns through forReturn. Both take the record, the shop's settings and optionally the
 * customer's khata balance from before, and give a ReceiptData whose methods derive the money
 * lines, khata lines, labels and notes that are compared here. Most tests are tables: each row
 * changes a few fields of a fixture, builds the receipt and names itself in the failure message.
 * Amounts are in rupees, and a positive khata balance is money the customer owes.
 */
#include "printing/receipt_builder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/receipt_fixtures.h"

namespace rf = ReceiptFixtures;

// GoogleTest finds this by argument-dependent lookup, so it stands outside the anonymous
// namespace. With it a failed comparison of money lines shows label, amount and flags instead of
// raw bytes.
void PrintTo(const MoneyLine& m, std::ostream* os) {
    *os << m.label.toStdString() << " " << m.amount << (m.strong ? " strong" : "") << (m.warn ? " warn" : "");
}

namespace {

// A bill of the given money; a customer id brings a customer named Ravi.
Sale receiptBill(PaymentMethod method, double total, double paid, double cash = 0, double exchange = 0,
                 std::optional<qint64> customerId = std::nullopt, const QString& exchangeRef = {}) {
    Sale s;
    s.billNo = QStringLiteral("INV-0001");
    s.createdAt = rf::billTime();
    s.paymentMethod = method;
    s.total = s.subtotal = total;
    // paid is what counts towards the bill, while cash is what was handed over. A bill of 220 with
    // 220 paid and 250 in cash therefore has 30 in change.
    s.paidAmount = paid;
    s.cashAmount = cash;
    s.exchangeCredit = exchange;
    // An empty reference leaves the field unset, and the line then reads "Exchange" with no return
    // number after it.
    if (!exchangeRef.isEmpty()) s.exchangeRef = exchangeRef;
    s.customerId = customerId;
    if (customerId) s.customerName = QStringLiteral("Ravi");
    return s;
}

// The two flags are strong and warn, in that order. Money still owed carries both, a settled
// result such as an advance is strong alone, and ordinary lines have neither.
MoneyLine moneyPlain(const char* label, double amount) { return {amount, QString::fromUtf8(label), false, false}; }
MoneyLine moneyStrong(const char* label, double amount) { return {amount, QString::fromUtf8(label), true, false}; }
MoneyLine moneyOwing(const char* label, double amount) { return {amount, QString::fromUtf8(label), true, true}; }

}  // namespace

TEST(ReceiptBuilder, MoneyLinesOfBills) {
    struct Case {
        const char* what;
        Sale bill;
        // No value means the balance is not known. A positive one is owed from before, a negative
        // one was paid ahead.
        std::optional<double> khataBefore;
        QList<MoneyLine> lines;
        QList<MoneyLine> khata = {};  // the customer's khata, apart from the bill's lines
    };
    using PM = PaymentMethod;
    // The khata block adds the bill's due to the balance before: 200 + 500 gives 700 due, -200 +
    // 200 gives a balance of 0, and -150 with nothing due leaves an advance of 150. A balance
    // before of zero, of half a paisa or unknown gives no block. An exchange comes off the total
    // first, so for a bill of 500 with 300 exchanged 200 is to pay, and 250 in cash returns 50.
    // When the exchange is larger than the bill, the difference is given back and no change line
    // is added.
    const Case cases[] = {
        {"cash with change",
         receiptBill(PM::cash, 220, 220, 250),
         {},
         {moneyPlain("Paid (Cash)", 220), moneyPlain("Change", 30)}},
        {"UPI never has change", receiptBill(PM::upi, 220, 220, 250), {}, {moneyPlain("Paid (UPI)", 220)}},
        {"card, exactly paid", receiptBill(PM::card, 99.5, 99.5), {}, {moneyPlain("Paid (Card)", 99.5)}},
        {"khata bill, no old balance",
         receiptBill(PM::credit, 500, 0, 0, 0, 7),
         0.0,
         {moneyPlain("Paid now", 0), moneyOwing("Balance due", 500)}},
        {"khata bill, balance unknown",
         receiptBill(PM::credit, 500, 0, 0, 0, 7),
         {},
         {moneyPlain("Paid now", 0), moneyOwing("Balance due", 500)}},
        {"khata bill with an old balance",
         receiptBill(PM::credit, 500, 0, 0, 0, 7),
         200.0,
         {moneyPlain("Paid now", 0), moneyOwing("Balance due", 500)},
         {moneyPlain("Old balance", 200), moneyPlain("Added to khata", 500), moneyOwing("Total balance due", 700)}},
        {"part payment on khata",
         receiptBill(PM::mixed, 500, 150, 0, 0, 7),
         0.0,
         {moneyPlain("Paid (Mixed)", 150), moneyOwing("Balance due", 350)}},
        {"paid ahead, bill fully paid",
         receiptBill(PM::cash, 100, 100, 100, 0, 7),
         -150.0,
         {moneyPlain("Paid (Cash)", 100)},
         {moneyPlain("Paid ahead before", 150), moneyStrong("Advance left", 150)}},
        {"advance used up exactly",
         receiptBill(PM::credit, 200, 0, 0, 0, 7),
         -200.0,
         {moneyPlain("Paid now", 0), moneyOwing("Balance due", 200)},
         {moneyPlain("Paid ahead before", 200), moneyPlain("Added to khata", 200), moneyStrong("Khata balance", 0)}},
        {"khata before of half a paisa shows no block",
         receiptBill(PM::cash, 100, 100, 100, 0, 7),
         -0.005,
         {moneyPlain("Paid (Cash)", 100)}},
        {"a due of a paisa or less is not owed",
         receiptBill(PM::cash, 100, 99.991, 99.991, 0, 7),
         0.0,
         {moneyPlain("Paid (Cash)", 99.991)}},
        {"exchange settles the whole bill",
         receiptBill(PM::cash, 300, 300, 0, 300, std::nullopt, QStringLiteral("RET-0003")),
         {},
         {moneyPlain("Exchange RET-0003", -300)}},
        {"exchange with money given back: no change as well",
         receiptBill(PM::cash, 100, 100, 0, 300),
         {},
         {moneyPlain("Exchange", -300), moneyStrong("Given back (Cash)", 200)}},
        {"exchange with the rest paid",
         receiptBill(PM::upi, 500, 500, 0, 300),
         {},
         {moneyPlain("Exchange", -300), moneyPlain("Paid (UPI)", 200)}},
        {"cash change after an exchange",
         receiptBill(PM::cash, 500, 500, 250, 300),
         {},
         {moneyPlain("Exchange", -300), moneyPlain("Paid (Cash)", 200), moneyPlain("Change", 50)}},
    };
    for (const Case& c : cases) {
        // The khata rows rely on default settings that have the khata on and shown on bills, since
        // build drops the balance before otherwise.
        const ReceiptData d = ReceiptBuilder::build(c.bill, AppSettings{}, c.khataBefore);
        EXPECT_EQ(d.moneyLines(), c.lines) << c.what;
        EXPECT_EQ(d.khataLines(), c.khata) << c.what;
    }
}

TEST(ReceiptBuilder, MoneyLineOfEachRefund) {
    struct Case {
        RefundMethod method;
        const char* label;
    };
    // The fixture's return is worth 20, and that amount is the single money line for each method.
    // Only the label tells where the money went.
    const Case cases[] = {{RefundMethod::cash, "Refund (Cash)"},
                          {RefundMethod::upi, "Refund (UPI)"},
                          {RefundMethod::khata, "Taken off khata"},
                          {RefundMethod::exchange, "Towards a new bill"}};
    for (const Case& c : cases) {
        SaleReturn r = rf::aReturn();
        r.refundMethod = c.method;
        const ReceiptData d = ReceiptBuilder::forReturn(r, rf::shop(), std::nullopt);
        EXPECT_EQ(d.moneyLines(), QList<MoneyLine>{moneyStrong(c.label, 20)}) << c.label;
        EXPECT_EQ(d.change(), 0);
        EXPECT_FALSE(d.showsKhata());
    }
}

TEST(ReceiptBuilder, SampleSaleFollowsTheShopsGst) {
    for (const bool gst : {true, false}) {
        AppSettings st = rf::shop();
        st.gstEnabled = gst;
        // The two flags are set to opposite values on purpose of the check: a sample that copied
        // one into the other would fail in both rounds.
        st.pricesIncludeTax = !gst;
        st.invoicePrefix = QStringLiteral("SR/");
        // Taken before the call, so the sample's time can be checked as current without knowing
        // the exact moment.
        const QDateTime before = QDateTime::currentDateTime();
        const Sale s = ReceiptBuilder::sampleSale(st);
        EXPECT_EQ(s.billNo, "SR/TEST");
        EXPECT_GE(s.createdAt, before);
        EXPECT_EQ(s.customerId, 0);
        EXPECT_EQ(s.customerName, "Test customer");
        EXPECT_FALSE(s.customerPhone);
        EXPECT_EQ(s.gstApplied, gst);
        EXPECT_EQ(s.pricesIncludeTax, !gst);
        // The discount closes the sum: 226 - 6 = 220. The 250 in cash gives the sample a change
        // line of 30.
        EXPECT_EQ((std::array{s.subtotal, s.discount, s.total, s.paidAmount, s.cashAmount}),
                  (std::array{226.0, 6.0, 220.0, 220.0, 250.0}));
        // With GST the parts add up to the same total, 208.62 + 5.69 + 5.69 = 220.00. Without it
        // all three are zero and the total does not move.
        const std::array<double, 3> tax = gst ? std::array{208.62, 5.69, 5.69} : std::array{0.0, 0.0, 0.0};
        EXPECT_EQ((std::array{s.taxableAmount, s.taxCgst, s.taxSgst}), tax);
        ASSERT_EQ(s.items.size(), 3);
        EXPECT_EQ(s.itemsCount, 3);
        const SaleItem& sugar = s.items[0];
        EXPECT_EQ(sugar.name, "Sugar 1kg");
        EXPECT_EQ(sugar.nameMl, QStringLiteral("പഞ്ചസാര 1kg"));
        EXPECT_EQ((std::array{sugar.unitPrice, sugar.qty, sugar.gstRate, sugar.lineTotal}),
                  (std::array{46.0, 2.0, 5.0, 92.0}));
        EXPECT_EQ(sugar.unit, "kg");
        EXPECT_EQ(s.items[1].unit, "pkt");
        EXPECT_EQ(s.items[2].nameMl, QStringLiteral("ബിസ്കറ്റ്"));
        double lines = 0;
        for (const SaleItem& it : s.items) {
            EXPECT_FALSE(it.isOpenItem);
            EXPECT_TRUE(it.serials.isEmpty());
            lines += it.lineTotal;
        }
        // The sample's line totals must add up to the subtotal before discount, so changing one of
        // its items means changing 226 as well.
        EXPECT_EQ(lines, s.subtotal);

        // The sample is paid in full, so the old balance of 500 is also the total and no "Added to
        // khata" line appears. Its customer id of 0 still counts as a customer, otherwise there
        // would be no khata block to see.
        const ReceiptData d = ReceiptBuilder::build(s, st, 500);
        EXPECT_EQ(d.title, gst ? "TAX INVOICE" : "RETAIL BILL");
        EXPECT_EQ(d.showTax(), gst);
        EXPECT_EQ(d.moneyLines(), (QList<MoneyLine>{moneyPlain("Paid (Cash)", 220), moneyPlain("Change", 30)}));
        EXPECT_EQ(d.khataLines(), (QList<MoneyLine>{moneyPlain("Old balance", 500), moneyOwing("Total balance due", 500)}));
        EXPECT_EQ(d.khataTitle(), "Test customer's khata at this bill");
    }
}

TEST(ReceiptBuilder, ForReturnMakesASaleShapedCopy) {
    SaleReturn r = rf::aReturn();
    // Distinct values for the amounts show a mix-up of two fields, such as the two halves of the
    // tax, in the comparison below.
    r.gstApplied = true;
    r.pricesIncludeTax = false;
    r.discount = 1;
    r.taxableAmount = 16.95;
    r.taxCgst = 1.52;
    r.taxSgst = 1.53;
    r.roundOff = 0.2;
    r.status = QStringLiteral("void");
    r.items[0].nameMl = QStringLiteral("ബിസ്കറ്റ്");
    r.items[0].unit = QStringLiteral("pkt");
    r.items[0].saleLine = 2;
    const ReceiptData d = ReceiptBuilder::forReturn(r, rf::shop(), QStringLiteral("9000000001"));

    // The expected sale is built field by field, and whatever is not set here is expected at its
    // default. The return's number becomes the bill number, and the reason becomes the note with
    // "Reason: " in front.
    Sale want;
    want.billNo = QStringLiteral("RET-0007");
    want.createdAt = rf::billTime();
    want.customerId = 3;
    want.customerName = QStringLiteral("Ravi");
    want.customerPhone = QStringLiteral("9000000001");
    want.subtotal = 20;
    want.discount = 1;
    want.taxableAmount = 16.95;
    want.taxCgst = 1.52;
    want.taxSgst = 1.53;
    want.roundOff = 0.2;
    want.total = 20;
    // The refund counts as paid in full, so the copy has no due and nothing for a pay link to ask
    // for.
    want.paidAmount = 20;
    want.paymentMethod = PaymentMethod::cash;
    want.status = QStringLiteral("void");
    want.note = QStringLiteral("Reason: Damaged");
    want.gstApplied = true;
    want.pricesIncludeTax = false;
    want.itemsCount = 1;
    want.staff = QStringLiteral("Anu");
    SaleItem line;
    line.productId = 9;
    line.name = QStringLiteral("Biscuit");
    line.nameMl = QStringLiteral("ബിസ്കറ്റ്");
    line.unitPrice = 10;
    line.qty = 2;
    line.unit = QStringLiteral("pkt");
    line.gstRate = 18;
    line.lineTotal = 20;
    want.items = {line};
    EXPECT_EQ(d.sale, want);

    // The return itself is kept whole beside the copy. Labels such as "Taken back by" and the
    // number of the bill it is against belong to the return, not to the sale-shaped copy.
    EXPECT_EQ(d.saleReturn, r);
    EXPECT_EQ(d.title, "CREDIT NOTE");
    EXPECT_EQ(d.docLabel(), "Return");
    EXPECT_EQ(d.byLabel(), "Taken back by");
    EXPECT_EQ(d.againstBill(), QStringLiteral("INV-0042"));
    EXPECT_FALSE(d.upiUri) << "a return never asks for money";
    EXPECT_FALSE(d.khataBefore);

    // The same return without GST, reason or bill number: the title changes and the optional parts
    // are absent, not empty.
    r.gstApplied = false;
    r.reason = QStringLiteral("   ");
    r.billNo.reset();
    const ReceiptData plainReturn = ReceiptBuilder::forReturn(r, rf::shop(), std::nullopt);
    EXPECT_EQ(plainReturn.title, "GOODS RETURN");
    EXPECT_FALSE(plainReturn.sale.note) << "a blank reason gives no reason line";
    EXPECT_FALSE(plainReturn.sale.customerPhone);
    EXPECT_FALSE(plainReturn.againstBill());
}

TEST(ReceiptBuilder, TitleFollowsTheBillsOwnGstFlag) {
    struct Case {
        bool shopGst, billGst;
        double cgst;
        const char* title;
        bool showTax;
    };
    // The bill's flag decides the title whatever the shop's setting is now, so an old bill keeps
    // its title after the shop switches GST. Tax rows need an amount as well: 0.002 in each half
    // makes 0.004, which counts as no tax.
    const Case cases[] = {
        {false, true, 5, "TAX INVOICE", true},
        {true, false, 0, "RETAIL BILL", false},
        {true, true, 0, "TAX INVOICE", false},  // every line at 0 %
        {true, true, 0.002, "TAX INVOICE", false},
    };
    for (const Case& c : cases) {
        AppSettings st = rf::shop();
        st.gstEnabled = c.shopGst;
        Sale s = rf::sample(st);
        s.gstApplied = c.billGst;
        s.taxCgst = s.taxSgst = c.cgst;
        const ReceiptData d = ReceiptBuilder::build(s, st, std::nullopt);
        EXPECT_EQ(d.title, c.title);
        EXPECT_EQ(d.showTax(), c.showTax) << c.cgst;
        EXPECT_EQ(d.docLabel(), "Bill");
    }
}

TEST(ReceiptBuilder, KhataBeforeStaysOnlyForACustomerWithKhataOnBills) {
    struct Case {
        const char* what;
        std::optional<qint64> customerId;
        bool khata, onBill;
        bool kept;
    };
    // Three things must hold together: a customer id, the khata switched on, and the khata shown
    // on bills. The id is tested for presence and not for its value, which is why 0 passes.
    const Case cases[] = {
        {"customer, both on", 4, true, true, true},    {"customer id 0 counts", 0, true, true, true},
        {"walk-in", std::nullopt, true, true, false},  {"khata off", 4, false, true, false},
        {"khata on bills off", 4, true, false, false},
    };
    for (const Case& c : cases) {
        AppSettings st = rf::shop();
        st.khataEnabled = c.khata;
        st.showKhataOnBill = c.onBill;
        Sale s = rf::sample(st);
        s.customerId = c.customerId;
        // The balance of 200 is handed over in each case, so where it is missing afterwards build
        // has dropped it.
        const ReceiptData d = ReceiptBuilder::build(s, st, 200);
        EXPECT_EQ(d.khataBefore, c.kept ? std::optional(200.0) : std::nullopt) << c.what;
        EXPECT_EQ(d.showsKhata(), c.kept) << c.what;
    }
}

TEST(ReceiptBuilder, UpiLinkAsksForTheDueOnly) {
    struct Case {
        const char* what;
        bool upiOn;
        const char* upiId;
        const char* payee;
        double total, paid;
        std::optional<QString> uri;
    };
    // Spaces are written as plus signs in the link, and the at sign of the UPI id as %40. The bill
    // number appears twice, in the text and as the reference.
    const QString tail = QStringLiteral("&cu=INR&tn=Bill+INV-0001&tr=INV-0001");
    // The amount is total less paid, with two decimals: 500 - 150 gives 350.00. A due of 0.005
    // counts as paid and gives no link. The id and the payee are trimmed first, so a payee of
    // spaces falls back to the shop's name.
    const Case cases[] = {
        {"fully paid: nothing to ask for", true, "sree@okaxis", "", 220, 220, std::nullopt},
        {"short by less than a paisa: paid", true, "sree@okaxis", "", 220, 219.995, std::nullopt},
        {"a due: the due", true, " sree@okaxis ", "Sree Traders", 500, 150,
         "upi://pay?pa=sree%40okaxis&pn=Sree+Traders&am=350.00" + tail},
        {"payee of spaces: the shop's name", true, "sree@okaxis", "   ", 10, 0,
         "upi://pay?pa=sree%40okaxis&pn=Sree+Stores&am=10.00" + tail},
        {"UPI off", false, "sree@okaxis", "", 220, 0, std::nullopt},
        {"an id without an at sign", true, "sreeokaxis", "", 220, 0, std::nullopt},
        {"nothing to pay", true, "sree@okaxis", "", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        AppSettings st = rf::shop();
        st.upiEnabled = c.upiOn;
        st.upiId = QString::fromUtf8(c.upiId);
        st.upiPayeeName = QString::fromUtf8(c.payee);
        st.printUpiQr = false;  // the link does not depend on printing it
        Sale s = rf::sample(st);
        s.billNo = QStringLiteral("INV-0001");
        // Only the total and the paid amount are replaced. The sample's items and subtotal no
        // longer match them, which does not matter because the link is made from the due.
        s.total = c.total;
        s.paidAmount = c.paid;
        EXPECT_EQ(ReceiptBuilder::build(s, st, std::nullopt).upiUri, c.uri) << c.what;
    }
}

TEST(ReceiptBuilder, NamesAndShopNameByLanguage) {
    struct Case {
        BillLanguage language;
        std::optional<QString> nameMl;
        QStringList names;
    };
    const QString ml = QStringLiteral("പഞ്ചസാര");
    // A Malayalam name that is missing or blank falls back to the English one, so an item is not
    // left without a name. With both languages the English name comes first, and a missing
    // Malayalam name leaves one entry, not an empty second.
    const Case cases[] = {
        {BillLanguage::english, ml, {"Sugar"}},
        {BillLanguage::malayalam, ml, {ml}},
        {BillLanguage::malayalam, QStringLiteral("  "), {"Sugar"}},
        {BillLanguage::malayalam, std::nullopt, {"Sugar"}},
        {BillLanguage::both, QStringLiteral(" ") + ml + QStringLiteral(" "), {"Sugar", ml}},
        {BillLanguage::both, std::nullopt, {"Sugar"}},
    };
    for (const Case& c : cases) {
        AppSettings st = rf::shop();
        st.billLanguage = c.language;
        // The spaces around the name check that it is trimmed. On an English bill the Malayalam
        // shop name is absent although the setting holds one.
        st.businessNameMl = QStringLiteral(" ശ്രീ സ്റ്റോഴ്സ് ");
        const ReceiptData d = ReceiptBuilder::build(rf::sample(st), st, std::nullopt);
        EXPECT_EQ(d.language, c.language);
        EXPECT_EQ(d.namesOf(rf::item(QStringLiteral("Sugar"), 40, 1, QStringLiteral("kg"), c.nameMl)), c.names);
        EXPECT_EQ(d.shopNameMl(),
                  c.language == BillLanguage::english ? std::nullopt : std::optional(QStringLiteral("ശ്രീ സ്റ്റോഴ്സ്")));
    }
}

TEST(ReceiptBuilder, CustomerAndExtraFieldsAreTrimmedAndGated) {
    AppSettings st = rf::shop();
    Sale s = rf::sample(st);
    // A name of spaces counts as no customer, and that hides the phone stored next to it. The
    // GSTIN does not hang on the name: it depends on the bill having GST.
    s.customerName = QStringLiteral("  ");
    s.customerPhone = QStringLiteral(" 9000000001 ");
    s.customerGstin = QStringLiteral(" 32AAAAA0000A1Z5 ");
    s.tableLabel = QStringLiteral(" T4 ");
    s.staff = QStringLiteral("  ");
    s.priceList = PriceList::wholesale;
    ReceiptData d = ReceiptBuilder::build(s, st, std::nullopt);
    EXPECT_FALSE(d.hasCustomer());
    EXPECT_EQ(d.customerPhone(), "") << "no phone without a customer";
    EXPECT_EQ(d.customerGstin(), "32AAAAA0000A1Z5");
    EXPECT_EQ(d.table(), "T4");
    EXPECT_FALSE(d.billedBy());
    EXPECT_EQ(d.rates(), QStringLiteral("Wholesale"));

    // The same sale turned round: now there is a name, so the phone shows, but no GST, so the
    // GSTIN goes. Retail prices are the normal case and give no rates label, unlike wholesale
    // above.
    s.customerName = QStringLiteral("Ravi");
    s.gstApplied = false;
    s.staff = QStringLiteral(" Anu ");
    s.priceList = PriceList::retail;
    d = ReceiptBuilder::build(s, st, std::nullopt);
    EXPECT_EQ(d.customerPhone(), "9000000001");
    EXPECT_EQ(d.customerGstin(), "") << "no GSTIN on a bill without GST";
    EXPECT_EQ(d.billedBy(), QStringLiteral("Anu"));
    EXPECT_FALSE(d.rates());
    EXPECT_FALSE(d.againstBill());
}

TEST(ReceiptBuilder, ControlCharactersNeverReachTheReceipt) {
    AppSettings st = rf::shop();
    st.profile.businessName = QStringLiteral("Sree\x1b@Stores");
    // The footer may have several lines, so its line break survives, with \r\n becoming a single
    // \n. The other control character turns into a space.
    st.receiptFooter = QStringLiteral("Thank you\r\nvisit again\x07");
    Sale s = rf::sample(st);
    // A name must stay on one row. If the line break survived, the text after it would print as a
    // row of its own and could pass for the bill's total.
    s.items[0].name = QStringLiteral("Tea\n*TOTAL: ₹0.00*");
    s.items[0].serials = {
        QStringLiteral("SN1\x1d"
                       "V")};
    s.customerName = QStringLiteral("Ravi\u2028Kumar");
    // The tab first becomes a space, and billedBy then trims it away.
    s.staff = QStringLiteral("Anu\t");
    const ReceiptData d = ReceiptBuilder::build(s, st, std::nullopt);
    EXPECT_EQ(d.settings.profile.businessName, "Sree @Stores");
    EXPECT_EQ(d.settings.receiptFooter, "Thank you\nvisit again ");
    EXPECT_EQ(d.sale.items[0].name, "Tea *TOTAL: ₹0.00*");
    EXPECT_EQ(d.sale.items[0].serials, QStringList{"SN1 V"});
    EXPECT_EQ(d.sale.customerName, QStringLiteral("Ravi Kumar"));
    EXPECT_EQ(d.billedBy(), QStringLiteral("Anu"));

    SaleReturn r = rf::aReturn();
    // The literal is split because a hex escape takes in all the hex digits that follow: written
    // in one piece, the d of "Torn d" would become part of the escape.
    r.reason = QStringLiteral(
        "Torn\x1b"
        "d");
    r.items[0].name = QStringLiteral("Bis\ncuit");
    // The phone comes in as a separate argument and not from the return, so it needs the same
    // cleaning on its own.
    const ReceiptData back = ReceiptBuilder::forReturn(r, st, QStringLiteral("90\r00"));
    EXPECT_EQ(back.sale.note, QStringLiteral("Reason: Torn d"));
    EXPECT_EQ(back.sale.items[0].name, "Bis cuit");
    EXPECT_EQ(back.sale.customerPhone, QStringLiteral("90 00"));
}

TEST(ReceiptBuilder, NonFiniteFiguresShowNothingOwed) {
    // Total and exchange are not numbers here and the balance before is infinite. Neither may lead
    // to a due, an exchange line or a khata block, so the paid line is all that is left.
    const Sale s = receiptBill(PaymentMethod::credit, std::nan(""), 0, 0, std::nan(""), 7);
    const ReceiptData d = ReceiptBuilder::build(s, AppSettings{}, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(d.hasCredit());
    EXPECT_FALSE(d.showsKhata());
    const QList<MoneyLine> lines = d.moneyLines();
    // The size is asserted first because reading lines[0] of an empty list would end the test run
    // instead of failing this test.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].label, "Paid now");
}

// The bill's column adds up: its due as made, what its returns and the customer's other
// payments took off it since, and what is still due, which the pay link asks for; a return
// that took more than the due names the rest as an advance.
TEST(ReceiptBuilder, WhatReturnsAndOtherPaymentsLeaveOfTheDue) {
    struct Case {
        const char* what;
        double total, paid, returns, settled;
        QList<MoneyLine> due;  // the lines after "Paid now"
        std::optional<QString> advance;
        std::optional<QString> linkAmount;
    };
    // The fourth row shows the limit: 170 due less 240 returned stops at 0 still due, and the
    // remaining 70 goes into the advance note. The last row goes 500 - 100 = 400, then less 150
    // and 100, which leaves 150 for the link. A "Balance due" followed by deductions is strong
    // without the warning, which moves to "Still due" while that is above zero.
    const Case cases[] = {
        {"nothing since", 300, 0, 0, 0, {moneyOwing("Balance due", 300)}, std::nullopt, QStringLiteral("300.00")},
        {"payments settle part of it", 230, 0, 0, 170,
         {moneyStrong("Balance due", 230), moneyPlain("Settled on khata", -170), moneyOwing("Still due", 60)},
         std::nullopt, QStringLiteral("60.00")},
        {"payments settle all of it", 230, 0, 0, 230,
         {moneyStrong("Balance due", 230), moneyPlain("Settled on khata", -230), moneyStrong("Still due", 0)},
         std::nullopt, std::nullopt},
        {"a return beyond the due", 170, 0, 240, 0,
         {moneyStrong("Balance due", 170), moneyPlain("Returns to khata", -240), moneyStrong("Still due", 0)},
         QStringLiteral("₹70.00 more than this bill's due came off the khata"), std::nullopt},
        {"a return and a payment", 500, 100, 150, 100,
         {moneyStrong("Balance due", 400), moneyPlain("Returns to khata", -150), moneyPlain("Settled on khata", -100),
          moneyOwing("Still due", 150)},
         std::nullopt, QStringLiteral("150.00")},
    };
    for (const Case& c : cases) {
        // Cash equals the paid amount, so the payment is not split into parts and "Paid now" stays
        // a single line. That lets mid(1) below drop exactly that line.
        Sale s = receiptBill(PaymentMethod::credit, c.total, c.paid, c.paid, 0, 7);
        s.khataReturns = c.returns;
        s.khataSettled = c.settled;
        const ReceiptData d = ReceiptBuilder::build(s, rf::shop(), 0.0);
        EXPECT_EQ(d.moneyLines().mid(1), c.due) << c.what;
        EXPECT_EQ(d.advanceNote(), c.advance) << c.what;
        EXPECT_EQ(d.upiUri.has_value(), c.linkAmount.has_value()) << c.what;
        // The comparison above reports a link that is missing or unwanted, and this guard keeps
        // the next line from reading an empty optional. The signs around the amount make it match
        // whole, so 60.00 is not found inside 160.00.
        if (d.upiUri && c.linkAmount)
            EXPECT_TRUE(d.upiUri->contains(QStringLiteral("&am=") + *c.linkAmount + QLatin1Char('&'))) << c.what;
    }
}

// A cancelled bill and an earlier version of an edited bill keep what was paid, ask for
// nothing, show no khata, and say at the top what they are.
TEST(ReceiptBuilder, ACancelledBillOrAnEarlierVersionOwesNothing) {
    struct Case {
        const char* what;
        bool earlier;
        QStringList mark;
    };
    // Both rows have the status "void", and a set replacedBy is what makes one an earlier version.
    // The mark names the bill's own number, not the value of replacedBy.
    const Case cases[] = {
        {"cancelled", false, {"CANCELLED"}},
        {"earlier version", true, {"EARLIER VERSION", "Replaced by the edited bill INV-0001"}},
    };
    for (const Case& c : cases) {
        Sale s = receiptBill(PaymentMethod::credit, 500, 100, 100, 0, 7);
        s.status = QStringLiteral("void");
        if (c.earlier) s.replacedBy = QStringLiteral("ab12");
        // An open bill with these figures would owe 400 and show an old balance of 200. Both are
        // given here so that their absence below comes from the status alone.
        const ReceiptData d = ReceiptBuilder::build(s, rf::shop(), 200.0);
        EXPECT_FALSE(d.stands()) << c.what;
        EXPECT_EQ(d.dueNow(), 0) << c.what;
        EXPECT_FALSE(d.hasCredit()) << c.what;
        EXPECT_FALSE(d.upiUri) << c.what;
        EXPECT_EQ(d.moneyLines(), QList<MoneyLine>{moneyPlain("Paid now", 100)}) << c.what;
        EXPECT_TRUE(d.khataLines().isEmpty()) << c.what;
        EXPECT_EQ(d.statusMark(), c.mark) << c.what;
    }
    EXPECT_TRUE(ReceiptBuilder::build(receiptBill(PaymentMethod::cash, 100, 100), rf::shop(), {}).statusMark().isEmpty());
    SaleReturn r = rf::aReturn();
    r.status = QStringLiteral("void");
    EXPECT_EQ(ReceiptBuilder::forReturn(r, rf::shop(), std::nullopt).statusMark(), QStringList{"CANCELLED"});
}

TEST(ReceiptBuilder, AMixedPaymentNamesItsParts) {
    struct Case {
        const char* what;
        PaymentMethod method;
        double total, paid, cash, upi;
        QList<MoneyLine> lines;
    };
    using PM = PaymentMethod;
    // The parts are listed when the payment came in more than one way. What cash and UPI do not
    // explain is named "Other": 825 - 500 - 0 = 325. A payment of 150 all in cash has nothing to
    // split, even on a bill that is partly on khata.
    const Case cases[] = {
        {"cash and UPI", PM::mixed, 825, 825, 500, 325,
         {moneyPlain("Paid (Mixed)", 825), moneyPlain("  Cash", 500), moneyPlain("  UPI", 325)}},
        {"cash and another way", PM::mixed, 825, 825, 500, 0,
         {moneyPlain("Paid (Mixed)", 825), moneyPlain("  Cash", 500), moneyPlain("  Other", 325)}},
        {"part on khata, paid both ways", PM::credit, 500, 150, 100, 50,
         {moneyPlain("Paid now", 150), moneyPlain("  Cash", 100), moneyPlain("  UPI", 50), moneyOwing("Balance due", 350)}},
        {"part on khata, in cash", PM::credit, 500, 150, 150, 0,
         {moneyPlain("Paid now", 150), moneyOwing("Balance due", 350)}},
        {"one way only", PM::upi, 300, 300, 0, 300, {moneyPlain("Paid (UPI)", 300)}},
    };
    for (const Case& c : cases) {
        Sale s = receiptBill(c.method, c.total, c.paid, c.cash, 0, 7);
        s.upiAmount = c.upi;
        EXPECT_EQ(ReceiptBuilder::build(s, AppSettings{}, std::nullopt).moneyLines(), c.lines) << c.what;
    }
}

// A refund to the khata beyond what the customer owed before it is an advance; the
// balance before comes with the return, and only a live khata refund keeps it.
TEST(ReceiptBuilder, AKhataRefundBeyondWhatWasOwedBecomesAnAdvance) {
    struct Case {
        const char* what;
        RefundMethod method;
        const char* status;
        std::optional<double> before;
        std::optional<QString> note;
    };
    // The fixture's return is worth 20. Owing 5 before, 5 of it clears the debt and 15 becomes an
    // advance. With 30 already paid ahead there is no debt to clear, so the advance is the full 20
    // and not 50. An unknown balance gives no note, because the advance cannot be worked out.
    const Case cases[] = {
        {"owed less than the refund", RefundMethod::khata, "completed", 5.0, QStringLiteral("₹15.00 becomes an advance")},
        {"owed more than the refund", RefundMethod::khata, "completed", 50.0, std::nullopt},
        {"owed exactly the refund", RefundMethod::khata, "completed", 20.0, std::nullopt},
        {"paid ahead already", RefundMethod::khata, "completed", -30.0, QStringLiteral("₹20.00 becomes an advance")},
        {"balance not read", RefundMethod::khata, "completed", std::nullopt, std::nullopt},
        {"cancelled", RefundMethod::khata, "void", 0.0, std::nullopt},
        {"a cash refund", RefundMethod::cash, "completed", 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SaleReturn r = rf::aReturn();
        r.refundMethod = c.method;
        r.status = QString::fromUtf8(c.status);
        const ReceiptData d = ReceiptBuilder::forReturn(r, rf::shop(), std::nullopt, c.before);
        EXPECT_EQ(d.advanceNote(), c.note) << c.what;
        // A return prints no khata block even when it holds the balance before; that balance
        // serves the advance note.
        EXPECT_TRUE(d.khataLines().isEmpty()) << c.what;
        // Whether the balance is kept depends on the refund method and not on the status: a
        // cancelled khata refund still holds it, and just its note is left out.
        EXPECT_EQ(d.khataBefore.has_value(), c.method == RefundMethod::khata && c.before.has_value()) << c.what;
    }
}
