#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <optional>

// One backup file in the user's Drive folder "zarvel Backups".
struct DriveBackupFile {
    QString id;
    QString name;
    QDateTime modifiedAt;
};

// Google Drive access for backups. This build has no Google client id, so Drive is not
// configured: the one-time initialisation that every operation runs first fails with
// notConfiguredMessage, and the service stays not initialised.
class GoogleDriveService {
public:
    static constexpr const char* notConfiguredMessage = "Google Drive backup is not configured in this build";
    static constexpr const char* notSignedInMessage = "Not signed in to Google";
    // Drive backups kept by prune().
    static constexpr int keptBackups = 20;

    static bool isConfigured() { return false; }
    bool isInitialised() const { return m_initialised; }

    // The one-time set-up; fails with notConfiguredMessage (UserError) in this build.
    QFuture<void> initialise();

    // The interactive sign-in: the account's e-mail, or none when the user cancels.
    QFuture<std::optional<QString>> signIn();
    // The account signed in without a dialog, or none.
    QFuture<std::optional<QString>> currentEmail();
    QFuture<std::optional<QString>> silentAccount();
    // Uploads a backup document under the file name into the backups folder.
    QFuture<void> upload(const QString& fileName, const QByteArray& text, bool interactive);
    QFuture<QList<DriveBackupFile>> list();
    QFuture<void> remove(const QString& id);
    // Keeps the newest keptBackups and deletes the rest; never fails.
    QFuture<void> prune();

private:
    QFuture<void> ready();

    bool m_initialised = false;
};
