#pragma once

#include "data/db/row.h"
#include "utils/enum_names.h"
#include "utils/iso_time.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The price list a customer is billed by; stored by name, unknown names read as retail.
enum class PriceList { retail, wholesale, special };
constexpr EnumNames<3> enumNames(PriceList) {
    return {{"retail", "wholesale", "special"}, {"Retail", "Wholesale", "Special"}};
}

// A product group, a row of "categories".
struct Category {
    std::optional<qint64> id;
    QString name;
    int sortOrder = 0;
    bool deleted = false;  // a tombstone kept while sync is on (see SyncMarks::tombstoned)

    static Category fromMap(const Row& row);
    // Columns id, name, sort_order.
    Row toMap() const;
    friend bool operator==(const Category&, const Category&) = default;
};

// One row of "products".
struct Product {
    std::optional<qint64> id;
    QString name;
    double price = 0;                   // base selling price per unit
    std::optional<double> cost;         // purchase cost per unit
    QString unit = QStringLiteral("pc");
    std::optional<qint64> categoryId;
    std::optional<QString> barcode;
    std::optional<double> gstRate;      // per cent, the product's own (0: no GST); none takes the shop's default
    std::optional<QString> hsn;
    std::optional<double> stockQty;     // quantity on hand
    bool trackStock = false;            // sales and purchases change stockQty
    bool isActive = true;               // false for a deleted product
    bool isFavourite = false;
    std::optional<QString> imagePath;   // file of the product's photo
    std::optional<double> wholesalePrice;
    std::optional<double> specialPrice;
    std::optional<double> wholesaleMinQty;  // quantity from which a retail sale gets the wholesale price
    std::optional<QString> nameMl;      // the name in Malayalam
    std::optional<QString> scaleCode;   // code on weighing-scale labels
    bool trackExpiry = false;           // stock is kept in dated batches
    std::optional<qint64> parentId;     // parent product of a variant
    std::optional<QString> variant;     // the variant's label
    bool trackSerial = false;           // serial numbers are taken when sold
    QDateTime createdAt = localNow();
    QDateTime updatedAt = localNow();

    bool hasImage() const { return imagePath && !imagePath->isEmpty(); }
    // Unit price for a price list and a quantity. Prices of 0 or less count as absent:
    // retail takes the wholesale price from wholesaleMinQty on; wholesale falls back to
    // the base price; special falls back to wholesale, then to the base price.
    double priceFor(PriceList list, double qty) const;
    // A copy counted as an update: updatedAt is now.
    Product touched() const;
    // The rate a bill line of this product carries.
    double billRate(double shopDefault) const { return gstRate.value_or(shopDefault); }

    // A rate stored in "gst_rate" and "no_gst". A rate above 0 is the product's own; a 0 is
    // the shop's default unless "no_gst" says the product carries no GST (files and peers
    // older than that column wrote 0 for the default).
    static std::optional<double> gstRateOf(double rate, bool noGst) {
        return rate > 0 || noGst ? std::optional<double>(rate) : std::nullopt;
    }
    static std::optional<double> gstRateOf(const Row& row);
    static Row gstColumns(std::optional<double> rate);

    static Product fromMap(const Row& row);
    // The 26 columns of "products" without uid and version stamps.
    Row toMap() const;
    friend bool operator==(const Product&, const Product&) = default;
};
