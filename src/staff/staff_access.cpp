#include "staff/staff_access.h"

#include "data/models/app_settings.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "sync/sync_device.h"

QString ownerLabel(const AppSettings& settings) {
    const QString name = settings.profile.ownerName.trimmed();
    return name.isEmpty() ? QStringLiteral("Owner") : name;
}

BillingUser ownerUser(const AppSettings& settings) {
    return BillingUser{QString::fromLatin1(BillingUser::ownerId), ownerLabel(settings)};
}

StaffConditions StaffConditions::of(const AppSettings& settings, const std::optional<BillingUser>& session,
                                    const QString& syncDevice) {
    StaffConditions c;
    c.lock = !settings.ownerPin.isEmpty();
    if (!c.lock) return c;
    c.view = !(session && session->isOwner());
    c.phone = !syncDevice.isEmpty() && settings.staffPhones.contains(syncDevice);
    c.only = c.phone && c.view;
    if (session) c.billedBy = session->name;
    return c;
}

StaffConditions staffConditions(ProviderContainer& container) {
    return StaffConditions::of(container.read(settingsProvider).state(), container.read(staffSessionProvider).state(),
                               container.read(syncDeviceProvider).state());
}

namespace {

StaffConditions watchedStaffConditions(ProviderRef& ref) {
    return StaffConditions::of(ref.watch(settingsProvider).state(), ref.watch(staffSessionProvider).state(),
                               ref.watch(syncDeviceProvider).state());
}

}  // namespace

const AsyncProvider<bool> staffLockProvider{
    "staffLock", Lifetime::Kept, [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).lock); }};
const AsyncProvider<bool> staffViewProvider{
    "staffView", Lifetime::Kept, [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).view); }};
const AsyncProvider<bool> staffPhoneProvider{
    "staffPhone", Lifetime::Kept, [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).phone); }};
const AsyncProvider<bool> staffOnlyProvider{
    "staffOnly", Lifetime::Kept, [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).only); }};
const AsyncProvider<std::optional<QString>> billedByProvider{
    "billedBy", Lifetime::Kept,
    [](ProviderRef& ref) { return readyFuture(watchedStaffConditions(ref).billedBy); }};
