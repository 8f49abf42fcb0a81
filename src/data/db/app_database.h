#pragma once

#include "data/db/executor.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QPromise>
#include <QScopeGuard>
#include <QSet>
#include <QString>
#include <QThread>
#include <nlohmann/json_fwd.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QFileSystemWatcher;

// The shop database "zarvel.db": one per shop (one per container in tests). It owns
// the SQLite connection on its own thread, opens it on first use (creating or upgrading
// the schema) and runs every operation there. Results and exceptions travel back
// through futures. A shop file this user may not write is refused at open, untouched.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    // How the database thread, when free, looks whether the write-ahead log is still in place,
    // for databases made after the call: at each change of the data folder's entries (a file
    // deleted, moved or put there: the system's notice reaches it within milliseconds), and
    // every `timerMs` whatever comes (2 s; 0: never). Tests that remove the log and expect the
    // next commit to find it gone turn both off.
    static void setLogWatch(int timerMs, bool folderNotice = true);
    static constexpr const char* fileName = "zarvel.db";
    // The meta key that holds the stamp of the replace that wrote the file (see recreate).
    static constexpr const char* replaceStampKey = "replace_stamp";

    explicit AppDatabase(QString path, QObject* parent = nullptr);
    ~AppDatabase() override;

    const QString& path() const { return m_path; }

    // Queues fn(Executor&) on the database thread. The first call opens the file; a
    // failed open rejects the future and the next call tries again.
    template <class F>
    auto run(F&& fn) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Executor&>> {
        return queue(std::forward<F>(fn), Lane::ordinary);
    }
    // run() for a write that names what its failure leaves undone: a fault (a full disk, a
    // locked file) reaches the caller as the WholeSentenceError that tells it, "The disk is
    // full, so the bill was not saved. …"; a UserError as it is.
    template <class F>
    auto run(Undone undone, F&& fn) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Executor&>> {
        return run([undone = std::move(undone), fn = std::forward<F>(fn)](Executor& ex) mutable {
            return inWords(undone, [&]() -> decltype(auto) { return fn(ex); });
        });
    }
    // The same for a read that can wait: what screens show, read again after a change. It
    // runs after every task queued with run() before it starts, even those queued later,
    // so a lookup at the counter never waits behind a screen's reloads, and a read queued
    // after a write always sees it.
    template <class F>
    auto runWhenFree(F&& fn) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Executor&>> {
        return queue(std::forward<F>(fn), Lane::whenFree);
    }

    // The same on a second, read-only connection of its own thread, for long reads (a
    // whole shop's export) that must not hold up bills: in WAL the writes of the database
    // thread go on meanwhile, and a read transaction (TxMode::deferred) sees one moment.
    // It starts after every task queued with run() before it, so it sees their writes.
    template <class F>
    auto read(F&& fn) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Executor&>> {
        using R = std::invoke_result_t<std::decay_t<F>&, Executor&>;
        auto promise = startedPromise<R>();
        auto task = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
        post([this, promise, task] {
            try {
                connection();  // the file exists at the current schema before a reader opens it
            } catch (...) {
                settle(promise, []() -> R { throw; });
                return;
            }
            postRead([this, promise, task] { settle(promise, [&] { return (*task)(readConnection()); }); });
        });
        return promise->future();
    }

    // Delivers the writes published so far at once (tablesWritten or replaced), on the
    // thread that owns this object; what is posted meanwhile then finds nothing. For a
    // caller that waited for a task without running the event loop.
    void deliverWrites();

    // Closes the connections; the next run opens the file again.
    QFuture<void> close();

    // Work run on the database thread each time the shop file is opened, once the
    // leftovers of a replace are settled and before any task: the files that go with the
    // shop file settle theirs by it (the product photos). A failure is logged and does not
    // stop the open. Set before the first task.
    void setOpenStep(std::function<void(Executor&)> step) { m_openStep = std::move(step); }

    // Replaces the shop by an empty one at the current schema version, then runs
    // fill(Executor&) on it (a restore loads its rows there) in one transaction that
    // also writes the replace's stamp into "meta". The old files are moved aside as
    // "zarvel.db.replaced-<stamp>" and deleted only when fill has committed; on any
    // failure the new file is removed and the old one put back, so the shop is never
    // lost. Leftovers are settled at the next open: an old set is put back only when the
    // file in place lacks its stamp (the replace was cut short); otherwise it is deleted,
    // and a deletion that fails is tried again at a later open.
    template <class F>
    auto recreate(F&& fill) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Executor&>> {
        using R = std::invoke_result_t<std::decay_t<F>&, Executor&>;
        auto task = std::make_shared<std::decay_t<F>>(std::forward<F>(fill));
        auto promise = startedPromise<R>();
        post([this, promise, task] {
            settle(promise, [&]() -> R {
                const auto published = qScopeGuard([this] { publishWrites(); });
                if constexpr (std::is_void_v<R>) {
                    replaceFile([&](Executor& ex) { (*task)(ex); });
                } else {
                    std::optional<R> result;
                    replaceFile([&](Executor& ex) { result.emplace((*task)(ex)); });
                    return std::move(*result);
                }
            });
        });
        return promise->future();
    }
    QFuture<void> recreate();

    // The "meta" table, the shop's internal values by key: the one way in for every owner
    // of a key (numbering, the journal and sync, kitchen tickets, archives). Readers never
    // fail on stored content: missing or bad values give null, 0, an empty object or an
    // empty array.
    static std::optional<QString> getMeta(Executor& ex, const QString& key);
    static void setMeta(Executor& ex, const QString& key, const QString& value);
    // The value as a decimal integer.
    static qint64 getMetaInt(Executor& ex, const QString& key);
    // The value decoded as a JSON object, or as a JSON array.
    static nlohmann::ordered_json getMetaJson(Executor& ex, const QString& key);
    static nlohmann::ordered_json getMetaList(Executor& ex, const QString& key);
    // Deletes one key; and every key that begins with the prefix (taken literally).
    static void removeMeta(Executor& ex, const QString& key);
    static void removeMetaWithPrefix(Executor& ex, const QString& prefix);

    // Opens a database file on the calling thread and brings its schema to the current
    // version in one exclusive transaction. A file of a newer schema, or one this user
    // may not write, is refused untouched (UserError).
    static std::unique_ptr<Executor> openFile(const QString& path);

signals:
    // A task committed writes to these tables of the shop (see Executor::WritesHandler).
    // Delivered on the thread that owns this object, posted before the task's future
    // finishes, so a continuation of that future on this thread comes after it; the writes
    // of tasks that end before it is delivered come together.
    void tablesWritten(const QSet<QString>& tables);
    // The shop file was replaced (recreate: a restore, a reset): every table may differ.
    // Comes instead of tablesWritten for the writes published with it.
    void replaced();
    // A write recorded a journal operation on this shop. Delivered on a later turn of
    // the event loop of the thread that owns this object, never inside the write; a hint
    // that operations are waiting, not a promise that a given one has committed.
    void changes();

private:
    enum class Lane { ordinary, whenFree };

    template <class F>
    auto queue(F&& fn, Lane lane) -> QFuture<std::invoke_result_t<std::decay_t<F>&, Executor&>> {
        using R = std::invoke_result_t<std::decay_t<F>&, Executor&>;
        auto promise = startedPromise<R>();
        auto task = std::make_shared<std::decay_t<F>>(std::forward<F>(fn));
        post(
            [this, promise, task] {
                settle(promise, [&]() -> R {
                    const auto published = qScopeGuard([this] { publishWrites(); });
                    const auto kept = qScopeGuard([this] { keepWhatALostLogHeld(); });
                    return (*task)(connection());
                });
            },
            lane);
        return promise->future();
    }

    void post(std::function<void()> task, Lane lane = Lane::ordinary);
    void postRead(std::function<void()> task);
    Executor& readConnection();
    // From the database thread: waits for the reader's current task, then closes its connection.
    void closeReader();
    void runNext();
    Executor& connection();
    std::unique_ptr<Executor> openOwned();
    void settleLeftovers();
    void replaceFile(const std::function<void(Executor&)>& fill);
    // From the database thread, after each task: hands what it wrote to this object's thread.
    void publishWrites();
    // From the database thread, after each task and before its outcome is reported, and when
    // the log watch finds the log gone: once the write-ahead log has gone (see
    // Executor::logLost), puts what it held back at the log's path, whole and synced, before
    // the connection's close copies it into the shop file (see LostLog), then opens the shop
    // again with a log of its own. A step that fails leaves the connection (every commit on it
    // refused) for the next task or look to try again.
    void keepWhatALostLogHeld() noexcept;
    // The database thread's look at the log between tasks: a folder's notice looks for a log
    // newly gone, the timer (`retry`) also tries again a taking back that failed, as the next
    // task does.
    void lookForALostLog(bool retry) noexcept;

    QString m_path;
    QThread m_thread;
    QObject* m_worker = nullptr;  // lives on m_thread
    std::unique_ptr<Executor> m_conn;
    // The system's error number of the last taking back of a lost log that failed (0: none
    // given); none once one succeeded. Database thread only.
    std::optional<int> m_logNotKept;
    std::function<void(Executor&)> m_openStep;
    QFileSystemWatcher* m_folderWatch = nullptr;  // lives on m_thread; watches the data folder once it exists
    QThread m_readThread;
    QObject* m_readWorker = nullptr;  // lives on m_readThread
    std::unique_ptr<Executor> m_reader;  // used on m_readThread only
    // Tasks by lane, each taken by one queued call of runNext().
    QMutex m_tasksMutex;
    std::deque<std::function<void()>> m_ordinary;
    std::deque<std::function<void()>> m_whenFree;
    // Written by the current task (database thread only).
    QSet<QString> m_taskWrites;
    bool m_taskReplaced = false;
    // Published, not yet delivered.
    QMutex m_writesMutex;
    QSet<QString> m_outWrites;
    bool m_outReplaced = false;
    bool m_outPosted = false;
};
