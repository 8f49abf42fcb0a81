/*
 * Turns rows of the batch table into StockBatch values and back, and works out how much of a
 * product's stock each batch still holds. fromMap collects the values by column name and hands
 * them to fromValues, whose indexes follow the order of columns(), so a column added or moved must
 * change in both. The share-out in left stores nothing: it is computed from the batches and the
 * stock figure passed in.
 */
#include "data/models/stock_batch.h"

#include "data/models/row_read.h"
#include "utils/money.h"

#include <algorithm>
#include <cmath>
#include <numeric>

StockBatch StockBatch::copyWith(const std::optional<QString>& newBatchNo, const std::optional<QDate>& newExpiry,
                                double newQty) const {
    StockBatch b = *this;
    // An absent number clears the old one, while an absent expiry keeps the old date, so this
    // cannot take an expiry away.
    b.batchNo = newBatchNo;
    if (newExpiry) b.expiry = newExpiry;
    b.qty = newQty;
    return b;
}

const std::array<const char*, StockBatch::columnCount>& StockBatch::columns() {
    static const std::array<const char*, columnCount> names = {"id",          "product_id",  "batch_no", "expiry",
                                                               "qty",         "received_at", "purchase_id",
                                                               "status",      "note",        "created_at"};
    return names;
}

StockBatch StockBatch::fromValues(const std::array<SqlValue, columnCount>& v) {
    // Every field is read below: a copy spares the clock reads of a new batch's times.
    static const StockBatch blank;
    StockBatch b = blank;
    b.id = readInt(v[0]);
    b.productId = readInt(v[1]);
    b.batchNo = readNonBlank(v[2]);
    if (const auto text = readText(v[3])) b.expiry = ExpiryDates::fromStored(*text);
    b.qty = readReal(v[4]);
    b.receivedAt = readTime(v[5]);
    b.purchaseId = readOptInt(v[6]);
    b.status = readTextOr(v[7], QStringLiteral("open"));
    b.note = readText(v[8]);
    b.createdAt = readTime(v[9]);
    return b;
}

StockBatch StockBatch::fromMap(const Row& row) {
    std::array<SqlValue, columnCount> v;
    for (int i = 0; i < columnCount; ++i) v[i] = row.value(QLatin1StringView(columns()[i]));
    return fromValues(v);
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
    // Stable, so batches equal in both time and id keep their order in the given list.
    std::stable_sort(newestFirst.begin(), newestFirst.end(), [&](qsizetype a, qsizetype b) {
        const StockBatch& x = batches[a];
        const StockBatch& y = batches[b];
        if (x.receivedAt != y.receivedAt) return x.receivedAt > y.receivedAt;
        return x.id.value_or(0) > y.id.value_or(0);
    });
    QList<double> out(batches.size(), 0.0);
    // With a stock of 7, a newer batch of 5 and an older one of 10, the newer holds 5 and the
    // older 2.
    double remaining = stock > 0 ? stock : 0.0;  // NaN too counts as nothing
    for (const qsizetype i : newestFirst) {
        // Stops at the dust that subtracting doubles can leave; batches not reached keep their 0.
        if (remaining <= 0.0005) break;
        const double qty = batches[i].qty > 0 ? batches[i].qty : 0.0;
        const double taken = std::min(qty, remaining);
        out[i] = q3(taken);
        // The unrounded share is subtracted, so rounding errors do not add up over many batches.
        remaining -= taken;
    }
    return out;
}
