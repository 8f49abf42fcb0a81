#pragma once

#include "data/models/parties.h"
#include "data/repositories/customer_repository.h"

#include <QFuture>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class AppDatabase;

// Every customer and what they owe, for the question before deleting them all.
struct CustomerTotals {
    int customers = 0;
    CustomerRepository::Dues dues;
};

// Every customer with a balance, and the day of each one's last bill.
struct CustomersWithLastBills {
    QList<CustomerWithBalance> customers;
    QMap<qint64, QDateTime> lastBills;
};

// The customers' writes: each runs on the database thread, where the repository
// journals it. The owner check and the confirmation stay with the screen.
class CustomerService {
public:
    explicit CustomerService(AppDatabase& db) : m_db(db) {}

    // Saves the customer and returns its id; a new one's old dues (`opening` above 0)
    // go into its khata in the same write.
    QFuture<qint64> save(const Customer& customer, double opening = 0) const;
    // A khata entry; returns its id.
    QFuture<qint64> addPayment(qint64 customerId, const std::optional<QString>& note, double amount) const;
    QFuture<qint64> addCredit(qint64 customerId, const std::optional<QString>& note, double amount) const;

    // A hand adjustment of the customer's points by signed `points`; 0 writes nothing.
    QFuture<void> adjustPoints(qint64 customerId, double points) const;

    // Deleting a customer removes their khata entries; bills keep the name.
    QFuture<int> remove(qint64 id) const;
    QFuture<int> remove(const QList<qint64>& ids) const;
    QFuture<int> removeAll() const;

    // Reads for a screen's question, not for display.
    QFuture<CustomerRepository::Dues> duesAmong(const QList<qint64>& ids) const;
    QFuture<CustomerTotals> totals() const;
    // Every customer with a balance; only those who owe with `duesOnly`.
    QFuture<QList<CustomerWithBalance>> list(bool duesOnly) const;
    // Read in one task, so both see one state of the shop.
    QFuture<CustomersWithLastBills> withLastBills() const;
    // The ids of the customers a list shows: all, or those who owe, matching `search`.
    QFuture<QList<qint64>> idsOf(bool duesOnly, const QString& search) const;

private:
    AppDatabase& m_db;
};
