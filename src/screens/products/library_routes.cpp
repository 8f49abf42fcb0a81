#include "screens/products/library_routes.h"

#include "screens/common/screen_routes.h"
#include "screens/products/library_pick_screen.h"

void registerLibraryScreens(ScreenRoutes& routes) {
    routes.addWith(QStringLiteral("LibraryPickScreen"), [](ProviderContainer& c, const QVariant& typed) {
        return new LibraryPickScreen(c, typed.toString());
    });
}
