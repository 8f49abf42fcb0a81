#pragma once

#include "data/models/catalogue.h"

#include <QList>
#include <QString>
#include <optional>

// Low stock: stock-tracked products with this much or less (no stock value counts).
inline constexpr double kLowStockMark = 5;

// A listing of products: the product page (50 at a time), the pickers (the first 60
// matches), the online page and QR menu (everything with variants).
struct ProductQuery {
    std::optional<qint64> categoryId = std::nullopt;
    bool favouritesOnly = false;
    // Trimmed; every typed word matches the start of a word of the name, the barcode or
    // the Malayalam name, best matches first (ProductSearch). Any search also finds variants.
    QString search = {};
    bool withVariants = false;  // without a search: show variants too
    std::optional<int> limit = std::nullopt;
    int offset = 0;             // only together with a limit
    // A list that shows no count (the sale screen's tiles): without a search too, its first
    // read counts no further than a search's does, and the whole count follows when needed.
    bool shortCount = false;

    friend bool operator==(const ProductQuery&, const ProductQuery&) = default;
};

// The order of a walk over the whole list.
enum class ListedOrder {
    // List order, read as the walk goes: a walk that stops early reads only what it took.
    list,
    // The order the rows are stored in, each with its place in list order: a walk over
    // every product reads the table once instead of row by row through the list's index.
    stored,
};

// What a walk over the whole list reads of a product: its row id and sync uid (none for a
// row without one), its place in list order and the fields the online page and the QR
// menu show.
struct ListedProduct {
    qint64 id = 0;
    qsizetype rank = 0;  // place in list order, from 0
    std::optional<QString> uid;
    QString name;
    double price = 0;
    QString unit;
    std::optional<qint64> categoryId;
    std::optional<double> stockQty;
    bool trackStock = false;
    std::optional<QString> imagePath;
};

// The first page of a listing and how many the listing holds, read together.
struct ProductsHead {
    int count = 0;
    QList<Product> first;
};

// Products at or below the low-stock mark, and the first six of them by stock.
struct LowStock {
    int count = 0;
    QList<Product> first;
};

// A bulk price change, previewed on each chosen product by apply().
struct PriceChange {
    double amount = 0;
    bool up = true;            // raise rather than lower
    bool percent = false;      // amount is a percentage of the old price
    bool wholeRupees = false;  // round the result to whole rupees

    // The new price, rounded half away from zero (to 2 decimals or whole rupees); none
    // unless the old price and the amount are above 0 and the result is too.
    std::optional<double> apply(double oldPrice) const;
};

// A product as a form or an import saves it, with the stock the form showed when the
// product was read. None: the stock is not being changed.
struct ProductEdit {
    Product product;
    std::optional<double> shownStock;
};
