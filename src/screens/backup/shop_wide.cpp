/*
 * Answers questions about the shop's other devices from a SyncStatus, and runs the steps that
 * stand before a shop-wide change. confirmFirst starts confirmFirstIn, which asks for the typed
 * confirmation and, on a syncing shop, goes on to syncFirstIn. emptyLayout is the shared way for
 * the screens to clear a layout before they redraw it.
 */
#include "screens/backup/shop_wide.h"

#include "providers/provider_container.h"
#include "screens/common/danger_confirm.h"
#include "sync/sync_providers.h"
#include "ui/components/z_small.h"
#include "ui/feedback/z_feedback.h"
#include "utils/co_future.h"
#include "utils/versions.h"

#include <QLayout>

namespace ShopWide {

bool syncOn(const SyncStatus& status) {
    return status.phase != SyncPhase::off && status.phase != SyncPhase::unavailable;
}

QList<SyncDevice> otherDevices(const SyncStatus& status) {
    QList<SyncDevice> out;
    for (const SyncDevice& d : status.devices)
        if (d.id != status.device) out.append(d);
    return out;
}

QStringList devicesToUpdate(const SyncStatus& status) {
    QStringList out;
    // A device that reports no version counts as old. Against 1.0.0, a device on 0.9.5 is listed
    // and one on 1.0.0 is not.
    for (const SyncDevice& d : otherDevices(status))
        if (d.app.trimmed().isEmpty() || compareVersions(d.app, QString::fromLatin1(followingVersion)) < 0) out << d.label;
    return out;
}

ZBanner* updateBanner(const QStringList& labels, const QString& text, ZTone tone) {
    auto* banner = new ZBanner(text, tone, QStringLiteral("Update zarvel on ") + labels.join(QStringLiteral(", ")));
    banner->setIcon(ZIcon("new_releases"));
    banner->setObjectName(QStringLiteral("updateBanner"));
    return banner;
}

namespace {

CoFuture<bool> syncFirstIn(QWidget* context, ProviderContainer& container,
                           std::function<QString(const SyncStatus&)> message, QString confirmLabel) {
    SyncController& sync = container.read(syncControllerProvider);
    QFuture<void> ran = ZFeedback::withBlocking<void>(
        context, QStringLiteral("Getting the latest from your other devices…"), [&sync] { return sync.run(true); });
    co_await ran;
    const SyncStatus& after = sync.state();
    // Any other phase leaves the decision to the user, and the message is made from the status
    // after the run, so it can give the reason.
    if (after.phase == SyncPhase::synced) co_return true;
    ZConfirmOptions options;
    options.destructive = true;
    QFuture<bool> asked = ZFeedback::confirm(context, QStringLiteral("Could not reach your other devices"),
                                             message(after), confirmLabel, options);
    const bool yes = co_await asked;
    co_return yes;
}

// Takes its texts by value, because the coroutine goes on after confirmFirst has returned and the
// caller's references may be gone.
CoFuture<bool> confirmFirstIn(QWidget* context, ProviderContainer& container, DangerAsk ask, bool syncing,
                              std::function<QString(const SyncStatus&)> message, QString confirmLabel) {
    QFuture<bool> confirmed = confirmDanger(context, container, ask);
    if (!co_await confirmed) co_return false;
    if (!syncing) co_return true;
    QFuture<bool> goOn = syncFirstIn(context, container, message, confirmLabel);
    const bool yes = co_await goOn;
    co_return yes;
}

}  // namespace

QFuture<bool> confirmFirst(QWidget* context, ProviderContainer& container, const DangerAsk& ask, bool syncing,
                           const std::function<QString(const SyncStatus&)>& message, const QString& confirmLabel) {
    return confirmFirstIn(context, container, ask, syncing, message, confirmLabel);
}

void emptyLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once, since deleteLater leaves the widget in place until the event loop
            // runs. The delay lets a widget's own signal handler empty the layout it sits in.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the item, so it is deleted here; a spacer or nested layout has no
        // widget and loses just its item.
        delete item;
    }
}

}  // namespace ShopWide
