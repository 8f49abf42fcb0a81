/*
 * Links the cart to the online orders: hold() remembers the order whose lines the cart took, cart
 * changes may drop it, and a stored bill moves it to done on the service. billStored must arrive
 * while the order is still held; a cart that reports itself empty first leaves nothing to move.
 */
#include "online/online_order_billing.h"

#include "billing/cart_controller.h"
#include "online/online_orders_controller.h"
#include "utils/futures.h"
#include "utils/user_error.h"

OnlineOrderBilling::OnlineOrderBilling(CartController& cart, OnlineOrdersController& orders, QObject* parent)
    : QObject(parent), m_cart(cart), m_orders(orders) {
    connect(&m_cart, &CartController::changed, this, &OnlineOrderBilling::cartChanged);
    connect(&m_cart, &CartController::billStored, this, &OnlineOrderBilling::billStored);
}

void OnlineOrderBilling::hold(const OnlineOrder& order) {
    m_held = order;
    cartChanged();  // a cart left empty holds nothing
}

void OnlineOrderBilling::cartChanged() {
    const CartState& s = m_cart.state();
    if (s.lines.isEmpty() || s.tableKey || s.editing || s.exchange) m_held.reset();
}

void OnlineOrderBilling::billStored() {
    if (!m_held) return;
    const OnlineOrder order = *m_held;
    // Dropped before the call is sent, so a second stored bill cannot move the same order again.
    m_held.reset();
    QFuture<void> moved = m_orders.move(order, OnlineStatus::done);
    whenDone(this, moved, [this, no = order.orderNo](const QFuture<void>& done) {
        try {
            // Waiting on the finished future rethrows its failure; the copy is needed because
            // waitForFinished() is not const.
            QFuture<void>(done).waitForFinished();
        } catch (...) {
            emit warning(describeAfter(QStringLiteral("Bill saved. Order %1 is still open online: ").arg(no),
                                       std::current_exception(), {}));
        }
    });
}
