#pragma once

#include "backup/backup_stream.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Executor;
struct JsonScalar;

// What a restore changes in the shop, by the kinds of record a shopkeeper knows and the
// kinds of change, as its question tells it.
struct RestoreDifference {
    // In the order the question names them.
    enum class Kind : quint8 {
        product, customer, supplier, category, bill, customerReturn, purchase, supplierReturn, expense, khataEntry,
        supplierEntry, batch, points, tableOrder
    };
    static constexpr int kindCount = 14;
    enum class Change : quint8 {
        takenAway,          // on this computer and not in the backup
        broughtBack,        // in the backup and not on this computer
        editedSince,        // bills edited here: they go back to before the edit
        editedInBackup,     // bills the backup holds edited: they take that edit
        cancelledSince,     // cancelled here: they count again
        cancelledInBackup,  // cancelled in the backup: they are cancelled again
        deletedSince,       // deleted here: they come back
        deletedInBackup,    // deleted in the backup: they are deleted again
        prices,             // a product's prices
        payments,           // what was paid on a bill
        details,            // any other field a shopkeeper sees
    };
    static constexpr int changeCount = 11;

    std::array<std::array<int, changeCount>, kindCount> counts{};
    bool settings = false;  // the backup's settings or printer settings differ from this computer's

    int& at(Kind kind, Change change) { return counts[size_t(kind)][size_t(change)]; }
    int at(Kind kind, Change change) const { return counts[size_t(kind)][size_t(change)]; }
    // The question's words: a sentence for each kind of change, with its counts by kind,
    // leaving out the kinds with none.
    QString told() const;
    friend bool operator==(const RestoreDifference&, const RestoreDifference&) = default;
};

// One side of a restore's question: every record of the shop or of a backup by its identity
// (its uid; a table order's key; a row without a uid by its id), with digests of the fields a
// shopkeeper sees. What the shop keeps for itself is left out: row ids, sync versions, the
// device a document came from, when a row was last touched, a product's stock (its moves
// are the lines and batches that made it), the "meta" rows. Lines go with their document;
// a reference to another record is kept as that record's identity, so that two devices'
// row ids never differ a record. Both sides are made by this one class, rows given in the
// fixed table order.
class BackupRecords {
public:
    BackupRecords();
    ~BackupRecords();
    BackupRecords(BackupRecords&&) noexcept;
    BackupRecords& operator=(BackupRecords&&) noexcept;

    // A row of the shop table at `table` (its place in BackupDocument::tables()), flat as
    // BackupStream::FlatSink hands it; keys that name no column are passed over, and a
    // column left out counts as its default, as a restore would insert it.
    void row(int table, qsizetype index, const std::vector<std::string>& keys, bool newKeys,
             const std::vector<JsonScalar>& values);
    // False once a table came after a later one of the fixed order (its rows were passed over).
    bool inOrder() const;
    // Settles the references once every row is in.
    void finish();

    // The shop's records, read in one transaction.
    static std::shared_ptr<const BackupRecords> ofShop(Executor& ex);
    // A backup's outline and records: one pass over its text, or one per table when its
    // tables come out of the fixed order.
    static std::pair<BackupStream::Outline, std::shared_ptr<const BackupRecords>> ofStream(const BackupStream& stream);

    // What restoring `backup` over `shop` takes away, brings back and changes (settings apart).
    static RestoreDifference compare(const BackupRecords& shop, const BackupRecords& backup);

    struct Side;  // the records themselves, in the source file

private:
    std::unique_ptr<Side> d;
};
