#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// A store of secrets by key: the operating system's keychain (Windows Credential
// Manager, macOS Keychain, the Secret Service on Linux). Every call may fail, e.g. when
// the platform has no keychain running; a missing entry is not a failure.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under key; none when there is no such entry.
    virtual QFuture<std::optional<QString>> read(const QString& key) = 0;
    virtual QFuture<void> write(const QString& key, const QString& secret) = 0;
    // Removing a missing entry succeeds.
    virtual QFuture<void> remove(const QString& key) = 0;
};

// The device's cloud token. It lives in the keychain, under a key naming the shop's data
// folder; where the keychain cannot be used it lives in the file "cloud_token" of the
// data folder, readable by its owner only (0600). It is never put in the preferences,
// backups, snapshots or logs. After the first read the token is kept in memory, so
// every call of one CloudService sees what the previous stored or removed.
class CloudTokenStore {
public:
    static constexpr const char* fileName = "cloud_token";

    // secrets: the keychain; none keeps the token in the file only.
    CloudTokenStore(QString dataDir, std::shared_ptr<SecretStore> secrets);

    // "" when no token is stored.
    QFuture<QString> token();
    // Stores a non-empty token (a blank one removes it).
    QFuture<void> save(const QString& token);
    QFuture<void> remove();

    QString filePath() const;
    QString keychainKey() const;

private:
    QString readFile() const;
    void writeFile(const QString& token) const;
    void removeFile() const;

    QString m_dataDir;
    std::shared_ptr<SecretStore> m_secrets;
    // State shared with callbacks still pending when the store goes.
    struct Cache {
        std::optional<QString> token;
        bool keychainFailed = false;
    };
    std::shared_ptr<Cache> m_cache = std::make_shared<Cache>();
};
