#pragma once

#include "data/db/row.h"
#include "data/models/kot_entry.h"
#include "data/sale_calculator.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The open order of one table ("t<n>") or parcel ("p<n>"): a row of "table_orders". Its
// "lines" column holds {"items": [cart lines], "sent": {line key: kitchen entry}}.
struct TableOrder {
    std::optional<qint64> id;
    QString tableKey;
    QString label;
    QList<CartLine> lines;
    QList<std::pair<QString, KotEntry>> sent;  // by line key, in stored order
    QString note;
    int kotCount = 0;
    QDateTime createdAt = QDateTime::currentDateTime();
    QDateTime updatedAt = createdAt;

    bool isEmpty() const { return lines.isEmpty(); }
    bool isParcel() const { return tableKey.startsWith(QLatin1Char('p')); }
    // The number of lines (not of items).
    int count() const { return int(lines.size()); }
    // The sum of the lines' totals.
    double total() const;
    // Whether the kitchen has something to hear (Kot::changes is not empty).
    bool kotPending() const;
    // Whether the order is worth keeping: it has lines, or the kitchen still has some of
    // it to cancel.
    bool worthKeeping() const;
    // The kitchen's entry of a line key; null when the kitchen has none.
    const KotEntry* sentEntry(const QString& key) const;

    // Tolerant: "lines" that is missing, not JSON or not an object ("[]" and "" too)
    // gives no lines and nothing sent; a line that cannot be read is skipped; unreadable
    // times read as now.
    static TableOrder fromMap(const Row& row);
    // The columns without "id".
    Row toMap() const;
    // The lines as the JSON array that "lines" holds under "items".
    static QString itemsText(const QList<CartLine>& lines);
    // What a stored "lines" text holds under "sent", as toMap() writes it ("{}" for none).
    static QString sentText(const QString& stored);
};
