#pragma once

#include "providers/provider_container.h"

#include <QFuture>
#include <QObject>
#include <QString>

class AppDatabase;

// This device's sync id as the rest of the app sees it: the "sync_device" value of the
// meta table, "" while this device has never joined sync. Read at start-up (reload) and
// set by whatever joins or leaves sync.
class SyncDeviceId : public QObject {
    Q_OBJECT
public:
    explicit SyncDeviceId(AppDatabase& db, QObject* parent = nullptr);

    const QString& state() const { return m_id; }
    void set(const QString& id);
    // Reads the stored id again; completes once the state holds it.
    QFuture<void> reload();

signals:
    void changed();

private:
    AppDatabase& m_db;
    QString m_id;
};

extern const Provider<SyncDeviceId> syncDeviceProvider;
