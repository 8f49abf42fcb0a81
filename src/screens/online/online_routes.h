#pragma once

class ScreenRoutes;

// The online orders screen, the QR menu screen and its guest preview.
void registerOnlineScreens(ScreenRoutes& routes);
