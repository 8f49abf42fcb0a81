/*
 * Wraps the repository calls for customers, khata and points as tasks for the database, each
 * returning a future. Arguments are captured by value because a task can run after the calling
 * method has returned. Customer and khata saves also pass an Undone text naming what was being
 * saved. The service keeps only a reference to the database, which must outlive it.
 */
#include "customers/customer_service.h"

#include "data/db/app_database.h"
#include "data/repositories/loyalty_repository.h"
#include "data/repositories/sales_repository.h"

// An opening of 0 or less takes the plain save: 500 is written along with the customer, -500 is
// left out.
QFuture<qint64> CustomerService::save(const Customer& customer, double opening) const {
    return m_db.run(Undone::saving(QStringLiteral("the customer")), [customer, opening](Executor& ex) {
        // Old dues only ever add to what a new customer owes.
        return opening > 0 ? CustomerRepository::saveWithOpening(ex, customer, opening) : CustomerRepository::save(ex, customer);
    });
}

// Whether an entry is a payment or a credit is decided by the repository call made, not by the
// sign of the amount.
QFuture<qint64> CustomerService::addPayment(qint64 customerId, const std::optional<QString>& note, double amount) const {
    return m_db.run(Undone::saving(QStringLiteral("the payment")), [customerId, note, amount](Executor& ex) {
        return CustomerRepository::addPayment(ex, customerId, note, amount);
    });
}

QFuture<qint64> CustomerService::addCredit(qint64 customerId, const std::optional<QString>& note, double amount) const {
    return m_db.run(Undone::saving(QStringLiteral("the entry")), [customerId, note, amount](Executor& ex) {
        return CustomerRepository::addCredit(ex, customerId, note, amount);
    });
}

QFuture<int> CustomerService::remove(qint64 id) const {
    return m_db.run([id](Executor& ex) { return CustomerRepository::deleteOne(ex, id); });
}

QFuture<int> CustomerService::remove(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return CustomerRepository::deleteMany(ex, ids); });
}

QFuture<int> CustomerService::removeAll() const {
    return m_db.run([](Executor& ex) { return CustomerRepository::deleteAll(ex); });
}

QFuture<CustomerRepository::Dues> CustomerService::duesAmong(const QList<qint64>& ids) const {
    return m_db.runWhenFree([ids](Executor& ex) { return CustomerRepository::duesAmong(ex, ids); });
}

QFuture<CustomerTotals> CustomerService::totals() const {
    return m_db.runWhenFree([](Executor& ex) {
        CustomerTotals totals;
        totals.customers = CustomerRepository::count(ex);
        // An empty shop skips the dues query and keeps the default Dues. The count and the dues
        // are read in one task.
        if (totals.customers > 0) totals.dues = CustomerRepository::duesAmong(ex, CustomerRepository::idsOf(ex));
        return totals;
    });
}

QFuture<QList<qint64>> CustomerService::idsOf(bool duesOnly, const QString& search) const {
    return m_db.runWhenFree([duesOnly, search](Executor& ex) { return CustomerRepository::idsOf(ex, duesOnly, search); });
}

QFuture<QList<CustomerWithBalance>> CustomerService::list(bool duesOnly) const {
    return m_db.run([duesOnly](Executor& ex) { return CustomerRepository::list(ex, duesOnly); });
}

QFuture<CustomersWithLastBills> CustomerService::withLastBills() const {
    return m_db.runWhenFree([](Executor& ex) {
        return CustomersWithLastBills{CustomerRepository::list(ex), SalesRepository::lastBillDates(ex)};
    });
}

// The future carries no value; it only tells that the task has ended.
QFuture<void> CustomerService::adjustPoints(qint64 customerId, double points) const {
    return m_db.run([customerId, points](Executor& ex) { LoyaltyRepository::adjust(ex, customerId, points); });
}
