#pragma once

#include "data/db/executor.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "providers/provider_container.h"
#include "support/await.h"
#include "utils/iso_time.h"

#include <QSemaphore>
#include <map>
#include <memory>
#include <optional>

// Small shops and watch helpers for the data provider tests.
namespace ProviderSeed {

inline qint64 customer(Executor& ex, const QString& name) {
    return ex.insert(QStringLiteral("customers"),
                     Row{{"name", name}, {"phone", QString()}, {"created_at", QStringLiteral("2025-01-05T09:05:00.000")}});
}

inline qint64 product(Executor& ex, const QString& name, double price = 50) {
    return ex.insert(QStringLiteral("products"), Row{{"name", name},
                                                     {"price", price},
                                                     {"stock_qty", 100.0},
                                                     {"track_stock", true},
                                                     {"created_at", QStringLiteral("2025-01-05T09:05:00.000")},
                                                     {"updated_at", QStringLiteral("2025-01-05T09:05:00.000")}});
}

// A bill of one open item at `at`, leaving `due` on the customer's khata when given.
inline Sale bill(Executor& ex, const QDateTime& at, double total, std::optional<qint64> customerId = std::nullopt,
                 double due = 0, const QString& prefix = QStringLiteral("INV-")) {
    Sale s;
    s.createdAt = at;
    s.customerId = customerId;
    s.subtotal = s.total = total;
    s.paidAmount = s.cashAmount = total - due;
    s.paymentMethod = due > 0 ? PaymentMethod::Credit : PaymentMethod::Cash;
    SaleItem it;
    it.name = QStringLiteral("Open item");
    it.isOpenItem = true;
    it.qty = 1;
    it.unitPrice = it.lineTotal = total;
    s.items = {it};
    return SalesRepository::create(ex, s, prefix);
}

inline QDateTime at(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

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
