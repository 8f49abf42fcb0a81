/*
 * Builds the two settings controllers from the services their container gives them, and offers the
 * support contacts as an async value. The controllers are not restored here: restore() has to be
 * called on each before it holds the stored settings.
 */
#include "providers/settings_providers.h"

#include "net/settings_service.h"
#include "providers/core_providers.h"
#include "settings/settings_controller.h"

const Provider<SettingsController> settingsProvider{"settings", [](ProviderContainer& c) {
                                                        return std::make_shared<SettingsController>(
                                                            c.read(settingsServiceProvider), c.read(databaseProvider));
                                                    }};

const Provider<PrinterSettingsController> printerSettingsProvider{
    "printerSettings",
    [](ProviderContainer& c) { return std::make_shared<PrinterSettingsController>(c.read(settingsServiceProvider)); }};

// supportContacts() gives its value directly, so readyFuture only wraps it to fit the async
// provider.
const AsyncProvider<SupportContacts> supportContactsProvider{
    "supportContacts", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return readyFuture(ref.watch(settingsServiceProvider).supportContacts()); }};
