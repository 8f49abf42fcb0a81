#pragma once

#include "data/models/app_settings.h"

#include <QString>
#include <nlohmann/json.hpp>

class Executor;

// The shop settings that the devices of one shop share: one flat map of 41 keys, the
// synced shop map, whose keys and kinds data/models/setting_fields.h lists. A save that changes it journals the whole new map as "shop.put"; a
// newer map from another device is merged into the local settings by apply.
namespace SyncShop {

inline constexpr const char* opType = "shop.put";

// The synced shop map of the settings, its 41 keys in order.
nlohmann::ordered_json of(const AppSettings& settings);

// When the maps of the two settings differ and sync is on: in one transaction, takes
// a stamp, stores {"c": clock, "d": device} under "sync_shop_ver" and records
// "shop.put" with the new map. Nothing otherwise.
void recordIfChanged(Executor& ex, const AppSettings& before, const AppSettings& after);
// Whether the maps of the two settings differ.
bool changes(const AppSettings& before, const AppSettings& after);

// The local settings with every key of the received map that holds a value of the
// expected kind merged in; other keys, the device-local settings and the shop id
// stay. Stores and journals nothing.
AppSettings apply(const AppSettings& settings, const nlohmann::ordered_json& map);

}  // namespace SyncShop
