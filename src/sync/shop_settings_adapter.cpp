/*
 * Puts the settings controller behind the futures the sync engine expects: the work is done before
 * each call returns, and a throw while writing becomes a failed future.
 */
#include "sync/shop_settings_adapter.h"

#include "data/journal/sync_shop.h"
#include "settings/settings_controller.h"
#include "utils/futures.h"

QFuture<nlohmann::ordered_json> ShopSettingsAdapter::read() {
    return readyFuture(SyncShop::of(m_settings.state()));
}

QFuture<void> ShopSettingsAdapter::write(const nlohmann::ordered_json& map) {
    try {
        m_settings.applyShopFromSync(map);
        return readyFuture();
    } catch (...) {
        return failedFuture();
    }
}
