/*
 * Builds the printer chip and the callback that opens the printer page. The navigator is looked up
 * from the calling widget at each call; without one, nothing opens.
 */
#include "screens/common/printer_chip.h"

#include "screens/common/route_names.h"
#include "screens/common/screen_routes.h"
#include "ui/layout/z_navigator.h"

PrinterSettingsOpener printerSettingsOpener(ProviderContainer& container) {
    // The container is held by reference and must outlive the callback.
    return [&container](QWidget* from) {
        if (ZNavigator* nav = ZNavigator::of(from))
            nav->push(container.read(screenRoutesProvider)
                          .page(container, Route::printerSettingsScreen, QStringLiteral("Printer")));
    };
}

PrinterStatusChip* printerChip(ProviderContainer& container, bool compact, QWidget* parent) {
    return new PrinterStatusChip(container, compact, printerSettingsOpener(container), parent);
}
