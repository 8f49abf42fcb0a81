// The sync controller over real shop files and the stand-in cloud service, with time and
// timers in the test's hands.
#include "billing/billing_providers.h"
#include "sync/sync_controller.h"
#include "sync/sync_providers.h"

#include "backup/backup_service.h"
#include "billing/cart_controller.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_token_store.h"
#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/reset_repository.h"
#include "net/device_service.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "settings/settings_controller.h"
#include "standin/cloud_files.h"
#include "support/manual_timers.h"
#include "support/service_support.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "sync/sync_device.h"
#include "sync/sync_engine.h"
#include "sync/sync_store.h"
#include "utils/futures.h"
#include "utils/json_read.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace sync_controller_test {

// Used both to count the summary requests and to inject a failure on that endpoint, so the two aim
// at the same path.
const QString kSummaryPath = QStringLiteral("/api/v1/device/cloud/summary");

// One device of the shop: its own data folder and container, whose cloud client talks to
// the stand-in and whose timers are the test's. Signed in to the cloud.
struct Device {
    // Declared first and so destroyed last: the container reached through it holds callbacks that
    // are set up in the constructor.
    TempShop shop;
    FakePlatform platform;
    // Shared ownership, because the container's clock and its timers override each keep a copy of
    // this pointer. The container belongs to the shop, which outlives this member, and must not be
    // left with a dead clock.
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    int phaseRuns = 0;  // how often the phase turned to syncing

    Device(StandInFixture& standIn, int number) {
        // The number is padded with zeros to twelve digits, so device 1 ends in 000000000001 and
        // device 2 in 000000000002. Two devices in one test need different numbers to count as
        // different machines.
        platform.machine = QStringLiteral("{00000000-0000-4000-8000-%1}").arg(number, 12, 10, QLatin1Char('0'));
        platform.version = QStringLiteral("2.3.0");
        ProviderContainer& c = shop.container();
        // The clock and the timers are one object, so moving time changes the timestamps and fires
        // the due timers together.
        c.setClock([t = timers] { return t->now(); });
        c.overrideProvider<AppTimers>(appTimersProvider, [t = timers](ProviderContainer&) { return t; });
        c.overrideProvider<DeviceService>(deviceServiceProvider, [this](ProviderContainer& pc) {
            return std::make_shared<DeviceService>(pc.storage(), platform);
        });
        c.overrideProvider<CloudService>(cloudServiceProvider, [&standIn](ProviderContainer& pc) {
            return std::make_shared<CloudService>(pc.storage(), pc.read(deviceServiceProvider),
                                                  pc.read(cloudTokenStoreProvider), standIn.client(),
                                                  ServiceTimeouts::both(20s));
        });
        // The shop's id goes into the storage and into the business profile, and the token below
        // is issued for the same id, so all three name one shop.
        c.storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
        awaitFuture(c.read(settingsProvider).updateProfile([](BusinessProfile p) {
            p.tenantId = kStandInShop;
            return p;
        }));
        // The token is bound to the id that the container's own device service reports, not to the
        // number passed in. That id has to be read after the platform and the device service
        // override are in place.
        const QString machine = c.read(deviceServiceProvider).identity().deviceId;
        awaitFuture(c.read(cloudTokenStoreProvider).save(standin::cloudIssueToken(standIn.server(), kStandInShop, machine)));
    }

    // The controller, made on first use, with its local load done.
    SyncController& controller() {
        // Stored sync state that the load should find, such as that of enableCloud(), has to be
        // written before the first call. Later calls return the same controller without waiting
        // for a load.
        ProviderContainer& c = shop.container();
        const bool made = madeOnce;
        madeOnce = true;
        SyncController& ctl = c.read(syncControllerProvider);
        if (!made) {
            // Counts the change into syncing, not each signal: syncing, syncing, synced adds one.
            // The handler is connected before the event loop gets a turn, so no phase change of
            // the load is missed.
            QObject::connect(&ctl, &SyncController::changed, &ctl, [this, &ctl] {
                if (ctl.state().phase == SyncPhase::syncing && last != SyncPhase::syncing) ++phaseRuns;
                last = ctl.state().phase;
            });
            ManualTimers::settle();
            EXPECT_TRUE(spinUntil([&] { return loaded(ctl); }));
        }
        return ctl;
    }
    // Lets the run under way end.
    void finishRun() {
        // Goes through controller(), so the first call from a test that has not asked for the
        // controller yet also creates and loads it.
        SyncController& ctl = controller();
        EXPECT_TRUE(spinUntil([&] { return !ctl.running(); })) << "the run did not end";
        ManualTimers::settle();
    }
    // Moves time, then lets a run that started meanwhile end.
    void advance(std::chrono::milliseconds d) {
        timers->advance(d);
        finishRun();
    }
    // The runs so far after moving time.
    int runsAfter(std::chrono::milliseconds d) {
        // The result is the total since the device was made, not the runs of this step alone.
        advance(d);
        return phaseRuns;
    }
    // A timeline: moves time by each step and checks the runs so far after it.
    void expectRuns(std::initializer_list<std::pair<std::chrono::milliseconds, int>> steps) {
        // Steps are relative to each other, the counts are totals. {2999ms, 0} then {1ms, 1} looks
        // at 2.999 s and at 3.000 s, which pins the run to that millisecond instead of just "by
        // then".
        for (const auto& [step, runs] : steps) EXPECT_EQ(runsAfter(step), runs) << "at " << timers->elapsedMs() << " ms";
    }

    // Sync on as a device of the cloud store, as set-up leaves it.
    void enableCloud(const QString& id, std::optional<QString> lastOk = std::nullopt) {
        // Writes straight to the database, so call it before controller(), whose load reads these
        // keys. The provider entry matters: with startSync() alone the controller loads as
        // unavailable, which the "drive" case below relies on.
        shop.sync([id, lastOk](Executor& ex) {
            startSync(ex, id);
            AppDatabase::setMeta(ex, QStringLiteral("sync_provider"), QStringLiteral("cloud"));
            if (lastOk) AppDatabase::setMeta(ex, SyncMeta::lastOk, *lastOk);
        });
    }
    // n journal operations, each in a transaction of its own.
    void journal(int n = 1) {
        shop.sync([n](Executor& ex) {
            for (int i = 0; i < n; ++i) {
                ex.transaction([&](Executor& tx) {
                    const std::optional<SyncStamp> stamp = SyncJournal::stamp(tx);
                    // Without a stamp nothing is recorded, so the call does not insist on sync
                    // being on.
                    if (stamp) SyncJournal::record(tx, *stamp, QStringLiteral("test.op"), Json{{"n", i}});
                });
            }
        });
    }
    qint64 product(const QString& name) {
        return shop.sync([name](Executor& ex) {
            Product p;
            p.name = name;
            p.price = 40;
            return ProductRepository::save(ex, p, ProductImages(QString()));
        });
    }
    // A missing key comes back as an empty string, the same as an empty value; checks against
    // QString() accept both.
    QString meta(const QString& key) {
        return shop.sync([key](Executor& ex) { return AppDatabase::getMeta(ex, key).value_or(QString()); });
    }
    int syncKeys() {
        return shop.sync([](Executor& ex) {
            // In LIKE an underscore matches any one character, so it is escaped to count keys such
            // as sync_provider but not, say, "syncing". The doubled backslashes are C++ escapes:
            // SQLite sees a single one.
            return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM meta WHERE key LIKE 'sync\\_%' ESCAPE '\\'")).toInt();
        });
    }

private:
    bool loaded(const SyncController& ctl) {
        // The load has run once the phase is no longer the default, or sync is off anyway.
        return ctl.state().phase != SyncPhase::off || meta(SyncMeta::enabled) != QLatin1String("1");
    }
    // Makes the hook-up of the run counter and the wait for the load happen on the first
    // controller() call alone.
    bool madeOnce = false;
    // The phase at the previous changed signal. Starting from off, a load that goes directly to
    // synced counts as no run.
    SyncPhase last = SyncPhase::off;
};

struct SyncControllerTest : ::testing::Test {
    StandInFixture standIn;
    // Counts requests that arrived, answered well or not; the summary test needs a refused one to
    // count too.
    int summaries() { return int(standIn.server().requests(kSummaryPath).size()); }
};

// ---------------------------------------------------------------------------------------
// Scheduling

TEST_F(SyncControllerTest, EnabledCloudDeviceLoadsAsSyncedWithItsStoredStateAndRunsThreeSecondsLater) {
    Device d(standIn, 1);
    d.enableCloud(QStringLiteral("a1a1a1a1a1a1"), QStringLiteral("2025-01-14T18:30:00.000"));
    // Recorded before the controller exists, so the waiting count of 3 below can come only from
    // what the load reads in the database.
    d.journal(3);
    SyncController& ctl = d.controller();
    // The phase is synced before any run has taken place; the first run comes three seconds later.
    EXPECT_EQ(ctl.state().phase, SyncPhase::synced);
    EXPECT_TRUE(ctl.state().viaCloud());
    // The stored text has no zone and is read as local time, which is also what this QDateTime
    // constructor assumes.
    EXPECT_EQ(ctl.state().lastOk, QDateTime(QDate(2025, 1, 14), QTime(18, 30)));
    EXPECT_EQ(ctl.state().waiting, 3);
    EXPECT_EQ(ctl.state().device, QStringLiteral("a1a1a1a1a1a1"));
    EXPECT_EQ(d.shop.container().read(syncDeviceProvider).state(), QStringLiteral("a1a1a1a1a1a1"));
    EXPECT_EQ(d.timers->running(SyncController::period), 1);

    d.expectRuns({{2999ms, 0}, {1ms, 1}});
    EXPECT_EQ(ctl.state().phase, SyncPhase::synced) << ctl.state().message.value_or(QString()).toStdString();
    EXPECT_EQ(ctl.state().waiting, 0);
    // Exact equality works because the test's clock does not move while the run is under way.
    EXPECT_EQ(ctl.state().lastOk, d.timers->now());
}

TEST_F(SyncControllerTest, TenChangesWithinThreeSecondsGiveOneRunFourSecondsAfterTheLast) {
    Device d(standIn, 1);
    d.enableCloud(QStringLiteral("a1a1a1a1a1a1"));
    d.controller();
    // Gets the load's own run out of the way, so that the next one can come only from the changes.
    ASSERT_EQ(d.runsAfter(3s), 1);  // the run after loading

    // Each change starts the four-second wait again. The tenth is made at 2.7 s, so its run is due
    // at 6.7 s; the loop ends at 3.0 s, and 3699 ms + 1 ms lands exactly there. A wait counted
    // from the first change would end at 4.0 s and give a second run too early.
    for (int i = 0; i < 10; ++i) {
        d.journal();
        d.advance(300ms);
    }
    // The last change came 300 ms ago.
    d.expectRuns({{3699ms, 1}, {1ms, 2}});
    EXPECT_EQ(d.controller().state().waiting, 0);
    // No leftover run from the nine earlier changes. Only 29.7 s have passed since loading, so the
    // minute's run cannot blur the count.
    EXPECT_EQ(d.runsAfter(20s), 2);
}

TEST_F(SyncControllerTest, RequestsDuringARunGiveOneMoreRunTwoSecondsAfterItEnds) {
    Device d(standIn, 1);
    d.enableCloud(QStringLiteral("a1a1a1a1a1a1"));
    SyncController& ctl = d.controller();
    ASSERT_EQ(d.runsAfter(3s), 1);

    // The future is kept instead of awaited, so that the requests below arrive while this run is
    // under way.
    QFuture<void> first = ctl.run(true);
    EXPECT_TRUE(ctl.running());
    // A request during a run returns a finished future at once and leaves a wish for another run.
    // Three such wishes merge into one.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ctl.run().isFinished());  // they only ask
    awaitFuture(first);
    d.finishRun();
    // The load's run and the forced one; the run that was asked for has not started yet.
    EXPECT_EQ(d.phaseRuns, 2);
    // Nothing at 1.999 s after the end, one run at 2 s, and no second or third in the next 30 s.
    d.expectRuns({{1999ms, 2}, {1ms, 3}, {30s, 3}});
}

TEST_F(SyncControllerTest, OffAndUnavailableStartNothing) {
    struct Case {
        const char* name;
        bool enabled;
        SyncPhase phase;
    };
    // "drive" is sync switched on without the cloud as provider, which loads as unavailable.
    for (const Case& c : {Case{"off", false, SyncPhase::off}, Case{"drive", true, SyncPhase::unavailable}}) {
        SCOPED_TRACE(c.name);
        standIn.server().clearRequests();
        Device d(standIn, 1);
        if (c.enabled) d.shop.sync([](Executor& ex) { startSync(ex, QStringLiteral("a1a1a1a1a1a1")); });
        SyncController& ctl = d.controller();
        EXPECT_EQ(ctl.state().phase, c.phase);
        EXPECT_EQ(d.timers->running(SyncController::period), 0);
        d.journal(3);
        // From here each way to start a run is tried in turn: a change, coming back to the front,
        // the periodic timer fired by hand, a forced run and plain waiting. The forced run's
        // future must still finish, or the wait on it would hang.
        d.timers->resume();
        d.timers->fire(SyncController::period);
        awaitFuture(ctl.run(true));
        EXPECT_EQ(d.runsAfter(2min), 0);
        EXPECT_EQ(ctl.state().phase, c.phase);
        EXPECT_TRUE(standIn.server().requests(QStringLiteral("/api/v1/device/cloud/files")).isEmpty());
    }
}

TEST_F(SyncControllerTest, HidingStopsThePeriodicTimerAndResumingRestartsItWithARunOneSecondLater) {
    Device d(standIn, 1);
    d.enableCloud(QStringLiteral("a1a1a1a1a1a1"));
    d.controller();
    d.expectRuns({{3s, 1}, {60s, 2}});  // after loading, then the minute's run

    d.timers->hide();
    EXPECT_EQ(d.timers->running(SyncController::period), 0);
    // Five minutes would hold several periodic runs if the timer had gone on.
    EXPECT_EQ(d.runsAfter(5min), 2);

    d.timers->resume();
    EXPECT_EQ(d.timers->running(SyncController::period), 1);
    // The first two steps pin the run after resuming to one second; the last shows the restarted
    // timer giving one run in the next minute, not one from an old timer as well.
    d.expectRuns({{999ms, 2}, {1ms, 3}, {60s, 4}});
}

// ---------------------------------------------------------------------------------------
// Failures

TEST(SyncFailures, EachFailureGivesItsPhaseAndSentence) {
    struct Case {
        const char* name;
        // Holds the exception as it would be caught, so the mapping can be tested without a server
        // or a device.
        std::exception_ptr error;
        SyncPhase phase;
        QString message;
    };
    const QString offline = SyncController::offlineMessage();
    // Cloud errors are told apart by their status: 401 asks for a sign-in, 0 means offline, and
    // 500 passes on the server's own sentence. A plain runtime_error has only its text to go by:
    // known phrases give signIn or offline, and other text is replaced by a general sentence so
    // that library wording does not reach the user. "Exception: Bad state: x" is cut down to "x".
    const Case cases[] = {
        {"token refused", std::make_exception_ptr(CloudException(401, "Please sign in.")), SyncPhase::signIn,
         QStringLiteral("Sign in to zarvel Cloud again to keep syncing.")},
        {"not reached", std::make_exception_ptr(CloudException(0, "No internet.")), SyncPhase::offline, offline},
        {"server error", std::make_exception_ptr(CloudException(500, "The cloud is down for upkeep.")), SyncPhase::error,
         QStringLiteral("The cloud is down for upkeep.")},
        {"transport", std::make_exception_ptr(ServiceUnreachable(ServiceUnreachable::Reason::timedOut, "read timed out")),
         SyncPhase::offline, offline},
        {"bad state", std::make_exception_ptr(UserError(QStringLiteral("Exception: Bad state: x"))), SyncPhase::error, QStringLiteral("x")},
        {"a library's own text", std::make_exception_ptr(std::runtime_error("basic_string::_M_create")), SyncPhase::error,
         QStringLiteral("Something unexpected went wrong, so nothing was changed. Try again; if it keeps happening, tell us "
                        "in More → Help & contact.")},
        {"drive signed out", std::make_exception_ptr(std::runtime_error("Not signed in to Google")), SyncPhase::signIn,
         SyncController::driveSignInMessage()},
        {"socket text", std::make_exception_ptr(std::runtime_error("SocketException: Connection reset")),
         SyncPhase::offline, offline},
        {"sync refusal", std::make_exception_ptr(SyncError("The sync file is damaged.")), SyncPhase::error,
         QStringLiteral("The sync file is damaged.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SyncFailure f = SyncController::describeFailure(c.error);
        EXPECT_EQ(f.phase, c.phase);
        EXPECT_EQ(f.message, c.message);
    }
}

TEST_F(SyncControllerTest, AFailedRunShowsItsPhaseKeepsTheWaitingCountAndNeverFails) {
    Device d(standIn, 1);
    d.enableCloud(QStringLiteral("a1a1a1a1a1a1"));
    SyncController& ctl = d.controller();
    d.journal(2);

    standIn.server().inject(QString(), standin::Fault::drop());
    // A failed run reports through the state; its future finishes normally, so callers need no
    // error handling of their own.
    EXPECT_NO_THROW(awaitFuture(ctl.run(true)));
    EXPECT_EQ(ctl.state().phase, SyncPhase::offline);
    EXPECT_EQ(ctl.state().message, SyncController::offlineMessage());
    // The two operations were not uploaded and stay counted as waiting for a later run.
    EXPECT_EQ(ctl.state().waiting, 2);

    // The dropped connection has to go first, so that the next run meets the 401 and not the old
    // failure.
    standIn.server().clearFaults();
    standIn.server().inject(QString(), standin::Fault::status(401, R"({"isValid":false,"errorMessages":["Sign in again."]})"));
    awaitFuture(ctl.run(true));
    EXPECT_EQ(ctl.state().phase, SyncPhase::signIn);
    EXPECT_EQ(ctl.state().message, SyncController::cloudSignInMessage());
    // Just the two forced runs: time is never moved here, so neither the load's run nor the one
    // for the changes comes due.
    EXPECT_EQ(d.phaseRuns, 2);
}

// A log of another device that this device cannot take: the first run fails as a call
// that failed; the next, meeting the same bytes, sets it aside and the status names that
// device (by its record's label once the device list has it). Only the owner drops the
// file, which the app's log records.
TEST_F(SyncControllerTest, ADamagedLogIsNamedInTheStatusAndOnlyTheOwnerDropsIt) {
    const QString other = QStringLiteral("d4d4d4d4d4d4");
    Device d(standIn, 1);
    d.enableCloud(QStringLiteral("a1a1a1a1a1a1"));
    SyncController& ctl = d.controller();
    CloudService& cloud = d.shop.container().read(cloudServiceProvider);
    const QString log = SyncEngine::logName(other, 1);
    // Uploaded through this device's own client under the other device's log name; no second
    // device is needed.
    awaitFuture(cloud.putFile(log, "not a log", "application/gzip"));
    awaitFuture(ctl.run(true));
    EXPECT_EQ(ctl.state().phase, SyncPhase::error);
    EXPECT_EQ(ctl.state().message, CloudService::noAnswerMessage());
    // One failure is not enough to set a log aside, since the answer itself may have been bad.
    EXPECT_TRUE(ctl.state().setAside.isEmpty());
    awaitFuture(ctl.run(true));
    EXPECT_EQ(ctl.state().phase, SyncPhase::synced);
    ASSERT_EQ(ctl.state().setAside.size(), 1);
    EXPECT_EQ(ctl.state().setAside[0].file, log);
    // With no record for that device in the cloud yet, the message falls back to "device" and its
    // id.
    EXPECT_EQ(ctl.state().setAsideMessages(), QStringList{SyncEngine::setAsideMessage("device " + other, false)});

    SyncDevice record;
    record.id = other;
    record.label = QStringLiteral("Counter 2");
    awaitFuture(cloud.putFile(SyncDevice::fileName(other), JsonRead::encode(record.toJson()).toUtf8(), "application/json"));
    // Refreshing the device list alone changes the message; no further run is needed.
    awaitFuture(ctl.refreshDevices());
    EXPECT_EQ(ctl.state().setAsideMessages(), QStringList{SyncEngine::setAsideMessage("Counter 2", false)});

    QStringList asked;
    // Builds the callback that stands for the owner's prompt: it notes the reason it was given and
    // answers at once with the chosen yes or no.
    const auto owner = [&asked](bool allows) {
        return [&asked, allows](const QString& reason) {
            asked << reason;
            return readyFuture(allows);
        };
    };
    // Asks the cloud itself, so the checks do not depend on what the controller believes.
    const auto logNames = [&] {
        QStringList names;
        for (const CloudFileInfo& f : awaitFuture(cloud.listFiles(QStringLiteral("log-")))) names << f.name;
        return names;
    };
    const SyncAsideCheck checked = awaitFuture(ctl.checkSetAside(other));
    EXPECT_EQ(checked.found, SyncAsideCheck::Found::damaged);
    // The log cannot be read, so its operations cannot be counted: the result is the limit for a
    // log, marked as not exact.
    EXPECT_EQ(std::tuple(checked.untaken, checked.exact), std::tuple(qint64(SyncEngine::maxLogOps), false));
    EXPECT_EQ(ctl.state().setAside.size(), 1);
    // A refusal gives the same result as finding nothing, so the file and the set-aside entry are
    // checked separately below.
    EXPECT_EQ(awaitFuture(ctl.dropSetAside(other, owner(false))).found, SyncAsideCheck::Found::nothing);
    EXPECT_EQ(asked, QStringList{SyncController::dropReason()});
    EXPECT_TRUE(logNames().contains(log));
    EXPECT_EQ(ctl.state().setAside.size(), 1);

    // Static because a Qt message handler is a plain function pointer, and a lambda with captures
    // cannot become one. It is cleared as it would keep its entries if the test ran again in the
    // same process.
    static QStringList records;
    records.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtInfoMsg) records << m;
    });
    EXPECT_TRUE(awaitFuture(ctl.dropSetAside(other, owner(true))).dropped);
    // The handler is global to the process and swallows other messages, so the previous one
    // returns before the checks.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(logNames().contains(log));
    EXPECT_TRUE(ctl.state().setAside.isEmpty());
    EXPECT_TRUE(ctl.state().setAsideMessages().isEmpty());
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records[0].contains(log) && records[0].contains(other)) << records[0].toStdString();
    // Once dropped, the log is gone from the set-aside list, and even a willing owner has nothing
    // more to drop.
    EXPECT_EQ(awaitFuture(ctl.dropSetAside(other, owner(true))).found, SyncAsideCheck::Found::nothing);
}

// ---------------------------------------------------------------------------------------
// Two devices through the cloud

TEST_F(SyncControllerTest, SetUpResetsAndLeavingOnTwoDevices) {
    Device a(standIn, 1);
    Device b(standIn, 2);
    a.product(QStringLiteral("Tea"));
    SyncController& ca = a.controller();
    SyncController& cb = b.controller();
    ASSERT_EQ(ca.state().phase, SyncPhase::off);

    // Google Drive is not available in this build.
    EXPECT_EQ(failureOf(ca.connect(false)), DriveSyncStore::notConfiguredMessage());
    EXPECT_EQ(ca.state().phase, SyncPhase::off);

    // A starts the shop's sync through the cloud.
    const SyncRemoteInfo empty = awaitFuture(ca.connectCloud());
    EXPECT_FALSE(empty.othersActive);
    // connectCloud() comes first, and its answer picks the next step: with no other device active
    // this one starts the sync, otherwise it joins, as B does below.
    awaitFuture(ca.startAsFirst(QStringLiteral("Counter")));
    EXPECT_EQ(ca.state().phase, SyncPhase::synced);
    EXPECT_EQ(ca.state().provider, QStringLiteral("cloud"));
    EXPECT_EQ(ca.state().label, QStringLiteral("Counter"));
    const QString idA = ca.state().device;
    EXPECT_EQ(idA.size(), 12);
    // The id is kept in the state, the device provider and the database; leaving has to clear all
    // three, as checked at the end.
    EXPECT_EQ(a.shop.container().read(syncDeviceProvider).state(), idA);
    EXPECT_EQ(a.meta(QStringLiteral("sync_provider")), QStringLiteral("cloud"));
    const SyncView view = a.shop.container().read(shopStatusProvider).sync();
    EXPECT_TRUE(view.on && view.available && view.synced);
    EXPECT_EQ(view.provider, QStringLiteral("cloud"));
    EXPECT_EQ(view.devices, 1);

    // B has a bill's worth of its own data: a safety copy comes before it joins.
    b.product(QStringLiteral("Coffee"));
    const SyncRemoteInfo seen = awaitFuture(cb.connectCloud());
    EXPECT_TRUE(seen.othersActive);
    awaitFuture(cb.join(QStringLiteral("Kitchen"), false));
    EXPECT_EQ(cb.state().phase, SyncPhase::synced);
    EXPECT_EQ(cb.state().series, QStringLiteral("B"));
    const QString idB = cb.state().device;
    EXPECT_EQ(b.shop.container().read(syncDeviceProvider).state(), idB);
    const QList<LocalCopy> copies = b.shop.container().read(backupServiceProvider).localCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().tag, QStringLiteral("before-sync"));

    // Who made a record, as the detail screens ask.
    EXPECT_EQ(cb.state().deviceLabel(idA), QStringLiteral("Counter"));
    // A device's own id gives no label, and neither does a null or empty one. An unknown id still
    // gets a general name, so a record by a device no longer listed can be shown.
    EXPECT_EQ(cb.state().deviceLabel(idB), std::nullopt);
    EXPECT_EQ(cb.state().deviceLabel(std::nullopt), std::nullopt);
    EXPECT_EQ(cb.state().deviceLabel(QString()), std::nullopt);
    EXPECT_EQ(cb.state().deviceLabel(QStringLiteral("0f0f0f0f0f0f")), QStringLiteral("Another device"));
    awaitFuture(cb.rename(QStringLiteral("Back counter")));
    EXPECT_EQ(cb.state().label, QStringLiteral("Back counter"));
    // A learns of the new name only when it reads the device list again.
    awaitFuture(ca.refreshDevices());
    EXPECT_EQ(ca.state().deviceLabel(idB), QStringLiteral("Back counter"));

    // A run that brings nothing refreshes nothing. (A provider is refreshed once asked for.)
    awaitFuture(b.shop.container().read(productCountProvider));
    // Counts refreshes of the product count alone, recognised by the provider's address.
    int refreshed = 0;
    QObject::connect(&b.shop.container(), &ProviderContainer::invalidated, &b.shop.container(),
                     [&refreshed](const ProviderBase* p) { refreshed += p == &productCountProvider; });
    awaitFuture(cb.run(true));
    // Delivers outstanding writes before the count is read, so that a refresh they cause would be
    // seen here and not slip into the next check.
    b.shop.deliverWrites();
    EXPECT_EQ(cb.state().phase, SyncPhase::synced);
    EXPECT_EQ(refreshed, 0);

    // A resets the whole shop; B's run empties its cart and refreshes its data.
    CartController& cart = b.shop.container().read(cartProvider);
    // Not saved in the shop; the cart takes the product as given, and the test needs just one line
    // in it.
    Product coffee;
    coffee.id = 999;
    coffee.name = QStringLiteral("Coffee");
    coffee.price = 30;
    cart.addProduct(coffee);
    ASSERT_FALSE(cart.state().lines.isEmpty());
    const ProductImages* images = &a.shop.container().read(productImagesProvider);
    a.shop.sync([images](Executor& ex) { ShopReset::run(ex, ResetScope::all, images); });
    // A's run has to end before B's starts, since B can pick up the reset only after A has
    // uploaded it.
    awaitFuture(ca.run(true));
    ASSERT_EQ(ca.state().phase, SyncPhase::synced) << ca.state().message.value_or(QString()).toStdString();
    awaitFuture(cb.run(true));
    EXPECT_EQ(cb.state().phase, SyncPhase::synced) << cb.state().message.value_or(QString()).toStdString();
    b.shop.deliverWrites();
    EXPECT_TRUE(cart.state().lines.isEmpty());
    // At least one, because the number of refreshes a run causes is not fixed here.
    EXPECT_GE(refreshed, 1);

    // A leaves while a run of its own is under way: the run ends first, and no sync state
    // is left behind.
    a.product(QStringLiteral("Milk"));
    standin::Fault slowUpload = standin::Fault::delay(1500);  // the run's upload outlasts the leave's calls
    // Slowing just one PUT holds up the run's upload while the other calls go at normal speed.
    slowUpload.method = "PUT";
    slowUpload.times = 1;
    standIn.server().inject(QStringLiteral("/api/v1/device/cloud/files"), slowUpload);
    QFuture<void> running = ca.run(true);
    // If the run were already over, the check that leave() waits for it would prove nothing.
    ASSERT_TRUE(ca.running());
    awaitFuture(ca.leave());
    // Checked before the future is awaited, so it shows that leave() itself waited for the run.
    EXPECT_TRUE(running.isFinished());
    awaitFuture(running);
    EXPECT_EQ(ca.state().phase, SyncPhase::off);
    EXPECT_EQ(a.syncKeys(), 0);
    EXPECT_EQ(a.shop.container().read(syncDeviceProvider).state(), QString());
    QStringList names;
    for (const Json& f : standin::cloudFiles(standIn.server(), kStandInShop)) names << QString::fromStdString(f["name"]);
    EXPECT_FALSE(names.contains(SyncDevice::fileName(idA)));
    EXPECT_TRUE(names.contains(SyncDevice::fileName(idB)));

    // B leaves while the cloud cannot be reached: sync is off all the same.
    standIn.server().inject(QString(), standin::Fault::drop());
    // Leaving clears the local state even when the cloud cannot be told; otherwise a device
    // without a connection could not turn sync off.
    awaitFuture(cb.leave());
    EXPECT_EQ(cb.state().phase, SyncPhase::off);
    EXPECT_EQ(cb.state().device, QString());
    EXPECT_EQ(b.syncKeys(), 0);
    EXPECT_EQ(b.shop.container().read(syncDeviceProvider).state(), QString());
    EXPECT_EQ(b.timers->running(SyncController::period), 0);
    // The 2 are B's two forced runs above. Joining adds none, and B's clock had not moved until
    // this line.
    EXPECT_EQ(b.runsAfter(5min), 2);
}

TEST_F(SyncControllerTest, AJoinStopsWhenItsSafetyCopyCannotBeWritten) {
    Device a(standIn, 1);
    Device b(standIn, 2);
    awaitFuture(a.controller().connectCloud());
    awaitFuture(a.controller().startAsFirst(QStringLiteral("Counter")));

    b.product(QStringLiteral("Coffee"));
    // A file where the backups folder belongs.
    QFile blocker(QDir(b.shop.dataDir()).filePath(QString::fromLatin1(BackupService::backupsFolder)));
    // An empty file is enough: a folder of the same name cannot be created in its place, so the
    // safety copy fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SyncController& cb = b.controller();
    awaitFuture(cb.connectCloud());
    EXPECT_FALSE(failureOf(cb.join(QStringLiteral("Kitchen"), true)).isEmpty());
    // The copy comes before anything is changed, so a failed join leaves no enabled flag and no
    // device id, and the shop's own product is still there.
    EXPECT_EQ(cb.state().phase, SyncPhase::off);
    EXPECT_EQ(b.meta(SyncMeta::enabled), QString());
    EXPECT_EQ(b.meta(SyncMeta::device), QString());
    EXPECT_EQ(b.shop.sync([](Executor& ex) { return ex.scalar(QStringLiteral("SELECT name FROM products")).toText(); }),
              QStringLiteral("Coffee"));
    EXPECT_EQ(a.controller().state().devices.size(), 1);
    // The first check sees A's remembered list; after a refresh from the cloud it is still one
    // device, so B left no record there either.
    awaitFuture(a.controller().refreshDevices());
    EXPECT_EQ(a.controller().state().devices.size(), 1);
}

// ---------------------------------------------------------------------------------------
// Owner summary

TEST_F(SyncControllerTest, SummaryGoesAtMostEveryTwentyMinutesAndAFailedOneCounts) {
    Device d(standIn, 1);
    d.enableCloud(QStringLiteral("a1a1a1a1a1a1"));
    SyncController& ctl = d.controller();
    // Moving time by minutes would otherwise bring periodic runs, each a chance to send a summary.
    d.timers->hide();  // no minute runs: only the test's

    // The first attempt fails: the run stays good and the attempt counts.
    standIn.server().inject(kSummaryPath, standin::Fault::status(500));
    awaitFuture(ctl.run());
    // The summary is sent apart from the run, whose future may finish first. Counting requests
    // without this wait could miss one on its way.
    awaitFuture(ctl.summarySending());
    EXPECT_EQ(ctl.state().phase, SyncPhase::synced);
    EXPECT_EQ(summaries(), 1);
    standIn.server().clearFaults();

    d.advance(5min);
    awaitFuture(ctl.run());
    awaitFuture(ctl.summarySending());
    EXPECT_EQ(summaries(), 1);

    // 5 min plus 15 min less 1 ms makes 19:59.999 since the first attempt, still too early.
    d.advance(15min - 1ms);
    awaitFuture(ctl.run());
    awaitFuture(ctl.summarySending());
    EXPECT_EQ(summaries(), 1);

    d.advance(1ms);  // exactly 20 minutes after the first attempt
    awaitFuture(ctl.run());
    awaitFuture(ctl.summarySending());
    // The limit is inclusive: at exactly 20 minutes the next one goes. It is measured from the
    // failed attempt, so a failure does not lead to quicker retries.
    ASSERT_EQ(summaries(), 2);
    const Json kept = standIn.server().state().read(QStringLiteral("cloud/%1/summary.json").arg(kStandInShop));
    const Json& body = kept["body"];
    ASSERT_TRUE(body.is_object()) << kept.dump();
    const QString generatedAt = QString::fromStdString(body.value("generatedAt", ""));
    // The time sent is UTC, marked with Z, and must parse as ISO with milliseconds.
    EXPECT_TRUE(generatedAt.endsWith(QLatin1Char('Z'))) << generatedAt.toStdString();
    EXPECT_TRUE(QDateTime::fromString(generatedAt, Qt::ISODateWithMs).isValid());
    EXPECT_EQ(body.value("appVersion", ""), "2.3.0");
    ASSERT_TRUE(body["summary"].is_object());
    // "today" follows the test's clock, not the machine's date.
    EXPECT_EQ(body["summary"].value("today", ""), d.timers->now().date().toString(Qt::ISODate).toStdString());

    // A failed run sends none.
    d.advance(25min);
    // 25 minutes have passed, so a summary is due; that none goes out is down to the failed run,
    // not to the 20-minute limit.
    standIn.server().inject(QString(), standin::Fault::drop());
    awaitFuture(ctl.run());
    awaitFuture(ctl.summarySending());
    EXPECT_EQ(ctl.state().phase, SyncPhase::offline);
    standIn.server().clearFaults();
    EXPECT_EQ(summaries(), 2);
}

}  // namespace sync_controller_test
