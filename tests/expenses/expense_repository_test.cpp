/*
 * Runs the expense repository against a temporary shop: expenses, bills and returns are written
 * through the repositories, then statements, lists, raw rows and journal ops are read back and
 * compared with sums worked out by hand. Each test opens its own TempShop and works inside one
 * sync callback, on the executor it is handed. The order of set-up matters where the journal is
 * counted: rows saved before startSync leave nothing in sync_ops, so each expected op belongs to a
 * step after it. Amounts are picked so that counting a wrong row, day or cost changes the sum.
 */
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "expenses/expense_repository.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <ostream>

// Shown by gtest when a statement differs.
void PrintTo(const ProfitStatement& s, std::ostream* os) {
    *os << "{" << isoString(s.month).toStdString() << " sales " << s.sales << " returns " << s.returns << " cost "
        << s.cost << " returnCost " << s.returnCost << " expenses " << s.expenses << " noCost " << s.noCost << " [";
    // Printed in the list's own order, because the tests compare that order as well as the
    // amounts.
    for (const auto& [category, amount] : s.byCategory) *os << category.toStdString() << ": " << amount << "; ";
    *os << "]}";
}

namespace expense_repository_test {

using SalesSeed::at;
using SalesSeed::backLine;
using SalesSeed::billDraft;
using SalesSeed::billLine;
using SalesSeed::looseLine;
using SalesSeed::plainSettings;
using SalesSeed::returnDraft;
using SalesSeed::saveBill;
using ShopSeed::count;
using ShopSeed::ops;
using ShopSeed::product;
using Json = nlohmann::ordered_json;

// Builds a draft without saving it. It has no id, so a save adds a row; a test that wants an edit
// sets the id of a saved row on it first.
Expense expense(const char* day, const char* category, double amount, const char* method = "cash") {
    Expense e;
    e.spentOn = at(day);
    e.category = QString::fromLatin1(category);
    e.amount = amount;
    e.method = QString::fromLatin1(method);
    return e;
}

// Returns the id of the new row, which a test needs to read the raw row back or to cancel the
// expense later.
qint64 saveExpense(Executor& ex, const char* day, const char* category, double amount) {
    return ExpenseRepository::save(ex, expense(day, category, amount));
}

// The range includes its start and leaves out its end, so 1 April at midnight already belongs to
// the next month.
ProfitStatement march(Executor& ex) {
    return ExpenseRepository::statement(ex, at("2025-03-01T00:00:00.000"), at("2025-04-01T00:00:00.000"));
}

// Writes the product row directly and touches no bill. Lines already sold keep the cost they were
// saved with, which lets a test tell a line's own cost from the product's present one.
void setCost(Executor& ex, qint64 productId, double cost) {
    ex.execute(QStringLiteral("UPDATE products SET cost = ? WHERE id = ?"), {cost, productId});
}

// Reads the raw row with no filter on status, so a cancelled expense is still found. It is empty
// when the id has no row; callers dereference it and must pass an id that was saved.
std::optional<Row> rowOf(Executor& ex, qint64 id) {
    return ex.queryFirst(QStringLiteral("SELECT * FROM expenses WHERE id = ?"), {id});
}

TEST(ExpenseRepository, MonthStatementCountsWhatTheMonthEarned) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 100.0, 40.0);
        const qint64 dal = product(ex, "Dal", true, 100.0);
        const qint64 soap = product(ex, "Soap", true, 100.0);

        // A GST bill: its taxable value counts, and its line keeps the cost of 40 it was sold at.
        Sale gst = billDraft({billLine(rice, "Rice", 50, 2)}, std::nullopt, std::nullopt, "2025-03-05T10:00:00.000");
        // Two at 50 make 100 before tax; 5% adds 5, split into 2.5 and 2.5. The customer pays 105,
        // but 5 of it is tax, so counting the total instead of the taxable value would make the
        // month's sales 305.
        gst.items[0].gstRate = 5;
        gst.gstApplied = true;
        gst.pricesIncludeTax = false;
        gst.taxableAmount = 100;
        gst.taxCgst = 2.5;
        gst.taxSgst = 2.5;
        gst.total = gst.paidAmount = gst.cashAmount = 105;
        const Sale gstBill = saveBill(ex, gst);

        // A bill without GST, discounted to 200: its total counts. Dal has no cost when sold
        // and gets one later; Soap never has one; the open item has none and is no product.
        Sale plain = billDraft({billLine(dal, "Dal", 60, 3), billLine(soap, "Soap", 25, 1),
                                billLine(std::nullopt, "Packing", 10, 1)},
                               std::nullopt, std::nullopt, "2025-03-10T12:00:00.000");
        // 3 x 60 + 25 + 10 is 215, and the discount of 15 brings it to 200. No taxable value is
        // set here, which is what makes the statement take the total.
        plain.discount = 15;
        plain.total = plain.paidAmount = plain.cashAmount = 200;
        const Sale plainBill = saveBill(ex, plain);

        // Ten of Rice at 50, cancelled straight away. If a void bill still counted, sales would
        // rise by 500 and cost by 10 x 40 = 400.
        const Sale cancelled =
            saveBill(ex, billDraft({billLine(rice, "Rice", 50, 10)}, std::nullopt, std::nullopt, "2025-03-12T09:00:00.000"));
        SalesRepository::voidSale(ex, *cancelled.id);

        // Both costs must change after the bills are saved and before the returns are made. Had
        // Rice cost 45 at the sale, its line would have kept 45 and the month's cost would be 180;
        // had Dal cost 30 then, the sum would stay 170 but no longer show the fallback to the
        // present cost.
        setCost(ex, dal, 30);   // present cost of a line sold without one
        setCost(ex, rice, 45);  // a line's own cost wins over the present one

        // Returns: one against the plain bill (taxable 0, so its total counts) with Dal back on
        // the shelf and Soap not; one against the GST bill (its taxable value counts) with Rice
        // back on the shelf at its present cost.
        const SaleReturn plainBack = ReturnRepository::create(
            ex, returnDraft(plainBill.id, {backLine(0, 1, true), backLine(1, 1, false)}, RefundMethod::cash,
                            std::nullopt, "2025-03-15T11:00:00.000"),
            plainSettings());
        const SaleReturn gstBack = ReturnRepository::create(
            ex, returnDraft(gstBill.id, {backLine(0, 1, true)}, RefundMethod::cash, std::nullopt, "2025-03-20T11:00:00.000"),
            plainSettings());
        // These four check the set-up, not the statement. The first return must have no taxable
        // value, so that its total is used; the second needs a taxable value below its total, or
        // the sums below could not show which of the two was taken.
        ASSERT_DOUBLE_EQ(plainBack.taxableAmount, 0);
        ASSERT_GT(plainBack.total, 0);
        ASSERT_DOUBLE_EQ(gstBack.taxableAmount, 50);
        ASSERT_GT(gstBack.total, gstBack.taxableAmount);

        saveExpense(ex, "2025-03-01", "Rent", 5000);
        saveExpense(ex, "2025-03-15", "Salaries", 2500);
        saveExpense(ex, "2025-03-31", "Salaries", 3000);
        // Cancelled through the repository with the record read back from its row. At 9000 it
        // would be the largest category and lift the expenses to 19500 if void rows were counted.
        const qint64 power = saveExpense(ex, "2025-03-10", "Electricity", 9000);
        ExpenseRepository::cancel(ex, Expense::fromMap(*rowOf(ex, power)));
        ASSERT_EQ(rowOf(ex, power)->value("status").toText(), "void");
        // The first day outside the range. It shares its category with the Rent of 1 March, so a
        // slip at the border would show as Rent 10000.
        saveExpense(ex, "2025-04-01", "Rent", 5000);

        const ProfitStatement s = march(ex);
        EXPECT_EQ(s.month, at("2025-03-01T00:00:00.000"));
        EXPECT_DOUBLE_EQ(s.sales, 300);                  // 100 taxable + 200 total
        EXPECT_DOUBLE_EQ(s.cost, 170);                   // 2 x 40 + 3 x 30 + 0 + 0
        EXPECT_EQ(s.noCost, 1);                          // Soap only
        EXPECT_DOUBLE_EQ(s.returns, r2(plainBack.total + 50));
        EXPECT_DOUBLE_EQ(s.returnCost, 75);              // 1 x 30 + 1 x 45; Soap stayed off the shelf
        EXPECT_DOUBLE_EQ(s.expenses, 10500);
        using Cat = std::pair<QString, double>;
        // The largest sum comes first: Salaries add up to 2500 + 3000 = 5500 and pass Rent at
        // 5000, though Rent was saved first and is earlier in the alphabet.
        EXPECT_EQ(s.byCategory, (QList<Cat>{{"Salaries", 5500}, {"Rent", 5000}}));
        // The refund of the plain bill carries a share of its discount, so what remains of the
        // sales is worked from the statement's own returns, already checked above. The 95 below is
        // the cost of 170 less the 75 that came back to the shelf.
        const double net = 300 - s.returns;
        EXPECT_DOUBLE_EQ(s.grossProfit(), r2(net - 95));
        EXPECT_NEAR(s.margin(), r2(net - 95) / net * 100, 1e-9);
        EXPECT_DOUBLE_EQ(s.netProfit(), r2(s.grossProfit() - 10500));
    });
}

TEST(ExpenseRepository, MonthEndsAtLocalMidnight) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Two pairs of instants, each a millisecond apart across a border of March. Every bill is
        // worth 10, so the sales give the number of bills counted: 20 means two.
        for (const char* when : {"2025-02-28T23:59:59.999", "2025-03-01T00:00:00.000", "2025-03-31T23:59:59.999",
                                 "2025-04-01T00:00:00.000"})
            saveBill(ex, billDraft({billLine(std::nullopt, QString::fromLatin1(when), 10, 1)}, std::nullopt,
                                   std::nullopt, when));
        // The amounts are powers of two, so the sum names the days that were counted: 6 can only
        // be 2 + 4, the first and the last day of March.
        saveExpense(ex, "2025-02-28", "Rent", 1);
        saveExpense(ex, "2025-03-01", "Rent", 2);
        saveExpense(ex, "2025-03-31", "Rent", 4);
        saveExpense(ex, "2025-04-01", "Rent", 8);
        const ProfitStatement s = march(ex);
        EXPECT_DOUBLE_EQ(s.sales, 20);  // the first and the last instant of March
        EXPECT_DOUBLE_EQ(s.expenses, 6);
    });
}

TEST(ExpenseRepository, ReturnsAboveSalesAndAnEmptyMonth) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        saveBill(ex, billDraft({billLine(std::nullopt, "Tea", 100, 1)}, std::nullopt, std::nullopt,
                               "2025-03-03T10:00:00.000"));
        // A return without a bill, of an item that is no product. It is the way to get refunds
        // above the month's sales: 100 sold less 300 returned leaves -200, and with nothing
        // positive to divide by the margin is 0.
        ReturnRepository::create(ex,
                                 returnDraft(std::nullopt, {looseLine(std::nullopt, "Cooker", 300, 1)}, RefundMethod::cash,
                                             std::nullopt, "2025-03-04T10:00:00.000"),
                                 plainSettings());
        const ProfitStatement s = march(ex);
        EXPECT_DOUBLE_EQ(s.sales, 100);
        EXPECT_DOUBLE_EQ(s.returns, 300);
        EXPECT_DOUBLE_EQ(s.grossProfit(), -200);
        EXPECT_DOUBLE_EQ(s.margin(), 0);

        // Only the month is filled in and the other fields keep their defaults. A month without
        // rows must compare equal to that, with zero sums and no categories.
        ProfitStatement empty;
        empty.month = at("2025-05-01T00:00:00.000");
        EXPECT_EQ(ExpenseRepository::statement(ex, empty.month, at("2025-06-01T00:00:00.000")), empty);
        EXPECT_DOUBLE_EQ(empty.margin(), 0);
    });
}

TEST(ExpenseRepository, SixMonthsAcrossTheYearEnd) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Bills on both sides of the borders that the two windows below share or differ by. The
        // one of 30 September falls just before the first window but inside the second, and the
        // one of 1 April is outside both.
        for (const char* when : {"2024-09-30T23:59:59.999", "2024-10-01T00:00:00.000", "2024-12-31T23:00:00.000",
                                 "2025-01-01T00:00:00.000", "2025-03-31T23:59:59.999", "2025-04-01T00:00:00.000"})
            saveBill(ex, billDraft({billLine(std::nullopt, "Tea", 10, 1)}, std::nullopt, std::nullopt, when));

        struct Case {
            QDate day;
            // Runs in step with sales, oldest month first; the month of the given day is the last
            // of the six.
            QList<const char*> starts;
            QList<double> sales;
        };
        // The second day is a 31st on purpose: September and November have no such day, so the
        // months must be counted from their first day, not by stepping back from the day given.
        const Case cases[] = {
            {QDate(2025, 3, 17),
             {"2024-10-01", "2024-11-01", "2024-12-01", "2025-01-01", "2025-02-01", "2025-03-01"},
             {10, 0, 10, 10, 0, 10}},
            {QDate(2025, 1, 31),
             {"2024-08-01", "2024-09-01", "2024-10-01", "2024-11-01", "2024-12-01", "2025-01-01"},
             {0, 10, 10, 0, 10, 10}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
            const QList<ProfitStatement> months = ExpenseRepository::months(ex, c.day);
            // Stops the case here if the length differs, since the loop uses the same index for
            // the expected lists of six.
            ASSERT_EQ(months.size(), 6);
            for (qsizetype i = 0; i < months.size(); ++i) {
                EXPECT_EQ(months[i].month, QDateTime(QDate::fromString(QString::fromLatin1(c.starts[i]), Qt::ISODate),
                                                     QTime(0, 0)));
                EXPECT_DOUBLE_EQ(months[i].sales, c.sales[i]) << i;
            }
        }
    });
}

TEST(ExpenseRepository, SaveJournalsOnlyWhileSyncIsOn) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        Expense e = expense("2025-03-05", "Rent", 12000, "bank");
        e.note = QStringLiteral("March");
        e.staff = QStringLiteral("Ravi");
        // Saved while sync is off. The row gets its uid at once, but its version stays 0 and no op
        // is written.
        const qint64 quiet = ExpenseRepository::save(ex, e);
        const Row row = *rowOf(ex, quiet);
        EXPECT_EQ(row["ver"].toInt(), 0);
        EXPECT_EQ(row["ver_dev"].toText(), "");
        EXPECT_EQ(row["uid"].toText().size(), 32);
        EXPECT_EQ(count(ex, "sync_ops"), 0);

        startSync(ex);
        const qint64 id = ExpenseRepository::save(ex, e);
        const Row synced = *rowOf(ex, id);
        const auto all = ops(ex);
        // One op, from the second save. Turning sync on brings no op for the row saved before it.
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0].first, "exp.put");
        const Json& p = all[0].second;
        // Compares the order of the keys too, which ordered_json keeps as they were inserted. The
        // op names the expense by its uid and carries no row id.
        EXPECT_EQ(ShopSeed::keysOf(p),
                  (std::vector<std::string>{"u", "on", "cat", "amount", "how", "note", "staff", "status", "at"}));
        EXPECT_EQ(p["u"], synced["uid"].toText().toStdString());
        EXPECT_EQ(p["on"], "2025-03-05");
        EXPECT_EQ(p["cat"], "Rent");
        EXPECT_EQ(p["amount"], 12000.0);
        EXPECT_EQ(p["how"], "bank");
        EXPECT_EQ(p["note"], "March");
        EXPECT_EQ(p["staff"], "Ravi");
        EXPECT_EQ(p["status"], "active");
        EXPECT_EQ(p["at"], synced["created_at"].toText().toStdString());
        // The save stamps the row as well as writing the op; the quiet save above left 0 and an
        // empty text in these two columns.
        EXPECT_GT(synced["ver"].toInt(), 1);
        EXPECT_EQ(synced["ver_dev"].toText(), "aaaaaaaaaaaa");
    });
}

TEST(ExpenseRepository, EditKeepsUidCreatedAtAndStaff) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        Expense e = expense("2025-03-05", "Rent", 12000);
        e.staff = QStringLiteral("Ravi");
        // A fixed time in the past, so that a save which stamped the present time over it would
        // show.
        e.createdAt = at("2025-03-05T09:00:00.000");
        const qint64 id = ExpenseRepository::save(ex, e);
        const QString uid = rowOf(ex, id)->value("uid").toText();
        // Turned on after the first save, which leaves the edit as the only op to be found at the
        // end.
        startSync(ex);

        // On an empty list value(0) gives a default Expense instead of failing, so the id is
        // checked before anything is changed.
        Expense edit = ExpenseRepository::list(ex, at("2025-03-01T00:00:00.000"), at("2025-04-01T00:00:00.000")).value(0);
        ASSERT_EQ(edit.id, id);
        edit.amount = 11000;
        edit.category = QStringLiteral("Shop rent");
        edit.spentOn = at("2025-03-06T00:00:00.000");
        edit.createdAt.reset();  // an editor that lost it must not move the first save
        EXPECT_EQ(ExpenseRepository::save(ex, edit), id);

        const Row row = *rowOf(ex, id);
        EXPECT_EQ(row["uid"].toText(), uid);
        EXPECT_EQ(row["created_at"].toText(), "2025-03-05T09:00:00.000");
        EXPECT_EQ(row["staff"].toText(), "Ravi");
        EXPECT_EQ(row["category"].toText(), "Shop rent");
        EXPECT_EQ(row["spent_on"].toText(), "2025-03-06");
        EXPECT_DOUBLE_EQ(row["amount"].toReal(), 11000);
        EXPECT_EQ(count(ex, "expenses"), 1);
        const auto all = ops(ex);
        ASSERT_EQ(all.size(), 1);
        // The edit goes out under the uid of the first save, so it is still the same expense in
        // the journal.
        EXPECT_EQ(all[0].second["u"], uid.toStdString());
        EXPECT_EQ(all[0].second["amount"], 11000.0);
    });
}

TEST(ExpenseRepository, CancelTakesTheExpenseOutOfEveryRead) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        saveExpense(ex, "2025-03-02", "Rent", 5000);
        saveExpense(ex, "2025-03-03", "Tea", 40);
        saveExpense(ex, "2025-03-04", "Tea", 60);
        const qint64 power = saveExpense(ex, "2025-03-05", "Electricity", 900);
        saveExpense(ex, "2025-03-05", "Tea", 20);
        saveExpense(ex, "2025-03-06", "Electricity", 800);
        // Ordered by how often a category is used, not by money or by date: Tea three times,
        // Electricity twice, Rent once, although Rent is the largest amount and Electricity the
        // latest entry.
        EXPECT_EQ(ExpenseRepository::usedCategories(ex), (QStringList{"Tea", "Electricity", "Rent"}));
        startSync(ex);

        QList<Expense> before = ExpenseRepository::list(ex, at("2025-03-01T00:00:00.000"), at("2025-04-01T00:00:00.000"));
        QList<qint64> order;
        for (const Expense& e : before) order << *e.id;
        // The ids follow the order of the saves above, 1 to 6. Rows 4 and 5 share 5 March, and the
        // newer one comes first.
        EXPECT_EQ(order, (QList<qint64>{6, 5, 4, 3, 2, 1}));  // latest day first, newest row first within it

        // Both indexes point into the list read before any cancel: index 2 is row 4 and index 5 is
        // row 1.
        ExpenseRepository::cancel(ex, before[2]);  // Electricity 900
        ExpenseRepository::cancel(ex, before[5]);  // Rent
        const auto after = ExpenseRepository::list(ex, at("2025-03-01T00:00:00.000"), at("2025-04-01T00:00:00.000"));
        order.clear();
        for (const Expense& e : after) order << *e.id;
        EXPECT_EQ(order, (QList<qint64>{6, 5, 3, 2}));
        EXPECT_EQ(ExpenseRepository::usedCategories(ex), (QStringList{"Tea", "Electricity"}));
        using Cat = std::pair<QString, double>;
        // With row 4 gone Electricity keeps 800, and Tea has 40 + 60 + 20 = 120, together 920.
        // Rent had one entry and drops out altogether instead of showing 0.
        EXPECT_EQ(march(ex).byCategory, (QList<Cat>{{"Electricity", 800}, {"Tea", 120}}));
        EXPECT_DOUBLE_EQ(march(ex).expenses, 920);

        const Row row = *rowOf(ex, power);
        EXPECT_EQ(row["status"].toText(), "void");
        EXPECT_DOUBLE_EQ(row["amount"].toReal(), 900);
        // Cancelling marks the row and deletes nothing: all six are still there, and the cancelled
        // one keeps its amount.
        EXPECT_EQ(count(ex, "expenses"), 6);
        const auto all = ops(ex);
        // One op for each cancel. It is the same kind of op as a save, told apart by its status.
        ASSERT_EQ(all.size(), 2);
        EXPECT_EQ(all[0].first, "exp.put");
        EXPECT_EQ(all[0].second["status"], "void");
    });
}

TEST(ExpenseRepository, RefusesBadExpensesAndWritesNothing) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Saved before sync starts, so it adds no op, and the count of 0 at the end covers the
        // refused calls alone.
        const qint64 rent = saveExpense(ex, "2025-03-02", "Rent", 5000);
        startSync(ex);
        const QString amountAbove = QStringLiteral("Enter an amount above zero.");
        struct Case {
            const char* name;
            std::function<void(Expense&)> spoil;
            QString sentence;
        };
        // Each case spoils one field of a good expense. The infinite amount is negative on
        // purpose: it must be refused as not a number, so that check has to come before the one
        // for amounts above zero.
        const Case cases[] = {
            {"NaN", [](Expense& e) { e.amount = ShopSeed::kNaN; }, "Enter the amount as a number."},
            {"infinite", [](Expense& e) { e.amount = -ShopSeed::kInf; }, "Enter the amount as a number."},
            {"zero", [](Expense& e) { e.amount = 0; }, amountAbove},
            {"below zero", [](Expense& e) { e.amount = -50; }, amountAbove},
            {"absurd", [](Expense& e) { e.amount = 5e12; },
             "This amount is too large to be right (beyond ₹1,00,00,00,000). Check it and enter it again."},
            {"blank category", [](Expense& e) { e.category = QStringLiteral("  "); },
             "Pick or type what the money was spent on."},
            {"no day", [](Expense& e) { e.spentOn = QDateTime(); }, "Pick the day of the expense."},
            {"row gone", [](Expense& e) { e.id = 999; }, "This expense is no longer here."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Every case runs as a new expense and as an edit of the Rent row. The id is set
            // before the spoiling, so the case of the missing row replaces it with 999 and is an
            // edit both times.
            for (const bool edit : {false, true}) {
                Expense e = expense("2025-03-09", "Tea", 30);
                if (edit) e.id = rent;
                c.spoil(e);
                EXPECT_EQ(ShopSeed::refusal([&] { ExpenseRepository::save(ex, e); }), c.sentence);
            }
        }
        // Cancel has two refusals of its own: a record without an id was never saved, while an id
        // without a row means the expense has gone.
        Expense unsaved = expense("2025-03-09", "Tea", 30);
        EXPECT_EQ(ShopSeed::refusal([&] { ExpenseRepository::cancel(ex, unsaved); }), "This expense was never saved.");
        unsaved.id = 999;
        EXPECT_EQ(ShopSeed::refusal([&] { ExpenseRepository::cancel(ex, unsaved); }), "This expense is no longer here.");

        // The refused edits carried other amounts than 5000, so the row's amount shows whether one
        // of them got through.
        EXPECT_EQ(count(ex, "expenses"), 1);
        EXPECT_DOUBLE_EQ(rowOf(ex, rent)->value("amount").toReal(), 5000);
        EXPECT_EQ(count(ex, "sync_ops"), 0);
    });
}

}  // namespace expense_repository_test
