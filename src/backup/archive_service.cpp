/*
 * Runs the steps of an archive off the caller's thread and hands back futures. The file is made
 * first, from rows and a backup document read while the old records are still there, and the
 * archive itself is a separate call that deletes and then compacts. The caller has to keep that
 * order, since nothing here checks that a file exists before archiving.
 */
#include "backup/archive_service.h"

#include "backup/backup_service.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "platform/file_write.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QDir>

namespace {

// SQLite refuses VACUUM inside a transaction, so this must run after the archive's own transaction
// has ended.
void vacuum(Executor& ex) {
    ex.execute(QStringLiteral("VACUUM"));
    // The pages given back reach the disk with the log folded into the file.
    ex.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

}  // namespace

QFuture<ArchiveService::Choices> ArchiveService::choices(AppDatabase& db, const QDateTime& now) {
    return db.runWhenFree([now](Executor& ex) {
        Choices r;
        r.choices = ShopArchive::choices(ex, now);
        r.archivedBefore = ShopArchive::archivedBefore(ex);
        return r;
    });
}

QFuture<ArchiveCounts> ArchiveService::counts(AppDatabase& db, const QDateTime& cutoff) {
    return db.runWhenFree([cutoff](Executor& ex) { return ShopArchive::counts(ex, cutoff); });
}

QFuture<QString> ArchiveService::makeFile(AppDatabase& db, BackupService& backup, const QDateTime& cutoff,
                                          const ArchiveFileFor& shop) {
    // The rows are read on the database thread, the file zipped and written on the pool.
    QFuture<QByteArray> book = ShopArchive::workbook(db, cutoff);
    // The backup service is captured by reference and must live until this step has asked it for
    // the document.
    return chainHere(book, [&backup, cutoff, shop](const QByteArray& workbook) {
        QFuture<QByteArray> document = backup.document();
        return chainHere(document, [cutoff, shop, workbook](const QByteArray& text) {
            return inBackground([cutoff, shop, workbook, text] {
                const QByteArray bytes = ShopArchive::zip(text, cutoff, shop.businessName, workbook, shop.today);
                const QString path =
                    QDir(BackupService::archivesDir(shop.dataDir)).filePath(ShopArchive::fileName(shop.shopId, cutoff));
                FileWrite::bytes(path, bytes,
                                 {QStringLiteral("the archive file"), false, QStringLiteral(" and nothing was archived")},
                                 {.ownerOnly = true, .readBack = true});
                return path;
            });
        });
    });
}

QFuture<void> ArchiveService::compact(AppDatabase& db) {
    return db.run([](Executor& ex) { vacuum(ex); });
}

QFuture<QString> ArchiveService::archive(AppDatabase& db, const QDateTime& cutoff) {
    return db.run([cutoff](Executor& ex) {
        ShopArchive::run(ex, cutoff);
        // The archive is already committed here, so a failed compaction comes back as a text;
        // letting the exception through would look like a failed archive.
        try {
            vacuum(ex);
        } catch (...) {
            return describeAfter(QStringLiteral("Archived, but the database could not be compacted: "),
                                 std::current_exception(), {});
        }
        return QString();
    });
}
