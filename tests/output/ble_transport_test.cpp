/*
 * Drives the print service against a scripted Bluetooth client and checks the order, size and
 * timing of what it does. A test first scripts the client (devices seen, connection results,
 * services), then starts a job and moves a manual clock until it ends, so waits of many seconds
 * cost no real time. The client records events and writes with their times, and the tests read
 * these afterwards. The last test differs: it uses the computer's own client and real time.
 */
#include "data/models/printer_settings.h"
#include "output/print_service.h"
#include "support/await.h"
#include "support/fake_ble_client.h"
#include "support/manual_timers.h"
#include "utils/user_error.h"

#include <QPointer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kPrinter = QStringLiteral("AA:BB:CC:DD:EE:01");
const QString kNotFound = QStringLiteral("Saved printer not found. Make sure it is switched on and nearby.");

PrinterSettings blePrinter() {
    PrinterSettings s;
    s.link = PrinterLink::ble;
    s.printerAddress = kPrinter;
    return s;
}

// A print service over the scripted client in moved time.
struct BlePrinting {
    // Both the client and the service use these timers, so they are declared first and, as members
    // are destroyed in reverse order, go last.
    ManualTimers timers;
    // Shared ownership keeps the client and its record readable after a test has destroyed the
    // service.
    std::shared_ptr<FakeBleClient> ble = std::make_shared<FakeBleClient>(timers);
    std::unique_ptr<PrintService> service = std::make_unique<PrintService>(nullptr);

    BlePrinting() {
        service->setBleClient(ble);
        service->setTimers(&timers);
    }
    // Sends the bytes and moves time until the job ends: "" when it printed, else the failure.
    QString print(const QByteArray& bytes, bool pictureMode = false) {
        QFuture<bool> job = service->send(bytes, blePrinter(), pictureMode);
        // A job that never ends yields a marker that matches no expected message, so the
        // comparison fails instead of the test hanging.
        if (!timers.runUntil(job)) return QStringLiteral("<still running>");
        try {
            // waitForFinished rethrows the exception stored in the future; that is how a failed
            // job reaches the catch below.
            job.waitForFinished();
            return QString();
        } catch (const UserError& e) {
            return e.message();
        }
    }
    bool reachable() {
        const QFuture<bool> f = service->isReachable(blePrinter());
        EXPECT_TRUE(timers.runUntil(f));
        return f.result();
    }
    // The printer comes in the second batch, after a stranger, so the search has to go on past
    // results that do not match.
    void seenInScan() { ble->batches = {{{QStringLiteral("11:22"), {}}}, {{kPrinter, QStringLiteral("RPP02")}}}; }
};

QList<int> sizesOf(const QList<FakeBleClient::Write>& writes) {
    QList<int> out;
    for (const auto& w : writes) out.append(int(w.bytes.size()));
    return out;
}

}  // namespace

TEST(BleTransport, FindsConnectsWritesInPacedChunksAndDisconnects) {
    BlePrinting p;
    p.seenInScan();
    const QByteArray bill(45, 'x');
    EXPECT_EQ(p.print(bill), "");
    // The scan is stopped before the connection is opened, and the writable characteristic has to
    // be discovered before the first write.
    EXPECT_EQ(p.ble->events(), QStringList({"scan 10000", "stop scan", "connect", "discover", "disconnect"}));
    // 45 bytes in chunks of 20 leave a last chunk of 5; it is sent short, without padding.
    EXPECT_EQ(sizesOf(p.ble->writes), (QList<int>{20, 20, 5}));
    QByteArray joined;
    for (const auto& w : p.ble->writes) joined += w.bytes;
    EXPECT_EQ(joined, bill);
    // 20 ms after each chunk, 3 s after the last, then the disconnect.
    EXPECT_EQ(p.ble->writes[1].atMs - p.ble->writes[0].atMs, 20);
    EXPECT_EQ(p.ble->writes[2].atMs - p.ble->writes[1].atMs, 20);
    // 3020 is the last chunk's own 20 ms pause plus the 3000 ms wait, which comes before the link
    // is closed.
    EXPECT_EQ(p.ble->timeOf("disconnect") - p.ble->writes[2].atMs, 3020);
    EXPECT_FALSE(p.ble->scanning());
}

TEST(BleTransport, ChunkSizesAndWriteModes) {
    // In picture mode a chunk is the MTU less the 3-byte ATT header, capped at 180: 23 gives 20,
    // 100 gives 97, and 247 would give 244 but is cut to 180. Outside picture mode it stays at 20
    // whatever the MTU. Writing without response is chosen whenever the characteristic offers it,
    // even if it offers both.
    const struct {
        const char* name;
        int mtu;
        bool pictureMode;
        bool write, withoutResponse;
        int chunk;
        bool sentWithoutResponse;
    } cases[] = {
        {"MTU 23, fast", 23, true, true, true, 20, true},
        {"MTU 247, fast", 247, true, true, true, 180, true},
        {"MTU 100, fast", 100, true, true, true, 97, true},
        {"MTU 247, slow", 247, false, true, true, 20, true},
        {"write only", 100, true, true, false, 97, false},
        {"write without response only", 100, true, false, true, 97, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlePrinting p;
        p.ble->connectedNow = {{kPrinter, {}}};
        p.ble->mtuNow = c.mtu;
        // The first service has a characteristic that cannot be written, so discovery has to look
        // further than the first one it meets.
        p.ble->services = {{"battery", {{"level", false, false}}}, {"print", {{"data", c.write, c.withoutResponse}}}};
        // 400 bytes exceed the largest chunk, so the first write is a full one and shows the chunk
        // size.
        EXPECT_EQ(p.print(QByteArray(400, 'b'), c.pictureMode), "");
        ASSERT_FALSE(p.ble->writes.isEmpty());
        EXPECT_EQ(p.ble->writes.first().bytes.size(), c.chunk);
        EXPECT_EQ(p.ble->writes.first().withoutResponse, c.sentWithoutResponse);
        // A printer already connected is used without a scan.
        EXPECT_EQ(p.ble->scansStarted, 0);
    }
}

TEST(BleTransport, ConnectionRetries) {
    using Step = FakeBleClient::Step;
    // Each step scripts one attempt, and once the list is used up an attempt succeeds: one hanging
    // step therefore means two connect calls. Time-outs and link errors are retried up to three
    // attempts, while a denied permission ends the job at once. After the last attempt, a time-out
    // is reported with the number of attempts, but a connection error is reported by its own text.
    const struct {
        const char* name;
        std::deque<Step> connects;
        std::deque<Step> discoveries;  // of the attempts' own checks (a connected device)
        bool connectedFirst;
        QString failure;
        int connectCalls;
    } cases[] = {
        {"time-out, then connected", {Step::hanging()}, {}, false, "", 2},
        {"GATT error 133 is retried", {Step::failing("GATT error 133")}, {}, false, "", 2},
        {"permission denied fails at once",
         {Step::failing("Bluetooth permission denied")}, {}, false, "Connection failed: Bluetooth permission denied", 1},
        {"three time-outs",
         {Step::hanging(), Step::hanging(), Step::hanging()}, {}, false,
         "Failed to connect after 3 attempts: Connection timeout", 3},
        {"a retried error on the third attempt",
         {Step::failing("connection lost"), Step::failing("connection lost"), Step::failing("connection lost")}, {},
         false, "Connection failed: connection lost", 3},
        {"discovery failing three times",
         {}, {Step::failing("gatt"), Step::failing("gatt"), Step::hanging()}, true, "Failed to connect after 3 attempts", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlePrinting p;
        p.ble->connects = c.connects;
        p.ble->discoveries = c.discoveries;
        if (c.connectedFirst) {
            p.ble->connectedNow = {{kPrinter, {}}};
            // The device stays connected even when told to disconnect, so each attempt goes back
            // to checking it through discovery and never calls connect, hence the expected count
            // of 0.
            p.ble->disconnectsTakeEffect = false;
        } else {
            p.seenInScan();
        }
        EXPECT_EQ(p.print("bill"), c.failure);
        EXPECT_EQ(p.ble->events().count("connect"), c.connectCalls);
        EXPECT_FALSE(p.ble->scanning());
    }
}

TEST(BleTransport, ATimedOutAttemptIsFollowedTwoSecondsLaterByTheNext) {
    BlePrinting p;
    p.seenInScan();
    // Only the first attempt is scripted to hang; the second finds no step left and connects.
    p.ble->connects = {FakeBleClient::Step::hanging()};
    EXPECT_EQ(p.print("bill"), "");
    // 15 s of waiting for the connection, 2 s of pause.
    EXPECT_EQ(p.ble->timeOf("connect", 1) - p.ble->timeOf("connect", 0), 17000);
}

TEST(BleTransport, ADeviceBetweenStatesIsDisconnectedBeforeConnecting) {
    BlePrinting p;
    p.seenInScan();
    p.ble->initialState = BleConnection::connecting;
    EXPECT_EQ(p.print("bill"), "");
    const QStringList events = p.ble->events();
    ASSERT_GE(events.size(), 4);
    // Index 0 is the start of the scan, so the slice begins at its end. A half-open link is closed
    // first and given 500 ms before the new connection.
    EXPECT_EQ(events.mid(1, 3), QStringList({"stop scan", "disconnect", "connect"}));
    EXPECT_EQ(p.ble->timeOf("connect") - p.ble->timeOf("disconnect"), 500);
}

TEST(BleTransport, FailuresBeforeWriting) {
    // An adapter that is off gives the same message as a printer that was not seen, but without
    // starting a scan; the scan count tells the two apart. In the last case the connect call
    // itself succeeds, and the state read afterwards decides the failure.
    const struct {
        const char* name;
        std::function<void(FakeBleClient&)> script;
        QString failure;
        int scans;
    } cases[] = {
        {"adapter off", [](FakeBleClient& b) { b.adapter = BleAdapterState::off; }, kNotFound, 0},
        {"not seen in 10 s", [](FakeBleClient& b) { b.batches = {{{"11:22", {}}}}; }, kNotFound, 1},
        {"no writable characteristic",
         [](FakeBleClient& b) {
             b.connectedNow = {{kPrinter, {}}};
             b.services = {{"battery", {{"level", false, false}}}};
         },
         "No writable characteristic found. This device may not support printing via BLE.", 0},
        {"still not connected after connecting",
         [](FakeBleClient& b) {
             b.batches = {{{kPrinter, {}}}};
             b.stateAfterConnect = BleConnection::disconnected;
         },
         "Connection failed: device state is disconnected", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BlePrinting p;
        c.script(*p.ble);
        EXPECT_EQ(p.print("bill"), c.failure);
        EXPECT_EQ(p.ble->scansStarted, c.scans);
        EXPECT_FALSE(p.ble->scanning());
        // None of these failures may leave part of a bill on paper, so not even a first chunk is
        // written.
        EXPECT_TRUE(p.ble->writes.isEmpty());
    }
}

TEST(BleTransport, ReachableWhenConnectedOrSeenAndFalseAfterFiveSecondsOtherwise) {
    BlePrinting connected;
    connected.ble->connectedNow = {{kPrinter, {}}};
    EXPECT_TRUE(connected.reachable());
    EXPECT_EQ(connected.ble->scansStarted, 0);

    BlePrinting seen;
    seen.seenInScan();
    EXPECT_TRUE(seen.reachable());
    // This scan is given the printer's address and half the time of the one made for printing,
    // which runs 10 s unfiltered.
    EXPECT_EQ(seen.ble->events().first(), "scan 5000 " + kPrinter);
    EXPECT_FALSE(seen.ble->scanning());

    // Nothing is scripted here, so the printer is neither connected nor seen and the scan runs its
    // full 5 s. The 200 ms margin allows for the steps in which time is moved.
    BlePrinting off;
    const qint64 start = off.timers.elapsedMs();
    EXPECT_FALSE(off.reachable());
    EXPECT_GE(off.timers.elapsedMs() - start, 5000);
    EXPECT_LT(off.timers.elapsedMs() - start, 5200);
    EXPECT_FALSE(off.ble->scanning());
}

TEST(BleTransport, DestroyingTheServiceMidWayEndsScansAndConnections) {
    {
        BlePrinting p;  // waiting in the scan for the printer
        const QFuture<bool> job = p.service->send("bill", blePrinter(), false);
        // One second is well inside the 10 s scan, so the service is destroyed while it is still
        // searching.
        p.timers.advance(1s);
        ASSERT_TRUE(p.ble->scanning());
        p.service.reset();
        // The scan has to be over as soon as the destructor returns, before any time moves or
        // events run; the job's cancellation is checked only after settling.
        EXPECT_FALSE(p.ble->scanning());
        ManualTimers::settle();
        EXPECT_TRUE(job.isCanceled());
    }
    {
        BlePrinting p;  // writing, between two chunks
        p.ble->connectedNow = {{kPrinter, {}}};
        // 100 bytes make five chunks of 20 sent 20 ms apart, so at 30 ms some are written and some
        // still wait.
        const QFuture<bool> job = p.service->send(QByteArray(100, 'x'), blePrinter(), false);
        p.timers.advance(30ms);
        ASSERT_FALSE(p.ble->writes.isEmpty());
        p.service.reset();
        EXPECT_EQ(p.ble->events().last(), "disconnect");
        // Moving far past the remaining pauses would let a surviving timer send the rest; fewer
        // than five writes shows that none did.
        p.timers.advance(10s);
        EXPECT_LT(p.ble->writes.size(), 5);
    }
}

// The computer's own client on a machine without a Bluetooth adapter.
TEST(BleTransport, WithoutAnAdapterAPrintFailsAsNotFound) {
    // No manual timers are set, so this job runs in real time and its wait needs a limit.
    PrintService service(nullptr);
    std::shared_ptr<BleClient> ble = BleClient::system();
    service.setBleClient(ble);
    QFuture<bool> job = service.send("bill", blePrinter(), false);
    ASSERT_TRUE(finishWithin(job, kHungWaitMs));
    try {
        job.waitForFinished();
        // This point is reached only if the job ended without an error. GTEST_SKIP returns from
        // the test, so the failure below it is recorded only when the adapter is not on.
        if (ble->adapterState().result() == BleAdapterState::on) GTEST_SKIP() << "this machine has a Bluetooth adapter";
        ADD_FAILURE() << "printed without an adapter";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), kNotFound);
    }
    EXPECT_FALSE(ble->scanning());
}
