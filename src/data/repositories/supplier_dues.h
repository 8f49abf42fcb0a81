#pragma once

#include "data/models/purchase.h"

#include <QList>

class Executor;

// What a supplier's purchases still ask of the shop, worked out when read; nothing of it
// is stored, so older shop files, backups and other devices agree.
//
// A supplier's balance (their "purchase" entries less every other entry, as the table
// "supplier_balances" keeps it) is what the shop owes them. The debts behind it are their open purchases' own dues (Purchase::ownDue:
// what a live purchase left unpaid less what its returns took off the account) and the
// "purchase" entries on their account without a purchase (brought forward by an archive).
// Payments, returns taken off what is owed and an advance settle the oldest debts first,
// as PartyDues gives a party's balance to its debts, the same as a customer's bills: so a
// supplier owed nothing or paid ahead has no purchase that says it is owed.
namespace SupplierDues {

// Sets each purchase's accountSettled: its own due less what of it its supplier's balance
// covers now (0 for a purchase without a supplier, cancelled, not stored or owing nothing
// of its own). The purchases' own figures (total, paid, returnedOnAccount) are as read.
void settle(Executor& ex, QList<Purchase>& purchases);
void settle(Executor& ex, Purchase& purchase);

}  // namespace SupplierDues
