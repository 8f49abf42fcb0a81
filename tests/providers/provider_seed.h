#pragma once

#include "data/db/executor.h"
#include "data/models/catalogue.h"
#include "data/models/sale.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "providers/provider_container.h"
#include "support/await.h"

#include <QSemaphore>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// Small shops and watch helpers for the data provider tests.
namespace ProviderSeed {

using ShopSeed::customer;

// A bill of one open item at `at`, leaving `due` on the customer's khata when given.
inline Sale bill(Executor& ex, const QDateTime& at, double total, std::optional<qint64> customerId = std::nullopt,
                 double due = 0, std::optional<QString> staff = std::nullopt) {
    Sale draft = SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Open item"), total, 1)},
                                      customerId, total - due);
    draft.createdAt = at;
    draft.staff = std::move(staff);
    return SalesSeed::saveBill(ex, draft);
}

using SalesSeed::at;

// A product saved as the product form saves it; returns its id.
inline qint64 product(Executor& ex, const QString& name, double price, std::optional<double> stock = std::nullopt,
                      std::function<void(Product&)> more = {}) {
    Product p;
    p.name = name;
    p.price = price;
    p.stockQty = stock;
    p.trackStock = stock.has_value();
    if (more) more(p);
    return ProductRepository::save(ex, p, ProductImages(QString()));
}

// A bill of `qty` of a catalogue product at its price.
inline Sale sell(Executor& ex, const QDateTime& at, qint64 productId, double qty) {
    const Product p = *ProductRepository::byId(ex, productId);
    Sale draft = SalesSeed::billDraft({SalesSeed::billLine(productId, p.name, p.price, qty)});
    draft.createdAt = at;
    return SalesSeed::saveBill(ex, draft);
}

// The latest state a watcher saw, with every value it was given.
template <class T>
struct Watched {
    std::vector<T> values;
    bool failed = false;
    ProviderSubscription sub;

    bool hasValue() const { return !values.empty(); }
    const T& last() const { return values.back(); }
};

template <class K, class T>
void watchInto(ProviderContainer& c, QObject* receiver, const AsyncFamily<K, T>& p, const K& key, Watched<T>& into) {
    into.sub = c.watch(receiver, p, key, [&into](const AsyncValue<T>& v) {
        if (v.hasValue()) into.values.push_back(v.value());
        into.failed = v.hasError();
    });
}

// Holds the database thread until released, so that reads queued meanwhile stay in flight.
class DbHold {
public:
    explicit DbHold(AppDatabase& db) : m_go(std::make_shared<QSemaphore>()) {
        db.run([go = m_go](Executor&) { go->acquire(); });
    }
    ~DbHold() { release(); }
    void release() {
        if (!m_released) m_go->release();
        m_released = true;
    }

private:
    std::shared_ptr<QSemaphore> m_go;
    bool m_released = false;
};

}  // namespace ProviderSeed
