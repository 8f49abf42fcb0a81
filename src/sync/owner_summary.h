#pragma once

#include <QDateTime>
#include <QFuture>
#include <nlohmann/json_fwd.hpp>

class AppDatabase;
class Executor;

// The compact summary of the shop's business that a cloud device sends the owner: sales
// by day and by month, best-selling items, khata dues, stock, sales by staff, expenses
// and the date. Cancelled bills count nowhere; money and quantities are rounded to two
// decimals, halves away from zero.
namespace OwnerSummary {
// On the database thread; `now` is the current local time.
nlohmann::ordered_json build(Executor& ex, const QDateTime& now);
// On the database's read connection in one read transaction: bills are saved meanwhile.
QFuture<nlohmann::ordered_json> build(AppDatabase& db, const QDateTime& now);
}  // namespace OwnerSummary
