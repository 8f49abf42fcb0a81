#pragma once

#include "net/service_client.h"
#include "utils/user_error.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class DeviceService;
class Executor;
class ProductImages;
class StorageService;

// One product of the maker's library of common products.
struct LibraryItem {
    QString id;
    QString name;
    QString nameMl;
    QString brand;
    QString category;
    QString unit = QStringLiteral("pc");
    QString barcode;
    QString hsn;
    std::optional<double> gstRate;
    std::optional<double> mrp;
    QString imageUrl;

    friend bool operator==(const LibraryItem&, const LibraryItem&) = default;
};

// A library call failed; the message is a sentence for the user.
class LibraryException : public UserError {
public:
    using UserError::UserError;
};

// The shop's client of the product library: search by words or barcode, the pack of
// common products for a kind of shop, reporting the items taken, and an item's picture
// saved into the photo store.
class LibraryService {
public:
    static constexpr const char* searchPath = "/api/v1/device/library/search";
    static constexpr const char* packPath = "/api/v1/device/library/pack";
    static constexpr const char* usedPath = "/api/v1/device/library/used";
    // The largest picture taken from the library.
    static constexpr qint64 maxPictureBytes = 3 * 1024 * 1024;
    static ServiceTimeouts defaultTimeouts() { return {std::chrono::seconds(10), std::chrono::seconds(20)}; }

    static QString noInternetMessage();
    // A reply too large to be the library's answer.
    static QString notUnderstoodMessage();

    LibraryService(StorageService& storage, DeviceService& device, const ProductImages& photos,
                   ServiceClient client = {}, ServiceTimeouts timeouts = defaultTimeouts());
    virtual ~LibraryService() = default;

    // Items matching the trimmed words, in the reply's order.
    // Virtual so that tests answer searches in an order of their own.
    virtual QFuture<QList<LibraryItem>> search(const QString& text);
    // The first item with the trimmed barcode, or none.
    QFuture<std::optional<LibraryItem>> byBarcode(const QString& barcode);
    // The kind of shop the reply is for (else the kind asked, else "grocery") and its items.
    QFuture<QPair<QString, QList<LibraryItem>>> pack(const std::optional<QString>& shopType = std::nullopt);
    // Reports the items the shop took; best effort: never fails, sends nothing for no
    // ids (blank ids are left out) or a shop without its id.
    QFuture<void> used(const QStringList& ids);
    // Saves the picture at the address into the photo store and gives its photo name;
    // none when it cannot be had (never fails).
    QFuture<std::optional<QString>> downloadImage(const QString& address);

    // The id of the shop category named so (trimmed, case ignored), made with sort
    // order 0 when there is none; none for a blank name. The cache maps lower-cased
    // names to ids across calls of one fill.
    static std::optional<qint64> categoryId(Executor& ex, const QString& name,
                                            QHash<QString, qint64>* cache = nullptr);

private:
    // Posts the call's keys over the credential; completes with "data"."result" as it came.
    QFuture<nlohmann::ordered_json> post(const char* path, const nlohmann::ordered_json& own);

    StorageService& m_storage;
    DeviceService& m_device;
    const ProductImages& m_photos;
    ServiceClient m_client;
    ServiceTimeouts m_timeouts;
};
