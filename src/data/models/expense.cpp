/*
 * Turns expense rows into Expense values and back, and derives a profit statement's figures from
 * sums it already holds. Margin and net profit both start from the gross profit already rounded to
 * paise.
 */
#include "data/models/expense.h"

#include "data/models/row_read.h"
#include "utils/iso_time.h"
#include "utils/money.h"
#include "utils/z_format.h"

Expense Expense::fromMap(const Row& row) {
    Expense e;
    e.id = readOptInt(row, "id");
    e.spentOn = readTime(row, "spent_on");
    e.category = readTextOr(row, "category", QStringLiteral("Other"));
    e.amount = readReal(row, "amount");
    e.method = readTextOr(row, "method", QStringLiteral("cash"));
    e.note = readNonBlank(row, "note");
    e.staff = readText(row, "staff");
    e.status = readTextOr(row, "status", QStringLiteral("active"));
    e.createdAt = readOptTime(row, "created_at");
    return e;
}

Row Expense::toMap() const {
    return Row{
        {"id", id},
        {"spent_on", ZFormat::iso(spentOn)},
        {"category", category},
        {"amount", amount},
        {"method", method},
        {"note", note},
        {"staff", staff},
        {"status", status},
        {"created_at", createdAt ? isoString(*createdAt) : isoNow()},
    };
}

double ProfitStatement::grossProfit() const { return r2((sales - returns) - (cost - returnCost)); }

double ProfitStatement::margin() const {
    const double net = sales - returns;
    // Sales 1000, returns 200, cost 500 and returnCost 100 give net 800, gross 400 and a margin of
    // 50.
    return net > 0 ? grossProfit() / net * 100.0 : 0.0;
}

double ProfitStatement::netProfit() const { return r2(grossProfit() - expenses); }
