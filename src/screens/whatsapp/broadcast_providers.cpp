/*
 * Builds the broadcast service from the container's storage, device and file picker providers, so
 * replacing one of those in the container changes the service as well.
 */
#include "screens/whatsapp/broadcast_providers.h"

#include "providers/core_providers.h"
#include "screens/common/share_providers.h"
#include "whatsapp/broadcast_service.h"

const Provider<BroadcastService> broadcastServiceProvider{"broadcastService", [](ProviderContainer& c) {
    return std::make_shared<BroadcastService>(c.read(storageServiceProvider), c.read(deviceServiceProvider),
                                              c.read(filePickerProvider));
}};
