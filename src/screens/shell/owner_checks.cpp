/*
 * Answers the owner-lock questions by reading the settings and the staff session at the moment of
 * each call, keeping no copy of its own. A change in either source goes out as the one changed
 * signal, which tells listeners to ask again.
 */
#include "screens/shell/owner_checks.h"

#include "providers/settings_controller.h"
#include "providers/settings_providers.h"
#include "ui/feedback/z_feedback.h"
#include "ui/layout/z_navigator.h"

LocalOwnerChecks::LocalOwnerChecks(SettingsController& settings, StaffSession& session, QObject* parent)
    : OwnerChecks(parent), m_settings(settings), m_session(session) {
    connect(&settings, &SettingsController::changed, this, &OwnerChecks::changed);
    connect(&session, &StaffSession::changed, this, &OwnerChecks::changed);
}

bool LocalOwnerChecks::lockOn() const { return !m_settings.state().ownerPin.isEmpty(); }

std::optional<BillingUser> LocalOwnerChecks::biller() const { return m_session.state(); }

QFuture<bool> LocalOwnerChecks::ownerOk(QWidget* context, const QString& reason) {
    const auto& user = m_session.state();
    // With no PIN set, even a device with nobody signed in passes. With one set, an empty session
    // must fail, so user is tested before isOwner() is called on it.
    if (!lockOn() || (user && user->isOwner())) return readyFuture(true);
    ZFeedback::warn(context, QStringLiteral("Ask the owner to sign in. Needed to %1.").arg(reason));
    return readyFuture(false);
}

void LocalOwnerChecks::switchUser(QWidget* context) {
    if (ZNavigator* nav = ZNavigator::of(context)) {
        while (nav->pop()) {
        }
    }
    m_session.signOut();
}

const Provider<OwnerChecks> ownerChecksProvider{
    "ownerChecks", [](ProviderContainer& c) -> std::shared_ptr<OwnerChecks> {
        return std::make_shared<LocalOwnerChecks>(c.read(settingsProvider), c.read(staffSessionProvider));
    }};
