/*
 * Plays the device's side of a Bluetooth LE link from a script, so printing code can run without
 * hardware or real waiting. Each connect or service discovery takes the next step of its queue,
 * which finishes, fails or leaves open the returned future. Scan results and the scan's end come
 * from the ManualTimers that the test moves. Connects and disconnects that take effect are kept
 * per device id and decide what later state queries answer.
 */
#pragma once

#include "printing/ble_client.h"
#include "support/manual_timers.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QPromise>
#include <deque>
#include <memory>
#include <stdexcept>

// A scripted Bluetooth LE client in moved time. It answers at once unless a step says
// otherwise, and writes what happens, with the moved time, to its timeline.
class FakeBleClient : public BleClient {
public:
    // How one connect or service discovery ends.
    struct Step {
        enum Kind { ok, fail, hang } kind = ok;
        QString error;
        static Step failing(const QString& text) { return {fail, text}; }
        static Step hanging() { return {hang, {}}; }
    };
    struct Write {
        qint64 atMs;
        QByteArray bytes;
        bool withoutResponse;
    };

    explicit FakeBleClient(ManualTimers& timers) : m_timers(timers) {}

    // The script.
    BleAdapterState adapter = BleAdapterState::on;
    QList<BleDevice> connectedNow;               // devices connected before anything runs
    QList<QList<BleDevice>> batches;             // sent one per `batchGap` while a scan runs
    std::chrono::milliseconds batchGap{300};
    std::deque<Step> connects;                   // one per connect; ok when none is left
    std::deque<Step> discoveries;                // one per service discovery; ok when none is left
    std::optional<BleConnection> initialState;   // the state before the first connect
    // The state a successful connect records; connected when empty. Another value gives a connect
    // that succeeds while the state query says otherwise.
    std::optional<BleConnection> stateAfterConnect;
    bool stateHangs = false;
    bool disconnectsTakeEffect = true;  // false: the device stays connected (another app holds it)
    QList<BleGattService> services{{"svc", {{"chr", true, true}}}};
    int mtuNow = 23;

    // What happened.
    QStringList timeline;  // "<ms> <event>"
    QList<Write> writes;
    int scansStarted = 0;

    bool scanning() const override { return m_scanning; }

    QFuture<BleAdapterState> adapterState() override { return readyFuture(adapter); }
    // Joins the scripted list with the devices whose recorded state is connected. A device in both
    // is listed once, with its scripted entry; one known only from its state carries nothing but
    // its id.
    QFuture<QList<BleDevice>> connectedDevices() override {
        QList<BleDevice> out = connectedNow;
        for (auto it = m_states.begin(); it != m_states.end(); ++it)
            if (it.value() == BleConnection::connected &&
                std::none_of(out.begin(), out.end(), [&](const BleDevice& d) { return d.remoteId == it.key(); }))
                out.append({it.key(), {}});
        return readyFuture(out);
    }
    // Batch i is due at batchGap * (i + 1). With the default gap and a limit of 700 ms, batches
    // arrive at 300 and 600, and a third, due at 900, is dropped because the scan has ended. The
    // returned future is finished at once, so it says nothing about the scan's end.
    QFuture<void> startScan(std::chrono::milliseconds limit, const QStringList& ids) override {
        log(QStringLiteral("scan %1%2").arg(limit.count()).arg(ids.isEmpty() ? QString() : u' ' + ids.join(u',')));
        ++scansStarted;
        m_scanning = true;
        // Timers are not withdrawn when a scan stops, so each compares its own number with the
        // latest. Without that, the limit of a stopped scan would end the next one early.
        const int scan = ++m_scanId;
        for (int i = 0; i < batches.size(); ++i)
            m_timers.after(this, batchGap * (i + 1), [this, scan, batch = batches[i]] {
                if (m_scanning && scan == m_scanId) emit scanResults(batch);
            });
        m_timers.after(this, limit, [this, scan] {
            if (scan != m_scanId || !m_scanning) return;
            m_scanning = false;
            log(QStringLiteral("scan ends"));
        });
        return readyFuture();
    }
    QFuture<void> stopScan() override {
        if (m_scanning) log(QStringLiteral("stop scan"));
        m_scanning = false;
        return readyFuture();
    }
    QFuture<BleConnection> connectionState(const BleDevice& device) override {
        if (stateHangs) return hang<BleConnection>();
        return readyFuture(state(device.remoteId));
    }
    QFuture<void> connectDevice(const BleDevice& device, std::chrono::milliseconds) override {
        log(QStringLiteral("connect"));
        // The time limit passed in is not used, so a hanging step stays open however far the
        // timers move. Neither a hanging nor a failing step changes the device's state.
        const Step step = next(connects);
        if (step.kind == Step::hang) return hang<void>();
        if (step.kind == Step::fail) return failed<void>(step.error);
        m_states[device.remoteId] = stateAfterConnect.value_or(BleConnection::connected);
        return readyFuture();
    }
    QFuture<void> disconnectDevice(const BleDevice& device) override {
        log(QStringLiteral("disconnect"));
        if (!disconnectsTakeEffect) return readyFuture();
        m_states[device.remoteId] = BleConnection::disconnected;
        // Otherwise connectedDevices would still list the device, since it starts from this list.
        connectedNow.removeIf([&](const BleDevice& d) { return d.remoteId == device.remoteId; });
        return readyFuture();
    }
    QFuture<QList<BleGattService>> discoverServices(const BleDevice&) override {
        log(QStringLiteral("discover"));
        const Step step = next(discoveries);
        if (step.kind == Step::hang) return hang<QList<BleGattService>>();
        if (step.kind == Step::fail) return failed<QList<BleGattService>>(step.error);
        return readyFuture(services);
    }
    QFuture<void> write(const BleDevice&, const QString&, const QString&, const QByteArray& bytes,
                        bool withoutResponse) override {
        // Writes are kept apart from the timeline, so events() does not show them. The bytes are
        // stored whole, whatever mtuNow says.
        writes.append({m_timers.elapsedMs(), bytes, withoutResponse});
        return readyFuture();
    }
    QFuture<int> mtu(const BleDevice&) override { return readyFuture(mtuNow); }

    // The timeline's events without their times.
    QStringList events() const {
        QStringList out;
        for (const QString& line : timeline) out.append(line.section(u' ', 1));
        return out;
    }
    // The moved time of the n-th event named `what` (from 0); -1 when there is none.
    qint64 timeOf(const QString& what, int n = 0) const {
        // The count drops only on a line whose event matches, as && stops before n--. With n = 1
        // the first match brings it to 0 and the second is returned.
        for (const QString& line : timeline)
            if (line.section(u' ', 1) == what && n-- == 0) return line.section(u' ', 0, 0).toLongLong();
        return -1;
    }

private:
    void log(const QString& event) { timeline.append(QString::number(m_timers.elapsedMs()) + u' ' + event); }
    BleConnection state(const QString& id) const {
        // A state recorded by a connect or disconnect wins over the script; connectedNow comes
        // next, then initialState.
        if (m_states.contains(id)) return m_states.value(id);
        if (std::any_of(connectedNow.begin(), connectedNow.end(), [&](const BleDevice& d) { return d.remoteId == id; }))
            return BleConnection::connected;
        return initialState.value_or(BleConnection::disconnected);
    }
    static Step next(std::deque<Step>& steps) {
        if (steps.empty()) return {};
        Step s = steps.front();
        steps.pop_front();
        return s;
    }
    template <class T>
    QFuture<T> hang() {
        // Destroying an unfinished QPromise cancels its future, which a caller would see as an
        // end. Holding it in m_hanging keeps the future pending as long as this client lives.
        auto p = startedPromise<T>();
        m_hanging.push_back(p);
        return p->future();
    }
    template <class T>
    static QFuture<T> failed(const QString& text) {
        QPromise<T> p;
        QFuture<T> f = p.future();
        p.start();
        p.setException(std::make_exception_ptr(UserError(text)));  // as the real client fails
        p.finish();
        return f;
    }

    ManualTimers& m_timers;
    bool m_scanning = false;
    int m_scanId = 0;
    QHash<QString, BleConnection> m_states;
    std::vector<std::shared_ptr<void>> m_hanging;
};
