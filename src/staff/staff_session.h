#pragma once

#include <QObject>
#include <QString>
#include <optional>

// Who is billing on this device: the owner ("owner") or a staff member (their id).
struct BillingUser {
    static constexpr const char* ownerId = "owner";

    QString id;
    QString name;  // shown and written on bills

    bool isOwner() const { return id == QLatin1String(ownerId); }
    friend bool operator==(const BillingUser&, const BillingUser&) = default;
};

// The signed-in billing user of this device, or nobody. Held in memory only: every start
// begins with nobody signed in.
class StaffSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<BillingUser>& state() const { return m_state; }
    // Signs a user in (or replaces the signed-in one); changed() only on a change.
    void set(const std::optional<BillingUser>& user);
    void signOut() { set(std::nullopt); }

signals:
    void changed();

private:
    std::optional<BillingUser> m_state;
};
