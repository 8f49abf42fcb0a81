#include "labels/label_barcodes.h"

#include "scale/scale_barcode.h"

#include <QRandomGenerator>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <algorithm>
#include <cmath>

namespace {

// length ASCII digits whose last is the check digit of the others.
bool isCheckedCode(const QString& code, qsizetype length) {
    if (code.size() != length) return false;
    for (QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return code[length - 1].unicode() - u'0' == ScaleBarcode::checkDigit(QStringView(code).first(length - 1));
}

ZXing::BarcodeFormat zxingFormat(Symbology s) {
    switch (s) {
        case Symbology::ean13: return ZXing::BarcodeFormat::EAN13;
        case Symbology::ean8: return ZXing::BarcodeFormat::EAN8;
        case Symbology::upcA: return ZXing::BarcodeFormat::UPCA;
        case Symbology::code128: break;
    }
    return ZXing::BarcodeFormat::Code128;
}

}  // namespace

bool LabelBarcodes::isEan13(const QString& code) { return isCheckedCode(code, 13); }
bool LabelBarcodes::isEan8(const QString& code) { return isCheckedCode(code, 8); }
bool LabelBarcodes::isUpcA(const QString& code) { return isCheckedCode(code, 12); }

Symbology LabelBarcodes::symbologyFor(const QString& code) {
    if (isEan13(code)) return Symbology::ean13;
    if (isEan8(code)) return Symbology::ean8;
    if (isUpcA(code)) return Symbology::upcA;
    return Symbology::code128;
}

std::vector<bool> LabelBarcodes::modules(const QString& code) {
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty()) return {};
    const QByteArray utf8 = trimmed.toUtf8();
    // Only 7-bit ASCII goes into Code 128, so a label is the same whatever the encoder
    // would make of other bytes (the retail symbologies are digits already).
    if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7f; }))
        return {};

    // One row, one pixel per module, no quiet zone.
    std::vector<int> runs;  // widths, alternating colours, the first black
    try {
        const ZXing::BitMatrix row = ZXing::MultiFormatWriter(zxingFormat(symbologyFor(trimmed)))
                                         .setMargin(0)
                                         .encode(utf8.toStdString(), 0, 1);
        bool black = true;
        for (int x = 0; x < row.width(); ++x) {
            const bool bar = row.get(x, 0);
            if (runs.empty() && !bar) continue;  // a margin the writer kept after all
            if (runs.empty() || bar != black) {
                runs.push_back(0);
                black = bar;
            }
            ++runs.back();
        }
        if (!runs.empty() && !black) runs.pop_back();  // trailing white
    } catch (const std::exception&) {
        return {};
    }
    if (runs.empty()) return {};

    const int narrowest = *std::min_element(runs.begin(), runs.end());
    std::vector<bool> out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto count = std::lround(double(runs[i]) / narrowest);
        out.insert(out.end(), std::size_t(count), i % 2 == 0);
    }
    return out;
}

QString LabelBarcodes::newInStoreCode() { return newInStoreCode(*QRandomGenerator::system()); }

QString LabelBarcodes::newInStoreCode(QRandomGenerator& random) {
    QString code = QStringLiteral("20");
    for (int i = 0; i < 10; ++i) code += QString::number(random.bounded(10));
    return code + QString::number(ScaleBarcode::checkDigit(code));
}
