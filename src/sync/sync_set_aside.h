#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// A log file of another device that this device cannot take: damaged (not gzip, JSON or
// the log's form, a counter out of range, more than 400 operations) or larger than
// SyncEngine::maxLogBytes. That device's operations from this file on wait; the other
// devices' are applied. It is read again when it changes, otherwise once every
// SyncEngine::setAsideRetrySeconds (a reply spoilt on the way clears so).
struct SyncSetAside {
    QString device;
    QString file;    // its name
    QString fileId;  // the store's id
    QDateTime modifiedAt;
    qint64 size = 0;
    bool tooLarge = false;
    QDateTime tried;  // when it was last read (or refused by its listed size)

    nlohmann::ordered_json toJson() const;
    // None unless it has a device, a log name and an id.
    static std::optional<SyncSetAside> fromJson(const QString& device, const nlohmann::ordered_json& v);
    friend bool operator==(const SyncSetAside&, const SyncSetAside&) = default;
};
