#pragma once

#include "data/db/row.h"
#include "data/models/catalogue.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// How a bill was paid; stored by name, unknown names read as cash.
enum class PaymentMethod { cash, upi, card, credit, mixed, other };
constexpr EnumNames<6> enumNames(PaymentMethod) {
    return {{"cash", "upi", "card", "credit", "mixed", "other"}, {"Cash", "UPI", "Card", "Khata", "Mixed", "Other"}};
}

// How a return was paid back; stored by name, unknown names read as cash.
enum class RefundMethod { cash, upi, khata, exchange };
constexpr EnumNames<4> enumNames(RefundMethod) {
    return {{"cash", "upi", "khata", "exchange"}, {"Cash", "UPI", "Khata", "Exchange"}};
}

// The seven figures of a bill or a return. Sale and SaleReturn carry them as fields
// with the column names (taxableAmount, taxCgst, taxSgst); totals() and setTotals()
// are the one bridge between the two.
struct SaleTotals {
    double subtotal = 0;
    double discount = 0;
    double taxable = 0;
    double cgst = 0;
    double sgst = 0;
    double roundOff = 0;
    double total = 0;

    static const SaleTotals zero;
    friend bool operator==(const SaleTotals&, const SaleTotals&) = default;
};

// One bill line, a row of "sale_items". The stock change applied for the line lives in
// the column stock_delta, which this record neither reads nor writes.
struct SaleItem {
    std::optional<qint64> id;
    std::optional<qint64> saleId;
    std::optional<qint64> productId;  // none for an open item
    QString name;
    std::optional<QString> nameMl;
    std::optional<double> cost;  // the product's cost when sold
    QStringList serials;         // stored as one text, one serial per line
    double unitPrice = 0;
    double qty = 0;
    QString unit = QStringLiteral("pc");
    double gstRate = 0;
    double lineTotal = 0;
    bool isOpenItem = false;

    static SaleItem fromMap(const Row& row);
    Row toMap() const;
    // Serials as their stored text, one a line; none when there are none.
    static SqlValue storedSerials(const QStringList& serials);
    friend bool operator==(const SaleItem&, const SaleItem&) = default;
};

// One bill, a row of "sales" with its lines.
struct Sale {
    std::optional<qint64> id;
    QString billNo;
    QDateTime createdAt = localNow();
    std::optional<qint64> customerId;  // none for a walk-in bill
    std::optional<QString> customerName;
    std::optional<QString> customerPhone;
    double subtotal = 0;
    double discount = 0;
    double taxableAmount = 0;
    double taxCgst = 0;
    double taxSgst = 0;
    double roundOff = 0;
    double total = 0;
    double paidAmount = 0;  // money received, at the counter and collected later
    PaymentMethod paymentMethod = PaymentMethod::cash;
    double cashAmount = 0;
    double upiAmount = 0;
    QString status = QStringLiteral("completed");  // "completed" or "void"
    std::optional<QString> note;
    bool gstApplied = false;
    bool pricesIncludeTax = true;
    qint64 itemsCount = 0;
    QList<SaleItem> items;
    std::optional<QString> deviceId;
    PriceList priceList = PriceList::retail;
    std::optional<QString> staff;
    double exchangeCredit = 0;  // paid with the credit of goods returned in an exchange
    std::optional<QString> exchangeRef;
    std::optional<QString> customerGstin;
    std::optional<QString> tableLabel;
    double pointsEarned = 0;
    double pointsUsed = 0;
    std::optional<QDateTime> editedAt;    // set on the version made by editing a bill
    std::optional<QString> replacedBy;    // sync uid of the newer version
    // Read with the bill, never stored: what its returns that are not cancelled refunded to
    // the khata.
    double khataReturns = 0;
    // Read with the bill, never stored: what the customer's payments, returns and advance
    // that are not this bill's own settle of its due, set against the customer's open bills
    // from the oldest.
    double khataSettled = 0;

    bool isVoid() const { return status == QLatin1String("void"); }
    bool isExchange() const { return shownAmount(exchangeCredit); }
    // The total less what was paid (never below 0) less what its returns took off the khata;
    // 0 unless that is owed money (above 0.009), else rounded to paise.
    static double dueAfterReturns(double total, double paid, double khataReturns);
    // What a bill still asks of its customer: its own due less what the customer's other
    // payments settled of it; 0 for a cancelled bill and for an earlier version of an edited
    // one. Every page, list and receipt reads a bill's due through it.
    double remainingDue() const;
    bool isEarlierVersion() const { return replacedBy.has_value(); }
    SaleTotals totals() const;
    void setTotals(const SaleTotals& t);

    static Sale fromMap(const Row& row, QList<SaleItem> items = {});
    // The 32 columns of "sales" without uid and device_id; items_count is itemsCount.
    Row toMap() const;
    friend bool operator==(const Sale&, const Sale&) = default;
};

// One returned line, a row of "return_items".
struct SaleReturnItem {
    std::optional<qint64> id;
    std::optional<qint64> returnId;
    // The returned bill line's 0-based position among the bill's lines in id order;
    // none for a return without a bill.
    std::optional<qint64> saleLine;
    std::optional<qint64> productId;
    QString name;
    std::optional<QString> nameMl;
    double unitPrice = 0;
    double qty = 1;
    QString unit = QStringLiteral("pc");
    double gstRate = 0;
    double lineTotal = 0;
    double stockDelta = 0;  // the stock actually put back for this line

    static SaleReturnItem fromMap(const Row& row);
    Row toMap() const;
    friend bool operator==(const SaleReturnItem&, const SaleReturnItem&) = default;
};

// One return of goods by a customer, a row of "returns" with its lines.
struct SaleReturn {
    std::optional<qint64> id;
    QString returnNo;
    std::optional<qint64> saleId;  // none for a return without a bill
    std::optional<QString> billNo;
    std::optional<qint64> customerId;
    std::optional<QString> customerName;
    QDateTime createdAt = localNow();
    double subtotal = 0;
    double discount = 0;
    double taxableAmount = 0;
    double taxCgst = 0;
    double taxSgst = 0;
    double roundOff = 0;
    double total = 0;
    RefundMethod refundMethod = RefundMethod::cash;
    std::optional<QString> reason;
    bool gstApplied = false;
    bool pricesIncludeTax = true;
    QString status = QStringLiteral("completed");  // "completed" or "void"
    QList<SaleReturnItem> items;
    std::optional<qint64> exchangeSaleId;  // the new bill of an exchange
    std::optional<QString> staff;
    std::optional<QString> deviceId;

    SaleTotals totals() const;
    void setTotals(const SaleTotals& t);

    static SaleReturn fromMap(const Row& row, QList<SaleReturnItem> items = {});
    // The 23 columns of "returns" without uid; items_count is the number of items.
    Row toMap() const;
    friend bool operator==(const SaleReturn&, const SaleReturn&) = default;
};
