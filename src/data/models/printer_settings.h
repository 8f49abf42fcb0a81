#pragma once

#include "utils/enum_names.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// When a bill is printed after a sale; stored by name.
enum class PrintMode { auto_, ask, manual };
constexpr EnumNames<3> enumNames(PrintMode) {
    return {{"auto", "ask", "manual"}, {"Automatically", "Ask each time", "Only when I click Print"}};
}

// How the bill printer is reached; stored by name. Unknown names read as ble.
enum class PrinterLink { ble, classic, usb, network, system, spooler };
// Labels worded for this computer.
constexpr EnumNames<6> enumNames(PrinterLink) {
    return {{"ble", "classic", "usb", "network", "system", "spooler"},
            {"Bluetooth (BLE)", "Bluetooth (paired)", "USB cable", "Wi-Fi / LAN", "This computer's print dialog",
             "Computer's printer"}};
}

// The paper cut after a bill; stored by name. Unknown names read as partial.
enum class CutMode { none, partial, full };
constexpr EnumNames<3> enumNames(CutMode) { return {{"none", "partial", "full"}, {"No cut", "Partial cut", "Full cut"}}; }

namespace PaperWidths {
// 58, 76, 80 or 112: one of these is kept; otherwise up to 58 gives 58, up to 76 gives
// 76, up to 80 gives 80 and anything wider 112.
int normalize(int mm);
}  // namespace PaperWidths

// Characters and printable dots per line.
struct PaperSize {
    int cols = 32;
    int dots = 384;
    friend bool operator==(const PaperSize&, const PaperSize&) = default;
};

// The bill printer of this device; its own document, never synced.
struct PrinterSettings {
    std::optional<QString> printerName;
    std::optional<QString> printerAddress;
    int paperWidth = 58;
    PrintMode printMode = PrintMode::ask;
    PrinterLink link = PrinterLink::ble;
    std::optional<int> dots;  // overrides the paper's dots per line
    std::optional<int> cols;  // overrides the paper's characters per line
    bool pictureMode = false;
    CutMode cut = CutMode::partial;
    bool drawer = false;
    bool qrAsImage = false;
    int feedLines = 2;
    // The printer's character table set before each text-mode bill (ESC t n): 16 is
    // WPC1252, whose upper half is Latin-1, the text the renderer sends; -1 sends none.
    int codePage = defaultCodePage;

    // The ranges the numbers are held in: characters and dots per line, lines fed after
    // a bill.
    static constexpr int minCols = 24;
    static constexpr int maxCols = 96;
    static constexpr int minDots = 256;
    static constexpr int maxDots = 1024;
    static constexpr int maxFeedLines = 10;
    static constexpr int defaultCodePage = 16;
    static constexpr int noCodePage = -1;

    // Reads tolerantly and never fails: a missing key, a null or a value of the wrong
    // kind gives that key's default alone. A document without a known "printMode" reads
    // as auto when the older "autoPrintOnSale" is true. Numbers come back clamped; a
    // "codePage" outside -1..255 reads as the default.
    static PrinterSettings fromJson(const nlohmann::ordered_json& v);
    nlohmann::ordered_json toJson() const;

    // The record with every number in its range: an override of 0 or less is none (the
    // paper's own value, as a line of no characters cannot be laid out), others are held
    // in minCols..maxCols and minDots..maxDots; feed lines in 0..maxFeedLines.
    PrinterSettings clamped() const;
    // The overrides where set (clamped), else the values of the paper width.
    PaperSize paper() const;
    // The print dialog needs no address; every other link needs one.
    bool hasPrinter() const;

    friend bool operator==(const PrinterSettings&, const PrinterSettings&) = default;
};
