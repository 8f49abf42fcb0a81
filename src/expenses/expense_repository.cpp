/*
 * Reads and writes the expenses table and works out the profit statement of a period. save and
 * cancel both end in writeExpense, which hands the row to putMasterRow together with its journal
 * operation. statement gathers sales, cost of goods, returns and expenses with separate queries
 * over the same half-open period, and months calls it once per calendar month. Methods keep no
 * state and work on the executor they are given, so the caller decides which task they share.
 */
#include "expenses/expense_repository.h"

#include "data/db/executor.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/row_read.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "data/repositories/write_parts.h"
#include "utils/money.h"
#include "utils/z_format.h"

namespace {

// Writes the row as save describes it, without checking the figures.
qint64 writeExpense(Executor& ex, const Expense& expense) {
    Row row = expense.toMap();
    // The id travels as its own argument, which tells putMasterRow whether to insert or rewrite.
    row.remove(QStringLiteral("id"));
    if (expense.id) row.remove(QStringLiteral("created_at"));  // an edit keeps the first save's time
    return putMasterRow(ex, QStringLiteral("expenses"), row, expense.id, QStringLiteral("This expense is no longer here."),
                        SyncOp::expPut, &SyncRows::expense);
}

// The one number of a query's first row; 0 when it is missing.
double statementSum(Executor& ex, const QString& sql, const SqlArgs& args) { return r2(readReal(ex.scalar(sql, args))); }

}  // namespace

QList<Expense> ExpenseRepository::list(Executor& ex, const QDateTime& from, const QDateTime& to) {
    QList<Expense> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT * FROM expenses WHERE spent_on >= ? AND spent_on < ? "
                                                  "AND status = 'active' ORDER BY spent_on DESC, id DESC"),
                                   {ZFormat::iso(from), ZFormat::iso(to)}))
        out.append(Expense::fromMap(row));
    return out;
}

// Categories used equally often come in no fixed order.
QStringList ExpenseRepository::usedCategories(Executor& ex) {
    QStringList out;
    for (const Row& row : ex.query(QStringLiteral("SELECT category, COUNT(*) AS n FROM expenses WHERE status = 'active' "
                                                  "GROUP BY category ORDER BY n DESC LIMIT 20")))
        out.append(readTextOr(row, "category", QString()));
    return out;
}

qint64 ExpenseRepository::save(Executor& ex, const Expense& expense) {
    RecordChecks::expense(expense);
    return writeExpense(ex, expense);
}

// Skips RecordChecks, so an expense whose figures would be refused today can still be cancelled.
// The whole record is written, not just the status: pass the expense as it is stored, or its other
// fields change too.
qint64 ExpenseRepository::cancel(Executor& ex, const Expense& expense) {
    if (!expense.id) throw RecordRefused(QStringLiteral("This expense was never saved."));
    Expense cancelled = expense;
    cancelled.status = QStringLiteral("void");
    return writeExpense(ex, cancelled);
}

ProfitStatement ExpenseRepository::statement(Executor& ex, const QDateTime& from, const QDateTime& to) {
    ProfitStatement out;
    out.month = from;

    const PeriodWhere bills = livePeriod(from, to, std::nullopt);
    // Sales are counted without GST: a GST bill of 118 with a taxable amount of 100 adds 100,
    // while a bill without GST adds its total. COALESCE turns a period without bills into 0.
    out.sales = statementSum(ex,
                      QStringLiteral("SELECT COALESCE(SUM(CASE WHEN gst_applied = 1 THEN taxable_amount ELSE total END), "
                                     "0) AS sales FROM sales WHERE ") +
                          bills.sql,
                      bills.args);

    // The same period again, with its columns prefixed, because the query below joins tables that
    // could share column names.
    const PeriodWhere lines = livePeriod(from, to, std::nullopt, QStringLiteral("s."));
    // Each line costs what was saved on it, else the product's present cost, else 0: 2 units
    // without a saved cost, of a product costing 30, add 60. The LEFT JOIN keeps lines that have
    // no product row. Lines with neither cost are counted in no_cost, so the statement can tell
    // that its cost is too low; open items are left out of that count.
    if (const auto row = ex.queryFirst(
            QStringLiteral("SELECT COALESCE(SUM(si.qty * COALESCE(si.cost, p.cost, 0)), 0) AS cost, "
                           "COALESCE(SUM(CASE WHEN si.is_open_item = 0 AND si.cost IS NULL AND p.cost IS NULL "
                           "THEN 1 ELSE 0 END), 0) AS no_cost "
                           "FROM sale_items si JOIN sales s ON s.id = si.sale_id "
                           "LEFT JOIN products p ON p.id = si.product_id WHERE ") +
                lines.sql,
            lines.args)) {
        out.cost = r2(readReal(*row, "cost"));
        out.noCost = int(readInt(*row, "no_cost"));
    }

    // The condition built for sales is reused here, so the returns table must have the columns
    // that livePeriod names. A taxable amount above zero decides whether a return counts without
    // GST.
    out.returns = statementSum(ex,
                        QStringLiteral("SELECT COALESCE(SUM(CASE WHEN taxable_amount > 0 THEN taxable_amount ELSE total "
                                       "END), 0) AS returns FROM returns WHERE ") +
                            bills.sql,
                        bills.args);

    const PeriodWhere back = livePeriod(from, to, std::nullopt, QStringLiteral("x."));
    // Only goods that went back into stock give their cost back; for the others the shop still
    // bears it. The cost is the product's present one, so it can differ from the cost saved on the
    // bill line.
    out.returnCost = statementSum(ex,
                           QStringLiteral("SELECT COALESCE(SUM(ri.qty * COALESCE(p.cost, 0)), 0) AS cost "
                                          "FROM return_items ri JOIN returns x ON x.id = ri.return_id "
                                          "LEFT JOIN products p ON p.id = ri.product_id WHERE ") +
                               back.sql + QStringLiteral(" AND ri.stock_delta > 0"),
                           back.args);

    // Adds the unrounded amounts and rounds once at the end, so the total may differ by a paisa
    // from the sum of the rounded categories.
    double spent = 0;
    for (const Row& row : ex.query(QStringLiteral("SELECT category, COALESCE(SUM(amount), 0) AS amount FROM expenses "
                                                  "WHERE status = 'active' AND spent_on >= ? AND spent_on < ? "
                                                  "GROUP BY category ORDER BY amount DESC"),
                                   {ZFormat::iso(from), ZFormat::iso(to)})) {
        const double amount = readReal(row, "amount");
        out.byCategory.append({readTextOr(row, "category", QString()), r2(amount)});
        spent += amount;
    }
    out.expenses = r2(spent);
    return out;
}

QList<ProfitStatement> ExpenseRepository::months(Executor& ex, QDate day) {
    // Counting from the 1st keeps addMonths from shortening a day such as the 31st. For any day in
    // March the loop runs from 1 October to 1 March.
    const QDate first(day.year(), day.month(), 1);
    QList<ProfitStatement> out;
    for (int n = 5; n >= 0; --n) {
        const QDate start = first.addMonths(-n);
        // Each month ends exactly where the next begins, and the end is excluded, so nothing is
        // counted twice or lost between months.
        out.append(statement(ex, QDateTime(start, QTime(0, 0)), QDateTime(start.addMonths(1), QTime(0, 0))));
    }
    return out;
}
