#pragma once

#include "data/models/printer_settings.h"
#include "utils/enum_names.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class StorageService;

// Where labels go and in which printer language; stored by name.
enum class LabelPrinterKind {
    billPrinter,   // the bill printer, ESC/POS raster pictures
    labelPrinter,  // a TSPL label printer
    driver,        // any installed printer through its own driver, as PDF pages
};
constexpr EnumNames<3> enumNames(LabelPrinterKind) { return {{"billPrinter", "labelPrinter", "driver"}}; }

// How a TSPL label printer finds each label; stored by name.
enum class LabelSensor { gap, blackMark, continuous };
constexpr EnumNames<3> enumNames(LabelSensor) {
    return {{"gap", "blackMark", "continuous"}, {"Gap between labels", "Black mark on the back", "Continuous roll"}};
}

// A label's size in millimetres.
struct LabelSize {
    double widthMm = 50;
    double heightMm = 25;
    double gapMm = 2;

    // "50 × 25 mm", "37.5 × 25 mm"; the gap is not shown.
    QString label() const;
    // A whole number of millimetres without decimals (50), any other with one (37.5).
    static QString n(double mm);

    friend bool operator==(const LabelSize&, const LabelSize&) = default;
};

// How this device prints shelf labels: printer, label stock, content, text and barcode
// looks, and printer tuning. It belongs to the device: one JSON document under
// "label_settings", never synced. Lengths are millimetres. The reader clamps stored
// values into the ranges noted; fields assigned in code are taken as they are.
struct LabelSettings {
    static constexpr const char* storageKey = "label_settings";

    LabelPrinterKind kind = LabelPrinterKind::billPrinter;
    std::optional<QString> printerName;     // display name of a label printer of its own
    std::optional<QString> printerAddress;  // its address; none or "" uses the bill printer
    double widthMm = 50;                    // 20..104
    double heightMm = 25;                   // 10..150
    double gapMm = 2;                       // 0..10; the mark's height with the black-mark sensor
    bool showShop = true;
    bool showName = true;
    bool showPrice = true;
    bool showMrp = false;
    bool showBarcode = true;
    bool showPacked = false;
    bool showBestBefore = false;
    int bestBeforeDays = 3;  // 0..365
    QString extraLine;
    bool autoBarcode = true;  // products without a barcode get an in-store code when printed
    double offsetXmm = 0;     // -10..10, positive moves right
    double offsetYmm = 0;     // 0..20, moves down
    bool flip = false;        // TSPL: print upside down
    bool invert = false;      // TSPL: send the picture's bits as they are
    bool slow = false;        // send slowly
    int across = 1;           // 1..4 labels side by side
    double colGapMm = 2;      // 0..10
    PrinterLink printerLink = PrinterLink::ble;
    bool priceAsMrp = false;
    int shopSize = 100;   // percent, 50..200
    int nameSize = 100;   // percent, 50..200
    int priceSize = 100;  // percent, 50..200
    int infoSize = 100;   // percent, 50..200
    int nameLines = 2;    // 1..3
    bool boldName = true;
    bool boldPrice = true;
    bool alignLeft = false;
    double marginMm = -1;        // -1..8; -1 automatic
    double barcodeHeightMm = 0;  // 0..40; 0 automatic
    int barcodeModule = 0;       // dots, 0..4; 0 the widest that fits
    bool showDigits = true;
    bool barcodeOnTop = false;
    int density = -1;  // TSPL darkness -1..15; -1 the printer's own
    int speed = 0;     // TSPL inches per second 0..6; 0 the printer's own
    LabelSensor sensor = LabelSensor::gap;
    double tearMm = 0;  // -10..20

    // The fields copyWith may change; each given one replaces the field. clearPrinter
    // drops the printer name and address and sets the link to ble, whatever else was
    // given for those three. There is no entry for showMrp: it is carried over.
    struct Changes {
        std::optional<LabelPrinterKind> kind = {};
        std::optional<QString> printerName = {};
        std::optional<QString> printerAddress = {};
        std::optional<double> widthMm = {};
        std::optional<double> heightMm = {};
        std::optional<double> gapMm = {};
        std::optional<bool> showShop = {};
        std::optional<bool> showName = {};
        std::optional<bool> showPrice = {};
        std::optional<bool> showBarcode = {};
        std::optional<bool> showPacked = {};
        std::optional<bool> showBestBefore = {};
        std::optional<int> bestBeforeDays = {};
        std::optional<QString> extraLine = {};
        std::optional<bool> autoBarcode = {};
        std::optional<double> offsetXmm = {};
        std::optional<double> offsetYmm = {};
        std::optional<bool> flip = {};
        std::optional<bool> invert = {};
        std::optional<bool> slow = {};
        std::optional<int> across = {};
        std::optional<double> colGapMm = {};
        std::optional<PrinterLink> printerLink = {};
        std::optional<bool> priceAsMrp = {};
        std::optional<int> shopSize = {};
        std::optional<int> nameSize = {};
        std::optional<int> priceSize = {};
        std::optional<int> infoSize = {};
        std::optional<int> nameLines = {};
        std::optional<bool> boldName = {};
        std::optional<bool> boldPrice = {};
        std::optional<bool> alignLeft = {};
        std::optional<double> marginMm = {};
        std::optional<double> barcodeHeightMm = {};
        std::optional<int> barcodeModule = {};
        std::optional<bool> showDigits = {};
        std::optional<bool> barcodeOnTop = {};
        std::optional<int> density = {};
        std::optional<int> speed = {};
        std::optional<LabelSensor> sensor = {};
        std::optional<double> tearMm = {};
        bool clearPrinter = false;
    };
    // s.copyWith({.widthMm = 38, .across = 3}); nothing is clamped.
    LabelSettings copyWith(const Changes& c) const;

    // The stored document: a value of the wrong kind where a number belongs throws
    // JsonTypeError; anything else is repaired field by field (unknown names give the
    // defaults, numbers are truncated or clamped into their ranges).
    static LabelSettings fromJson(const nlohmann::ordered_json& v);
    // All 42 keys in field order; lengths as reals (50.0).
    nlohmann::ordered_json toJson() const;

    // The stored record; the defaults when nothing is stored or it cannot be read
    // (store failure, not JSON, not an object, a mistyped number). Never fails.
    static LabelSettings load(StorageService& storage);
    // Throws StorageError when the store fails.
    void save(StorageService& storage) const;

    LabelSize size() const { return {widthMm, heightMm, gapMm}; }
    // One printed row of labels: across labels and the gaps between them.
    double rowWidthMm() const { return across * widthMm + (across - 1) * colGapMm; }
    // Labels go to a printer of their own rather than to the bill printer.
    bool usesOwnPrinter() const { return printerAddress && !printerAddress->isEmpty(); }

    friend bool operator==(const LabelSettings&, const LabelSettings&) = default;
};
