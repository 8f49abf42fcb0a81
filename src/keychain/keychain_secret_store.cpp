#include "keychain/keychain_secret_store.h"

#include <QPromise>
#include <qt6keychain/keychain.h>

#include <memory>
#include <stdexcept>

namespace {

// A job's outcome as a future. QtKeychain finishes its jobs on the thread that started
// them; the job deletes itself afterwards.
template <class T, class Job, class Take>
QFuture<T> keychainJob(Job* job, Take take) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    job->setAutoDelete(true);
    QObject::connect(job, &QKeychain::Job::finished, [promise, take](QKeychain::Job* done) {
        try {
            take(*promise, static_cast<Job&>(*done));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    job->start();
    return future;
}

[[noreturn]] void keychainFailed(const QKeychain::Job& job) {
    throw std::runtime_error("keychain: " + job.errorString().toStdString());
}

}  // namespace

QFuture<std::optional<QString>> KeychainSecretStore::read(const QString& key) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(serviceName));
    job->setKey(key);
    return keychainJob<std::optional<QString>>(
        job, [](QPromise<std::optional<QString>>& p, QKeychain::ReadPasswordJob& j) {
            if (j.error() == QKeychain::EntryNotFound)
                p.addResult(std::optional<QString>());
            else if (j.error() != QKeychain::NoError)
                keychainFailed(j);
            else
                p.addResult(std::optional<QString>(j.textData()));
        });
}

QFuture<void> KeychainSecretStore::write(const QString& key, const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(key);
    job->setTextData(secret);
    return keychainJob<void>(job, [](QPromise<void>&, QKeychain::WritePasswordJob& j) {
        if (j.error() != QKeychain::NoError) keychainFailed(j);
    });
}

QFuture<void> KeychainSecretStore::remove(const QString& key) {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(serviceName));
    job->setKey(key);
    return keychainJob<void>(job, [](QPromise<void>&, QKeychain::DeletePasswordJob& j) {
        if (j.error() != QKeychain::NoError && j.error() != QKeychain::EntryNotFound) keychainFailed(j);
    });
}

