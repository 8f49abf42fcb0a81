#pragma once

#include "data/models/app_settings.h"
#include "ui/layout/z_page.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class ProviderContainer;
class ZListRow;

// "Staff & PINs": the owner turns staff logins on and off, sets and changes the owner
// PIN, and adds, renames, re-PINs and removes staff. Keeps no state of its own: it
// follows the settings and the session. Every change is one settings update built from
// the settings current when it runs, so it reaches the shop's other devices by sync.
class StaffScreen : public ZPage {
    Q_OBJECT
public:
    explicit StaffScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // "Someone already has that name" when the trimmed name equals, in any letter case,
    // the owner label or the name of a member other than `except`.
    static std::optional<QString> nameTaken(const AppSettings& settings, const QString& name,
                                            const QString& except = {});
    // The list with the member of `id` replaced by `replacement` in place, or left out.
    static QList<StaffMember> swap(const QList<StaffMember>& staff, const QString& id,
                                   const std::optional<StaffMember>& replacement);

    // The flows behind the screen's rows and buttons.
    void setOwnerPin();
    void changeOwnerPin();
    void addStaff();
    void memberActions(const QString& id);
    void turnOff();

    // A member's row, by object name "staff-<id>"; the owner's row is "staff-owner".
    ZListRow* row(const QString& id) const;

private:
    void rebuild();
    QWidget* lockOffView();
    QWidget* lockOnView(const AppSettings& s);
    // Asks for a new owner PIN twice and saves its hash.
    void newOwnerPin(const QString& title, const QString& toast, std::function<void()> after = {});
    void changeMemberPin(const StaffMember& member);
    void renameMember(const StaffMember& member);
    void removeMember(const StaffMember& member);
    // Saves through the settings controller; the toast after a successful save.
    void save(std::function<AppSettings(AppSettings)> change, const QString& toast = {},
              std::function<void()> after = {});
    std::optional<StaffMember> member(const QString& id) const;
    bool isOwnerPin(const QString& pin) const;

    ProviderContainer& m_container;
    QWidget* m_holder;
    QWidget* m_content = nullptr;
};
