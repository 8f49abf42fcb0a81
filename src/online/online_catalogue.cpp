/*
 * Offers the shop's sellable products to a callback. walk() first loads category names and variant
 * counts into hashes, so the product loop does lookups instead of queries, then gives each product
 * that passes its filter a key and a category.
 */
#include "online/online_catalogue.h"

#include <QHash>

namespace OnlineCatalogue {

QString keyOf(qint64 id, const std::optional<QString>& uid) {
    // An empty uid counts as none: id 42 then gives "p42".
    if (uid && !uid->isEmpty()) return *uid;
    return QLatin1Char('p') + QString::number(id);
}

void walk(Executor& ex, ListedOrder order, const std::function<bool(const OnlineProduct&)>& fn) {
    QHash<qint64, std::pair<QString, int>> categories;
    int position = 0;
    for (const Category& c : ProductRepository::categories(ex))
        if (c.id) categories.insert(*c.id, {c.name, position++});
    const QHash<qint64, int> variants = ProductRepository::variantCounts(ex);
    ProductRepository::forEachListed(ex, order, [&](const ListedProduct& p) {
        // Returning true here skips this product and goes on; false would end the walk.
        if (!(p.price > 0) || variants.value(p.id) > 0) return true;
        OnlineProduct item{p, keyOf(p.id, p.uid), {}, OnlineProduct::noCategory};
        if (p.categoryId)
            if (const auto it = categories.constFind(*p.categoryId); it != categories.constEnd()) {
                item.category = it->first;
                item.categoryPosition = it->second;
            }
        return fn(item);
    });
}

}  // namespace OnlineCatalogue
