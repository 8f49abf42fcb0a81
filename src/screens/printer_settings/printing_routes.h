#pragma once

class ScreenRoutes;

// Registers "PrinterSettingsScreen" (the More hub's "Printer" row, the "No printer set
// up" prompts, the printer status sheet), "ReceiptSettingsScreen" (the More hub's
// "Receipt & sale options" row, behind the owner PIN there) and "BillDesignScreen" (the
// More hub's "Bill design" row, the printer page and the receipt page).
void registerPrintingScreens(ScreenRoutes& routes);
