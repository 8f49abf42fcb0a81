#pragma once

#include "data/models/purchase.h"
#include "providers/provider_container.h"
#include "screens/bills/record_page.h"

#include <optional>

// One return of goods to a supplier: what it took off the account (or what the supplier
// paid back), the purchase and the supplier it belongs to, and its lines with the stock
// each took out. The owner cancels it here; a cancelled return is read-only.
class PurchaseReturnDetailScreen : public RecordPage {
    Q_OBJECT
public:
    PurchaseReturnDetailScreen(ProviderContainer& container, qint64 returnId, QWidget* parent = nullptr);

    qint64 returnId() const { return m_id; }
    const std::optional<PurchaseReturn>& purchaseReturn() const { return m_return; }
    // The purchase it came from, as read (with what it still owes).
    const std::optional<Purchase>& purchase() const { return m_purchase; }

    void cancelReturn();

protected:
    ZPage* buildPage() override;

private:
    QWidget* linksCard(const PurchaseReturn& r, const QString& name);
    // Follows the purchase it came from, whose link says what it still owes.
    void watchPurchase();
    qint64 m_id;
    std::optional<PurchaseReturn> m_return;
    std::optional<Purchase> m_purchase;
    ProviderSubscription m_sub;
    ProviderSubscription m_purchaseSub;
};
