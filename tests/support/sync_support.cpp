#include "support/sync_support.h"

#include "data/db/executor.h"
#include "sync/sync_journal.h"

void startSync(Executor& ex, const QString& device) {
    SyncJournal::clear(ex);
    ex.transaction([&](Executor& tx) {
        SyncJournal::set(tx, QStringLiteral("sync_device"), device);
        SyncJournal::set(tx, QStringLiteral("sync_label"), QStringLiteral("Counter ") + device.left(4));
        SyncJournal::set(tx, QStringLiteral("sync_clock"), QStringLiteral("1"));
        SyncJournal::set(tx, QStringLiteral("sync_enabled"), QStringLiteral("1"));
    });
}
