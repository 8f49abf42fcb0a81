#pragma once

#include "providers/core_providers.h"
#include "staff/staff_access.h"

#include <QString>
#include <optional>

class PinGuard;
class StaffService;

// The count of wrong PINs: one guard per shop container.
extern const Provider<PinGuard> pinGuardProvider;
// The shop's StaffService, calling the build's service address.
extern const Provider<StaffService> staffServiceProvider;

// The conditions now: what actions read at the moment they run (a bill being saved reads
// billedBy here).
StaffConditions staffConditions(ProviderContainer& container);

// The same conditions for screens to watch; each is computed again when the settings,
// the session or this device's sync id change.
extern const AsyncProvider<bool> staffLockProvider;
extern const AsyncProvider<bool> staffViewProvider;
extern const AsyncProvider<bool> staffPhoneProvider;
extern const AsyncProvider<bool> staffOnlyProvider;
extern const AsyncProvider<std::optional<QString>> billedByProvider;
