/*
 * Derives the staff-login conditions and the owner's billing identity from values passed in,
 * keeping no state. Everything hangs on the owner PIN: while it is empty, all conditions stay at
 * their defaults.
 */
#include "staff/staff_access.h"

#include "data/models/app_settings.h"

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
    // Without a lock, a listed staff phone is not reported as one and bills carry no name.
    if (!c.lock) return c;
    c.view = !(session && session->isOwner());
    c.phone = !syncDevice.isEmpty() && settings.staffPhones.contains(syncDevice);
    c.only = c.phone && c.view;
    if (session) c.billedBy = session->name;
    return c;
}
