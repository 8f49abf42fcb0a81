#pragma once

#include "data/db/row.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class Cursor;
class Executor;

// What a party's open documents still ask, worked out when read; nothing of it is stored.
// Customers' bills (KhataDues) and suppliers' purchases (SupplierDues) both go through it.
//
// A party's balance (the sum of its ledger: a customer's khata, a supplier's account) is
// what is owed. The debts behind it are its open documents' own dues and the debts on its
// ledger without a document (a khata credit without a bill, a purchase entry brought
// forward). Its payments, returns and advance settle the oldest debts first. That is the
// same as giving the balance (when above 0) to the debts from the newest back: each keeps
// of its own due what the balance still covers after every newer debt, never below 0. So
// the dues of a party's documents never add up to more than the balance, even where the
// ledger and the documents disagree (a sync, an edit), and a party owed nothing has no
// document with a due. Debts run in the order of their stored time, a document before a
// loose debt of the same time, then by id.
namespace PartyDues {

// One debt of a party, for allocate.
struct Debt {
    QString at;          // stored creation time
    bool loose = false;  // on the ledger without a document
    qint64 id = 0;
    double due = 0;      // its own due
};

// What of each debt the balance covers, in the order given (the debts may come in any
// order): the balance, when above 0, given to them from the newest back.
QList<double> allocate(double balance, const QList<Debt>& debts);

// The balance given to debts one at a time, from the newest back: each takes what is left,
// never below 0.
class NewestBack {
public:
    explicit NewestBack(double balance) : m_left(balance) {}
    double take(double due);
    // What is left would show on no older debt.
    bool spent() const;

private:
    double m_left;
};

// What of a due the balance covers as a document shows it: to paise, nothing unless owed.
double coveredAsShown(double covered);
// What the balance settled of a document's own due `own` when it covers `part` of it: the
// rest of its own due, to paise.
double roundedSettled(double own, double part);

// What the balances cover of each document among the debts a statement gives, by document
// id (documents not reached keep nothing). Each row is one debt: its party, the party's
// balance, the debt's stored time, its id, 1 for a loose debt (whose due is column 5) or
// 0 for a document, whose own due `ownDue` reads from column 5 on. Debts owing nothing are
// passed over.
QHash<qint64, double> coveredDocuments(Executor& ex, const QString& sql, const SqlArgs& args,
                                       const std::function<double(const Cursor&)>& ownDue);

// Ids as a JSON array, for json_each.
QString jsonIdList(const QList<qint64>& ids);

// How a kind of document is settled (a customer's bill, a supplier's purchase).
template <class Doc>
struct Settling {
    double Doc::*settled;                     // where what the ledger settled of it goes
    bool (*owes)(const Doc&);                 // it has a party, stands and owes something of its own
    double (*ownDue)(const Doc&);             // its own due
    const QString& debtsSql;                  // coveredDocuments' statement over json_each(?) of their ids
    double (*rowOwnDue)(const Cursor&);       // a document's own due from that statement's row
    // What the balance covers of a document not stored yet (the newest debt); none: nothing.
    double (*unstored)(Executor&, const Doc&, double own) = nullptr;
};

// Sets each document's `settled`: its own due less what of it its party's balance covers now
// (0 for one that does not owe of its own). The documents' debts are read in one statement.
template <class Doc>
void settle(Executor& ex, QList<Doc>& docs, const Settling<Doc>& how) {
    QList<qint64> stored;
    for (Doc& d : docs) {
        d.*how.settled = 0;
        if (how.owes(d) && d.id) stored.append(*d.id);
    }
    QHash<qint64, double> covered;
    if (!stored.isEmpty()) covered = coveredDocuments(ex, how.debtsSql, {jsonIdList(stored)}, how.rowOwnDue);
    for (Doc& d : docs) {
        if (!how.owes(d)) continue;
        const double own = how.ownDue(d);
        const double part = d.id ? covered.value(*d.id, 0.0) : how.unstored ? how.unstored(ex, d, own) : 0.0;
        d.*how.settled = roundedSettled(own, part);
    }
}

}  // namespace PartyDues
