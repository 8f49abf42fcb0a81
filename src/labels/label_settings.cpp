/*
 * Holds the label settings' conversions: to and from JSON, to a changed copy, and to and from the
 * device's store. Loading decodes the stored text and hands the object to fromJson, which starts
 * from the defaults and clamps numbers into their ranges; saving goes through toJson, which writes
 * the fields as they stand. Ranges are therefore enforced on reading only: a copy made with a
 * width of 10 is saved as 10 and comes back as 20. A new field needs its line in both fromJson and
 * toJson, or it falls back to its default after a restart.
 */
#include "labels/label_settings.h"

#include "net/storage_service.h"
#include "utils/json_read.h"
#include "utils/z_format.h"

#include <algorithm>
#include <cmath>

// ---- LabelSize

QString LabelSize::n(double mm) {
    // Infinity equals its own truncation, so without the finite test it would count as a whole
    // number; infinities and NaN take the one-decimal branch instead.
    return ZFormat::fixed(mm, std::isfinite(mm) && mm == std::trunc(mm) ? 0 : 1);
}

QString LabelSize::label() const { return n(widthMm) + QStringLiteral(" \u00d7 ") + n(heightMm) + QStringLiteral(" mm"); }

// ---- LabelSettings

LabelSettings LabelSettings::copyWith(const Changes& c) const {
    // Starting from a full copy carries over whatever Changes leaves out or has no entry for.
    LabelSettings s = *this;
    // Being given is what counts, not the value: false, 0 and an empty text replace the field too.
    // For the two optional printer texts this can set a value but never remove one, which is why
    // clearPrinter exists.
    const auto take = [](auto& field, const auto& given) {
        if (given) field = *given;
    };
    take(s.kind, c.kind);
    take(s.printerName, c.printerName);
    take(s.printerAddress, c.printerAddress);
    take(s.widthMm, c.widthMm);
    take(s.heightMm, c.heightMm);
    take(s.gapMm, c.gapMm);
    take(s.showShop, c.showShop);
    take(s.showName, c.showName);
    take(s.showPrice, c.showPrice);
    take(s.showBarcode, c.showBarcode);
    take(s.showPacked, c.showPacked);
    take(s.showBestBefore, c.showBestBefore);
    take(s.bestBeforeDays, c.bestBeforeDays);
    take(s.extraLine, c.extraLine);
    take(s.autoBarcode, c.autoBarcode);
    take(s.offsetXmm, c.offsetXmm);
    take(s.offsetYmm, c.offsetYmm);
    take(s.flip, c.flip);
    take(s.invert, c.invert);
    take(s.slow, c.slow);
    take(s.across, c.across);
    take(s.colGapMm, c.colGapMm);
    take(s.printerLink, c.printerLink);
    take(s.priceAsMrp, c.priceAsMrp);
    take(s.shopSize, c.shopSize);
    take(s.nameSize, c.nameSize);
    take(s.priceSize, c.priceSize);
    take(s.infoSize, c.infoSize);
    take(s.nameLines, c.nameLines);
    take(s.boldName, c.boldName);
    take(s.boldPrice, c.boldPrice);
    take(s.alignLeft, c.alignLeft);
    take(s.marginMm, c.marginMm);
    take(s.barcodeHeightMm, c.barcodeHeightMm);
    take(s.barcodeModule, c.barcodeModule);
    take(s.showDigits, c.showDigits);
    take(s.barcodeOnTop, c.barcodeOnTop);
    take(s.density, c.density);
    take(s.speed, c.speed);
    take(s.sensor, c.sensor);
    take(s.tearMm, c.tearMm);
    // Comes after the takes so that it wins over a name, address or link given in the same call.
    // The kind is left alone, so a caller that also wants another kind must give it.
    if (c.clearPrinter) {
        s.printerName.reset();
        s.printerAddress.reset();
        s.printerLink = PrinterLink::ble;
    }
    return s;
}

LabelSettings LabelSettings::fromJson(const nlohmann::ordered_json& v) {
    using namespace JsonRead;
    // The defaults must be in place before the helpers run, because each helper falls back to what
    // the field already holds.
    LabelSettings s;
    // Takes the stored number, or the field's default when there is none, and clamps the result:
    // for widthMm 250 gives 104, 5 gives 20, and a document without the key gives 50.
    const auto lengthMm = [&v](const char* key, double& into, double lo, double hi) {
        into = std::clamp(strictReal(v, key).value_or(into), lo, hi);
    };
    // The same for whole numbers: across stored as 9 becomes 4, and as 0 becomes 1, so rowWidthMm
    // has at least one label to count.
    const auto count = [&v](const char* key, int& into, int lo, int hi) {
        into = std::clamp(strictWhole(v, key).value_or(into), lo, hi);
    };
    // More lenient than the number helpers: a value that is not a boolean, such as 1 or "true", is
    // passed over without throwing, and the default stays.
    const auto flag = [&v](const char* key, bool& into) {
        if (const auto& f = field(v, key); f.is_boolean()) into = f.get<bool>();
    };

    // Names that match no enumerator fall back to the second argument, which repeats the default
    // in the struct; the two should be changed together.
    s.kind = fromName(textOnly(field(v, "kind")), LabelPrinterKind::billPrinter);
    s.printerName = optText(field(v, "printerName"));
    s.printerAddress = optText(field(v, "printerAddress"));
    lengthMm("widthMm", s.widthMm, 20, 104);
    lengthMm("heightMm", s.heightMm, 10, 150);
    lengthMm("gapMm", s.gapMm, 0, 10);
    flag("showShop", s.showShop);
    flag("showName", s.showName);
    flag("showPrice", s.showPrice);
    flag("showMrp", s.showMrp);
    flag("showBarcode", s.showBarcode);
    flag("showPacked", s.showPacked);
    flag("showBestBefore", s.showBestBefore);
    count("bestBeforeDays", s.bestBeforeDays, 0, 365);
    s.extraLine = text(field(v, "extraLine"));
    flag("autoBarcode", s.autoBarcode);
    lengthMm("offsetXmm", s.offsetXmm, -10, 10);
    lengthMm("offsetYmm", s.offsetYmm, 0, 20);
    flag("flip", s.flip);
    flag("invert", s.invert);
    flag("slow", s.slow);
    count("across", s.across, 1, 4);
    lengthMm("colGapMm", s.colGapMm, 0, 10);
    s.printerLink = fromName(textOnly(field(v, "printerLink")), PrinterLink::ble);
    flag("priceAsMrp", s.priceAsMrp);
    count("shopSize", s.shopSize, 50, 200);
    count("nameSize", s.nameSize, 50, 200);
    count("priceSize", s.priceSize, 50, 200);
    count("infoSize", s.infoSize, 50, 200);
    count("nameLines", s.nameLines, 1, 3);
    flag("boldName", s.boldName);
    flag("boldPrice", s.boldPrice);
    flag("alignLeft", s.alignLeft);
    // The lower bound is the automatic marker itself, so -1 survives the clamp and anything below
    // it, such as -3, also becomes automatic. Density works the same way, while barcode height,
    // module and speed use 0 as their marker.
    lengthMm("marginMm", s.marginMm, -1, 8);
    lengthMm("barcodeHeightMm", s.barcodeHeightMm, 0, 40);
    count("barcodeModule", s.barcodeModule, 0, 4);
    flag("showDigits", s.showDigits);
    flag("barcodeOnTop", s.barcodeOnTop);
    count("density", s.density, -1, 15);
    count("speed", s.speed, 0, 6);
    s.sensor = fromName(textOnly(field(v, "sensor")), LabelSensor::gap);
    lengthMm("tearMm", s.tearMm, -10, 20);
    return s;
}

// The keys must match those in fromJson letter for letter, since a misspelt one would read back as
// missing and quietly give the default.
nlohmann::ordered_json LabelSettings::toJson() const {
    using JsonRead::str;
    using Json = nlohmann::ordered_json;
    // Writes null for a missing text, so the key stays in the document and none remains distinct
    // from an empty text.
    const auto orNull = [](const std::optional<QString>& t) { return t ? str(*t) : Json(); };
    return Json{{"kind", str(toName(kind))},
                {"printerName", orNull(printerName)},
                {"printerAddress", orNull(printerAddress)},
                {"widthMm", widthMm},
                {"heightMm", heightMm},
                {"gapMm", gapMm},
                {"showShop", showShop},
                {"showName", showName},
                {"showPrice", showPrice},
                {"showMrp", showMrp},
                {"showBarcode", showBarcode},
                {"showPacked", showPacked},
                {"showBestBefore", showBestBefore},
                {"bestBeforeDays", bestBeforeDays},
                {"extraLine", str(extraLine)},
                {"autoBarcode", autoBarcode},
                {"offsetXmm", offsetXmm},
                {"offsetYmm", offsetYmm},
                {"flip", flip},
                {"invert", invert},
                {"slow", slow},
                {"across", across},
                {"colGapMm", colGapMm},
                {"printerLink", str(toName(printerLink))},
                {"priceAsMrp", priceAsMrp},
                {"shopSize", shopSize},
                {"nameSize", nameSize},
                {"priceSize", priceSize},
                {"infoSize", infoSize},
                {"nameLines", nameLines},
                {"boldName", boldName},
                {"boldPrice", boldPrice},
                {"alignLeft", alignLeft},
                {"marginMm", marginMm},
                {"barcodeHeightMm", barcodeHeightMm},
                {"barcodeModule", barcodeModule},
                {"showDigits", showDigits},
                {"barcodeOnTop", barcodeOnTop},
                {"density", density},
                {"speed", speed},
                {"sensor", str(toName(sensor))},
                {"tearMm", tearMm}};
}

// One try spans reading, decoding and converting, so a single mistyped number discards the whole
// record: a width of 38 stored beside a text for across comes back as 50 wide and 1 across. The
// stored text is not touched here; it stays until the next save.
LabelSettings LabelSettings::load(StorageService& storage) {
    try {
        const std::optional<QString> stored = storage.getString(QString::fromLatin1(storageKey));
        if (!stored) return {};
        const nlohmann::ordered_json doc = JsonRead::decode(*stored);
        // Valid JSON of another shape, such as a list or a bare number, is turned away before
        // fromJson looks up keys in it.
        return doc.is_object() ? fromJson(doc) : LabelSettings{};
    } catch (const std::exception&) {
        return {};
    }
}

// Replaces the whole document, so saving an older copy undoes changes saved since it was loaded.
// Unlike in load, a store failure reaches the caller.
void LabelSettings::save(StorageService& storage) const {
    storage.saveString(QString::fromLatin1(storageKey), JsonRead::encode(toJson()));
}
