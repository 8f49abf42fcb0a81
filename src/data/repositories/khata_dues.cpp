#include "data/repositories/khata_dues.h"

#include "data/db/executor.h"
#include "utils/money.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <numeric>

namespace {

// An open bill: live, the current version, and leaving something unpaid (idx_sales_open
// holds just these, by customer and time).
const QString kOpenBill = QStringLiteral("status != 'void' AND replaced_by IS NULL AND total - paid_amount > 0.009");
const QString kOpenBillHere =
    QStringLiteral("sales.status != 'void' AND sales.replaced_by IS NULL AND sales.total - sales.paid_amount > 0.009");
// What a bill's live returns refunded to the khata.
const QString kKhataRefunds = QStringLiteral(
    "(SELECT TOTAL(r.total) FROM returns r WHERE r.sale_id = sales.id AND r.status != 'void' AND r.refund_method = 'khata')");

// A bill's own due, as Sale::dueAfterReturns gives it from the figures read.
double debtOwnDue(double total, double paid, double khataReturns) {
    return Sale::dueAfterReturns(total, paid, r2(khataReturns));
}

bool owesOwnDue(const Sale& bill) {
    return bill.customerId && !bill.isVoid() && !bill.isEarlierVersion() &&
           owedAmount(Sale::dueAfterReturns(bill.total, bill.paidAmount, bill.khataReturns));
}

// What of a due the balance covers as a bill shows it: to paise, nothing unless owed.
double coveredAsShown(double covered) { return owedAmount(covered) ? r2(covered) : 0.0; }

// Each customer's debts with their balance, for the customers that `customers` gives as
// (c, since) rows: every debt of theirs at or after `since`, customers whose balance is
// not owed left out (none of their bills asks for anything). A bill debt also says whether
// `picked` (an expression on "sales") holds for it. args: those of `customers`, then those
// of `picked`.
struct CustomerDebts {
    double balance = 0;
    QList<KhataDues::Debt> debts;
    QList<bool> picked;
};

QHash<qint64, CustomerDebts> customerDebtsOf(Executor& ex, const QString& customers, const QString& picked, const SqlArgs& args) {
    const QString sql =
        QStringLiteral(
            "WITH k AS (%1), kb AS (SELECT k.c AS c, k.since AS since, kk.balance AS b FROM k JOIN customer_khata kk "
            "ON kk.customer_id = k.c WHERE kk.balance - 0.009 > 1e-9) "
            "SELECT kb.c, kb.b, sales.created_at, 0, sales.id, sales.total, sales.paid_amount, %2, (%3) "
            "FROM kb JOIN sales INDEXED BY idx_sales_open ON sales.customer_id = kb.c AND sales.created_at >= kb.since "
            "WHERE %4 UNION ALL "
            "SELECT kb.c, kb.b, e.created_at, 1, e.id, e.amount, 0, 0, 0 FROM kb JOIN credit_entries e INDEXED BY "
            "idx_credit_unbilled ON e.customer_id = kb.c AND e.created_at >= kb.since "
            "WHERE e.type = 'credit' AND e.sale_id IS NULL")
            .arg(customers, kKhataRefunds, picked, kOpenBillHere);
    QHash<qint64, CustomerDebts> out;
    Cursor c = ex.prepare(sql);
    c.bindAll(args);
    while (c.step()) {
        const bool credit = c.column(3).toInt() != 0;
        const double due = credit ? c.column(5).toReal()
                                  : debtOwnDue(c.column(5).toReal(), c.column(6).toReal(), c.column(7).toReal());
        if (!owedAmount(due)) continue;
        CustomerDebts& mine = out[c.column(0).toInt()];
        mine.balance = r2(c.column(1).toReal());
        mine.debts.append({c.column(2).toText(), credit, c.column(4).toInt(), due});
        mine.picked.append(!credit && c.column(8).toInt() != 0);
    }
    return out;
}

// Calls fn(bill id, what the balance covers of it, picked) for each bill debt read.
void eachBillCovered(const QHash<qint64, CustomerDebts>& customers,
                     const std::function<void(qint64, double, bool)>& fn) {
    for (const CustomerDebts& mine : customers) {
        const QList<double> covered = KhataDues::allocate(mine.balance, mine.debts);
        for (qsizetype i = 0; i < mine.debts.size(); ++i)
            if (!mine.debts[i].credit) fn(mine.debts[i].id, covered[i], mine.picked[i]);
    }
}

QString jsonIdList(const QList<qint64>& ids) {
    QStringList parts;
    parts.reserve(ids.size());
    for (const qint64 id : ids) parts << QString::number(id);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

}  // namespace

namespace KhataDues {

QList<double> allocate(double balance, const QList<Debt>& debts) {
    QList<qsizetype> order(debts.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Debt& x = debts[a];
        const Debt& y = debts[b];
        if (x.at != y.at) return x.at < y.at;
        if (x.credit != y.credit) return !x.credit;
        return x.id < y.id;
    });
    QList<double> out(debts.size(), 0.0);
    double left = balance;
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        const Debt& d = debts[*it];
        out[*it] = std::clamp(left, 0.0, std::max(d.due, 0.0));
        left -= d.due;
    }
    return out;
}

void settle(Executor& ex, QList<Sale>& bills) {
    QList<qint64> stored;
    for (Sale& bill : bills) {
        bill.khataSettled = 0;
        if (owesOwnDue(bill) && bill.id) stored.append(*bill.id);
    }
    QHash<qint64, double> covered;
    if (!stored.isEmpty()) {
        const QHash<qint64, CustomerDebts> debts = customerDebtsOf(
            ex,
            QStringLiteral("SELECT customer_id AS c, MIN(created_at) AS since FROM sales WHERE id IN (SELECT value FROM "
                           "json_each(?)) AND customer_id IS NOT NULL GROUP BY customer_id"),
            QStringLiteral("0"), {jsonIdList(stored)});
        eachBillCovered(debts, [&](qint64 id, double part, bool) { covered.insert(id, part); });
    }
    for (Sale& bill : bills) {
        if (!owesOwnDue(bill)) continue;
        const double own = Sale::dueAfterReturns(bill.total, bill.paidAmount, bill.khataReturns);
        double part = 0;
        if (bill.id) {
            part = covered.value(*bill.id, 0.0);
        } else {
            // Being saved: the newest debt, its due not yet in the balance read.
            const double balance = r2(
                ex.scalar(QStringLiteral("SELECT balance FROM customer_khata WHERE customer_id = ?"), {*bill.customerId})
                    .toReal());
            part = std::clamp(balance + own, 0.0, own);
        }
        bill.khataSettled = r2(own - coveredAsShown(part));
    }
}

void settle(Executor& ex, Sale& bill) {
    QList<Sale> one{bill};
    settle(ex, one);
    bill.khataSettled = one.first().khataSettled;
}

double totalDue(Executor& ex, const QString& where, const SqlArgs& args) {
    // Bills without a customer keep their own dues.
    MoneySum sum;
    sum.add(ex.scalar(QStringLiteral("SELECT TOTAL(CASE WHEN d - 0.009 > 1e-9 THEN d END) FROM (SELECT "
                                     "MAX(total - paid_amount, 0) - %1 AS d FROM sales WHERE customer_id IS NULL AND "
                                     "%2 AND (%3))")
                          .arg(kKhataRefunds, kOpenBill, where),
                      args)
                .toReal());
    SqlArgs both = args;
    both << args;
    const QHash<qint64, CustomerDebts> debts = customerDebtsOf(
        ex,
        QStringLiteral("SELECT customer_id AS c, MIN(created_at) AS since FROM sales WHERE customer_id IS NOT NULL AND "
                       "%1 AND (%2) GROUP BY customer_id")
            .arg(kOpenBill, where),
        where, both);
    eachBillCovered(debts, [&](qint64, double part, bool picked) {
        if (picked) sum.add(coveredAsShown(part));
    });
    return r2(sum.value());
}

}  // namespace KhataDues
