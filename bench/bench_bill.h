#pragma once

#include "data/models/sale.h"

#include <QString>

// A cash bill of `lines` lines, line i of product productOf(i) named nameOf(product): 1, 2 or 3
// of each in turn at 25 rupees, paid in full. The bill-save benchmarks draw their bills so.
template <class ProductOf, class NameOf>
Sale benchCashBill(int lines, ProductOf&& productOf, NameOf&& nameOf) {
    Sale s;
    s.paymentMethod = PaymentMethod::cash;
    for (int i = 0; i < lines; ++i) {
        SaleItem it;
        it.productId = productOf(i);
        it.name = nameOf(*it.productId);
        it.qty = 1 + i % 3;
        it.unitPrice = 25;
        it.lineTotal = it.qty * it.unitPrice;
        s.subtotal += it.lineTotal;
        s.items.append(it);
    }
    s.total = s.subtotal;
    s.paidAmount = s.total;
    s.cashAmount = s.total;
    return s;
}
