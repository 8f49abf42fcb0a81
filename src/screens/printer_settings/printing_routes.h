#pragma once

class ScreenRoutes;

// Registers "PrinterSettingsScreen" (the More hub's "Printer" row, the "No printer set
// up" prompts, the printer status sheet) and "ReceiptSettingsScreen" (the More hub's
// "Receipt & sale options" row, behind the owner PIN there).
void registerPrintingScreens(ScreenRoutes& routes);
