#pragma once

#include "tables/table_order.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <optional>

class Executor;

// The open table and parcel orders of this device ("table_orders"); never journaled.
class TableRepository {
public:
    static constexpr const char* kotDayKey = "kot_day";
    static constexpr const char* kotSeqKey = "kot_seq";

    // Every open order, oldest first.
    static QList<TableOrder> all(Executor& ex);
    // The open order of that table or parcel; none when it has none.
    static std::optional<TableOrder> byKey(Executor& ex, const QString& tableKey);
    // Stores the order in place of its table's (updated_at = now, created_at kept from
    // the stored order when there is one) while it has lines or the kitchen still has
    // something of it to cancel; otherwise deletes the table's order.
    static void save(Executor& ex, const TableOrder& order, const QDateTime& now = QDateTime::currentDateTime());
    // Stores these lines and label as the table's order, as save() of the stored order
    // with them would: its note, kitchen tickets and start are kept (a new order starts
    // now). The stored lines are not parsed unless the list is empty (the kitchen may
    // still have lines of it to cancel).
    static void saveLines(Executor& ex, const QString& tableKey, const QString& label, const QList<CartLine>& lines,
                          const QDateTime& now = QDateTime::currentDateTime());
    // Deletes the open order of that table or parcel, if any.
    static void remove(Executor& ex, const QString& tableKey);
    // Gives the order of fromKey to the free toKey under a new label, in one
    // transaction. False, with nothing changed, when toKey has an order or fromKey none.
    static bool move(Executor& ex, const QString& fromKey, const QString& label, const QString& toKey,
                     const QDateTime& now = QDateTime::currentDateTime());
    // Takes the next kitchen ticket number of the day, from 1, in one transaction: the
    // count starts again on a new day ("kot_day" holds the date as "2026-3-5"), and a
    // number taken is never given again that day.
    static int nextKotNumber(Executor& ex, const QDate& today = QDate::currentDate());
    // The smallest n from 1 with no open order "p<n>".
    static int nextParcel(Executor& ex);
};
