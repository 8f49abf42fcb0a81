/*
 * Keeps this device's sync id in memory over its stored copy, and turns device records into JSON
 * and back. A reload goes through the same setter as a direct change, so listeners hear of both
 * alike; the setter itself writes nothing to the database.
 */
#include "sync/sync_device.h"

#include "data/db/app_database.h"
#include "data/journal/sync_meta_keys.h"
#include "utils/futures.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QPointer>

SyncDeviceId::SyncDeviceId(AppDatabase& db, QObject* parent) : QObject(parent), m_db(db) {}

void SyncDeviceId::set(const QString& id) {
    // Setting the same id again emits nothing, so a reload that finds no change stays silent.
    if (id == m_id) return;
    m_id = id;
    emit changed();
}

QFuture<void> SyncDeviceId::reload() {
    // A missing row reads as "", so a reload after the stored id was removed clears the one held
    // here.
    QFuture<QString> read =
        m_db.run([](Executor& ex) { return AppDatabase::getMeta(ex, SyncMeta::device).value_or(QString()); });
    return thenOn(this, read, [this](const QString& id) { set(id); });
}

SyncDevice SyncDevice::fromJson(const nlohmann::ordered_json& v) {
    SyncDevice d;
    d.id = JsonRead::text(JsonRead::field(v, "id"));
    d.label = JsonRead::text(JsonRead::field(v, "label"), QStringLiteral("Device"));
    d.series = JsonRead::text(JsonRead::field(v, "series"));
    if (const std::optional<QString> seen = JsonRead::textOnly(JsonRead::field(v, "lastSeen"))) d.lastSeen = parseIso(*seen);
    d.app = JsonRead::text(JsonRead::field(v, "app"));
    return d;
}

nlohmann::ordered_json SyncDevice::toJson() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = JsonRead::str(id);
    out["label"] = JsonRead::str(label);
    out["series"] = JsonRead::str(series);
    // The key stays even without a time: a default-constructed value is JSON null.
    out["lastSeen"] = lastSeen ? JsonRead::str(isoString(*lastSeen)) : nlohmann::ordered_json();
    out["app"] = JsonRead::str(app);
    return out;
}

QString SyncDevice::fileName(const QString& id) { return QStringLiteral("device-") + id + QStringLiteral(".json"); }
