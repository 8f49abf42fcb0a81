/*
 * Defines the cached monthly report: it turns the month into a date range and runs the report
 * build on the database.
 */
#include "gst/gst_providers.h"

#include "data/db/app_database.h"
#include "providers/provider_keys.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"

const AsyncFamily<QDateTime, Gstr1> gstr1Provider{
    "gstr1", Lifetime::kept, Reads{"sales", "sale_items", "returns", "return_items", "products"},
    [](ProviderRef& ref, const QDateTime& month) {
        const DateRange range = monthRange(month);
        // Read before the query is queued; the lambda copies it, so it needs no ref later.
        const QString state = ref.watch(settingsProvider).state().profile.state;
        return ref.db().runWhenFree(
            [range, state](Executor& ex) { return GstReport::build(ex, range.from, state, range.to); });
    }};
