#pragma once

#include "data/db/row.h"
#include "data/models/catalogue.h"
#include "data/models/expiry_dates.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>
#include <optional>

// One stock batch, a row of "stock_batches": what came in, when, and the date on the
// packet. What is left of it is worked out from the product's stock (BatchMath).
struct StockBatch {
    std::optional<qint64> id;
    qint64 productId = 0;
    std::optional<QString> batchNo;  // printed on the packet
    std::optional<QDate> expiry;
    double qty = 0;                  // received, in the product's unit
    QDateTime receivedAt = QDateTime::currentDateTime();
    std::optional<qint64> purchaseId;  // the purchase whose line brought it
    QString status = QStringLiteral("open");  // "open" while it counts, then "cleared"
    std::optional<QString> note;
    QDateTime createdAt = QDateTime::currentDateTime();

    bool isOpen() const { return status == QLatin1String("open"); }
    // The same batch with that number and quantity, and that expiry when one is given.
    StockBatch copyWith(const std::optional<QString>& batchNo, const std::optional<QDate>& expiry, double qty) const;

    // Tolerant: a blank batch number reads as none, an unreadable expiry as none,
    // unreadable times as now, a missing status as "open".
    static StockBatch fromMap(const Row& row);
    // The stored columns fromValues reads, in its order.
    static constexpr int columnCount = 10;
    static const std::array<const char*, columnCount>& columns();
    // As fromMap, from the values of columns() in that order (a row stepped off a cursor).
    static StockBatch fromValues(const std::array<SqlValue, columnCount>& v);
    // Columns id, product_id, batch_no (trimmed; none when blank), expiry (yyyy-MM-dd),
    // qty, received_at, purchase_id, status, note, created_at; never uid or stamps.
    Row toMap() const;
    friend bool operator==(const StockBatch&, const StockBatch&) = default;
};

// An open batch with what is left of it, and its product's name and unit.
struct BatchLeft {
    StockBatch batch;
    double left = 0;
    QString productName;
    QString productUnit = QStringLiteral("pc");

    ExpiryState stateOn(const QDate& today, int alertDays) const {
        return ExpiryDates::state(batch.expiry, today, alertDays);
    }
};

// An expiry-tracked product's stock that no open batch accounts for.
struct UndatedStock {
    Product product;
    double undated = 0;
};

namespace BatchMath {

// The share of a product's stock that each of its batches still holds, parallel to the
// given list, on the rule that the oldest stock sells first: the stock (below 0 counting
// as 0) goes to the newest batch first (received later; at equal times the higher id,
// no id counting as 0), each taking at most its quantity (a batch stored below 0 takes
// nothing), until 0.0005 or less remains. Shares are rounded to 3 decimals.
QList<double> left(const QList<StockBatch>& batches, double stock);

}  // namespace BatchMath
