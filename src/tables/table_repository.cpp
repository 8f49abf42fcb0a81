/*
 * Reads and writes the open orders in "table_orders", one row per table key, and works out the
 * next kitchen ticket and parcel numbers. A whole order goes through save(), which replaces its
 * row; saveLines() updates an existing row in place and falls back on save() when the list is
 * empty. move() and nextKotNumber() check and write inside one transaction, so that what they
 * checked still holds when they write.
 */
#include "tables/table_repository.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/row_read.h"
#include "utils/iso_time.h"

#include <QSet>

QList<TableOrder> TableRepository::all(Executor& ex) {
    QList<TableOrder> out;
    for (const Row& row : ex.query(QStringLiteral("SELECT * FROM table_orders ORDER BY created_at ASC")))
        out.append(TableOrder::fromMap(row));
    return out;
}

std::optional<TableOrder> TableRepository::byKey(Executor& ex, const QString& tableKey) {
    const std::optional<Row> row =
        ex.queryFirst(QStringLiteral("SELECT * FROM table_orders WHERE table_key = ? LIMIT 1"), {tableKey});
    if (!row) return std::nullopt;
    return TableOrder::fromMap(*row);
}

void TableRepository::save(Executor& ex, const TableOrder& order, const QDateTime& now) {
    if (!order.worthKeeping()) {
        remove(ex, order.tableKey);
        return;
    }
    // Copied so that only the stored row gets the new time; the caller's order keeps its own
    // updatedAt.
    TableOrder stored = order;
    stored.updatedAt = now;
    const Row row = stored.toMap();
    // One statement: the row is replaced whole (a new row number), keeping the time the
    // table's order was first made even when the caller built the order afresh.
    ex.execute(QStringLiteral("INSERT OR REPLACE INTO table_orders "
                              "(table_key, label, lines, note, kot_count, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, "
                              "COALESCE((SELECT created_at FROM table_orders WHERE table_key = ?1), ?6), ?7)"),
               {row["table_key"], row["label"], row["lines"], row["note"], row["kot_count"], row["created_at"],
                row["updated_at"]});
}

void TableRepository::saveLines(Executor& ex, const QString& tableKey, const QString& label,
                                const QList<CartLine>& lines, const QDateTime& now) {
    if (lines.isEmpty()) {
        // Whether an order without lines may go depends on what the kitchen was sent, so the
        // stored order is read whole and save() chooses between keeping the row and deleting it.
        std::optional<TableOrder> order = byKey(ex, tableKey);
        if (!order) {
            order.emplace();
            order->tableKey = tableKey;
        }
        order->label = label;
        order->lines = lines;
        save(ex, *order, now);
        return;
    }
    // The stored lines are not parsed: only what the kitchen was sent is kept of them. One
    // statement writes the row, keeping the stored note, ticket count and start.
    const std::optional<Row> stored =
        ex.queryFirst(QStringLiteral("SELECT lines FROM table_orders WHERE table_key = ?"), {tableKey});
    const QString sent = stored ? TableOrder::sentText(readTextOr(*stored, "lines", "")) : QStringLiteral("{}");
    // The text must end just as toMap() would end it: sentText() takes a closing ,"sent":{}} as
    // the sign that nothing was sent and then skips parsing.
    const QString doc = QStringLiteral("{\"items\":") + TableOrder::itemsText(lines) + QStringLiteral(",\"sent\":") + sent +
                        QLatin1Char('}');
    ex.execute(QStringLiteral("INSERT INTO table_orders (table_key, label, lines, note, kot_count, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, 0, ?5, ?5) ON CONFLICT(table_key) DO UPDATE SET "
                              "label = excluded.label, lines = excluded.lines, updated_at = excluded.updated_at"),
               {tableKey, label, doc, TableOrder{}.note, isoString(now)});
}

void TableRepository::remove(Executor& ex, const QString& tableKey) {
    ex.execute(QStringLiteral("DELETE FROM table_orders WHERE table_key = ?"), {tableKey});
}

bool TableRepository::move(Executor& ex, const QString& fromKey, const QString& label, const QString& toKey,
                           const QDateTime& now) {
    return ex.transaction([&](Executor& tx) {
        // A taken target stops the move here, also when both keys are the same and have an order;
        // a missing source shows only in the update changing no row.
        if (!tx.scalar(QStringLiteral("SELECT 1 FROM table_orders WHERE table_key = ?"), {toKey}).isNull())
            return false;
        return tx.update(QStringLiteral("table_orders"),
                         Row{{"table_key", toKey}, {"label", label}, {"updated_at", isoString(now)}},
                         QStringLiteral("table_key = ?"), {fromKey}) > 0;
    });
}

int TableRepository::nextKotNumber(Executor& ex, const QDate& today) {
    const QString day = QStringLiteral("%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day());
    return ex.transaction([&](Executor& tx) {
        qint64 last = 0;
        // Another day, or no day stored yet, leaves last at 0 and the ticket is 1; with today
        // stored and a count of "7" it is 8.
        if (AppDatabase::getMeta(tx, QString::fromLatin1(kotDayKey)) == day) {
            bool ok = false;
            last = AppDatabase::getMeta(tx, QString::fromLatin1(kotSeqKey)).value_or(QString()).trimmed().toLongLong(&ok);
            // The upper bound keeps last + 1 within an int.
            if (!ok || last < 0 || last >= std::numeric_limits<int>::max()) last = 0;
        }
        const int next = int(last) + 1;
        // Day and count change together: a new day stored beside the old count would carry
        // yesterday's numbering on.
        AppDatabase::setMeta(tx, QString::fromLatin1(kotDayKey), day);
        AppDatabase::setMeta(tx, QString::fromLatin1(kotSeqKey), QString::number(next));
        return next;
    });
}

int TableRepository::nextParcel(Executor& ex) {
    QSet<QString> taken;
    for (const Row& row : ex.query(QStringLiteral("SELECT table_key FROM table_orders")))
        taken.insert(row["table_key"].toText());
    // Gaps are filled: with p1 and p3 open the answer is 2. Nothing is reserved, so asking again
    // before an order is stored under that key gives the same number.
    int n = 1;
    while (taken.contains(QStringLiteral("p%1").arg(n))) ++n;
    return n;
}
