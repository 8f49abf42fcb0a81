#pragma once

#include "data/repositories/repository_handle.h"
#include "providers/provider_container.h"

#include <QList>
#include <optional>

class WaController;
class WaOutbox;
class WaService;
struct WaMessage;
struct WaUsage;

// The automatic WhatsApp messages of a shop: one of each per container, kept for its life.
// The outbox over the shop's database.
extern const Provider<RepositoryHandle<WaOutbox>> waOutboxProvider;
// The sending service, at the build's service address.
extern const Provider<WaService> waServiceProvider;
// This month's usage, asked of the service each time it is computed or invalidated.
extern const AsyncProvider<std::optional<WaUsage>> waUsageProvider;
// The newest WaOutbox::recentLimit messages, newest first.
extern const AsyncProvider<QList<WaMessage>> waMessagesProvider;
// The controller: made on the first read, and from then on its timer runs.
extern const Provider<WaController> waControllerProvider;
