#pragma once

#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "support/service_support.h"
#include "support/temp_shop.h"
#include "sync/sync_engine.h"
#include "utils/thread_sources.h"

#include <QHash>
#include <memory>
#include <vector>

class Executor;
class ShopSettingsAdapter;

// A keychain in memory; `unavailable` fails every call, as on a computer without one.
class FakeKeychain : public SecretStore {
public:
    QHash<QString, QString> entries;
    bool unavailable = false;
    QFuture<std::optional<QString>> read(const QString& key) override;
    QFuture<void> write(const QString& key, const QString& secret) override;
    QFuture<void> remove(const QString& key) override;
};

// What the recording applier did and how it behaves. Each application is written in the
// pull's transaction to the table "test_applied" (so a rolled-back pull leaves no trace).
struct ApplierScript {
    std::function<bool(const SyncOp&)> refuse;  // refused (false) when it returns true
    bool throws = false;  // apply fails with an exception
};

// The settings adapter of a test: records every map handed over, fails while asked to.
class RecordingShopSettings : public SyncShopSettings {
public:
    QList<nlohmann::ordered_json> written;
    bool fails = false;
    QFuture<nlohmann::ordered_json> read() override;
    QFuture<void> write(const nlohmann::ordered_json& map) override;
};

// One device of a shop that syncs through the stand-in: its own data folder (database,
// preferences, token file), machine id, cloud client, store and engine, and a sync id.
class CloudDevice {
public:
    CloudDevice(StandInFixture& standIn, const QString& syncId, int number,
                ServiceTimeouts timeouts = ServiceTimeouts::both(std::chrono::seconds(20)));
    ~CloudDevice();

    TempShop shop;
    StorageService storage{shop.dataDir()};
    FakePlatform platform;
    DeviceService device{storage, platform};
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    CloudTokenStore tokens{shop.dataDir(), keychain};
    std::unique_ptr<CloudService> cloud;
    std::unique_ptr<CloudSyncStore> store;
    RecordingShopSettings settings;
    ApplierScript script;
    Clock clock = systemClock();  // the engine's; taken when the engine is made (replayForReal)
    std::unique_ptr<ShopSettingsAdapter> shopSettings;  // set by replayForReal
    std::unique_ptr<SyncEngine> engine;
    QString syncId;

    QString machineId() { return device.identity().deviceId; }
    // Gives this device's database threads the clock and generator of its new uids and
    // times (see ThreadSources), and the engine made next the same clock.
    void useSources(const ThreadSources& sources);
    // Signs in with a token the stand-in gives this machine.
    void signIn();
    // Turns sync on as this device (clears the sync state first).
    void startSync();
    // Replaces the engine by one that replays for real (SyncReplayApplier) and hands shop
    // settings to this shop's own settings controller; each operation the replay takes is
    // still written to "test_applied". Keeps the standard steps when they were set.
    void replayForReal();
    // A new engine of the same kind, as after the app starts again (nothing kept in memory).
    void restart();
    // Gives the engine this device's photos (from its container) and the photo, snapshot
    // and device-record steps of a run.
    void useStandardSteps();
    // The photo folder of this device (made on first use).
    QString photoFolder();
    // Journals n operations of a type, each with payload {"n": its number}.
    void journal(int n, const QString& type = QStringLiteral("prod.put"));
    SyncRunResult sync();
    // The message of a run that fails; "" when it succeeds.
    QString syncFailure();
    // Every application the applier committed, in order: "device:seq".
    QStringList applied();
    QString meta(const QString& key);
    void setMeta(const QString& key, const QString& value);
    qint64 journalCount();

private:
    StandInFixture& m_standIn;
    bool m_standardSteps = false;
    SyncApplierFactory m_applier;
    SyncShopSettings* m_settings = nullptr;
};

// Devices of one shop through one stand-in, each signed in, with sync on and the run's
// standard steps (photos, snapshot, device record).
struct CloudShop {
    StandInFixture standIn;
    std::vector<std::unique_ptr<CloudDevice>> devices;

    // The stand-in's clock is the given one (the local clock when empty).
    explicit CloudShop(const QStringList& syncIds, std::function<QDateTime()> clock = {});
    // One more device of the shop, signed in with the standard steps but not syncing yet
    // (it may start, join or stay apart).
    CloudDevice& addDevice(const QString& syncId);
    // The stand-in's entry of the stored file of that name; none when there is none.
    std::optional<nlohmann::ordered_json> storedFile(const QString& name);
    // Its content; empty when there is none.
    QByteArray storedBytes(const QString& name);
};

// Two devices of one shop.
struct CloudPair : CloudShop {
    CloudDevice& a;
    CloudDevice& b;

    CloudPair(const QString& idA, const QString& idB);
};

// A gzip log document of ops as another device would write it.
QByteArray logBytes(const QString& device, qint64 start, const nlohmann::ordered_json& ops);
