#pragma once

#include "staff/staff_session.h"

#include <QString>
#include <functional>
#include <optional>

struct AppSettings;

// The owner's display name in staff logins: the profile's owner name, trimmed, or
// "Owner" when it has none.
QString ownerLabel(const AppSettings& settings);
// The owner as a billing user, named as the settings name the owner now; the name stays
// as it was when the owner signed in.
BillingUser ownerUser(const AppSettings& settings);

// What the rest of the app asks about staff logins, from the settings, the signed-in
// user and this device's sync id.
struct StaffConditions {
    bool lock = false;   // an owner PIN is set
    bool view = false;   // the lock is on and the owner is not signed in (nobody, or staff)
    bool phone = false;  // the lock is on and this device is one of the shop's staff phones
    bool only = false;   // a staff phone with a non-owner at the counter
    std::optional<QString> billedBy;  // the signed-in user's name while the lock is on

    static StaffConditions of(const AppSettings& settings, const std::optional<BillingUser>& session,
                              const QString& syncDevice);
    friend bool operator==(const StaffConditions&, const StaffConditions&) = default;
};

// The conditions as they stand when asked: controllers read them at the moment an action
// runs (a bill being saved reads billedBy).
using StaffConditionsNow = std::function<StaffConditions()>;
