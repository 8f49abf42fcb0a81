#pragma once

#include "net/device_service.h"
#include "net/service_client.h"
#include "net/storage_service.h"
#include "platform/network_status.h"
#include "platform/share_sheet.h"
#include "platform/share_sink.h"
#include "platform/url_opener.h"
#include "standin/standin.h"
#include "support/await.h"
#include "support/fake_platform.h"
#include "utils/clock.h"
#include "utils/futures.h"
#include "utils/user_error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

// The sentence of the UserError a future fails with; "" when it succeeds. Any other
// failure propagates.
template <class T>
QString failureOf(QFuture<T> future) {
    try {
        awaitFuture(future);
    } catch (const UserError& e) {
        return e.message();
    }
    return {};
}

// The shop registered with the stand-in, and its mobile number.
inline const QString kStandInShop = QStringLiteral("shop-1");
inline const QString kStandInMobile = QStringLiteral("+91 98470 12345");

// The stand-in service on a free loopback port, its state in a temporary folder, with
// one registered shop.
class StandInFixture {
public:
    explicit StandInFixture(std::function<QDateTime()> clock = {});

    standin::StandIn& server() { return *m_server; }
    QUrl url() const { return m_server->url(); }
    ServiceClient client() const { return ServiceClient(url()); }
    // The JSON body of the only request to path (fails the test otherwise).
    nlohmann::ordered_json onlyBody(const QString& path);
    // The last owner-PIN reset code the stand-in "sent on WhatsApp" (read from its log).
    QString lastResetCode() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<standin::StandIn> m_server;
};

// A device of a shop: key-value store in a temporary folder, a fake platform and the
// device service over them.
struct ServiceDevice {
    QTemporaryDir dir;
    StorageService storage{dir.path()};
    FakePlatform platform;
    DeviceService device{storage, platform};

    ServiceDevice() { platform.version = QStringLiteral("2.3.0"); }
    void setShop(const QString& id = kStandInShop) { storage.saveString(QStringLiteral("tenant_id"), id); }
    QString deviceId() { return device.identity().deviceId; }
};

// A clock the test moves.
struct ManualClock {
    QDateTime now = QDateTime(QDate(2025, 1, 15), QTime(10, 0), Qt::LocalTime);
    Clock clock() {
        return [this] { return now; };
    }
};

class RecordingUrlOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool result = true;
    bool throws = false;
    bool open(const QUrl& url) override {
        opened.append(url);
        if (throws) throw std::runtime_error("no handler");
        return result;
    }
};

class RecordingShareSheet : public ShareSheet {
public:
    struct Shared {
        QString text;
        QString subject;
    };
    QList<Shared> shared;
    bool fails = false;
    QFuture<bool> share(const QString& text, const QString& subject) override;
};

class RecordingShareSink : public ShareSink {
public:
    struct Shared {
        SharedFile file;
        QString text;
        QString subject;
    };
    QList<Shared> shared;
    QFuture<void> shareFile(const SharedFile& file, const QString& text, const QString& subject) override {
        shared.append({file, text, subject});
        return readyFuture();
    }
};

// A share sink that keeps each file's bytes as they were when shared, or fails.
class FileShareSink : public ShareSink {
public:
    struct Shared {
        SharedFile file;
        QString text;
        QByteArray bytes;
    };
    QList<Shared> shared;
    bool fails = false;
    QFuture<void> shareFile(const SharedFile& file, const QString& text, const QString&) override {
        if (fails) return failedFuture(std::make_exception_ptr(UserError(QStringLiteral("The share sheet is not there."))));
        QFile f(file.path);
        f.open(QIODevice::ReadOnly);
        shared.append({file, text, f.readAll()});
        return readyFuture();
    }
};

class FakeNetworkStatus : public NetworkStatus {
public:
    bool isOffline = false;
    bool offline() const override { return isOffline; }
};

// A loopback port that nothing listens on (bound, then released).
quint16 closedLoopbackPort();
