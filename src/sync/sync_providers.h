#pragma once

#include "providers/core_providers.h"

class SyncController;

// The sync controller of the container, made on first read; it lives as long as the
// container, keeps the shop status's sync view and empties the cart when a run applies
// another device's reset of everything.
extern const Provider<SyncController> syncControllerProvider;
