#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "data/repositories/purchase_repository.h"
#include "data/return_math.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

class AppDatabase;

// What the return editor reads for a purchase in one database task: its lines with what
// live returns sent back, the sum of those returns' totals and the purchase's supplier.
struct PurchaseReturnRead {
    QList<ReturnablePurchaseLine> lines;
    double returnedBefore = 0;
    std::optional<Supplier> supplier;

    static PurchaseReturnRead of(Executor& ex, const Purchase& purchase);
};

// The writes on purchases, purchase returns and suppliers: each runs on the database
// thread, where the repository journals it. The owner check and the confirmation stay
// with the screen.
class PurchaseService {
public:
    explicit PurchaseService(AppDatabase& db) : m_db(db) {}

    // Stores the purchase (stock in, the supplier's account; with `updateCosts` the
    // products' costs) and returns it as written.
    QFuture<Purchase> create(const Purchase& draft, bool updateCosts) const;
    QFuture<void> cancel(qint64 id) const;
    // Cancels those among `ids` not cancelled; one with returns is left as it is.
    QFuture<VoidManyResult> cancelMany(const QList<qint64>& ids) const;
    // How many of `ids` are cancelled now.
    QFuture<int> cancelledAmong(const QList<qint64>& ids) const;

    QFuture<PurchaseReturnRead> forReturn(const Purchase& purchase) const;
    QFuture<PurchaseReturn> createReturn(const PurchaseReturn& draft) const;
    QFuture<void> cancelReturn(qint64 returnId) const;

    // Saves the supplier and returns its id.
    QFuture<qint64> saveSupplier(const Supplier& supplier) const;
    // A payment to the supplier.
    QFuture<void> pay(qint64 supplierId, const std::optional<QString>& note, double amount) const;
    QFuture<int> removeSupplier(qint64 id) const;
    QFuture<int> removeSuppliers(const QList<qint64>& ids) const;

private:
    AppDatabase& m_db;
};
