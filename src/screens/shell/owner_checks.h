#pragma once

#include "providers/provider_container.h"
#include "staff/staff_session.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

class QWidget;
class SettingsController;

// The staff conditions and the owner check that guarded actions ask. The staff session
// with its PIN pad takes this place through ownerChecksProvider; until then
// LocalOwnerChecks answers from the settings and the signed-in biller.
class OwnerChecks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The owner lock: on exactly when an owner PIN is set.
    virtual bool lockOn() const = 0;
    // Who is billing on this device, if anyone.
    virtual std::optional<BillingUser> biller() const = 0;
    // This device is a staff phone: the owner's tools and settings are not offered.
    virtual bool staffOnly() const = 0;
    // True when the action may go ahead: at once while the lock is off or the owner is
    // signed in; otherwise after the owner's PIN. `reason` completes "Needed to ".
    virtual QFuture<bool> ownerOk(QWidget* context, const QString& reason) = 0;
    // Signs the biller out and closes the pages above the main screen.
    virtual void switchUser(QWidget* context) = 0;

signals:
    void changed();
};

// Answers from the settings' owner PIN and the signed-in biller. It has no PIN pad:
// while the lock is on, only the signed-in owner passes; anyone else is told to ask the
// owner and the action does not run. No device is a staff phone.
class LocalOwnerChecks : public OwnerChecks {
    Q_OBJECT
public:
    LocalOwnerChecks(SettingsController& settings, StaffSession& session, QObject* parent = nullptr);

    bool lockOn() const override;
    std::optional<BillingUser> biller() const override;
    bool staffOnly() const override { return false; }
    QFuture<bool> ownerOk(QWidget* context, const QString& reason) override;
    void switchUser(QWidget* context) override;

private:
    SettingsController& m_settings;
    StaffSession& m_session;
};

extern const Provider<OwnerChecks> ownerChecksProvider;
