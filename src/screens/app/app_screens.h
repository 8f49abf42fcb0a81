#pragma once

class ScreenRoutes;

// Registers every screen of the app on the routes that the main screen's slots, its
// "New sale" action and the hubs open by name. One line per screen: a name not listed
// opens a titled placeholder page.
void registerAppScreens(ScreenRoutes& routes);
