/*
 * Runs the work on purchases, purchase returns and suppliers through the database's run(), which
 * hands each job an Executor to pass to the repositories. The rules on the data stay in those
 * repositories; this layer only packs the arguments and returns a future. Jobs capture their
 * arguments by value, so they do not depend on the caller's objects still existing when they run.
 * Creating a purchase or return, saving a supplier and paying also pass run() a name for what is
 * being saved.
 */
#include "purchases/purchase_service.h"

#include "data/db/app_database.h"
#include "data/repositories/return_repository.h"
#include "utils/money.h"

QFuture<Purchase> PurchaseService::create(const Purchase& draft, bool updateCosts) const {
    return m_db.run(Undone::saving(QStringLiteral("the purchase")),
                    [draft, updateCosts](Executor& ex) { return PurchaseRepository::create(ex, draft, updateCosts); });
}

QFuture<void> PurchaseService::cancel(qint64 id) const {
    return m_db.run([id](Executor& ex) { PurchaseRepository::voidPurchase(ex, id); });
}

// The whole list goes into one job, not one job for each id.
QFuture<VoidManyResult> PurchaseService::cancelMany(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return PurchaseRepository::voidMany(ex, ids); });
}

QFuture<int> PurchaseService::cancelledAmong(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return PurchaseRepository::cancelledAmong(ex, ids); });
}

QFuture<PurchaseReturn> PurchaseService::createReturn(const PurchaseReturn& draft) const {
    return m_db.run(Undone::saving(QStringLiteral("the return")),
                    [draft](Executor& ex) { return ReturnRepository::createPurchaseReturn(ex, draft); });
}

QFuture<void> PurchaseService::cancelReturn(qint64 returnId) const {
    return m_db.run([returnId](Executor& ex) { ReturnRepository::voidPurchaseReturn(ex, returnId); });
}

QFuture<qint64> PurchaseService::saveSupplier(const Supplier& supplier) const {
    return m_db.run(Undone::saving(QStringLiteral("the supplier")),
                    [supplier](Executor& ex) { return PurchaseRepository::saveSupplier(ex, supplier); });
}

QFuture<void> PurchaseService::pay(qint64 supplierId, const std::optional<QString>& note, double amount) const {
    return m_db.run(Undone::saving(QStringLiteral("the payment")),
                    [supplierId, note, amount](Executor& ex) { PurchaseRepository::pay(ex, supplierId, note, amount); });
}

QFuture<int> PurchaseService::removeSupplier(qint64 id) const {
    return m_db.run([id](Executor& ex) { return PurchaseRepository::deleteSupplier(ex, id); });
}

QFuture<int> PurchaseService::removeSuppliers(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return PurchaseRepository::deleteSuppliers(ex, ids); });
}

// Gathers what a return against this purchase needs: the lines, the total returned before and the
// supplier. Without a purchase id or a supplier id, the matching field keeps its default.
PurchaseReturnRead PurchaseReturnRead::of(Executor& ex, const Purchase& purchase) {
    PurchaseReturnRead read;
    read.lines = ReturnRepository::returnablePurchase(ex, purchase);
    if (purchase.id) {
        // Void returns do not count: with returns of 100 and 25 and a void one of 50,
        // returnedBefore is 125.
        MoneySum before;
        for (const PurchaseReturn& r : ReturnRepository::purchaseReturns(ex, purchase.id, std::nullopt, false))
            if (!r.isVoid()) before += r.total;
        read.returnedBefore = before.value();
    }
    if (purchase.supplierId) read.supplier = PurchaseRepository::supplier(ex, *purchase.supplierId);
    return read;
}

// One job does all the reads, through the same Executor.
QFuture<PurchaseReturnRead> PurchaseService::forReturn(const Purchase& purchase) const {
    return m_db.run([purchase](Executor& ex) { return PurchaseReturnRead::of(ex, purchase); });
}
