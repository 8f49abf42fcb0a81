#pragma once

#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "providers/provider_keys.h"
#include "raw_sqlite.h"

#include <QDate>
#include <QDateTime>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string>

// Suppliers, their purchases and their accounts for the supplier benchmarks, written raw into
// a shop being bulk-loaded: `suppliers` suppliers (names in mixed case: "Shree 7919 Traders",
// "shree …"), `purchases` purchases over the year up to `lastDay`, each supplier's in turn (a
// third paid with the bill, a third half paid, a third on the account; every 50th cancelled,
// its entries gone), each live one with its "purchase" entry and the payment made with it;
// then payments on the suppliers' pages (every 40th a return off what is owed) over the same
// year, up to `entries` ledger entries in all. Every fourth supplier is paid more than they
// are owed and ends up settled or ahead; the others still owe for their newer purchases.
inline void fillSupplierAccounts(sqlite3* db, int suppliers, int purchases, int entries, const QDate& lastDay) {
    RawStatement supplier(db, "INSERT INTO suppliers (name, phone, created_at) VALUES (?, ?, '2024-01-01T08:00:00.000')");
    const char* kinds[] = {"Traders", "agencies", "Wholesale", "distributors", "Mills"};
    for (int s = 1; s <= suppliers; ++s) {
        supplier.text(1, (s % 3 == 0 ? "shree " : "Shree ") + std::to_string(s * 7919 % 10007) + " " + kinds[s % 5]);
        supplier.text(2, std::to_string(9800000000LL + s));
        supplier.insert();
    }
    RawStatement purchase(db, "INSERT INTO purchases (uid, supplier_id, supplier_name, bill_no, bill_date, created_at, "
                              "subtotal, total, paid_amount, payment_method, status, items_count) VALUES "
                              "(lower(hex(randomblob(16))), ?, ?, ?, ?, ?, ?, ?, ?, 'cash', ?, 1)");
    RawStatement entry(db, "INSERT INTO supplier_entries (uid, supplier_id, purchase_id, type, amount, note, created_at) "
                           "VALUES (lower(hex(randomblob(16))), ?, ?, ?, ?, ?, ?)");
    // The k-th of n moments spread over the year, the last on `lastDay`.
    const QDateTime end(lastDay, QTime(17, 0));
    const long yearMinutes = 365L * 24 * 60;
    const auto at = [&](long k, long n, int offset) {
        return end.addSecs((offset - yearMinutes * (n - 1 - k) / std::max(n, 1L)) * 60)
            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
            .toStdString();
    };
    int written = 0;
    for (int p = 0; p < purchases; ++p) {
        const int s = 1 + p % suppliers;
        const std::string when = at(p, purchases, 0);
        const double total = 500 + (p * 37) % 9000 + (p % 100) / 100.0;
        const double paid = p % 3 == 0 ? total : p % 3 == 1 ? std::round(total * 50) / 100 : 0;
        const bool live = p % 50 != 0;
        sqlite3_bind_int(purchase.st, 1, s);
        purchase.text(2, "Supplier " + std::to_string(s));
        purchase.text(3, "B-" + std::to_string(p));
        purchase.text(4, when);
        purchase.text(5, when);
        sqlite3_bind_double(purchase.st, 6, total);
        sqlite3_bind_double(purchase.st, 7, total);
        sqlite3_bind_double(purchase.st, 8, paid);
        purchase.text(9, live ? "completed" : "void");
        purchase.insert();
        if (!live) continue;
        const sqlite3_int64 purchaseId = sqlite3_last_insert_rowid(db);
        for (const bool payment : {false, true}) {
            if (payment && paid <= 0) continue;
            sqlite3_bind_int(entry.st, 1, s);
            sqlite3_bind_int64(entry.st, 2, purchaseId);
            entry.text(3, payment ? "payment" : "purchase");
            sqlite3_bind_double(entry.st, 4, payment ? paid : total);
            entry.text(5, payment ? "Paid with the purchase" : "Purchase, bill B-" + std::to_string(p));
            entry.text(6, when);
            entry.insert();
            ++written;
        }
    }
    const int rest = std::max(0, entries - written);
    for (int e = 0; e < rest; ++e) {
        const int s = 1 + int((e * 2654435761LL) % suppliers);
        double amount = 150 + (e * 37) % 300 + (e % 100) / 100.0;
        if (s % 4 == 0) amount *= 4;
        sqlite3_bind_int(entry.st, 1, s);
        sqlite3_bind_null(entry.st, 2);
        entry.text(3, e % 40 ? "payment" : "return");
        sqlite3_bind_double(entry.st, 4, amount);
        entry.text(5, e % 3 ? "Cash" : "UPI ref " + std::to_string(e));
        entry.text(6, at(e, rest, 7));
        entry.insert();
    }
}

// The reads of a supplier's page, as its providers make them: the supplier, its balance, its
// ledger's count and first page, its purchases and its returns.
inline void supplierPageReads(Executor& ex, qint64 id) {
    PurchaseRepository::supplier(ex, id);
    PurchaseRepository::balance(ex, id);
    PurchaseRepository::ledgerCount(ex, id);
    PurchaseRepository::ledgerPage(ex, id, PageKey<qint64>::size, 0);
    PurchaseRepository::list(ex, id);
    ReturnRepository::purchaseReturns(ex, std::nullopt, id, false);
}
