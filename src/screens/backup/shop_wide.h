#pragma once

#include "sync/sync_controller.h"
#include "theme/z_palette.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class ProviderContainer;
class QWidget;
class ZBanner;

// What the screens of shop-wide changes (a reset, an archive, a restore) share about the
// shop's other devices.
namespace ShopWide {

// The oldest app version that follows a reset or an archive made on another device.
inline constexpr const char* followingVersion = "1.0.0";

// Sync is on: its phase is neither off nor unavailable.
bool syncOn(const SyncStatus& status);
// The devices of the status's list other than this one.
QList<SyncDevice> otherDevices(const SyncStatus& status);
// The labels of the other devices that report no app version or one older than
// followingVersion.
QStringList devicesToUpdate(const SyncStatus& status);

// "Update zarvel on <labels>" with `text`, in `tone` with an update icon.
ZBanner* updateBanner(const QStringList& labels, const QString& text, ZTone tone);

// Before a shop-wide change with sync on: a manual sync under "Getting the latest from
// your other devices…", then, unless it ended synced, the destructive question "Could not
// reach your other devices" with the message made of the status and `confirmLabel`.
// True to go on; false when declined or when `context` went meanwhile.
QFuture<bool> syncFirst(QWidget* context, ProviderContainer& container,
                        const std::function<QString(const SyncStatus&)>& message, const QString& confirmLabel);

}  // namespace ShopWide
