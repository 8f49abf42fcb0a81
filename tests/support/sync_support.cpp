/*
 * Puts a shop's database into the synced state by writing its metadata directly, and reads the
 * journal back as parsed JSON. A test calls startSync before the writes whose operations it wants
 * to see.
 */
#include "support/sync_support.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"

void startSync(Executor& ex, const QString& device) {
    // Runs before the transaction, so the values written below are not wiped by it.
    SyncJournal::clear(ex);
    ex.transaction([&](Executor& tx) {
        AppDatabase::setMeta(tx, QStringLiteral("sync_device"), device);
        AppDatabase::setMeta(tx, QStringLiteral("sync_label"), QStringLiteral("Counter ") + device.left(4));
        AppDatabase::setMeta(tx, QStringLiteral("sync_clock"), QStringLiteral("1"));
        AppDatabase::setMeta(tx, QStringLiteral("sync_enabled"), QStringLiteral("1"));
    });
}

QList<JournalOp> journalOps(Executor& ex) {
    QList<JournalOp> out;
    // Ordered by seq rather than clock, since operations may share a clock value; a payload that
    // is not valid JSON throws here.
    for (const Row& r : ex.query(QStringLiteral("SELECT clock, type, payload FROM sync_ops ORDER BY seq")))
        out.append({r["clock"].toInt(), r["type"].toText(),
                    nlohmann::ordered_json::parse(r["payload"].toText().toStdString())});
    return out;
}
