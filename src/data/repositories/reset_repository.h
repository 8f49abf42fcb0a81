#pragma once

#include "data/journal/reset_marks.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

class Executor;
class ProductImages;

// What a reset would remove, for the reset screen: the records of each kind of
// ResetMarks::tables, counted as the owner sees them.
struct ResetCounts {
    // By kind: a bill once however often edited (cancelled ones too); live products,
    // categories, customers and suppliers; every row of the other tables.
    std::array<int, resetKinds> records{};
    int deletedProducts = 0;  // a reset of everything removes them too
    int khataCustomers = 0;   // customers with at least one khata entry
    double due = 0;           // the positive khata balances added up
    int loyaltyCustomers = 0; // customers with loyalty points entries

    int of(ResetKind kind) const { return records[size_t(kind)]; }
    void set(ResetKind kind, int n) { records[size_t(kind)] = n; }
    // True when a reset of the scope would remove anything; the due plays no part.
    bool anyIn(ResetScope scope) const;
    friend bool operator==(const ResetCounts&, const ResetCounts&) = default;
};

// Starting the shop's records afresh: the bills and accounts (scope sales), or those and
// the master lists (scope all): the tables of ResetMarks::tables. Everything created before
// a cut-off goes; the settings,
// staff, key-value store, message outbox, journal and every other meta key stay. While
// sync is on the reset is journaled as "shop.reset" with a mark, and every other device
// runs applyIn with the same cut-off when it meets that operation.
namespace ShopReset {
// The figures shown before a reset; missing values read as 0.
ResetCounts counts(Executor& ex);

// Resets this device in one transaction: cut-off, deletes and counters, and with sync
// on the mark, the stale-snapshot flag and "shop.reset". A reset of everything
// deletes every product photo along with the commit (ProductImages::swapAfterCommit:
// a reset cut short after its commit loses them at the next open). Gives the cut-off
// used. A failure rolls everything back and reaches the caller.
QString run(Executor& ex, ResetScope scope, const ProductImages* images,
                   const QDateTime& startedAt = QDateTime::currentDateTime());

// The deleting step inside the caller's transaction: every row of the scope's dated tables
// created before the cut-off text (compared as text with "created_at"), and every row of
// its other tables (scope all: the categories and open table orders). The photo names of the products that go
// are appended to imagesGone when given. Restarts the counters unless told not to.
// A cut-off that is not a date-time deletes nothing and gives false. Applying the same
// cut-off again changes nothing more.
bool applyIn(Executor& tx, ResetScope scope, const QString& cutoff, QStringList* imagesGone = nullptr,
                    bool restart = true);

// Sets the bill, return and purchase-return counters of this device's series to the
// highest number its own surviving documents carry (0 without any).
void restartCounters(Executor& tx);
}  // namespace ShopReset
