/*
 * Wires the kitchen-ticket sender and the table service to the container's database, settings,
 * printer and print providers.
 */
#include "tables/table_providers.h"

#include "output/print_service.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_providers.h"
#include "tables/kot_sender.h"
#include "tables/table_service.h"

const Provider<KotSender> kotSenderProvider{"kotSender", [](ProviderContainer& c) {
    // Both lambdas ask the container at each call, so staff conditions and time are current; they
    // hold it by reference, so it must outlive the sender.
    auto sender = std::make_shared<KotSender>(c.read(databaseProvider), c.read(settingsProvider),
                                              c.read(printerSettingsProvider), c.read(printServiceProvider),
                                              [&c] { return staffConditions(c); }, [&c] { return c.now(); });
    return sender;
}};

const Provider<TableService> tableServiceProvider{"tableService", [](ProviderContainer& c) {
    return std::make_shared<TableService>(c.read(databaseProvider));
}};
