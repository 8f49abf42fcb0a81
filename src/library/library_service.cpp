/*
 * Talks to the product library and turns its replies into items, photo names and category ids.
 * Searches, packs and usage reports go through post, which adds the device's credential, unwraps
 * the reply and turns the failures it handles into a LibraryException with a sentence for the
 * user. Pictures take another path: a plain GET to the picture's own host, then into the photo
 * store. Usage reports and pictures are extras, so their request failures are swallowed, while
 * searches and packs pass theirs on through the future.
 */
#include "library/library_service.h"

#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "net/device_service.h"
#include "net/service_envelope.h"
#include "net/shop_id.h"
#include "platform/web_pictures.h"
#include "utils/futures.h"
#include "utils/json_read.h"


namespace {

using Json = nlohmann::ordered_json;

// Reads one item leniently, so that a missing optional detail does not cost the whole product.
LibraryItem libraryItemOf(const Json& o) {
    const auto text = [&](std::string_view key, const QString& fallback = {}) {
        return JsonRead::text(JsonRead::field(o, key), fallback);
    };
    const auto real = [&](std::string_view key) -> std::optional<double> {
        const Json& v = JsonRead::field(o, key);
        // A number sent as text, such as "18", counts as none. None and 0 stay distinct: a GST
        // rate of 0 is kept as a real rate.
        if (!v.is_number()) return std::nullopt;
        const double d = v.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    };
    LibraryItem item;
    item.id = text("id");
    item.name = text("name");
    item.nameMl = text("nameMl");
    item.brand = text("brand");
    item.category = text("category");
    // The fallback is repeated here because the assignment would otherwise overwrite the struct's
    // default unit with an empty text.
    item.unit = text("unit", QStringLiteral("pc"));
    item.barcode = text("barcode");
    item.hsn = text("hsn");
    item.gstRate = real("gstRate");
    item.mrp = real("mrp");
    item.imageUrl = text("imageUrl");
    return item;
}

// The items of a result: objects only, named ones only, in the reply's order.
QList<LibraryItem> libraryItemsOf(const Json& result) {
    QList<LibraryItem> out;
    if (!result.is_array()) return out;
    for (const Json& e : result) {
        if (!e.is_object()) continue;
        LibraryItem item = libraryItemOf(e);
        if (!item.name.isEmpty()) out.append(std::move(item));
    }
    return out;
}

}  // namespace

QString LibraryService::noInternetMessage() {
    return QStringLiteral("No internet. The product library needs the internet.");
}

QString LibraryService::notUnderstoodMessage() {
    return QStringLiteral("The library sent a reply this app could not understand. Try again later.");
}

// Storage, device and photos are held by reference and must outlive the service. The client serves
// post only, while the timeouts also apply to picture downloads.
LibraryService::LibraryService(StorageService& storage, DeviceService& device, const ProductImages& photos,
                               ServiceClient client, ServiceTimeouts timeouts)
    : m_storage(storage), m_device(device), m_photos(photos), m_client(std::move(client)), m_timeouts(timeouts) {}

QFuture<Json> LibraryService::post(const char* path, const Json& own) {
    Json body;
    try {
        body = ServiceCalls::deviceBody(m_storage, m_device);
    } catch (const ServiceError& e) {
        // Delivered as a failed future rather than thrown, so callers handle a missing credential
        // in the same place as a failed request.
        return failedFuture<Json>(std::make_exception_ptr(LibraryException(e.message())));
    }
    // Written after the credential, so a key present in both takes the call's value.
    for (const auto& [key, value] : own.items()) body[key] = value;
    const QFuture<ServiceReply> sent = m_client.send(ServiceCalls::jsonPost(QString::fromLatin1(path), body, m_timeouts));
    const QFuture<Json> read = thenHere(sent, [](const ServiceReply& reply) -> Json {
        // Checked before the envelope is read, so an oversized reply is reported as not understood
        // whatever its status.
        if (reply.tooLarge) throw LibraryException(notUnderstoodMessage());
        const ServiceEnvelope envelope = ServiceEnvelope::read(reply);
        if (envelope.isValid()) return envelope.rawResult();
        const QStringList messages = envelope.errorMessages();
        // The service's own messages come first, joined into one line; only without them does the
        // user see the general sentence with the status, such as (503).
        if (!messages.isEmpty()) throw LibraryException(messages.join(QLatin1Char(' ')));
        throw LibraryException(
            QStringLiteral("The library is not available right now (%1).").arg(reply.status));
    });
    // Handles only the unreachable case; a LibraryException thrown above keeps its own message.
    return recoverHere(read, [](const ServiceUnreachable&) -> Json { throw LibraryException(noInternetMessage()); });
}

// Blank words are not held back: they are sent as an empty query.
QFuture<QList<LibraryItem>> LibraryService::search(const QString& text) {
    return thenHere(post(searchPath, Json{{"q", JsonRead::str(text.trimmed())}}),
                    [](const Json& result) { return libraryItemsOf(result); });
}

// Uses the search path with a barcode key in place of the words. When several items come back, the
// reply's order decides.
QFuture<std::optional<LibraryItem>> LibraryService::byBarcode(const QString& barcode) {
    return thenHere(post(searchPath, Json{{"barcode", JsonRead::str(barcode.trimmed())}}),
                    [](const Json& result) -> std::optional<LibraryItem> {
                        const QList<LibraryItem> items = libraryItemsOf(result);
                        if (items.isEmpty()) return std::nullopt;
                        return items.first();
                    });
}

// The kind asked for is captured by value, because the reply is read after this call has returned.
QFuture<QPair<QString, QList<LibraryItem>>> LibraryService::pack(const std::optional<QString>& shopType) {
    Json own = Json::object();
    if (shopType) own["shopType"] = JsonRead::str(*shopType);
    return thenHere(post(packPath, own), [shopType](const Json& result) {
        const Json& kind = JsonRead::field(result, "shopType");
        // With no kind in the reply, asking for "bakery" gives "bakery" and asking for none gives
        // "grocery".
        const QString type =
            kind.is_null() ? shopType.value_or(QStringLiteral("grocery")) : JsonRead::text(kind);
        return qMakePair(type, libraryItemsOf(JsonRead::field(result, "products")));
    });
}

QFuture<void> LibraryService::used(const QStringList& ids) {
    Json list = Json::array();
    for (const QString& id : ids)
        if (!id.trimmed().isEmpty()) list.push_back(JsonRead::str(id));
    // Both cases complete at once without a request.
    if (list.empty() || ShopId::get(m_storage).isEmpty()) return readyFuture();
    return recoverHere(thenHere(post(usedPath, Json{{"ids", list}}), [](const Json&) {}), [] {});
}

QFuture<std::optional<QString>> LibraryService::downloadImage(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // The photo store is prepared only once the address has passed, and a refusal by either gives
    // none without a request.
    if (!WebPictures::allowed(url) || !m_photos.init()) return readyFuture(std::optional<QString>());
    ServiceRequest get;
    get.method = "GET";
    QString path = url.path(QUrl::FullyEncoded);
    // An address with only a host has an empty path, but an HTTP request needs at least a slash.
    if (path.isEmpty()) path = QStringLiteral("/");
    // The query belongs to the request target: path /p/1.jpg with query w=200 is asked for as
    // /p/1.jpg?w=200.
    if (url.hasQuery()) path += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    get.path = path;
    get.timeouts = m_timeouts;
    get.maxReplyBytes = maxPictureBytes;
    const ServiceClient host(url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment));
    // The callback holds the photo store, not this service, so the store must still exist when the
    // reply arrives.
    const ProductImages* photos = &m_photos;
    // Taken from the path alone, so a query after the file name does not end up in the extension.
    const QString extension = ProductImages::extensionOf(url.path());
    const QFuture<std::optional<QString>> stored =
        thenHere(host.send(get), [photos, extension](const ServiceReply& reply) -> std::optional<QString> {
            // Keeps error pages, oversized replies and empty bodies out of the photo store.
            if (reply.status != 200 || reply.tooLarge || reply.body.isEmpty()) return std::nullopt;
            return photos->store(reply.body, extension);
        });
    return recoverHere(stored, [] { return std::optional<QString>(); });
}

// Looks in the cache, then among the shop's categories, and creates one only when both miss. "
// Snacks " is saved as "Snacks" under the key "snacks", so a later "SNACKS" gets the same id.
std::optional<qint64> LibraryService::categoryId(Executor& ex, const QString& name, QHash<QString, qint64>* cache) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString key = trimmed.toLower();
    if (cache) {
        // A cached id is returned without asking the database, so a cache must not outlive a
        // rollback or the deletion of its categories.
        if (const auto it = cache->constFind(key); it != cache->cend()) return *it;
    }
    std::optional<qint64> id;
    for (const Category& c : ProductRepository::categories(ex)) {
        // Stored names are trimmed and lower-cased like the key; among duplicates the first one
        // listed wins.
        if (c.id && c.name.trimmed().toLower() == key) {
            id = c.id;
            break;
        }
    }
    if (!id) id = ProductRepository::saveCategory(ex, Category{std::nullopt, trimmed, 0});
    if (cache) cache->insert(key, *id);
    return id;
}
