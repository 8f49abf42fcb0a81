/*
 * Announces a new signed-in user only when it differs from the current one, in id or name.
 */
#include "staff/staff_session.h"

void StaffSession::set(const std::optional<BillingUser>& user) {
    if (m_state == user) return;
    m_state = user;
    emit changed();
}
