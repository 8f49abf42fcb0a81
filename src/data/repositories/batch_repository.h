#pragma once

#include "data/models/catalogue.h"
#include "data/models/stock_batch.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Executor;

// Stock batches of expiry-tracked products ("stock_batches"). A batch never moves stock
// by itself except where said: what is left of each is worked out from the product's
// stock each time it is asked for (BatchMath). Each write is one transaction that
// journals while sync is on.
class BatchRepository {
public:
    // Inserts a batch (new uid) inside the caller's transaction and journals
    // "batch.put". Returns its id.
    static qint64 insertIn(Executor& ex, const StockBatch& batch);
    // Stock received with a date: the product tracks stock from now on, its stock rises
    // by the quantity ("stock"), and an open batch received now records it.
    static void addStock(Executor& ex, qint64 productId, const std::optional<QString>& batchNo,
                         const std::optional<QDate>& expiry, double qty);
    // A date for stock already on hand: a batch received on 1 January 2000 (so it counts
    // as the oldest, sold first); stock does not change.
    static void addDates(Executor& ex, qint64 productId, const std::optional<QString>& batchNo,
                         const std::optional<QDate>& expiry, double qty);
    // Writes a stored batch's number, expiry, quantity and note; stock does not change.
    // Refuses a batch without an id or whose row is gone.
    static void update(Executor& ex, const StockBatch& batch);
    // A batch entered in error: gone, with "batch.del"; stock does not change.
    static void deleteOne(Executor& ex, qint64 id);
    // Marks a batch cleared. With removeQty above 0.0005 (goods thrown away or sent
    // back), a stock-tracked product's stock also drops by it ("stock").
    static void clear(Executor& ex, qint64 id, double removeQty = 0);
    // Inside a purchase's cancellation: deletes its batches, each with its own stamp
    // and "batch.del"; stock is the purchase's business.
    static void deleteForPurchaseIn(Executor& ex, qint64 purchaseId);

    // Open batches of active expiry-tracked products (or of one product), each with its
    // share of the stock: dated ones first by expiry, then undated by product name;
    // equal keys by product, then batch id. One query.
    static QList<BatchLeft> openBatches(Executor& ex, std::optional<qint64> productId = std::nullopt);
    // The earliest expiry before `day` among the product's open batches that still hold
    // stock; none when there is none.
    static std::optional<QDate> expiredLeft(Executor& ex, qint64 productId, const QDate& day);
    // Active expiry-tracked products with stock above 0 that their open batches do not
    // cover by more than 0.0005, by name. One query.
    static QList<UndatedStock> undatedStock(Executor& ex);
};
