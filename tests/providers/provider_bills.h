#pragma once

#include "data/models/sale.h"
#include "providers/provider_seed.h"
#include "support/temp_shop.h"

#include <QStringList>

// Bills for the data providers' tests.
namespace provider_bills {

// n bills of 10.00 a minute apart from 2025-03-01 09:00; INV-0001 is the oldest.
inline void seedBills(TempShop& shop, int n) {
    shop.sync([n](Executor& ex) {
        ex.transaction([n](Executor& tx) {
            for (int i = 0; i < n; ++i)
                ProviderSeed::bill(tx, ProviderSeed::at("2025-03-01T09:00:00.000").addSecs(60 * i), 10);
        });
    });
}

inline QStringList billNos(const QList<Sale>& bills) {
    QStringList out;
    for (const Sale& b : bills) out << b.billNo;
    return out;
}

// INV-<from> down to INV-<from - count + 1>: a newest-first run of bill numbers.
inline QStringList billRun(int from, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QStringLiteral("INV-%1").arg(from - i, 4, 10, QLatin1Char('0'));
    return out;
}

}  // namespace provider_bills
