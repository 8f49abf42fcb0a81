/*
 * Runs this device's syncing and keeps the status shown for it. loadLocal reads the stored state
 * and picks the phase; after that, database changes, a resume, a periodic timer and direct calls
 * lead to run, which lets one run work at a time and notes a request made meanwhile for later. The
 * engine comes from engineFor, cached for one shop id and provider. Setup goes through connect or
 * connectCloud, then startAsFirst or join, with m_override holding the chosen provider until
 * afterSetup stores it. Other work can change m_state at a co_await, so methods copy it after
 * waiting, edit the copy and pass it to setState.
 */
#include "sync/sync_controller.h"

#include "backup/backup_service.h"
#include "backup/google_drive_service.h"
#include "cloud/cloud_service.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "data/product_images.h"
#include "net/device_service.h"
#include "net/service_client.h"
#include "net/storage_service.h"
#include "platform/app_timers.h"
#include "settings/settings_controller.h"
#include "sync/owner_summary.h"
#include "sync/shop_settings_adapter.h"
#include "sync/sync_engine.h"
#include "sync/sync_replay_applier.h"
#include "sync/sync_store.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"
#include "utils/user_error.h"

namespace {

const QString kCloud = QStringLiteral("cloud");
const QString kDrive = QStringLiteral("drive");

// What the local load reads, in one turn of the database thread.
struct SyncLocalRead {
    bool enabled = false;
    QList<SyncDevice> devices;
    QString provider;
    std::optional<QDateTime> lastOk;
    std::optional<QString> account;
    QString label;
    QString series;
    QString device;
    qint64 waiting = 0;
    QList<SyncSetAside> setAside;
};

// All or nothing: a missing text counts as an empty list, while text that does not decode, is not
// an array or holds one record that throws gives no devices, not the ones read before it.
QList<SyncDevice> syncStoredDevices(const std::optional<QString>& text) {
    QList<SyncDevice> out;
    try {
        const nlohmann::ordered_json list = JsonRead::decode(text.value_or(QStringLiteral("[]")));
        if (!list.is_array()) return {};
        for (const auto& item : list) out.append(SyncDevice::fromJson(item));
    } catch (...) {
        return {};
    }
    return out;
}

SyncLocalRead syncReadLocal(Executor& ex) {
    SyncLocalRead r;
    r.enabled = SyncJournal::enabled(ex);
    r.devices = syncStoredDevices(AppDatabase::getMeta(ex, SyncMeta::devices));
    // A shop with no stored provider counts as a Drive shop; engineFor uses the same default, and
    // the two must agree or the phase and the engine would be for different stores.
    r.provider = AppDatabase::getMeta(ex, SyncMeta::provider).value_or(kDrive);
    if (const std::optional<QString> at = AppDatabase::getMeta(ex, SyncMeta::lastOk)) r.lastOk = parseIso(*at);
    r.account = AppDatabase::getMeta(ex, SyncMeta::account);
    r.label = AppDatabase::getMeta(ex, SyncMeta::label).value_or(QString());
    r.series = AppDatabase::getMeta(ex, SyncMeta::billSeries).value_or(QString());
    r.device = AppDatabase::getMeta(ex, SyncMeta::device).value_or(QString());
    // With sync off nothing is counted and no set-aside logs are read, so both stay at their empty
    // defaults.
    r.waiting = r.enabled ? SyncJournal::unpushed(ex) : 0;
    if (r.enabled) r.setAside = SyncEngine::setAsideLogs(ex);
    return r;
}

// The text after the first occurrence of prefix, or the text when it has none.
QString syncAfterFirst(const QString& text, QLatin1StringView prefix) {
    const qsizetype at = text.indexOf(prefix);
    if (at < 0) return text;
    QString out = text;
    // Only the prefix is cut, and words before it stay: "Exception: full" gives "full", while
    // "Disk Exception: full" gives "Disk full".
    out.remove(at, prefix.size());
    return out;
}

// The app's version as the platform reports it; "" when it cannot be read.
QString syncAppVersion(DeviceService& device) {
    try {
        return device.identity().appVersion;
    } catch (...) {
        return {};
    }
}

}  // namespace

// No id, an empty id and this device's own id give nullopt, so a caller gets a label only for work
// of another device. An id that is not in the list still gets a general name.
std::optional<QString> SyncStatus::deviceLabel(const std::optional<QString>& deviceId) const {
    if (!deviceId || deviceId->isEmpty() || *deviceId == device) return std::nullopt;
    for (const SyncDevice& d : devices)
        if (d.id == *deviceId) return d.label;
    return QStringLiteral("Another device");
}

QString SyncStatus::deviceName(const QString& deviceId) const {
    // A blank label is passed over, so the result always has something to show: id "k7" without a
    // usable label becomes "device k7".
    for (const SyncDevice& d : devices)
        if (d.id == deviceId && !d.label.trimmed().isEmpty()) return d.label;
    return QStringLiteral("device ") + deviceId;
}

QStringList SyncStatus::waitingDevices() const {
    QStringList out;
    for (const SyncSetAside& a : setAside) out << deviceName(a.device);
    return out;
}

// Goes through setAside in the same order as waitingDevices, so entry i of both lists is about the
// same device.
QStringList SyncStatus::setAsideMessages() const {
    QStringList out;
    for (const SyncSetAside& a : setAside) out << SyncEngine::setAsideMessage(deviceName(a.device), a.tooLarge, a.spoilt);
    return out;
}

// An engine with what it runs over, for one shop id and one store.
struct SyncController::Built {
    // Members are destroyed in reverse order, so the engine goes before the shop adapter and the
    // store it was built on. Keep engine declared after them.
    std::shared_ptr<SyncStore> store;
    std::unique_ptr<ShopSettingsAdapter> shop;
    std::unique_ptr<SyncEngine> engine;
    QString shopId;
    QString provider;
};

// Wires the triggers, then queues loadLocal instead of calling it, so the first load starts from
// the event loop once construction is over and the creator has had a chance to connect to
// changed().
SyncController::SyncController(Parts parts, QObject* parent)
    : QObject(parent), m_parts(std::move(parts)), m_timers(m_parts.timers) {
    QObject::connect(&m_parts.db, &AppDatabase::changes, this, [this] { schedule(changeDelay); });
    m_timers.onResume(this, [this] {
        // A resume restarts the periodic timer that hiding removed, but not while idle, when run
        // would do nothing anyway.
        if (idle()) return;
        startTimer();
        schedule(resumeDelay);
    });
    // Only the periodic timer ends here; a single run already scheduled keeps its timer.
    m_timers.onHide(this, [this] { delete m_periodic.data(); });
    QMetaObject::invokeMethod(this, [this] { loadLocal(); }, Qt::QueuedConnection);
}

// The timer owners are children of this object, but QObject would delete them only after the
// members are gone, so they are ended here while the members still exist.
SyncController::~SyncController() { stopTimers(); }

QString SyncController::cloudSignInMessage() { return QStringLiteral("Sign in to zarvel Cloud again to keep syncing."); }
QString SyncController::driveSignInMessage() {
    return QStringLiteral("Sign in to the shop Google account to keep syncing.");
}
QString SyncController::offlineMessage() {
    return QStringLiteral("No internet — changes will sync when you are back online.");
}
QString SyncController::driveFolderMissingMessage() {
    return QStringLiteral("The shop's sync folder is missing from Google Drive. Open Sync devices to set it up again.");
}
QString SyncController::noDriveShopMessage() { return QStringLiteral("No shop data found in this Google Drive yet."); }

// Typed errors are sorted first: a cloud status of 401 means sign in again, 0 means offline, and
// another status keeps the service's own message. What is neither type falls out of the empty
// handler to the checks on its text below.
SyncFailure SyncController::describeFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudException& e) {
        if (e.status() == 401) return {SyncPhase::signIn, cloudSignInMessage()};
        if (e.status() == 0) return {SyncPhase::offline, offlineMessage()};
        return {SyncPhase::error, e.message()};
    } catch (const ServiceUnreachable&) {
        return {SyncPhase::offline, offlineMessage()};
    } catch (...) {
    }
    const QString detail = failureDetail(error);
    // Sign-in is tested before the network words, so a text that has both, such as "permission not
    // granted: connection closed", asks for a sign-in and is not shown as offline.
    if (detail.contains(QLatin1String("Not signed in")) || detail.contains(QLatin1String("permission not granted")))
        return {SyncPhase::signIn, driveSignInMessage()};
    // The words below are in lower case and must stay so, because they are sought in the lowered
    // text: "SocketException" matches "socket" and counts as offline.
    const QString lower = detail.toLower();
    for (const char* word : {"socket", "failed host lookup", "network", "connection"})
        if (lower.contains(QLatin1String(word))) return {SyncPhase::offline, offlineMessage()};
    const QString text = describeError(error);  // a library's or SQLite's text stays in the log
    return {SyncPhase::error,
            syncAfterFirst(syncAfterFirst(text, QLatin1StringView("Exception: ")), QLatin1StringView("Bad state: "))};
}

void SyncController::setState(SyncStatus status) {
    // This device was seen at its last good run, though its record goes up only every
    // ten minutes.
    for (SyncDevice& d : status.devices)
        if (d.id == status.device && status.lastOk && (!d.lastSeen || *d.lastSeen < *status.lastOk)) d.lastSeen = status.lastOk;
    // An equal status ends here, so changed() is emitted only for a real difference. The
    // comparison comes after the last-seen time is filled in, since m_state holds the filled-in
    // value too.
    if (status == m_state) return;
    m_state = std::move(status);
    emit changed();
}

// Gates schedule and doRun. A Drive shop is loaded as unavailable, so it has no background runs,
// and m_leaving keeps new runs out while leave clears the state.
bool SyncController::idle() const {
    return m_leaving || m_state.phase == SyncPhase::off || m_state.phase == SyncPhase::unavailable;
}

void SyncController::schedule(std::chrono::milliseconds delay) {
    if (idle()) return;
    // A new request replaces the one still waiting and starts the delay afresh, so a burst of
    // database changes ends in one run after the last of them.
    delete m_runTimer.data();
    QObject* owner = new QObject(this);
    m_runTimer = owner;
    m_timers.after(owner, delay, [this, owner] {
        // The pointer is cleared before the run, so a schedule made during it does not delete the
        // owner whose callback is still executing; for the same reason the owner goes by
        // deleteLater.
        if (m_runTimer == owner) m_runTimer.clear();
        owner->deleteLater();
        run(false);
    });
}

void SyncController::startTimer() {
    // Dropping the earlier owner first keeps one periodic timer at most, however often loads and
    // resumes call this.
    delete m_periodic.data();
    m_periodic = new QObject(this);
    m_timers.every(m_periodic, period, [this] { run(false); });
}

void SyncController::stopTimers() {
    delete m_periodic.data();
    delete m_runTimer.data();
}

// Builds the status from nothing, not from m_state, so a message from an earlier run is dropped.
// Sync that is off gives off, an enabled Drive shop gives unavailable, and an enabled shop with
// another provider starts as synced.
CoFuture<void> SyncController::loadLocal() {
    QFuture<SyncLocalRead> reading = m_parts.db.run(syncReadLocal);
    const SyncLocalRead r = co_await reading;
    SyncStatus next;
    next.phase = !r.enabled ? SyncPhase::off : r.provider == kDrive ? SyncPhase::unavailable : SyncPhase::synced;
    next.provider = r.provider;
    next.lastOk = r.lastOk;
    next.account = r.account;
    next.label = r.label;
    next.series = r.series;
    next.device = r.device;
    next.waiting = r.waiting;
    next.devices = r.devices;
    next.setAside = r.setAside;
    setState(std::move(next));
    m_parts.device.set(m_state.device);
    // Runs are set going only for an enabled cloud shop, and after setState, because schedule
    // returns at once while the old phase still counts as idle.
    if (r.enabled && r.provider == kCloud) {
        startTimer();
        schedule(loadDelay);
    }
}

QFuture<void> SyncController::run(bool manual) {
    // Worked out before doRun, which sets m_running itself. A call made during a run gets a future
    // that ends at once; storing that in m_run would leave doLeave waiting for the wrong one.
    const bool starts = !idle() && !m_running;
    QFuture<void> done = doRun(manual);
    if (starts) m_run = done;
    return done;
}

CoFuture<void> SyncController::doRun(bool manual) {
    if (idle()) co_return;
    if (m_running) {
        // The request is only remembered, so three calls during one run lead to a single run after
        // it. The caller's future does not wait for that later run.
        m_rerun = true;
        co_return;
    }
    m_running = true;
    SyncStatus syncing = m_state;
    syncing.phase = SyncPhase::syncing;
    syncing.message.reset();
    setState(std::move(syncing));

    // C++ does not allow co_await inside a catch handler, so the error is kept here and dealt with
    // after the try block, where the database can be awaited again.
    std::exception_ptr failed;
    try {
        QFuture<std::shared_ptr<Built>> got = engineFor(false, manual);
        const std::shared_ptr<Built> built = co_await got;
        if (!built) {
            SyncStatus next = m_state;
            next.phase = SyncPhase::error;
            next.message = driveFolderMissingMessage();
            setState(std::move(next));
        } else {
            QFuture<SyncRunResult> running = built->engine->syncNow();
            const SyncRunResult result = co_await running;
            if (result.reset) emit resetApplied(*result.reset);
            // Counted after the run, because changes can be journaled while it is under way; they
            // show as waiting though the phase says synced.
            QFuture<qint64> counted = m_parts.db.run([](Executor& ex) { return SyncJournal::unpushed(ex); });
            const qint64 waiting = co_await counted;
            SyncStatus next = m_state;
            next.phase = SyncPhase::synced;
            next.lastOk = m_timers.now();
            next.waiting = waiting;
            next.setAside = result.setAside;
            next.message.reset();
            setState(std::move(next));
            // A device that joined or was renamed meanwhile shows after the run.
            QFuture<void> devices = refreshDevices();
            co_await devices;
            if (m_state.viaCloud()) {
                // At most every 20 minutes; the attempt's time is taken first, so a failed
                // one counts too.
                const QDateTime now = m_timers.now();
                if (!m_lastSummary || m_lastSummary->msecsTo(now) >= summarySeconds * 1000) {
                    m_lastSummary = now;
                    // Started but not awaited, so the run ends without waiting for the upload. Its
                    // errors are swallowed inside doSendSummary and never reach this try block.
                    m_summary = doSendSummary(now);
                }
            }
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        const SyncFailure why = describeFailure(failed);
        SyncStatus next = m_state;
        next.phase = why.phase;
        next.message = why.message;
        setState(std::move(next));
        // The waiting count is brought up to date after a failure too, as a second state change,
        // so the error shows at once. If counting fails as well, the old number stays.
        try {
            QFuture<qint64> counted = m_parts.db.run([](Executor& ex) { return SyncJournal::unpushed(ex); });
            const qint64 waiting = co_await counted;
            SyncStatus again = m_state;
            again.waiting = waiting;
            setState(std::move(again));
        } catch (...) {
        }
    }
    // Cleared before the rerun is scheduled, and reached on success and failure alike; if it
    // stayed set, each later run would only mark a rerun and return.
    m_running = false;
    if (m_rerun) {
        m_rerun = false;
        schedule(rerunDelay);
    }
}

// Gives the engine for the current shop and provider, or null when the Drive store does not open
// to one. During setup m_override wins over the stored provider, which is not written until the
// setup has worked.
CoFuture<std::shared_ptr<SyncController::Built>> SyncController::engineFor(bool create, bool interactive) {
    QString provider;
    if (m_override) {
        provider = *m_override;
    } else {
        QFuture<QString> stored = m_parts.db.run(
            [](Executor& ex) { return AppDatabase::getMeta(ex, SyncMeta::provider).value_or(kDrive); });
        provider = co_await stored;
    }
    const QString shopId = m_parts.settings.state().profile.tenantId;
    // A change of shop id or provider makes the cached engine unfit, and a new one is built. On a
    // match create and interactive have no effect.
    if (m_engine && m_engine->shopId == shopId && m_engine->provider == provider) co_return m_engine;

    auto built = std::make_shared<Built>();
    if (provider == kCloud) {
        built->store = std::make_shared<CloudSyncStore>(m_parts.cloud);
    } else {
        QFuture<std::shared_ptr<SyncStore>> opened = DriveSyncStore::open(shopId, create, interactive);
        built->store = co_await opened;
        if (!built->store) co_return nullptr;
    }
    built->shop = std::make_unique<ShopSettingsAdapter>(m_parts.settings);
    AppTimers* timers = &m_timers;
    built->engine = std::make_unique<SyncEngine>(m_parts.db, *built->store, shopId, *built->shop,
                                                 SyncReplayApplier::factory(), syncAppVersion(m_parts.deviceService),
                                                 [timers] { return timers->now(); });
    built->engine->useStandardSteps(&m_parts.images);
    built->shopId = shopId;
    built->provider = provider;
    // Cached only once complete, so a throw or a missing store leaves the earlier engine in place.
    // Callers hold their own shared pointer, which keeps an engine alive through their awaits even
    // when m_engine is reset.
    m_engine = built;
    co_return built;
}

QFuture<std::optional<SyncRemoteInfo>> SyncController::connect(bool chooseAccount) { return doConnect(chooseAccount); }

// The result has three forms: nullopt when no account was chosen, an empty SyncRemoteInfo when
// this Drive has no store for the shop, and otherwise what the engine finds there.
CoFuture<std::optional<SyncRemoteInfo>> SyncController::doConnect(bool chooseAccount) {
    GoogleDriveService& drive = m_parts.drive;
    StorageService& storage = m_parts.storage;
    const QString accountKey = QString::fromLatin1(BackupService::driveAccountKey);
    std::optional<QString> account;
    // The silent way is tried only when an account was saved before and the caller does not ask to
    // choose; if it yields nothing, the sign-in follows.
    if (!chooseAccount && storage.getString(accountKey)) {
        QFuture<std::optional<QString>> silent = drive.currentEmail();
        account = co_await silent;
    }
    if (!account) {
        QFuture<std::optional<QString>> signedIn = drive.signIn();
        account = co_await signedIn;
    }
    if (!account) co_return std::nullopt;
    storage.saveString(accountKey, *account);
    emit accountChanged();
    SyncStatus next = m_state;
    next.account = account;
    setState(std::move(next));
    m_override = kDrive;
    // The cache is keyed by shop and provider, not by account, so without this reset a change of
    // Google account would go on using the store opened for the former one.
    m_engine.reset();
    QFuture<std::shared_ptr<Built>> got = engineFor(false, true);
    const std::shared_ptr<Built> built = co_await got;
    if (!built) co_return SyncRemoteInfo{};
    QFuture<SyncRemoteInfo> inspected = built->engine->inspect();
    const SyncRemoteInfo info = co_await inspected;
    co_return info;
}

QFuture<SyncRemoteInfo> SyncController::connectCloud() { return doConnectCloud(); }

CoFuture<SyncRemoteInfo> SyncController::doConnectCloud() {
    // The choice stays in force after this returns, so that startAsFirst or join builds on the
    // cloud; afterSetup or leave ends it.
    m_override = kCloud;
    m_engine.reset();
    QFuture<std::shared_ptr<Built>> got = engineFor(false, false);
    const std::shared_ptr<Built> built = co_await got;
    if (!built) throw UserError(noDriveShopMessage());
    QFuture<SyncRemoteInfo> inspected = built->engine->inspect();
    const SyncRemoteInfo info = co_await inspected;
    co_return info;
}

QFuture<void> SyncController::startAsFirst(const QString& label) { return doStart(label); }

// The label is taken by value because a coroutine keeps a reference parameter as a reference, and
// the caller's string may be gone when it resumes. The other coroutines here that take text do the
// same.
CoFuture<void> SyncController::doStart(QString label) {
    // Here create is true, so the Drive store may be made; join passes false and throws when there
    // is none.
    QFuture<std::shared_ptr<Built>> got = engineFor(true, true);
    const std::shared_ptr<Built> built = co_await got;
    if (!built) throw UserError(noDriveShopMessage());
    QFuture<void> done = finishSetup(built->engine->startAsFirst(label));
    co_await done;
}

QFuture<void> SyncController::join(const QString& label, bool keepLocal) { return doJoin(label, keepLocal); }

CoFuture<void> SyncController::doJoin(QString label, bool keepLocal) {
    QFuture<std::shared_ptr<Built>> got = engineFor(false, true);
    const std::shared_ptr<Built> built = co_await got;
    if (!built) throw UserError(noDriveShopMessage());
    // A join rewrites this device's rows (replaced, or grafted with new ids): a copy of
    // what the shop had comes first.
    QFuture<bool> checked = m_parts.db.run([](Executor& ex) {
        return ex.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM products WHERE is_active = 1) "
                                        "OR EXISTS (SELECT 1 FROM sales)"))
                   .toInt() != 0;
    });
    const bool hasData = co_await checked;
    // Active products or any sale count as data. A failed copy throws here, before the join has
    // touched a row.
    if (hasData) {
        QFuture<QString> copied = m_parts.backup.keepLocalCopy(QStringLiteral("before-sync"));
        co_await copied;
    }
    QFuture<void> done = finishSetup(built->engine->join(label, keepLocal));
    co_await done;
}

// Waits for the engine's setup step and finishes the controller's part. A step can fail after it
// has switched sync on; then the provider is still stored and the state loaded, and only
// afterwards is the error passed on.
CoFuture<void> SyncController::finishSetup(QFuture<void> step) {
    std::exception_ptr failed;
    try {
        co_await step;
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        bool enabled = false;
        try {
            QFuture<bool> on = m_parts.db.run([](Executor& ex) { return SyncJournal::enabled(ex); });
            enabled = co_await on;
        } catch (...) {
        }
        // With sync still off, or when that could not be read, nothing was set up: the error goes
        // straight out and m_override stays, so another try uses the same provider.
        if (!enabled) std::rethrow_exception(failed);
    }
    QFuture<void> done = afterSetup();
    co_await done;
    if (failed) std::rethrow_exception(failed);
}

CoFuture<void> SyncController::afterSetup() {
    const QString provider = m_override.value_or(kDrive);
    m_override.reset();
    const std::optional<QString> account = m_state.account;
    // Provider and account must be stored before loadLocal, which reads both back and replaces the
    // whole status. The account is copied beforehand, as the lambda runs on the database thread.
    QFuture<void> stored = m_parts.db.run([provider, account](Executor& ex) {
        AppDatabase::setMeta(ex, SyncMeta::provider, provider);
        if (account) AppDatabase::setMeta(ex, SyncMeta::account, *account);
    });
    co_await stored;
    QFuture<void> loaded = loadLocal();
    co_await loaded;
    QFuture<void> devices = refreshDevices();
    co_await devices;
}

QFuture<void> SyncController::leave() { return doLeave(); }

CoFuture<void> SyncController::doLeave() {
    // Lowers the flag on each way out, including a throw from clearing the journal; otherwise the
    // controller would stay idle for good.
    struct Leaving {
        bool& flag;
        ~Leaving() { flag = false; }
    };
    m_leaving = true;
    const Leaving leaving{m_leaving};
    stopTimers();
    // No new run can begin now, as m_leaving makes idle() true, so waiting for this one is enough.
    // How it ended does not matter.
    if (m_running) {
        // A run that ended after the state was cleared would write some of it back.
        QFuture<void> ending = m_run;
        try {
            co_await ending;
        } catch (...) {
        }
    }
    bool left = false;
    try {
        QFuture<std::shared_ptr<Built>> got = engineFor(false, false);
        const std::shared_ptr<Built> built = co_await got;
        if (built) {
            QFuture<void> gone = built->engine->leave();
            co_await gone;
            left = true;
        }
    } catch (...) {
    }
    // When the engine cannot be had or its leave fails, for instance with no internet, the local
    // journal is cleared here, so the device can leave without reaching the store.
    if (!left) {
        QFuture<void> cleared = m_parts.db.run([](Executor& ex) { SyncJournal::clear(ex); });
        co_await cleared;
    }
    m_engine.reset();
    m_override.reset();
    // Lowered before loadLocal and not just by the guard, since schedule does nothing while the
    // flag is up.
    m_leaving = false;
    setState(SyncStatus{});
    QFuture<void> loaded = loadLocal();
    co_await loaded;
}

QFuture<void> SyncController::rename(const QString& label) { return doRename(label); }

CoFuture<void> SyncController::doRename(QString label) {
    QFuture<std::shared_ptr<Built>> got = engineFor(false, false);
    const std::shared_ptr<Built> built = co_await got;
    // Without a store the new label is kept in the local meta only; otherwise the engine does the
    // renaming. If either fails, the error leaves before the shown label changes.
    if (!built) {
        QFuture<void> stored =
            m_parts.db.run([label](Executor& ex) { AppDatabase::setMeta(ex, SyncMeta::label, label); });
        co_await stored;
    } else {
        QFuture<void> renamed = built->engine->rename(label);
        co_await renamed;
    }
    SyncStatus next = m_state;
    next.label = label;
    setState(std::move(next));
    QFuture<void> devices = refreshDevices();
    co_await devices;
}

QString SyncController::dropReason() { return QStringLiteral("drop a damaged sync file"); }

QFuture<SyncAsideCheck> SyncController::checkSetAside(const QString& device) { return doCheckSetAside(device); }

CoFuture<SyncAsideCheck> SyncController::doCheckSetAside(QString device) {
    QFuture<std::shared_ptr<Built>> got = engineFor(false, false);
    const std::shared_ptr<Built> built = co_await got;
    if (!built) throw UserError(driveFolderMissingMessage());
    QFuture<SyncAsideCheck> checking = built->engine->checkSetAside(device);
    const SyncAsideCheck found = co_await checking;
    QFuture<void> shown = showSetAside(found);
    co_await shown;
    co_return found;
}

QFuture<SyncAsideCheck> SyncController::dropSetAside(const QString& device, OwnerCheck ownerOk) {
    return doDropSetAside(device, std::move(ownerOk));
}

CoFuture<SyncAsideCheck> SyncController::doDropSetAside(QString device, OwnerCheck ownerOk) {
    QString file;
    for (const SyncSetAside& a : m_state.setAside)
        if (a.device == device) file = a.file;
    // A device with nothing set aside gives an empty result without asking the owner; a refusal
    // gives the same, and in both cases the engine is not called.
    if (file.isEmpty()) co_return SyncAsideCheck{};
    QFuture<bool> asked = ownerOk(dropReason());
    const bool allowed = co_await asked;
    if (!allowed) co_return SyncAsideCheck{};
    QFuture<std::shared_ptr<Built>> got = engineFor(false, false);
    const std::shared_ptr<Built> built = co_await got;
    if (!built) throw UserError(driveFolderMissingMessage());
    QFuture<SyncAsideCheck> dropping = built->engine->dropSetAside(device);
    const SyncAsideCheck found = co_await dropping;
    if (found.dropped)
        qInfo("sync: the owner dropped the sync file %s of device %s, which this device could not take", qPrintable(file),
              qPrintable(device));
    QFuture<void> shown = showSetAside(found);
    co_await shown;
    co_return found;
}

QFuture<void> SyncController::showSetAside(const SyncAsideCheck& found) {
    // The list is read again from the database instead of edited in memory, so the status shows
    // what the check or drop really left.
    QFuture<QList<SyncSetAside>> reading = m_parts.db.run([](Executor& ex) { return SyncEngine::setAsideLogs(ex); });
    return thenOn(this, reading, [this, found](const QList<SyncSetAside>& left) {
        SyncStatus next = m_state;
        next.setAside = left;
        setState(std::move(next));
        // A file dropped or forgotten lets that device's work in: a run takes it.
        using Found = SyncAsideCheck::Found;
        if (found.dropped || found.found == Found::changed || found.found == Found::whole) schedule(resumeDelay);
    });
}

QFuture<void> SyncController::refreshDevices() { return doRefreshDevices(); }

CoFuture<void> SyncController::doRefreshDevices() {
    try {
        QFuture<std::shared_ptr<Built>> got = engineFor(false, false);
        const std::shared_ptr<Built> built = co_await got;
        if (!built) co_return;
        QFuture<QList<SyncDevice>> read = built->engine->readDevices();
        const QList<SyncDevice> devices = co_await read;
        SyncStatus next = m_state;
        next.devices = devices;
        setState(std::move(next));
    } catch (...) {
        // The list stays as it was.
    }
}

CoFuture<void> SyncController::doSendSummary(QDateTime now) {
    try {
        QFuture<nlohmann::ordered_json> built = OwnerSummary::build(m_parts.db, now);
        const nlohmann::ordered_json summary = co_await built;
        QFuture<void> sent = m_parts.cloud.putSummary(summary, syncAppVersion(m_parts.deviceService));
        co_await sent;
    } catch (...) {
        // Best effort: the next good run 20 minutes on tries again.
    }
}
