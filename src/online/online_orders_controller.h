#pragma once

#include "online/online_order.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

class OnlineShopService;
class AppTimers;

// What the online order screens show; replaced whole on each change.
struct OnlineOrdersState {
    QList<OnlineOrder> orders;  // every order seen since polling began, newest first
    bool loading = false;       // a poll waits for its reply
    std::optional<QString> error;  // the last failed poll's message; none after a good one
    QStringList fresh;             // the orders the last good poll brought in as new
    std::optional<QDateTime> refreshedAt;  // when the last good poll ended
    // The number of the good poll that set `fresh`, counting from 1. The announcement of
    // new orders fires when `fresh` is not empty and this differs from the state before,
    // so each poll's new orders are announced once.
    int freshPoll = 0;

    // The orders in status New, also those seen before.
    int newCount() const;
    // Whether this state, following `before`, brings orders to announce: a good poll's
    // fresh orders, once (the next poll's loading state keeps them without announcing).
    bool announces(const OnlineOrdersState& before) const { return !fresh.isEmpty() && freshPoll != before.freshPoll; }
};

// Polls the service for the shop's online orders: every 60 s and on each return to the
// foreground once started, and whenever asked. Keeps every order it has seen (merged by
// order number), notes which ones the last poll brought in as new, and moves an order to
// another status on the service. Lives as long as its container.
class OnlineOrdersController : public QObject {
    Q_OBJECT
public:
    static constexpr int pollSeconds = 60;

    OnlineOrdersController(OnlineShopService& service, AppTimers& timers, Clock clock, QObject* parent = nullptr);

    const OnlineOrdersState& state() const { return m_state; }
    // The cursor: the server time of the last good poll that gave one.
    const std::optional<QString>& since() const { return m_since; }

    // Starts polling: the timer, the resume handler and a first poll as soon as the
    // event loop runs. Later calls do nothing.
    void start();
    // One poll; completes when it is over and never fails (a failure goes into the
    // state). While a poll waits, this gives that poll instead of starting another.
    QFuture<void> refresh();
    // Sets the order's status on the service and puts the order the service returns in
    // place of every order of that number. Fails with the call's OnlineException and
    // then changes nothing.
    QFuture<void> move(const OnlineOrder& order, OnlineStatus status);

signals:
    void changed();

private:
    void setState(OnlineOrdersState state);
    void merge(const QList<OnlineOrder>& reply, const QString& serverTime);
    void fail(const QString& message);

    OnlineShopService& m_service;
    AppTimers& m_timers;
    Clock m_clock;
    OnlineOrdersState m_state;
    std::optional<QString> m_since;
    std::optional<QFuture<void>> m_poll;  // the poll that waits for its reply
    bool m_started = false;
    int m_goodPolls = 0;
};
