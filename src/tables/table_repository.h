#pragma once

#include "tables/table_order.h"

#include <QDate>
#include <QList>

class Executor;

// The open table and parcel orders of this device ("table_orders"); never journaled.
class TableRepository {
public:
    static constexpr const char* kotDayKey = "kot_day";
    static constexpr const char* kotSeqKey = "kot_seq";

    // Every open order, oldest first.
    static QList<TableOrder> all(Executor& ex);
    // Deletes the open order of that table or parcel, if any.
    static void remove(Executor& ex, const QString& tableKey);
    // Takes the next kitchen ticket number of the day, from 1, in one transaction: the
    // count starts again on a new day ("kot_day" holds the date as "2026-3-5"), and a
    // number taken is never given again that day.
    static int nextKotNumber(Executor& ex, const QDate& today = QDate::currentDate());
};
