#pragma once

#include "net/service_client.h"
#include "platform/file_picker.h"
#include "whatsapp/broadcast.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class DeviceService;
class StorageService;

// The credits and past broadcasts the service reports.
struct BroadcastOverview {
    QList<BroadcastRecord> broadcasts;
    int credits = 0;
};

// What the service did with a send.
struct BroadcastSent {
    int count = 0;     // people the broadcast goes to
    int credits = 0;   // messages left afterwards
    int optedOut = 0;  // people left out because they asked not to get messages
};

// Time-outs of the broadcast calls: connecting and the reply of every call wait
// `normal`, and so does sending a call's body, but for the upload of an attachment,
// which may take `uploadSend` to go out.
struct BroadcastTimeouts {
    std::chrono::milliseconds normal{20000};
    std::chrono::milliseconds uploadSend{120000};
};

// The app's side of broadcasts: the three calls to the service (overview, attachment
// upload, send), picking and shrinking an attachment, and the leads (people who are not
// customers yet) kept on this device only under "broadcast_leads". Holds the store and
// the device service and reads what it needs afresh for every call. Every failure is a
// BroadcastException; nothing is retried. Bodies carry customers' phones, so none is
// ever logged.
class BroadcastService {
public:
    static constexpr const char* overviewPath = "/api/v1/device/broadcast/overview";
    static constexpr const char* sendPath = "/api/v1/device/broadcast/send";
    static constexpr const char* mediaPath = "/api/v1/device/broadcast/media";
    static constexpr const char* leadsKey = "broadcast_leads";

    BroadcastService(StorageService& storage, DeviceService& device, FilePicker& picker,
                     ServiceClient client = ServiceClient(), BroadcastTimeouts timeouts = BroadcastTimeouts());

    QFuture<BroadcastOverview> overview();
    // All recipients go in one request, each call with a new "key"; the service decides
    // how many it takes.
    QFuture<BroadcastSent> send(BroadcastKind kind, const QString& line, bool malayalam,
                                const std::optional<BroadcastMedia>& media, const QList<BroadcastPerson>& recipients);
    QFuture<BroadcastMedia> uploadMedia(const BroadcastFile& file);
    // A photo (jpg, jpeg, png; shrunk on a worker) or a PDF (8 MiB at most); none when
    // nothing was picked.
    QFuture<std::optional<BroadcastFile>> pickFile(bool pdf);
    // Turns a picked file into an attachment: a PDF as it is, a photo shrunk.
    static QFuture<std::optional<BroadcastFile>> attach(const std::optional<PickedFile>& picked, bool pdf);

    // The stored leads; an unreadable list gives none. Never fails.
    QList<BroadcastPerson> leads();
    // Appends the people whose phone is a mobile number not yet in the list (trimmed
    // names, bare numbers); stores the list and gives how many were added.
    QFuture<int> addLeads(const QList<BroadcastPerson>& people);
    QFuture<void> clearLeads();

    // The file name as sent in the upload form: the last path component without quotes,
    // CR or LF.
    static QString formFileName(const QString& name);

private:
    nlohmann::ordered_json who();
    QFuture<nlohmann::ordered_json> post(const QString& path, const nlohmann::ordered_json& body);
    static nlohmann::ordered_json answer(const ServiceReply& reply);
    void saveLeads(const QList<BroadcastPerson>& list);

    StorageService& m_storage;
    DeviceService& m_device;
    FilePicker& m_picker;
    ServiceClient m_client;
    BroadcastTimeouts m_timeouts;
    std::unique_ptr<QObject> m_context;  // continuations run on the thread that made the service
};
