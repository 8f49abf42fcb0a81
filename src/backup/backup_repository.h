#pragma once

#include "backup/backup_document.h"
#include "backup/backup_stream.h"
#include "data/product_images.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class AppDatabase;
class Executor;
class QIODevice;

// The whole shop as a backup document and back: every row of the shop tables and the
// product photos (BackupDocument has the format). A restore or a wipe replaces the
// database file through AppDatabase::recreate, so a failure half-way leaves the shop as
// it was. The registry hands it out as a RepositoryHandle<BackupRepository>.
class BackupRepository {
public:
    using Json = nlohmann::ordered_json;

    // What a restore left out.
    struct Restored {
        int photosSkipped = 0;  // not a picture, too large, or named as no file can be
        friend bool operator==(const Restored&, const Restored&) = default;
    };

    // Points where a test makes a restore fail.
    struct RestoreHooks {
        std::function<void(const QString& photo)> beforePhotoWrite;
        std::function<void(Executor& tx)> beforeCommit;
    };

    // The document as compact UTF-8 JSON, rows and photos read in one transaction.
    static QByteArray exportJson(Executor& ex, const ProductImages& images, const BackupHeader& header);
    // The same text written to the device as it is made (never held whole in memory).
    // Throws UserError when the device refuses a write.
    static void exportTo(Executor& ex, const ProductImages& images, const BackupHeader& header, QIODevice& device);
    // The same, decoded.
    static Json exportMap(Executor& ex, const ProductImages& images, const BackupHeader& header);

    static std::optional<BackupInfo> inspect(const Json& doc, const QDateTime& now = QDateTime::currentDateTime());

    // Replaces the shop's rows and photos by the document's; the settings documents are
    // not touched. First the document is checked (BackupDocument::check) off the calling
    // thread; then the photos are unpacked into a staging folder, the rows fill a fresh
    // database in one transaction with this device's number counters carried over (a
    // counter never goes back), and only after the commit is the new file kept and the
    // staged photos put in place (ProductImages::swapAfterCommit: a restore cut short after
    // its commit gets its photos at the next open). Any failure leaves the old database and
    // photos as they were; a photo that is not a picture or is too large is left out and
    // counted. A row SQLite refuses fails with a sentence naming its table and row. Call on
    // the thread that owns db.
    static QFuture<Restored> restore(AppDatabase& db, const ProductImages& images, std::shared_ptr<const Json> doc,
                                     RestoreHooks hooks = {});

    // The same for a document read as a stream, with what its check() or checkKeepingRows()
    // gave (the service checks it before making its safety copy): the rows kept by the
    // check are inserted, or else read again from the stream as they are inserted.
    static QFuture<Restored> restore(AppDatabase& db, const ProductImages& images,
                                     std::shared_ptr<const BackupStream> stream,
                                     std::shared_ptr<const BackupStream::Outline> checked, RestoreHooks hooks = {});

    // Erases the shop on this device: a fresh empty database, every product photo deleted.
    static QFuture<void> wipe(AppDatabase& db, const ProductImages& images);

    // The number counters of "meta" (bill, return and purchase-return numbers, with any
    // series suffix) as key and value.
    static QList<QPair<QString, QString>> readCounters(Executor& ex);
    // Writes back each old counter whose restored value is lower (a value that is not a
    // whole number counts as 0).
    static void carryCounters(Executor& tx, const QList<QPair<QString, QString>>& old);
    // Inserts the document's rows, table by table in the fixed order (INSERT OR REPLACE;
    // "sync_" meta keys, elements that are not objects and tables that are not arrays are
    // skipped). The document must have passed BackupDocument::check.
    static void insertRows(Executor& tx, const Json& doc);
    // The same from a stream, with what its check() gave: the rows the check kept, else one
    // pass over the text when the tables come in the fixed order, else one for each table.
    static void insertRows(Executor& tx, const BackupStream& stream, const BackupStream::Outline& checked);
};
