#include "data/db/app_database.h"

#include "data/db/list_indexes.h"
#include "data/db/log_vfs.h"
#include "data/db/lost_log.h"
#include "data/db/schema.h"
#include "data/db/text_search.h"
#include "platform/write_access.h"
#include "utils/user_error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

namespace {

// The files of one database, companions first: a set is moved aside and deleted with
// its main file last, so a set-aside set without its main file is one whose move was
// cut short while the shop's main file was still in place.
const QStringList kSetOrder = {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"), QString()};
const QString kAsideMark = QStringLiteral(".replaced-");

int userVersion(Executor& ex) { return int(ex.scalar(QStringLiteral("PRAGMA user_version")).toInt()); }

// A file of a later schema is left untouched: no step here knows its tables.
void refuseNewer(int found) {
    if (found > Schema::version)
        throw UserError(QStringLiteral("This shop file was written by a newer version of zarvel (data version %1). "
                                       "Update the app to open it.")
                            .arg(found));
}

// The refusal of a shop whose files or folder this user cannot write, as a sentence.
std::optional<QString> unwritableShop(const QString& path,
                                      const QString& consequence = QStringLiteral("zarvel cannot open the shop")) {
    const auto problem = unwritableShopFile(path);
    if (!problem) return std::nullopt;
    return WriteAccess::sentence(problem->finding, problem->naming, consequence, QStringLiteral("try again"));
}

[[noreturn]] void refuseUnwritable(const QString& path) {
    if (const auto sentence = unwritableShop(path)) throw UserError(*sentence);
    throw UserError(QStringLiteral("zarvel cannot write to the shop file %1. Check that the folder is not read-only "
                                   "and that this user may write to it.")
                        .arg(QDir::toNativeSeparators(path)));
}

// Refuses, before anything is opened or created, a shop whose files or folder cannot be written.
void checkWritable(const QString& path) {
    const bool made = QDir().mkpath(QFileInfo(path).absolutePath());
    if (!made || unwritableShop(path)) refuseUnwritable(path);
}

QString asideOf(const QString& path, qint64 stamp) { return path + kAsideMark + QString::number(stamp); }

bool anyFileOf(const QString& base) {
    return std::any_of(kSetOrder.begin(), kSetOrder.end(),
                       [&](const QString& suffix) { return QFileInfo::exists(base + suffix); });
}

// The stamps of the sets set aside beside `path`, newest first.
QList<qint64> leftoverStamps(const QString& path) {
    const QFileInfo info(path);
    const QString prefix = info.fileName() + kAsideMark;
    QList<qint64> stamps;
    const auto names = info.absoluteDir().entryList({prefix + QStringLiteral("*")},
                                                    QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 stamp = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
        if (ok && !stamps.contains(stamp)) stamps.append(stamp);
    }
    std::sort(stamps.begin(), stamps.end(), std::greater<>());
    return stamps;
}

// The replace stamp in the file at `path`; 0 when the file is missing, unreadable or has none.
qint64 replaceStampOf(const QString& path) {
    if (!QFileInfo(path).isFile()) return 0;
    try {
        auto ex = Executor::open(path);
        return AppDatabase::getMeta(*ex, QString::fromLatin1(AppDatabase::replaceStampKey))
            .value_or(QString())
            .toLongLong();
    } catch (const std::exception&) {
        return 0;  // no "meta" table yet, or not a database: no replace finished here
    }
}

// Deletes a set, its main file last; stops at the first file that cannot be deleted so
// that the main file goes only with the rest. False when something is left.
bool removeSet(const QString& base) {
    for (const QString& suffix : kSetOrder) {
        const QString file = base + suffix;
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            qWarning("Could not delete %s, left by an earlier replacement of the shop; it will be tried again at the "
                     "next start.",
                     qUtf8Printable(QDir::toNativeSeparators(file)));
            return false;
        }
    }
    return true;
}

[[noreturn]] void failPutBack(const QString& aside) {
    if (const WriteAccess::Finding found = WriteAccess::ofFile(aside))
        throw UserError(WriteAccess::sentence(
            found, {QStringLiteral("the shop file set aside"), QStringLiteral("zarvel's data folder")},
            QStringLiteral("zarvel could not put back the shop file set aside at %1").arg(QDir::toNativeSeparators(aside)),
            QStringLiteral("try again")));
    throw UserError(QStringLiteral("zarvel could not put back the shop file set aside at %1. Check that the folder is "
                                   "not read-only and that this user may write to it.")
                        .arg(QDir::toNativeSeparators(aside)));
}

// Puts a set aside by a replace that was cut short back in place of whatever is there.
void putBack(const QString& path, const QString& aside) {
    const bool whole = QFileInfo::exists(aside);
    if (whole) {
        // Everything at the path is the unfinished new file: clear it, then bring the main
        // file back before its companions (a set without its main file is then known to
        // belong to the main file in place).
        for (const QString& suffix : kSetOrder)
            if (QFileInfo::exists(path + suffix) && !QFile::remove(path + suffix)) failPutBack(aside);
        if (!QFile::rename(aside, path)) failPutBack(aside);
    }
    for (const QString& suffix : kSetOrder) {
        if (suffix.isEmpty() || !QFileInfo::exists(aside + suffix)) continue;
        if (QFileInfo::exists(path + suffix) && !QFile::remove(path + suffix)) failPutBack(aside);
        if (!QFile::rename(aside + suffix, path + suffix)) failPutBack(aside);
    }
    qWarning("A replacement of the shop was cut short; the shop set aside at %s is back in place.",
             qUtf8Printable(QDir::toNativeSeparators(aside)));
}

}  // namespace

namespace {
std::atomic<int> logWatchMs{2000};
std::atomic<bool> logWatchNotice{true};
}  // namespace

void AppDatabase::setLogWatch(int timerMs, bool folderNotice) {
    logWatchMs.store(timerMs);
    logWatchNotice.store(folderNotice);
}

AppDatabase::AppDatabase(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {
    m_thread.setObjectName(QStringLiteral("zarvel-db"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // Between tasks the database thread looks whether the log it holds is still in place: a
    // log deleted while the shop is idle would otherwise take the bills it holds with it at a
    // crash before the next save finds it gone. The folder's notice brings the look at once;
    // the timer is there for a notice that never comes (a folder the system cannot watch).
    QMetaObject::invokeMethod(
        m_worker,
        [this, every = logWatchMs.load(), notice = logWatchNotice.load()] {
            if (every > 0) {
                auto* timer = new QTimer(m_worker);
                timer->setInterval(every);
                connect(timer, &QTimer::timeout, m_worker, [this] { lookForALostLog(true); });
                timer->start();
            }
            if (notice) {
                m_folderWatch = new QFileSystemWatcher(m_worker);
                connect(m_folderWatch, &QFileSystemWatcher::directoryChanged, m_worker, [this] { lookForALostLog(false); });
            }
        },
        Qt::QueuedConnection);
    m_readThread.setObjectName(QStringLiteral("zarvel-db-read"));
    m_readWorker = new QObject;
    m_readWorker->moveToThread(&m_readThread);
    connect(&m_readThread, &QThread::finished, m_readWorker, &QObject::deleteLater);
    m_readThread.start();
}

AppDatabase::~AppDatabase() {
    // Runs after every task queued before it (the last in the last lane), then stops the thread.
    post(
        [this] {
            closeReader();
            m_conn.reset();
            QThread::currentThread()->quit();
        },
        Lane::whenFree);
    m_thread.wait();
    m_readThread.quit();
    m_readThread.wait();
}

void AppDatabase::post(std::function<void()> task, Lane lane) {
    {
        QMutexLocker lock(&m_tasksMutex);
        (lane == Lane::ordinary ? m_ordinary : m_whenFree).push_back(std::move(task));
    }
    QMetaObject::invokeMethod(m_worker, [this] { runNext(); }, Qt::QueuedConnection);
}

void AppDatabase::postRead(std::function<void()> task) {
    QMetaObject::invokeMethod(m_readWorker, std::move(task), Qt::QueuedConnection);
}

Executor& AppDatabase::readConnection() {
    if (!m_reader) {
        auto ex = Executor::open(m_path);
        ex->executeScript(QStringLiteral("PRAGMA query_only = ON"));
        m_reader = std::move(ex);
    }
    return *m_reader;
}

void AppDatabase::closeReader() {
    QMetaObject::invokeMethod(m_readWorker, [this] { m_reader.reset(); }, Qt::BlockingQueuedConnection);
}

// One call per task posted: the oldest ordinary task, else the oldest of those that wait.
void AppDatabase::runNext() {
    std::function<void()> task;
    {
        QMutexLocker lock(&m_tasksMutex);
        std::deque<std::function<void()>>& lane = m_ordinary.empty() ? m_whenFree : m_ordinary;
        if (lane.empty()) return;
        task = std::move(lane.front());
        lane.pop_front();
    }
    task();
}

std::unique_ptr<Executor> AppDatabase::openFile(const QString& path) {
    checkWritable(path);
    auto ex = Executor::open(path);
    // SQLite quietly opens a file it may not write read-only; the first bill would fail.
    if (sqlite3_db_readonly(ex->handle(), "main") == 1) refuseUnwritable(path);
    const int found = userVersion(*ex);
    refuseNewer(found);
    // Recursive triggers: a row that INSERT OR REPLACE removes fires its delete triggers,
    // which keep the search index.
    ex->executeScript(QStringLiteral("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                                     "PRAGMA recursive_triggers = ON;"));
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
            Executor::TxMode::exclusive);
    }
    Schema::ensureDerived(*ex);
    TextSearch::ensure(*ex);
    ListIndexes::ensure(*ex);
    return ex;
}

std::unique_ptr<Executor> AppDatabase::openOwned() {
    auto ex = openFile(m_path);
    ex->setChangeHandler([this] { QMetaObject::invokeMethod(this, &AppDatabase::changes, Qt::QueuedConnection); });
    ex->setWritesHandler([this](const QSet<QString>& tables) { m_taskWrites.unite(tables); });
    ex->setLogKeptCheck([this] { return m_logNotKept; });
    return ex;
}

void AppDatabase::lookForALostLog(bool retry) noexcept {
    // A taking back that failed makes and removes its copy in the folder: were its own notices
    // to try again, they would go on for as long as the disk is full.
    if (!m_conn || (m_conn->logLost() && !retry)) return;
    if (m_conn->logGoneNow()) keepWhatALostLogHeld();
}

void AppDatabase::keepWhatALostLogHeld() noexcept {
    if (!m_conn || !m_conn->logLost()) return;
    const QByteArray path = QFile::encodeName(m_path);
    noteFileCall(FileCall::recoveryBegins, path.constData());
    const auto ended = qScopeGuard([&] { noteFileCall(FileCall::recoveryEnds, path.constData()); });
    closeReader();  // it may read the log still, or a file put at the path since
    try {
        LostLog::putBack(*m_conn);
    } catch (const std::exception& e) {
        const auto* failure = dynamic_cast<const LostLog::Failure*>(&e);
        m_logNotKept = failure ? failure->systemError : 0;
        qWarning("The write-ahead log of the shop file %s was deleted, moved or replaced while open, and what it held "
                 "could not be put back yet (%s); saves are refused until it is.",
                 qUtf8Printable(QDir::toNativeSeparators(m_path)), e.what());
        return;
    }
    m_logNotKept.reset();
    // The last connection's close copies the log into the shop file and deletes the copy at
    // the log's path; a crash meanwhile leaves the copy for the next start to replay.
    m_conn.reset();
    qWarning("The write-ahead log of the shop file %s was deleted, moved or replaced while open; what it held is "
             "kept in the shop file, which is opened again.",
             qUtf8Printable(QDir::toNativeSeparators(m_path)));
    try {
        connection();
    } catch (const std::exception& e) {
        qWarning("The shop file could not be opened again after its log was taken back: %s", e.what());
    }
}

void AppDatabase::publishWrites() {
    if (m_taskWrites.isEmpty() && !m_taskReplaced) return;
    QMutexLocker lock(&m_writesMutex);
    m_outWrites.unite(std::exchange(m_taskWrites, {}));
    m_outReplaced = m_outReplaced || std::exchange(m_taskReplaced, false);
    if (std::exchange(m_outPosted, true)) return;
    QMetaObject::invokeMethod(this, &AppDatabase::deliverWrites, Qt::QueuedConnection);
}

void AppDatabase::deliverWrites() {
    QSet<QString> tables;
    bool wasReplaced = false;
    {
        QMutexLocker lock(&m_writesMutex);
        tables = std::exchange(m_outWrites, {});
        wasReplaced = std::exchange(m_outReplaced, false);
        m_outPosted = false;
    }
    if (tables.isEmpty() && !wasReplaced) return;
    if (wasReplaced)
        emit replaced();
    else
        emit tablesWritten(tables);
}

// Sets left by earlier replaces, newest first: a set whose stamp the file in place
// carries (or outdates) belongs to a replace that finished and is deleted; any other
// was cut short and goes back in place.
void AppDatabase::settleLeftovers() {
    for (const qint64 stamp : leftoverStamps(m_path)) {
        const QString aside = asideOf(m_path, stamp);
        if (QFileInfo::exists(aside) && replaceStampOf(m_path) >= stamp)
            removeSet(aside);
        else
            putBack(m_path, aside);
    }
}

Executor& AppDatabase::connection() {
    if (!m_conn) {
        checkWritable(m_path);
        LostLog::settleBeforeOpen(m_path);  // before anything opens the file and replays its log
        settleLeftovers();
        m_conn = openOwned();
        if (m_folderWatch && m_folderWatch->directories().isEmpty())
            m_folderWatch->addPath(QFileInfo(m_path).absolutePath());
        if (m_openStep) {
            try {
                m_openStep(*m_conn);
            } catch (const std::exception& e) {
                qWarning("Settling the files of the shop at open failed: %s", e.what());
            }
        }
    }
    return *m_conn;
}

QFuture<void> AppDatabase::close() {
    auto promise = startedPromise<void>();
    post([this, promise] {
        settle(promise, [this] {
            closeReader();
            m_conn.reset();
        });
    });
    return promise->future();
}

QFuture<void> AppDatabase::recreate() {
    return recreate([](Executor&) {});
}

void AppDatabase::replaceFile(const std::function<void(Executor&)>& fill) {
    closeReader();  // it would go on reading the file set aside
    m_conn.reset();  // the last connection: SQLite folds the WAL back into the main file
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    while (anyFileOf(asideOf(m_path, stamp))) ++stamp;
    const QString aside = asideOf(m_path, stamp);
    QStringList moved;
    // Only the files that were moved go back, main file first; anything else at the
    // path is removed only once it is known to be the new file set.
    auto moveBack = [&] {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it) QFile::rename(aside + *it, m_path + *it);
    };
    for (const QString& suffix : kSetOrder) {
        if (!QFileInfo::exists(m_path + suffix)) continue;
        if (!QFile::rename(m_path + suffix, aside + suffix)) {
            moveBack();
            if (const auto sentence = unwritableShop(m_path, QStringLiteral("the shop could not be replaced and nothing "
                                                                             "was changed")))
                throw UserError(*sentence);
            throw UserError(QStringLiteral("zarvel could not set the current shop file aside. Check that the folder "
                                           "is not read-only and that this user may write to it."));
        }
        moved.append(suffix);
    }
    try {
        auto fresh = openOwned();
        // A fill inserts row by row: its statement journals stay in memory.
        fresh->transactionInMemory([&](Executor& tx) {
            fill(tx);
            setMeta(tx, QString::fromLatin1(replaceStampKey), QString::number(stamp));
        });
        m_conn = std::move(fresh);
        m_taskReplaced = true;
    } catch (...) {
        m_conn.reset();
        for (const QString& suffix : kSetOrder) QFile::remove(m_path + suffix);
        moveBack();  // what cannot go back now is put back by the next open
        throw;
    }
    removeSet(aside);  // what cannot be deleted now is deleted by a later open
}
