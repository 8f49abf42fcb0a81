#pragma once

#include <QImage>
#include <ZXing/ReadBarcode.h>
#include <string>

struct LabelRead {
    std::string text;
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::None;
};

// The EAN-13 or Code 128 symbol that zxing-cpp's reader finds in the picture; nothing
// when it finds none.
inline LabelRead readLabelBarcode(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    const ZXing::Result r = ZXing::ReadBarcode(
        view, ZXing::DecodeHints().setTryHarder(true).setFormats(ZXing::BarcodeFormat::EAN13 |
                                                                 ZXing::BarcodeFormat::Code128));
    if (!r.isValid()) return {};
    return {r.text(), r.format()};
}
