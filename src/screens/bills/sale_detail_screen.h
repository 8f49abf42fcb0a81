#pragma once

#include "data/models/parties.h"
#include "data/models/sale.h"
#include "providers/provider_container.h"
#include "screens/bills/bill_figures.h"
#include "screens/bills/record_page.h"

#include <optional>

class QVBoxLayout;

// The page of one saved bill: its state (cancelled, edited, an earlier version), what is
// still owed with a way to collect it, the customer, the exchange it came from, its
// returns, the receipt as it prints and the note; printing, sending, editing, cancelling
// and returns start here.
class SaleDetailScreen : public RecordPage {
    Q_OBJECT
public:
    SaleDetailScreen(ProviderContainer& container, qint64 saleId, QWidget* parent = nullptr);

    qint64 saleId() const { return m_saleId; }
    // The bill as last read; none while loading or when it is gone.
    const std::optional<Sale>& bill() const { return m_bill; }
    BillFigures figures() const;
    bool isPrinting() const { return m_printing; }

    // The actions, as the buttons run them.
    void print();
    void voidBill();
    void edit();
    void collect(double amount);
    void startReturn();
    void openEarlier();
    void openCurrent();

protected:
    ZPage* buildPage() override;

private:
    void billChanged(const AsyncValue<std::optional<Sale>>& value);
    void watchBillParts(const Sale& bill);
    // The page's parts, top to bottom.
    void addBanner(QVBoxLayout* l, const Sale& bill);
    void addDueCard(QVBoxLayout* l, const Sale& bill, const BillFigures& f);
    QWidget* customerCard(const Sale& bill);
    void addExchange(QVBoxLayout* l, const Sale& bill);
    void addReturns(QVBoxLayout* l);
    ZPageSpec pageSpec(const Sale& bill);
    ReceiptData receipt() const;

    qint64 m_saleId;
    bool m_printing = false;
    std::optional<Sale> m_bill;
    QList<SaleReturn> m_returns;
    std::optional<SaleReturn> m_exchange;
    std::optional<double> m_khataBefore;
    std::optional<Customer> m_customer;
    std::optional<double> m_balance;
    bool m_customerRead = false;
    // For an earlier version: the bill that replaced it, read once.
    std::optional<Sale> m_replacement;
    bool m_replacementAsked = false;

    ProviderSubscription m_billSub;
    ProviderSubscription m_returnsSub;
    ProviderSubscription m_exchangeSub;
    ProviderSubscription m_khataSub;
    ProviderSubscription m_customerSub;
    ProviderSubscription m_balanceSub;
    std::optional<qint64> m_watchedCustomer;
    bool m_partsWatched = false;
};
