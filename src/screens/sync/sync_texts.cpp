/*
 * Turns sync figures into the sentences the sync screen shows: ages, counts, captions, footers,
 * questions and notices. Each function works only from its arguments, and times are measured
 * against a `now` passed in rather than read from the clock. The noun counts go through count(),
 * which hands number and singular noun to ZFormat, so wording stays uniform across captions and
 * notices. deviceSubtitle() likewise leans on ago() for its last part.
 */
#include "screens/sync/sync_texts.h"

#include "sync/sync_controller.h"
#include "utils/z_format.h"

namespace SyncTexts {

QString ago(const std::optional<QDateTime>& time, const QDateTime& now) {
    if (!time) return QStringLiteral("never");
    const qint64 seconds = time->secsTo(now);
    if (seconds < 60) return QStringLiteral("just now");
    // Whole-number division drops the rest: 119 s reads "1 min ago", 3599 s "59 min ago" and 7199
    // s "1 h ago". The tests run from the smallest limit up, so each needs only its upper bound.
    if (seconds < 60 * 60) return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 24 * 60 * 60) return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return ZFormat::date(time);
}

QString count(qint64 n, const QString& one) {
    return ZFormat::count(double(n), one);
}

// With nothing untaken here the loss falls on other devices alone, so that text names no number.
// In both texts a marker used twice is filled in both places by its one argument.
QString dropQuestion(const QString& who, const SyncAsideCheck& found) {
    if (found.untaken < 1)
        return QStringLiteral("This computer already has the changes in it, but the other devices that have not taken "
                              "them from %1 lose them. Do this only when %1 cannot send them again.")
            .arg(who);
    // "it" needs exactly one change and an exact figure; an inexact 1 reads "up to 1 change" and
    // takes "them", as the true number may be 0.
    const QString them = found.untaken == 1 && found.exact ? QStringLiteral("it") : QStringLiteral("them");
    // All four values go into one arg() call, which replaces them in a single pass, so a device
    // name holding "%1" is not expanded again. An inexact 3 gives "up to 3 changes from …".
    return QStringLiteral("This computer has not taken %1%2 from %3 in this file. Dropping the file loses %4 here and "
                          "on every other device that has not taken %4 yet. Do this only when %3 cannot send them again.")
        .arg(found.exact ? QString() : QStringLiteral("up to "), count(found.untaken, QStringLiteral("change")), who, them);
}

QString fileKept(const QString& who, const SyncAsideCheck& found) {
    if (found.found == SyncAsideCheck::Found::whole)
        return QStringLiteral("The sync file from %1 reads whole now, so it was kept; its changes arrive with the next "
                              "sync.")
            .arg(who);
    if (found.found == SyncAsideCheck::Found::changed)
        return QStringLiteral("The sync file from %1 has changed since, so it was kept and is read again on the next "
                              "sync.")
            .arg(who);
    return {};
}

// The order of the tests sets the priority: a message that isn't empty hides all figures, then
// others' changes come before this computer's own. With two devices waiting and 4 changes here it
// reads "Changes from A and B are waiting · 4 changes waiting to upload"; from three devices on, a
// count replaces the names.
QString statusCaption(const SyncStatus& status) {
    if (status.message && !status.message->isEmpty()) return *status.message;
    const QString upload = count(status.waiting, QStringLiteral("change")) + QStringLiteral(" waiting to upload");
    const QStringList others = status.waitingDevices();
    if (others.isEmpty()) return status.waiting < 1 ? QStringLiteral("All changes are shared") : upload;
    const QString from = others.size() > 2 ? count(others.size(), QStringLiteral("device"))
                                            : others.join(QStringLiteral(" and "));
    return QStringLiteral("Changes from ") + from + QStringLiteral(" are waiting") +
           (status.waiting < 1 ? QString() : QStringLiteral(" · ") + upload);
}

QString deviceSubtitle(const SyncDevice& device, const QString& invoicePrefix, const QDateTime& now) {
    const QString series = device.series.isEmpty() ? QString() : device.series + QLatin1Char('-');
    return QStringLiteral("Bills ") + invoicePrefix + series + QStringLiteral("… · seen ") + ago(device.lastSeen, now);
}

// A peeked number that is empty counts as unknown. Then prefix "INV-" gives "INV-0001" without a
// series and "INV-B-0001" with series "B".
QString nextBillSubtitle(const std::optional<QString>& next, const QString& invoicePrefix, const QString& series) {
    if (next && !next->isEmpty()) return QStringLiteral("Next bill ") + *next;
    const QString first = series.isEmpty() ? invoicePrefix + QStringLiteral("0001")
                                           : invoicePrefix + series + QStringLiteral("-0001");
    return QStringLiteral("Next bill ") + first + QStringLiteral(", …");
}

// The account matters only on the path without the cloud; an empty one falls back to the general
// wording. Both first parts end in a full stop, so the second sentence brings its own leading
// space.
QString devicesFooter(bool viaCloud, const std::optional<QString>& account, bool ownerLock) {
    QString add;
    if (viaCloud)
        add = QStringLiteral("To add a device (the owner's own too), open More → Sync devices → zarvel Cloud on it; a "
                             "code then comes to the shop's WhatsApp.");
    else
        add = QStringLiteral("To add a device, open More → Sync devices on it and sign in with ") +
              (account && !account->isEmpty() ? *account : QStringLiteral("the shop's Google account")) +
              QLatin1Char('.');
    return add + (ownerLock ? QStringLiteral(" Click a device to make it a staff device.")
                            : QStringLiteral(" With Staff logins and an owner PIN, a device can be made a staff device."));
}

QString alreadySyncing(qsizetype devices) {
    return count(devices, QStringLiteral("device")) + QStringLiteral(" already syncing");
}

QString nextCounter(qsizetype devices) { return QStringLiteral("Counter %1").arg(devices + 1); }

QString alreadyHas(qint64 products, qint64 bills) {
    return QStringLiteral("This computer already has ") + count(products, QStringLiteral("product")) +
           QStringLiteral(" and ") + count(bills, QStringLiteral("bill")) + QLatin1Char('.');
}

QString joinedShop(qint64 products, qint64 bills) {
    return QStringLiteral("This computer is now part of your shop: ") + count(products, QStringLiteral("product")) +
           QStringLiteral(", ") + count(bills, QStringLiteral("bill")) + QLatin1Char('.');
}

QString stillUploading(const QStringList& labels) {
    const QString who = labels.isEmpty() ? QStringLiteral("another device") : labels.join(QStringLiteral(", "));
    return QStringLiteral("Sync is on for ") + who +
           QStringLiteral(", but its copy of the shop has not reached zarvel Cloud yet. Open zarvel on that device with "
                          "internet for a minute, then try here again.");
}

// Each prefix is cut once, wherever it stands in the text and not just at the start: "Exception:
// Bad state: no folder" becomes "no folder". Text without either comes back unchanged.
QString failureText(const QString& text) {
    QString out = text;
    for (const QString& prefix : {QStringLiteral("Exception: "), QStringLiteral("Bad state: ")})
        if (const qsizetype at = out.indexOf(prefix); at >= 0) out.remove(at, prefix.size());
    return out;
}

}  // namespace SyncTexts
