#pragma once

#include "billing/cart_state.h"
#include "screens/checkout/checkout_figures.h"

#include <QFuture>
#include <QWidget>
#include <optional>

// What the confirm sheet shows besides the cart.
struct ConfirmBillSpec {
    SaleTotals totals;
    CheckoutFigures figures;
    PaymentMethod method = PaymentMethod::cash;  // as passed on
    double paid = 0;                             // Q: paid towards the bill
    std::optional<double> cashReceived;          // shown for cash with a typed amount
    bool pricesIncludeTax = true;                // the GST is told as included, after the total
};

// The bill once more before it is saved: its first lines, the figures, how it is paid and
// what goes on khata; "Go back" or "Save bill". Enter saves, Escape goes back.
class ConfirmBill : public QWidget {
    Q_OBJECT
public:
    ConfirmBill(const CartState& cart, const ConfirmBillSpec& spec, QWidget* parent = nullptr);

    // True only for "Save bill".
    static QFuture<bool> ask(QWidget* context, const CartState& cart, const ConfirmBillSpec& spec);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_save = nullptr;
};
