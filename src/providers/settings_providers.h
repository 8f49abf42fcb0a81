#pragma once

#include "providers/provider_container.h"

class SettingsController;
class PrinterSettingsController;
struct SupportContacts;

// The shop's settings and this device's printer settings: one controller each per
// container, starting with the defaults until start-up restores the stored documents.
extern const Provider<SettingsController> settingsProvider;
extern const Provider<PrinterSettingsController> printerSettingsProvider;
// The support contacts shown by the help screens; kept until invalidated.
extern const AsyncProvider<SupportContacts> supportContactsProvider;
