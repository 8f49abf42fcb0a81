#pragma once

class ScreenRoutes;

// Registers the return editor: by itself ("ReturnEditorScreen") and on a bill (the bill
// pages open it so, with the bill as an std::optional<Sale>).
void registerReturnScreens(ScreenRoutes& routes);
