#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

enum class BleAdapterState { unknown, unavailable, unauthorized, turningOn, on, turningOff, off };
enum class BleConnection { disconnected, connecting, connected, disconnecting };

// "disconnected", "connecting", …: how a failure names a device's state.
QString toText(BleConnection state);

// A Bluetooth LE device; its remote id (the address text) names it.
struct BleDevice {
    QString remoteId;
    QString name;
};

struct BleCharacteristic {
    QString uuid;
    bool write = false;
    bool writeWithoutResponse = false;
};

struct BleGattService {
    QString uuid;
    QList<BleCharacteristic> characteristics;
};

// What the print service needs of the computer's Bluetooth LE: the adapter, the devices
// connected now, scans, connections, services and writes. Every operation completes or
// fails through its future; a failure's text names its kind ("timeout", "connection",
// "Bluetooth permission denied") so that the caller can judge a retry.
class BleClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QFuture<BleAdapterState> adapterState() = 0;
    virtual QFuture<QList<BleDevice>> connectedDevices() = 0;
    // Starts a scan that ends by itself after `limit`, optionally for the given remote
    // ids only; results come through scanResults(). Completes once the scan runs.
    virtual QFuture<void> startScan(std::chrono::milliseconds limit, const QStringList& remoteIds = {}) = 0;
    virtual QFuture<void> stopScan() = 0;
    virtual bool scanning() const = 0;
    // The device's connection state now (the first value of its state stream).
    virtual QFuture<BleConnection> connectionState(const BleDevice& device) = 0;
    virtual QFuture<void> connectDevice(const BleDevice& device, std::chrono::milliseconds timeout) = 0;
    virtual QFuture<void> disconnectDevice(const BleDevice& device) = 0;
    virtual QFuture<QList<BleGattService>> discoverServices(const BleDevice& device) = 0;
    virtual QFuture<void> write(const BleDevice& device, const QString& service, const QString& characteristic,
                                const QByteArray& bytes, bool withoutResponse) = 0;
    virtual QFuture<int> mtu(const BleDevice& device) = 0;
    // Asks the computer to switch its adapter on; fails where that cannot be done from
    // here (the person then turns it on in the system's settings). The default fails.
    virtual QFuture<void> turnOn();

    // The computer's Bluetooth LE through Qt Bluetooth.
    static std::shared_ptr<BleClient> system();

signals:
    void scanResults(const QList<BleDevice>& batch);
    void connectionChanged(const QString& remoteId, BleConnection state);
};
