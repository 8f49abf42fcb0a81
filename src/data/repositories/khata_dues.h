#pragma once

#include "data/db/row.h"
#include "data/models/sale.h"

#include <QList>
#include <QString>

class Executor;

// What a customer's bills still ask of them, worked out when read; nothing of it is stored.
//
// A customer's balance (the sum of their khata entries) is what they owe. Their debts are
// their open bills' own dues (what a live, current bill left unpaid less what its returns
// took off the khata: Sale::dueAfterReturns) and the credits on their khata without a bill
// (opening dues, amounts added by hand). Their payments, returns and advance settle the
// oldest debts first. That is the same as giving the balance (when above 0) to the debts
// from the newest back: each keeps of its own due what the balance still covers after
// every newer debt, never below 0. So the dues of a customer's bills never add up to more
// than the balance, even where the ledger and the bills disagree (a sync, an edit), and a
// customer who owes nothing has no bill with a due. Debts run in the order of their stored
// time, a bill before a credit of the same time, then by id.
namespace KhataDues {

// One debt of a customer, for allocate.
struct Debt {
    QString at;           // stored creation time
    bool credit = false;  // a khata credit without a bill
    qint64 id = 0;
    double due = 0;       // its own due
};

// What of each debt the balance covers, in the order given (the debts may come in any
// order): the balance, when above 0, given to them from the newest back.
QList<double> allocate(double balance, const QList<Debt>& debts);

// Sets each bill's khataSettled: its own due less what of it its customer's balance
// covers now (0 for a bill without a customer, cancelled, an earlier version or owing
// nothing of its own). A bill without an id is taken as one being saved now: the newest
// of its customer's debts, its own due on top of the balance read.
void settle(Executor& ex, QList<Sale>& bills);
void settle(Executor& ex, Sale& bill);

// The sum of the dues (Sale::remainingDue) of the bills that a condition on the columns of
// "sales" picks, to paise. The condition is used as written in queries over "sales"
// (unqualified columns); args are its values, in order.
double totalDue(Executor& ex, const QString& where, const SqlArgs& args);

}  // namespace KhataDues
