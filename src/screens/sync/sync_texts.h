#pragma once

#include "sync/sync_device.h"
#include "sync/sync_set_aside.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>

struct SyncStatus;

// The words of the sync screen and its set-up that depend on figures: pure functions, so
// that each rule is read and tested in one place.
namespace SyncTexts {

// How long ago `time` was, from `now`, each unit cut to whole numbers: "never" for none,
// "just now" under 60 s (and in the future), "N min ago" under 60 min, "N h ago" under
// 24 h, else the date.
QString ago(const std::optional<QDateTime>& time, const QDateTime& now);

// "1 product", "2 products".
QString count(qint64 n, const QString& one);

// The status card's caption: the status's message when it has one; else, while other
// devices' work waits here, "Changes from <them> are waiting" (and what waits to upload);
// else "All changes are shared" with nothing waiting, or "N change(s) waiting to upload".
QString statusCaption(const SyncStatus& status);

// "Bills <prefix><series>-… · seen <ago>" ("Bills <prefix>… · seen …" without a series).
QString deviceSubtitle(const SyncDevice& device, const QString& invoicePrefix, const QDateTime& now);

// The bill numbers row's subtitle: "Next bill " and the peeked number, or while it is not
// known the series' first number and ", …".
QString nextBillSubtitle(const std::optional<QString>& next, const QString& invoicePrefix, const QString& series);

// The devices group's footer: how to add a device, then what the owner lock allows.
QString devicesFooter(bool viaCloud, const std::optional<QString>& account, bool ownerLock);

// "N device(s) already syncing".
QString alreadySyncing(qsizetype devices);

// The name a joining device gets when its field is left blank: "Counter N+1".
QString nextCounter(qsizetype devices);

// "This computer already has P product(s) and B bill(s)."
QString alreadyHas(qint64 products, qint64 bills);

// "This computer is now part of your shop: P product(s), B bill(s)."
QString joinedShop(qint64 products, qint64 bills);

// The still-uploading notice's text for the folder's device labels.
QString stillUploading(const QStringList& labels);

// The body of the question before a damaged sync file of `who` is dropped: how many of
// that device's changes in it this computer has not taken ("up to" when the file is that
// device's last), and that the other devices that have not taken them lose them too.
QString dropQuestion(const QString& who, const SyncAsideCheck& found);

// The toast when a file set aside stays because it reads whole now or changed since;
// "" for any other finding.
QString fileKept(const QString& who, const SyncAsideCheck& found);

// A failure's text after "Could not …: ": its first "Exception: " and then its first
// "Bad state: " taken out.
QString failureText(const QString& text);

}  // namespace SyncTexts
