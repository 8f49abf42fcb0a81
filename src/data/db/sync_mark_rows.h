#pragma once

#include "data/db/sql_value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

class Executor;

// The rows that keep the replay's marks (SyncMarks reads and judges them), each keyed by
// its uid as a 16-byte key (UidKey) in a table without row ids:
// - "sync_gone": the stamp of a row's newest deletion, by uid and table, and whether a
//   reset of everything removed it;
// - "sync_cancellations": a document's cancellation in force, with the version that
//   replaced a bill and whether the bill is dead;
// - "sync_kept_moves": the stock moves kept for a live edited bill whose row is gone, in
//   their order.
// Before these tables each mark was a meta key; MetaKeys reads one such key, for the schema
// step that moved them and for a snapshot of an older version.
namespace SyncMarkRows {

struct Move {
    QString product;  // uid
    double delta = 0;
};

// A figure as the smaller record: a whole one as an integer.
SqlValue compactNumber(double n);

// Each write replaces what was kept under its key.
void putGone(Executor& ex, const QString& table, const QString& uid, qint64 clock, const QString& device, bool byReset);
void putCancellation(Executor& ex, const QString& uid, qint64 clock, const QString& device, const QString& replacedBy,
                     bool dead);
// The bill's moves become these; a move without a product or without a delta is left out.
void putMoves(Executor& ex, const QString& bill, const QList<Move>& moves);

// The marks as meta keys held them: "sync_gone_<table>_<uid>" ({"c": clock, "d": device,
// "r": true when a reset removed the row}), "sync_fate_<uid>" ({"c", "d", "by": the
// replacing version, "dead": true}) and "sync_moves_<uid>" ([{"p": product, "d": delta}]).
class MetaKeys {
public:
    // Reads the database's table names, which the gone keys join to their uids.
    explicit MetaKeys(Executor& ex);

    static const QStringList& prefixes();
    // Writes the mark that a key and its value stand for, as the marks read it: a gone key
    // without a stamp or of no table here reads as no mark and writes nothing, as does a
    // value of the wrong shape (moves a list, the others an object). False for a key of no
    // mark.
    bool take(const QString& key, const nlohmann::ordered_json& value);

private:
    Executor& m_ex;
    QStringList m_tables;  // longest first
};

}  // namespace SyncMarkRows
