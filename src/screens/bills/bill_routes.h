#pragma once

class ScreenRoutes;

// Registers the bills screens that other screens open by name.
void registerBillScreens(ScreenRoutes& routes);
