#include "whatsapp/wa_providers.h"

#include "providers/core_providers.h"
#include "whatsapp/wa_controller.h"
#include "whatsapp/wa_outbox.h"
#include "whatsapp/wa_service.h"

const Provider<RepositoryHandle<WaOutbox>> waOutboxProvider{"waOutbox", repositoryOver<WaOutbox>};

const Provider<WaService> waServiceProvider{"waService", [](ProviderContainer& c) {
                                                return std::make_shared<WaService>(c.read(waOutboxProvider).db(),
                                                                                   c.read(storageServiceProvider),
                                                                                   c.read(deviceServiceProvider));
                                            }};

const AsyncProvider<std::optional<WaUsage>> waUsageProvider{
    "waUsage", Lifetime::Kept, [](ProviderRef& ref) { return ref.read(waServiceProvider).usage(); }};

const AsyncProvider<QList<WaMessage>> waMessagesProvider{"waMessages", Lifetime::Kept, [](ProviderRef& ref) {
                                                             return ref.read(waOutboxProvider).read([](Executor& ex) {
                                                                 return WaOutbox::recent(ex);
                                                             });
                                                         }};

const Provider<WaController> waControllerProvider{
    "waController", [](ProviderContainer& c) { return std::make_shared<WaController>(c); }};
