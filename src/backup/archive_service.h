#pragma once

#include "data/repositories/archive_repository.h"

#include <QDate>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

class AppDatabase;
class BackupService;

// Archiving old years and giving space back, for the storage screen: each step on the
// database thread.
namespace ArchiveService {

// The cut-offs offered now and the one an earlier archive used.
struct Choices {
    QList<QDateTime> choices;
    std::optional<QDateTime> archivedBefore;
};
QFuture<Choices> choices(AppDatabase& db, const QDateTime& now);
// What an archive at the cut-off would take out.
QFuture<ArchiveCounts> counts(AppDatabase& db, const QDateTime& cutoff);
// The archive file of the cut-off (ShopArchive::zip of the workbook, the backup document and
// the read-me) written whole into the archives folder of the data folder under
// ShopArchive::fileName, readable by this user only, and read back; gives its path. A file
// of that name is replaced. A write that fails throws FileWriteError, the database unchanged.
struct ArchiveFileFor {
    QString dataDir;
    QString shopId;
    QString businessName;
    QDate today;
};
QFuture<QString> makeFile(AppDatabase& db, BackupService& backup, const QDateTime& cutoff, const ArchiveFileFor& shop);
// Gives the free pages back to the disk.
QFuture<void> compact(AppDatabase& db);
// Archives everything before the cut-off (ShopArchive::run), then compacts; gives the
// compaction's failure as the warning to show ("" when it went through): the archive stays done
// either way.
QFuture<QString> archive(AppDatabase& db, const QDateTime& cutoff);

}  // namespace ArchiveService
