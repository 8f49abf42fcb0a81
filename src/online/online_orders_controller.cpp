/*
 * Keeps the list of online orders in step with the service. refresh() asks for orders since the
 * cursor, parses them and passes them to merge(), or passes the error to fail(); move() changes
 * one order on the service and patches the list. Each path builds a whole new state for
 * setState(), which emits changed. The cursor and the count of good polls live outside the state
 * and are changed by merge() alone.
 */
#include "online/online_orders_controller.h"

#include "online/online_calls.h"
#include "online/online_exception.h"
#include "online/online_shop_service.h"
#include "platform/app_timers.h"
#include "utils/futures.h"

#include <QHash>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// The value of a finished call; its failure rethrown, a call stopped without one as no
// connection.
template <class T>
T onlineResultOf(QFuture<T>& done) {
    done.waitForFinished();
    // result() needs a stored value, so a call that ended without one is caught first.
    if (done.resultCount() == 0) throw OnlineException(OnlineCalls::noInternetMessage());
    return done.result();
}

}  // namespace

int OnlineOrdersState::newCount() const {
    return int(std::count_if(orders.begin(), orders.end(),
                             [](const OnlineOrder& o) { return o.status == OnlineStatus::newOrder; }));
}

OnlineOrdersController::OnlineOrdersController(OnlineShopService& service, AppTimers& timers, Clock clock,
                                               QObject* parent)
    : QObject(parent), m_service(service), m_timers(timers), m_clock(std::move(clock)) {}

void OnlineOrdersController::setState(OnlineOrdersState state) {
    m_state = std::move(state);
    emit changed();
}

void OnlineOrdersController::start() {
    if (m_started) return;
    m_started = true;
    m_timers.every(this, std::chrono::seconds(pollSeconds), [this] { refresh(); });
    m_timers.onResume(this, [this] { refresh(); });
    QTimer::singleShot(0, this, [this] { refresh(); });
}

QFuture<void> OnlineOrdersController::refresh() {
    if (m_poll) return *m_poll;
    // The copy keeps fresh and freshPoll as they were, so announces() is false for the loading
    // state.
    OnlineOrdersState loading = m_state;
    loading.loading = true;
    loading.error.reset();
    setState(std::move(loading));

    QFuture<OnlineShopService::Orders> reply;
    try {
        reply = m_service.orders(m_since);
    } catch (...) {
        // A call that throws at once becomes a failed future and takes the same route to fail().
        reply = failedFuture<OnlineShopService::Orders>();
    }
    m_poll = thenOn(this, reply, [this](QFuture<OnlineShopService::Orders> done) {
        // Cleared first, so a refresh() made from a changed handler during the merge starts a new
        // poll.
        m_poll.reset();
        try {
            const OnlineShopService::Orders got = onlineResultOf(done);
            QList<OnlineOrder> orders;
            const QDateTime now = m_clock();
            // All orders are parsed before any is merged: one that throws leaves the list and
            // cursor as they were. They share one now, so orders without a time tie in the sort
            // and keep their order.
            for (const nlohmann::ordered_json& o : got.orders) orders.append(OnlineOrder::fromJson(o, now));
            merge(orders, got.serverTime);
        } catch (...) {
            fail(describeError(std::current_exception()));
        }
    });
    return *m_poll;
}

void OnlineOrdersController::merge(const QList<OnlineOrder>& reply, const QString& serverTime) {
    QList<OnlineOrder> merged = m_state.orders;
    QHash<QString, qsizetype> at;
    // Maps order number to index. With A and B known, a reply of B and C overwrites index 1 and
    // appends C at index 2.
    for (qsizetype i = 0; i < merged.size(); ++i) at.insert(merged[i].orderNo, i);
    QStringList fresh;
    for (const OnlineOrder& order : reply) {
        const auto known = at.constFind(order.orderNo);
        if (known == at.constEnd()) {
            // Before the first cursor nothing counts as fresh: the first poll brings in
            // what was already there.
            if (order.status == OnlineStatus::newOrder && m_since && !fresh.contains(order.orderNo))
                fresh.append(order.orderNo);
            at.insert(order.orderNo, merged.size());
            merged.append(order);
        } else {
            merged[*known] = order;
        }
    }
    // Set after the loop, which still tests the old cursor. An empty server time keeps the old
    // one.
    if (!serverTime.isEmpty()) m_since = serverTime;
    std::stable_sort(merged.begin(), merged.end(),
                     [](const OnlineOrder& a, const OnlineOrder& b) { return a.createdAt > b.createdAt; });
    OnlineOrdersState next;
    next.orders = std::move(merged);
    next.fresh = std::move(fresh);
    next.refreshedAt = m_clock();
    // The third good poll gives 3 against 2 before it, so its fresh orders are announced; the
    // loading state that follows has 3 against 3.
    next.freshPoll = ++m_goodPolls;
    setState(std::move(next));
}

void OnlineOrdersController::fail(const QString& message) {
    OnlineOrdersState next = m_state;
    next.loading = false;
    // The orders and the time of the last good poll stay beside the error.
    next.error = message;
    next.fresh.clear();
    setState(std::move(next));
}

QFuture<void> OnlineOrdersController::move(const OnlineOrder& order, OnlineStatus status) {
    QFuture<nlohmann::ordered_json> call;
    try {
        call = m_service.setStatus(order.orderNo, OnlineStatuses::word(status));
    } catch (...) {
        return failedFuture();
    }
    return thenOn(this, call, [this, orderNo = order.orderNo](QFuture<nlohmann::ordered_json> done) {
        // A failed or unreadable reply throws here, before the state is touched.
        const OnlineOrder moved = OnlineOrder::fromJson(onlineResultOf(done), m_clock());
        OnlineOrdersState next = m_state;
        for (OnlineOrder& o : next.orders)
            if (o.orderNo == orderNo) o = moved;
        next.loading = false;
        next.error.reset();
        next.fresh.clear();
        setState(std::move(next));
    });
}
