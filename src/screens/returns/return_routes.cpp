/*
 * Adds the return editor to the route table; its factory turns the argument it is opened with into
 * an optional Sale for the new screen.
 */
#include "screens/returns/return_routes.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/returns/return_editor_screen.h"
#include "ui/layout/z_navigator.h"

void registerReturnScreens(ScreenRoutes& routes) {
    // On a bill (a Sale), or without one.
    routes.addWith(Route::returnEditorScreen, [](ProviderContainer& c, const QVariant& bill) {
        return new ReturnEditorScreen(c, routeResult<Sale>(bill));
    });
}
