#pragma once

#include "providers/settings_controller.h"
#include "services/heartbeat_service.h"
#include "services/settings_service.h"
#include "services/storage_service.h"

class ProviderContainer;

// The services the shell uses from start-up on that the provider container does not hold
// yet; the rest come from the container.
class ShellServices {
public:
    // Only when the service is the stand-in on this machine: a shop id to use when none
    // is stored yet, so that a local run talks to the stand-in's demo shop.
    static constexpr const char* devShopVariable = "ZARVEL_DEV_SHOP_ID";

    explicit ShellServices(ProviderContainer& container);

    // After the first frame: the device status call (at most every 30 minutes); its
    // failures are silent.
    void afterFirstFrame(QObject* context);

private:
    ProviderContainer& m_container;
    StorageService& m_storage;
    SettingsController& m_settings;
    HeartbeatService& m_heartbeat;
};
