/*
 * Supplies the wording and choices for the printer settings: hints come from tables indexed by the
 * enum value, and the shown variants replace the texts of the system link only, passing the others
 * through.
 */
#include "printing/printer_kinds.h"

namespace {

// Indexed by PrinterLink.
constexpr const char* printerLinkHints[] = {
    "Most new pocket printers",
    "Printers paired in this computer's Bluetooth settings",
    "A counter printer on an OTG cable",
    "A printer with an IP address",
    "A4 / office printers, AirPrint, any printer this computer knows",
    "A bill printer installed on this computer (USB or Bluetooth)",
};

// Indexed by PrintMode.
constexpr const char* printModeHints[] = {
    "Every bill prints as soon as it is saved",
    "A Print / Skip choice pops up after every bill",
    "The Print button is always on the bill-saved screen",
};

}  // namespace

// The value is used as an index without a check, so the table must keep the order of PrinterLink
// and gain a row with each new member.
QString hint(PrinterLink v) { return QString::fromUtf8(printerLinkHints[int(v)]); }

QString shownLabel(PrinterLink v) {
    return v == PrinterLink::system ? QStringLiteral("Print dialog") : toLabel(v);
}

QString shownHint(PrinterLink v) {
    return v == PrinterLink::system ? QStringLiteral("A4 / office printers, any printer this computer knows") : hint(v);
}

QString textForm(PrinterLink v) { return QStringLiteral("PrinterLink.") + toName(v); }

const QList<PrinterLink>& PrinterLinks::here() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<PrinterLink> links{PrinterLink::spooler, PrinterLink::network, PrinterLink::system};
    return links;
}

QString hint(PrintMode v) { return QString::fromUtf8(printModeHints[int(v)]); }

QString PaperWidths::label(int mm) {
    switch (mm) {
    case 58: return QStringLiteral("58 mm (2 inch)");
    case 80: return QStringLiteral("80 mm (3 inch)");
    case 112: return QStringLiteral("112 mm (4 inch)");
    // 76 is one of the offered widths but has no inch form, so it ends here as "76 mm".
    default: return QString::number(mm) + QStringLiteral(" mm");
    }
}
