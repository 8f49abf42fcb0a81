#pragma once

#include <QString>

// The shop file's "meta" keys that hold this device's sync state.
namespace SyncMeta {

inline const QString enabled = QStringLiteral("sync_enabled");
inline const QString device = QStringLiteral("sync_device");
inline const QString label = QStringLiteral("sync_label");
inline const QString clock = QStringLiteral("sync_clock");
inline const QString pushed = QStringLiteral("sync_pushed");
inline const QString partStart = QStringLiteral("sync_part_start");
inline const QString partFile = QStringLiteral("sync_part_file");
inline const QString cursors = QStringLiteral("sync_cursors");
inline const QString seen = QStringLiteral("sync_seen");
inline const QString seenSize = QStringLiteral("sync_seen_size");
inline const QString pending = QStringLiteral("sync_pending");
inline const QString later = QStringLiteral("sync_later");
inline const QString replayed = QStringLiteral("sync_replayed");
inline const QString lastOk = QStringLiteral("sync_last_ok");
// Another device's log file this device cannot take, by device: that device's operations
// from that file on wait (SyncSetAside).
inline const QString setAside = QStringLiteral("sync_set_aside");
// Another device's log file that could not be read whole in the last run that read it, by
// device (SyncSetAside): the same bytes failing again set it aside.
inline const QString logFailed = QStringLiteral("sync_log_failed");
inline const QString shopPending = QStringLiteral("sync_shop_pending");
inline const QString shopVer = QStringLiteral("sync_shop_ver");
inline const QString devices = QStringLiteral("sync_devices");
inline const QString imagesUp = QStringLiteral("sync_images_up");
inline const QString snapshotAt = QStringLiteral("sync_snapshot_at");
inline const QString snapshotStale = QStringLiteral("sync_snapshot_stale");
// The store this device syncs through ("cloud" or "drive") and the Drive account.
inline const QString provider = QStringLiteral("sync_provider");
inline const QString account = QStringLiteral("sync_account");
// Not a "sync_" key: the id under which this device last claimed a shop's folder as its
// first device ("shop.json"'s "createdBy"), kept when that start failed so that the next
// try takes the claim back.
inline const QString claim = QStringLiteral("shop_claim");
// Not a "sync_" key: the bill series stays when sync is left.
inline const QString billSeries = QStringLiteral("bill_series");

}  // namespace SyncMeta
