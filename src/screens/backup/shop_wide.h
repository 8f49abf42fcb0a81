#pragma once

#include "sync/sync_controller.h"
#include "theme/z_palette.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class ProviderContainer;
class QLayout;
class QWidget;
class ZBanner;
struct DangerAsk;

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

// The order of a shop-wide change before its safety copy: the typed-word confirmation with
// the owner PIN; then, when `syncing`, a manual sync under "Getting the latest from your
// other devices…" and, unless it ended synced, the destructive question "Could not reach
// your other devices" with the message made of the status and `confirmLabel`. True to go
// on; false when declined or when `context` went meanwhile.
QFuture<bool> confirmFirst(QWidget* context, ProviderContainer& container, const DangerAsk& ask, bool syncing,
                           const std::function<QString(const SyncStatus&)>& message, const QString& confirmLabel);

// Takes every item out of `layout`; their widgets are hidden at once and deleted later.
void emptyLayout(QLayout* layout);

}  // namespace ShopWide
