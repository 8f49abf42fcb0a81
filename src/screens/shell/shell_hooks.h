#pragma once

#include "providers/provider_container.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

// The shop's background work that the main screen starts and listens to. The features
// that own the work fill these in (sync, online orders, scheduled backups); until then
// each does nothing.
class ShellHooks : public QObject {
    Q_OBJECT
public:
    explicit ShellHooks(ProviderContainer& container, QObject* parent = nullptr)
        : QObject(parent), m_container(container) {}

    // Makes the sync controller, whose timers then run for the container's life.
    virtual void startSync();
    // Starts polling for online orders (nothing when it already runs) and announces the
    // orders each good poll brings in as new, and the online orders whose bill was saved
    // but that stayed open online.
    virtual void startOnlineOrders();
    // Runs the scheduled backups when due (the cloud one quietly); true when a Drive backup
    // was made, which the main screen announces.
    virtual QFuture<bool> runScheduledBackup();

protected:
    ProviderContainer& m_container;

private:
    bool m_ordersWatched = false;
    int m_announcedPoll = 0;

signals:
    // Order numbers that arrived with one poll (sent once per poll that brought any).
    void onlineOrdersArrived(const QStringList& numbers);
    // "Bill saved. Order <no> is still open online: <reason>".
    void onlineBillWarning(const QString& message);
};

extern const Provider<ShellHooks> shellHooksProvider;
