#pragma once

#include <QFuture>
#include <QWidget>
#include <optional>

class ProviderContainer;
class ZButton;
class ZFilterChips;
class ZTextField;

// The quick-sale form: an amount, and optionally a name, a quantity and a GST rate; the
// item goes on the bill as an open item.
class QuickSaleForm : public QWidget {
    Q_OBJECT
public:
    explicit QuickSaleForm(ProviderContainer& container, QWidget* parent = nullptr);
    ZTextField* amountField() const { return m_amount; }
    ZTextField* nameField() const { return m_name; }
    ZTextField* qtyField() const { return m_qty; }
    // None while GST is off.
    ZFilterChips* rateChips() const { return m_rates; }
    ZButton* addButton() const { return m_add; }

    // Adds the item and closes the sheet with true; an amount that is missing, unreadable
    // or not above 0 shows "Enter the amount" instead.
    void add();

private:
    void buildRates();

    ProviderContainer& m_container;
    ZTextField* m_amount;
    ZTextField* m_name;
    ZTextField* m_qty;
    ZFilterChips* m_rates = nullptr;
    ZButton* m_add;
    std::optional<double> m_rate;  // none: the shop's default rate
};

// Opens the quick-sale sheet over `context`; true when an item was added.
QFuture<bool> showQuickSaleSheet(QWidget* context, ProviderContainer& container);
