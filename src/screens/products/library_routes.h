#pragma once

class ScreenRoutes;

// The product library's pages: "LibraryPickScreen" (on the typed name; pops with the
// chosen LibraryItem), "LibraryPackScreen" and "PriceFillScreen".
void registerLibraryScreens(ScreenRoutes& routes);
