#pragma once

#include "net/settings_service.h"
#include "net/storage_service.h"
#include "settings/settings_controller.h"

class ProviderContainer;

// What a development run sets up once the shop is open.
class ShellServices {
public:
    // Only when the service is the stand-in on this machine: a shop id to use when none
    // is stored yet, so that a local run talks to the stand-in's demo shop.
    static constexpr const char* devShopVariable = "ZARVEL_DEV_SHOP_ID";

    explicit ShellServices(ProviderContainer& container);

    // Once the shop file is open: the development shop id, when asked for and none is stored.
    void afterShopOpened();

private:
    StorageService& m_storage;
    SettingsController& m_settings;
};
