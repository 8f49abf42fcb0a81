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
// took off the khata: Sale::dueAfterReturns) and the credits on their khata without a bill.
// Their payments, returns and advance settle the oldest debts first, as PartyDues gives a
// party's balance to its debts; a customer who owes nothing has no bill with a due.
namespace KhataDues {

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
