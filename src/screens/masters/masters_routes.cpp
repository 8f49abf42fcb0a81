/*
 * Ties two route names to functions that make their pages; the import route unpacks its argument
 * into a MasterKind and takes products when it holds none.
 */
#include "screens/masters/masters_routes.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/masters/import_screen.h"
#include "screens/masters/masters_screen.h"

void registerMasterScreens(ScreenRoutes& routes) {
    routes.add(Route::mastersScreen, [](ProviderContainer& c) { return new MastersScreen(c); });
    routes.addWith(Route::importScreen, [](ProviderContainer& c, const QVariant& kind) {
        return new ImportScreen(c, routeResult<MasterKind>(kind).value_or(MasterKind::products));
    });
}
