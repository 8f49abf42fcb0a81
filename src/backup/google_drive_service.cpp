#include "backup/google_drive_service.h"

#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>

QFuture<void> GoogleDriveService::initialise() {
    if (m_initialised) return QtFuture::makeReadyFuture();
    if (!isConfigured())
        return failedFuture(std::make_exception_ptr(UserError(QString::fromLatin1(notConfiguredMessage))));
    m_initialised = true;
    return QtFuture::makeReadyFuture();
}

// Past initialisation a configured build would reach Google; this one never gets there.
QFuture<void> GoogleDriveService::ready() {
    return initialise().then([] { throw UserError(QString::fromLatin1(notSignedInMessage)); });
}

QFuture<std::optional<QString>> GoogleDriveService::signIn() {
    return ready().then([] { return std::optional<QString>(); });
}

QFuture<std::optional<QString>> GoogleDriveService::currentEmail() {
    return ready().then([] { return std::optional<QString>(); });
}

QFuture<std::optional<QString>> GoogleDriveService::silentAccount() { return currentEmail(); }

QFuture<void> GoogleDriveService::upload(const QString&, const QByteArray&, bool) { return ready(); }

QFuture<QList<DriveBackupFile>> GoogleDriveService::list() {
    return ready().then([] { return QList<DriveBackupFile>(); });
}

QFuture<void> GoogleDriveService::remove(const QString&) { return ready(); }

QFuture<void> GoogleDriveService::prune() {
    return list()
        .then([this](const QList<DriveBackupFile>& files) {
            QList<DriveBackupFile> sorted = files;
            std::sort(sorted.begin(), sorted.end(),
                      [](const DriveBackupFile& a, const DriveBackupFile& b) { return a.name > b.name; });
            for (qsizetype i = keptBackups; i < sorted.size(); ++i) remove(sorted.at(i).id);
        })
        .onFailed([] {});
}
