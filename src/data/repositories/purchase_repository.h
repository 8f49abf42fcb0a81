#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "data/repositories/sales_repository.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class Executor;

// Supplier bills ("purchases" with "purchase_items"), suppliers and their ledger
// ("supplier_entries"). A supplier's balance is never stored: it is its "purchase"
// entries less every other entry, so above 0 the shop owes the supplier and below 0 it
// has paid ahead. A purchase brings stock into stock-tracked products (each line keeps
// the change in stock_delta, which a cancellation takes back exactly), may update cost
// prices, writes what is owed and paid to its supplier and files dated lines as stock
// batches. Purchases are cancelled, never deleted. Every write is one transaction that
// journals while sync is on.
class PurchaseRepository {
public:
    // Saves a purchase and reads it back with its lines. Lines whose product is gone are
    // stored without it and move nothing. With updateCosts ("Update cost prices") a line
    // cost above 0 becomes its product's cost where the product has none or differs by
    // more than 0.004. Refuses (RecordRefused, before anything is written) a supplier that
    // is gone and what RecordChecks::purchase refuses.
    static Purchase create(Executor& ex, const Purchase& draft, bool updateCosts);
    // Cancels a purchase: its stock changes, ledger entries and batches go. Refuses
    // (RecordRefused) a purchase with live purchase returns. A missing or cancelled
    // purchase is left alone.
    static void voidPurchase(Executor& ex, qint64 id);
    // Cancels each purchase of a selection in its own transaction; missing and cancelled
    // ones count nowhere, refused ones as blocked.
    static VoidManyResult voidMany(Executor& ex, const QList<qint64>& ids);
    // How many of the given purchases are cancelled.
    static int cancelledAmong(Executor& ex, const QList<qint64>& ids);
    // Money paid to a supplier now, tied to no purchase. Refuses (RecordRefused) what
    // RecordChecks::payment refuses and a supplier that is gone.
    static void pay(Executor& ex, qint64 supplierId, const std::optional<QString>& note, double amount);

    // Inserts a supplier without id, updates the row of one with an id; returns the id.
    // Refuses (RecordRefused) an id that matches no row.
    static qint64 saveSupplier(Executor& ex, const Supplier& supplier);
    // Deletions take the supplier's ledger with it; its purchases and returns keep the
    // name. Each returns the number of suppliers deleted.
    static int deleteSupplier(Executor& ex, qint64 id);
    static int deleteSuppliers(Executor& ex, const QList<qint64>& ids);

    static std::optional<Supplier> supplier(Executor& ex, qint64 id);
    // Every supplier with its balance: balances above 0.009 first, then by name (case
    // ignored). A non-blank search matches name or phone anywhere; only its first
    // InputLimits::maxSearchChars characters count.
    static QList<SupplierWithBalance> suppliers(Executor& ex, const QString& search = {});
    static double balance(Executor& ex, qint64 supplierId);
    // The supplier's entries, newest first.
    static QList<SupplierEntry> ledger(Executor& ex, qint64 supplierId);
    // `limit` of those entries from `offset`, in the same order, and how many there are.
    static QList<SupplierEntry> ledgerPage(Executor& ex, qint64 supplierId, int limit, int offset);
    static int ledgerCount(Executor& ex, qint64 supplierId);
    // The sum of every positive balance; advances do not reduce it.
    static double totalOwed(Executor& ex);
    // Purchases not cancelled whose bill date is at or after `from` and before `to`.
    static PurchaseTotals totals(Executor& ex, const QDateTime& from, const QDateTime& to);
    // Purchases without lines, cancelled ones too, newest bill date first, at most 300;
    // only one supplier's when given. Each is read with what its returns took off the
    // account and what its supplier's other payments settle of it (SupplierDues).
    static QList<Purchase> list(Executor& ex, std::optional<qint64> supplierId = std::nullopt);
    // A purchase with its lines in id order, also a cancelled one, read as list reads it.
    static std::optional<Purchase> byId(Executor& ex, qint64 id);
};
