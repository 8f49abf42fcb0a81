#pragma once

#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "providers/provider_container.h"
#include "screens/bills/record_page.h"
#include "screens/purchases/purchase_rows.h"
#include "widgets/paged.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// What the supplier's page derives from the supplier, its balance and its ledger.
namespace SupplierDetail {
// The balance card's label, value and caption by the balance's band.
struct BalanceLook {
    QString label;
    QString value;
    QString caption;
};
BalanceLook balance(double balance, const QString& name);
// The phone and "GSTIN …" joined by " · "; "Supplier" when both are blank.
QString subtitle(const Supplier& supplier);
// A ledger entry as a row: purchases "+₹…" in the danger colour, returns and payments
// (any other type) "-₹…" in the money green.
RecordRowLook ledgerLook(const SupplierEntry& entry);
// The Pay prompt: its subtitle, the amount it starts with, and the check of the amount.
QString paySubtitle(double balance);
QString payPrefill(double balance);
std::optional<QString> payProblem(const QString& amount);
QString deleteMessage(double balance);
}  // namespace SupplierDetail

// One supplier: where the shop stands with them (the balance card), Pay, New purchase,
// Call, Return goods, Edit and Delete; their account, their purchases and the goods sent
// back. Everything comes from the providers, so the page follows every write; pulling it
// down reads it all again.
class SupplierDetailScreen : public RecordPage {
    Q_OBJECT
public:
    SupplierDetailScreen(ProviderContainer& container, qint64 supplierId, QWidget* parent = nullptr);

    qint64 supplierId() const { return m_id; }
    const std::optional<Supplier>& supplier() const { return m_supplier; }
    double balance() const { return m_balance; }
    // The account, newest first, read in pages as the page scrolls to them.
    PagedRowModel<SupplierEntry>* ledger() const { return m_ledger; }
    PagedPageList* ledgerList() const { return m_ledgerList; }
    PagedPageList* purchaseList() const { return m_purchaseList; }
    // The purchases its list shows, in its order.
    const QList<Purchase>& purchases() const { return m_purchaseRows; }
    PagedPageList* returnList() const { return m_returnList; }

    void pay();
    void deleteSupplier();
    void edit();
    void call();
    void newPurchase();
    void returnGoods();

protected:
    ZPage* buildPage() override;

private:
    void addActions(QVBoxLayout* l, const Supplier& s);
    QWidget* ledgerPart();
    QWidget* returnsPart();
    ZPageSpec pageSpec(const Supplier& s);
    QWidget* purchasesPart();
    QFuture<void> reload();

    qint64 m_id;
    std::optional<Supplier> m_supplier;
    double m_balance = 0;
    PagedRowModel<SupplierEntry>* m_ledger = nullptr;
    AsyncValue<QList<Purchase>> m_purchases;
    QList<PurchaseReturn> m_returns;
    QList<Purchase> m_purchaseRows;
    QPointer<PagedPageList> m_ledgerList;
    QPointer<PagedPageList> m_purchaseList;
    QPointer<PagedPageList> m_returnList;
    bool m_deleted = false;
    ProviderSubscription m_supplierSub;
    ProviderSubscription m_balanceSub;
    ProviderSubscription m_purchasesSub;
    ProviderSubscription m_returnsSub;
};
