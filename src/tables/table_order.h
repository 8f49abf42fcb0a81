#pragma once

#include "data/db/row.h"
#include "data/sale_calculator.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// One line as the kitchen last saw it, or one change of a kitchen ticket (a negative
// quantity is a cancellation).
struct KotEntry {
    QString name;
    std::optional<QString> nameMl;
    double qty = 0;
    QString unit = QStringLiteral("pc");
    friend bool operator==(const KotEntry&, const KotEntry&) = default;
};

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

    // Tolerant: "lines" that is missing, not JSON or not an object ("[]" and "" too)
    // gives no lines and nothing sent; a line that cannot be read is skipped; unreadable
    // times read as now.
    static TableOrder fromMap(const Row& row);
    // The columns without "id".
    Row toMap() const;
};
