#pragma once

#include "data/models/sale.h"
#include "data/repositories/product_repository.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

// The keys of the data provider families: plain records compared field by field.

namespace ProviderKeys {
inline size_t combine(size_t seed, size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }
template <class T>
size_t hashOf(const std::optional<T>& v, size_t seed) {
    return v ? combine(seed, qHash(*v, seed)) : combine(seed, 0x5bd1e995u);
}
}  // namespace ProviderKeys

// A span of time: from (included) up to to (left out).
struct DateRange {
    QDateTime from;
    QDateTime to;
    friend bool operator==(const DateRange&, const DateRange&) = default;
    friend size_t qHash(const DateRange& k, size_t seed = 0) {
        return ProviderKeys::combine(qHash(k.from, seed), qHash(k.to, seed));
    }
};

// Today from local midnight to the next local midnight (23 or 25 hours on the days the
// clocks change).
DateRange todayRange(const QDateTime& now);
// The month of `now`, from its first day to the first day of the next month.
DateRange monthRange(const QDateTime& now);

// The bills of the sales history.
struct SalesQuery {
    std::optional<qint64> customerId = std::nullopt;
    std::optional<QDateTime> from = std::nullopt;
    std::optional<PaymentMethod> method = std::nullopt;
    QString search = {};
    std::optional<QDateTime> to = std::nullopt;

    friend bool operator==(const SalesQuery&, const SalesQuery&) = default;
    friend size_t qHash(const SalesQuery& k, size_t seed = 0) {
        using namespace ProviderKeys;
        size_t h = hashOf(k.customerId, seed);
        h = hashOf(k.from, h);
        h = combine(h, k.method ? size_t(*k.method) + 1 : 0);
        h = combine(h, qHash(k.search, seed));
        return hashOf(k.to, h);
    }
};

// The products of the product list (a key leaves limit and offset alone).
inline size_t qHash(const ProductQuery& k, size_t seed = 0) {
    using namespace ProviderKeys;
    size_t h = combine(combine(hashOf(k.categoryId, seed), k.favouritesOnly ? 1 : 2), qHash(k.search, seed));
    return combine(combine(combine(hashOf(k.limit, h), size_t(k.offset)), k.withVariants ? 1 : 2), k.shortCount ? 1 : 2);
}

// One page of 50 of a query, from 0.
template <class Q>
struct PageKey {
    static constexpr int size = 50;
    int page = 0;
    Q q;

    int offset() const { return page * size; }
    friend bool operator==(const PageKey&, const PageKey&) = default;
    friend size_t qHash(const PageKey& k, size_t seed = 0) {
        return ProviderKeys::combine(qHash(k.q, seed), size_t(k.page));
    }
};

struct CustomersQuery {
    bool duesOnly = false;
    QString search = {};
    friend bool operator==(const CustomersQuery&, const CustomersQuery&) = default;
    friend size_t qHash(const CustomersQuery& k, size_t seed = 0) {
        return ProviderKeys::combine(qHash(k.search, seed), k.duesOnly ? 1 : 2);
    }
};

// A customer's khata balance just before a time (a bill's).
struct KhataBeforeKey {
    QDateTime at;
    qint64 customerId = 0;
    friend bool operator==(const KhataBeforeKey&, const KhataBeforeKey&) = default;
    friend size_t qHash(const KhataBeforeKey& k, size_t seed = 0) {
        return ProviderKeys::combine(qHash(k.at, seed), qHash(k.customerId, seed));
    }
};

struct ReturnsQuery {
    std::optional<QDateTime> from = std::nullopt;
    QString search = {};
    std::optional<QDateTime> to = std::nullopt;
    friend bool operator==(const ReturnsQuery&, const ReturnsQuery&) = default;
    friend size_t qHash(const ReturnsQuery& k, size_t seed = 0) {
        using namespace ProviderKeys;
        return hashOf(k.to, combine(hashOf(k.from, seed), qHash(k.search, seed)));
    }
};

struct PurchaseReturnsQuery {
    std::optional<qint64> purchaseId = std::nullopt;
    std::optional<qint64> supplierId = std::nullopt;
    friend bool operator==(const PurchaseReturnsQuery&, const PurchaseReturnsQuery&) = default;
    friend size_t qHash(const PurchaseReturnsQuery& k, size_t seed = 0) {
        using namespace ProviderKeys;
        return hashOf(k.supplierId, hashOf(k.purchaseId, seed));
    }
};
