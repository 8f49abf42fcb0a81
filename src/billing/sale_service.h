#pragma once

#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "data/return_math.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class AppDatabase;
struct AppSettings;

// What taking goods back against a bill starts from, read in one task: what is left of
// each line, the bill's live returns, its products as they are now and its customer.
struct BillForReturn {
    QList<ReturnableLine> lines;
    QList<SaleReturn> earlier;  // live returns only
    QHash<qint64, Product> products;
    std::optional<Customer> customer;
    // What the bill still asks of its customer now, as its page shows it (Sale::remainingDue
    // of the bill read again: its returns to the khata and what the customer's other
    // payments settled taken off).
    double due = 0;
};

// The writes on a bill once it is made: each runs on the database thread, where the
// repository journals it. The owner check and the confirmation stay with the screen.
class SaleService {
public:
    explicit SaleService(AppDatabase& db) : m_db(db) {}

    // Cancels the bill: stock goes back, its khata credit is reversed, an exchange's
    // return is cancelled with it.
    QFuture<void> cancel(qint64 id) const;
    // Cancels the live bills among `ids`; a bill with returns is left as it is.
    QFuture<VoidManyResult> cancelMany(const QList<qint64>& ids) const;
    // Stores a customer's return (stock back, money or khata) and returns it as written.
    QFuture<SaleReturn> createReturn(const SaleReturn& draft, const AppSettings& settings) const;
    // Cancels a return: its goods leave stock again, an exchange's new bill is cancelled too.
    QFuture<void> cancelReturn(qint64 id) const;
    // Marks a credit bill paid and records the payment in the customer's khata.
    QFuture<void> collectPayment(qint64 id, double amount) const;

    // The bills among `ids` not cancelled.
    QFuture<QList<qint64>> liveAmong(const QList<qint64>& ids) const;
    QFuture<QList<qint64>> idsOf(const SalesFilter& filter) const;
    QFuture<BillForReturn> forReturn(const Sale& bill) const;
    // The khata credit a bill put on its customer, if any.
    QFuture<std::optional<double>> creditEntryOf(qint64 saleId) const;
    // What a bill took at the counter.
    QFuture<double> paidAtCounter(const Sale& bill) const;
    // The bill that replaced an edited one, if any.
    QFuture<std::optional<Sale>> replacementOf(qint64 id) const;
    QFuture<std::optional<Sale>> byUid(const QString& uid) const;
    // The version an edit replaced.
    QFuture<std::optional<Sale>> earlierVersionOf(const Sale& bill) const;
    // The bill with what its customer's payments, returns and advance settle of its due now
    // (Sale::khataSettled), for a bill not read through the repository (one just saved).
    QFuture<Sale> withDue(const Sale& bill) const;

private:
    AppDatabase& m_db;
};
