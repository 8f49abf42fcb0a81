#include "data/repositories/khata_dues.h"

#include "data/db/executor.h"
#include "data/repositories/party_dues.h"
#include "utils/money.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>

namespace {

using PartyDues::coveredAsShown;
using PartyDues::jsonIdList;

// An open bill: live, the current version, and leaving something unpaid (idx_sales_owing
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

// A customer whose bills may ask for something: the time of the oldest of their bills that
// matters, and their balance, above 0.009 (the bills of any other customer ask nothing).
struct Owing {
    qint64 customer = 0;
    QString since;
    double balance = 0;
};

// Those among the customers (each with the stored time from which their bills matter) who
// owe something.
QList<Owing> owingOf(Executor& ex, const QHash<qint64, QString>& since) {
    QList<Owing> out;
    if (since.isEmpty()) return out;
    Cursor c = ex.prepare(QStringLiteral("SELECT customer_id, balance FROM customer_khata WHERE customer_id IN (SELECT "
                                         "value FROM json_each(?)) AND balance - 0.009 > 1e-9"));
    c.bindAll({jsonIdList(since.keys())});
    while (c.step()) {
        const qint64 customer = c.column(0).toInt();
        out.append({customer, since.value(customer), r2(c.column(1).toReal())});
    }
    return out;
}

// Keeps the oldest stored time of each customer's rows: (customer id, created_at) columns.
void keepOldest(QHash<qint64, QString>& since, qint64 customer, const QString& at) {
    auto it = since.find(customer);
    if (it == since.end())
        since.insert(customer, at);
    else if (at < *it)
        *it = at;
}

// Walks a customer's debts from the newest back to `since`, bills and credits without a
// bill in one order, giving the balance to them, and stops once it is spent: fn(bill id,
// what the balance covers of it) for each open bill reached; the bills not reached keep
// nothing.
void walkNewestBack(Executor& ex, const Owing& owing, const std::function<void(qint64, double)>& fn) {
    static const QString billsSql = QStringLiteral("SELECT created_at, id, total, paid_amount, %1 FROM sales INDEXED BY "
                                                   "idx_sales_owing WHERE customer_id = ? AND created_at >= ? AND %2 "
                                                   "ORDER BY created_at DESC, id DESC")
                                        .arg(kKhataRefunds, kOpenBillHere);
    static const QString creditsSql = QStringLiteral(
        "SELECT created_at, id, amount FROM credit_entries INDEXED BY idx_credit_unbilled WHERE customer_id = ? AND "
        "created_at >= ? AND type = 'credit' AND sale_id IS NULL ORDER BY created_at DESC, id DESC");
    Cursor bills = ex.prepare(billsSql);
    bills.bindAll({owing.customer, owing.since});
    Cursor credits = ex.prepare(creditsSql);
    credits.bindAll({owing.customer, owing.since});
    PartyDues::NewestBack balance(owing.balance);
    bool bill = bills.step(), credit = credits.step();
    while ((bill || credit) && !balance.spent()) {
        // Of one time, a credit comes after the bills, so before them going back.
        const bool takeCredit = credit && (!bill || credits.textBytes(0) >= bills.textBytes(0));
        if (takeCredit) {
            if (const double amount = credits.column(2).toReal(); owedAmount(amount)) balance.take(amount);
            credit = credits.step();
            continue;
        }
        const double own = debtOwnDue(bills.column(2).toReal(), bills.column(3).toReal(), bills.column(4).toReal());
        if (owedAmount(own)) fn(bills.column(1).toInt(), balance.take(own));
        bill = bills.step();
    }
}

}  // namespace

namespace KhataDues {

void settle(Executor& ex, QList<Sale>& bills) {
    // What the balances cover of each of their customers' debts since the oldest of these
    // bills (a list's bills lie close together in time): one statement finds the customers
    // who owe something (once), then reads their open bills and khata credits without a bill.
    static const QString sql =
        QStringLiteral(
            "WITH k AS MATERIALIZED (SELECT s.customer_id AS c, MIN(s.created_at) AS since, kk.balance AS b FROM "
            "json_each(?) j CROSS JOIN sales s ON s.id = j.value CROSS JOIN customer_khata kk ON kk.customer_id = "
            "s.customer_id WHERE kk.balance - 0.009 > 1e-9 GROUP BY s.customer_id) "
            "SELECT k.c, k.b, sales.created_at, sales.id, 0, sales.total, sales.paid_amount, %1 FROM k JOIN sales "
            "INDEXED BY idx_sales_owing ON sales.customer_id = k.c AND sales.created_at >= k.since WHERE %2 "
            "UNION ALL SELECT k.c, k.b, e.created_at, e.id, 1, e.amount, 0, 0 FROM k JOIN credit_entries e INDEXED "
            "BY idx_credit_unbilled ON e.customer_id = k.c AND e.created_at >= k.since WHERE e.type = 'credit' AND "
            "e.sale_id IS NULL")
            .arg(kKhataRefunds, kOpenBillHere);
    PartyDues::settle<Sale>(
        ex, bills,
        {&Sale::khataSettled, owesOwnDue,
         [](const Sale& bill) { return Sale::dueAfterReturns(bill.total, bill.paidAmount, bill.khataReturns); }, sql,
         [](const Cursor& c) { return debtOwnDue(c.column(5).toReal(), c.column(6).toReal(), c.column(7).toReal()); },
         [](Executor& ex, const Sale& bill, double own) {
             // Being saved: the newest debt, its due not yet in the balance read.
             const double balance = r2(
                 ex.scalar(QStringLiteral("SELECT balance FROM customer_khata WHERE customer_id = ?"), {*bill.customerId})
                     .toReal());
             return std::clamp(balance + own, 0.0, own);
         }});
}

void settle(Executor& ex, Sale& bill) {
    QList<Sale> one{bill};
    settle(ex, one);
    bill.khataSettled = one.first().khataSettled;
}

double totalDue(Executor& ex, const QString& where, const SqlArgs& args) {
    // Bills without a customer keep their own dues: what they left unpaid, less, for the few
    // with khata returns, what those took off (all of it when what is left is not owed). The
    // unary + keeps the customer from choosing the index of every bill by customer.
    MoneySum sum;
    SqlArgs twice = args;
    twice << args;
    sum.add(ex.scalar(QStringLiteral("SELECT TOTAL(total - paid_amount) - (SELECT TOTAL(CASE WHEN owed - kr - 0.009 > 1e-9 "
                                     "THEN kr ELSE owed END) FROM (SELECT total - paid_amount AS owed, k.kr AS kr FROM "
                                     "(SELECT sale_id, SUM(total) AS kr FROM returns WHERE status != 'void' AND "
                                     "refund_method = 'khata' GROUP BY sale_id) k JOIN sales ON sales.id = k.sale_id "
                                     "WHERE +customer_id IS NULL AND %1 AND (%2))) FROM sales WHERE +customer_id IS NULL "
                                     "AND %1 AND (%2)")
                          .arg(kOpenBill, where),
                      twice)
                .toReal());
    // The open bills picked with a customer, and from when each customer's bills matter.
    QSet<qint64> picked;
    QHash<qint64, QString> since;
    Cursor c = ex.prepare(QStringLiteral("SELECT id, customer_id, created_at FROM sales WHERE customer_id IS NOT NULL AND "
                                         "%1 AND (%2)")
                              .arg(kOpenBill, where));
    c.bindAll(args);
    while (c.step()) {
        picked.insert(c.column(0).toInt());
        keepOldest(since, c.column(1).toInt(), c.column(2).toText());
    }
    for (const Owing& o : owingOf(ex, since))
        walkNewestBack(ex, o, [&](qint64 id, double part) {
            if (picked.contains(id)) sum.add(coveredAsShown(part));
        });
    return r2(sum.value());
}

}  // namespace KhataDues
