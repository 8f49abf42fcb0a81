#pragma once

#include "providers/provider_container.h"
#include "widgets/printer_status_chip.h"

class QWidget;

// Pushes the page registered as "PrinterSettingsScreen" on the navigator of `from`.
PrinterSettingsOpener printerSettingsOpener(ProviderContainer& container);

// The printer status chip of a screen: compact (icon and dot) in page headers and on
// the side rail, labelled on the side menu. Its sheet opens the printer page.
PrinterStatusChip* printerChip(ProviderContainer& container, bool compact, QWidget* parent = nullptr);
