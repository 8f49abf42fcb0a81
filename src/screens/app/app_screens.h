#pragma once

#include <QStringList>

class ScreenRoutes;

// Registers every screen of the app on the routes that the main screen's slots, its
// "New sale" action, the hubs and the bill pages open by name, and the screens still to
// come. A name neither registered nor coming opens a titled placeholder and is logged.
void registerAppScreens(ScreenRoutes& routes);

// The names that the shell opens and no screen registers yet: each opens a placeholder
// page with its caller's title. A screen leaves this list when it is registered; a name
// opened for a screen still to come joins it.
QStringList comingScreens();
