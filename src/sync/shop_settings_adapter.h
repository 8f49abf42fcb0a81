#pragma once

#include "sync/sync_applier.h"

class SettingsController;

// The shop settings of the sync engine, over the settings controller.
class ShopSettingsAdapter : public SyncShopSettings {
public:
    explicit ShopSettingsAdapter(SettingsController& settings) : m_settings(settings) {}
    QFuture<nlohmann::ordered_json> read() override;
    // SettingsController::applyShopFromSync; a failure to store leaves the settings as
    // they were and fails the future.
    QFuture<void> write(const nlohmann::ordered_json& map) override;

private:
    SettingsController& m_settings;
};
