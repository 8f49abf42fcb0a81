#pragma once

#include "providers/provider_container.h"

class KotSender;

// The kitchen-ticket sender of the shop: one per container.
extern const Provider<KotSender> kotSenderProvider;
