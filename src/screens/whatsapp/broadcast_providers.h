#pragma once

#include "providers/provider_container.h"

class BroadcastService;

// The broadcast service of a shop, at the build's service address, picking attachments
// through the container's file picker (tests put FakeFilePicker there).
extern const Provider<BroadcastService> broadcastServiceProvider;
