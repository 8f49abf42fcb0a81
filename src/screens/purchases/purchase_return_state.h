#pragma once

#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "purchases/purchase_service.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// One product going back without a purchase: its cost per unit and quantity.
struct LoosePurchaseReturnLine {
    Product product;
    double cost = 0;
    double qty = 1;
};

// The reasons offered, in order.
const QStringList& purchaseReturnReasons();

// Goods going back to a supplier while the editor holds them, without widgets: against a
// purchase (its lines up to what is left of each) or loose (products with a cost each),
// the supplier, the settlement and the reason. The total is always the repository's
// (purchaseReturnTotal), so what is shown is what is saved.
class PurchaseReturnDraft {
public:
    static inline const QString account = QStringLiteral("account");
    static inline const QString cash = QStringLiteral("cash");

    PurchaseReturnDraft(std::optional<Purchase> purchase, std::optional<Supplier> supplier);

    const std::optional<Purchase>& purchase() const { return m_purchase; }
    bool againstPurchase() const { return m_purchase.has_value(); }
    const std::optional<Supplier>& supplier() const { return m_supplier; }

    // Takes a read of the purchase: its supplier only when none is set; chosen quantities
    // beyond the lines or above what is now left are dropped (never lowered).
    void apply(const PurchaseReturnRead& read);
    const QList<ReturnablePurchaseLine>& lines() const { return m_lines; }
    double returnedBefore() const { return m_returnedBefore; }
    // The quantity chosen of purchase line `line` (its position), 0 when none.
    double chosen(int line) const { return m_chosen.value(line, 0.0); }
    // Above 0 (held to what is left): the line's choice; 0 or less removes it.
    void choose(int line, double qty);

    const QList<LoosePurchaseReturnLine>& looseLines() const { return m_loose; }
    // One more of a product already listed, else a new line at its cost price (0 without).
    void addProduct(const Product& product);
    // Above 0 sets the quantity; 0 or less removes the line.
    void setLooseQty(int index, double qty);
    // A typed cost that reads as a number of 0 or more; false (no change) otherwise.
    bool setLooseCost(int index, const QString& typed);

    // A supplier picked in loose mode replaces the one set; their balance is not known yet.
    void chooseSupplier(const Supplier& supplier);
    // What the shop owes the supplier now (their balance), and, against a purchase, what the
    // purchase still owes after the supplier's other payments (Purchase::remainingDue; the
    // purchase the editor was opened with gives the first).
    void setBalance(double balance) { m_balance = balance; }
    void setPurchaseDue(double due) { m_purchaseDue = due; }
    // The settlement until one is chosen: "account" ("Owe them less") while something is
    // owed (the purchase's due against a purchase, the supplier's balance without one, or
    // while that is not read yet), else "cash" ("They paid back").
    QString defaultSettle() const;

    // On account: "account" chosen (or the default) and a supplier set; without one the
    // return is in cash.
    bool onAccount() const { return m_settle.value_or(defaultSettle()) == account && m_supplier.has_value(); }
    // The settlement chosen: "account" without a supplier is refused with the sentence
    // to show ("Choose the supplier first"); "cash" is kept only while a supplier is set
    // (without one the return is in cash anyway, and a supplier chosen later brings the
    // default back).
    std::optional<QString> setSettle(const QString& settle);
    // On account, what of `total` goes beyond what the shop owes the supplier and becomes an
    // advance; 0 in cash or while the balance is not read.
    double advance(double total) const;

    const std::optional<QString>& reason() const { return m_reason; }
    void setReason(const QString& reason) { m_reason = reason; }

    // The return's lines: chosen purchase lines in purchase order, or loose lines above 0.
    QList<PurchaseReturnItem> items() const;
    double total() const;
    double total(const QList<PurchaseReturnItem>& items) const;

    // The supplier's name, or "the supplier".
    QString supplierName() const;
    // "2 items · ₹40.00"; loose: the supplier's name or "Goods going back"; else "From bill
    // N-1" or "From a purchase".
    QString subtitle() const;
    // "Save · ₹40.00", or "Choose what is going back".
    QString saveLabel() const;
    QString confirmTitle(double total) const;
    // "2 items going back. …", and the advance the return makes, when any.
    QString confirmMessage(int lines, double advance = 0) const;
    // The line under the settlement: on account what comes off what is owed, what the bill
    // still owes and what becomes an advance.
    QString settleText(double total) const;

    // The return to save, made by `staff` at `now`.
    PurchaseReturn draft(const std::optional<QString>& staff, const QDateTime& now) const;

private:
    std::optional<Purchase> m_purchase;
    std::optional<Supplier> m_supplier;
    QList<ReturnablePurchaseLine> m_lines;
    double m_returnedBefore = 0;
    QMap<int, double> m_chosen;
    QList<LoosePurchaseReturnLine> m_loose;
    std::optional<QString> m_settle;  // none: the default
    std::optional<double> m_balance;
    double m_purchaseDue = 0;
    std::optional<QString> m_reason;
};

// The texts of a saved return shown on its page.
namespace PurchaseReturnTexts {
// "From bill N-1", or "From a purchase" for a blank bill number.
QString fromBill(const std::optional<QString>& billNo);
// The purchase link's subtitle: "Open the purchase", and once the purchase is read what it
// still owes (" · ₹1,424.00 still owed", " · nothing owed").
QString purchaseLink(const std::optional<Purchase>& purchase);
// The hero's caption: the supplier's name, "2 items" and the reason, joined by " · ".
QString caption(const PurchaseReturn& ret);
// "2 pc × ₹10.00 · -2 from stock".
QString lineSubtitle(const PurchaseReturnItem& line);
QString cancelMessage(const PurchaseReturn& ret);
}  // namespace PurchaseReturnTexts
