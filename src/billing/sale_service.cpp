/*
 * Runs the reads and writes on stored bills and returns as database tasks, handing each one to
 * m_db.run and giving back its future. The work is mostly done by the repositories; replacementOf,
 * withDue and forReturn put several steps together here. The lambdas capture ids, bills and
 * filters by value, because the caller's references may be gone by the time a task runs. The
 * object keeps nothing between calls but the database reference.
 */
#include "billing/sale_service.h"

#include "data/db/app_database.h"
#include "data/models/app_settings.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/khata_dues.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"

QFuture<void> SaleService::cancel(qint64 id) const {
    return m_db.run(Undone{QStringLiteral("the bill was not cancelled"), QStringLiteral("try again")},
                    [id](Executor& ex) { SalesRepository::voidSale(ex, id); });
}

QFuture<void> SaleService::collectPayment(qint64 id, double amount) const {
    return m_db.run(Undone::saving(QStringLiteral("the payment")),
                    [id, amount](Executor& ex) { SalesRepository::collectPayment(ex, id, amount); });
}

QFuture<std::optional<Sale>> SaleService::replacementOf(qint64 id) const {
    return m_db.run([id](Executor& ex) -> std::optional<Sale> {
        // Two lookups in one task: the old bill is found by id, and its replacedBy holds the uid
        // of the newer one. An unknown id and a bill that was not replaced both give nullopt.
        const auto old = SalesRepository::byId(ex, id);
        if (!old || !old->replacedBy) return std::nullopt;
        return SalesRepository::byUid(ex, *old->replacedBy);
    });
}

QFuture<std::optional<Sale>> SaleService::byUid(const QString& uid) const {
    return m_db.run([uid](Executor& ex) { return SalesRepository::byUid(ex, uid); });
}

QFuture<std::optional<Sale>> SaleService::earlierVersionOf(const Sale& bill) const {
    return m_db.run([bill](Executor& ex) { return SalesRepository::earlierVersionOf(ex, bill); });
}

QFuture<Sale> SaleService::withDue(const Sale& bill) const {
    return m_db.run([bill](Executor& ex) {
        // settle changes the bill it is given, and the captured one is const inside the lambda, so
        // the work is done on a copy.
        Sale out = bill;
        KhataDues::settle(ex, out);
        return out;
    });
}

QFuture<VoidManyResult> SaleService::cancelMany(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return SalesRepository::voidMany(ex, ids); });
}

QFuture<void> SaleService::cancelReturn(qint64 id) const {
    return m_db.run([id](Executor& ex) { ReturnRepository::voidIn(ex, id); });
}

QFuture<QList<qint64>> SaleService::liveAmong(const QList<qint64>& ids) const {
    return m_db.run([ids](Executor& ex) { return SalesRepository::liveAmong(ex, ids); });
}

QFuture<QList<qint64>> SaleService::idsOf(const SalesFilter& filter) const {
    return m_db.run([filter](Executor& ex) { return SalesRepository::idsOf(ex, filter); });
}

QFuture<SaleReturn> SaleService::createReturn(const SaleReturn& draft, const AppSettings& settings) const {
    return m_db.run(Undone::saving(QStringLiteral("the return")),
                    [draft, settings](Executor& ex) { return ReturnRepository::create(ex, draft, settings); });
}

QFuture<std::optional<double>> SaleService::creditEntryOf(qint64 saleId) const {
    return m_db.run([saleId](Executor& ex) { return SalesRepository::creditEntryOf(ex, saleId); });
}

QFuture<double> SaleService::paidAtCounter(const Sale& bill) const {
    return m_db.run([bill](Executor& ex) { return SalesRepository::paidAtCounter(ex, bill); });
}

QFuture<BillForReturn> SaleService::forReturn(const Sale& bill) const {
    return m_db.run([bill](Executor& ex) {
        BillForReturn read;
        read.lines = ReturnRepository::returnable(ex, bill);
        if (bill.id)
            for (const SaleReturn& r : ReturnRepository::forSale(ex, *bill.id))
                if (r.status != QLatin1String("void")) read.earlier.append(r);
        // Several lines may hold the same product and a line may have none, so the ids are
        // gathered once each for a single lookup.
        QList<qint64> ids;
        for (const SaleItem& it : bill.items)
            if (it.productId && !ids.contains(*it.productId)) ids.append(*it.productId);
        // A product that byIds does not give back has no entry in products, so a line's productId
        // may be missing there.
        for (const Product& p : ProductRepository::byIds(ex, ids))
            if (p.id) read.products.insert(*p.id, p);
        if (bill.customerId) read.customer = CustomerRepository::byId(ex, *bill.customerId);
        // The caller's copy of the bill may be out of date, so the due comes from a fresh read. A
        // bill without an id, or one not found, leaves it at 0.
        if (bill.id)
            if (const std::optional<Sale> now = SalesRepository::byId(ex, *bill.id)) read.due = now->remainingDue();
        return read;
    });
}
