/*
 * Makes the broadcast calls to the service, prepares attachments and keeps the leads in the
 * device's store. overview() and send() go through post(), which adds the ids from who() to the
 * body; uploadMedia() sends the same ids as form fields. Both ways read the reply with answer()
 * and turn an unreachable service into a sentence for the user. An attachment passes from
 * pickFile() through attach() to uploadMedia(), whose result the caller hands to send(). The lead
 * methods do their work before they return, so their futures are already finished.
 */
#include "whatsapp/broadcast_service.h"

#include "net/device_service.h"
#include "net/service_envelope.h"
#include "net/shop_id.h"
#include "net/storage_service.h"
#include "utils/futures.h"
#include "utils/json_read.h"
#include "whatsapp/wa_outbox.h"

#include <QSet>
#include <chrono>

using Json = nlohmann::ordered_json;

namespace {

QString broadcastNoInternet() { return QStringLiteral("No internet. Connect and try again."); }

int broadcastCount(const Json& result, std::string_view key) { return JsonRead::whole(JsonRead::field(result, key), 0); }

// "bc-" and the time in microseconds; never the same twice in one run, even within one
// microsecond.
std::string broadcastKey() {
    static qint64 last = 0;
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // Takes the clock, or one more than the last key when the clock has not moved past it. After
    // 1000, a clock still at 1000 gives 1001, and one set back to 900 then gives 1002. The static
    // value has no lock, so keys must be made one at a time.
    last = std::max(now, last + 1);
    return "bc-" + std::to_string(last);
}

}  // namespace

// The store, the device service and the picker are held by reference and must outlive this object.
// The context object belongs to the thread that runs this constructor, which is what brings
// pickFile()'s continuation back to it.
BroadcastService::BroadcastService(StorageService& storage, DeviceService& device, FilePicker& picker,
                                   ServiceClient client, BroadcastTimeouts timeouts)
    : m_storage(storage),
      m_device(device),
      m_picker(picker),
      m_client(std::move(client)),
      m_timeouts(timeouts),
      m_context(std::make_unique<QObject>()) {}

// Throws directly when there is no shop id, so post() and uploadMedia() call it inside a try and
// hand the failure on as a future.
Json BroadcastService::who() {
    const QString shop = ShopId::get(m_storage);
    if (shop.isEmpty()) throw BroadcastException(ServiceCalls::notSetUpMessage());
    return Json{{"tenantId", JsonRead::str(shop)}, {"deviceId", JsonRead::str(m_device.identity().deviceId)}};
}

// Called from continuations, where the exception becomes the failure of the future the caller
// holds.
Json BroadcastService::answer(const ServiceReply& reply) {
    const ServiceEnvelope envelope = ServiceEnvelope::read(reply);
    if (!envelope.isValid()) throw BroadcastException(envelope.failureMessage());
    return envelope.result();
}

QFuture<Json> BroadcastService::post(const QString& path, const Json& body) {
    Json full;
    try {
        full = who();
    } catch (...) {
        // failedFuture() takes no argument and is called inside a catch block, where the exception
        // to carry is still the current one.
        return failedFuture<Json>();
    }
    // The ids come first and win: a body member with the same name as one of them is left out.
    for (const auto& [member, value] : body.items())
        if (!full.contains(member)) full[member] = value;
    const ServiceRequest request =
        ServiceCalls::jsonPost(path, full, ServiceTimeouts::both(m_timeouts.normal));
    const QFuture<Json> read = thenHere(m_client.send(request), [](const ServiceReply& reply) { return answer(reply); });
    // The handler takes ServiceUnreachable only, so a refusal worded by answer() is not replaced
    // by the no-internet sentence.
    return recoverHere(read, [](const ServiceUnreachable&) -> Json { throw BroadcastException(broadcastNoInternet()); });
}

QFuture<BroadcastOverview> BroadcastService::overview() {
    return thenHere(post(QString::fromLatin1(overviewPath), Json::object()), [](const Json& result) {
        BroadcastOverview o;
        o.credits = broadcastCount(result, "credits");
        const Json& list = JsonRead::field(result, "broadcasts");
        // A reply whose "broadcasts" is not an array gives an empty history, and an entry that is
        // not an object is passed over, so one bad entry does not cost the user the whole
        // overview.
        if (list.is_array())
            for (const Json& v : list)
                if (v.is_object()) o.broadcasts.append(BroadcastRecord::fromJson(v));
        return o;
    });
}

QFuture<BroadcastSent> BroadcastService::send(BroadcastKind kind, const QString& line, bool malayalam,
                                              const std::optional<BroadcastMedia>& media,
                                              const QList<BroadcastPerson>& recipients) {
    // Recipients go out as given, with no check for repeats or bad numbers here; the audience
    // lists already hold one person per phone.
    Json people = Json::array();
    for (const BroadcastPerson& p : recipients) people.push_back(p.toJson());
    Json body{{"key", broadcastKey()},
              {"template", JsonRead::str(BroadcastKinds::templateCode(kind))},
              {"lang", malayalam ? "ml" : "en"},
              {"line", JsonRead::str(line.trimmed())},
              {"recipients", std::move(people)}};
    // The member is present only when there is an attachment; otherwise it is left out rather than
    // sent as null.
    if (media) body["media"] = media->toJson();
    return thenHere(post(QString::fromLatin1(sendPath), body), [](const Json& result) {
        return BroadcastSent{broadcastCount(result, "count"), broadcastCount(result, "credits"),
                             broadcastCount(result, "optedOut")};
    });
}

// Backslashes become slashes first, so one split serves both kinds of path. Quotes and line breaks
// go because the name is placed inside a quoted form header, which they would end early. For
// example, C:\Bills\may "sale".pdf becomes may sale.pdf.
QString BroadcastService::formFileName(const QString& name) {
    QString base = name;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1);
    base.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return base;
}

QFuture<BroadcastMedia> BroadcastService::uploadMedia(const BroadcastFile& file) {
    Json id;
    try {
        id = who();
    } catch (...) {
        return failedFuture<BroadcastMedia>();
    }
    ServiceRequest request;
    request.path = QString::fromLatin1(mediaPath);
    // The two id fields carry no file name or type. The file's type follows the pdf flag and not
    // its name, since a picked PNG is a JPEG by now but still has its old name.
    request.form = {{"tenantId", {}, {}, JsonRead::text(id["tenantId"]).toUtf8()},
                    {"deviceId", {}, {}, JsonRead::text(id["deviceId"]).toUtf8()},
                    {"file", formFileName(file.name), file.pdf ? "application/pdf" : "image/jpeg", file.bytes}};
    request.timeouts = {m_timeouts.normal, m_timeouts.normal, m_timeouts.uploadSend};
    // Copied because the reply arrives after this method has returned, when the caller's file may
    // be gone. It is the fallback when the reply gives no file name.
    const QString name = file.name;
    const QFuture<BroadcastMedia> read = thenHere(m_client.send(request), [name](const ServiceReply& reply) {
        const Json result = answer(reply);
        return BroadcastMedia{JsonRead::text(JsonRead::field(result, "url")),
                              JsonRead::text(JsonRead::field(result, "type")),
                              JsonRead::text(JsonRead::field(result, "filename"), name)};
    });
    return recoverHere(read,
                       [](const ServiceUnreachable&) -> BroadcastMedia { throw BroadcastException(broadcastNoInternet()); });
}

namespace {

QString pdfTooBig() { return QStringLiteral("That PDF is too big (8 MB at most)."); }

}  // namespace

QFuture<std::optional<BroadcastFile>> BroadcastService::pickFile(bool pdf) {
    const QString title = pdf ? QStringLiteral("Choose the PDF") : QStringLiteral("Choose the photo");
    const QStringList extensions = pdf ? QStringList{QStringLiteral("pdf")}
                                       : QStringList{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    // A PDF above the limit is not read. chainOn: a photo is shrunk on a pool thread.
    const qint64 limit = pdf ? Broadcasts::maxPdfBytes : FilePicker::defaultMaxBytes;
    // The continuation takes the future itself rather than its value, so that it also runs after a
    // failed pick and can reword a file that is too large.
    return chainOn(m_context.get(), m_picker.pick(title, extensions, limit),
                   [pdf](QFuture<std::optional<PickedFile>> picked) {
                       try {
                           // The pick is already over here, so this does not block; it rethrows
                           // the failure, if there was one.
                           picked.waitForFinished();
                       } catch (const FileTooLarge&) {
                           if (pdf) throw BroadcastException(pdfTooBig());
                           throw BroadcastException(QStringLiteral("That photo is too big to send."));
                       }
                       // result() needs a result to give, so a cancelled or empty pick is turned
                       // into none first.
                       return attach(picked.isCanceled() || picked.resultCount() == 0 ? std::nullopt : picked.result(),
                                     pdf);
                   });
}

QFuture<std::optional<BroadcastFile>> BroadcastService::attach(const std::optional<PickedFile>& picked, bool pdf) {
    using Result = std::optional<BroadcastFile>;
    // An empty file counts as nothing picked, not as an error.
    if (!picked || picked->bytes.isEmpty()) return readyFuture(Result());
    if (pdf) {
        // Checked here as well because attach() can be called with a file that did not come
        // through pickFile(). Exactly 8,388,608 bytes still pass; one more fails.
        if (picked->bytes.size() > Broadcasts::maxPdfBytes) {
            try {
                // Thrown and caught at once, so that failedFuture() has a current exception to
                // carry.
                throw BroadcastException(pdfTooBig());
            } catch (...) {
                return failedFuture<Result>();
            }
        }
        return readyFuture(Result(BroadcastFile{picked->bytes, picked->name, true}));
    }
    const QString name = picked->name;
    // One task: a continuation attached here could race the pool thread finishing it.
    return inBackground([bytes = picked->bytes, name]() -> Result {
        const std::optional<QByteArray> jpeg = Broadcasts::shrinkPhoto(bytes);
        // None would mean that nothing was picked, so an unreadable picture has to fail instead.
        if (!jpeg) throw BroadcastException(QStringLiteral("That photo could not be read."));
        return BroadcastFile{*jpeg, name, false};
    });
}

QList<BroadcastPerson> BroadcastService::leads() {
    QList<BroadcastPerson> list;
    try {
        // A store without the key reads as an empty list.
        const Json v = JsonRead::decode(m_storage.getString(QString::fromLatin1(leadsKey)).value_or(QStringLiteral("[]")));
        if (!v.is_array()) return {};
        for (const Json& p : v)
            if (p.is_object())
                list.append({JsonRead::text(JsonRead::field(p, "name")), JsonRead::text(JsonRead::field(p, "phone"))});
    } catch (const std::exception&) {
        // Entries read before the failure are dropped too: the caller gets the whole list or
        // nothing.
        return {};
    }
    return list;
}

// Replaces the whole stored list, so a caller that adds to it must pass the old leads along.
void BroadcastService::saveLeads(const QList<BroadcastPerson>& list) {
    Json array = Json::array();
    for (const BroadcastPerson& p : list) array.push_back(p.toJson());
    m_storage.saveString(QString::fromLatin1(leadsKey), JsonRead::encode(array));
}

QFuture<int> BroadcastService::addLeads(const QList<BroadcastPerson>& people) {
    try {
        QList<BroadcastPerson> list = leads();
        QSet<QString> phones;
        for (const BroadcastPerson& p : list) phones.insert(p.phone);
        int added = 0;
        for (const BroadcastPerson& p : people) {
            const std::optional<QString> phone = cleanMobile(p.phone);
            if (!phone || phones.contains(*phone)) continue;
            // Recording the phone at once also catches repeats within the incoming people: two
            // rows with the same new number add one lead, under the first row's name. A lead
            // already stored keeps its name.
            phones.insert(*phone);
            list.append({p.name.trimmed(), *phone});
            ++added;
        }
        // Saved before the count is reported, so a store that throws gives a failed future and not
        // a number of leads that were never kept.
        saveLeads(list);
        return readyFuture(added);
    } catch (...) {
        return failedFuture<int>();
    }
}

QFuture<void> BroadcastService::clearLeads() {
    try {
        saveLeads({});
        return readyFuture();
    } catch (...) {
        return failedFuture();
    }
}
