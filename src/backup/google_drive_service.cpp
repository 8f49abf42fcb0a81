/*
 * Fronts Google Drive for backups, with each operation passing through ready and so through
 * initialise before anything else. Since isConfigured gives false, initialise fails and the
 * callers' futures carry that failure. prune is the exception: it builds on list and turns a
 * failure into a normal finish.
 */
#include "backup/google_drive_service.h"

#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>

QFuture<void> GoogleDriveService::initialise() {
    if (m_initialised) return readyFuture();
    // Checked before the flag is set, so a failed set-up is tried afresh on the next call.
    if (!isConfigured())
        return failedFuture(std::make_exception_ptr(UserError(QString::fromLatin1(notConfiguredMessage))));
    m_initialised = true;
    return readyFuture();
}

// Past initialisation a configured build would reach Google; this one never gets there.
QFuture<void> GoogleDriveService::ready() {
    return thenHere(initialise(), [] { throw UserError(QString::fromLatin1(notSignedInMessage)); });
}

QFuture<std::optional<QString>> GoogleDriveService::signIn() {
    return thenHere(ready(), [] { return std::optional<QString>(); });
}

QFuture<std::optional<QString>> GoogleDriveService::currentEmail() {
    return thenHere(ready(), [] { return std::optional<QString>(); });
}

QFuture<std::optional<QString>> GoogleDriveService::silentAccount() { return currentEmail(); }

QFuture<void> GoogleDriveService::upload(const QString&, const QByteArray&, bool) { return ready(); }

QFuture<QList<DriveBackupFile>> GoogleDriveService::list() {
    return thenHere(ready(), [] { return QList<DriveBackupFile>(); });
}

QFuture<void> GoogleDriveService::remove(const QString&) { return ready(); }

QFuture<void> GoogleDriveService::prune() {
    const QFuture<void> pruned = thenHere(list(), [this](const QList<DriveBackupFile>& files) {
        QList<DriveBackupFile> sorted = files;
        // Newest is judged by name, not by modifiedAt, so names must sort in date order. With 23
        // files in descending order, those at 20, 21 and 22 are removed.
        std::sort(sorted.begin(), sorted.end(),
                  [](const DriveBackupFile& a, const DriveBackupFile& b) { return a.name > b.name; });
        for (qsizetype i = keptBackups; i < sorted.size(); ++i) remove(sorted.at(i).id);
    });
    return recoverHere(pruned, [] {});
}
