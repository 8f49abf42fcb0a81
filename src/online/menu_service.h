#pragma once

#include "data/models/settings/menu_page_settings.h"
#include "net/service_client.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

class AppDatabase;
class DeviceService;
class Executor;
class ProductImages;
class StorageService;

// What a dish shows of its product: name, price and photo.
struct MenuProduct {
    qint64 id = 0;  // the product's row id
    QString name;
    double price = 0;
    std::optional<QString> imagePath;  // file of the product's photo

    bool hasImage() const { return imagePath && !imagePath->isEmpty(); }
};

// One dish of the QR menu, made from a product; never stored.
struct MenuDish {
    QString id;  // the dish key
    MenuProduct product;
    QString category;  // "" for none or an unknown category
    MenuVeg veg = MenuVeg::none;
    bool soldOut = false;
    bool hidden = false;  // the dish or its category is hidden
};

// The client of the shop's QR menu at the maker's service: publishes the dishes with
// their photos, and the menu's open and table-ordering state. Every failure is an
// OnlineException. Keeps no state besides the photo cache in the key-value store: the
// caller saves a published slug into the settings.
class MenuService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* basePath = "/api/v1/device/menu";
    // Dish key to {"sig": "<size>-<modified ms>", "url"} of each photo sent.
    static constexpr const char* photoCacheKey = "menu_photos";
    // Photos larger than this (380 KiB) are never sent.
    static constexpr qint64 maxPhotoBytes = 389120;

    struct Published {
        int items = 0;
        QString slug;
    };
    // Called after each dish of the photo step with (done, total).
    using PhotoProgress = std::function<void(int done, int total)>;

    MenuService(AppDatabase& db, StorageService& storage, DeviceService& device, const ProductImages& images,
                ServiceClient client = ServiceClient(),
                ServiceTimeouts timeouts = ServiceTimeouts::both(std::chrono::seconds(20)), QObject* parent = nullptr);

    // The menu's dishes, hidden ones included (marked), in menu order.
    QFuture<QList<MenuDish>> dishes(const MenuPageSettings& menu);
    // Uploads the photos of the shown dishes that the service lacks (one after another,
    // in menu order), then publishes the whole menu. A refused photo upload ends the
    // publish with its failure; a photo that cannot be read only goes without.
    QFuture<Published> publish(const MenuPageSettings& menu, const QString& name, const QString& phone,
                               PhotoProgress onPhoto = {});
    // Publishes the menu's settings without touching its dishes; gives the result.
    QFuture<nlohmann::ordered_json> setState(const MenuPageSettings& menu, const QString& name);

    // Every dish the online catalogue offers, by category position (unknown categories
    // last), then by name in lower case.
    static QList<MenuDish> dishes(Executor& ex, const MenuPageSettings& menu);
    // "<size>-<last modified, ms since the epoch>" of a file.
    static QString photoSignature(const QString& path);

private:
    struct Run;

    QFuture<bool> photoStep(const std::shared_ptr<Run>& run);
    // The service's address of a dish photo: the cached one while the file is unchanged,
    // else uploaded ("" for a file too large to send).
    QFuture<QString> photoUrl(const QString& key, const QString& path);
    void cachePhoto(const QString& key, const QString& signature, const QString& url);
    nlohmann::ordered_json photoCache();
    QFuture<nlohmann::ordered_json> post(const QString& path, const nlohmann::ordered_json& body);

    AppDatabase& m_db;
    StorageService& m_storage;
    DeviceService& m_device;
    const ProductImages& m_images;
    ServiceClient m_client;
    ServiceTimeouts m_timeouts;
};
