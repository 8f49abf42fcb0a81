/*
 * Ties the product library's three pages to their route names, each with a function that builds a
 * new page when called.
 */
#include "screens/products/library_routes.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "screens/products/library_pack_screen.h"
#include "screens/products/library_pick_screen.h"
#include "screens/products/price_fill_screen.h"

void registerLibraryScreens(ScreenRoutes& routes) {
    // A QVariant that holds no text gives an empty string, and the page then opens on its prompt.
    routes.addWith(Route::libraryPickScreen, [](ProviderContainer& c, const QVariant& typed) {
        return new LibraryPickScreen(c, typed.toString());
    });
    routes.add(Route::libraryPackScreen, [](ProviderContainer& c) { return new LibraryPackScreen(c); });
    routes.add(Route::priceFillScreen, [](ProviderContainer& c) { return new PriceFillScreen(c); });
}
