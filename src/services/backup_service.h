#pragma once

#include "data/repositories/repository_handle.h"

#include <QString>
#include <optional>

class BackupRepository;
class CloudService;
class GoogleDriveService;
class SettingsService;
class StorageService;

// Backups of the shop to files, safety copies, the cloud and Google Drive.
class BackupService {
public:
    static constexpr const char* driveAccountKey = "drive_account";

    BackupService(const RepositoryHandle<BackupRepository>& repository, SettingsService& settings,
                  StorageService& storage, GoogleDriveService& drive, CloudService* cloud)
        : m_repository(repository), m_settings(settings), m_storage(storage), m_drive(drive), m_cloud(cloud) {}

    const RepositoryHandle<BackupRepository>& repository() const { return m_repository; }
    GoogleDriveService& drive() const { return m_drive; }
    CloudService* cloud() const { return m_cloud; }

    // The Google account remembered for Drive backups ("drive_account"), or none.
    std::optional<QString> driveAccount() const;

private:
    const RepositoryHandle<BackupRepository>& m_repository;
    SettingsService& m_settings;
    StorageService& m_storage;
    GoogleDriveService& m_drive;
    CloudService* m_cloud;
};
