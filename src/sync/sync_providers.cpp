/*
 * Builds the sync controller from the container's services and wires its signals to the rest of
 * the app. An applied reset reaches the cart, an account change invalidates the Google account
 * provider, and each state change is condensed into a SyncView for the shop status. Handlers hold
 * the container by reference, so it must outlive the controller.
 */
#include "sync/sync_providers.h"

#include "backup/backup_service.h"
#include "backup/google_drive_service.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "cloud/cloud_service.h"
#include "data/db/app_database.h"
#include "data/product_images.h"
#include "net/device_service.h"
#include "net/storage_service.h"
#include "platform/app_timers.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "providers/shell_providers.h"
#include "settings/settings_controller.h"
#include "sync/sync_controller.h"
#include "sync/sync_device.h"

const Provider<SyncController> syncControllerProvider{"syncController", [](ProviderContainer& c) {
    auto controller = std::make_shared<SyncController>(SyncController::Parts{
        c.read(databaseProvider), c.read(storageServiceProvider), c.read(appTimersProvider), c.read(settingsProvider),
        c.read(syncDeviceProvider), c.read(deviceServiceProvider), c.read(cloudServiceProvider),
        c.read(googleDriveServiceProvider), c.read(backupServiceProvider), c.read(productImagesProvider)});
    QObject::connect(controller.get(), &SyncController::resetApplied, controller.get(), [&c](ResetScope scope) {
        // The cart is looked up when a reset arrives; a sales reset leaves it alone.
        if (scope == ResetScope::all) c.read(cartProvider).clear();
    });
    QObject::connect(controller.get(), &SyncController::accountChanged, controller.get(),
                     [&c] { c.invalidate(googleAccountProvider); });
    ShopStatus& shop = c.read(shopStatusProvider);
    // Captures a raw pointer: a shared one, stored in the controller's own connection, would keep
    // it alive for good.
    const auto publish = [&shop, status = controller.get()] {
        const SyncStatus& s = status->state();
        SyncView view;
        view.on = s.phase != SyncPhase::off;
        // Independent of "on": phase off gives on false, available true; phase unavailable gives
        // the reverse.
        view.available = s.phase != SyncPhase::unavailable;
        view.provider = s.provider;
        view.devices = int(s.devices.size());
        view.account = s.account.value_or(QString());
        // Another device's work waiting here asks for a look, as a failed run does.
        view.synced = (s.phase == SyncPhase::synced && s.setAside.isEmpty()) || s.phase == SyncPhase::syncing;
        shop.setSync(view);
    };
    QObject::connect(controller.get(), &SyncController::changed, &shop, publish);
    // The signal covers later changes only, so the starting state is pushed once here.
    publish();
    return controller;
}};
