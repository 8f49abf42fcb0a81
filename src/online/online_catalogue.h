#pragma once

#include "data/repositories/product_repository.h"

#include <QString>
#include <climits>
#include <functional>
#include <optional>

class Executor;

// A product as the online page and the QR menu offer it, valid during the walk's call.
struct OnlineProduct {
    // Category position of a product without a category or with an unknown one.
    static constexpr int noCategory = INT_MAX;

    const ListedProduct& product;
    QString key;       // the sync uid, or "p" and the row id
    QString category;  // the category's name; "" for none or an unknown one
    int categoryPosition = noCategory;  // in the category list, from 0
};

// The products a shop offers online, read once from the catalogue.
namespace OnlineCatalogue {

// A product's key: its sync uid, or "p" followed by its row id when it has none.
QString keyOf(qint64 id, const std::optional<QString>& uid);

// Every active product, variants included, in the order given (list order: favourites
// first, then by name), leaving out those priced 0 or less and the parents with an
// active variant (their variants stand for them). fn returns false to stop the walk.
void walk(Executor& ex, ListedOrder order, const std::function<bool(const OnlineProduct&)>& fn);

}  // namespace OnlineCatalogue
