#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class AppDatabase;

// One device's record in the shop's sync folder ("device-<id>.json", plain UTF-8 JSON):
// who it is, its bill series, when it last wrote the record and the app it runs.
struct SyncDevice {
    QString id;  // its sync id; "" when the record lacks it
    QString label = QStringLiteral("Device");
    QString series;  // its bill series letter; "" for a shop's first device
    std::optional<QDateTime> lastSeen;
    QString app;  // the app version it runs; "" when unknown

    // Tolerant: every key read as text whatever its JSON kind (absent: "", and "Device" for
    // "label"); "lastSeen" as ISO-8601 text, none when absent or unreadable.
    static SyncDevice fromJson(const nlohmann::ordered_json& v);
    // {"id", "label", "series", "lastSeen", "app"} in this order; "lastSeen" local
    // ISO-8601 text without a zone, or null.
    nlohmann::ordered_json toJson() const;
    // "device-<id>.json"
    static QString fileName(const QString& id);

    friend bool operator==(const SyncDevice&, const SyncDevice&) = default;
};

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
