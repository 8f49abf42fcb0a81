#include "backup/archive_service.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "utils/user_error.h"

namespace {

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

QFuture<void> ArchiveService::compact(AppDatabase& db) {
    return db.run([](Executor& ex) { vacuum(ex); });
}

QFuture<QString> ArchiveService::archive(AppDatabase& db, const QDateTime& cutoff) {
    return db.run([cutoff](Executor& ex) {
        ShopArchive::run(ex, cutoff);
        try {
            vacuum(ex);
        } catch (...) {
            return describeError(std::current_exception());
        }
        return QString();
    });
}
