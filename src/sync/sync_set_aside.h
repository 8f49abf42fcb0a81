#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// A log file of another device that this device cannot take: damaged (not gzip, JSON or
// the log's form, a counter out of range, more than 400 operations) or larger than
// SyncEngine::maxLogBytes, and so in two runs as the same bytes (a file that fails once
// fails that run, as a call that failed). That device's operations from this file on
// wait; the other devices' are applied. It is read again when it changes, otherwise once
// every SyncEngine::setAsideRetrySeconds, or at every run when its replies were not the
// listed file whole (spoilt).
struct SyncSetAside {
    QString device;
    QString file;    // its name
    QString fileId;  // the store's id
    QDateTime modifiedAt;
    qint64 size = 0;
    bool tooLarge = false;
    QDateTime tried;  // when it was last read (or refused by its listed size)
    bool spoilt = false;  // the replies did not bring as many bytes as the listing gives

    nlohmann::ordered_json toJson() const;
    // None unless it has a device, a log name and an id.
    static std::optional<SyncSetAside> fromJson(const QString& device, const nlohmann::ordered_json& v);
    // The same file with the same listed size and modification time.
    bool sameBytes(const SyncSetAside& other) const;
    friend bool operator==(const SyncSetAside&, const SyncSetAside&) = default;
};

// What reading a log set aside again finds (SyncEngine::checkSetAside, dropSetAside).
struct SyncAsideCheck {
    enum class Found {
        nothing,  // nothing is set aside for the device
        changed,  // the file was rewritten or is gone: the next run reads it
        whole,    // the file reads whole now: the next run takes it
        damaged,  // the file still cannot be taken
    };
    Found found = Found::nothing;
    // That device's operations in the file that this device has not taken; when not exact
    // (the file is the device's last) the most the file can hold.
    qint64 untaken = 0;
    bool exact = true;
    bool dropped = false;  // the damaged file was deleted from the shop's folder
};
