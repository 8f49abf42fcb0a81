#pragma once

#include "tables/table_order.h"

#include <QList>

// Kitchen order ticket arithmetic: what changed since the kitchen was last told.
namespace Kot {
// The current lines' changes first, in bill order (a quantity difference rounded to
// 3 decimals; more is positive, less negative), then the lines taken off since the
// last ticket as cancellations of what the kitchen saw, in the order it saw them.
// Empty when the kitchen has nothing new to hear.
QList<KotEntry> changes(const TableOrder& order);
// The order with every current line counted as told to the kitchen (lines taken off
// drop out), one more ticket counted and updatedAt = now.
TableOrder sent(const TableOrder& order, const QDateTime& now = QDateTime::currentDateTime());
}  // namespace Kot
