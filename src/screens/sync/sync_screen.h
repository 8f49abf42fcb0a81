#pragma once

#include "providers/provider_container.h"
#include "sync/sync_set_aside.h"
#include "ui/layout/z_page.h"
#include "utils/co_future.h"

#include <QFuture>
#include <QPair>
#include <memory>
#include <QString>
#include <exception>
#include <optional>

class SyncController;
struct SyncDevice;
struct SyncRemoteInfo;

// "Sync devices": the devices of one shop linked into one shop, and this computer's part
// in it. The body follows the sync status: a banner when the saved connection cannot be
// used by this build, the set-up while sync is off (zarvel Cloud: sign in, open the
// shop's folder, then start the shop from here, join it, or wait for a device still
// uploading), and while sync is on the status, this computer, the shop's devices with
// their roles, and stopping sync. Every change is the sync controller's work; each step of
// a flow goes on only while the page is shown.
class SyncScreen : public ZPage {
    Q_OBJECT
public:
    explicit SyncScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The actions of the page, as its buttons and rows run them; each completes when its
    // flow has ended (whatever it did).
    QFuture<void> setUpCloud();
    QFuture<void> syncNow();
    QFuture<void> rename();
    QFuture<void> role(const QString& deviceId);
    QFuture<void> leave();
    // Reads the log set aside for that device again; one still damaged is dropped from the
    // shop's folder after a question that tells what is lost, and the owner's PIN.
    QFuture<void> dropFile(const QString& device);

    // Active products and bills (cancelled ones too) of this computer's shop, in one read.
    static QFuture<QPair<qint64, qint64>> localCounts(AppDatabase& db);

private:
    void rebuild();
    QWidget* unavailableView();
    QWidget* setUpView();
    QWidget* onView();
    QWidget* statusCard();
    QWidget* thisComputerGroup();
    QWidget* devicesGroup();
    QWidget* deviceRow(const SyncDevice& device, bool lock);
    bool shown() const;

    CoFuture<void> doSetUpCloud();
    CoFuture<void> afterConnect(SyncRemoteInfo info);
    CoFuture<void> startPath();
    CoFuture<void> joinPath(SyncRemoteInfo info);
    CoFuture<void> doSyncNow();
    CoFuture<void> doRename();
    CoFuture<void> doRole(QString deviceId);
    CoFuture<void> doLeave();
    CoFuture<void> doDropFile(QString device);
    // A step of dropping a set-aside file: its answer, or none once its failure is shown.
    CoFuture<std::optional<SyncAsideCheck>> asideStep(QFuture<SyncAsideCheck> step);
    // Shows a failed step as "<prefix><what went wrong>" while the page is shown; true when
    // `error` is a failure.
    bool failed(const std::exception_ptr& error, const QString& prefix);
    // A sheet with the title, the text and "OK"; completes when it closes.
    QFuture<void> notice(const QString& title, const QString& text);

    ProviderContainer& m_container;
    SyncController& m_sync;
    QWidget* m_holder;
    QWidget* m_content = nullptr;
    std::optional<QString> m_nextBill;
    ProviderSubscription m_nextBillSub;
    // A set-up of the page is under way: a second one does not start. Shared with the flow,
    // whose frame may end with the page.
    std::shared_ptr<bool> m_flow = std::make_shared<bool>(false);
};

// Asks the owner's PIN with the reason "change device sync" (at once when no PIN is
// needed), then pushes "SyncScreen" over `from`'s navigator: the dashboard's sync chip.
void openSyncScreen(QWidget* from, ProviderContainer& container);
