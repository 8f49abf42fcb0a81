/*
 * Turns the shop's settings and status into the lines and pills shown on the hub, plus the footer
 * and the text for sharing. The functions keep no state and work from their arguments and a few
 * brand and build constants, so they can be called in any order. For GST, UPI and sync, subtitle
 * and pill test the same condition separately; change both together or a row will contradict
 * itself.
 */
#include "screens/more/more_texts.h"

#include "build_info.h"
#include "constants/brand.h"
#include "data/models/app_settings.h"
#include "data/models/printer_settings.h"
#include "utils/z_format.h"

namespace MoreTexts {

QString gstSubtitle(const AppSettings& s) {
    if (!s.gstEnabled) return QStringLiteral("Off · plain retail bill");
    return QStringLiteral("On · ") + (s.pricesIncludeTax ? QStringLiteral("prices include GST") : QStringLiteral("GST added on top"));
}

Pill gstPill(const AppSettings& s) {
    return s.gstEnabled ? Pill{QStringLiteral("On"), ZTone::success} : Pill{QStringLiteral("Off"), ZTone::neutral};
}

QString upiSubtitle(const AppSettings& s) {
    // Readiness is tested before the switch, so UPI that is enabled but not ready asks for the ID
    // here while upiPill still says "Off".
    if (s.upiReady()) return s.upiId.trimmed();
    return s.upiEnabled ? QStringLiteral("Add your UPI ID") : QStringLiteral("Off · scan-to-pay QR on every receipt");
}

Pill upiPill(const AppSettings& s) {
    return s.upiReady() ? Pill{QStringLiteral("On"), ZTone::success} : Pill{QStringLiteral("Off"), ZTone::neutral};
}

QString khataSubtitle(bool on) { return on ? QStringLiteral("On · credit book and reminders") : QStringLiteral("Off"); }

QString printerSubtitle(const PrinterSettings& p) {
    if (!p.hasPrinter()) return QStringLiteral("Bluetooth, USB, Wi-Fi or the print dialog");
    // Name "P1 " with paper width 80 gives "P1 · 80mm", and auto_ mode appends " · auto print".
    QString text = p.printerName.value_or(QString()).trimmed() + QStringLiteral(" · %1mm").arg(p.paperWidth);
    if (p.printMode == PrintMode::auto_) text += QStringLiteral(" · auto print");
    return text;
}

Pill printerPill(PrinterState state) {
    switch (state) {
    case PrinterState::notSetUp: return {QStringLiteral("Add printer")};
    case PrinterState::unsupported: return {QStringLiteral("Printer")};
    case PrinterState::checking: return {QStringLiteral("Checking…")};
    case PrinterState::ready: return {QStringLiteral("Printer ready"), ZTone::success};
    case PrinterState::notFound: return {QStringLiteral("Printer off"), ZTone::danger};
    case PrinterState::bluetoothOff: return {QStringLiteral("Bluetooth off"), ZTone::danger};
    case PrinterState::printing: return {QStringLiteral("Printing…")};
    case PrinterState::failed: return {QStringLiteral("Print failed"), ZTone::danger};
    }
    // The switch has no default, so compilers can warn when a new state lacks a case; this return
    // covers a value outside the enumerators.
    return {QStringLiteral("Printer")};
}

QString backupSubtitle(const AppSettings& s) {
    QString schedule = QStringLiteral("Manual");
    if (s.backupSchedule != BackupSchedule::manual) {
        schedule = toName(s.backupSchedule);
        // Indexing the first character needs a non-empty name from toName; "daily" would become
        // "Daily".
        schedule[0] = schedule[0].toUpper();
    }
    return QStringLiteral("Google Drive — your own account. ") + schedule;
}

QString syncSubtitle(const SyncView& sync) {
    if (!sync.on || !sync.available) return QStringLiteral("Use more than one device for your shop");
    // A count of zero reads "On" instead of "0 devices", so the text before the separator is never
    // blank.
    QString text = sync.devices > 0 ? ZFormat::count(sync.devices, QStringLiteral("device")) : QStringLiteral("On");
    text += QStringLiteral(" · ");
    if (sync.provider == QLatin1String("cloud"))
        text += QStringLiteral("zarvel Cloud");
    else
        text += sync.account.trimmed().isEmpty() ? QStringLiteral("Google Drive") : sync.account.trimmed();
    return text;
}

std::optional<Pill> syncPill(const SyncView& sync) {
    // No pill at all when sync is off or unavailable, matching the invitation text in
    // syncSubtitle; "Check" is kept for sync that is on but not synced.
    if (!sync.on || !sync.available) return std::nullopt;
    return sync.synced ? Pill{QStringLiteral("On"), ZTone::success} : Pill{QStringLiteral("Check"), ZTone::warning};
}

QString staffSubtitle(const AppSettings& s) {
    // The owner PIN decides, not the list: without a PIN the set-up hint shows even if staff are
    // stored.
    if (s.ownerPin.isEmpty()) return QStringLiteral("Set the owner PIN and add your staff");
    return QStringLiteral("On · %1 staff").arg(s.staff.size());
}

QString versionText(const PackageInfo& info) {
    if (info.version.isEmpty()) return {};
    if (info.buildNumber.isEmpty()) return info.version;
    // Both values go into one arg() call, so a "%2" inside the version would not be taken for a
    // placeholder.
    return QStringLiteral("%1 (%2)").arg(info.version, info.buildNumber);
}

QString footer(const QString& versionText, const QString& shopId) {
    QString text = QString::fromUtf8(Brand::productName) + QLatin1Char(' ');
    if (!versionText.isEmpty()) text += QLatin1Char('v') + versionText;
    return text + QStringLiteral(" · Shop ID ") + shopId;
}

QString shareText(const QString& shopName) {
    QString text = QStringLiteral("I bill my shop with zarvel: quick bills, khata and UPI QR, even without internet.");
    text += QStringLiteral("\n\nGet it: ") + QString::fromUtf8(BuildInfo::storeUrl);
    text += QStringLiteral("\nRegister: ") + QString::fromUtf8(BuildInfo::siteUrl) + QStringLiteral("/register");
    // A name of only spaces counts as none, which avoids a dangling dash.
    if (!shopName.trimmed().isEmpty()) text += QStringLiteral("\n\n— ") + shopName.trimmed();
    return text;
}

}  // namespace MoreTexts
