#pragma once

#include "providers/shell_providers.h"
#include "theme/z_palette.h"

#include <QString>
#include <optional>

struct AppSettings;
struct PrinterSettings;

// The texts of the More hub that follow the shop's settings and status.
namespace MoreTexts {

struct Pill {
    QString text;
    ZTone tone = ZTone::neutral;
    friend bool operator==(const Pill&, const Pill&) = default;
};

QString gstSubtitle(const AppSettings& s);
Pill gstPill(const AppSettings& s);
QString upiSubtitle(const AppSettings& s);
Pill upiPill(const AppSettings& s);
QString khataSubtitle(bool on);
// The printer row: with a printer its name, paper and print mode; without, the ways in.
QString printerSubtitle(const PrinterSettings& p);
// The printer status as a pill (shown only with a printer).
Pill printerPill(PrinterState state);
QString backupSubtitle(const AppSettings& s);
QString syncSubtitle(const SyncView& sync);
std::optional<Pill> syncPill(const SyncView& sync);
QString staffSubtitle(const AppSettings& s);
// "1.4.2 (57)"; the version alone without a build number; "" when unknown.
QString versionText(const PackageInfo& info);
// "zarvel v1.4.2 (57) · Shop ID ABC12"; without a version "zarvel  · Shop ID ABC12".
QString footer(const QString& versionText, const QString& shopId);
// The recommendation shared from the hub; the shop's name signs it when it has one.
QString shareText(const QString& shopName);

}  // namespace MoreTexts
