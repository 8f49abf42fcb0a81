#pragma once

#include "providers/provider_container.h"
#include "staff/staff_session.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

class QWidget;
class SettingsController;

// The staff conditions and the owner check that the More hub's guarded entries ask,
// behind one provider so the hub can be shown in any staff state.
class OwnerChecks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The owner lock: on exactly when an owner PIN is set.
    virtual bool lockOn() const = 0;
    // Who is billing on this device, if anyone.
    virtual std::optional<BillingUser> biller() const = 0;
    // This device is a staff phone with a non-owner at the counter: the owner's tools and
    // settings are not offered.
    virtual bool staffOnly() const = 0;
    // True when the action may go ahead: at once while the lock is off or the owner is
    // signed in; otherwise after the owner's PIN. `reason` completes "Needed to ".
    virtual QFuture<bool> ownerOk(QWidget* context, const QString& reason) = 0;
    // Signs the biller out and closes the pages above the main screen.
    virtual void switchUser(QWidget* context) = 0;

signals:
    void changed();
};

// Answers from the staff session: the staff conditions of the settings, the signed-in
// user and this device's sync id, and the owner-PIN prompt while the lock is on and the
// owner is not signed in.
class SessionOwnerChecks : public OwnerChecks {
    Q_OBJECT
public:
    explicit SessionOwnerChecks(ProviderContainer& container, QObject* parent = nullptr);

    bool lockOn() const override;
    std::optional<BillingUser> biller() const override;
    bool staffOnly() const override;
    QFuture<bool> ownerOk(QWidget* context, const QString& reason) override;
    void switchUser(QWidget* context) override;

private:
    ProviderContainer& m_container;
};

extern const Provider<OwnerChecks> ownerChecksProvider;
