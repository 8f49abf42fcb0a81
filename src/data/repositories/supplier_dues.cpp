#include "data/repositories/supplier_dues.h"

#include "data/db/executor.h"
#include "data/repositories/party_dues.h"
#include "utils/money.h"

namespace {

double ownDueOf(const Purchase& p) { return Purchase::ownDue(p.total, p.paid, p.returnedOnAccount); }

bool owesOwnDue(const Purchase& p) { return p.id && p.supplierId && !p.isVoid() && owedAmount(ownDueOf(p)); }

}  // namespace

namespace SupplierDues {

void settle(Executor& ex, QList<Purchase>& purchases) {
    // What the balances cover of each of their suppliers' debts since the oldest of these
    // purchases: one statement finds the suppliers owed something (once, their balances as
    // "supplier_balances" keeps them), then reads their open purchases (idx_purchases_owing
    // holds just these) and their purchase entries without a purchase.
    static const QString sql = QStringLiteral(
        "WITH k AS MATERIALIZED (SELECT p.supplier_id AS c, MIN(p.created_at) AS since, sb.balance AS b FROM "
        "json_each(?) j CROSS JOIN purchases p ON p.id = j.value CROSS JOIN supplier_balances sb ON sb.supplier_id = "
        "p.supplier_id WHERE sb.balance - 0.009 > 1e-9 GROUP BY p.supplier_id) "
        "SELECT k.c, k.b, p.created_at, p.id, 0, p.total, p.paid_amount, (SELECT TOTAL(r.total) FROM purchase_returns "
        "r WHERE r.purchase_id = p.id AND r.status != 'void' AND r.settle = 'account') FROM k JOIN purchases p INDEXED "
        "BY idx_purchases_owing ON p.supplier_id = k.c AND p.created_at >= k.since WHERE p.status != 'void' AND "
        "p.total - p.paid_amount > 0.009 "
        "UNION ALL SELECT k.c, k.b, e.created_at, e.id, 1, e.amount, 0, 0 FROM k JOIN supplier_entries e INDEXED BY "
        "idx_supplier_entries_loose ON e.supplier_id = k.c AND e.created_at >= k.since WHERE e.type = 'purchase' AND "
        "e.purchase_id IS NULL");
    PartyDues::settle<Purchase>(ex, purchases,
                                {&Purchase::accountSettled, owesOwnDue, ownDueOf, sql, [](const Cursor& c) {
                                     return Purchase::ownDue(c.column(5).toReal(), c.column(6).toReal(),
                                                             r2(c.column(7).toReal()));
                                 }});
}

void settle(Executor& ex, Purchase& purchase) {
    QList<Purchase> one{purchase};
    settle(ex, one);
    purchase.accountSettled = one.first().accountSettled;
}

}  // namespace SupplierDues
