#include "data/db/app_database.h"

#include "data/db/schema.h"
#include "utils/user_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>

namespace {

const QStringList kCompanions = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                 QStringLiteral("-journal")};

int userVersion(Executor& ex) { return int(ex.scalar(QStringLiteral("PRAGMA user_version")).toInt()); }

// A file of a later schema is left untouched: no step here knows its tables.
void refuseNewer(int found) {
    if (found > Schema::version)
        throw UserError(QStringLiteral("This shop file was written by a newer version of zarvel (data version %1). "
                                       "Update the app to open it.")
                            .arg(found));
}

}  // namespace

AppDatabase::AppDatabase(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {
    m_thread.setObjectName(QStringLiteral("zarvel-db"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

AppDatabase::~AppDatabase() {
    // Runs after every task queued before it, then stops the thread.
    post([this] {
        m_conn.reset();
        QThread::currentThread()->quit();
    });
    m_thread.wait();
}

void AppDatabase::post(std::function<void()> task) {
    QMetaObject::invokeMethod(m_worker, std::move(task), Qt::QueuedConnection);
}

std::unique_ptr<Executor> AppDatabase::openFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto ex = Executor::open(path);
    const int found = userVersion(*ex);
    refuseNewer(found);
    ex->executeScript(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"));
    if (found < Schema::version) {
        ex->transaction(
            [](Executor& tx) {
                const int from = userVersion(tx);
                refuseNewer(from);  // another process may have upgraded it meanwhile
                if (from == 0) {
                    Schema::createAll(tx);
                    Schema::migrate(tx, 1);
                } else if (from < Schema::version) {
                    Schema::migrate(tx, from);
                }
                tx.execute(QStringLiteral("PRAGMA user_version = %1").arg(Schema::version));
            },
            Executor::TxMode::Exclusive);
    }
    return ex;
}

// A replacement that was cut short (the app ended between setting the shop aside and
// finishing the new file) leaves the shop under "<path>.replaced-<time>": put it back.
void AppDatabase::recoverInterruptedReplace() {
    const QFileInfo info(m_path);
    const QDir dir = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".replaced-");
    QStringList stamps;
    for (const QString& name : dir.entryList({prefix + QStringLiteral("*")}, QDir::Files)) {
        const QString stamp = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0);
        if (!stamps.contains(stamp)) stamps.append(stamp);
    }
    if (stamps.isEmpty()) return;
    std::sort(stamps.begin(), stamps.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    const QString aside = m_path + QStringLiteral(".replaced-") + stamps.last();
    if (!QFile::exists(aside)) return;
    for (const QString& suffix : kCompanions) QFile::remove(m_path + suffix);
    for (const QString& suffix : kCompanions)
        if (QFile::exists(aside + suffix)) QFile::rename(aside + suffix, m_path + suffix);
}

Executor& AppDatabase::connection() {
    if (!m_conn) {
        recoverInterruptedReplace();
        m_conn = openFile(m_path);
    }
    return *m_conn;
}

QFuture<void> AppDatabase::close() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    post([this, promise] {
        m_conn.reset();
        promise->finish();
    });
    return future;
}

QFuture<void> AppDatabase::recreate() {
    return recreate([](Executor&) {});
}

void AppDatabase::replaceFile(const std::function<void(Executor&)>& fill) {
    m_conn.reset();
    const QString aside = m_path + QStringLiteral(".replaced-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    QStringList moved;
    // Only the files that were moved go back; anything else at the path is removed only
    // once it is known to be the new file set.
    auto moveBack = [&] {
        for (const QString& suffix : moved) QFile::rename(aside + suffix, m_path + suffix);
    };
    for (const QString& suffix : kCompanions) {
        if (!QFile::exists(m_path + suffix)) continue;
        if (!QFile::rename(m_path + suffix, aside + suffix)) {
            moveBack();
            throw UserError(QStringLiteral("Could not set the current shop file aside."));
        }
        moved.append(suffix);
    }
    try {
        auto fresh = openFile(m_path);
        fill(*fresh);
        m_conn = std::move(fresh);
    } catch (...) {
        m_conn.reset();
        for (const QString& suffix : kCompanions) QFile::remove(m_path + suffix);
        moveBack();
        throw;
    }
    for (const QString& suffix : moved) QFile::remove(aside + suffix);
}

std::optional<QString> AppDatabase::getMeta(Executor& ex, const QString& key) {
    const SqlValue v = ex.scalar(QStringLiteral("SELECT value FROM meta WHERE key = ? LIMIT 1"), {key});
    if (v.isNull()) return std::nullopt;
    return v.toText();
}

void AppDatabase::setMeta(Executor& ex, const QString& key, const QString& value) {
    ex.execute(QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)"), {key, value});
}
