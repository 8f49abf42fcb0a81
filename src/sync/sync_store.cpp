/*
 * Answers the sync engine's file operations by passing them on to the cloud service and turning
 * each file description that comes back into a RemoteFile. The base class builds put out of find
 * followed by update or create, while the cloud store replaces it with one upload. The Drive part
 * has no store behind it and only reports that it is not configured.
 */
#include "sync/sync_store.h"

#include "cloud/cloud_service.h"
#include "utils/futures.h"
#include "utils/user_error.h"

namespace {

RemoteFile remoteOf(const CloudFileInfo& f) { return RemoteFile{f.id, f.name, f.modifiedAt, f.size}; }

}  // namespace

QFuture<RemoteFile> SyncStore::put(const QString& name, const QByteArray& bytes, const QString& mime) {
    // The arguments are captured by value because the caller's references may be gone when find
    // answers; the store itself is captured by pointer and must still exist then.
    return chainHere(find(name), [this, name, bytes, mime](const std::optional<RemoteFile>& found) {
        return found ? update(found->id, bytes, mime) : create(name, bytes, mime);
    });
}

QFuture<QList<RemoteFile>> CloudSyncStore::list(const std::optional<QString>& prefix) {
    return thenHere(m_cloud.listFiles(prefix), [](const QList<CloudFileInfo>& files) {
        QList<RemoteFile> out;
        out.reserve(files.size());
        for (const CloudFileInfo& f : files) out.append(remoteOf(f));
        return out;
    });
}

QFuture<std::optional<RemoteFile>> CloudSyncStore::find(const QString& name) {
    return thenHere(m_cloud.listFiles(std::nullopt, name), [](const QList<CloudFileInfo>& files) {
        // An empty listing is a valid answer and gives none, which the base put reads as "create";
        // otherwise the first file listed is taken.
        return files.isEmpty() ? std::optional<RemoteFile>() : std::optional<RemoteFile>(remoteOf(files.first()));
    });
}

QFuture<QByteArray> CloudSyncStore::read(const QString& id) { return m_cloud.readFile(id); }

QFuture<RemoteFile> CloudSyncStore::create(const QString& name, const QByteArray& bytes, const QString& mime) {
    return thenHere(m_cloud.putFile(name, bytes, mime), remoteOf);
}

QFuture<RemoteFile> CloudSyncStore::createNew(const QString& name, const QByteArray& bytes, const QString& mime) {
    return thenHere(m_cloud.createFile(name, bytes, mime), remoteOf);
}

QFuture<RemoteFile> CloudSyncStore::update(const QString& id, const QByteArray& bytes, const QString&) {
    return thenHere(m_cloud.updateFile(id, bytes), remoteOf);
}

QFuture<RemoteFile> CloudSyncStore::put(const QString& name, const QByteArray& bytes, const QString& mime) {
    return create(name, bytes, mime);
}

QFuture<void> CloudSyncStore::remove(const QString& id) { return m_cloud.deleteFile(id); }

QString DriveSyncStore::notConfiguredMessage() {
    return QStringLiteral("Google Drive backup is not configured in this build");
}

QString DriveSyncStore::folderName(const QString& shopId) { return QStringLiteral("zarvel Sync ") + shopId; }

QFuture<std::shared_ptr<SyncStore>> DriveSyncStore::open(const QString&, bool, bool) {
    // The refusal travels inside the future, so a caller meets it where it handles any other
    // failed open.
    return failedFuture<std::shared_ptr<SyncStore>>(std::make_exception_ptr(UserError(notConfiguredMessage())));
}
