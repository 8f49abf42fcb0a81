#pragma once

#include "data/db/row.h"
#include "data/models/sale.h"
#include "utils/iso_time.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One line of a supplier bill, a row of "purchase_items".
struct PurchaseItem {
    std::optional<qint64> id;
    std::optional<qint64> purchaseId;
    std::optional<qint64> productId;
    QString name;
    double qty = 1;
    QString unit = QStringLiteral("pc");
    double cost = 0;      // per unit
    double gstRate = 0;   // per cent
    double stockDelta = 0;  // the stock change applied when the line was stored
    // Kept only in memory from the purchase editor to the write, which turns a line with a
    // product and an expiry into a stock batch; never stored in the row.
    std::optional<QDateTime> expiry;
    std::optional<QString> batchNo;

    double lineTotal() const;  // r2(cost x qty)

    static PurchaseItem fromMap(const Row& row);
    // Columns id, purchase_id, product_id, name, qty, unit, cost, gst_rate, line_total,
    // stock_delta.
    Row toMap() const;
    friend bool operator==(const PurchaseItem&, const PurchaseItem&) = default;
};

// One supplier bill, a row of "purchases" with its lines. It keeps the supplier's own bill
// number and has no number of its own.
struct Purchase {
    std::optional<qint64> id;
    std::optional<qint64> supplierId;
    std::optional<QString> supplierName;
    QString billNo;                    // the supplier's bill number
    QDateTime billDate = localNow();  // the date on the supplier's bill
    QDateTime createdAt = localNow();
    double total = 0;
    double paid = 0;                   // paid when the purchase was entered
    PaymentMethod paymentMethod = PaymentMethod::cash;
    std::optional<QString> note;
    QString status = QStringLiteral("completed");  // "completed" or "void"
    QList<PurchaseItem> items;
    std::optional<QString> deviceId;
    // Read with the purchase, never stored: what its returns that are not cancelled took off
    // what the shop owes the supplier (settled on account).
    double returnedOnAccount = 0;
    // Read with the purchase, never stored: what the supplier's payments, returns and advance
    // that are not this purchase's own settle of its due, set against the supplier's open
    // purchases from the oldest.
    double accountSettled = 0;

    bool isVoid() const { return status == QLatin1String("void"); }
    // A purchase's own due: the total less what was paid with it (never below 0) less what
    // its returns took off the account, when at least 0.005; else 0.
    static double ownDue(double total, double paid, double returnedOnAccount);
    // What is still owed on the bill: its own due less what the supplier's other payments
    // settled of it; 0 for a cancelled purchase. Every row, page and file reads a purchase's
    // due through it.
    double remainingDue() const;

    // The lines come from "purchase_items"; subtotal and tax are not read.
    static Purchase fromMap(const Row& row, QList<PurchaseItem> items = {});
    // The 15 columns of "purchases" without uid: subtotal is the total, tax is 0 and
    // items_count the number of lines.
    Row toMap() const;
    friend bool operator==(const Purchase&, const Purchase&) = default;
};

// One line sent back, a row of "purchase_return_items".
struct PurchaseReturnItem {
    std::optional<qint64> id;
    std::optional<qint64> purchaseReturnId;
    // The returned purchase line's 0-based position among the purchase's lines in id
    // order (not a row id); none for a return without a purchase.
    std::optional<qint64> purchaseLine;
    std::optional<qint64> productId;
    QString name;
    double qty = 1;
    QString unit = QStringLiteral("pc");
    double cost = 0;
    double stockDelta = 0;  // the stock actually taken out for the line

    double lineTotal() const;  // r2(cost x qty)

    static PurchaseReturnItem fromMap(const Row& row);
    // Columns id, purchase_return_id, purchase_line, product_id, name, qty, unit, cost,
    // line_total, stock_delta.
    Row toMap() const;
    friend bool operator==(const PurchaseReturnItem&, const PurchaseReturnItem&) = default;
};

// Goods sent back to a supplier, a row of "purchase_returns" with its lines.
struct PurchaseReturn {
    std::optional<qint64> id;
    QString returnNo;
    std::optional<qint64> purchaseId;  // none for a return without a purchase
    std::optional<QString> purchaseBillNo;
    std::optional<qint64> supplierId;
    std::optional<QString> supplierName;
    QDateTime createdAt = localNow();
    double total = 0;
    // How the supplier makes good: "cash" (paid back now) or "account" (taken off what the
    // shop owes through a ledger entry of type "return").
    QString settle = QStringLiteral("account");
    std::optional<QString> reason;
    QString status = QStringLiteral("completed");  // "completed" or "void"
    QList<PurchaseReturnItem> items;
    std::optional<QString> staff;
    std::optional<QString> deviceId;

    bool isVoid() const { return status == QLatin1String("void"); }

    static PurchaseReturn fromMap(const Row& row, QList<PurchaseReturnItem> items);
    // The 14 columns of "purchase_returns" without uid; items_count is the number of lines.
    Row toMap() const;
    friend bool operator==(const PurchaseReturn&, const PurchaseReturn&) = default;
};

// The purchases of a period that are not cancelled: how many and their sum.
struct PurchaseTotals {
    int count = 0;
    double total = 0;
    friend bool operator==(const PurchaseTotals&, const PurchaseTotals&) = default;
};
