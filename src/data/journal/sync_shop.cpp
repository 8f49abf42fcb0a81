/*
 * Turns the shared part of the settings into one flat JSON map and merges such a map back. Both
 * directions visit the same field table, so a key is sent and taken under one definition. A save
 * passes the settings before and after it; their maps are compared, and a difference is journalled
 * as the whole new map.
 */
#include "data/journal/sync_shop.h"

#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_meta_keys.h"
#include "data/models/setting_fields.h"
#include "utils/json_read.h"

using Json = nlohmann::ordered_json;
using namespace JsonRead;

Json SyncShop::of(const AppSettings& s) {
    Json map = Json::object();
    SettingFields::forEach(SettingFields::app, [&](const auto& f) { f.sync(map, s); });
    return map;
}

namespace {

// Ignores key order, which ordered_json's own equality does not. Equal sizes plus every key of a
// found in b leave no room for an extra key in b.
bool sameMap(const Json& a, const Json& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
        const auto it = b.find(key);
        if (it == b.end() || *it != value) return false;
    }
    return true;
}

void recordMap(Executor& ex, const Json& map) {
    ex.transaction([&map](Executor& tx) {
        // Version and journal entry share this stamp and the transaction, so neither is stored
        // without the other.
        const std::optional<SyncStamp> stamp = SyncJournal::stamp(tx);
        if (!stamp) return;
        AppDatabase::setMeta(tx, SyncMeta::shopVer,
                         encode(Json{{"c", stamp->clock}, {"d", str(stamp->device)}}));
        SyncJournal::record(tx, *stamp, QString::fromLatin1(SyncShop::opType), map);
    });
}

}  // namespace

void SyncShop::recordIfChanged(Executor& ex, const AppSettings& before, const AppSettings& after) {
    const Json next = of(after);
    if (sameMap(of(before), next) || !SyncJournal::enabled(ex)) return;
    recordMap(ex, next);
}

bool SyncShop::changes(const AppSettings& before, const AppSettings& after) { return !sameMap(of(before), of(after)); }

AppSettings SyncShop::apply(const AppSettings& settings, const Json& map) {
    AppSettings s = settings;
    SettingFields::forEach(SettingFields::app, [&](const auto& f) { f.take(map, s); });
    return s;
}
