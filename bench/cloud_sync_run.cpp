// A sync run through the stand-in of the cloud service on 127.0.0.1: one device pushes
// 4,000 journaled operations (10 gzip logs), another pulls and applies them in one
// transaction (an applier that takes every operation). Prints the milliseconds per
// 1,000 operations of each side; the goal is under 1,000 ms.

#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "platform/app_platform.h"
#include "services/device_service.h"
#include "services/storage_service.h"
#include "standin/cloud_files.h"
#include "standin/standin.h"
#include "sync/sync_engine.h"
#include "sync/sync_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

using json = nlohmann::ordered_json;

constexpr int kOps = 4000;
const QString kShop = QStringLiteral("bench-shop");

template <class T>
T wait(QFuture<T> f) {
    while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if constexpr (std::is_void_v<T>)
        f.waitForFinished();
    else
        return f.result();
}

class BenchPlatform : public PlatformInfo {
public:
    explicit BenchPlatform(QString machine) : m_machine(std::move(machine)) {}
    QString platformName() const override { return QStringLiteral("windows"); }
    std::optional<QString> machineId() const override { return m_machine; }
    std::optional<QString> computerName() const override { return QStringLiteral("BENCH"); }
    std::optional<QString> osProductName() const override { return QStringLiteral("Windows 11"); }
    std::optional<QString> osDisplayVersion() const override { return QStringLiteral("23H2"); }
    std::optional<QString> appVersion() const override { return QStringLiteral("1.0.0"); }

private:
    QString m_machine;
};

class TakeAll : public SyncApplier {
public:
    bool apply(const SyncOp&) override { return true; }
    std::optional<json> shopMap() const override { return std::nullopt; }
    std::optional<ResetScope> reset() const override { return std::nullopt; }
    QStringList imagesGone() const override { return {}; }
};

class NoSettings : public SyncShopSettings {
public:
    QFuture<json> read() override { return QtFuture::makeReadyFuture(json::object()); }
    QFuture<void> write(const json&) override { return QtFuture::makeReadyFuture(); }
};

struct BenchDevice {
    QTemporaryDir dir;
    AppDatabase db{QDir(dir.path()).filePath("zarvel.db")};
    StorageService storage{dir.path()};
    BenchPlatform platform;
    DeviceService device{storage, platform};
    CloudTokenStore tokens{dir.path(), nullptr};
    CloudService cloud;
    CloudSyncStore store{cloud};
    NoSettings settings;
    SyncEngine engine;

    BenchDevice(standin::StandIn& server, const QString& syncId, const QString& machine)
        : platform(machine),
          cloud(storage, device, tokens, ServiceClient(server.url())),
          engine(db, store, kShop, settings, [](Executor&) { return std::make_unique<TakeAll>(); }, "1.0.0") {
        storage.saveString("tenant_id", kShop);
        wait(tokens.save(standin::cloudIssueToken(server, kShop, device.identity().deviceId)));
        wait(db.run([syncId](Executor& ex) {
            SyncJournal::clear(ex);
            AppDatabase::setMeta(ex, "sync_device", syncId);
            AppDatabase::setMeta(ex, "sync_clock", "1");
            AppDatabase::setMeta(ex, "sync_enabled", "1");
        }));
    }
    void journal() {
        wait(db.run([](Executor& ex) {
            for (int b = 0; b < kOps; b += 100)
                ex.transaction([&](Executor& tx) {
                    for (int i = b; i < b + 100; ++i)
                        SyncJournal::record(tx, *SyncJournal::stamp(tx), "prod.put",
                                            json{{"u", newSyncUid().toStdString()},
                                                 {"n", "Product " + std::to_string(i)},
                                                 {"b", std::to_string(8900000000000LL + i)},
                                                 {"p", 10.0 + i % 500},
                                                 {"c", 7.5},
                                                 {"s", i % 40},
                                                 {"g", 18.0}});
                });
        }));
    }
};

struct Shop {
    QTemporaryDir state;
    std::unique_ptr<standin::StandIn> server;
    std::unique_ptr<BenchDevice> pusher;
    std::unique_ptr<BenchDevice> puller;

    Shop() {
        standin::StandIn::Options o;
        o.stateDir = state.path();
        server = std::make_unique<standin::StandIn>(o);
        server->addShop(kShop, "+91 90000 00000");
        if (!server->start()) throw std::runtime_error("stand-in did not start");
        pusher = std::make_unique<BenchDevice>(*server, "b2b2b2b2b2b2", "{00000000-0000-4000-8000-000000000002}");
        puller = std::make_unique<BenchDevice>(*server, "a1a1a1a1a1a1", "{00000000-0000-4000-8000-000000000001}");
        pusher->journal();
    }
};

double g_pushMs = 0;
double g_pullMs = 0;

void BM_SyncPush4000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Shop shop;
        state.ResumeTiming();
        const SyncRunResult r = wait(shop.pusher->engine.syncNow());
        state.PauseTiming();
        if (r.pushed != kOps) state.SkipWithError("operations not pushed");
        state.ResumeTiming();
    }
}

void BM_SyncPull4000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Shop shop;
        wait(shop.pusher->engine.syncNow());
        state.ResumeTiming();
        const SyncRunResult r = wait(shop.puller->engine.syncNow());
        state.PauseTiming();
        if (r.applied != kOps) state.SkipWithError("operations not applied");
        state.ResumeTiming();
    }
}

BENCHMARK(BM_SyncPush4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SyncPull4000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

class PerThousand : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double ms = run.GetAdjustedRealTime();  // in the benchmark's unit
            if (run.run_name.function_name == "BM_SyncPush4000") g_pushMs = ms;
            if (run.run_name.function_name == "BM_SyncPull4000") g_pullMs = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    PerThousand reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double per = 1000.0 / kOps;
    std::printf("push: %.0f ms per 1,000 operations; pull and apply: %.0f ms per 1,000 operations (goal: under 1,000)\n",
                g_pushMs * per, g_pullMs * per);
    return 0;
}
