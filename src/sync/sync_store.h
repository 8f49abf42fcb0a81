#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class CloudService;

// One file of the shop's sync folder. Its name carries its meaning: "shop.json",
// "device-<id>.json", "snap-<id>.json.gz", "log-<id>-<9-digit start>.json.gz" and
// "img-<photo file name>".
struct RemoteFile {
    QString id;  // the store's id: read, update and delete take it
    QString name;
    QDateTime modifiedAt;
    qint64 size = 0;  // bytes, as the store reports them (0 when it does not)
};

// The sync engine's view of the shop's folder in a remote file store. Every operation
// is asynchronous; a failure of the store arrives unchanged (a CloudException for the
// cloud store). find gives none, not a failure, when no file has the name.
class SyncStore {
public:
    virtual ~SyncStore() = default;

    // The files of the folder; with a prefix, those whose name begins with it.
    virtual QFuture<QList<RemoteFile>> list(const std::optional<QString>& prefix = std::nullopt) = 0;
    virtual QFuture<std::optional<RemoteFile>> find(const QString& name) = 0;
    virtual QFuture<QByteArray> read(const QString& id) = 0;
    virtual QFuture<RemoteFile> create(const QString& name, const QByteArray& bytes, const QString& mime) = 0;
    // Creates the file only when none of that name is there: fails with a CloudException of
    // status CloudService::nameTaken when one is, and nothing is written.
    virtual QFuture<RemoteFile> createNew(const QString& name, const QByteArray& bytes, const QString& mime) = 0;
    virtual QFuture<RemoteFile> update(const QString& id, const QByteArray& bytes, const QString& mime) = 0;
    // Stores the content under the name: updates the file of that name when there is
    // one, else creates it.
    virtual QFuture<RemoteFile> put(const QString& name, const QByteArray& bytes, const QString& mime);
    virtual QFuture<void> remove(const QString& id) = 0;
};

// The shop's folder at the maker's cloud file service: each operation is one call of
// CloudService. The service keeps one file per name, so put is one upload by name.
class CloudSyncStore : public SyncStore {
public:
    explicit CloudSyncStore(CloudService& cloud) : m_cloud(cloud) {}

    QFuture<QList<RemoteFile>> list(const std::optional<QString>& prefix = std::nullopt) override;
    QFuture<std::optional<RemoteFile>> find(const QString& name) override;
    QFuture<QByteArray> read(const QString& id) override;
    QFuture<RemoteFile> create(const QString& name, const QByteArray& bytes, const QString& mime) override;
    QFuture<RemoteFile> createNew(const QString& name, const QByteArray& bytes, const QString& mime) override;
    // The content goes as "application/gzip" whatever mime says (the push is the caller).
    QFuture<RemoteFile> update(const QString& id, const QByteArray& bytes, const QString& mime) override;
    QFuture<RemoteFile> put(const QString& name, const QByteArray& bytes, const QString& mime) override;
    QFuture<void> remove(const QString& id) override;

private:
    CloudService& m_cloud;
};

// The shop's folder in the owner's Google Drive. This build has no Google client id, so
// the Drive is not configured: open always fails with notConfiguredMessage() and no Drive
// store is ever made.
namespace DriveSyncStore {
QString notConfiguredMessage();
// "zarvel Sync " and the shop id.
QString folderName(const QString& shopId);
QFuture<std::shared_ptr<SyncStore>> open(const QString& shopId, bool create, bool interactive);
}  // namespace DriveSyncStore
