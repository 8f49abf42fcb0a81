// The print service's Bluetooth LE steps: finding the saved printer, connecting with
// retries, writing in chunks and telling whether the printer is in range. Every wait runs
// on the service's timers; every scan, listener and connection started here ends on every
// path, also when the service is destroyed mid-way (the coroutine's scopes end with it).

#include "output/print_service.h"
#include "platform/app_timers.h"
#include "utils/co_future.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QDebug>
#include <QPromise>
#include <algorithm>
#include <stdexcept>

namespace print_ble_detail {

// Counts tries in all, the first one included, so a device that keeps timing out is tried three
// times with a two-second rest between tries.
constexpr int kAttempts = 3;
const char* const kNotFound = "Saved printer not found. Make sure it is switched on and nearby.";

// A step that took longer than its limit; its message says which ("Connection timeout").
class BleTimeout : public UserError {
public:
    using UserError::UserError;
};

// Ends a scan and its listening when the scope ends, unless ended already.
class ScanScope {
public:
    // Takes a listener that is already connected. Build the scope before starting the scan, so
    // that a scan that fails to start still has its listener removed.
    ScanScope(std::shared_ptr<BleClient> ble, QMetaObject::Connection listening)
        : m_ble(std::move(ble)), m_listening(std::move(listening)) {}
    // The returned future is dropped: a scope left early asks for the scan to stop but does not
    // wait for it.
    ~ScanScope() { end(); }
    ScanScope(const ScanScope&) = delete;
    ScanScope& operator=(const ScanScope&) = delete;

    // Stops the scan (its failure ignored) and the listening.
    QFuture<void> end() {
        // Disconnecting comes first, so no batch reaches the listener while the stop is still
        // pending.
        QObject::disconnect(m_listening);
        // The flag is cleared before stopScan is called, so an explicit end() followed by the
        // destructor stops the scan once; the second call just gets a ready future.
        if (!std::exchange(m_open, false)) return readyFuture();
        try {
            return recoverHere(m_ble->stopScan(), [] {});
        } catch (...) {
            // stopScan may also throw before it returns a future. The destructor calls end(), and
            // an exception leaving a destructor would terminate the program.
            return readyFuture();
        }
    }

private:
    std::shared_ptr<BleClient> m_ble;
    QMetaObject::Connection m_listening;
    bool m_open = true;
};

// Disconnects the device when the scope ends, unless released.
class LinkScope {
public:
    LinkScope(std::shared_ptr<BleClient> ble, BleDevice device) : m_ble(std::move(ble)), m_device(std::move(device)) {}
    ~LinkScope() {
        if (m_open) m_ble->disconnectDevice(m_device);  // a failure is ignored
    }
    LinkScope(const LinkScope&) = delete;
    LinkScope& operator=(const LinkScope&) = delete;
    // Call this right before disconnecting by hand, or the destructor would ask for a second
    // disconnect.
    void release() { m_open = false; }

private:
    std::shared_ptr<BleClient> m_ble;
    BleDevice m_device;
    bool m_open = true;
};

QString lowerText(std::exception_ptr error) { return PrintService::failureText(error).toLower(); }

// Expects text already in lower case, because the comparisons are case-sensitive. "Connection
// failed: device state is ..." qualifies through "connection" once lowered; a text with none of
// the four marks ends the attempts at once.
bool mayRetry(const QString& lower) {
    return lower.contains(QLatin1String("133")) || lower.contains(QLatin1String("android_specific_error")) ||
           lower.contains(QLatin1String("connection")) || lower.contains(QLatin1String("timeout"));
}

// The chunk size: MTU − 3 within 20..180 when fast, else 20.
int chunkSize(bool pictureMode, int mtu) { return pictureMode ? std::clamp(mtu - 3, 20, 180) : 20; }

}  // namespace print_ble_detail

// The steps below receive their own shared pointer, so setting another client while a job runs
// leaves that job on the client it started with.
std::shared_ptr<BleClient> PrintService::bleClient() {
    if (!m_ble) m_ble = BleClient::system();
    return m_ble;
}

// Timers that were set win over the service's own. The own ones, once made, stay in the member
// even if others are set later, so a running step's reference to them stays valid.
AppTimers& PrintService::timers() {
    if (m_timers) return *m_timers;
    if (!m_ownTimers) m_ownTimers = std::make_unique<AppTimers>();
    return *m_ownTimers;
}

// The limit only stops the waiting: the step itself is not cancelled, and may still finish later
// with its outcome discarded. Callers that give up on a connect or a discovery must therefore
// clean up the link themselves.
template <class T>
QFuture<T> PrintService::limited(QFuture<T> future, std::chrono::milliseconds limit, const QString& message) {
    // Whichever comes first settles the promise; the other finds it settled.
    auto promise = startedPromise<T>();
    whenDone(this, future, [promise](QFuture<T> done) {
        settle(promise, [&]() -> T {
            done.waitForFinished();  // rethrows the step's failure
            if constexpr (std::is_void_v<T>) {
                // A cancelled future does not throw from waitForFinished(), so without this check
                // a cancelled void step would pass for a success.
                if (done.isCanceled()) throw CoCancelled();
            } else {
                // Reading result() from a future that holds none is not allowed; a cancelled step
                // can end that way.
                if (done.resultCount() == 0) throw CoCancelled();
                return done.result();
            }
        });
    });
    timers().after(this, limit, [promise, message] {
        settle(promise, [&]() -> T { throw print_ble_detail::BleTimeout(message); });
    });
    return promise->future();
}

namespace print_ble_detail {

// The steps as coroutines on the service. Each takes its arguments by value.
struct Steps {
    // Strings and byte arrays are copied into the coroutine because the callers' references may be
    // gone after the first suspension. The service and the timers stay references and must outlive
    // the steps.
    static CoFuture<std::optional<BleDevice>> find(PrintService& service, std::shared_ptr<BleClient> ble,
                                                   AppTimers& timers, QString address);
    static CoFuture<void> send(PrintService& service, std::shared_ptr<BleClient> ble, AppTimers& timers,
                               QByteArray bytes, QString address, bool pictureMode);
    static CoFuture<bool> reachable(PrintService& service, std::shared_ptr<BleClient> ble, AppTimers& timers,
                                    QString address);
};

}  // namespace print_ble_detail

QFuture<std::optional<BleDevice>> PrintService::findSavedPrinter(const QString& address) {
    return print_ble_detail::Steps::find(*this, bleClient(), timers(), address);
}

// Goes from cheap to slow: adapter state, devices already connected, then a scan. A failure in any
// of them gives none, so the send reports the printer as not found instead of showing a Bluetooth
// error.
CoFuture<std::optional<BleDevice>> print_ble_detail::Steps::find(PrintService& service, std::shared_ptr<BleClient> ble,
                                                                  AppTimers& timers, QString address) {
    std::optional<BleDevice> found;
    try {
        QFuture<BleAdapterState> asked = ble->adapterState();
        const BleAdapterState adapter = co_await asked;
        if (adapter != BleAdapterState::on) co_return std::nullopt;
        QFuture<QList<BleDevice>> listed = ble->connectedDevices();
        const QList<BleDevice> connected = co_await listed;
        // A connected device often stops advertising, so the scan alone could miss a printer that
        // is already linked.
        for (const BleDevice& d : connected)
            if (d.remoteId == address) co_return d;

        // Shared with the listener, which runs while this coroutine is suspended; the listener's
        // own reference keeps the value alive whichever of the two ends first.
        auto seen = std::make_shared<std::optional<BleDevice>>();
        // Listening starts before the scan, otherwise a first batch delivered at once would be
        // lost.
        ScanScope scan(ble, QObject::connect(ble.get(), &BleClient::scanResults, &service,
                                             [seen, address](const QList<BleDevice>& batch) {
                                                 for (const BleDevice& d : batch)
                                                     if (d.remoteId == address) {
                                                         *seen = d;
                                                         break;
                                                     }
                                             }));
        QFuture<void> scanning = ble->startScan(std::chrono::seconds(10));
        co_await scanning;
        // 100 ticks of 100 ms match the 10 s scan. A printer seen after 250 ms is noticed at about
        // the third tick, and the rest of the wait is skipped.
        for (int i = 0; i < 100 && !*seen; ++i) {
            QFuture<void> tick = timers.wait(&service, std::chrono::milliseconds(100));
            co_await tick;
        }
        // Waits for the scan to stop before returning, so the connection attempt that follows does
        // not overlap with it.
        QFuture<void> ended = scan.end();
        co_await ended;
        found = *seen;
    } catch (...) {
        found.reset();  // any failure: not found
    }
    co_return found;
}

// Each attempt either returns or leaves one of three outcomes: discovery failed on an existing
// link, the connect timed out, or some other failure. Each outcome has its own cleanup and its own
// rule for trying again.
QFuture<void> PrintService::connectWithRetry(const BleDevice& device) {
    // A member coroutine: its context is this service.
    struct Attempts {
        static CoFuture<void> run(PrintService& self, std::shared_ptr<BleClient> ble, AppTimers& timers, BleDevice device) {
            using namespace std::chrono_literals;
            using print_ble_detail::BleTimeout;
            // Turns a failed disconnect into a finished one. The limit put around it can still
            // throw, which is why those waits sit in their own try blocks.
            const auto quietly = [](QFuture<void> f) { return recoverHere(f, [] {}); };
            const auto pause = [&timers, &self](std::chrono::milliseconds delay) { return timers.wait(&self, delay); };
            for (int i = 1; i <= print_ble_detail::kAttempts; ++i) {
                qDebug().noquote() << "Connection attempt" << i << "of" << print_ble_detail::kAttempts;
                // C++ forbids co_await inside a catch handler, so the handlers only record what
                // happened here and the cleanup that has to wait runs after them.
                std::exception_ptr failure;
                std::optional<QString> timeout;
                bool discoveryFailed = false;
                try {
                    // If the state question times out, this value stands and the attempt goes on
                    // to a fresh connect; other failures of the question go to the outer handlers.
                    BleConnection state = BleConnection::disconnected;
                    try {
                        QFuture<BleConnection> asked =
                            self.limited(ble->connectionState(device), 2s, QStringLiteral("State timeout"));
                        state = co_await asked;
                    } catch (const BleTimeout&) {
                    }
                    // A link reported as connected may be stale, so it counts only once its
                    // services answer. Any failure here, a timeout included, marks the link for
                    // dropping.
                    if (state == BleConnection::connected) {
                        try {
                            QFuture<QList<BleGattService>> found = self.limited(
                                ble->discoverServices(device), 3s, QStringLiteral("Service discovery timeout"));
                            co_await found;
                            co_return;
                        } catch (...) {
                            discoveryFailed = true;
                        }
                    } else {
                        // Covers the in-between states: the old link is dropped and given half a
                        // second to settle before a new connect is asked for.
                        if (state != BleConnection::disconnected) {
                            try {
                                QFuture<void> dropped =
                                    self.limited(quietly(ble->disconnectDevice(device)), 3s, QString());
                                co_await dropped;
                            } catch (...) {
                            }
                            QFuture<void> settling = pause(500ms);
                            co_await settling;
                        }
                        // The client gets the 15 s limit too; the outer one ends the wait even if
                        // the client's call never completes.
                        QFuture<void> connecting =
                            self.limited(ble->connectDevice(device, 15s), 15s, QStringLiteral("Connection timeout"));
                        co_await connecting;
                        // A check that times out leaves this at disconnected, which raises the
                        // "Connection failed" error below. Its text contains "connection", so it
                        // is tried again while attempts remain.
                        BleConnection after = BleConnection::disconnected;
                        try {
                            QFuture<BleConnection> checked =
                                self.limited(ble->connectionState(device), 3s, QStringLiteral("State timeout"));
                            after = co_await checked;
                        } catch (const BleTimeout&) {
                        }
                        if (after == BleConnection::connected) {
                            QFuture<void> settling = pause(500ms);
                            co_await settling;
                            co_return;
                        }
                        throw UserError(QStringLiteral("Connection failed: device state is ") + toText(after));
                    }
                } catch (const BleTimeout& e) {
                    // Only the connect's own timeout gets here, since the other limited waits are
                    // caught closer in. After the third one the message reads "Failed to connect
                    // after 3 attempts: Connection timeout".
                    timeout = e.message();
                } catch (...) {
                    failure = std::current_exception();
                }

                // Dropping the stale link lets the next attempt connect anew. On the last attempt
                // the continue leaves the loop and reaches the final throw.
                if (discoveryFailed) {
                    try {
                        QFuture<void> dropped = self.limited(quietly(ble->disconnectDevice(device)), 3s, QString());
                        co_await dropped;
                    } catch (...) {
                    }
                    QFuture<void> resting = pause(2s);
                    co_await resting;
                    continue;
                }
                if (timeout) {
                    if (i == print_ble_detail::kAttempts)
                        throw UserError(QStringLiteral("Failed to connect after %1 attempts: %2")
                                            .arg(print_ble_detail::kAttempts)
                                            .arg(*timeout));
                    QFuture<void> resting = pause(2s);
                    co_await resting;
                    continue;
                }
                const QString text = PrintService::failureText(failure);
                // The prefix is added only when missing, so it never appears twice. "Device busy"
                // has no retry mark and ends on the first attempt as "Connection failed: Device
                // busy".
                if (i == print_ble_detail::kAttempts || !print_ble_detail::mayRetry(text.toLower()))
                    throw UserError(text.startsWith(QLatin1String("Connection failed: "))
                                        ? text
                                        : QStringLiteral("Connection failed: ") + text);
                try {
                    QFuture<void> dropped = self.limited(quietly(ble->disconnectDevice(device)), 2s, QString());
                    co_await dropped;
                } catch (...) {
                }
                QFuture<void> resting = pause(2s);
                co_await resting;
            }
            // Reached only when the last attempt failed in service discovery; the other outcomes
            // return or throw inside the loop.
            throw UserError(QStringLiteral("Failed to connect after %1 attempts").arg(print_ble_detail::kAttempts));
        }
    };
    return Attempts::run(*this, bleClient(), timers(), device);
}

QFuture<void> PrintService::sendBle(const QByteArray& bytes, const QString& address, bool pictureMode) {
    return print_ble_detail::Steps::send(*this, bleClient(), timers(), bytes, address, pictureMode);
}

CoFuture<void> print_ble_detail::Steps::send(PrintService& service, std::shared_ptr<BleClient> ble, AppTimers& timers,
                                             QByteArray bytes, QString address, bool pictureMode) {
    using namespace std::chrono_literals;
    // Whatever type the failure has, it is caught, logged and thrown again as a UserError, so the
    // caller gets one kind of error with a text to show.
    std::exception_ptr failure;
    try {
        qDebug().noquote() << "Printing" << bytes.size() << "bytes to" << address;
        QFuture<std::optional<BleDevice>> finding = service.findSavedPrinter(address);
        const std::optional<BleDevice> device = co_await finding;
        if (!device) throw UserError(QString::fromLatin1(kNotFound));
        QFuture<void> connecting = service.connectWithRetry(*device);
        co_await connecting;
        // Made only once the connection stands; from here to release(), any failure disconnects
        // the printer on the way out.
        LinkScope link(ble, *device);

        QFuture<QList<BleGattService>> discovering = ble->discoverServices(*device);
        const QList<BleGattService> services = co_await discovering;
        // Both pointers refer into services, which must stay alive and unchanged while they are
        // used. The first writable characteristic in the listed order wins.
        const BleGattService* target = nullptr;
        const BleCharacteristic* writable = nullptr;
        for (const BleGattService& s : services) {
            for (const BleCharacteristic& c : s.characteristics)
                if (c.write || c.writeWithoutResponse) {
                    target = &s;
                    writable = &c;
                    break;
                }
            // The inner break leaves only the characteristics loop; without this one a later
            // service would replace the match.
            if (writable) break;
        }
        if (!writable)
            throw UserError(
                QStringLiteral("No writable characteristic found. This device may not support printing via BLE."));
        const QString serviceId = target->uuid;
        const BleCharacteristic characteristic = *writable;

        // The default ATT MTU, which leaves 20 bytes of payload. Text mode does not ask for the
        // real one because its chunks are 20 bytes regardless.
        int mtu = 23;
        if (pictureMode) {
            QFuture<int> asked = ble->mtu(*device);
            mtu = co_await asked;
        }
        // In picture mode an MTU of 100 gives 97 bytes and one of 247 gives 180, the cap.
        const int chunk = chunkSize(pictureMode, mtu);
        // mid() shortens the last chunk: 450 bytes in chunks of 180 go out as 180, 180 and 90.
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            // Writes without response are used whenever the characteristic offers them, even if it
            // also takes confirmed writes. Each write is awaited before the next, which keeps the
            // bytes in order.
            QFuture<void> written = ble->write(*device, serviceId, characteristic.uuid, bytes.mid(at, chunk),
                                               characteristic.writeWithoutResponse);
            co_await written;
            // The gap adds up: 10,000 bytes in chunks of 20 make 500 writes, so at least 10 s of
            // waiting.
            QFuture<void> gap = timers.wait(&service, 20ms);
            co_await gap;
        }
        // A write without response does not tell when the printer has processed the data;
        // disconnecting right away could cut off the end of the ticket.
        QFuture<void> draining = timers.wait(&service, 3s);
        co_await draining;
        link.release();
        QFuture<void> dropped = ble->disconnectDevice(*device);
        co_await dropped;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = PrintService::failureText(failure);
        qDebug().noquote() << "Print failed:" << text;
        throw UserError(text);
    }
}

QFuture<bool> PrintService::bleReachable(const QString& address) {
    return print_ble_detail::Steps::reachable(*this, bleClient(), timers(), address);
}

// Unlike the search before a print, failures are not turned into a "no" here; they reach the
// caller through the future.
CoFuture<bool> print_ble_detail::Steps::reachable(PrintService& service, std::shared_ptr<BleClient> ble,
                                                  AppTimers& timers, QString address) {
    using namespace std::chrono_literals;
    QFuture<QList<BleDevice>> listed = ble->connectedDevices();
    const QList<BleDevice> connected = co_await listed;
    for (const BleDevice& d : connected)
        if (d.remoteId == address) co_return true;

    auto seen = std::make_shared<bool>(false);
    ScanScope scan(ble, QObject::connect(ble.get(), &BleClient::scanResults, &service,
                                         [seen, address](const QList<BleDevice>& batch) {
                                             for (const BleDevice& d : batch)
                                                 if (d.remoteId == address) *seen = true;
                                         }));
    // Taken before the scan starts, so the start-up time counts towards the 5 s. The time is
    // checked between ticks of 150 ms, so an unseen printer is given up slightly late: 4950 ms
    // still allows one more tick.
    const QDateTime started = timers.now();
    QFuture<void> scanning = ble->startScan(5s, QStringList{address});
    co_await scanning;
    while (!*seen && started.msecsTo(timers.now()) < 5000) {
        QFuture<void> tick = timers.wait(&service, 150ms);
        co_await tick;
    }
    QFuture<void> ended = scan.end();
    co_await ended;
    co_return *seen;
}
