#pragma once

#include "data/models/app_settings.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "utils/iso_time.h"

#include <QString>
#include <optional>

// Bills and return drafts for the repository tests, built the way the screens build them.
namespace SalesSeed {

inline const QString kPrefix = QStringLiteral("INV-");

inline QDateTime at(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

inline SaleItem billLine(std::optional<qint64> productId, const QString& name, double price, double qty,
                         QStringList serials = {}) {
    SaleItem it;
    it.productId = productId;
    it.name = name;
    it.isOpenItem = !productId;
    it.unitPrice = price;
    it.qty = qty;
    it.lineTotal = price * qty;
    it.serials = std::move(serials);
    return it;
}

// A bill without GST or discount; `paid` of its total (all when none).
inline Sale billDraft(QList<SaleItem> lines, std::optional<qint64> customerId = std::nullopt,
                      std::optional<double> paid = std::nullopt, const char* createdAt = "2025-03-01T10:15:00.000") {
    Sale s;
    s.createdAt = at(createdAt);
    s.customerId = customerId;
    if (customerId) s.customerName = QStringLiteral("Kavya");
    for (const SaleItem& l : lines) s.subtotal += l.lineTotal;  // without GST the taxable value stays 0
    s.total = s.subtotal;
    s.paidAmount = paid.value_or(s.total);
    s.paymentMethod = s.paidAmount < s.total ? PaymentMethod::credit : PaymentMethod::cash;
    s.cashAmount = s.paidAmount;
    s.items = std::move(lines);
    s.itemsCount = s.items.size();
    return s;
}

inline Sale saveBill(Executor& ex, const Sale& draft) { return SalesRepository::create(ex, draft, kPrefix); }

// A line of a return against a bill: its position on the bill and the quantity.
inline SaleReturnItem backLine(std::optional<qint64> position, double qty, bool restock = false) {
    SaleReturnItem it;
    it.saleLine = position;
    it.qty = qty;
    it.stockDelta = restock ? 1 : 0;
    return it;
}

// A line of a return without a bill.
inline SaleReturnItem looseLine(std::optional<qint64> productId, const QString& name, double price, double qty,
                                bool restock = false) {
    SaleReturnItem it;
    it.productId = productId;
    it.name = name;
    it.unitPrice = price;
    it.qty = qty;
    it.stockDelta = restock ? 1 : 0;
    return it;
}

inline SaleReturn returnDraft(std::optional<qint64> billId, QList<SaleReturnItem> lines,
                              RefundMethod method = RefundMethod::cash, std::optional<qint64> customerId = std::nullopt,
                              const char* createdAt = "2025-03-02T11:00:00.000") {
    SaleReturn r;
    r.saleId = billId;
    r.customerId = customerId;
    r.createdAt = at(createdAt);
    r.refundMethod = method;
    r.items = std::move(lines);
    return r;
}

// The shop's settings as a fresh shop has them, without round-off.
inline AppSettings plainSettings() {
    AppSettings s;
    s.roundOffTotals = false;
    return s;
}

}  // namespace SalesSeed
