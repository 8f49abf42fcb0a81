#pragma once

#include "cloud/cloud_token_store.h"

// The platform keychain through QtKeychain, under the service name "zarvel": Windows
// Credential Manager, macOS Keychain, the Secret Service on Linux.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr const char* serviceName = "zarvel";
    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& secret) override;
    QFuture<void> remove(const QString& key) override;
};
