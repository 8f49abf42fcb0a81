#pragma once

#include "data/models/parties.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class Executor;

// Customers and their khata ("credit_entries"). A balance is never stored: it is the sum
// of the customer's entries, credits counting up and every other type down, so a
// positive balance is owed by the customer and a negative one is an advance.
class CustomerRepository {
public:
    // Customers with balance and last activity. By name (case ignored); with duesOnly
    // only balances above 0.009, largest first. A non-blank search matches name or
    // phone anywhere; only its first InputLimits::maxSearchChars characters count. A page
    // of them: `limit` rows (all when negative) after `offset`.
    static QList<CustomerWithBalance> list(Executor& ex, bool duesOnly = false, const QString& search = {},
                                           int limit = -1, int offset = 0);
    // Every customer of list (all, or with dues only) handed to `fn` in list order as its row
    // is read, with no list of them all made.
    static void forEach(Executor& ex, bool duesOnly, const std::function<void(const CustomerWithBalance&)>& fn);
    // The SQL and arguments that list runs (to check its query plan); with `candidates`
    // the list by name reads only the search table's candidates of a typed search.
    static std::pair<QString, SqlArgs> listQuery(bool duesOnly, const QString& search, int limit, int offset,
                                                 bool candidates = false);
    // How many customers list gives for the filter, and their ids in list order.
    static int count(Executor& ex, bool duesOnly = false, const QString& search = {});
    static QList<qint64> idsOf(Executor& ex, bool duesOnly = false, const QString& search = {});
    // Among the ids (bound 500 at a time), how many have a due above 0.009 and its sum.
    struct Dues {
        int customers = 0;
        double amount = 0;
        friend bool operator==(const Dues&, const Dues&) = default;
    };
    static Dues duesAmong(Executor& ex, const QList<qint64>& ids);
    static std::optional<Customer> byId(Executor& ex, qint64 id);

    static double balance(Executor& ex, qint64 customerId);
    // The balance of the entries created before `time` (a statement's opening balance).
    static double balanceBefore(Executor& ex, qint64 customerId, const QDateTime& time);
    // The customer's entries, newest first: the newest `limit` (all when negative).
    static QList<CreditEntry> ledger(Executor& ex, qint64 customerId, int limit = -1);
    static int ledgerCount(Executor& ex, qint64 customerId);
    // The entries created at or after `from` (all without it), oldest first, ties by id.
    // Times compare as stored, at full precision: one a microsecond before `from` is
    // left out, as balanceBefore counts it.
    static QList<CreditEntry> ledgerSince(Executor& ex, qint64 customerId, const std::optional<QDateTime>& from);

    // One "credit" or "payment" entry created now, tied to no bill; returns its id.
    static qint64 addCredit(Executor& ex, qint64 customerId, const std::optional<QString>& note, double amount);
    static qint64 addPayment(Executor& ex, qint64 customerId, const std::optional<QString>& note, double amount);
    // Inserts an entry as given (new uid) and journals "credit.add"; returns its id.
    // Refuses (RecordRefused) what RecordChecks::ledgerAmount refuses.
    static qint64 addEntry(Executor& ex, const CreditEntry& entry);

    // Inserts a customer without id, updates the row of one with an id; returns the id.
    // Refuses (RecordRefused) an id that matches no row.
    static qint64 save(Executor& ex, const Customer& customer);
    // Saves the customer and, for a balance of at least 0.01 either way, starts its khata
    // with it in the same transaction: owed as a "credit" "Opening balance", paid ahead as
    // a "payment" "Advance (opening balance)". Both are written or neither; returns the id.
    static qint64 saveWithOpening(Executor& ex, const Customer& customer, double opening);

    // Deletions take the customer's khata with it (cascade); bills and returns keep the
    // name. Each returns the number of customers deleted.
    static int deleteOne(Executor& ex, qint64 id);
    static int deleteMany(Executor& ex, const QList<qint64>& ids);
    static int deleteAll(Executor& ex);

    // The sum of every positive balance; advances do not reduce it.
    static double totalOutstanding(Executor& ex);
    // Each customer's latest "payment" entry time.
    static QMap<qint64, QDateTime> lastPayments(Executor& ex);
    // The sum of "payment" entries created at or after `from` and before `to`.
    static double paymentsBetween(Executor& ex, const QDateTime& from, const QDateTime& to);
};
