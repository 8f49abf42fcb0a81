/*
 * Answers the owner and staff questions from the container's live state, keeping no copy, so each
 * call reads the current settings and session. A change in the settings, the staff session or the
 * sync id is passed on as one `changed` signal, after which listeners ask again.
 */
#include "screens/common/owner_checks.h"

#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "screens/common/pin_prompts.h"
#include "settings/settings_controller.h"
#include "staff/staff_access.h"
#include "staff/staff_providers.h"
#include "sync/sync_device.h"
#include "ui/layout/z_navigator.h"

SessionOwnerChecks::SessionOwnerChecks(ProviderContainer& container, QObject* parent)
    : OwnerChecks(parent), m_container(container) {
    connect(&container.read(settingsProvider), &SettingsController::changed, this, &OwnerChecks::changed);
    connect(&container.read(staffSessionProvider), &StaffSession::changed, this, &OwnerChecks::changed);
    connect(&container.read(syncDeviceProvider), &SyncDeviceId::changed, this, &OwnerChecks::changed);
}

bool SessionOwnerChecks::lockOn() const { return staffConditions(m_container).lock; }

std::optional<BillingUser> SessionOwnerChecks::biller() const { return m_container.read(staffSessionProvider).state(); }

bool SessionOwnerChecks::staffOnly() const { return staffConditions(m_container).only; }

QFuture<bool> SessionOwnerChecks::ownerOk(QWidget* context, const QString& reason) {
    // The leading `::` picks the free function; without it the name would find this method, which
    // takes no container.
    return ::ownerOk(context, m_container, reason);
}

void SessionOwnerChecks::switchUser(QWidget* context) {
    if (ZNavigator* nav = ZNavigator::of(context)) {
        // Pops until the navigator refuses, and only then signs out; without a navigator the
        // sign-out still happens.
        while (nav->pop()) {
        }
    }
    m_container.read(staffSessionProvider).signOut();
}

const Provider<OwnerChecks> ownerChecksProvider{
    "ownerChecks", [](ProviderContainer& c) -> std::shared_ptr<OwnerChecks> {
        return std::make_shared<SessionOwnerChecks>(c);
    }};
