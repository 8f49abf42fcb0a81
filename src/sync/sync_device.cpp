#include "sync/sync_device.h"

#include "data/db/app_database.h"
#include "providers/core_providers.h"

#include <QPointer>

SyncDeviceId::SyncDeviceId(AppDatabase& db, QObject* parent) : QObject(parent), m_db(db) {}

void SyncDeviceId::set(const QString& id) {
    if (id == m_id) return;
    m_id = id;
    emit changed();
}

QFuture<void> SyncDeviceId::reload() {
    return m_db
        .run([](Executor& ex) { return AppDatabase::getMeta(ex, QStringLiteral("sync_device")).value_or(QString()); })
        .then(this, [this](const QString& id) { set(id); });
}

const Provider<SyncDeviceId> syncDeviceProvider{
    "syncDevice", [](ProviderContainer& c) { return std::make_shared<SyncDeviceId>(c.read(databaseProvider)); }};
