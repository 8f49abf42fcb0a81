#pragma once

#include "output/printer_status.h"
#include "providers/provider_container.h"
#include "theme/z_icon.h"
#include "theme/z_palette.h"
#include "ui/components/z_control.h"

#include <QDateTime>
#include <QFuture>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Opens the printer settings page over the caller's navigator; the screens level gives
// it (the route "PrinterSettingsScreen"), so that this kit widget needs no screen.
using PrinterSettingsOpener = std::function<void(QWidget* from)>;

// How the chip and the sheet show one printer state: "Add printer" (neutral),
// "Printer" (neutral), "Checking…" (brand), "Printer ready" (success), "Printer off"
// (danger), "Bluetooth off" (warning), "Printing…" (brand), "Print failed" (danger).
struct PrinterStatusLook {
    QString label;
    ZTone tone = ZTone::neutral;
    ZIcon icon;
};
PrinterStatusLook printerStatusLook(PrinterState state);

// "" for none; "just now" under 60 s; "N min ago" under 60 whole minutes; else the
// clock time (ZFormat::time).
QString printerAgo(const std::optional<QDateTime>& at, const QDateTime& now);

// The pill that tells whether the bill printer can print now: the state's icon, a dot
// (a spinner while checking or printing) and, unless compact, its label, in the state's
// tone. It follows printerStatusProvider; a click, Enter or Space opens the printer
// status sheet. Its tooltip and accessible name are the label.
class PrinterStatusChip : public ZControl {
    Q_OBJECT
public:
    PrinterStatusChip(ProviderContainer& container, bool compact, PrinterSettingsOpener openSettings,
                      QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    PrinterStatusLook look() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText() const override { return look().label; }

protected:
    double ringRadius() const override { return height() / 2.0; }
    void paintEvent(QPaintEvent*) override;

private:
    void follow();

    ProviderContainer& m_container;
    PrinterStatusController& m_status;
    bool m_compact;
    PrinterSettingsOpener m_open;
    ZSpin m_spin;
    // A new state's colours fade in over the last ones.
    ZTone m_fromTone = ZTone::neutral;
    ZTone m_tone = ZTone::neutral;
    ZTween m_fade;
};

// Prints the test page on the saved printer under the shop's name and says how it went
// over `context`: "Test print sent" (not when a print dialog was cancelled), or "Test
// print failed: " and the print service's sentence. Completes when the job has ended;
// never fails.
QFuture<void> runTestPrint(QWidget* context, ProviderContainer& container);

// The sheet titled "Printer": the live status with its next step ("Set up printer";
// "Check again", "Test print" and "Printer settings"; "Turn on Bluetooth" while the
// adapter is off). Unless a bill is printing it first starts a forced check, without
// waiting for it. Completes when the sheet closes.
QFuture<void> showPrinterStatusSheet(QWidget* context, ProviderContainer& container,
                                     PrinterSettingsOpener openSettings);
