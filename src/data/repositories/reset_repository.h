#pragma once

#include "data/journal/reset_marks.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

class Executor;
class ProductImages;

// What a reset would remove, for the reset screen.
struct ResetCounts {
    int sales = 0;           // every bill, cancelled ones too
    int returns = 0;
    int khataCustomers = 0;  // customers with at least one khata entry
    double due = 0;          // the positive khata balances added up
    int purchases = 0;
    int products = 0;        // live products (a reset of everything removes deleted ones too)
    int categories = 0;
    int customers = 0;
    int suppliers = 0;

    // True when any count is 1 or more; the due plays no part.
    bool hasAll() const {
        return sales > 0 || returns > 0 || khataCustomers > 0 || purchases > 0 || products > 0 || categories > 0 ||
               customers > 0 || suppliers > 0;
    }
    friend bool operator==(const ResetCounts&, const ResetCounts&) = default;
};

// Starting the shop's records afresh: the bills and accounts (scope sales), or those and
// the master lists (scope all). Everything created before a cut-off goes; the settings,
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

// The deleting step inside the caller's transaction: every row of the scope's tables
// created before the cut-off text (compared as text with "created_at"); for scope all
// also every category and open table order. The photo names of the products that go
// are appended to imagesGone when given. Restarts the counters unless told not to.
// A cut-off that is not a date-time deletes nothing and gives false. Applying the same
// cut-off again changes nothing more.
bool applyIn(Executor& tx, ResetScope scope, const QString& cutoff, QStringList* imagesGone = nullptr,
                    bool restart = true);

// Sets the bill, return and purchase-return counters of this device's series to the
// highest number its own surviving documents carry (0 without any).
void restartCounters(Executor& tx);
}  // namespace ShopReset
