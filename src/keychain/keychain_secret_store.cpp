/*
 * Runs each keychain read, write and delete as an asynchronous QtKeychain job whose `finished`
 * signal settles the future that the method has already returned, through one shared helper.
 */
#include "keychain/keychain_secret_store.h"

#include "utils/futures.h"

#include <QPromise>
#include <qt6keychain/keychain.h>

#include <memory>
#include <stdexcept>

namespace {

// A job's outcome as a future. QtKeychain finishes its jobs on the thread that started
// them; the job deletes itself afterwards.
template <class T, class Job, class Take>
QFuture<T> keychainJob(Job* job, Take take) {
    auto promise = startedPromise<T>();
    job->setAutoDelete(true);
    // Connected before the start, so the outcome cannot arrive with no slot to take it. The result
    // is read inside the slot because the job deletes itself afterwards; the cast holds since the
    // signal passes the very job connected here.
    QObject::connect(job, &QKeychain::Job::finished, [promise, take](QKeychain::Job* done) {
        settle(promise, [&] { return take(static_cast<Job&>(*done)); });
    });
    job->start();
    return promise->future();
}

[[noreturn]] void keychainFailed(const QKeychain::Job& job) {
    throw std::runtime_error("keychain: " + job.errorString().toStdString());
}

}  // namespace

QFuture<std::optional<QString>> KeychainSecretStore::read(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
    job->setKey(key);
    return keychainJob<std::optional<QString>>(
        job, [](QKeychain::ReadPasswordJob& j) -> std::optional<QString> {
            // Tested before the general error, which would throw: a missing key is a normal
            // answer, and nullopt keeps it apart from a stored text that is empty.
            if (j.error() == QKeychain::EntryNotFound) return std::nullopt;
            if (j.error() != QKeychain::NoError) keychainFailed(j);
            return j.textData();
        });
}

QFuture<void> KeychainSecretStore::write(const QString& key, const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(key);
    job->setTextData(secret);
    return keychainJob<void>(job, [](QKeychain::WritePasswordJob& j) {
        if (j.error() != QKeychain::NoError) keychainFailed(j);
    });
}

QFuture<void> KeychainSecretStore::remove(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(key);
    return keychainJob<void>(job, [](QKeychain::DeletePasswordJob& j) {
        // An absent entry counts as removed, so removing the same key twice succeeds.
        if (j.error() != QKeychain::NoError && j.error() != QKeychain::EntryNotFound) keychainFailed(j);
    });
}

