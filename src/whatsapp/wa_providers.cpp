/*
 * Wires the outbox, the sending service and the controller into the provider container. The
 * service works on the same database as the outbox handle, and the controller is built on the
 * service. Usage flows back the other way: when the controller signals that messages were sent,
 * the usage provider is invalidated and asks the service anew.
 */
#include "whatsapp/wa_providers.h"

#include "platform/app_timers.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_service.h"

const Provider<RepositoryHandle<WaOutbox>> waOutboxProvider{"waOutbox", repositoryOver<WaOutbox>};

const Provider<WaService> waServiceProvider{"waService", [](ProviderContainer& c) {
                                                return std::make_shared<WaService>(c.read(waOutboxProvider).db(),
                                                                                   c.read(storageServiceProvider),
                                                                                   c.read(deviceServiceProvider));
                                            }};

// Reads{} names no table, so a change in the outbox does not refresh the usage; the invalidate in
// waControllerProvider does.
const AsyncProvider<std::optional<WaUsage>> waUsageProvider{
    "waUsage", Lifetime::kept, Reads{}, [](ProviderRef& ref) { return ref.read(waServiceProvider).usage(); }};

const AsyncProvider<QList<WaMessage>> waMessagesProvider{"waMessages", Lifetime::kept, Reads{"wa_outbox"},
    [](ProviderRef& ref) {
                                                             return ref.read(waOutboxProvider).read([](Executor& ex) {
                                                                 return WaOutbox::recent(ex);
                                                             });
                                                         }};

const Provider<WaController> waControllerProvider{"waController", [](ProviderContainer& c) {
    // The clock asks the container at each call, so the controller follows the container's time.
    auto controller = std::make_shared<WaController>(c.read(databaseProvider), c.read(storageServiceProvider),
                                                     c.read(waServiceProvider), c.read(settingsProvider),
                                                     c.read(appTimersProvider), [&c] { return c.now(); });
    // Connected before the controller is handed out; its first tick waits for the event loop, so
    // no signal is missed. As the context object too, the controller takes the connection with it
    // when destroyed.
    QObject::connect(controller.get(), &WaController::usageChanged, controller.get(),
                     [&c] { c.invalidate(waUsageProvider); });
    return controller;
}};
