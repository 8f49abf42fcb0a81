#pragma once

#include "data/db/row.h"
#include "data/journal/sync_rows.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

class Executor;

// Steps that several repositories' writes take the same way.

// Saves a master row (a category, customer, supplier or expense) in one transaction: takes a stamp
// for its "ver" and "ver_dev", inserts the row with a fresh uid when `id` is none, else
// updates the row with that id, refusing (RecordRefused) with `goneSentence` when none
// has it; then journals `putOp` with the row's payload. Returns the id.
qint64 putMasterRow(Executor& ex, const QString& table, Row row, std::optional<qint64> id, const QString& goneSentence,
                    const char* putOp, SyncRows::Payload (*payload)(Executor&, qint64));

// Takes back the stock changes a cancelled document's lines recorded ("stock_delta"),
// whatever the products' tracking is by now: `linesTable` holds the lines and
// `documentColumn` links them to the document (names fixed in code). Returns the moves
// to journal, in line order, for products that still have a uid.
QList<SyncStockMove> reverseRecordedStock(Executor& tx, const QString& linesTable, const QString& documentColumn,
                                          qint64 documentId);

// The quantities that live returns already took back from a document, by the position
// of its line; `returnsSql` is the query over the returns' lines, its one argument the
// document id, giving "line" and "q".
QMap<qint64, double> takenBackByLine(Executor& ex, const QString& returnsSql, std::optional<qint64> documentId);

// One returnable entry per document line, in line order, with what was taken back.
template <class Out, class Item>
QList<Out> returnableLines(const QList<Item>& items, const QMap<qint64, double>& taken) {
    QList<Out> out;
    out.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) out.append({i, items[i], taken.value(i, 0.0)});
    return out;
}
