/*
 * Talks to the service for the shop's online page: publishes the page with its products, sends its
 * settings alone, fetches orders and sets their status. Product rows are read in a database job
 * and chained into the post, so the network call waits for them. pageObject() shapes the body of
 * both page calls, told apart by whether products are given.
 */
#include "online/online_shop_service.h"

#include "data/db/app_database.h"
#include "net/service_envelope.h"
#include "online/online_calls.h"
#include "online/online_catalogue.h"
#include "online/online_exception.h"
#include "utils/futures.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;

OnlineShopService::OnlineShopService(AppDatabase& db, StorageService& storage, DeviceService& device,
                                     ServiceClient client, ServiceTimeouts timeouts, QObject* parent)
    : QObject(parent),
      m_db(db),
      m_storage(storage),
      m_device(device),
      m_client(std::move(client)),
      m_timeouts(timeouts) {}

Json OnlineShopService::pageProducts(Executor& ex, bool hideOutOfStock) {
    Json items = Json::array();
    OnlineCatalogue::walk(ex, ListedOrder::list, [&](const OnlineProduct& item) {
        // Checked before adding, so the list ends at maxPageProducts entries. Products hidden
        // below do not use up a place.
        if (items.size() >= std::size_t(maxPageProducts)) return false;
        const ListedProduct& p = item.product;
        // Tracked stock without a quantity counts as 0 and so as out of stock; 0.5 is in stock,
        // and so is an untracked product.
        const bool inStock = !p.trackStock || p.stockQty.value_or(0.0) > 0;
        if (hideOutOfStock && !inStock) return true;
        items.push_back(Json{{"id", JsonRead::str(item.key)},
                             {"name", JsonRead::str(p.name)},
                             {"price", double(p.price)},
                             {"unit", JsonRead::str(p.unit)},
                             {"category", JsonRead::str(item.category)},
                             {"inStock", inStock}});
        return true;
    });
    return items;
}

Json OnlineShopService::pageObject(const QString& name, const OnlinePageSettings& page,
                                   const std::optional<QString>& phone, const std::optional<Json>& products) {
    Json o = Json::object();
    // A full publish names the slug only once the page has one; the settings-only call
    // always does.
    if (!products || !page.slug.isEmpty()) o["slug"] = JsonRead::str(page.slug);
    o["name"] = JsonRead::str(name);
    // In a settings-only call phone and products are left out of the object, not sent empty.
    if (!products) {
        o["open"] = page.open;
        o["pickup"] = page.pickup;
        o["delivery"] = page.delivery;
        o["deliveryNote"] = JsonRead::str(page.deliveryNote);
        o["minOrder"] = double(page.minOrder);
        o["tagline"] = JsonRead::str(page.tagline);
        o["address"] = JsonRead::str(page.address);
        return o;
    }
    o["phone"] = JsonRead::str(phone.value_or(QString()));
    o["tagline"] = JsonRead::str(page.tagline);
    o["address"] = JsonRead::str(page.address);
    o["open"] = page.open;
    o["pickup"] = page.pickup;
    o["delivery"] = page.delivery;
    o["deliveryNote"] = JsonRead::str(page.deliveryNote);
    o["minOrder"] = double(page.minOrder);
    o["products"] = *products;
    return o;
}

// For the calls that need just the result; the HTTP status is dropped here.
QFuture<Json> OnlineShopService::post(const QString& path, const Json& body) {
    return thenOn(this,
                  OnlineCalls::post(m_client, m_storage, m_device, QString::fromLatin1(basePath) + path, body, m_timeouts),
                  [](const OnlineReply& reply) { return reply.result; });
}

QFuture<Json> OnlineShopService::pageProducts(bool hideOutOfStock) {
    // The flag is captured by value, as the job may run after this call has returned.
    return m_db.run([hideOutOfStock](Executor& ex) { return pageProducts(ex, hideOutOfStock); });
}

QFuture<OnlineShopService::Published> OnlineShopService::publish(const QString& name, const OnlinePageSettings& page,
                                                                 const QString& phone) {
    QFuture<Json> products = pageProducts(page.hideOutOfStock);
    // name, page and phone are copied into the callback, which runs once the products are listed,
    // when the caller's references may be gone. If the listing fails, nothing is posted.
    QFuture<Json> sent = chainOn(this, products, [this, name, page, phone](const Json& listed) {
        return post(QStringLiteral("/publish"), Json{{"page", pageObject(name, page, phone, listed)}});
    });
    // Keeps the slug the page had at the time of the call, for a reply that names none.
    return thenOn(this, sent, [slug = page.slug](const Json& result) {
        return Published{JsonRead::whole(JsonRead::field(result, "products"), 0),
                         OnlineCalls::publishedSlug(result, slug)};
    });
}

QFuture<void> OnlineShopService::setOpen(const QString& name, const OnlinePageSettings& page) {
    return thenOn(this, post(QStringLiteral("/publish"), Json{{"page", pageObject(name, page, std::nullopt, std::nullopt)}}),
                  [](const Json&) {});
}

QFuture<OnlineShopService::Orders> OnlineShopService::orders(const std::optional<QString>& since) {
    Json body = Json::object();
    // Without a cursor the key is left out, as on the controller's first poll.
    if (since) body["since"] = JsonRead::str(*since);
    // Calls OnlineCalls::post directly, since the error below needs the HTTP status that the
    // member post() drops.
    const QFuture<OnlineReply> sent = OnlineCalls::post(
        m_client, m_storage, m_device, QString::fromLatin1(basePath) + QStringLiteral("/orders"), body, m_timeouts);
    return thenOn(this, sent, [](const OnlineReply& reply) {
        const Json& list = JsonRead::field(reply.result, "orders");
        // A missing or null list means no orders; another type, such as an object, fails the call.
        // Entries in the list that are not objects are skipped.
        if (!list.is_array() && !list.is_null()) throw OnlineException(ServiceCalls::couldNotReach(reply.status));
        Orders out;
        if (list.is_array())
            for (const Json& order : list)
                if (order.is_object()) out.orders.append(order);
        // Empty when missing, and the controller's merge() then keeps its cursor.
        out.serverTime = JsonRead::text(JsonRead::field(reply.result, "serverTime"));
        return out;
    });
}

// The result is passed on unparsed; the controller's move() reads it as the updated order.
QFuture<Json> OnlineShopService::setStatus(const QString& orderNo, const QString& statusWord) {
    return post(QStringLiteral("/orders/status"),
                Json{{"orderNo", JsonRead::str(orderNo)}, {"status", JsonRead::str(statusWord)}});
}
