#pragma once

#include "providers/provider_container.h"
#include "sync/sync_controller.h"
#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "ui/components/z_control.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Opens the sync screen from the chip (the owner check, then the route); the screens
// level gives it, so that this kit widget needs no screen.
using SyncScreenOpener = std::function<void(QWidget* from)>;

// How the chip shows a sync state: hidden while sync is off or unavailable; else the
// phase's icon, tone and tooltip. Synced while other devices' work waits here
// (otherDevicesWaiting) shows as a warning.
struct SyncChipLook {
    bool shown = false;
    ZIcon icon;
    ZTone tone = ZTone::neutral;
    QString tooltip;
};
SyncChipLook syncChipLook(SyncPhase phase, qint64 waiting, bool otherDevicesWaiting = false);
// The number after the icon: the changes waiting, none while syncing or when none waits.
std::optional<qint64> syncChipNumber(SyncPhase phase, qint64 waiting);

// The stadium that shows the state of sync at a glance in the dashboard's header: the
// phase's 18-px icon in its tone and, unless syncing, the number of changes waiting to
// upload. It follows syncControllerProvider and takes no space while sync is off. A
// click, Enter or Space opens the sync screen; colours change over 200 ms.
class SyncStatusChip : public ZControl {
    Q_OBJECT
public:
    static constexpr double iconSize = 18;

    SyncStatusChip(ProviderContainer& container, SyncScreenOpener open, QWidget* parent = nullptr);

    SyncChipLook look() const;
    std::optional<qint64> number() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return look().tooltip; }

protected:
    double ringRadius() const override { return height() / 2.0; }
    void paintEvent(QPaintEvent*) override;

private:
    void follow();

    SyncController& m_sync;
    SyncScreenOpener m_open;
    ZTone m_fromTone = ZTone::neutral;
    ZTone m_tone = ZTone::neutral;
    ZTween m_fade;
};
