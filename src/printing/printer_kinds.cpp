#include "printing/printer_kinds.h"

namespace {

struct LinkTexts {
    const char* label;
    const char* hint;
};

// Indexed by PrinterLink.
constexpr LinkTexts printerLinkTexts[] = {
    {"Bluetooth (BLE)", "Most new pocket printers"},
    {"Bluetooth (paired)", "Printers paired in this computer's Bluetooth settings"},
    {"USB cable", "A counter printer on an OTG cable"},
    {"Wi-Fi / LAN", "A printer with an IP address"},
    {"This computer's print dialog", "A4 / office printers, AirPrint, any printer this computer knows"},
    {"Computer's printer", "A bill printer installed on this computer (USB or Bluetooth)"},
};

constexpr const char* cutModeLabels[] = {"No cut", "Partial cut", "Full cut"};

// Indexed by PrintMode.
constexpr LinkTexts printModeTexts[] = {
    {"Automatically", "Every bill prints as soon as it is saved"},
    {"Ask each time", "A Print / Skip choice pops up after every bill"},
    {"Only when I tap Print", "The Print button is always on the bill-saved screen"},
};

}  // namespace

QString label(PrinterLink v) { return QString::fromUtf8(printerLinkTexts[int(v)].label); }
QString hint(PrinterLink v) { return QString::fromUtf8(printerLinkTexts[int(v)].hint); }

QString shownLabel(PrinterLink v) {
    return v == PrinterLink::system ? QStringLiteral("Print dialog") : label(v);
}

QString shownHint(PrinterLink v) {
    return v == PrinterLink::system ? QStringLiteral("A4 / office printers, any printer this computer knows") : hint(v);
}

QString textForm(PrinterLink v) { return QStringLiteral("PrinterLink.") + name(v); }

const QList<PrinterLink>& PrinterLinks::here() {
    static const QList<PrinterLink> links{PrinterLink::spooler, PrinterLink::network, PrinterLink::system};
    return links;
}

QString label(CutMode v) { return QString::fromUtf8(cutModeLabels[int(v)]); }

QString label(PrintMode v) { return QString::fromUtf8(printModeTexts[int(v)].label); }
QString hint(PrintMode v) { return QString::fromUtf8(printModeTexts[int(v)].hint); }

QString PaperWidths::label(int mm) {
    switch (mm) {
    case 58: return QStringLiteral("58 mm (2 inch)");
    case 80: return QStringLiteral("80 mm (3 inch)");
    case 112: return QStringLiteral("112 mm (4 inch)");
    default: return QString::number(mm) + QStringLiteral(" mm");
    }
}
