/*
 * Writes rows and their sync records through the executor it is given. Saving a master row opens
 * its own transaction and journals there, while reversing stock opens none and only returns its
 * moves, so the caller's transaction has to hold the updates and the journalling together.
 */
#include "data/repositories/write_parts.h"

#include "data/db/executor.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/models/row_read.h"
#include "data/models/record_refused.h"
#include "utils/iso_time.h"

qint64 putMasterRow(Executor& ex, const QString& table, Row row, std::optional<qint64> id, const QString& goneSentence,
                    const char* putOp, SyncRows::Payload (*payload)(Executor&, qint64)) {
    return ex.transaction([&](Executor& tx) {
        const auto stamp = SyncJournal::stamp(tx);
        stampRow(row, stamp);
        qint64 rowId = 0;
        if (id) {
            rowId = *id;
            // Where deletion leaves a tombstone, a deleted row matches nothing here, so editing it
            // is refused like a missing id.
            const QString where = SyncMarks::tombstoned(table) ? QStringLiteral("id = ? AND deleted = 0") : QStringLiteral("id = ?");
            if (tx.update(table, row, where, {rowId}) == 0) throw RecordRefused(goneSentence);
        } else {
            row.set(QStringLiteral("uid"), newSyncUid());
            if (table != QLatin1String("categories"))
                ResetMarks::dateAfterReset(tx, table == QLatin1String("expenses") ? ResetScope::sales : ResetScope::all, row);
            rowId = tx.insert(table, row);
        }
        // The payload is read back after the write, so it carries the stored row, including
        // columns the caller never set. Without a stamp nothing is journalled.
        if (stamp) SyncJournal::record(tx, *stamp, QString::fromLatin1(putOp), payload(tx, rowId).value());
        return rowId;
    });
}

QList<SyncStockMove> reverseRecordedStock(Executor& tx, const QString& linesTable, const QString& documentColumn,
                                          qint64 documentId) {
    QList<SyncStockMove> moves;
    const QString now = isoNow();
    // A NULL stock_delta also fails the != 0 test, so lines that recorded no change are skipped.
    const Rows lines = tx.query(QStringLiteral("SELECT product_id, stock_delta FROM %1 WHERE %2 = ? AND "
                                               "product_id IS NOT NULL AND stock_delta != 0 ORDER BY id")
                                    .arg(linesTable, documentColumn),
                                {documentId});
    for (const Row& line : lines) {
        const qint64 productId = readInt(line, "product_id");
        const double delta = readReal(line, "stock_delta");
        // Subtracting undoes the sign: a recorded -3 on a stock of 7 gives 10, and the move is +3.
        tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) - ?, updated_at = ? WHERE id = ?"),
                   {delta, now, productId});
        if (const auto uid = SyncRows::uidOf(tx, QStringLiteral("products"), productId)) moves.append({*uid, -delta});
    }
    return moves;
}

QMap<qint64, double> takenBackByLine(Executor& ex, const QString& returnsSql, std::optional<qint64> documentId) {
    QMap<qint64, double> taken;
    if (!documentId) return taken;
    // A repeated line would overwrite the earlier quantity, so the query must give one summed row
    // per line.
    for (const Row& row : ex.query(returnsSql, {*documentId})) taken.insert(readInt(row, "line"), readReal(row, "q"));
    return taken;
}
