#pragma once

#include "data/models/sale.h"
#include "providers/provider_container.h"
#include "screens/bills/record_page.h"
#include "screens/returns/return_editor_state.h"
#include "ui/components/z_button.h"

#include <QList>
#include <QStringList>
#include <QPointer>
#include <optional>

class ReturnBillLine;
class ZCard;
class ZDetailRow;
class ZFilterChips;
class ZText;

// Takes goods back from a customer and records one sale return: against a saved bill
// (its lines with what is left of each, the money shared out as the bill had it) or
// without one (items added from the products, by barcode or typed, at today's prices).
// The money goes back in cash, by UPI or onto the khata, saved here and followed by the
// return's page; or as credit toward a new bill, handed to the counter's cart and saved
// with that bill at checkout. Ctrl+Enter runs the bottom button.
class ReturnEditorScreen : public RecordPage {
    Q_OBJECT
public:
    ReturnEditorScreen(ProviderContainer& container, std::optional<Sale> bill, QWidget* parent = nullptr);

    const ReturnEditorState& state() const { return m_state; }
    ZButton* bottomButton() const { return m_button; }
    // The rows of the bill's lines, in bill order (empty without a bill).
    const QList<ReturnBillLine*>& billLines() const { return m_billLines; }

    // The actions, as the controls run them.
    void setQty(int line, double qty);
    void all();
    void toggleStock(int line);
    void setReason(const QString& reason);
    void setRefund(RefundMethod method);
    void setLooseQty(int index, double qty);
    void toggleLooseStock(int index);
    void addLoose();
    void scan();
    void editPrice(int index);
    void pickCustomer();
    void clearCustomer();
    void save();

protected:
    ZPage* buildPage() override;

private:
    // Reads the bill's data (again after a refused save).
    void load();
    QWidget* billPart();
    QWidget* loosePart();
    // Shows what follows from the state without building the page again: quantities,
    // the money, the customer, the bottom button and the subtitle.
    void render();
    void renderMoney(const SaleTotals& totals, RefundMethod method);
    void renderCustomer();
    // Watches the chosen customer's khata balance, which the khata hint reads.
    void followCustomer();
    void confirmSave(const SaleReturn& draft, double advance);
    void saveReturn(const SaleReturn& draft);
    void exchange(const SaleReturn& draft);

    ReturnEditorState m_state;
    QList<ReturnBillLine*> m_billLines;
    QPointer<ZButton> m_button;
    QPointer<ZFilterChips> m_refundChips;
    QPointer<ZFilterChips> m_reasonChips;
    QPointer<QWidget> m_money;
    QPointer<ZText> m_hint;
    QPointer<QWidget> m_customerBox;
    // What the money card and the customer card show now.
    QList<ZDetailRow*> m_moneyRows;
    QStringList m_moneyLabels;
    QStringList m_moneyValues;
    std::optional<Customer> m_shownCustomer;
    bool m_customerShown = false;
    std::optional<qint64> m_followed;
    ProviderSubscription m_balanceWatch;
    ZPage* m_building = nullptr;  // the page being built, before it is shown
};
