#pragma once

#include "data/journal/reset_scope.h"
#include "data/journal/sync_ops.h"
#include "sync/sync_applier.h"
#include "sync/sync_device.h"
#include "sync/sync_photos.h"
#include "sync/sync_set_aside.h"
#include "sync/sync_store.h"
#include "utils/clock.h"
#include "utils/co_future.h"
#include "utils/user_error.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class AppDatabase;
class Executor;
class ProductImages;

// What one sync run reports.
struct SyncRunResult {
    int pushed = 0;  // this device's operations uploaded for the first time
    int applied = 0;  // other devices' operations applied
    bool shopChanged = false;  // newer shop settings were handed to the settings
    std::optional<ResetScope> reset;  // the widest shop reset applied
    int laterDropped = 0;  // operations of unknown types dropped past the newest 20,000 kept
    QList<SyncSetAside> setAside;  // the other devices' logs set aside after the run
    int skipped = 0;  // other devices' operations not taken: fields of the wrong kind (see SyncOpChecks)
};

// What the shop's folder already holds, so that set-up offers to start sync or to join.
struct SyncRemoteInfo {
    // Some device record was seen less than 14 days ago or carries no time, or the folder
    // holds a snapshot.
    bool othersActive = false;
    bool hasSnapshot = false;  // a "snap-" file is there
    QList<SyncDevice> devices;  // as readDevices gives them
    std::optional<QDateTime> newestSnapshot;  // the newest snapshot's modification time
};

// A sync run or a sync file refused; the message is a sentence for the user.
class SyncError : public UserError {
public:
    using UserError::UserError;
};

// A sync file that cannot be taken: damaged (not gzip, JSON or an object as it should
// be) or, inflated, larger than allowed.
class SyncFileError : public SyncError {
public:
    SyncFileError(bool tooLarge, QString message) : SyncError(std::move(message)), m_tooLarge(tooLarge) {}
    bool tooLarge() const { return m_tooLarge; }

private:
    bool m_tooLarge;
};

struct SyncReadLog;
struct SyncWrittenLog;

// The name of a log file: the device whose operations it holds and its first seq.
struct SyncLogName {
    QString device;
    qint64 start = 0;
};

// Runs the sync of one shop over one store: uploads this device's journal ("sync_ops")
// as gzip-compressed logs of at most 400 operations, downloads the other devices' logs
// that may hold operations not yet seen, and applies those in one database transaction,
// in clock order, through the applier; then the steps of the other sync parts (photos,
// snapshot, device record) and the time of the last good run. All bookkeeping lives in
// the "sync_" keys of "meta", so a new engine carries on where the last stopped. Runs
// one at a time on the UI thread's event loop; database work runs on its thread,
// decoding on the thread pool. No step catches its own errors: a failed step fails the
// run, and what it leaves is safe to run again (no operation is lost or taken twice).
class SyncEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int maxLogOps = 400;
    static constexpr int keptLater = 20000;
    // A pull applying at least this many operations puts the search upkeep off until its
    // end (DeferredSearch); a smaller one keeps the triggers, as pausing them costs more.
    static constexpr int deferSearchFrom = 100;
    static constexpr qint64 maxLogBytes = 64LL * 1024 * 1024;  // logs and device files, inflated
    static constexpr qint64 setAsideRetrySeconds = 3600;
    static constexpr qint64 maxSnapshotBytes = 1024LL * 1024 * 1024;
    static constexpr qint64 deviceRecordSeconds = 600;
    static constexpr const char* logMime = "application/gzip";

    // Run steps of the photo, snapshot and device parts; an empty one is skipped.
    struct Steps {
        std::function<QFuture<void>()> pushImages;
        std::function<QFuture<void>()> fetchImages;
        std::function<QFuture<bool>()> snapshotDue;
        std::function<QFuture<void>()> writeSnapshot;
        std::function<QFuture<void>()> writeDevice;
        // Deletes local photo files a received reset removed; its errors are ignored.
        std::function<QFuture<void>(const QStringList&)> removeImages;
    };

    SyncEngine(AppDatabase& db, SyncStore& store, QString shopId, SyncShopSettings& shop, SyncApplierFactory applier,
               QString appVersion, Clock clock = systemClock(), QObject* parent = nullptr);

    // One sync run. A call while a run is in flight gets that run's future: every caller
    // gets the same result or the same error.
    QFuture<SyncRunResult> syncNow();
    void setSteps(Steps steps) { m_steps = std::move(steps); }
    // Gives the engine this device's product photos (its own data folder's) and sets the
    // run's photo, snapshot and device-record steps to the ones below. The app's engine
    // always has them; without this call a run only pushes and pulls.
    void useStandardSteps(const ProductImages* photos);

    // Device records (see SyncDevice). writeDevice uploads this device's record under
    // its name and notes the time (needs "sync_device"); readDevices reads every record
    // of the folder, leaves out any it cannot read, sorts them by series and keeps them
    // in "sync_devices".
    QFuture<void> writeDevice();
    QFuture<QList<SyncDevice>> readDevices();
    // Product photos: the distinct non-empty "image_path" values of all products.
    static QStringList productImages(Executor& ex);
    // Uploads each local photo the store lacks once ("img-<name>"), marking in
    // "sync_images_up" every photo known to be in the store; downloads at most
    // fetchImagesPerRun photos this device lacks. Only plain file names take part.
    QFuture<void> pushImages();
    QFuture<void> fetchImages();
    static constexpr int fetchImagesPerRun = 30;
    // Snapshots (see SyncSnapshot): due when this device's own snapshot is not younger
    // than snapshotSeconds and no "snap-" file in the folder is either; writeSnapshot
    // exports and gzips in one read transaction on the reading connection (off the UI
    // and database threads), uploads, and only then sets "sync_snapshot_at" and clears
    // "sync_snapshot_stale".
    QFuture<bool> snapshotDue();
    QFuture<void> writeSnapshot();
    static constexpr qint64 snapshotSeconds = 7 * 24 * 3600;

    // The logs set aside, as the last pull left them ("sync_set_aside"), by device.
    static QList<SyncSetAside> setAsideLogs(Executor& ex);
    // Reads the log set aside for that device again. A file that reads whole now, or that
    // changed since it was set aside, is forgotten, so that the next run reads it; a
    // damaged one stays set aside. Fails as the store fails, and with a CloudException
    // when the reply is not the listed file whole.
    QFuture<SyncAsideCheck> checkSetAside(const QString& device);
    // The same, and a file still damaged is deleted from the shop's folder and forgotten,
    // so that the device's later logs are taken; the operations in it are lost to the shop.
    // A file is never deleted on a reply that is not it whole.
    QFuture<SyncAsideCheck> dropSetAside(const QString& device);

    // Starting, joining and leaving the shop's sync (sync_setup.cpp).
    QFuture<SyncRemoteInfo> inspect();
    // Makes this device the shop's first: new sync id, earlier bills stamped with it,
    // "shop.json", snapshot and device record uploaded (any failure there turns sync off
    // again and takes the id off the bills), then the photos.
    QFuture<void> startAsFirst(const QString& label);
    // Makes this device one more of the shop: the newest snapshot of a recorded device
    // replaces the 17 tables in one transaction, with a free bill series, the counters
    // carried to it and, with keepLocal, this device's own rows grafted in; then the
    // device record, the shop's settings and a first run.
    QFuture<void> join(const QString& label, bool keepLocal);
    // The join's database work, in the caller's transaction: with keepLocal this device's
    // own tables are read first; its counters are read, the sync state cleared, the
    // snapshot's UTF-8 text imported (SyncSnapshot::importSnapshotText), the sync keys set
    // to device, label and series, the counters carried to the series and, with keepLocal,
    // the own tables grafted in. Gives the document's keys other than "tables".
    static nlohmann::ordered_json joinTablesText(Executor& tx, QByteArrayView snapshotText, const QString& device,
                                                 const QString& label, const QString& series, bool keepLocal);
    // joinTablesText in a transaction of its own, with its statement journals in memory.
    static nlohmann::ordered_json joinInTransaction(Executor& ex, QByteArrayView snapshotText, const QString& device,
                                                    const QString& label, const QString& series, bool keepLocal);
    // Deletes this device's record and snapshot from the folder (best effort) and always
    // forgets the local sync state; data, bill series and counters stay.
    QFuture<void> leave();
    QFuture<void> rename(const QString& label);
    // The device id in a snapshot file's name; none unless it matches ^snap-([0-9a-f]+)\.json\.gz$.
    static std::optional<QString> snapDevice(const QString& name);
    // The letters a joining device takes as its bill series, in the order of choice.
    static const QStringList& billLetters();
    static constexpr qint64 activeDeviceSeconds = 14LL * 24 * 3600;
    // A "shop.json" claim older than this, in a folder with no snapshot and no active
    // device, is left from a start that never finished: a new first device takes its place.
    static constexpr qint64 claimStaleSeconds = 15LL * 60;
    static QString othersActiveMessage();
    static QString noShopDataMessage();
    static QString lettersUsedMessage();
    static QString secondFirstMessage();

    AppDatabase& db() { return m_db; }
    SyncStore& store() { return m_store; }
    const QString& shopId() const { return m_shopId; }
    const QString& appVersion() const { return m_appVersion; }
    const std::optional<QDateTime>& deviceWrittenAt() const { return m_deviceWrittenAt; }

    // The store's files whose name begins with prefix; when the prefix listing is empty,
    // the whole folder filtered by name.
    QFuture<QList<RemoteFile>> listPrefix(const QString& prefix);

    // "log-<device>-<start, 9 digits>.json.gz"
    static QString logName(const QString& device, qint64 start);
    // The device and start of a log file's name; none unless the name matches
    // ^log-([0-9a-f]+)-(\d{9})\.json\.gz$.
    static std::optional<SyncLogName> parseLogName(const QString& name);
    // A sync file's JSON object: gunzipped first when it starts like gzip (at most
    // maxBytes inflated), UTF-8 JSON nested at most InputLimits::maxJsonDepth deep. Any
    // other content throws SyncFileError.
    static nlohmann::ordered_json decode(const QByteArray& bytes, qint64 maxBytes = maxLogBytes);
    // The text of a sync file: gunzipped when it starts like gzip, at most maxBytes either
    // way; the same SyncFileError as decode otherwise.
    static QByteArray inflateFile(const QByteArray& bytes, qint64 maxBytes);
    // The map's compact JSON text, UTF-8, gzip level 6.
    static QByteArray gzipJson(const nlohmann::ordered_json& doc);
    // The current local time as ISO-8601 text.
    QString now() const;

    // The refusal of a file another device wrote.
    static QString fileRefused(const QString& name);
    static QString fileTooLarge(const QString& name, qint64 maxBytes);
    // Why a device's work waits: "The sync file from <who> ..." (who: its label, or
    // "device <id>").
    // A spoilt file's sentence says it did not arrive whole (SyncSetAside::spoilt).
    static QString setAsideMessage(const QString& who, bool tooLarge, bool spoilt = false);
    static QString noDeviceMessage();

    // What the pull gives the rest of the run (defined in the .cpp).
    struct PullOutcome;

private:
    QFuture<SyncRunResult> run();
    CoFuture<void> doStart(QString label);
    CoFuture<void> doJoin(QString label, bool keepLocal);
    CoFuture<void> doLeave();
    CoFuture<SyncAsideCheck> doCheckAside(QString device, bool drop);
    QFuture<bool> handOverLeftoverShop();
    QFuture<void> handOverShop(const nlohmann::ordered_json& map);
    QFuture<int> push();
    QFuture<PullOutcome> pull();
    QFuture<void> afterSteps();

    AppDatabase& m_db;
    SyncStore& m_store;
    QString m_shopId;
    SyncShopSettings& m_shop;
    SyncApplierFactory m_applier;
    QString m_appVersion;
    Clock m_clock;
    Steps m_steps;
    std::optional<QFuture<SyncRunResult>> m_running;
    std::optional<QDateTime> m_deviceWrittenAt;
    SyncProductPhotos m_photos;
    // The log files read, by name: a partial file read again is parsed only past its end then.
    QHash<QString, std::shared_ptr<const SyncReadLog>> m_readLogs;
    // The partial log built last: the next push of that file adds only its new operations.
    std::shared_ptr<const SyncWrittenLog> m_writtenLog;
};
