#include "sync/owner_summary.h"

#include "data/db/app_database.h"

#include <nlohmann/json.hpp>

nlohmann::ordered_json OwnerSummary::build(Executor&, const QDateTime&) {
    return nlohmann::ordered_json::object();
}

QFuture<nlohmann::ordered_json> OwnerSummary::build(AppDatabase& db, const QDateTime& now) {
    return db.run([now](Executor& ex) { return build(ex, now); });
}
