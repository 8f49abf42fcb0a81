#pragma once

#include "staff/staff_session.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QList>
#include <QString>

class ProviderContainer;
class ZCard;
class ZListRow;
class ZAvatar;
class ZText;

// Signs `user` in after asking for their PIN, checked against `storedHash`. The owner's
// prompt offers "Forgot the owner PIN?", which closes it and starts the owner-PIN reset;
// a member's tells them to ask the owner. Completes when the attempt is over.
QFuture<void> signInAs(QWidget* context, ProviderContainer& container, const BillingUser& user,
                       const QString& storedHash);

// The sign-in screen of staff logins: the shop, "Who is billing?" and a card with the
// owner's row and one row per staff member. Follows the settings, so members added or
// removed on another device appear or go at once.
class WhoIsBillingScreen : public ZPage {
    Q_OBJECT
public:
    static constexpr int maxColumn = 480;

    explicit WhoIsBillingScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The rows in order: the owner's first (object names "who-owner", "who-<member id>").
    QList<ZListRow*> rows() const;

private:
    void rebuild();

    ProviderContainer& m_container;
    ZAvatar* m_shopAvatar;
    ZText* m_shopName;
    ZCard* m_card;
};
