#pragma once

#include "data/models/settings/online_page_settings.h"
#include "net/service_client.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class AppDatabase;
class DeviceService;
class Executor;
class StorageService;

// The client of the shop's online order page at the maker's service: publishes the page
// with its products, opens and closes it for orders, fetches the orders and changes an
// order's status. Every failure is an OnlineException. Keeps no state: the caller saves
// a published slug into the settings.
class OnlineShopService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* basePath = "/api/v1/device/shop";
    // The page carries at most this many products, the first that qualify.
    static constexpr int maxPageProducts = 3000;

    struct Published {
        int products = 0;
        QString slug;
    };
    struct Orders {
        QList<nlohmann::ordered_json> orders;  // the order objects, in the service's order
        QString serverTime;                    // "" when the reply has none
    };

    OnlineShopService(AppDatabase& db, StorageService& storage, DeviceService& device,
                      ServiceClient client = ServiceClient(),
                      ServiceTimeouts timeouts = ServiceTimeouts::both(std::chrono::seconds(15)),
                      QObject* parent = nullptr);

    // Publishes the whole page: the settings, the shop's name and phone and the products
    // (hiding those out of stock when the settings say so). The slug is the reply's (it
    // must be a usable address) or the settings' own when the reply has none.
    QFuture<Published> publish(const QString& name, const OnlinePageSettings& page, const QString& phone);
    // Sends the page's settings without products or phone (the open/closed switch).
    QFuture<void> setOpen(const QString& name, const OnlinePageSettings& page);
    // The orders since the cursor (all the service keeps for the shop when none).
    QFuture<Orders> orders(const std::optional<QString>& since);
    // Sets an order's status by its word; gives the order object the service returns.
    QFuture<nlohmann::ordered_json> setStatus(const QString& orderNo, const QString& statusWord);
    // The page's product items, built on the database thread.
    QFuture<nlohmann::ordered_json> pageProducts(bool hideOutOfStock);

    // The page's product items: {"id", "name", "price", "unit", "category", "inStock"} of
    // the first maxPageProducts products the online catalogue offers; out-of-stock ones
    // (stock tracked and at or below 0) left out when hidden.
    static nlohmann::ordered_json pageProducts(Executor& ex, bool hideOutOfStock);
    // The "page" object of a publish (with "phone" and "products") or of setOpen.
    static nlohmann::ordered_json pageObject(const QString& name, const OnlinePageSettings& page,
                                             const std::optional<QString>& phone,
                                             const std::optional<nlohmann::ordered_json>& products);

private:
    QFuture<nlohmann::ordered_json> post(const QString& path, const nlohmann::ordered_json& body);

    AppDatabase& m_db;
    StorageService& m_storage;
    DeviceService& m_device;
    ServiceClient m_client;
    ServiceTimeouts m_timeouts;
};
