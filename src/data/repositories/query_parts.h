#pragma once

#include "data/db/executor.h"
#include "data/db/row.h"
#include "data/models/record_refused.h"
#include "utils/iso_time.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// Pieces of SQL that several repositories build the same way.

// Typed searches match anywhere in a column, taking the typed text literally: "%" and "_"
// are not wildcards. Use the pattern with `LIKE ? ESCAPE '\'`.
inline QString likeContains(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('%'), QLatin1String("\\%"));
    out.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + out + QLatin1Char('%');
}

// The live documents of a period, for the summaries: not cancelled, created at or after
// `from` and before `to` (ISO texts compared as stored), and, with `staff`, made by that
// staff member; "" stands for documents without staff (null or empty). `table` qualifies
// the columns ("sales." in a join), empty for a query over one table.
struct PeriodWhere {
    QString sql;
    SqlArgs args;
};

inline PeriodWhere livePeriod(const QDateTime& from, const QDateTime& to, const std::optional<QString>& staff,
                              const QString& table = {}) {
    PeriodWhere w;
    w.sql = QStringLiteral("%1status != 'void' AND %1created_at >= ? AND %1created_at < ?").arg(table);
    w.args = {isoString(from), isoString(to)};
    if (staff) {
        w.sql += QStringLiteral(" AND COALESCE(%1staff, '') = ?").arg(table);
        w.args.append(*staff);
    }
    return w;
}

// A document names a customer who must still be there: refused with a sentence (never a
// raw foreign-key failure) when the row is gone, for instance deleted on another device.
inline void requireCustomer(Executor& ex, const std::optional<qint64>& customerId) {
    if (customerId && ex.scalar(QStringLiteral("SELECT 1 FROM customers WHERE id = ? AND deleted = 0"), {*customerId}).isNull())
        throw RecordRefused(QStringLiteral("That customer is no longer here. Pick the customer again."));
}

// A document names a supplier who must still be there, refused like requireCustomer.
inline void requireSupplier(Executor& ex, const std::optional<qint64>& supplierId) {
    if (supplierId && ex.scalar(QStringLiteral("SELECT 1 FROM suppliers WHERE id = ? AND deleted = 0"), {*supplierId}).isNull())
        throw RecordRefused(QStringLiteral("That supplier is no longer here. Pick the supplier again."));
}

// The product a document line may still name: none when its row is gone (purged, or
// deleted on another device), so the line keeps its name and moves no stock.
inline std::optional<qint64> productStillHere(Executor& ex, std::optional<qint64> id) {
    if (!id) return std::nullopt;
    return ex.scalar(QStringLiteral("SELECT 1 FROM products WHERE id = ?"), {*id}).isNull() ? std::nullopt : id;
}

// Cancels each document of a selection (repeats once), each in its own transaction:
// missing and cancelled ones (`table` holds their status, a name fixed in code) count
// nowhere, a RecordRefused refusal counts as blocked and the loop goes on; any other
// failure ends it and reaches the caller, the earlier cancellations kept.
template <class Result, class Cancel>
Result cancelEach(Executor& ex, const QList<qint64>& ids, const QString& table, Cancel cancel) {
    Result out;
    QSet<qint64> seen;
    for (const qint64 id : ids) {
        if (seen.contains(id)) continue;
        seen.insert(id);
        const SqlValue status = ex.scalar(QStringLiteral("SELECT status FROM %1 WHERE id = ?").arg(table), {id});
        if (status.isNull() || status.toText() == QLatin1String("void")) continue;
        try {
            cancel(id);
            ++out.done;
        } catch (const RecordRefused&) {
            ++out.blocked;
        }
    }
    return out;
}
