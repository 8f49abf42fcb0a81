#pragma once

class ScreenRoutes;

// Registers the import and export hub ("MastersScreen") and the import screen
// ("ImportScreen", on a MasterKind: QVariant::fromValue(MasterKind::customers); products
// without one).
void registerMasterScreens(ScreenRoutes& routes);
