/*
 * Puts the BleClient interface on top of Qt's Bluetooth classes and turns their signals into
 * futures. A scan remembers devices in m_seen, connectDevice makes a controller for one in
 * m_links, discoverServices fills that link's service table, and write looks its target up there,
 * so the calls have to come in that order. An operation that waits usually pairs a Once, settled
 * by the first outcome, with a guard object whose deletion drops the operation's signal
 * connections. disconnectDevice removes the link, after which connecting starts afresh.
 */
#include "printing/ble_client.h"

#include "utils/futures.h"
#include "utils/user_error.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QHash>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <stdexcept>

QString toText(BleConnection state) {
    switch (state) {
    case BleConnection::disconnected: return QStringLiteral("disconnected");
    case BleConnection::connecting: return QStringLiteral("connecting");
    case BleConnection::connected: return QStringLiteral("connected");
    case BleConnection::disconnecting: return QStringLiteral("disconnecting");
    }
    // Reached only by a value outside the enum, which reads as disconnected.
    return QStringLiteral("disconnected");
}

namespace qt_ble_detail {

// The client's failures are sentences of its own, shown to the person printing.
std::exception_ptr bleError(const QString& text) { return std::make_exception_ptr(UserError(text)); }

// Qt's errors named so that the print service's retry rule reads them as meant.
QString controllerErrorText(QLowEnergyController::Error error) {
    switch (error) {
    case QLowEnergyController::MissingPermissionsError:
    case QLowEnergyController::AuthorizationError: return QStringLiteral("Bluetooth permission denied");
    case QLowEnergyController::InvalidBluetoothAdapterError: return QStringLiteral("Bluetooth is not available on this computer");
    case QLowEnergyController::UnknownRemoteDeviceError: return QStringLiteral("Bluetooth connection failed: unknown device");
    case QLowEnergyController::RemoteHostClosedError: return QStringLiteral("Bluetooth connection closed by the printer");
    default: return QStringLiteral("Bluetooth connection failed (error %1)").arg(int(error));
    }
}

// Discovering and discovered count as connected because the link is up during both. connectDevice
// relies on this to return early, and discoverServices to allow a second discovery.
BleConnection connectionOf(QLowEnergyController::ControllerState state) {
    switch (state) {
    case QLowEnergyController::ConnectingState: return BleConnection::connecting;
    case QLowEnergyController::ConnectedState:
    case QLowEnergyController::DiscoveringState:
    case QLowEnergyController::DiscoveredState: return BleConnection::connected;
    case QLowEnergyController::ClosingState: return BleConnection::disconnecting;
    default: return BleConnection::disconnected;
    }
}

// Settles a promise once; later calls find it settled and do nothing.
template <class T>
struct Once {
    std::shared_ptr<QPromise<T>> promise = startedPromise<T>();

    void fail(const QString& text) {
        // The error is thrown inside the function handed to settle, so results and failures take
        // the same way into the promise.
        settle(promise, [&]() -> T { std::rethrow_exception(bleError(text)); });
    }
    template <class... V>
    void done(V&&... value) {
        settle(promise, [&]() -> T {
            // Without values the body is empty, which suits Once<void>; with values it builds the
            // T, such as the service list.
            if constexpr (sizeof...(V) > 0) return T(std::forward<V>(value)...);
        });
    }
};

// One device's link: its controller and the services found on it.
struct Link {
    // Turns null when the controller is deleted, so testing it also covers a controller that is
    // gone.
    QPointer<QLowEnergyController> controller;
    // Keyed by the UUID's text. The objects have the controller as parent and would go with it;
    // they are deleted earlier when a link is dropped or discovered again.
    QHash<QString, QLowEnergyService*> services;
};

class QtBleClient final : public BleClient {
public:
    QtBleClient() = default;
    // The agent, the controllers and the local device are children of the client and are deleted
    // with it; scanning and links are ended first.
    ~QtBleClient() override {
        if (m_agent) m_agent->stop();
        for (Link& link : m_links)
            if (link.controller) link.controller->disconnectFromDevice();
    }

    QFuture<BleAdapterState> adapterState() override {
        QBluetoothLocalDevice& local = localDevice();
        if (!local.isValid()) return readyFuture(BleAdapterState::unavailable);
        // Any host mode except powered off counts as on, whether the adapter is discoverable or
        // not.
        return readyFuture(local.hostMode() == QBluetoothLocalDevice::HostPoweredOff ? BleAdapterState::off
                                                                                                   : BleAdapterState::on);
    }

    QFuture<QList<BleDevice>> connectedDevices() override {
        QList<BleDevice> out;
        QBluetoothLocalDevice& local = localDevice();
        // The system gives addresses only, so the names stay empty. Without an adapter the list is
        // empty, not an error.
        if (local.isValid())
            for (const QBluetoothAddress& a : local.connectedDevices()) out.append({a.toString(), QString()});
        return readyFuture(out);
    }

    // The future tells that the scan has begun, not that it is over. Devices arrive one by one
    // through scanResults until the limit passes or stopScan is called.
    QFuture<void> startScan(std::chrono::milliseconds limit, const QStringList& remoteIds) override {
        if (!localDevice().isValid())
            return failedFuture(bleError(QStringLiteral("Bluetooth is not available on this computer")));
        // The agent is made once and reused, so deviceDiscovered is connected a single time. Its
        // handler reads m_filter when a device turns up and thereby follows the latest scan's
        // filter.
        if (!m_agent) {
            m_agent = new QBluetoothDeviceDiscoveryAgent(this);
            connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                    [this](const QBluetoothDeviceInfo& info) {
                        if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) return;
                        // macOS hides Bluetooth addresses and gives a device UUID instead, which
                        // then serves as the id.
                        const QString id = info.address().isNull() ? info.deviceUuid().toString() : info.address().toString();
                        // An empty filter lets every device through.
                        if (!m_filter.isEmpty() && !m_filter.contains(id, Qt::CaseInsensitive)) return;
                        // Kept so that connectDevice can use the full record of the scan and not
                        // just an address.
                        m_seen.insert(id, info);
                        emit scanResults({BleDevice{id, info.name()}});
                    });
        }
        // Ends a scan that is still running before its filter and time limit are replaced.
        m_agent->stop();
        m_filter = remoteIds;
        m_agent->setLowEnergyDiscoveryTimeout(int(limit.count()));
        auto once = std::make_shared<Once<void>>();
        QFuture<void> future = once->promise->future();
        auto* guard = new QObject(this);
        connect(m_agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, guard, [once, guard, this] {
            once->fail(QStringLiteral("Bluetooth scan failed: ") + m_agent->errorString());
            guard->deleteLater();
        });
        m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
        // Catches an error that start() raised at once. If the signal has already reported it,
        // this second fail changes nothing.
        if (m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError)
            once->fail(QStringLiteral("Bluetooth scan failed: ") + m_agent->errorString());
        else
            once->done();
        // The promise is settled on both branches by now, so the error connection has no more use;
        // a scan that breaks off later is not reported through this future.
        guard->deleteLater();
        return future;
    }

    QFuture<void> stopScan() override {
        if (m_agent) m_agent->stop();
        return readyFuture();
    }

    bool scanning() const override { return m_agent && m_agent->isActive(); }

    QFuture<BleConnection> connectionState(const BleDevice& device) override {
        // value() returns a copy and, unlike operator[], adds no entry for an unknown device.
        const Link link = m_links.value(device.remoteId);
        if (link.controller) return readyFuture(connectionOf(link.controller->state()));
        QBluetoothLocalDevice& local = localDevice();
        // With no controller of its own the client asks the system, so a device connected by
        // another program counts as connected.
        const bool connected = local.isValid() && local.connectedDevices().contains(QBluetoothAddress(device.remoteId));
        return readyFuture(connected ? BleConnection::connected : BleConnection::disconnected);
    }

    QFuture<void> connectDevice(const BleDevice& device, std::chrono::milliseconds timeout) override {
        if (!localDevice().isValid())
            return failedFuture(bleError(QStringLiteral("Bluetooth is not available on this computer")));
        Link& link = m_links[device.remoteId];
        if (!link.controller) {
            // A device not seen in a scan, such as a saved printer after a restart, gets a record
            // built from its id and name, marked as low energy by hand.
            QBluetoothDeviceInfo info = m_seen.value(device.remoteId);
            if (!info.isValid()) {
                info = QBluetoothDeviceInfo(QBluetoothAddress(device.remoteId), device.name, 0);
                info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
            }
            link.controller = QLowEnergyController::createCentral(info, this);
            const QString id = device.remoteId;
            // Connected only when the controller is made. A later attempt on the same controller
            // reuses it, so each state change is announced once.
            connect(link.controller, &QLowEnergyController::stateChanged, this,
                    [this, id](QLowEnergyController::ControllerState s) { emit connectionChanged(id, connectionOf(s)); });
        }
        QLowEnergyController* controller = link.controller;
        // Returns a finished future; waiting here would never end, as an open link sends no new
        // connected signal.
        if (connectionOf(controller->state()) == BleConnection::connected) return readyFuture();
        auto once = std::make_shared<Once<void>>();
        QFuture<void> future = once->promise->future();
        // Connected, error and timeout race, and the first to come settles the promise and deletes
        // the guard, which drops the other two. As a child of the controller the guard cannot
        // outlive it.
        auto* guard = new QObject(controller);
        connect(controller, &QLowEnergyController::connected, guard, [once, guard] {
            once->done();
            guard->deleteLater();
        });
        connect(controller, &QLowEnergyController::errorOccurred, guard, [once, guard](QLowEnergyController::Error e) {
            once->fail(controllerErrorText(e));
            guard->deleteLater();
        });
        QTimer::singleShot(timeout, guard, [once, guard, controller] {
            // Gives up the attempt itself as well, so the controller does not go on connecting
            // after the caller was told of the timeout.
            controller->disconnectFromDevice();
            once->fail(QStringLiteral("Bluetooth connection timeout"));
            guard->deleteLater();
        });
        controller->connectToDevice();
        return future;
    }

    QFuture<void> disconnectDevice(const BleDevice& device) override {
        // take() removes the link at once, so a call made while the device is still closing finds
        // no controller, and connectDevice would make a new one.
        Link link = m_links.take(device.remoteId);
        if (!link.controller) return readyFuture();
        qDeleteAll(link.services);
        QLowEnergyController* controller = link.controller;
        // An unconnected controller sends no disconnected signal, so it is dropped here instead of
        // being waited for.
        if (controller->state() == QLowEnergyController::UnconnectedState) {
            controller->deleteLater();
            return readyFuture();
        }
        auto once = std::make_shared<Once<void>>();
        QFuture<void> future = once->promise->future();
        // The controller is its own context here, and it is deleted only after it has reported the
        // disconnect.
        connect(controller, &QLowEnergyController::disconnected, controller, [once, controller] {
            once->done();
            controller->deleteLater();
        });
        controller->disconnectFromDevice();
        return future;
    }

    QFuture<QList<BleGattService>> discoverServices(const BleDevice& device) override {
        Link& link = m_links[device.remoteId];
        if (!link.controller || connectionOf(link.controller->state()) != BleConnection::connected)
            return failedFuture<QList<BleGattService>>(bleError(QStringLiteral("Bluetooth connection lost")));
        QLowEnergyController* controller = link.controller;
        auto once = std::make_shared<Once<QList<BleGattService>>>();
        QFuture<QList<BleGattService>> future = once->promise->future();
        auto* guard = new QObject(controller);
        const QString id = device.remoteId;
        // Covers the whole discovery: a link lost while service details are still being read fails
        // the future too.
        connect(controller, &QLowEnergyController::errorOccurred, guard, [once, guard](QLowEnergyController::Error e) {
            once->fail(controllerErrorText(e));
            guard->deleteLater();
        });
        connect(controller, &QLowEnergyController::discoveryFinished, guard, [this, once, guard, controller, id] {
            // Looked up again by id, because the hash may have moved its entries since the call
            // and the earlier reference could dangle.
            Link& l = m_links[id];
            // Frees the objects of an earlier discovery, so that discovering again does not pile
            // them up. Pointers from before are invalid from here on.
            qDeleteAll(l.services);
            l.services.clear();
            // The number of services whose details are still being read, shared by all the
            // handlers below. With three services it runs 3, 2, 1, 0, and reaching 0 calls finish.
            auto pending = std::make_shared<int>(0);
            const QList<QBluetoothUuid> uuids = controller->services();
            // Builds the answer in the order the controller listed the UUIDs, whichever service
            // was ready first. A service without an object is left out.
            auto finish = [this, once, id, uuids, guard] {
                QList<BleGattService> out;
                for (const QBluetoothUuid& u : uuids) {
                    QLowEnergyService* s = m_links[id].services.value(u.toString());
                    if (!s) continue;
                    BleGattService service{u.toString(), {}};
                    for (const QLowEnergyCharacteristic& c : s->characteristics())
                        service.characteristics.append({c.uuid().toString(),
                                                        bool(c.properties() & QLowEnergyCharacteristic::Write),
                                                        bool(c.properties() & QLowEnergyCharacteristic::WriteNoResponse)});
                    out.append(service);
                }
                once->done(out);
                guard->deleteLater();
            };
            for (const QBluetoothUuid& u : uuids) {
                QLowEnergyService* s = controller->createServiceObject(u, controller);
                if (!s) continue;
                l.services.insert(u.toString(), s);
                ++*pending;
                connect(s, &QLowEnergyService::stateChanged, guard, [pending, finish](QLowEnergyService::ServiceState st) {
                    // The signal also fires when reading starts; only the final state counts.
                    if (st != QLowEnergyService::RemoteServiceDiscovered) return;
                    if (--*pending == 0) finish();
                });
                // A service that cannot be read counts as dealt with, so one bad service does not
                // hold back the others.
                connect(s, &QLowEnergyService::errorOccurred, guard, [pending, finish] {
                    if (--*pending == 0) finish();
                });
                s->discoverDetails();
            }
            // Nothing is pending when no service object could be made; no signal would come then,
            // so the list is delivered here.
            if (*pending == 0) finish();
        });
        controller->discoverServices();
        return future;
    }

    QFuture<void> write(const BleDevice& device, const QString& service, const QString& characteristic,
                        const QByteArray& bytes, bool withoutResponse) override {
        // The table is filled by discoverServices. A device or service missing from it gives a
        // null pointer and is reported as a lost connection.
        QLowEnergyService* s = m_links.value(device.remoteId).services.value(service);
        if (!s) return failedFuture(bleError(QStringLiteral("Bluetooth connection lost")));
        const QLowEnergyCharacteristic c = s->characteristic(QBluetoothUuid(characteristic));
        if (!c.isValid()) return failedFuture(bleError(QStringLiteral("Bluetooth connection lost")));
        // The printer sends no confirmation in this mode, so the future is ready once Qt has the
        // bytes and says nothing about their arrival.
        if (withoutResponse) {
            s->writeCharacteristic(c, bytes, QLowEnergyService::WriteWithoutResponse);
            return readyFuture();
        }
        auto once = std::make_shared<Once<void>>();
        QFuture<void> future = once->promise->future();
        auto* guard = new QObject(s);
        // The handler does not look at which characteristic was written, so confirmed writes on
        // one service must wait for each other.
        connect(s, &QLowEnergyService::characteristicWritten, guard, [once, guard] {
            once->done();
            guard->deleteLater();
        });
        connect(s, &QLowEnergyService::errorOccurred, guard, [once, guard](QLowEnergyService::ServiceError e) {
            once->fail(QStringLiteral("Bluetooth write failed (error %1)").arg(int(e)));
            guard->deleteLater();
        });
        s->writeCharacteristic(c, bytes, QLowEnergyService::WriteWithResponse);
        return future;
    }

    QFuture<int> mtu(const BleDevice& device) override {
        const Link link = m_links.value(device.remoteId);
        // 23 is the ATT MTU that Bluetooth LE starts with, leaving 20 bytes of data after the
        // 3-byte write header.
        return readyFuture(link.controller ? link.controller->mtu() : 23);
    }

    QFuture<void> turnOn() override {
        QBluetoothLocalDevice& local = localDevice();
        // Without an adapter the base class answers, with its failed future.
        if (!local.isValid()) return BleClient::turnOn();
        // powerOn() returns nothing, so the ready future means only that it was asked for;
        // adapterState() tells whether it worked.
        local.powerOn();
        return readyFuture();
    }

private:
    // Made on first use: on Linux it asks the system's Bluetooth service.
    QBluetoothLocalDevice& localDevice() {
        if (!m_local) m_local = new QBluetoothLocalDevice(this);
        return *m_local;
    }

    QBluetoothLocalDevice* m_local = nullptr;
    QBluetoothDeviceDiscoveryAgent* m_agent = nullptr;
    QStringList m_filter;
    // Grows over all scans of this client, and a newer sighting replaces the older record of the
    // same id.
    QHash<QString, QBluetoothDeviceInfo> m_seen;
    QHash<QString, Link> m_links;
};

}  // namespace qt_ble_detail

// The fallback for clients that have no means of switching the adapter on.
QFuture<void> BleClient::turnOn() {
    return failedFuture<void>(qt_ble_detail::bleError(QStringLiteral("This computer cannot switch Bluetooth on")));
}

// Each call makes a separate client with its own links and scan results, so a device connected
// through one has no controller in another.
std::shared_ptr<BleClient> BleClient::system() { return std::make_shared<qt_ble_detail::QtBleClient>(); }
