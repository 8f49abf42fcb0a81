#pragma once

#include "data/models/printer_settings.h"

#include <QList>
#include <QString>
#include <array>

// What screens and messages say about the bill printer's settings.

// The link's hint, worded for this computer (its label is toLabel's).
QString hint(PrinterLink v);
// What screens show where a link is chosen or described: the print dialog has its own
// shorter texts, every other link its label and hint.
QString shownLabel(PrinterLink v);
QString shownHint(PrinterLink v);
// "PrinterLink." followed by the member name, as in "PrinterLink.ble".
QString textForm(PrinterLink v);

namespace PrinterLinks {
// The links this desktop build offers for choice, in this order: spooler, network,
// system. The others stay valid stored values.
const QList<PrinterLink>& here();
}  // namespace PrinterLinks

QString hint(PrintMode v);

namespace PaperWidths {
// The widths that exist, in millimetres.
inline constexpr std::array<int, 4> all{58, 76, 80, 112};
// "58 mm (2 inch)", "76 mm", "80 mm (3 inch)", "112 mm (4 inch)"; any other width is
// its number followed by " mm".
QString label(int mm);
}  // namespace PaperWidths

// The events of one print job, published with the failure's text for failed.
enum class PrintActivity { started, succeeded, failed };
