#pragma once

#include "data/models/stock_batch.h"

#include <QDate>
#include <QFuture>
#include <QString>
#include <optional>

class AppDatabase;
class ProductImages;

// The writes on dated stock (batches): each runs on the database thread, where the
// repository journals it. The owner check stays with the screen.
class BatchService {
public:
    BatchService(AppDatabase& db, const ProductImages& photos) : m_db(db), m_photos(photos) {}

    // Stock received with a date: the product, read again at the write, starts tracking
    // stock and expiry if it did not; refused when the product is gone.
    QFuture<void> receive(qint64 productId, const std::optional<QString>& batchNo, const QDate& expiry, double qty) const;
    // A date for stock already on hand; stock does not change.
    QFuture<void> addDates(qint64 productId, const std::optional<QString>& batchNo, const QDate& expiry, double qty) const;
    QFuture<void> update(const StockBatch& batch) const;
    // Closes the batch; `removeQty` above 0 also takes that much out of stock.
    QFuture<void> clear(qint64 id, double removeQty = 0) const;
    // A batch entered in error; stock does not change.
    QFuture<void> remove(qint64 id) const;

    // The expiry of the oldest expired batch of the product with stock left on `day`.
    QFuture<std::optional<QDate>> expiredLeft(qint64 productId, const QDate& day) const;

private:
    AppDatabase& m_db;
    const ProductImages& m_photos;
};
