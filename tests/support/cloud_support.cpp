#include "support/cloud_support.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/product_images.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "standin/cloud_files.h"
#include "support/sync_support.h"
#include "sync/shop_settings_adapter.h"
#include "sync/sync_replay_applier.h"
#include "utils/futures.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

namespace {

std::exception_ptr noKeychain() { return std::make_exception_ptr(std::runtime_error("no keychain on this computer")); }

// Applies nothing to the shop's data: it writes down which operations arrived and keeps just
// enough to answer shopMap() and reset(). The script is held by reference, so a test can change it
// after the engine was built.
class RecordingApplier : public SyncApplier {
public:
    RecordingApplier(Executor& tx, const ApplierScript& script) : m_tx(tx), m_script(script) {}
    bool apply(const SyncOp& op) override {
        // Throwing and refusing come before the insert, so an operation that was not taken leaves
        // no row.
        if (m_script.throws) throw std::runtime_error("applier failed");
        if (m_script.refuse && m_script.refuse(op)) return false;
        m_tx.execute(QStringLiteral("INSERT INTO test_applied (d, s, c, t) VALUES (?, ?, ?, ?)"), {op.d, op.s, op.c, op.t});
        // A later shop.put replaces an earlier one, so shopMap() gives the last.
        if (op.t == QLatin1String("shop.put")) m_shop = op.p;
        // The scope "all" resets everything; another text counts as sales.
        if (op.t == QLatin1String("shop.reset"))
            m_reset = JsonRead::text(op.p.value("scope", Json())) == QLatin1String("all") ? ResetScope::all : ResetScope::sales;
        return true;
    }
    std::optional<Json> shopMap() const override { return m_shop; }
    std::optional<ResetScope> reset() const override { return m_reset; }
    QStringList imagesGone() const override { return {}; }

private:
    Executor& m_tx;
    const ApplierScript& m_script;
    std::optional<Json> m_shop;
    std::optional<ResetScope> m_reset;
};

// The real replay, noting in "test_applied" every operation it takes.
class NotedReplay : public SyncApplier {
public:
    explicit NotedReplay(Executor& tx) : m_tx(tx), m_replay(tx) {}
    bool apply(const SyncOp& op) override {
        // The replay goes first, so an operation it refuses or throws on is not noted.
        if (!m_replay.apply(op)) return false;
        m_tx.execute(QStringLiteral("INSERT INTO test_applied (d, s, c, t) VALUES (?, ?, ?, ?)"), {op.d, op.s, op.c, op.t});
        return true;
    }
    std::optional<Json> shopMap() const override { return m_replay.shopMap(); }
    std::optional<ResetScope> reset() const override { return m_replay.reset(); }
    QStringList imagesGone() const override { return m_replay.imagesGone(); }

private:
    Executor& m_tx;
    SyncReplayApplier m_replay;
};

}  // namespace

// A missing key is a successful read without a value, while an unavailable keychain is a failed
// future. Callers can so tell the two apart.
QFuture<std::optional<QString>> FakeKeychain::read(const QString& key) {
    if (unavailable) return failedFuture<std::optional<QString>>(noKeychain());
    return readyFuture(entries.contains(key) ? std::optional(entries.value(key)) : std::nullopt);
}

QFuture<void> FakeKeychain::write(const QString& key, const QString& secret) {
    if (unavailable) return failedFuture(noKeychain());
    entries.insert(key, secret);
    return readyFuture();
}

QFuture<void> FakeKeychain::remove(const QString& key) {
    if (unavailable) return failedFuture(noKeychain());
    entries.remove(key);
    return readyFuture();
}

// Always an empty map: what write() records is not read back.
QFuture<Json> RecordingShopSettings::read() { return readyFuture(Json::object()); }

QFuture<void> RecordingShopSettings::write(const Json& map) {
    // A failing write is not added to the list, so written holds only maps that were accepted.
    if (fails) return failedFuture(std::make_exception_ptr(std::runtime_error("settings not saved")));
    written.append(map);
    return readyFuture();
}

CloudDevice::CloudDevice(StandInFixture& standIn, const QString& syncId, int number, ServiceTimeouts timeouts)
    : syncId(syncId), m_standIn(standIn) {
    // Pads the number to twelve digits, so each device gets its own machine id: 2 ends in
    // 000000000002.
    platform.machine = QStringLiteral("{00000000-0000-4000-8000-%1}").arg(number, 12, 10, QLatin1Char('0'));
    storage.saveString(QStringLiteral("tenant_id"), kStandInShop);
    cloud = std::make_unique<CloudService>(storage, device, tokens, standIn.client(), timeouts);
    store = std::make_unique<CloudSyncStore>(*cloud);
    m_applier = [this](Executor& tx) { return std::make_unique<RecordingApplier>(tx, script); };
    m_settings = &settings;
    restart();
    // The table has to exist before the first sync, as both appliers insert into it.
    shop.sync([](Executor& ex) {
        ex.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS test_applied (d TEXT, s INTEGER, c INTEGER, t TEXT)"));
    });
}

// The engine works on the database, the store and the settings of this object, so it is ended
// before they are.
CloudDevice::~CloudDevice() { engine.reset(); }

void CloudDevice::restart() {
    // Ends the old engine first. A plain assignment would build the new one while the old was
    // still there, with both on the same database.
    engine.reset();
    engine = std::make_unique<SyncEngine>(shop.db(), *store, kStandInShop, *m_settings, m_applier, QStringLiteral("2.3.0"), clock);
    // The steps were given to the engine that is now gone, so the new one needs them again.
    if (m_standardSteps) useStandardSteps();
}

void CloudDevice::replayForReal() {
    // The engine has to go before the settings it uses are replaced. Settings and applier are both
    // set before restart(), which builds the new engine from them.
    engine.reset();
    shopSettings = std::make_unique<ShopSettingsAdapter>(shop.container().read(settingsProvider));
    m_settings = shopSettings.get();
    m_applier = [](Executor& tx) { return std::make_unique<NotedReplay>(tx); };
    restart();
}

// Installs the sources through run() and through read(), so that writing and reading work both
// have them. The clock member reaches an engine in restart(); without a clock in the sources it is
// the system's.
void CloudDevice::useSources(const ThreadSources& sources) {
    awaitFuture(shop.db().run([sources](Executor&) { ThreadSources::install(sources); }));
    awaitFuture(shop.db().read([sources](Executor&) { ThreadSources::install(sources); }));
    clock = sources.clock ? sources.clock : systemClock();
}

void CloudDevice::signIn() {
    awaitFuture(tokens.save(standin::cloudIssueToken(m_standIn.server(), kStandInShop, machineId())));
}

void CloudDevice::startSync() {
    // The leading :: picks the free function; without it the name would mean this method.
    shop.sync([id = syncId](Executor& ex) { ::startSync(ex, id); });
}

void CloudDevice::useStandardSteps() {
    const ProductImages& images = shop.container().read(productImagesProvider);
    images.init();
    engine->useStandardSteps(&images);
    // Remembered for restart(), which builds an engine without these steps.
    m_standardSteps = true;
}

QString CloudDevice::photoFolder() { return shop.container().read(productImagesProvider).init().value_or(QString()); }

// Records n operations in one transaction, so either all or none are kept. Their payloads count
// from 0: three give n = 0, 1 and 2.
void CloudDevice::journal(int n, const QString& type) {
    shop.sync([n, type](Executor& ex) {
        ex.transaction([&](Executor& tx) {
            for (int i = 0; i < n; ++i) {
                // The stamp is used without a check, so the journal must already be able to give
                // one.
                const std::optional<SyncStamp> stamp = SyncJournal::stamp(tx);
                SyncJournal::record(tx, *stamp, type, Json{{"n", i}});
            }
        });
    });
}

SyncRunResult CloudDevice::sync() { return awaitFuture(engine->syncNow()); }

// A UserError gives its own message and another exception its what(). An empty text means that the
// sync succeeded.
QString CloudDevice::syncFailure() {
    try {
        sync();
    } catch (const UserError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// In the order the operations were noted, each as the d column, a colon and the s column, such as
// "A:3".
QStringList CloudDevice::applied() {
    return shop.sync([](Executor& ex) {
        QStringList out;
        for (const Row& r : ex.query(QStringLiteral("SELECT d, s FROM test_applied ORDER BY rowid")))
            out.append(r["d"].toText() + QLatin1Char(':') + QString::number(r["s"].toInt()));
        return out;
    });
}

// A key that is not there looks the same as one with an empty value.
QString CloudDevice::meta(const QString& key) {
    return shop.sync([key](Executor& ex) { return AppDatabase::getMeta(ex, key).value_or(QString()); });
}

void CloudDevice::setMeta(const QString& key, const QString& value) {
    shop.sync([key, value](Executor& ex) { AppDatabase::setMeta(ex, key, value); });
}

qint64 CloudDevice::journalCount() {
    return shop.sync([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_ops")).toInt(); });
}

CloudShop::CloudShop(const QStringList& syncIds, std::function<QDateTime()> clock) : standIn(std::move(clock)) {
    // addDevice() signs in but does not start the sync, so a device added later by a test has to
    // be started there.
    for (const QString& id : syncIds) addDevice(id).startSync();
}

CloudDevice& CloudShop::addDevice(const QString& syncId) {
    // Numbers start at 1. The devices are held by pointer, so references to them stay valid when
    // the list grows.
    devices.push_back(std::make_unique<CloudDevice>(standIn, syncId, int(devices.size()) + 1));
    CloudDevice& d = *devices.back();
    d.signIn();
    d.useStandardSteps();
    return d;
}

// The base is built first and adds both devices, so a and b can refer to them here.
CloudPair::CloudPair(const QString& idA, const QString& idB)
    : CloudShop({idA, idB}), a(*devices[0]), b(*devices[1]) {}

std::optional<Json> CloudShop::storedFile(const QString& name) {
    for (const Json& f : standin::cloudFiles(standIn.server(), kStandInShop))
        if (f["name"] == name.toStdString()) return f;
    return std::nullopt;
}

// Empty for a name that is not stored, which cannot be told from a stored file without content.
QByteArray CloudShop::storedBytes(const QString& name) {
    const std::optional<Json> f = storedFile(name);
    return f ? standin::cloudFileBytes(standIn.server(), kStandInShop, QString::fromStdString((*f)["id"])) : QByteArray();
}

// Makes a log file by hand, packed with the engine's own gzipJson, so a test can choose the
// device, the start and the operations freely.
QByteArray logBytes(const QString& device, qint64 start, const Json& ops) {
    return SyncEngine::gzipJson(
        Json{{"format", "zarvel-sync-log"}, {"device", device.toStdString()}, {"start", start}, {"ops", ops}});
}
