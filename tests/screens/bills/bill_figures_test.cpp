/*
 * Checks the figures and wording behind the bill screens: which dates a period covers, what a bill
 * still owes after payments and returns, and the sentences shown around cancelling and editing.
 * Sales and returns are built in memory and passed straight to BillTexts and BillFigures, so the
 * tests need no database and share no state. Expected sentences are compared whole, which means a
 * change of wording, plural or amount format has to be made here too.
 */
#include "screens/bills/bill_figures.h"
#include "data/repositories/sales_seed.h"

#include <gtest/gtest.h>

namespace {

QDateTime localAt(const char* iso) { return SalesSeed::at(iso); }

}  // namespace

// Each case fixes the present moment and expects two local midnights: from opens the first day, to
// opens the day after the last one. For the week, 25 February up to 4 March makes seven days with
// today, 3 March, counted.
TEST(BillPeriods, BoundsFollowTheCalendarOfTheLocalClock) {
    struct Case {
        const char* now;
        BillPeriod period;
        const char* from;
        const char* to;
    } cases[] = {
        // Ten minutes into the 1st: yesterday is the last day of February, this month is ten minutes old.
        {"2025-03-01T00:10:00.000", BillPeriod::yesterday, "2025-02-28T00:00:00.000", "2025-03-01T00:00:00.000"},
        {"2025-03-01T00:10:00.000", BillPeriod::month, "2025-03-01T00:00:00.000", "2025-04-01T00:00:00.000"},
        {"2025-03-01T00:10:00.000", BillPeriod::today, "2025-03-01T00:00:00.000", "2025-03-02T00:00:00.000"},
        // A Monday's last 7 days start on the Tuesday before.
        {"2025-03-03T09:00:00.000", BillPeriod::week, "2025-02-25T00:00:00.000", "2025-03-04T00:00:00.000"},
        // December rolls over into January of the next year.
        {"2025-12-15T18:00:00.000", BillPeriod::month, "2025-12-01T00:00:00.000", "2026-01-01T00:00:00.000"},
    };
    for (const Case& c : cases) {
        // The cases share the same two assertions, so the trace tells which moment and period
        // failed.
        SCOPED_TRACE(std::string(c.now) + " " + BillTexts::periodLabel(c.period).toStdString());
        const PeriodBounds b = BillTexts::rangeOf(c.period, localAt(c.now));
        EXPECT_EQ(b.from, localAt(c.from));
        EXPECT_EQ(b.to, localAt(c.to));
    }
    // Unlike the periods above, all sets neither bound, so both must test false.
    const PeriodBounds all = BillTexts::rangeOf(BillPeriod::all, localAt("2025-03-01T00:10:00.000"));
    EXPECT_FALSE(all.from || all.to);
}

TEST(BillFiguresOf, DueAndWhatCameBack) {
    Sale bill;
    bill.total = 500;
    bill.paidAmount = 200;
    bill.customerName = QStringLiteral("Kavya");
    bill.items = {SalesSeed::billLine(1, QStringLiteral("Rice"), 100, 3), SalesSeed::billLine(2, QStringLiteral("Dal"), 100, 2)};
    // Each pair is the zero-based position of a line on the bill and the quantity back from it, so
    // {0, 1} returns one of the three Rice.
    auto ret = [](RefundMethod method, double total, QList<std::pair<int, double>> lines, bool cancelled = false) {
        SaleReturn r;
        r.refundMethod = method;
        r.total = total;
        if (cancelled) r.status = QStringLiteral("void");
        for (const auto& [line, qty] : lines) r.items << SalesSeed::backLine(line, qty);
        return r;
    };
    // What khata returns took off is read with the bill; a cancelled return is listed nowhere.
    bill.khataReturns = 100;
    // 500 - 200 paid - 100 khata returns = 200. The cancelled return of 300 changes neither the
    // due nor the live list, and two Rice are still out, so not everything is back.
    BillFigures f = BillFigures::of(bill, {ret(RefundMethod::khata, 100, {{0, 1}}), ret(RefundMethod::khata, 300, {{1, 2}}, true)});
    EXPECT_DOUBLE_EQ(f.due, 200);
    EXPECT_EQ(f.liveReturns.size(), 1);
    EXPECT_FALSE(f.everythingBack);
    EXPECT_EQ(f.dueDetail(bill), QStringLiteral("Kavya paid ₹200.00 of ₹500.00; returns took ₹100.00 off."));

    // Everything back within 0.0005 of each line; a due of exactly 0.009 is none.
    bill.khataReturns = 0;
    bill.paidAmount = 499.991;
    // 2.9996 of 3 leaves 0.0004, inside the tolerance; the 2.999 in the next figures leaves 0.001,
    // outside it.
    f = BillFigures::of(bill, {ret(RefundMethod::cash, 100, {{0, 2.9996}, {1, 2}})});
    EXPECT_TRUE(f.everythingBack);
    EXPECT_FALSE(f.hasDue());
    f = BillFigures::of(bill, {ret(RefundMethod::cash, 100, {{0, 2.999}, {1, 2}})});
    EXPECT_FALSE(f.everythingBack);
    // Khata returns equal to what is owed leave no due either.
    bill.paidAmount = 400;
    bill.khataReturns = 100;
    EXPECT_FALSE(BillFigures::of(bill, {ret(RefundMethod::khata, 100, {})}).hasDue());
    // A bill without lines can always take a return.
    bill.items.clear();
    // Asking only whether each line is back would hold for an empty list, so this case needs its
    // own answer.
    EXPECT_FALSE(BillFigures::of(bill, {}).everythingBack);
}

TEST(BillSentences, CountsAndNames) {
    // The first number counts bills cancelled, the second bills left alone. A second number of 0
    // drops its part, and a problem text, if given, comes last.
    EXPECT_EQ(BillTexts::cancelledText(1, 1), QStringLiteral("Cancelled 1 bill · 1 bill with returns left as they are"));
    EXPECT_EQ(BillTexts::cancelledText(3, 0, QStringLiteral("disk full")), QStringLiteral("Cancelled 3 bills · disk full"));
    EXPECT_EQ(BillTexts::setAsideMessage(2, QStringLiteral("INV-0007")),
              QStringLiteral("New sale has 2 items not saved yet. They are removed so you can edit INV-0007."));
    EXPECT_EQ(BillTexts::setAsideMessage(1, QStringLiteral("INV-0007")),
              QStringLiteral("New sale has 1 item not saved yet. It is removed so you can edit INV-0007."));
    SaleReturn r;
    r.refundMethod = RefundMethod::khata;
    r.total = 120;
    EXPECT_EQ(BillTexts::cancelReturnMessage(r),
              QStringLiteral("What went back into stock comes out again, and ₹120.00 goes back onto the customer's khata. The "
                             "return stays in the list, marked cancelled."));
    r.refundMethod = RefundMethod::cash;
    // The total is still 120, but only a khata return mentions an amount.
    EXPECT_EQ(BillTexts::cancelReturnMessage(r),
              QStringLiteral("What went back into stock comes out again. The return stays in the list, marked cancelled."));
}

TEST(ReturnStockRow, NamesWhatWentBackOrWhatDidNot) {
    auto item = [](std::optional<qint64> product, const char* name, double back) {
        SaleReturnItem it;
        it.productId = product;
        it.name = QString::fromUtf8(name);
        it.stockDelta = back;
        return it;
    };
    SaleReturn r;
    r.items = {item(1, "Sugar", 2), item(2, "Rice", 0), item(3, "Oil", 1.5)};
    // Only lines with stock back are named, so Rice is dropped. A whole quantity prints bare, a
    // fraction with two decimals.
    auto row = BillTexts::stockRowOf(r);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->back);
    EXPECT_EQ(row->text, QStringLiteral("Sugar ×2, Oil ×1.50"));
    r.items = {item(1, "Sugar", 0), item(std::nullopt, "Bag", 0), item(2, "Rice", 0)};
    // With nothing back, the row names the products that stayed out, without quantities. Bag has
    // no product, so it is not listed.
    row = BillTexts::stockRowOf(r);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->back);
    EXPECT_EQ(row->text, QStringLiteral("Sugar, Rice"));
    r.items = {item(std::nullopt, "Bag", 0)};
    // No line has a product, so there is nothing to name and no row at all.
    EXPECT_FALSE(BillTexts::stockRowOf(r));
}
