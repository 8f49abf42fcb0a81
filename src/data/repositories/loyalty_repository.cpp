/*
 * Keeps customers' points as signed ledger rows and works out balances by summing them, so no
 * balance is stored here. Rows tied to a cancelled bill stay in the ledger but are left out of the
 * sums, which takes back both what the bill earned and what it used. Hand adjustments and a bill's
 * points have their figures checked, then go through one shared insert inside a transaction, which
 * also journals the row when there is a sync stamp.
 */
#include "data/repositories/loyalty_repository.h"

#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/row_read.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "utils/iso_time.h"

#include <QHash>
#include <QStringList>

namespace {

const QString kPointsFix = QStringLiteral("Check the points and try again.");

}  // namespace

// The left join keeps rows without a bill, such as those by hand, and rows whose bill is gone.
// With 50 by hand and a bill's -20 and +10 the balance is 40, and 50 once that bill is cancelled;
// a customer without rows gets 0.
double LoyaltyRepository::balance(Executor& ex, qint64 customerId) {
    return readReal(ex.scalar(QStringLiteral("SELECT COALESCE(SUM(e.points), 0) AS b FROM loyalty_entries e "
                                             "LEFT JOIN sales s ON s.id = e.sale_id "
                                             "WHERE (s.id IS NULL OR s.status != 'void') AND e.customer_id = ?"),
                              {customerId}));
}

// A customer with no counting row is absent from the map, where balance would give 0.
QMap<qint64, double> LoyaltyRepository::balances(Executor& ex) {
    QMap<qint64, double> out;
    // The same rows as balance's join, for every customer: a row counts unless its bill
    // exists and is cancelled (status is never null). The cancelled ids are gathered
    // once from their partial index, so the ledger is read in index order alone instead
    // of looking up each row's bill at random all over the sales table.
    Cursor st = ex.prepare(
        QStringLiteral("SELECT customer_id AS c, COALESCE(SUM(points), 0) AS b FROM loyalty_entries "
                       "WHERE sale_id IS NULL OR sale_id NOT IN (SELECT id FROM sales WHERE status = 'void') "
                       "GROUP BY customer_id"));
    while (st.step()) out.insert(readInt(st.column(0)), readReal(st.column(1)));
    return out;
}

QList<PointsHolder> LoyaltyRepository::topHolders(Executor& ex, int limit) {
    QList<PointsHolder> out;
    if (limit <= 0) return out;
    // The balances as above; a customer row gone (never left by the cascade, but a file
    // from elsewhere may hold one) is passed over rather than taking a place.
    QList<qint64> ids;
    QHash<qint64, double> points;
    {
        // Rounding drops a leftover such as 0.004, which would show as no points. The order uses
        // the unrounded sum, with ties going to the lower customer id.
        Cursor st = ex.prepare(
            QStringLiteral("SELECT customer_id AS c, SUM(points) AS b FROM loyalty_entries "
                           "WHERE sale_id IS NULL OR sale_id NOT IN (SELECT id FROM sales WHERE status = 'void') "
                           "GROUP BY customer_id "
                           "HAVING ROUND(b, 2) > 0 AND EXISTS (SELECT 1 FROM customers WHERE id = customer_id AND deleted = 0) "
                           "ORDER BY b DESC, customer_id LIMIT ?"));
        st.bindAll({qint64(limit)});
        while (st.step()) {
            const qint64 id = readInt(st.column(0));
            ids << id;
            points.insert(id, readReal(st.column(1)));
        }
    }
    if (ids.isEmpty()) return out;
    QStringList marks;
    SqlArgs args;
    for (const qint64 id : ids) {
        marks << QStringLiteral("?");
        args.append(id);
    }
    QHash<qint64, Customer> customers;
    for (const Row& row : ex.query(QStringLiteral("SELECT * FROM customers WHERE id IN (%1)").arg(marks.join(u',')), args)) {
        Customer c = Customer::fromMap(row);
        if (c.id) customers.insert(*c.id, c);
    }
    // The IN query promises no order, so the ranking is rebuilt from the ids.
    for (const qint64 id : ids)
        if (customers.contains(id)) out << PointsHolder{customers.value(id), points.value(id)};
    return out;
}

// The sign is kept: 25 gives points and -25 takes them away. Zero writes no row.
void LoyaltyRepository::adjust(Executor& ex, qint64 customerId, double points) {
    RecordChecks::figure(points, QStringLiteral("the points"), kPointsFix);
    if (points == 0) return;
    ex.transaction([&](Executor& tx) {
        requireCustomer(tx, customerId);
        add(tx, customerId, QStringLiteral("adjust"), points, std::nullopt, QStringLiteral("By hand"));
    });
}

// Writes a bill's points at most once per customer: a repeated call leaves the first rows as they
// are, even with other figures.
void LoyaltyRepository::recordSale(Executor& ex, const SalePoints& sale) {
    RecordChecks::figure(sale.earned, QStringLiteral("the points earned"), kPointsFix);
    RecordChecks::figure(sale.used, QStringLiteral("the points used"), kPointsFix);
    // Written as negated comparisons so that NaN, like zero or less, counts as nothing to record.
    if (!(sale.earned > 0) && !(sale.used > 0)) return;
    ex.transaction([&](Executor& tx) {
        // Either kind of row already there stops both inserts. The look-up shares their
        // transaction, so a bill is never left with only one of its two rows.
        if (!tx.scalar(QStringLiteral("SELECT 1 FROM loyalty_entries WHERE customer_id = ? AND sale_id = ? "
                                      "AND kind IN ('earn', 'redeem') LIMIT 1"),
                       {sale.customerId, sale.saleId})
                 .isNull())
            return;
        // Used points are stored negative: 20 used and 10 earned become -20 and +10, a net of -10.
        if (sale.used > 0) add(tx, sale.customerId, QStringLiteral("redeem"), -sale.used, sale.saleId, std::nullopt, sale.at);
        if (sale.earned > 0) add(tx, sale.customerId, QStringLiteral("earn"), sale.earned, sale.saleId, std::nullopt, sale.at);
    });
}

// Callers open the transaction, so the ledger row and its journal record are kept or undone
// together. A missing or invalid time becomes the current one.
qint64 LoyaltyRepository::add(Executor& ex, qint64 customerId, const QString& kind, double points,
                              std::optional<qint64> saleId, const std::optional<QString>& note,
                              const std::optional<QDateTime>& at) {
    const auto stamp = SyncJournal::stamp(ex);
    Row row{{"uid", newSyncUid()},
            {"customer_id", customerId},
            {"sale_id", saleId},
            {"kind", kind},
            {"points", points},
            {"note", note},
            {"created_at", at && at->isValid() ? isoString(*at) : isoNow()}};
    stampRow(row, stamp);
    const qint64 id = ex.insert(QStringLiteral("loyalty_entries"), row);
    // The row is read back by its new id, so the journal carries what was stored, under the same
    // stamp as the row.
    if (stamp) SyncJournal::record(ex, *stamp, SyncOp::loyAdd, SyncRows::loyalty(ex, id).value());
    return id;
}
