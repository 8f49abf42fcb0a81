#pragma once

#include "tables/table_order.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

class AppDatabase;

// The open orders of tables and parcels, for the screens: each write runs on the database
// thread, where the repository journals it.
class TableService {
public:
    explicit TableService(AppDatabase& db) : m_db(db) {}

    // Stores the table's lines as its open order; true once written.
    QFuture<bool> saveLines(const QString& tableKey, const QString& label, const QList<CartLine>& lines) const;
    // Gives the order of `fromKey` to the free `toKey`; false, with nothing changed, when
    // `toKey` has an order or `fromKey` none.
    QFuture<bool> move(const QString& fromKey, const QString& label, const QString& toKey) const;
    // The next parcel number of the day.
    QFuture<int> nextParcel() const;

    QFuture<QList<TableOrder>> all() const;
    QFuture<std::optional<TableOrder>> byKey(const QString& tableKey) const;

private:
    AppDatabase& m_db;
};
