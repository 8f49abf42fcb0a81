#pragma once

#include "data/journal/reset_scope.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <span>

class Executor;
class Row;

// The latest reset of a scope that this device knows: its cut-off and the logical clock
// of the operation that carried it.
struct ResetMark {
    QString at;
    qint64 clock = 0;
    friend bool operator==(const ResetMark&, const ResetMark&) = default;
};

// The kinds of record a reset clears, in the order its question names them.
enum class ResetKind {
    bills,
    returns,
    khata,
    loyalty,
    purchases,
    purchaseReturns,
    supplierAccounts,
    expenses,
    products,
    stockBatches,
    categories,
    customers,
    suppliers,
    tableOrders,
};
inline constexpr int resetKinds = int(ResetKind::tableOrders) + 1;

// A table a reset empties, and the kind of record its rows are. A dated table loses the rows
// created before the reset's cut-off; any other loses every row.
struct ResetTable {
    const char* name;
    ResetKind kind;
    bool dated;
};

// The marks of the resets this device knows, kept in the meta table, and the dates they
// give new rows. A reset of a scope deletes the rows of its dated tables created before
// its cut-off; every device judges rows against the same cut-off.
namespace ResetMarks {
inline constexpr const char* salesMarkKey = "sync_reset_sales";
inline constexpr const char* allMarkKey = "sync_reset_all";

// The tables a reset of the scope empties, in order: the bills and accounts, then (scope
// all) the master lists. The one list of what a reset clears: its deletes, its cut-off, its
// counts and the words of the question before it all follow it.
std::span<const ResetTable> tables(ResetScope scope);

// The stored mark of a scope; none when missing, unreadable or without a cut-off.
std::optional<ResetMark> mark(Executor& ex, ResetScope scope);
// Merges a mark into the scope's stored mark (scope all: into both marks): the later
// cut-off and the larger clock, so a mark never moves back.
void setMark(Executor& ex, ResetScope scope, const ResetMark& mark);

// The time a new row of the scope's tables is dated: `at`, or the cut-off of the latest
// reset of that scope this device knows when `at` lies before it (this device's clock
// behind the resetting device's). Every device then judges the row against the reset
// alike, instead of other devices dropping what stays here.
QDateTime notBeforeReset(Executor& ex, ResetScope scope, const QDateTime& at);
// The same for a row about to be inserted: its "created_at" text.
void dateAfterReset(Executor& ex, ResetScope scope, Row& row);

// The cut-off of a reset started at `start`: that time, or 1 ms after the newest row of
// the scope's dated tables when one is not earlier, as stored ISO text.
QString cutoff(Executor& ex, ResetScope scope, const QDateTime& start);
}  // namespace ResetMarks
