#pragma once

#include "data/models/app_settings.h"
#include "data/models/parties.h"
#include "data/models/sale.h"
#include "data/models/sales_figures.h"
#include "providers/provider_container.h"
#include "screens/bills/record_page.h"

#include <QList>
#include <optional>

class ProviderContainer;
class QVBoxLayout;

// The words of the khata page.
namespace KhataTexts {
// The balance card's label and caption by the balance's band: "Balance due" / "Customer
// owes the shop", "Advance with you" / "Customer paid ahead", "Balance" / "All settled".
QString balanceLabel(double balance);
QString balanceCaption(double balance);
// A ledger row: its title, its subtitle (date · time, then the note for payments and
// returns) and its signed amount ("+₹100.00", "-₹50.00").
QString entryTitle(const CreditEntry& entry);
QString entrySubtitle(const CreditEntry& entry);
QString entryAmount(const CreditEntry& entry);
// "20 older entries are in the statement (top right)." for entries beyond those shown.
QString olderEntries(int beyond);
// The WhatsApp reminder of a due.
QString reminder(const Customer& customer, const AppSettings& settings, double balance);
}  // namespace KhataTexts

// A customer's khata page: the balance card, Collect and Add to khata, Reminder, UPI QR
// and Call, the newest 100 khata entries and the newest 50 bills ("See all" opens the
// customer's bills), with the statement, Edit and Delete at the top. Collect asks no PIN;
// Add to khata, Edit and Delete ask the owner's. A failed write shows "Could not save: "
// or "Could not delete: " with its reason; the WhatsApp payment note is queued only after
// the payment is written.
class CustomerDetailScreen : public RecordPage {
    Q_OBJECT
public:
    CustomerDetailScreen(ProviderContainer& container, const Customer& customer, QWidget* parent = nullptr);

    const Customer& customer() const { return m_customer; }
    // The balance the buttons work with: 0 while it loads.
    double balance() const { return m_balance.value_or(0); }

    void collect();
    void addCredit();
    void remind();
    void showQr();
    void call();
    void edit();
    void remove();
    void openStatement();
    void seeAllBills();

protected:
    ZPage* buildPage() override;

private:
    // The page's parts, top to bottom.
    QWidget* balanceCard();
    void addMoneyButtons(QVBoxLayout* l);
    void addReachButtons(QVBoxLayout* l);
    QWidget* ledgerBlock();
    QWidget* billsBlock();
    ZPageSpec pageSpec();
    void watchAll();

    Customer m_customer;
    qint64 m_id = 0;
    std::optional<double> m_balance;
    bool m_balanceFailed = false;
    std::optional<QList<CreditEntry>> m_ledger;
    int m_ledgerCount = 0;
    QString m_ledgerError;
    std::optional<QList<Sale>> m_bills;
    int m_billRows = 0;
    QString m_billsError;
    ProviderSubscription m_balanceSub;
    ProviderSubscription m_ledgerSub;
    ProviderSubscription m_countSub;
    ProviderSubscription m_billsSub;
    ProviderSubscription m_totalsSub;
    QMetaObject::Connection m_checksConn;
};
