#pragma once

#include "data/db/row.h"
#include "data/models/catalogue.h"
#include "utils/iso_time.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One row of "customers".
struct Customer {
    std::optional<qint64> id;
    QString name;
    QString phone;
    std::optional<QString> address;
    std::optional<QString> notes;
    PriceList priceList = PriceList::retail;  // the list the customer's bills are priced with
    std::optional<QString> gstin;
    QDateTime createdAt = localNow();

    bool hasGstin() const { return gstin && !gstin->trimmed().isEmpty(); }

    static Customer fromMap(const Row& row);
    // Columns id, name, phone, address, notes, price_list, gstin, created_at.
    Row toMap() const;
    friend bool operator==(const Customer&, const Customer&) = default;
};

// A row of the customer list: the customer with its khata balance.
struct CustomerWithBalance {
    Customer customer;
    double balance = 0;                     // credits minus all other entries; > 0: the customer owes
    std::optional<QDateTime> lastActivity;  // time of the newest khata entry

    // The customer's columns plus "balance" and "last_activity" of the list query.
    static CustomerWithBalance fromMap(const Row& row);
    friend bool operator==(const CustomerWithBalance&, const CustomerWithBalance&) = default;
};
// Their members are Qt's implicitly shared values, which move by memcpy: a growing list
// of thousands of rows moves them without copying each.
Q_DECLARE_TYPEINFO(Customer, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(CustomerWithBalance, Q_RELOCATABLE_TYPE);

// One row of "suppliers".
struct Supplier {
    std::optional<qint64> id;
    QString name;
    QString phone;
    std::optional<QString> gstin;
    std::optional<QString> address;
    std::optional<QString> notes;
    QDateTime createdAt = localNow();

    static Supplier fromMap(const Row& row);
    // Columns id, name, phone, gstin, address, notes, created_at.
    Row toMap() const;
    friend bool operator==(const Supplier&, const Supplier&) = default;
};

// A row of the supplier list: the supplier with what the shop owes it.
struct SupplierWithBalance {
    Supplier supplier;
    double balance = 0;  // purchases minus all other entries; < 0: paid ahead

    // The supplier's columns plus "balance" of the list query.
    static SupplierWithBalance fromMap(const Row& row);
    friend bool operator==(const SupplierWithBalance&, const SupplierWithBalance&) = default;
};

// One entry of a customer's khata, a row of "credit_entries". Types: "credit" (the
// customer owes more), "payment" (money received), "return" (goods credited back).
struct CreditEntry {
    std::optional<qint64> id;
    qint64 customerId = 0;
    std::optional<qint64> saleId;  // the bill it belongs to
    QString type = QStringLiteral("credit");
    double amount = 0;
    std::optional<QString> note;
    QDateTime createdAt = localNow();

    static CreditEntry fromMap(const Row& row);
    // Columns id, customer_id, sale_id, type, amount, note, created_at.
    Row toMap() const;
    friend bool operator==(const CreditEntry&, const CreditEntry&) = default;
};

// One entry of a supplier's ledger, a row of "supplier_entries". Types: "purchase" (the
// shop owes more), "payment", "return".
struct SupplierEntry {
    std::optional<qint64> id;
    qint64 supplierId = 0;
    std::optional<qint64> purchaseId;
    QString type = QStringLiteral("purchase");
    double amount = 0;
    std::optional<QString> note;
    QDateTime createdAt = localNow();

    static SupplierEntry fromMap(const Row& row);
    // Columns id, supplier_id, purchase_id, type, amount, note, created_at.
    Row toMap() const;
    friend bool operator==(const SupplierEntry&, const SupplierEntry&) = default;
};
