/*
 * Builds the QR menu from the product table and sends it to the service. publish() runs in three
 * chained stages: read the dishes, get an address for each photo one at a time, then post the
 * whole menu with those addresses. The stages share one Run object, and photoStep() handles one
 * photo per call. Photo addresses are cached in the key-value store by dish key and file
 * signature, so an unchanged photo is not uploaded again. setState() posts to the same path but
 * leaves the items out.
 */
#include "online/menu_service.h"

#include "data/db/app_database.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "net/storage_service.h"
#include "online/online_calls.h"
#include "online/online_catalogue.h"
#include "online/online_exception.h"
#include "utils/futures.h"
#include "utils/json_read.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// The "menu" object: settings and shop, then, in a full publish, the phone and the items
// (and the slug only once the menu has one).
Json menuObject(const MenuPageSettings& menu, const QString& name, const std::optional<QString>& phone,
                const std::optional<Json>& items) {
    // Absent items mean a settings-only update; an empty array is still a full publish, of a menu
    // without dishes.
    Json o = Json::object();
    if (!items || !menu.slug.isEmpty()) o["slug"] = JsonRead::str(menu.slug);
    o["name"] = JsonRead::str(name);
    if (items) o["phone"] = JsonRead::str(phone.value_or(QString()));
    o["tagline"] = JsonRead::str(menu.tagline);
    o["address"] = JsonRead::str(menu.address);
    o["open"] = menu.open;
    o["tableOrders"] = menu.tableOrders;
    o["tables"] = menu.tables;
    if (items) o["items"] = *items;
    return o;
}

// Goes by the file name alone, in any letter case; any other suffix, or none, counts as JPEG.
QString menuPhotoType(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return QStringLiteral("image/png");
    if (suffix == QLatin1String("webp")) return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

// The address with a plain-http scheme made https; nothing else changes.
QString menuSecureUrl(QString url) {
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) url.replace(0, 4, QStringLiteral("https"));
    return url;
}

}  // namespace

// The working state of one publish. It is held by shared_ptr because the chained steps still use
// it after publish() has returned.
struct MenuService::Run {
    QList<MenuDish> shown;      // the dishes sent, in menu order
    QList<qsizetype> withPhoto; // indexes into shown of the dishes with a photo
    // Photo address by index into shown; a missing or empty entry means the dish is sent without a
    // photo.
    QHash<qsizetype, QString> photos;
    // Position in withPhoto of the next photo to handle, and so also the number already started.
    qsizetype next = 0;
    PhotoProgress onPhoto;
};

MenuService::MenuService(AppDatabase& db, StorageService& storage, DeviceService& device, const ProductImages& images,
                         ServiceClient client, ServiceTimeouts timeouts, QObject* parent)
    : QObject(parent),
      m_db(db),
      m_storage(storage),
      m_device(device),
      m_images(images),
      m_client(std::move(client)),
      m_timeouts(timeouts) {}

QList<MenuDish> MenuService::dishes(Executor& ex, const MenuPageSettings& menu) {
    struct Order {
        int position;
        QString name;  // lower case
        qsizetype rank;  // place in list order: the order of dishes of one name
        // Place in walked, so that sorting moves these small records and not whole dishes.
        qsizetype index;
    };
    // Room for every active product at once: growing lists of 100,000 dishes step by step
    // costs more than reading them.
    const qsizetype products = ProductRepository::count(ex);
    QList<MenuDish> walked;
    walked.reserve(products);
    std::vector<Order> order;
    order.reserve(std::size_t(products));
    // Every dish is read, so the table is read in stored order and sorted here.
    OnlineCatalogue::walk(ex, ListedOrder::stored, [&](const OnlineProduct& item) {
        const ListedProduct& p = item.product;
        // Must come before the append: walked.size() is then the index the dish is about to get.
        order.push_back({item.categoryPosition, p.name.toLower(), p.rank, walked.size()});
        walked.append(MenuDish{item.key, MenuProduct{p.id, p.name, p.price, p.imagePath}, item.category,
                               menu.vegOf(item.key), menu.soldOut.contains(item.key),
                               menu.hidden.contains(item.key) || menu.hiddenCategories.contains(item.category)});
        return true;
    });
    // std::sort is not stable, so the rank settles ties. "Tea" with rank 5 and "tea" with rank 2
    // in one category compare equal by name, and rank 2 comes first.
    std::sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
        if (a.position != b.position) return a.position < b.position;
        if (const int c = QString::compare(a.name, b.name); c != 0) return c < 0;
        return a.rank < b.rank;
    });
    QList<MenuDish> out;
    out.reserve(walked.size());
    // Each index occurs once in order, so no dish is moved from twice.
    for (const Order& o : order) out.append(std::move(walked[o.index]));
    return out;
}

QFuture<QList<MenuDish>> MenuService::dishes(const MenuPageSettings& menu) {
    // The menu is captured by value, as the caller's object may be gone when the job runs.
    return m_db.run([menu](Executor& ex) { return dishes(ex, menu); });
}

// Looks at the file's size and time without reading its content: 20480 bytes changed at
// 1700000000000 give "20480-1700000000000".
QString MenuService::photoSignature(const QString& path) {
    const QFileInfo info(path);
    return QString::number(info.size()) + QLatin1Char('-') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

QFuture<MenuService::Published> MenuService::publish(const MenuPageSettings& menu, const QString& name,
                                                     const QString& phone, PhotoProgress onPhoto) {
    auto run = std::make_shared<Run>();
    run->onPhoto = std::move(onPhoto);
    QFuture<void> photos = chainOn(this, dishes(menu), [this, run](const QList<MenuDish>& all) {
        for (const MenuDish& d : all) {
            if (d.hidden) continue;
            // Recorded before the append, when the size equals the dish's coming index. With A (no
            // photo), B (hidden) and C (photo), shown is A, C and withPhoto is 1.
            if (d.product.hasImage()) run->withPhoto.append(run->shown.size());
            run->shown.append(d);
        }
        return repeatWhile(this, [this, run] { return photoStep(run); });
    });
    // Starts after the photo stage, so run->photos is complete; a failure there skips the post,
    // and nothing is published.
    QFuture<Json> sent = chainOn(this, photos, [this, run, menu, name, phone] {
        Json items = Json::array();
        for (qsizetype i = 0; i < run->shown.size(); ++i) {
            const MenuDish& d = run->shown[i];
            Json item{{"id", JsonRead::str(d.id)},
                      {"name", JsonRead::str(d.product.name)},
                      {"price", double(d.product.price)},
                      {"category", JsonRead::str(d.category)},
                      {"veg", JsonRead::str(word(d.veg))},
                      {"soldOut", d.soldOut}};
            if (const QString photo = run->photos.value(i); !photo.isEmpty()) item["photo"] = JsonRead::str(photo);
            items.push_back(std::move(item));
        }
        return post(QStringLiteral("/publish"), Json{{"menu", menuObject(menu, name, phone, items)}});
    });
    return thenOn(this, sent, [run, slug = menu.slug](const Json& result) {
        const int count = int(run->shown.size());
        // Falls back to the number of dishes sent when the reply has no whole number under
        // "items".
        return Published{JsonRead::optWhole(JsonRead::field(result, "items")).value_or(count),
                         OnlineCalls::publishedSlug(result, slug)};
    });
}

// Handles one photo and gives true while more remain: with three photos the calls give true, true,
// false. The first check covers a menu without photos.
QFuture<bool> MenuService::photoStep(const std::shared_ptr<Run>& run) {
    if (run->next >= run->withPhoto.size()) return readyFuture(false);
    // next moves on before any work starts, so a dish that fails is not tried again in this run.
    const qsizetype index = run->withPhoto[run->next++];
    const int done = int(run->next);
    const int total = int(run->withPhoto.size());
    auto report = [run, done, total] {
        if (run->onPhoto) run->onPhoto(done, total);
        return done < total;
    };
    const MenuDish& dish = run->shown[index];
    const std::optional<QString> file = m_images.file(dish.product.imagePath);
    // A photo without a file still counts as done, so progress reaches the total.
    if (!file || !QFileInfo(*file).isFile()) return readyFuture(report());
    // The continuation takes the future itself, not its value, so that a failure arrives here and
    // result() rethrows it. OnlineException must be caught before the catch-all, which would
    // otherwise swallow it.
    return thenOn(this, photoUrl(dish.id, *file), [run, index, report](QFuture<QString> f) {
        try {
            run->photos.insert(index, f.result());
        } catch (const OnlineException&) {
            throw;  // the service refused or could not be reached: the publish ends
        } catch (...) {
            // This dish goes without its photo.
        }
        return report();
    });
}

// A store failure, damaged text or a value that is not an object all give an empty cache, which
// only costs new uploads.
Json MenuService::photoCache() {
    try {
        Json cache = JsonRead::decode(m_storage.getString(QString::fromLatin1(photoCacheKey)).value_or(QString()));
        if (cache.is_object()) return cache;
    } catch (const std::exception&) {
    }
    return Json::object();
}

void MenuService::cachePhoto(const QString& key, const QString& signature, const QString& url) {
    try {
        // Read again here, because the upload took time and the copy in photoUrl() may be out of
        // date. Saving after each photo means a publish that ends early keeps the addresses it
        // already got.
        Json cache = photoCache();
        cache[key.toStdString()] = Json{{"sig", JsonRead::str(signature)}, {"url", JsonRead::str(url)}};
        m_storage.saveString(QString::fromLatin1(photoCacheKey), JsonRead::encode(cache));
    } catch (const std::exception&) {
        // Not remembered: the photo is sent again at the next publish.
    }
}

QFuture<QString> MenuService::photoUrl(const QString& key, const QString& path) {
    const QString signature = photoSignature(path);
    const Json cache = photoCache();
    const Json& kept = JsonRead::field(cache, key.toStdString());
    if (JsonRead::field(kept, "sig") == JsonRead::str(signature)) {
        const std::optional<QString> url = JsonRead::textOnly(JsonRead::field(kept, "url"));
        // An empty cached address counts as none, so the photo is uploaded again.
        if (url && !url->isEmpty()) return readyFuture(*url);
    }
    // A file of exactly maxPhotoBytes is still sent.
    if (QFileInfo(path).size() > maxPhotoBytes) return readyFuture(QString());
    QFile file(path);
    // Not an OnlineException, so photoStep() lets the publish go on without this photo.
    if (!file.open(QIODevice::ReadOnly)) return failedFuture<QString>(std::make_exception_ptr(std::runtime_error("unreadable photo")));
    // One byte over the limit is enough to notice a file that has grown, without loading all of
    // it.
    const QByteArray bytes = file.read(maxPhotoBytes + 1);
    if (bytes.size() > maxPhotoBytes) return readyFuture(QString());  // grew since it was measured
    const Json body{{"id", JsonRead::str(key)},
                    {"type", JsonRead::str(menuPhotoType(path))},
                    {"data", bytes.toBase64().toStdString()}};
    return thenOn(this, post(QStringLiteral("/photo"), body), [this, key, signature](const Json& result) {
        const QString url = menuSecureUrl(JsonRead::text(JsonRead::field(result, "url")));
        cachePhoto(key, signature, url);
        return url;
    });
}

QFuture<Json> MenuService::setState(const MenuPageSettings& menu, const QString& name) {
    // Without items, menuObject() also leaves out the phone, and the slug while it is empty.
    return post(QStringLiteral("/publish"), Json{{"menu", menuObject(menu, name, std::nullopt, std::nullopt)}});
}

// Puts basePath before the path and passes on only the reply's result; a failed call stays a
// failed future.
QFuture<Json> MenuService::post(const QString& path, const Json& body) {
    return thenOn(this,
                  OnlineCalls::post(m_client, m_storage, m_device, QString::fromLatin1(basePath) + path, body, m_timeouts),
                  [](const OnlineReply& reply) { return reply.result; });
}
