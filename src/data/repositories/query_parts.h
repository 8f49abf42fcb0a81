#pragma once

#include "data/db/executor.h"
#include "data/db/row.h"
#include "data/repositories/return_blocked.h"
#include "utils/iso_time.h"

#include <QDateTime>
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
    if (customerId && ex.scalar(QStringLiteral("SELECT 1 FROM customers WHERE id = ?"), {*customerId}).isNull())
        throw ReturnBlocked(QStringLiteral("That customer is no longer here. Pick the customer again."));
}
