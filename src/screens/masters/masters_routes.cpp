#include "screens/masters/masters_routes.h"

#include "screens/common/screen_routes.h"
#include "screens/masters/import_screen.h"
#include "screens/masters/masters_screen.h"

void registerMasterScreens(ScreenRoutes& routes) {
    routes.add(QStringLiteral("MastersScreen"), [](ProviderContainer& c) { return new MastersScreen(c); });
    routes.addWith(QStringLiteral("ImportScreen"), [](ProviderContainer& c, const QVariant& kind) {
        return new ImportScreen(c, routeResult<MasterKind>(kind).value_or(MasterKind::products));
    });
}
