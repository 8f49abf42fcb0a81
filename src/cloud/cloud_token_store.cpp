/*
 * Keeps one token in one of two places, the secret store first and a file as the fallback, behind
 * a copy in memory that answers repeated reads. token(), save() and remove() choose the place by
 * whether a secret store was given and whether it has already failed; a single failure moves the
 * rest of the run to the file. Their later steps capture the shared cache, and where they need the
 * file a copy of the store, so they can finish after the original object is gone.
 */
#include "cloud/cloud_token_store.h"

#include "net/storage_service.h"
#include "platform/file_write.h"
#include "utils/futures.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

CloudTokenStore::CloudTokenStore(QString dataDir, std::shared_ptr<SecretStore> secrets)
    : m_dataDir(std::move(dataDir)), m_secrets(std::move(secrets)) {}

QString CloudTokenStore::filePath() const { return QDir(m_dataDir).filePath(QString::fromLatin1(fileName)); }

QString CloudTokenStore::keychainKey() const {
    // The absolute path keeps the entries of different data folders apart: "cloud_token:/data/a"
    // and "cloud_token:/data/b" never meet. Tokens already stored are found only while this format
    // stays the same.
    return QStringLiteral("cloud_token:") + QDir(m_dataDir).absolutePath();
}

QString CloudTokenStore::readFile() const {
    QFile file(filePath());
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly))
        throw StorageError(QStringLiteral("The cloud sign-in of this computer could not be read: %1")
                               .arg(file.errorString()));
    // At most 4096 bytes are taken, and surrounding white space, such as a final line break, does
    // not become part of the token.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

void CloudTokenStore::writeFile(const QString& token) const {
    // The temporary file is made owner-only before the token goes in.
    try {
        FileWrite::bytes(filePath(), token.toUtf8(), {QStringLiteral("the cloud sign-in")}, {.ownerOnly = true});
    } catch (const FileWriteError& e) {
        throw StorageError(e.message());
    }
}

void CloudTokenStore::removeFile() const {
    QFile file(filePath());
    if (file.exists() && !file.remove())
        throw StorageError(QStringLiteral("The cloud sign-in could not be removed from this computer: %1")
                               .arg(file.errorString()));
}

QFuture<QString> CloudTokenStore::token() {
    // A cached "" is an answer too: after remove() neither place is read again.
    if (m_cache->token) return readyFuture(*m_cache->token);
    if (!m_secrets || m_cache->keychainFailed) {
        try {
            m_cache->token = readFile();
            return readyFuture(*m_cache->token);
        } catch (...) {
            return failedFuture<QString>();
        }
    }
    const QString path = filePath();
    return thenHere(m_secrets->read(keychainKey()), [cache = m_cache, store = *this](QFuture<std::optional<QString>> f) {
        try {
            f.waitForFinished();
            if (const std::optional<QString> kept = f.result(); kept && !kept->isEmpty()) {
                cache->token = *kept;
                return *kept;
            }
        } catch (const std::exception&) {
            cache->keychainFailed = true;  // no keychain here: the file holds the token
        }
        // Reached when the secret store failed and also when it held no token, since an earlier
        // run may have used the file. It stands outside the try, so an unreadable file fails the
        // call and is not counted as a keychain failure.
        cache->token = store.readFile();
        return *cache->token;
    });
}

QFuture<void> CloudTokenStore::save(const QString& token) {
    const QString clean = token.trimmed();
    if (clean.isEmpty()) return remove();
    if (!m_secrets || m_cache->keychainFailed) {
        try {
            writeFile(clean);
            m_cache->token = clean;
            return readyFuture();
        } catch (...) {
            return failedFuture();
        }
    }
    return thenHere(m_secrets->write(keychainKey(), clean), [cache = m_cache, store = *this, clean](QFuture<void> f) {
        try {
            // Rethrows a failed write, so the file copy is deleted only once the secret store has
            // the token.
            f.waitForFinished();
            store.removeFile();  // an older copy from a time without keychain
        } catch (const StorageError&) {
            // A file that cannot be deleted must reach the caller; the next handler would take it
            // for a keychain failure.
            throw;
        } catch (const std::exception&) {
            cache->keychainFailed = true;
            store.writeFile(clean);
        }
        cache->token = clean;
    });
}

QFuture<void> CloudTokenStore::remove() {
    // Cleared first, so token() answers "" for the rest of the run even when a removal below
    // fails.
    m_cache->token = QString();
    try {
        removeFile();
    } catch (...) {
        return failedFuture();
    }
    if (!m_secrets || m_cache->keychainFailed) return readyFuture();
    return thenHere(m_secrets->remove(keychainKey()), [cache = m_cache](QFuture<void> f) {
        try {
            f.waitForFinished();
        } catch (const std::exception&) {
            cache->keychainFailed = true;  // the token is gone from this run's memory all the same
        }
    });
}
