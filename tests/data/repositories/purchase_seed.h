#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "data/repositories/purchase_repository.h"
#include "utils/iso_time.h"

#include <QString>
#include <optional>

// Purchases, suppliers and purchase-return drafts for the repository tests, built the way
// the purchase screens build them.
namespace PurchaseSeed {

inline QDateTime when(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

inline qint64 supplier(Executor& ex, const QString& name, const QString& phone = QString()) {
    Supplier s;
    s.name = name;
    s.phone = phone;
    s.createdAt = when("2025-01-01T08:00:00.000");
    return PurchaseRepository::saveSupplier(ex, s);
}

inline PurchaseItem buyLine(std::optional<qint64> productId, const QString& name, double qty, double cost) {
    PurchaseItem it;
    it.productId = productId;
    it.name = name;
    it.qty = qty;
    it.cost = cost;
    return it;
}

// A bill of the given supplier dated 3 January, entered on 5 January; its total is the
// lines' sum unless given.
inline Purchase bill(QList<PurchaseItem> lines, std::optional<qint64> supplierId, double paid = 0,
                     const QString& billNo = QStringLiteral("B-17"), std::optional<double> total = std::nullopt) {
    Purchase p;
    p.supplierId = supplierId;
    if (supplierId) p.supplierName = QStringLiteral("Supplier %1").arg(*supplierId);
    p.billNo = billNo;
    p.billDate = when("2025-01-03T00:00:00.000");
    p.createdAt = when("2025-01-05T09:05:00.000");
    double sum = 0;
    for (const PurchaseItem& l : lines) sum += l.lineTotal();
    p.total = total.value_or(sum);
    p.paid = paid;
    p.items = std::move(lines);
    return p;
}

inline Purchase save(Executor& ex, const Purchase& draft, bool updateCosts = false) {
    return PurchaseRepository::create(ex, draft, updateCosts);
}

// A line of a return against a purchase: the purchase line's position and the quantity.
inline PurchaseReturnItem backLine(std::optional<qint64> position, double qty) {
    PurchaseReturnItem it;
    it.purchaseLine = position;
    it.qty = qty;
    return it;
}

inline PurchaseReturn returnOf(std::optional<qint64> purchaseId, QList<PurchaseReturnItem> lines,
                               const QString& settle = QStringLiteral("account")) {
    PurchaseReturn r;
    r.purchaseId = purchaseId;
    r.createdAt = when("2025-01-10T11:00:00.000");
    r.settle = settle;
    r.items = std::move(lines);
    return r;
}

}  // namespace PurchaseSeed
