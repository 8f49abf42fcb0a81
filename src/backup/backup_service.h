#pragma once

#include "backup/backup_document.h"
#include "backup/backup_records.h"
#include "backup/backup_repository.h"
#include "data/repositories/repository_handle.h"
#include "utils/clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>

class CloudService;
struct CloudFileInfo;
class GoogleDriveService;
class ProductImages;
class SettingsService;
class StorageService;

// A safety copy of the shop in the folder "backups" of the data folder.
struct LocalCopy {
    QString file;  // full path
    QDateTime modified;
    qint64 size = 0;
    QString tag;  // "before-reset" ..., "" when the name carries none

    // The text the screens show for the copy's tag.
    QString label() const { return labelOf(tag); }
    static QString labelOf(const QString& tag);
};

// Backups of the shop: the document as text, backup files saved where the owner chose, safety copies on this
// computer, daily cloud backups, the backup after start-up and Google Drive (not
// configured in this build). Its state is files and three keys of the key-value store.
// Operations that reach the cloud or the database's owner continue on the thread that made
// the service (the UI thread).
class BackupService {
public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* driveAccountKey = "drive_account";
    static constexpr const char* lastBackupKey = "last_backup_at";
    static constexpr const char* lastCloudBackupKey = "last_cloud_backup_at";
    // Where the backup of "last_backup_at" went ("file", "drive"), and the folder of the
    // last backup file saved.
    static constexpr const char* lastBackupPlaceKey = "last_backup_to";
    static constexpr const char* lastBackupFolderKey = "last_backup_folder";
    static constexpr const char* backupsFolder = "backups";
    static constexpr const char* archivesFolder = "archives";
    static constexpr int keptCopies = 3;
    static constexpr int keptCloudBackups = 30;
    // A cloud backup is due once the last one is more than this old.
    static constexpr qint64 cloudDueMsecs = 20LL * 3600 * 1000;
    // A Drive backup is due once the last backup is at least this old.
    static constexpr qint64 dailyDueMsecs = 20LL * 3600 * 1000;
    static constexpr qint64 weeklyDueMsecs = 164LL * 3600 * 1000;
    static constexpr const char* fallbackAppVersion = "1.0.0";

    // What the service reaches besides the registry's services.
    struct Environment {
        const ProductImages* images = nullptr;
        QString dataDir;
        std::function<std::optional<QString>()> appVersion;
        Clock clock = systemClock();
    };

    BackupService(const RepositoryHandle<BackupRepository>& repository, SettingsService& settings,
                  StorageService& storage, GoogleDriveService& drive, CloudService* cloud, Environment env);
    ~BackupService();

    const RepositoryHandle<BackupRepository>& repository() const { return m_repository; }
    GoogleDriveService& drive() const { return m_drive; }
    CloudService* cloud() const { return m_cloud; }

    // The whole shop as backup document text (compact UTF-8 JSON).
    QFuture<QByteArray> document();

    // "zarvel-<shop>-<yyyyMMdd>-<HHmm>.json": the shop id keeps only [A-Za-z0-9_-], and is
    // "shop" when nothing is left.
    static QString fileName(const QString& shopId, const QDateTime& at);
    QString fileName(const QString& shopId) const { return fileName(shopId, now()); }
    // The file name of a safety copy: the first ".json" becomes "-<tag>.json".
    static QString copyName(const QString& fileName, const QString& tag);
    // "backup-<yyyyMMdd>-<HHmm>.json.gz"
    static QString cloudName(const QDateTime& at);
    // The tag a copy's file name carries, "" for none.
    static QString tagOf(const QString& fileName);

    // The name a backup file of this shop is offered under, now.
    QString exportName() const;
    // The document written to `path` (the owner's choice) as it is made, whole or not at
    // all, readable by this user only; then "last_backup_at" (now), its place ("file") and
    // the file's folder are stored (a store that fails is only logged: the file is made).
    // Gives the path. Fails with a UserError, storing nothing.
    QFuture<QString> exportTo(const QString& path);

    // Where the last backup of "last_backup_at" went.
    enum class Place { file, drive };
    std::optional<QDateTime> lastBackupAt() const;
    Place lastBackupPlace() const;
    // The folder of the last backup file saved, while it exists.
    std::optional<QString> lastBackupFolder() const;
    std::optional<QDateTime> lastCloudBackupAt() const;
    // The Google account remembered for Drive backups ("drive_account"), or none.
    std::optional<QString> driveAccount() const;

    // The folder of safety copies and the archives folder inside it, made private (0700)
    // with their parents when missing. Throw UserError when they cannot be made.
    static QString backupsDir(const QString& dataDir);
    static QString archivesDir(const QString& dataDir);
    QString backupsDir() const { return backupsDir(m_env.dataDir); }
    QString archivesDir() const { return archivesDir(m_env.dataDir); }

    // The safety copies, newest first: the ".json" files directly in the backups folder.
    QList<LocalCopy> localCopies() const;
    // Writes a safety copy tagged (e.g. "before-reset") and keeps the newest keptCopies;
    // gives its path. Fails when the copy cannot be written, pruning nothing.
    QFuture<QString> keepLocalCopy(const QString& tag);
    // Deletes a copy in the backups folder; never fails.
    void deleteLocalCopy(const LocalCopy& copy) const;
    // The copy's file copied to `path` (the owner's choice), whole or not at all, readable
    // by this user only; records nothing. Gives the path; fails with a UserError.
    QFuture<QString> saveLocalCopyAs(const LocalCopy& copy, const QString& path) const;

    // What restoring the backup `info` tells of takes away, brings back and changes: the
    // shop's records now against those its inspection read, and its settings against this
    // computer's. Fails when the inspection read no records.
    QFuture<RestoreDifference> difference(const BackupInfo& info) const;

    // What a restore did: how many photos it left out (BackupRepository::restore), the
    // safety copy it kept first, and what did not follow once the shop was replaced.
    struct Restored : BackupRepository::Restored {
        QString safetyCopy;  // the path of the "before-restore" copy; "" when the caller made one
        // The sentence of a step that failed after the shop was replaced ("The backup was
        // restored, but …"); "" when every step followed.
        QString notFollowed;
        friend bool operator==(const Restored&, const Restored&) = default;
    };

    // The summary of a backup file, with its records for difference(); none when it is a
    // JSON object but not a backup.
    QFuture<std::optional<BackupInfo>> inspectFile(const QString& path) const;
    // Restores the shop from a backup file, a decoded document or a cloud backup. Each
    // first keeps a "before-restore" safety copy unless the caller says it made one
    // (a copy that fails stops the restore); the shop id of this installation is kept.
    // Then the backup's settings are stored: a failure there does not fail the restore,
    // whose shop is in place, but is told in notFollowed. The caller then reloads the
    // settings controllers and the shop's data.
    QFuture<Restored> restoreFromFile(const QString& path, bool copyMade = false);
    QFuture<Restored> restoreDocument(std::shared_ptr<const Json> doc, bool copyMade = false);

    // Uploads the document gzipped as cloudName(now) and keeps the newest
    // keptCloudBackups; "last_cloud_backup_at" is stored after the upload.
    QFuture<void> backupToCloud();
    // The cloud backups, newest first.
    QFuture<QList<CloudFileInfo>> listCloudBackups();
    QFuture<std::optional<BackupInfo>> inspectCloud(const QString& id);
    QFuture<Restored> restoreFromCloud(const QString& id, bool copyMade = false);

    // After start-up: a cloud backup when joined and the last is more than 20 hours old
    // (its errors are dropped), then a Drive backup when the schedule says one is due.
    // True only when a Drive backup was made.
    QFuture<bool> runScheduledIfDue();
    QFuture<void> backupToDrive(bool interactive = true);

    // The sentence of a cloud call without a cloud client.
    static QString cloudNotSetUpMessage();

private:
    QDateTime now() const { return m_env.clock(); }
    QString appVersion() const;
    BackupHeader header() const;
    QFuture<std::shared_ptr<const BackupStream>> readCloud(const QString& id);
    // A restore of a stream once it is read: checked on the pool, then as restoreWith.
    QFuture<Restored> restoreStream(QFuture<std::shared_ptr<const BackupStream>> stream, bool copyMade);
    // The safety copy unless copyMade, then `restore`, then the settings in `members`.
    QFuture<Restored> restoreWith(std::shared_ptr<const Json> members,
                                  std::function<QFuture<BackupRepository::Restored>()> restore, bool copyMade);
    QFuture<void> pruneCloud();
    // Stores the document's settings; gives the sentence of a step that failed, "" when none did.
    QString restoreSettings(const Json& doc);
    // Whether restoring the document's settings would change this computer's.
    bool settingsDiffer(const Json& doc) const;
    // Stores the keys after a backup was made; a store that fails is logged, not raised.
    void remember(std::initializer_list<std::pair<const char*, QString>> values);

    const RepositoryHandle<BackupRepository>& m_repository;
    SettingsService& m_settings;
    StorageService& m_storage;
    GoogleDriveService& m_drive;
    CloudService* m_cloud;
    Environment m_env;
    // Continuations that must run on the service's thread.
    std::unique_ptr<QObject> m_context;
};
