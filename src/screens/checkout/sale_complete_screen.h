#pragma once

#include "data/models/sale.h"
#include "printing/receipt_builder.h"
#include "providers/provider_container.h"
#include "ui/layout/z_page.h"

#include <QStringList>
#include <optional>

class QVBoxLayout;
class ReceiptPreview;
class ZButton;

// What the completion of a sale hands the page that confirms it.
struct SaleOutcome {
    Sale sale;                        // as stored
    bool printed = false;             // printed automatically at checkout
    std::optional<QString> printError;  // the text of a failed automatic print
    bool ask = false;                 // ask whether to print
    QStringList warnings;             // "Bill saved, but ..."
};

// Confirms a saved bill: number, total and payment, the exchange and khata pills, the
// receipt, printing and sending, and "New sale" back to an empty counter.
class SaleCompleteScreen : public ZPage {
    Q_OBJECT
public:
    SaleCompleteScreen(ProviderContainer& container, SaleOutcome outcome, QWidget* parent = nullptr);

    // "Bill saved", "Changes saved" or "Exchange saved".
    static QString headline(const Sale& sale);
    // "INV-0042 · ₹347.50 · Cash · printed".
    static QString summaryLine(const Sale& sale, bool printed);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildBody();
    void addSendButtons(QVBoxLayout* column, const Sale& sale);
    void refreshReceipt();
    void fillReceipt();
    void askToPrint();
    void print();
    void setPrinting(bool printing);

    ProviderContainer& m_container;
    SaleOutcome m_outcome;
    bool m_printing = false;
    bool m_opened = false;
    std::optional<double> m_khataBefore;
    ProviderSubscription m_khataWatch;
    std::optional<double> m_balance;  // the customer's khata balance now
    ProviderSubscription m_balanceWatch;
    QWidget* m_khataPills = nullptr;
    std::optional<ReceiptData> m_receiptData;  // the bill as the preview shows it
    QWidget* m_receiptHolder = nullptr;
    ReceiptPreview* m_receipt = nullptr;  // made after the page's first frame
    bool m_fillQueued = false;
    ZButton* m_print = nullptr;
};
