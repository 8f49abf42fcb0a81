/*
 * One database read of the top points holders, shared by its watchers.
 */
#include "providers/loyalty_providers.h"

#include "data/db/app_database.h"

// Dropped once nothing holds it, so the next watch queries again.
const AsyncProvider<QList<PointsHolder>> pointsLeadersProvider{
    "pointsLeaders", Lifetime::whileWatched, Reads{"loyalty_entries", "sales", "customers"}, [](ProviderRef& ref) {
        return ref.db().runWhenFree([](Executor& ex) { return LoyaltyRepository::topHolders(ex, pointsLeadersShown); });
    }};
