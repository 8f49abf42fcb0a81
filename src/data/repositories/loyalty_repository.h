#pragma once

#include "data/models/loyalty_points.h"
#include "data/models/parties.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class Executor;

// The points ledger ("loyalty_entries"): one signed row per movement of points, never
// updated or deleted here. A balance is the sum of a customer's rows, leaving out every
// row whose bill is cancelled, so cancelling or editing a bill moves points back without
// a row being written. Every insert is journaled as "loy.add" while sync is on.
namespace LoyaltyRepository {
// The customer's points; 0 without rows.
double balance(Executor& ex, qint64 customerId);
// Points of every customer that has rows (0 and below included).
QMap<qint64, double> balances(Executor& ex);
// The `limit` customers holding the most points (above 0 once rounded to paise), most
// first, then by id. Reads the balances and only the customers listed, not the whole book.
QList<PointsHolder> topHolders(Executor& ex, int limit);

// A hand adjustment by signed points ("adjust", note "By hand", no bill, now); 0
// writes nothing. Refuses (RecordRefused) a figure that is not a number or is absurd.
void adjust(Executor& ex, qint64 customerId, double points);

// A saved bill's points, in one transaction (joining the caller's): "redeem" of the
// points used, then "earn" of the points earned, both with the bill's id and time.
// Nothing is written when neither is above 0, nor when the bill already has its
// points rows (saving the bill records them, so a second call cannot count them
// twice). Refuses (RecordRefused) figures that are not numbers or are absurd.
void recordSale(Executor& ex, const SalePoints& sale);

// The one writer of rows: a fresh uid, the row, and "loy.add" with a sync stamp.
// `at` defaults to now. Returns the row id.
qint64 add(Executor& ex, qint64 customerId, const QString& kind, double points,
                  std::optional<qint64> saleId = std::nullopt, const std::optional<QString>& note = std::nullopt,
                  const std::optional<QDateTime>& at = std::nullopt);
}  // namespace LoyaltyRepository
