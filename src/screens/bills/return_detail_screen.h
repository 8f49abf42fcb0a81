#pragma once

#include "data/models/parties.h"
#include "data/models/sale.h"
#include "providers/provider_container.h"
#include "providers/provider_keys.h"
#include "screens/bills/record_page.h"

#include <optional>

// The page of one saved return: how much went back and how, the bill it came from and
// for an exchange the new bill, what went back into stock, and the return as a receipt;
// printing, sending and cancelling start here. A cancelled return is read-only.
class ReturnDetailScreen : public RecordPage {
    Q_OBJECT
public:
    ReturnDetailScreen(ProviderContainer& container, qint64 returnId, QWidget* parent = nullptr);

    qint64 returnId() const { return m_returnId; }
    const std::optional<SaleReturn>& saleReturn() const { return m_return; }

    void print();
    void voidReturn();

protected:
    ZPage* buildPage() override;

private:
    ReceiptData receipt() const;
    void watchKhataBefore();

    qint64 m_returnId;
    bool m_printing = false;
    std::optional<SaleReturn> m_return;
    std::optional<Customer> m_customer;
    std::optional<QString> m_newBillNo;
    std::optional<KhataBeforeKey> m_khataKey;
    std::optional<double> m_khataBefore;  // a khata refund: the customer's balance before it

    ProviderSubscription m_returnSub;
    ProviderSubscription m_customerSub;
    ProviderSubscription m_newBillSub;
    ProviderSubscription m_khataSub;
};
