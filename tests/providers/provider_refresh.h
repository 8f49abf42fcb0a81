#pragma once

// What the provider refresh tests watch: every provider that reads the shop's tables, each
// with a count of the values that landed. The list is cut in three files, so that the
// watch code made for each provider compiles in parallel steps.
#include "providers/provider_container.h"

#include <QSet>
#include <QString>
#include <functional>
#include <vector>

namespace provider_refresh_test {

// The rows the watched keys name.
struct Keys {
    qint64 product = 0;
    qint64 customer = 0;
    qint64 bill = 0;
    qint64 supplier = 0;
    qint64 purchase = 0;
    qint64 saleReturn = 0;
    qint64 purchaseReturn = 0;
};

// One watched value: its provider and key, the values that landed since the last reset,
// and whether one is being read.
struct Watch {
    const ProviderBase* provider = nullptr;
    const Reads* reads = nullptr;
    QString label;
    int loads = 0;
    bool loading = true;
    bool failed = false;
    QSet<QString> readTables;  // what its first load read
    std::function<ProviderSubscription(ProviderContainer&, QObject*, Watch&)> start;
    ProviderSubscription sub;
};

template <class K, class T>
Watch on(const AsyncFamily<K, T>& p, std::type_identity_t<K> key, const char* label = "") {
    Watch w;
    w.provider = &p;
    w.reads = &p.reads();
    w.label = QString::fromLatin1(p.name()) + QLatin1String(label);
    w.start = [&p, key](ProviderContainer& c, QObject* receiver, Watch& into) {
        return c.watch(receiver, p, key, [&into](const AsyncValue<T>& v) {
            into.loading = v.isLoading();
            if (v.isLoading()) return;
            ++into.loads;
            into.failed = v.hasError();
        });
    };
    return w;
}

// Every provider over the shop's tables, with keys of the seeded rows (and searches, which
// read the search indexes), in three parts: the catalogue's; the customers' and the bills';
// the suppliers', purchases', returns' and the rest.
void addCatalogueWatches(std::vector<Watch>& w, const Keys& k);
void addCustomerAndSaleWatches(std::vector<Watch>& w, const Keys& k);
void addPurchaseAndOtherWatches(std::vector<Watch>& w, const Keys& k);

}  // namespace provider_refresh_test
