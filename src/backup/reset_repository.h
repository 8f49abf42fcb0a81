#pragma once

#include "sync/reset_scope.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

class Executor;
class Row;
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

// The latest reset of a scope that this device knows: its cut-off and the logical clock
// of the operation that carried it.
struct ResetMark {
    QString at;
    qint64 clock = 0;
    friend bool operator==(const ResetMark&, const ResetMark&) = default;
};

// Starting the shop's records afresh: the bills and accounts (scope sales), or those and
// the master lists (scope all). Everything created before a cut-off goes; the settings,
// staff, key-value store, message outbox, journal and every other meta key stay. While
// sync is on the reset is journaled as "shop.reset" with a mark, and every other device
// runs applyIn with the same cut-off when it meets that operation.
class ShopReset {
public:
    static constexpr const char* salesMarkKey = "sync_reset_sales";
    static constexpr const char* allMarkKey = "sync_reset_all";

    // The figures shown before a reset; missing values read as 0.
    static ResetCounts counts(Executor& ex);

    // Resets this device in one transaction: cut-off, deletes and counters, and with sync
    // on the mark, the stale-snapshot flag and "shop.reset". A reset of everything
    // deletes every product photo along with the commit (ProductImages::swapAfterCommit:
    // a reset cut short after its commit loses them at the next open). Gives the cut-off
    // used. A failure rolls everything back and reaches the caller.
    static QString run(Executor& ex, ResetScope scope, const ProductImages* images,
                       const QDateTime& startedAt = QDateTime::currentDateTime());

    // The deleting step inside the caller's transaction: every row of the scope's tables
    // created before the cut-off text (compared as text with "created_at"); for scope all
    // also every category and open table order. The photo names of the products that go
    // are appended to imagesGone when given. Restarts the counters unless told not to.
    // A cut-off that is not a date-time deletes nothing and gives false. Applying the same
    // cut-off again changes nothing more.
    static bool applyIn(Executor& tx, ResetScope scope, const QString& cutoff, QStringList* imagesGone = nullptr,
                        bool restart = true);

    // Sets the bill, return and purchase-return counters of this device's series to the
    // highest number its own surviving documents carry (0 without any).
    static void restartCounters(Executor& tx);

    // The stored mark of a scope; none when missing, unreadable or without a cut-off.
    static std::optional<ResetMark> mark(Executor& ex, ResetScope scope);
    // Merges a mark into the scope's stored mark (scope all: into both marks): the later
    // cut-off and the larger clock, so a mark never moves back.
    static void setMark(Executor& ex, ResetScope scope, const ResetMark& mark);

    // The time a new row of the scope's tables is dated: `at`, or the cut-off of the latest
    // reset of that scope this device knows when `at` lies before it (this device's clock
    // behind the resetting device's). Every device then judges the row against the reset
    // alike, instead of other devices dropping what stays here.
    static QDateTime notBeforeReset(Executor& ex, ResetScope scope, const QDateTime& at);
    // The same for a row about to be inserted: its "created_at" text.
    static void dateAfterReset(Executor& ex, ResetScope scope, Row& row);

    // The cut-off of a reset started at `start`: that time, or 1 ms after the newest row of
    // the scope's dated tables when one is not earlier, as stored ISO text.
    static QString cutoff(Executor& ex, ResetScope scope, const QDateTime& start);
};
