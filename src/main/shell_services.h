#pragma once

#include "content/content_service.h"
#include "platform/network_status.h"
#include "providers/settings_controller.h"
#include "services/device_service.h"
#include "services/heartbeat_service.h"
#include "services/settings_service.h"
#include "services/storage_service.h"

class AppDatabase;

// The services the shell uses from start-up on, until the provider container owns them.
class ShellServices {
public:
    // Only when the service is the stand-in on this machine: a shop id to use when none
    // is stored yet, so that a local run talks to the stand-in's demo shop.
    static constexpr const char* devShopVariable = "ZARVEL_DEV_SHOP_ID";

    ShellServices(const QString& dataDir, AppDatabase& db);

    // After the first frame: the device status call (at most every 30 minutes); its
    // failures are silent.
    void afterFirstFrame(QObject* context);

private:
    StorageService m_storage;
    SettingsService m_settingsService;
    SettingsController m_settings;
    DeviceService m_device;
    ContentService m_content;
    SystemNetworkStatus m_network;
    HeartbeatService m_heartbeat;
};
