#pragma once

#include "data/journal/reset_scope.h"
#include "sync/sync_device.h"
#include "sync/sync_set_aside.h"
#include "utils/co_future.h"
#include "utils/enum_names.h"
#include "utils/futures.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class AppDatabase;
class AppTimers;
class BackupService;
class CloudService;
class DeviceService;
class GoogleDriveService;
class ProductImages;
class SettingsController;
class StorageService;
class SyncEngine;
struct SyncRemoteInfo;

// Where this device's sync stands. Only ever compared for equality.
enum class SyncPhase { off, unavailable, syncing, synced, error, signIn, offline };

constexpr EnumNames<7> enumNames(SyncPhase) {
    return {{"off", "unavailable", "syncing", "synced", "error", "signIn", "offline"}};
}

// This device's sync state as the screens read it.
struct SyncStatus {
    SyncPhase phase = SyncPhase::off;
    QString provider = QStringLiteral("drive");  // "cloud" or "drive"
    std::optional<QDateTime> lastOk;  // the last good run
    std::optional<QString> message;  // why the last run failed; none while syncing and after a success
    std::optional<QString> account;  // the Google account of the Drive store
    QString label;  // this device's name
    QString series;  // its bill series letter ("" for a shop's first device)
    QString device;  // its sync id ("" while it has none)
    qint64 waiting = 0;  // journal operations not yet uploaded
    QList<SyncDevice> devices;  // the shop's device records as last read
    // Other devices whose log this device set aside (damaged or too large): their work
    // waits here while the others' arrives.
    QList<SyncSetAside> setAside;
    // The names of the devices whose work waits (see setAside), in its order.
    QStringList waitingDevices() const;

    bool viaCloud() const { return provider == QLatin1String("cloud"); }
    // One sentence per device whose work waits, naming it by its label (or "device <id>"
    // when no record has it); empty when none waits.
    QStringList setAsideMessages() const;
    // A device as the status names it: its record's label, or "device <id>".
    QString deviceName(const QString& deviceId) const;
    // The name of the device that made a record: none for no id and for this device, the
    // label of its record when the list has it, else "Another device".
    std::optional<QString> deviceLabel(const std::optional<QString>& deviceId) const;

    friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

// A run's failure as the status shows it.
struct SyncFailure {
    SyncPhase phase = SyncPhase::error;
    QString message;
};

// Holds this device's sync state and runs the shop's sync by itself: 4 s after local
// changes (a burst gives one run), 1 s after the app comes back, 3 s after loading a
// device that syncs through the cloud, every 60 s while the app is shown, and 2 s after a
// run that was asked for during another. Billing never waits for it: a local write only
// schedules a run. Failures of runs become the phase and one sentence of the status;
// the set-up operations pass theirs on to the screen that asked. After a good run it reads
// the shop's device records again (this device counts as seen at that run), and after a
// good cloud run it sends the owner summary, at most every 20 minutes. Runs on the UI thread; its
// timers and clock come from AppTimers.
class SyncController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds changeDelay{4000};
    static constexpr std::chrono::milliseconds resumeDelay{1000};
    static constexpr std::chrono::milliseconds loadDelay{3000};
    static constexpr std::chrono::milliseconds rerunDelay{2000};
    static constexpr std::chrono::milliseconds period{60000};
    static constexpr qint64 summarySeconds = 20 * 60;

    // What the controller works with; the provider's creation function gathers them.
    struct Parts {
        AppDatabase& db;
        StorageService& storage;
        AppTimers& timers;
        SettingsController& settings;
        SyncDeviceId& device;          // set from what the local load reads
        DeviceService& deviceService;  // the app's version
        CloudService& cloud;
        GoogleDriveService& drive;
        BackupService& backup;  // the safety copy before a join
        ProductImages& images;
    };

    explicit SyncController(Parts parts, QObject* parent = nullptr);
    ~SyncController() override;

    const SyncStatus& state() const { return m_state; }
    // True while a run is in progress.
    bool running() const { return m_running; }
    // The last owner-summary sending; finished when none is under way. It never fails.
    QFuture<void> summarySending() const { return m_summary; }

    // One sync run; never fails. manual: a person asked for it. A call during a run asks
    // for one more run, 2 s after it ends.
    QFuture<void> run(bool manual = false);
    // Signs in to Google Drive and inspects the shop's folder there; none when no account
    // is signed in. Fails in a build without a Google client id.
    QFuture<std::optional<SyncRemoteInfo>> connect(bool chooseAccount);
    // Selects the cloud store and inspects the shop's cloud folder.
    QFuture<SyncRemoteInfo> connectCloud();
    QFuture<void> startAsFirst(const QString& label);
    // Keeps a "before-sync" safety copy first when this device has an active product or a
    // bill, whether its data is kept (grafted in) or replaced; a failed copy stops it.
    QFuture<void> join(const QString& label, bool keepLocal);
    // Always leaves: when the folder cannot be reached the local sync state goes anyway.
    // A run under way ends first, so none writes sync state after it.
    QFuture<void> leave();
    QFuture<void> rename(const QString& label);
    // Reads the log set aside for that device again (SyncEngine::checkSetAside): a file
    // that reads whole now or changed is forgotten and a run follows; the check tells how
    // many of that device's operations a drop would lose here.
    QFuture<SyncAsideCheck> checkSetAside(const QString& device);
    // Drops the log set aside for that device from the shop's folder once the owner allows
    // it (ownerOk is asked with dropReason(), completing "Needed to "), reading it again
    // first: only a file still damaged is deleted (dropped), and that is written to the
    // app's log. A run follows whatever let the device's work in. Found::nothing when the
    // owner did not allow it or nothing is set aside; a failure of the folder passes on.
    using OwnerCheck = std::function<QFuture<bool>(const QString& reason)>;
    QFuture<SyncAsideCheck> dropSetAside(const QString& device, OwnerCheck ownerOk);
    static QString dropReason();
    // Reloads the device list into the status; keeps the old list on any failure.
    QFuture<void> refreshDevices();

    // The phase and sentence of a run's failure: cloud statuses first, then our network
    // errors, then the failure's text.
    static SyncFailure describeFailure(const std::exception_ptr& error);
    static QString cloudSignInMessage();
    static QString driveSignInMessage();
    static QString offlineMessage();
    static QString driveFolderMissingMessage();
    static QString noDriveShopMessage();

signals:
    void changed();
    // A run applied another device's shop reset of that scope.
    void resetApplied(ResetScope scope);
    // A Drive account was signed in and stored.
    void accountChanged();

private:
    struct Built;

    void setState(SyncStatus status);
    void schedule(std::chrono::milliseconds delay);
    void startTimer();
    void stopTimers();
    bool idle() const;
    CoFuture<void> loadLocal();
    CoFuture<void> doRun(bool manual);
    CoFuture<std::shared_ptr<Built>> engineFor(bool create, bool interactive);
    CoFuture<std::optional<SyncRemoteInfo>> doConnect(bool chooseAccount);
    CoFuture<SyncRemoteInfo> doConnectCloud();
    CoFuture<void> doStart(QString label);
    CoFuture<void> doJoin(QString label, bool keepLocal);
    // Awaits a set-up step of the engine, then stores the store's name, refreshes the shop's
    // data, loads the status and reads the devices. A step that failed after turning sync on
    // still ends so (its failure then passed on), as the device syncs from then on.
    CoFuture<void> finishSetup(QFuture<void> step);
    CoFuture<void> afterSetup();
    CoFuture<void> doLeave();
    CoFuture<void> doRename(QString label);
    CoFuture<SyncAsideCheck> doCheckSetAside(QString device);
    CoFuture<SyncAsideCheck> doDropSetAside(QString device, OwnerCheck ownerOk);
    // The set-aside list read again into the status; a run follows when a file went.
    QFuture<void> showSetAside(const SyncAsideCheck& found);
    CoFuture<void> doRefreshDevices();
    CoFuture<void> doSendSummary(QDateTime now);

    Parts m_parts;
    AppTimers& m_timers;
    SyncStatus m_state;
    std::shared_ptr<Built> m_engine;
    std::optional<QString> m_override;  // the store chosen during set-up, not yet stored
    QPointer<QObject> m_periodic;  // owns the 60 s timer
    QPointer<QObject> m_runTimer;  // owns the pending one-shot run
    bool m_running = false;
    bool m_rerun = false;
    bool m_leaving = false;  // nothing runs or is scheduled meanwhile
    QFuture<void> m_run;  // the run under way
    std::optional<QDateTime> m_lastSummary;  // when the last summary attempt began
    QFuture<void> m_summary = readyFuture();
};
