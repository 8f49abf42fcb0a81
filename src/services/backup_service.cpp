/*
 * Looks the remembered Drive account up in storage on each call, keeping no copy.
 */
#include "services/backup_service.h"

#include "services/storage_service.h"

std::optional<QString> BackupService::driveAccount() const {
    return m_storage.getString(QString::fromLatin1(driveAccountKey));
}
