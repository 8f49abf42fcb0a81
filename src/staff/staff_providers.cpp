/*
 * Builds the PIN guard and the staff service from the container's other providers and offers the
 * staff conditions in two ways. staffConditions() reads settings, session and sync device once,
 * for an action running now. The providers at the end watch the same three sources, so their
 * values follow later changes. Both ways end in StaffConditions::of, which keeps their answers
 * alike.
 */
#include "staff/staff_providers.h"

#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/pin_guard.h"
#include "staff/staff_service.h"
#include "staff/staff_session.h"
#include "sync/sync_device.h"

// The clock asks the container at each call instead of fixing a time here. It holds the container
// by reference, so the guard must not be used after the container is gone.
const Provider<PinGuard> pinGuardProvider{"pinGuard", [](ProviderContainer& c) {
                                              return std::make_shared<PinGuard>(c.read(storageServiceProvider),
                                                                                [&c] { return c.now(); });
                                          }};

const Provider<StaffService> staffServiceProvider{"staffService", [](ProviderContainer& c) {
                                                      return std::make_shared<StaffService>(
                                                          c.read(storageServiceProvider), c.read(deviceServiceProvider));
                                                  }};

StaffConditions staffConditions(ProviderContainer& container) {
    return StaffConditions::of(container.read(settingsProvider).state(), container.read(staffSessionProvider).state(),
                               container.read(syncDeviceProvider).state());
}

namespace {

// Uses watch where staffConditions() uses read: a plain read would leave the providers below with
// their first value. All three sources are watched before anything is decided, even while there is
// no lock.
StaffConditions watchedStaffConditions(ProviderRef& ref) {
    return StaffConditions::of(ref.watch(settingsProvider).state(), ref.watch(staffSessionProvider).state(),
                               ref.watch(syncDeviceProvider).state());
}

}  // namespace

// The value is known at once; readyFuture only gives it the form an async provider returns. The
// next three do the same with their own field.
const AsyncProvider<bool> staffLockProvider{
    "staffLock", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).lock); }};
const AsyncProvider<bool> staffViewProvider{
    "staffView", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).view); }};
const AsyncProvider<bool> staffPhoneProvider{
    "staffPhone", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).phone); }};
const AsyncProvider<bool> staffOnlyProvider{
    "staffOnly", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).only); }};
// Holds no name while there is no owner PIN or nobody is signed in.
const AsyncProvider<std::optional<QString>> billedByProvider{
    "billedBy", Lifetime::kept, Reads{},
    [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).billedBy); }};
