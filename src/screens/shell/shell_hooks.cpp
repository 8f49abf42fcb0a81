/*
 * Starts the shop's background work by reaching each feature's controller or service through the
 * container, and turns the online order signals into this object's own. Only the online orders
 * keep state here: whether they are watched, and the last poll announced.
 */
#include "screens/shell/shell_hooks.h"

#include "backup/backup_service.h"
#include "online/online_order_billing.h"
#include "online/online_orders_controller.h"
#include "online/online_providers.h"
#include "providers/core_providers.h"
#include "sync/sync_controller.h"
#include "sync/sync_providers.h"

void ShellHooks::startSync() { m_container.read(syncControllerProvider); }

void ShellHooks::startOnlineOrders() {
    OnlineOrdersController& orders = m_container.read(onlineOrdersProvider);
    // A second call must not connect again, or each arrival would be announced twice. The
    // connections are made before start(), so no change it causes is missed.
    if (!m_ordersWatched) {
        m_ordersWatched = true;
        m_announcedPoll = orders.state().freshPoll;
        connect(&orders, &OnlineOrdersController::changed, this, [this, &orders] {
            const OnlineOrdersState& state = orders.state();
            // Each good poll's new orders once: a later state of the same poll is quiet.
            OnlineOrdersState announced;
            announced.freshPoll = m_announcedPoll;
            if (!state.announces(announced)) return;
            // Recorded before the signal goes out, so a slot that sets off another change already
            // finds this poll marked.
            m_announcedPoll = state.freshPoll;
            emit onlineOrdersArrived(state.fresh);
        });
        connect(&m_container.read(onlineOrderBillingProvider), &OnlineOrderBilling::warning, this,
                &ShellHooks::onlineBillWarning);
    }
    orders.start();
}

QFuture<bool> ShellHooks::runScheduledBackup() { return m_container.read(backupServiceProvider).runScheduledIfDue(); }

const Provider<ShellHooks> shellHooksProvider{"shellHooks", [](ProviderContainer& c) {
                                                  return std::make_shared<ShellHooks>(c);
                                              }};
