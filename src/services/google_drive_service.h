#pragma once

#include <QFuture>
#include <QString>

// Google Drive access for backups. This build has no Google client id, so Drive is not
// configured: initialisation fails, and the service stays not initialised.
class GoogleDriveService {
public:
    static constexpr const char* notConfiguredMessage = "Google Drive backup is not configured in this build";

    static bool isConfigured() { return false; }
    bool isInitialised() const { return m_initialised; }

    // The one-time set-up that every Drive operation runs first; fails with
    // notConfiguredMessage (UserError) in this build.
    QFuture<void> initialise();

private:
    bool m_initialised = false;
};
