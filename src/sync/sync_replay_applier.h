#pragma once

#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/repositories/archive_repository.h"
#include "data/repositories/reset_repository.h"
#include "sync/sync_applier.h"

#include <QSet>

class Row;
class SqlValue;

// The replay of other devices' operations into this device's tables, one object per
// pull transaction. Master rows are upserted by uid with last writer wins on "ver" and
// "ver_dev"; documents and ledger entries are inserted once by uid; deletions go by uid
// whatever the stamp; stock moves only by deltas; a missing master row is met by a "…"
// placeholder, a missing document makes apply answer false. Operations older than a
// shop reset are dropped (a dropped bill still moves its stock). Resets and archives run
// the same deletion the writing device ran. Table and column names are fixed in code and
// every payload value is bound. Nothing is journaled, except, for a replayed reset of
// everything, the deletion of each category it removed and of each customer or supplier it
// removed while later rows here named it.
class SyncReplayApplier : public SyncApplier {
public:
    using Json = nlohmann::ordered_json;

    explicit SyncReplayApplier(Executor& tx) : m_tx(tx) {}
    // The factory the sync engine takes.
    static SyncApplierFactory factory();

    // An operation (device and seq) already applied in this transaction, or one whose
    // fields SyncOpChecks refuses (written to the app's log and counted in skipped()),
    // changes nothing and answers true. Throws
    // SyncError when "items" or "stock" is not a list of objects, and any database error;
    // the engine then rolls the whole pull back.
    bool apply(const SyncOp& op) override;
    std::optional<Json> shopMap() const override { return m_shop; }
    std::optional<ResetScope> reset() const override { return m_reset; }
    QStringList imagesGone() const override { return m_imagesGone; }
    int skipped() const override { return m_skipped; }

    // The placeholder name of a master row known only by reference: U+2026.
    static const QString placeholderName;

private:
    bool dispatch(const SyncOp& op, const SyncStamp& stamp);
    bool clearedByReset(const SyncOp& op);
    bool clearedByArchive(const SyncOp& op);
    void removedBillMoves(const Json& p);
    void archivedPointsOff(const QString& bill);
    bool archivedHere(const QString& uid);

    void put(const char* table, const std::optional<QString>& uid, const SyncStamp& stamp, const Row& values,
             const Row& insertOnly);
    // The local id of the row with that uid, after inserting the placeholder when there
    // is none; null when the row was deleted here.
    template <class Placeholder>
    SqlValue ensure(const char* table, const QString& uid, Placeholder&& placeholder);
    SqlValue ensureProduct(const QString& uid);
    SqlValue ensureSupplier(const QString& uid, const QString& name);
    SqlValue ensureCustomer(const QString& uid, const QString& name, const QString& phone, const QString& at);
    SqlValue lineProduct(const Json& line);
    bool missing(const char* table, const std::optional<QString>& uid);
    bool stamped(const char* table, const std::optional<QString>& uid);
    bool goneWithReset(const char* table, const std::optional<QString>& uid);
    void removeByUid(const char* table, const Json& p, const SyncStamp& stamp);
    bool voidDocument(const char* table, const Json& p, const SyncStamp& stamp);
    void cancelledRemoved(const SyncOp& op);
    bool stockIfThere(const std::optional<QString>& uid, double delta);
    void addStock(const SqlValue& productId, double delta);

    bool productPut(const Json& p, const SyncStamp& stamp);
    bool batchPut(const Json& p, const SyncStamp& stamp);
    bool customerPut(const Json& p, const SyncStamp& stamp);
    bool entryAdd(const Json& p, bool supplier);
    bool loyaltyAdd(const Json& p, const SyncStamp& stamp);
    bool expensePut(const Json& p, const SyncStamp& stamp);
    bool salePay(const Json& p);
    bool shopPut(const Json& p, const SyncStamp& stamp);
    bool shopReset(const Json& p, const SyncStamp& stamp);
    QStringList namedAfterCutoff(bool supplier, const QString& cutoff);
    bool shopArchive(const Json& p);
    bool shopArchivePart(const Json& p);
    void archive(const QString& at, std::optional<ArchivePicks> picks);

    bool saleAdd(const SyncOp& op);
    bool saleVoid(const Json& p, const SyncStamp& stamp);
    void competeCancellation(const QString& uid, const SyncMarks::Cancellation& kept, const SyncStamp& stamp,
                             const std::optional<QString>& by, std::optional<qint64> billId);
    void cancelVersion(const QString& uid);
    bool returnAdd(const SyncOp& op);
    bool purchaseAdd(const SyncOp& op);
    bool purchaseReturnAdd(const SyncOp& op);

    Executor& m_tx;
    std::optional<Json> m_shop;
    std::optional<ResetScope> m_reset;
    QStringList m_imagesGone;
    std::optional<ResetMark> m_salesMark;
    std::optional<ResetMark> m_allMark;
    bool m_archives = false;  // a uid is remembered as archived here
    bool m_marksRead = false;
    QSet<QString> m_applied;  // "device:seq" of the operations applied in this transaction
    int m_skipped = 0;
};
