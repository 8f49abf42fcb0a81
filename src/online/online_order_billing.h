#pragma once

#include "online/online_order.h"

#include <QObject>
#include <QString>
#include <optional>

class CartController;
class OnlineOrdersController;

// Which online order the cart is billing. An order is done only once its bill is
// stored: the cart's checkout moves it to done. A cart that is cleared or emptied, or
// that takes a table, an edit or an exchange, forgets the order, which stays open to
// bill again.
class OnlineOrderBilling : public QObject {
    Q_OBJECT
public:
    OnlineOrderBilling(CartController& cart, OnlineOrdersController& orders, QObject* parent = nullptr);

    // The cart now holds this order's lines.
    void hold(const OnlineOrder& order);
    const std::optional<OnlineOrder>& held() const { return m_held; }

signals:
    // A stored bill whose order could not be marked done:
    // "Bill saved. Order <no> is still open online: <reason>".
    void warning(const QString& message);

private:
    void cartChanged();
    void billStored();

    CartController& m_cart;
    OnlineOrdersController& m_orders;
    std::optional<OnlineOrder> m_held;
};
