/*
 * Loads and saves the bill printer's settings as JSON and works out the line size to print with.
 * fromJson reads each key on its own, then passes the whole record through clamped. The cols and
 * dots overrides are held by the same helper in clamped and in paper, so a record changed after
 * loading still gives a usable size.
 */
#include "data/models/printer_settings.h"

#include "utils/json_read.h"

#include <algorithm>

using Json = nlohmann::ordered_json;
using namespace JsonRead;

namespace {

// An unset value is written as null, which optText and optWhole read back as none.
Json orNull(const std::optional<QString>& s) { return s ? str(*s) : Json(); }
Json orNull(const std::optional<int>& i) { return i ? Json(*i) : Json(); }

// A size override held in its range; 0 or less is no override.
std::optional<int> heldOverride(const std::optional<int>& v, int lo, int hi) {
    // For cols, -5 gives none, 10 is raised to 24 and 200 is lowered to 96.
    if (!v || *v <= 0) return std::nullopt;
    return std::clamp(*v, lo, hi);
}

}  // namespace

int PaperWidths::normalize(int mm) {
    // Rounds up to the next known width, not to the nearest: 59 gives 76 and 81 gives 112.
    if (mm <= 58) return 58;
    if (mm <= 76) return 76;
    if (mm <= 80) return 80;
    return 112;
}

PrinterSettings PrinterSettings::fromJson(const Json& v) {
    PrinterSettings s;
    // d is s itself, not a copy: d.paperWidth still holds the default only because that field is
    // read before it is assigned. Using d for a field already set would give the loaded value.
    const PrinterSettings& d = s;
    auto f = [&v](std::string_view key) -> const Json& { return field(v, key); };

    s.printerName = optText(f("printerName"));
    s.printerAddress = optText(f("printerAddress"));
    s.paperWidth = PaperWidths::normalize(whole(f("paperWidth"), d.paperWidth));
    // A file from before the mode had a name says only whether to print at once.
    const auto mode = textOnly(f("printMode"));
    // A known mode name wins over the older flag; with an unknown or missing name, true gives auto
    // and anything else ask.
    s.printMode = (mode ? fromName<PrintMode>(*mode) : std::nullopt)
                      .value_or(isTrue(f("autoPrintOnSale")) ? PrintMode::auto_ : PrintMode::ask);
    s.link = fromName(textOnly(f("link")), PrinterLink::ble);
    s.dots = optWhole(f("dots"));
    s.cols = optWhole(f("cols"));
    s.pictureMode = isTrue(f("pictureMode"));
    s.cut = fromName(textOnly(f("cut")), CutMode::partial);
    s.drawer = isTrue(f("drawer"));
    s.qrAsImage = isTrue(f("qrAsImage"));
    s.feedLines = whole(f("feedLines"), d.feedLines);
    s.codePage = whole(f("codePage"), d.codePage);
    return s.clamped();
}

PrinterSettings PrinterSettings::clamped() const {
    PrinterSettings out = *this;
    out.paperWidth = PaperWidths::normalize(paperWidth);
    out.cols = heldOverride(cols, minCols, maxCols);
    out.dots = heldOverride(dots, minDots, maxDots);
    out.feedLines = std::clamp(feedLines, 0, maxFeedLines);
    // Falls back to the default rather than the nearest bound, as 255 would select an unrelated
    // table for 300.
    if (codePage < noCodePage || codePage > 255) out.codePage = defaultCodePage;
    return out;
}

Json PrinterSettings::toJson() const {
    return Json{{"printerName", orNull(printerName)},
                {"printerAddress", orNull(printerAddress)},
                {"paperWidth", paperWidth},
                {"printMode", str(toName(printMode))},
                {"autoPrintOnSale", printMode == PrintMode::auto_},
                {"qrAsImage", qrAsImage},
                {"feedLines", feedLines},
                {"link", str(toName(link))},
                {"dots", orNull(dots)},
                {"cols", orNull(cols)},
                {"pictureMode", pictureMode},
                {"cut", str(toName(cut))},
                {"drawer", drawer},
                {"codePage", codePage}};
}

PaperSize PrinterSettings::paper() const {
    PaperSize p = paperWidth <= 58   ? PaperSize{32, 384}
                  : paperWidth <= 76 ? PaperSize{42, 512}
                  : paperWidth <= 80 ? PaperSize{48, 576}
                                     : PaperSize{69, 832};
    // Each override stands alone: width 80 with cols 42 gives 42 characters and still 576 dots.
    if (const auto c = heldOverride(cols, minCols, maxCols)) p.cols = *c;
    if (const auto d = heldOverride(dots, minDots, maxDots)) p.dots = *d;
    return p;
}

bool PrinterSettings::hasPrinter() const {
    return link == PrinterLink::system || (printerAddress && !printerAddress->isEmpty());
}
