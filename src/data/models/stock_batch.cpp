#include "data/models/stock_batch.h"

#include "data/models/row_read.h"
#include "utils/money.h"

#include <algorithm>
#include <cmath>
#include <numeric>

StockBatch StockBatch::copyWith(const std::optional<QString>& newBatchNo, const std::optional<QDate>& newExpiry,
                                double newQty) const {
    StockBatch b = *this;
    b.batchNo = newBatchNo;
    if (newExpiry) b.expiry = newExpiry;
    b.qty = newQty;
    return b;
}

StockBatch StockBatch::fromMap(const Row& row) {
    StockBatch b;
    b.id = readInt(row, "id");
    b.productId = readInt(row, "product_id");
    b.batchNo = readNonBlank(row, "batch_no");
    if (const auto text = readText(row, "expiry")) b.expiry = ExpiryDates::fromStored(*text);
    b.qty = readReal(row, "qty");
    b.receivedAt = readTime(row, "received_at");
    b.purchaseId = readOptInt(row, "purchase_id");
    b.status = readTextOr(row, "status", QStringLiteral("open"));
    b.note = readText(row, "note");
    b.createdAt = readTime(row, "created_at");
    return b;
}

Row StockBatch::toMap() const {
    std::optional<QString> number;
    if (batchNo && !batchNo->trimmed().isEmpty()) number = batchNo->trimmed();
    std::optional<QString> date;
    if (expiry) date = ExpiryDates::iso(*expiry);
    return Row{
        {"id", id},
        {"product_id", productId},
        {"batch_no", number},
        {"expiry", date},
        {"qty", qty},
        {"received_at", writeTime(receivedAt)},
        {"purchase_id", purchaseId},
        {"status", status},
        {"note", note},
        {"created_at", writeTime(createdAt)},
    };
}

QList<double> BatchMath::left(const QList<StockBatch>& batches, double stock) {
    QList<qsizetype> newestFirst(batches.size());
    std::iota(newestFirst.begin(), newestFirst.end(), 0);
    std::stable_sort(newestFirst.begin(), newestFirst.end(), [&](qsizetype a, qsizetype b) {
        const StockBatch& x = batches[a];
        const StockBatch& y = batches[b];
        if (x.receivedAt != y.receivedAt) return x.receivedAt > y.receivedAt;
        return x.id.value_or(0) > y.id.value_or(0);
    });
    QList<double> out(batches.size(), 0.0);
    double remaining = stock > 0 ? stock : 0.0;  // NaN too counts as nothing
    for (const qsizetype i : newestFirst) {
        if (remaining <= 0.0005) break;
        const double qty = batches[i].qty > 0 ? batches[i].qty : 0.0;
        const double taken = std::min(qty, remaining);
        out[i] = q3(taken);
        remaining -= taken;
    }
    return out;
}
