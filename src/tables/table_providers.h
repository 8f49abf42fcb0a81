#pragma once

#include "providers/provider_container.h"

class KotSender;
class TableService;

// The kitchen-ticket sender of the shop: one per container.
extern const Provider<KotSender> kotSenderProvider;
// The open orders of tables and parcels.
extern const Provider<TableService> tableServiceProvider;
