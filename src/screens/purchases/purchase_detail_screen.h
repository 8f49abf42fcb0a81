#pragma once

#include "data/models/purchase.h"
#include "providers/provider_container.h"
#include "screens/bills/record_page.h"

#include <QList>
#include <optional>

class QVBoxLayout;

// What the purchase page derives from a purchase and the returns against it.
namespace PurchaseDetail {
// "₹0.01 still owed" (what is left of it after the supplier's other payments), "Settled on
// Kerala Traders' account", "Nothing owed after returns", "Nothing owed" when cancelled, or
// "Paid" (with " · " and the method when something was paid; the method "other" reads
// "Bank").
QString caption(const Purchase& purchase);
// "Kerala Traders' account", or "the supplier's account" without a name.
QString accountOf(const Purchase& purchase);
// What the supplier's other payments settled of it, in words; empty when nothing.
QString settledText(const Purchase& purchase);
// The payment method's label on this page.
QString methodLabel(PaymentMethod method);
// Per purchase line (by position), the quantity that live returns sent back.
QList<double> sentBack(const Purchase& purchase, const QList<PurchaseReturn>& returns);
// Every line went back: the purchase has lines and each sent back at least its quantity
// less 0.0005.
bool everythingBack(const Purchase& purchase, const QList<PurchaseReturn>& returns);
bool hasLiveReturns(const QList<PurchaseReturn>& returns);
// "2 kg × ₹10.00 · +2 to stock".
QString lineSubtitle(const PurchaseItem& line);
}  // namespace PurchaseDetail

// One purchase: its total and what is still owed, how it was paid, its lines with the
// stock each added, and the goods sent back against it. Cancels it (never while goods
// went back), starts a return against it and opens its supplier.
class PurchaseDetailScreen : public RecordPage {
    Q_OBJECT
public:
    PurchaseDetailScreen(ProviderContainer& container, qint64 purchaseId, QWidget* parent = nullptr);

    qint64 purchaseId() const { return m_id; }
    const std::optional<Purchase>& purchase() const { return m_purchase; }
    const QList<PurchaseReturn>& returns() const { return m_returns; }

    void cancelPurchase();

protected:
    ZPage* buildPage() override;

private:
    void addHeadline(QVBoxLayout* l, const Purchase& p);
    void addLines(QVBoxLayout* l, const Purchase& p);
    void addReturns(QVBoxLayout* l);
    void addActions(QVBoxLayout* l, const Purchase& p, const QString& name);
    ZPageSpec pageSpec(const Purchase& p, const QString& name);

    qint64 m_id;
    std::optional<Purchase> m_purchase;
    QList<PurchaseReturn> m_returns;
    bool m_returnsRead = false;
    ProviderSubscription m_purchaseSub;
    ProviderSubscription m_returnsSub;
};
