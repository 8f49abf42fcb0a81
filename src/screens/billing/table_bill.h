#pragma once

#include "data/sale_calculator.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class ProviderContainer;
class QWidget;

// The new-sale screen's side of a table's open order while the cart holds a table key:
// keeps the order stored after every new list of lines, one save after another, sends
// kitchen tickets, moves the order to a free table, and closes the screen once its bill
// has been charged. A failed save shows a warning once per run of failures; the steps
// that must see the stored order (checkout, KOT, move, leaving) retry it first.
class TableBill : public QObject {
    Q_OBJECT
public:
    TableBill(QWidget* screen, ProviderContainer& container);

    // Queues a save of the cart's order as it is when the save runs; true when it was
    // stored or there was nothing to store. Nothing is written while the cart is being
    // charged or once it holds no table key.
    QFuture<bool> save();
    // Waits for every queued save; when the last one failed, saves again. False (with
    // the warning) when the order is still not stored.
    QFuture<bool> settled();
    // Sends what is new to the kitchen after the order is stored.
    QFuture<void> kot();
    // Offers the free tables and moves the order to the one chosen.
    QFuture<void> move();
    // Whether the screen may go: true once the order is stored, or when the cashier
    // chooses "Leave anyway" after a failed save.
    QFuture<bool> mayLeave();
    // Before and after checkout: a table bill that was charged closes the screen as soon
    // as it is on top again.
    void checkoutStarted();
    void checkoutEnded();

    bool unsaved() const { return m_unsaved; }

private:
    void onCart();
    void runStep(const std::shared_ptr<QPromise<bool>>& done);

    QPointer<QWidget> m_screen;
    ProviderContainer& m_container;
    std::optional<QString> m_key;
    QList<CartLine> m_lines;
    QFuture<bool> m_chain;
    bool m_unsaved = false;
    bool m_warned = false;
    QString m_failure;
    std::optional<QString> m_chargingKey;
};
