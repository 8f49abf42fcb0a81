/*
 * Checks the expense record and the profit arithmetic on values in memory, with no database. Rows
 * go through fromMap and toMap, which must accept missing or unreadable columns on the way in and
 * write a fixed set of columns on the way out. The row helpers change one column of a fresh good
 * row, so a failing case points to that column. The profit tests set the sums by hand and check
 * only what is derived from them.
 */
#include "data/models/expense.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace expense_record_test {

// Dereferences the parsed time unchecked, so the text must be one that parseIso can read.
QDateTime at(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

// A row as the table holds it, with one column replaced or taken away.
Row fullRow() {
    // The note has spaces at both ends to show whether reading trims it. The columns uid, ver and
    // ver_dev belong to the table's row but are not among those toMap writes.
    return Row{{"id", qint64(7)},           {"uid", "0123456789abcdef0123456789abcdef"},
               {"spent_on", "2025-03-05"},  {"category", "Rent"},
               {"amount", 12000.5},         {"method", "upi"},
               {"note", "  March rent "},   {"staff", "Ravi"},
               {"status", "active"},        {"created_at", "2025-03-05T09:30:00.000"},
               {"ver", qint64(4)},          {"ver_dev", "aaaaaaaaaaaa"}};
}

// Passing nullptr leaves the column in place with a null in it, which is a different case from a
// column that is absent.
Row with(const char* column, const SqlValue& value) {
    Row r = fullRow();
    r.set(QString::fromLatin1(column), value);
    return r;
}

// The column is gone from the row, as when a query did not select it.
Row without(const char* column) {
    Row r = fullRow();
    r.remove(QString::fromLatin1(column));
    return r;
}

TEST(Expense, ReadsAFullRow) {
    const Expense e = Expense::fromMap(fullRow());
    EXPECT_EQ(e.id, 7);
    // The column holds a day only, which reads as the midnight that begins it.
    EXPECT_EQ(e.spentOn, at("2025-03-05T00:00:00.000"));
    EXPECT_EQ(e.category, "Rent");
    EXPECT_DOUBLE_EQ(e.amount, 12000.5);
    EXPECT_EQ(e.method, "upi");
    EXPECT_EQ(e.note, "  March rent ");  // a note with text stays untrimmed
    EXPECT_EQ(e.staff, "Ravi");
    EXPECT_EQ(e.status, "active");
    EXPECT_EQ(e.createdAt, at("2025-03-05T09:30:00.000"));
}

TEST(Expense, ReadsMissingAndBadColumnsTolerantly) {
    struct Case {
        const char* name;
        Row row;
        std::function<void(const Expense&)> check;
    };
    // Allows ten minutes either way, since the clock moves on between the reading and the check.
    const auto isNow = [](const QDateTime& t) {
        return std::abs(t.secsTo(QDateTime::currentDateTime())) < 600;
    };
    // A day that can't be read becomes the present time, while an unreadable created_at stays
    // empty. 2025-02-30 has the right shape but is no date, and must not roll over into March.
    const Case cases[] = {
        {"no day", without("spent_on"), [&](const Expense& e) { EXPECT_TRUE(isNow(e.spentOn)); }},
        {"unreadable day", with("spent_on", "next Tuesday"), [&](const Expense& e) { EXPECT_TRUE(isNow(e.spentOn)); }},
        {"impossible day", with("spent_on", "2025-02-30"), [&](const Expense& e) { EXPECT_TRUE(isNow(e.spentOn)); }},
        {"no category", without("category"), [](const Expense& e) { EXPECT_EQ(e.category, "Other"); }},
        {"no amount", without("amount"), [](const Expense& e) { EXPECT_DOUBLE_EQ(e.amount, 0); }},
        {"amount as text", with("amount", "250.75"), [](const Expense& e) { EXPECT_DOUBLE_EQ(e.amount, 250.75); }},
        {"amount not a number", with("amount", "lots"), [](const Expense& e) { EXPECT_DOUBLE_EQ(e.amount, 0); }},
        {"no method", with("method", nullptr), [](const Expense& e) { EXPECT_EQ(e.method, "cash"); }},
        {"blank note", with("note", " \t "), [](const Expense& e) { EXPECT_FALSE(e.note.has_value()); }},
        {"empty note", with("note", ""), [](const Expense& e) { EXPECT_FALSE(e.note.has_value()); }},
        {"no staff", without("staff"), [](const Expense& e) { EXPECT_FALSE(e.staff.has_value()); }},
        {"no status", without("status"), [](const Expense& e) { EXPECT_EQ(e.status, "active"); }},
        {"void", with("status", "void"), [](const Expense& e) { EXPECT_TRUE(e.isVoid()); }},
        {"unreadable created_at", with("created_at", "soon"),
         [](const Expense& e) { EXPECT_FALSE(e.createdAt.has_value()); }},
        {"no id", without("id"), [](const Expense& e) { EXPECT_FALSE(e.id.has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Expense::fromMap(c.row));
    }
}

TEST(Expense, WritesNineColumnsWithTheDayKey) {
    Expense e = Expense::fromMap(fullRow());
    // The last instant of the month: the day key must still be 31 March, not rounded or shifted
    // into April.
    e.spentOn = at("2025-03-31T23:59:59.999");
    const Row row = e.toMap();
    EXPECT_EQ(row.columns(), (QStringList{"id", "spent_on", "category", "amount", "method", "note", "staff", "status",
                                          "created_at"}));
    EXPECT_EQ(row["spent_on"].toText(), "2025-03-31");
    EXPECT_EQ(row["created_at"].toText(), "2025-03-05T09:30:00.000");
    // Compared with a second pass and not with e itself, because the day key drops the time and
    // 23:59:59.999 would read back as midnight.
    EXPECT_EQ(Expense::fromMap(row), Expense::fromMap(e.toMap()));

    // A new expense stamps its first save now; no note and no staff are null.
    Expense fresh;
    fresh.note.reset();
    const Row r = fresh.toMap();
    EXPECT_TRUE(r["id"].isNull());
    EXPECT_TRUE(r["note"].isNull());
    EXPECT_TRUE(r["staff"].isNull());
    const auto created = parseIso(r["created_at"].toText());
    ASSERT_TRUE(created.has_value());
    EXPECT_LT(std::abs(created->secsTo(QDateTime::currentDateTime())), 600);
}

TEST(ProfitStatement, GrossProfitAndMargin) {
    struct Case {
        double sales, returns, cost, returnCost, gross, margin;
    };
    // The first row in full: 1000 - 100 leaves 900, 600 - 60 leaves 540, so the gross profit is
    // 360 and the margin 360 / 900 = 40%. In the last, 0.1 less a cost of 0.2 is -0.1, a margin of
    // -100%: a loss has a margin as long as the net sales are above zero.
    const Case cases[] = {
        {1000, 100, 600, 60, 360, 40},        // 900 net, 540 cost
        {100, 300, 50, 0, -250, 0},           // returns above sales: no margin
        {100, 100, 0, 0, 0, 0},               // nothing left after returns
        {0, 0, 0, 0, 0, 0},                   // an empty month
        {0.1, 0, 0.3, 0.1, -0.1, -100},       // paise stay paise
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sales);
        ProfitStatement s;
        s.sales = c.sales;
        s.returns = c.returns;
        s.cost = c.cost;
        s.returnCost = c.returnCost;
        // The same in every case, so the net profit must be 20 below the gross one while the
        // margin stays free of expenses.
        s.expenses = 20;
        EXPECT_DOUBLE_EQ(s.grossProfit(), c.gross);
        EXPECT_NEAR(s.margin(), c.margin, 1e-9);
        EXPECT_DOUBLE_EQ(s.netProfit(), c.gross - 20);
    }
}

}  // namespace expense_record_test
