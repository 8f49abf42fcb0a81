/*
 * Checks the sums and wording of purchases on plain values, with no database and no page opened.
 * Lines are built from typed text through PurchaseLine::of, gathered in a PurchaseDraft, and read
 * back as totals, paid amounts, labels or a finished Purchase. The later tests fill in structs by
 * hand and pass them straight to the functions that give pills, titles and captions. Many inputs
 * sit just on either side of a limit, above all the 0.009 rupee within which a balance counts as
 * settled. Each test builds its own data, so they can run in any order.
 */
#include "screens/purchases/purchase_detail_screen.h"
#include "screens/purchases/purchase_editor_state.h"
#include "screens/purchases/purchase_rows.h"
#include "screens/purchases/supplier_sheets.h"
#include "utils/money.h"

#include <gtest/gtest.h>

namespace {

// A cost of 0 leaves p.cost unset, so the product has no known cost, which is not the same as one
// that costs nothing.
Product product(qint64 id, const QString& name, double cost = 0) {
    Product p;
    p.id = id;
    p.name = name;
    p.unit = QStringLiteral("pc");
    if (cost > 0) p.cost = cost;
    return p;
}

// Goes through the same text parsing as typed input. Ten significant digits keep 10.005 as
// "10.005", not the long binary fraction behind it. Equal product ids also give equal names, so
// two such lines differ only in what the test passes in.
PurchaseItem line(qint64 productId, double qty, double cost, const QString& exp = {}, const QString& batch = {}) {
    return PurchaseLine::of(product(productId, QStringLiteral("P%1").arg(productId)), QString::number(qty, 'g', 10),
                            QString::number(cost, 'g', 10), exp, batch);
}

// The id is fixed at 7, and a later test looks for that 7 in the saved purchase's supplierId.
Supplier supplier(const QString& name) {
    Supplier s;
    s.id = 7;
    s.name = name;
    return s;
}

}  // namespace

// Rounding happens on the line before the bill is added up: 3 × 0.333 = 0.999 becomes 1.00, and
// 20.01 + 1.00 gives 21.01.
TEST(PurchaseDraft, LineTotalsArePaiseAndTheBillIsTheirSum) {
    PurchaseDraft draft;
    draft.addLine(line(1, 2, 10.005));
    draft.addLine(line(2, 3, 0.333));
    ASSERT_EQ(draft.lines().size(), 2);
    EXPECT_DOUBLE_EQ(draft.lines()[0].lineTotal(), 20.01);
    EXPECT_DOUBLE_EQ(draft.lines()[1].lineTotal(), 1.00);
    EXPECT_DOUBLE_EQ(draft.total(), 21.01);
    EXPECT_EQ(draft.subtitle(), QStringLiteral("2 items · ₹21.01"));
    EXPECT_EQ(draft.saveLabel(), QStringLiteral("Save · ₹21.01"));
    // Without a supplier the whole bill counts as paid, and the chips show.
    EXPECT_DOUBLE_EQ(draft.paid(), 21.01);
    EXPECT_TRUE(draft.showsMethods());
    EXPECT_DOUBLE_EQ(draft.purchase({}, QDateTime(), {}, QDateTime()).total, 21.01);
}

// Setting the paid amount, here through allOnCredit, stops it following the total. 2 × 50 gives
// "100"; after the credit step another 30 leaves "0", so the whole 130 goes on account.
TEST(PurchaseDraft, ThePaidAmountFollowsTheTotalUntilTouched) {
    PurchaseDraft draft(supplier(QStringLiteral("Northside")));
    // With no lines the field is empty instead of showing "0".
    EXPECT_EQ(draft.paidText(), QString());
    draft.addLine(line(1, 2, 50));
    EXPECT_EQ(draft.paidText(), QStringLiteral("100"));
    draft.allOnCredit();
    draft.addLine(line(2, 1, 30));
    EXPECT_EQ(draft.paidText(), QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(draft.paid(), 0);
    EXPECT_EQ(draft.onAccountText(), QStringLiteral("₹130.00 goes on Northside's account — what you owe them."));
    EXPECT_FALSE(draft.showsMethods());
    // Without the supplier the paid text is the total again; the flag stays set.
    draft.removeSupplier();
    EXPECT_EQ(draft.paidText(), QStringLiteral("130"));
    draft.chooseSupplier(supplier(QStringLiteral("Northside")));
    EXPECT_EQ(draft.paidText(), QStringLiteral("130"));
    // The total is now 150 but the text stays 130, because the flag set by allOnCredit outlived
    // both the removal and the new choice of supplier.
    draft.addLine(line(3, 1, 20));
    EXPECT_EQ(draft.paidText(), QStringLiteral("130"));
    // While it follows the total, the last line gone empties it.
    PurchaseDraft follows(supplier(QStringLiteral("A")));
    follows.addLine(line(1, 1, 5));
    follows.removeLine(0);
    EXPECT_EQ(follows.paidText(), QString());
}

// The total is 2 × 10.005 = 20.01, so a typed 500 is cut to 20.01 and nothing goes on account.
// Typing 20 leaves 0.01, which is above the 0.009 limit and is shown; 20.002 leaves 0.008, which
// is not.
TEST(PurchaseDraft, APaidAmountAboveTheTotalIsSavedAsTheTotal) {
    PurchaseDraft draft(supplier(QStringLiteral("Northside")));
    draft.addLine(line(1, 2, 10.005));
    draft.typePaid(QStringLiteral("500"));
    EXPECT_DOUBLE_EQ(draft.paid(), 20.01);
    EXPECT_EQ(draft.onAccountText(), QString());
    // The bill number is trimmed, and a note of spaces alone becomes no note at all.
    const Purchase p = draft.purchase(QStringLiteral("  B-12 "), QDateTime(), QStringLiteral("  "), QDateTime());
    EXPECT_DOUBLE_EQ(p.paid, 20.01);
    EXPECT_EQ(p.billNo, QStringLiteral("B-12"));
    EXPECT_FALSE(p.note.has_value());
    EXPECT_EQ(p.supplierId, std::optional<qint64>(7));
    draft.typePaid(QStringLiteral("20"));
    EXPECT_EQ(draft.onAccountText(), QStringLiteral("₹0.01 goes on Northside's account — what you owe them."));
    draft.typePaid(QStringLiteral("20.002"));  // the field never holds it; the number reads within 0.009
    EXPECT_EQ(draft.onAccountText(), QString());
    draft.paidInFull();
    EXPECT_EQ(draft.paidText(), QStringLiteral("20.01"));
}

// An expiry of month and year means the last day of that month, so "08/27" and "31/08/2027" are
// the same date and the first two lines merge to 2 + 3 = 5.
TEST(PurchaseDraft, LinesMergeOnlyWhenProductCostExpiryAndBatchAgree) {
    PurchaseDraft draft;
    draft.addLine(line(1, 2, 10, QStringLiteral("08/27"), QStringLiteral("B1")));
    draft.addLine(line(1, 3, 10, QStringLiteral("31/08/2027"), QStringLiteral("B1")));
    ASSERT_EQ(draft.lines().size(), 1);
    EXPECT_DOUBLE_EQ(draft.lines()[0].qty, 5);
    // Each of these differs from the first line in one thing only: cost, expiry month, batch, a
    // missing expiry, or product. None may merge, so 1 + 5 = 6 lines remain.
    for (const PurchaseItem& other : {line(1, 1, 11, QStringLiteral("08/27"), QStringLiteral("B1")),
                                      line(1, 1, 10, QStringLiteral("09/27"), QStringLiteral("B1")),
                                      line(1, 1, 10, QStringLiteral("08/27"), QStringLiteral("B2")),
                                      line(1, 1, 10, {}, QStringLiteral("B1")), line(2, 1, 10, QStringLiteral("08/27"), QStringLiteral("B1"))})
        draft.addLine(other);
    EXPECT_EQ(draft.lines().size(), 6);
    // Editing a line into another's twin keeps both.
    draft.replaceLine(1, line(1, 4, 10, QStringLiteral("08/27"), QStringLiteral("B1")));
    // Merging belongs to addLine; replaceLine keeps the count, so the edited line holds its own
    // quantity of 4.
    EXPECT_EQ(draft.lines().size(), 6);
    EXPECT_DOUBLE_EQ(draft.lines()[1].qty, 4);
}

TEST(PurchaseLine, TheDialogsChecks) {
    struct Case {
        const char* qty;
        const char* cost;
        const char* exp;
        std::optional<QString> problem;
    };
    const QString date = QStringLiteral("Write the date like 08/27 or 15/08/27");
    // Both refused dates have the right shape but do not exist: February has no day 31 and there
    // is no month 13. Spaces around a good date are accepted.
    const QList<Case> cases{
        {"2", "10", "", std::nullopt},
        {"2", "0", "", std::nullopt},  // a cost of 0 is a cost
        {"0", "10", "", QStringLiteral("Enter the quantity")},
        {"abc", "10", "", QStringLiteral("Enter the quantity")},
        {"-1", "10", "", QStringLiteral("Enter the quantity")},
        {"2", "abc", "", QStringLiteral("Enter the cost")},
        {"2", "-1", "", QStringLiteral("Enter the cost")},
        {"2", "10", "31/02/27", date},
        {"2", "10", "13/27", date},
        {"2", "10", "08/27", std::nullopt},
        {"2", "10", " 15/08/27 ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PurchaseLine::problem(QString::fromUtf8(c.qty), QString::fromUtf8(c.cost), QString::fromUtf8(c.exp)), c.problem)
            << c.qty << " " << c.cost << " " << c.exp;
    // The month-only expiry lands on 31 August 2027, a batch of spaces becomes none, and the cost
    // of 0 is kept as a real value.
    const PurchaseItem l = PurchaseLine::of(product(4, QStringLiteral("Milk")), QStringLiteral("2"), QStringLiteral("0"),
                                            QStringLiteral("08/27"), QStringLiteral("  "));
    ASSERT_TRUE(l.expiry.has_value());
    EXPECT_EQ(l.expiry->date(), QDate(2027, 8, 31));
    EXPECT_FALSE(l.batchNo.has_value());
    EXPECT_DOUBLE_EQ(l.cost, 0);
    EXPECT_EQ(PurchaseLine::subtitle(l), QStringLiteral("2 pc × ₹0.00 · exp 31 Aug"));
}

// The check has to let through half-typed text such as "1." and ".5", or the user could never
// reach "1.5". An empty field passes too.
TEST(PurchaseDraft, ThePaidFieldTakesEightDigitsAndTwoDecimals) {
    for (const char* ok : {"", "0", "12345678", "1.", "1.5", "12345678.99", ".5"})
        EXPECT_TRUE(PurchaseDraft::acceptsPaidText(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"123456789", "1.234", "-1", "1e5", "1,000", " 1", "abc"})
        EXPECT_FALSE(PurchaseDraft::acceptsPaidText(QString::fromLatin1(bad))) << bad;
}

// The limit itself is settled on both sides of zero, so one paisa, 0.01, is the smallest amount
// that reads as owed or ahead.
TEST(PartyBalance, ThreeBandsAroundNineThousandthsOfARupee) {
    const QList<std::pair<double, BalanceBand>> cases{{1500, BalanceBand::owed},    {0.01, BalanceBand::owed},
                                                      {0.009, BalanceBand::settled}, {0.005, BalanceBand::settled},
                                                      {0, BalanceBand::settled},     {-0.009, BalanceBand::settled},
                                                      {-0.01, BalanceBand::ahead},   {-250, BalanceBand::ahead}};
    for (const auto& [balance, band] : cases) EXPECT_EQ(balanceBand(balance), band) << balance;
}

TEST(PurchaseRows, TextsAndPills) {
    EXPECT_EQ(SupplierRow::pill(-250), (RowPill{QStringLiteral("Advance ₹250"), ZTone::success}));
    EXPECT_EQ(SupplierRow::pill(1500), (RowPill{QStringLiteral("Owe ₹1,500"), ZTone::warning}));
    EXPECT_FALSE(SupplierRow::pill(0.005).has_value());
    SupplierWithBalance owed{supplier(QStringLiteral("Northside")), 1234.56};
    // Pills show whole rupees, so 1234.56 reads ₹1,235. The picker shows a pill only for money
    // owed: -50 gives none here, while SupplierRow would call it an advance.
    EXPECT_EQ(SupplierPicker::lookOf(owed).pill->text, QStringLiteral("Owe ₹1,235"));
    EXPECT_FALSE(SupplierPicker::lookOf({supplier(QStringLiteral("A")), 0.009}).pill.has_value());
    EXPECT_FALSE(SupplierPicker::lookOf({supplier(QStringLiteral("A")), -50}).pill.has_value());
    EXPECT_EQ(SupplierRow::subtitle(supplier(QStringLiteral("A"))), QStringLiteral("Supplier"));

    Purchase p;
    // A supplier name of spaces counts as no name, so the title falls back to "Cash purchase".
    p.supplierName = QStringLiteral("   ");
    p.billDate = QDateTime(QDate(2025, 3, 4), QTime(10, 0));
    p.billNo = QStringLiteral("B7");
    p.total = 100;
    p.paid = 99.991;
    EXPECT_EQ(PurchaseRow::title(p), QStringLiteral("Cash purchase"));
    EXPECT_EQ(PurchaseRow::subtitle(p), QStringLiteral("4 Mar · bill B7"));
    EXPECT_EQ(PurchaseRow::pill(p), (RowPill{QStringLiteral("Paid"), ZTone::success}));
    p.paid = 40;
    EXPECT_EQ(PurchaseRow::pill(p), (RowPill{QStringLiteral("Owe ₹60"), ZTone::warning}));
    EXPECT_EQ(PurchaseRow::look(p).tone, ZTone::warning);
    // The cancelled state wins over the ₹60 still unpaid, so a void bill never reads as owed.
    p.status = QStringLiteral("void");
    EXPECT_EQ(PurchaseRow::pill(p), (RowPill{QStringLiteral("Cancelled"), ZTone::neutral}));
    EXPECT_TRUE(PurchaseRow::look(p).struck);

    PurchaseReturn r;
    r.returnNo = QStringLiteral("PR-3");
    r.supplierName = QStringLiteral("Northside");
    r.purchaseBillNo = QStringLiteral("B7");
    r.createdAt = p.billDate;
    EXPECT_EQ(PurchaseReturnRow::title(r), QStringLiteral("PR-3 · Northside"));
    EXPECT_EQ(PurchaseReturnRow::subtitle(r), QStringLiteral("4 Mar · bill B7"));
    // A return whose settle was never set reads as on account; only "cash" turns it into "Paid
    // back".
    EXPECT_EQ(PurchaseReturnRow::pill(r).text, QStringLiteral("On account"));
    r.settle = QStringLiteral("cash");
    EXPECT_EQ(PurchaseReturnRow::pill(r).text, QStringLiteral("Paid back"));
}

TEST(PurchaseDetail, CaptionsAndWhatWentBack) {
    Purchase p;
    p.total = 100;
    p.paid = 100;
    p.paymentMethod = PaymentMethod::other;
    EXPECT_EQ(PurchaseDetail::caption(p), QStringLiteral("Paid · Bank"));
    p.paid = 99.99;
    EXPECT_EQ(PurchaseDetail::caption(p), QStringLiteral("₹0.01 still owed"));
    p.paid = 99.996;  // a due of 0.004 is paid
    EXPECT_EQ(PurchaseDetail::caption(p).left(4), QStringLiteral("Paid"));
    // With a total of 0 there is no payment to describe, so the caption leaves out the method.
    Purchase nothing;
    EXPECT_EQ(PurchaseDetail::caption(nothing), QStringLiteral("Paid"));

    Purchase bill;
    EXPECT_FALSE(PurchaseDetail::everythingBack(bill, {}));  // no lines: the button stays
    PurchaseItem five;
    five.qty = 5;
    PurchaseItem one;
    one.qty = 1;
    bill.items = {five, one};
    // Builds a return that sends back all of the second line, so the quantity given for the first
    // line decides the answer. purchaseLine is an index into bill.items.
    const auto returned = [](double first, const QString& status = QStringLiteral("completed")) {
        PurchaseReturn r;
        r.status = status;
        PurchaseReturnItem a;
        a.purchaseLine = 0;
        a.qty = first;
        PurchaseReturnItem b;
        b.purchaseLine = 1;
        b.qty = 1;
        PurchaseReturnItem loose;  // no position: ignored
        loose.qty = 9;
        r.items = {a, b, loose};
        return r;
    };
    // 4.9996 of 5 is short by 0.0004 and counts as everything; 4.999 is short by 0.001 and does
    // not. Void returns are left out, so the full 5 in one counts for nothing.
    EXPECT_TRUE(PurchaseDetail::everythingBack(bill, {returned(4.9996)}));
    EXPECT_FALSE(PurchaseDetail::everythingBack(bill, {returned(4.999)}));
    EXPECT_FALSE(PurchaseDetail::everythingBack(bill, {returned(5, QStringLiteral("void"))}));
    EXPECT_FALSE(PurchaseDetail::hasLiveReturns({returned(5, QStringLiteral("void"))}));
    PurchaseItem stocked;
    stocked.qty = 2;
    stocked.unit = QStringLiteral("kg");
    // Half a paisa rounds up, both in the printed cost and in the line total: 0.125 becomes 0.13.
    stocked.cost = 0.125;
    stocked.stockDelta = 2;
    EXPECT_EQ(PurchaseDetail::lineSubtitle(stocked), QStringLiteral("2 kg × ₹0.13 · +2 to stock"));
    stocked.qty = 1;
    EXPECT_DOUBLE_EQ(stocked.lineTotal(), 0.13);
}
