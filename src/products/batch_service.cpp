/*
 * Hands each change to dated stock to the database as a task and returns its future. The tasks
 * capture their arguments by value, because they can run after the caller has returned.
 * BatchRepository does the work; receive alone adds steps of its own, on the product row.
 */
#include "products/batch_service.h"

#include "data/db/app_database.h"
#include "data/models/record_refused.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/product_repository.h"

QFuture<void> BatchService::receive(qint64 productId, const std::optional<QString>& batchNo, const QDate& expiry,
                                    double qty) const {
    // The task takes a pointer to the photos and not "this", so it does not need the service to
    // live on, but the ProductImages must outlive it.
    const ProductImages* photos = &m_photos;
    return m_db.run([productId, batchNo, expiry, qty, photos](Executor& ex) {
        // One transaction holds the tracking switch and the added stock, so a failure in addStock
        // does not leave the product switched without its batch.
        ex.transaction([&](Executor& tx) {
            // The row as it is now: what the picker showed may be old.
            std::optional<Product> fresh = ProductRepository::byId(tx, productId);
            if (!fresh || !fresh->isActive) throw RecordRefused(QStringLiteral("This product is no longer here."));
            // One missing flag is enough to set both; a product that already tracks both is not
            // saved again.
            if (!fresh->trackExpiry || !fresh->trackStock) {
                fresh->trackExpiry = true;
                fresh->trackStock = true;
                ProductRepository::save(tx, *fresh, *photos);
            }
            BatchRepository::addStock(tx, productId, batchNo, expiry, qty);
        });
    });
}

QFuture<void> BatchService::addDates(qint64 productId, const std::optional<QString>& batchNo, const QDate& expiry,
                                     double qty) const {
    return m_db.run([productId, batchNo, expiry, qty](Executor& ex) { BatchRepository::addDates(ex, productId, batchNo, expiry, qty); });
}

QFuture<void> BatchService::update(const StockBatch& batch) const {
    return m_db.run([batch](Executor& ex) { BatchRepository::update(ex, batch); });
}

QFuture<void> BatchService::clear(qint64 id, double removeQty) const {
    return m_db.run([id, removeQty](Executor& ex) { BatchRepository::clear(ex, id, removeQty); });
}

QFuture<void> BatchService::remove(qint64 id) const {
    return m_db.run([id](Executor& ex) { BatchRepository::deleteOne(ex, id); });
}

QFuture<std::optional<QDate>> BatchService::expiredLeft(qint64 productId, const QDate& day) const {
    return m_db.run([productId, day](Executor& ex) { return BatchRepository::expiredLeft(ex, productId, day); });
}
