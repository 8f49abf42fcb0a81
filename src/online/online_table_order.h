#pragma once

#include "online/online_order.h"
#include "tables/table_order.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

class AppDatabase;
class Executor;

// An online order from a table, put on that table's open order.
namespace OnlineTableOrder {

// "t" and the order's table.
QString keyOf(const OnlineOrder& order);

// Adds the order's items to its table's open order (a new one labelled "Table <n>" when
// the table has none) and stores it: each item is its active product's line at the
// product's own price (found by sync uid), else an open item at the order's price, both
// at the shop's default GST rate when the product has none; a line of the same key takes
// the summed quantity. The notes are joined by " · ". Gives the stored order.
TableOrder put(Executor& ex, const OnlineOrder& order, double defaultGstRate,
               const QDateTime& now = QDateTime::currentDateTime());
// put() on the database thread.
QFuture<TableOrder> place(AppDatabase& db, const OnlineOrder& order, double defaultGstRate, const QDateTime& now);

}  // namespace OnlineTableOrder
