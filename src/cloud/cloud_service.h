#pragma once

#include "net/service_client.h"
#include "utils/user_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class CloudTokenStore;
class DeviceService;
class StorageService;

// The one failure of the cloud client: a sentence for the user and a status, the HTTP
// status of the reply, 0 when the service could not be reached, 401 when this device
// must sign in again, 400 when the shop has no Shop ID.
class CloudException : public UserError {
public:
    CloudException(int status, QString message) : UserError(std::move(message)), m_status(status) {}
    int status() const { return m_status; }
    // "<message> (<status>)", for a screen that shows the failure as a whole.
    QString text() const;

private:
    int m_status;
};

// One file of the shop's cloud folder, as a listing or an upload reports it.
struct CloudFileInfo {
    QString id;
    QString name;
    QDateTime modifiedAt;  // local time
    qint64 size = 0;

    // "id" and "name" as text ("" when absent); "modifiedAt" ISO-8601 converted to local
    // time (now when absent or unreadable); "size" truncated to a whole number (0 when
    // absent or not a number).
    static CloudFileInfo fromJson(const nlohmann::ordered_json& obj, const QDateTime& now);
};

// The client of the maker's cloud file service under "/api/v1/device/cloud": a flat
// folder of files per shop, the owner summary and the sign-in by a WhatsApp code. Every
// call but the two sign-in calls carries the shop id, this computer's machine id and the
// stored token; a reply of 401 removes the token. A 2xx reply counts only when it is the
// service's envelope with "isValid" true (a read: the file's bytes), and an upload only
// when its result names the file stored; anything else fails with status 500 and
// noAnswerMessage(), so that nothing is taken as done that the service did not do. Each
// call builds its own connection; none is retried. Every call fails only with
// CloudException, except faults that are not the service's (the token store's own
// errors), which pass unchanged.
class CloudService {
public:
    static constexpr const char* basePath = "/api/v1/device/cloud";
    static ServiceTimeouts defaultTimeouts() { return {std::chrono::seconds(15), std::chrono::seconds(90)}; }
    // The sign-in's two small calls wait no longer than this for the connection or the
    // reply, as the service's other small calls.
    static constexpr std::chrono::seconds smallCallLimit{15};
    // The largest file a read takes (a snapshot of a big shop, compressed).
    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;

    // smallLimit: the sign-in calls' limit (smallCallLimit; tests shorten it).
    CloudService(StorageService& storage, DeviceService& device, CloudTokenStore& token, ServiceClient client = {},
                 ServiceTimeouts timeouts = defaultTimeouts(), std::chrono::milliseconds smallLimit = smallCallLimit);

    // All files, or those whose name begins with prefix, or the file of exactly that name.
    QFuture<QList<CloudFileInfo>> listFiles(const std::optional<QString>& prefix = std::nullopt,
                                            const std::optional<QString>& name = std::nullopt);
    QFuture<QByteArray> readFile(const QString& id);
    QFuture<CloudFileInfo> putFile(const QString& name, const QByteArray& bytes, const QString& mime);
    // The same upload, only when no file of that name is there ("If-None-Match: *"); the
    // service refuses it with status 412 when one is.
    QFuture<CloudFileInfo> createFile(const QString& name, const QByteArray& bytes, const QString& mime);
    QFuture<CloudFileInfo> updateFile(const QString& id, const QByteArray& bytes);
    QFuture<void> deleteFile(const QString& id);
    QFuture<void> putSummary(const nlohmann::ordered_json& summary, const QString& appVersion);
    // Asks for a sign-in code on WhatsApp; completes with the number it went to as the
    // service shows it ("" when it shows none).
    QFuture<QString> requestCode(const std::optional<QString>& mobile = std::nullopt);
    // Checks the code (trimmed) and stores the token the service gives.
    QFuture<void> verify(const QString& code);
    // True when a token is stored.
    QFuture<bool> joined();

    static QString noInternetMessage();
    static QString signInMessage();
    static QString noAnswerMessage();
    // "zarvel Cloud did not answer (<status>). Please try again."
    static QString failedMessage(int status);
    // The status of a create refused because the name is taken.
    static constexpr int nameTaken = 412;

private:
    struct Call;
    QFuture<CloudFileInfo> upload(const QString& name, const QByteArray& bytes, const QString& mime, bool onlyNew);
    QFuture<ServiceReply> send(Call call);
    ServiceRequest request(const Call& call) const;

    StorageService& m_storage;
    DeviceService& m_device;
    CloudTokenStore& m_token;
    ServiceClient m_client;
    ServiceTimeouts m_timeouts;
    std::chrono::milliseconds m_smallLimit;
    // Expires with the service: a call's later steps (after the token, after the headers)
    // stop there when the shop's container, and this service with it, is gone meanwhile.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
