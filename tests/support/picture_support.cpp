/*
 * Converts label bitmaps to pictures, encodes and saves pictures, and reads results back out of
 * them. The readers work on greyscale copies with one byte per pixel, so the source may have any
 * format and is left unchanged.
 */
#include "support/picture_support.h"

#include "support/screenshots.h"

#include <QBuffer>
#include <QPainter>
#include <ZXing/ReadBarcode.h>

namespace PictureSupport {

QImage toImage(const LabelBitmap& bitmap) {
    QImage img(bitmap.width, bitmap.height, QImage::Format_Grayscale8);
    for (int y = 0; y < bitmap.height; ++y) {
        // Rows of a QImage are padded to four bytes, so each row's start is asked for and not
        // computed from the width.
        uchar* line = img.scanLine(y);
        for (int x = 0; x < bitmap.width; ++x) line[x] = bitmap.black(x, y) ? 0 : 255;
    }
    return img;
}

QImage filled(int width, int height, QColor colour) {
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

QByteArray encode(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format);
    return bytes;
}

void save(const QImage& img, const QString& name) { img.save(screenshotPath(name)); }

std::optional<QrRead> readQr(const QImage& img) {
    // 40 pixels are added on every side: a 200 × 200 picture is read as 280 × 280.
    constexpr int quiet = 40;
    QImage rgb(img.width() + 2 * quiet, img.height() + 2 * quiet, QImage::Format_RGB32);
    rgb.fill(Qt::white);
    {
        // The inner scope ends the painter before the picture it draws on is converted.
        QPainter p(&rgb);
        p.drawImage(quiet, quiet, img);
    }
    const QImage framed = rgb.convertToFormat(QImage::Format_Grayscale8);
    // The view only points at framed's pixels, so framed must outlive the read; the row length is
    // passed because of row padding.
    const ZXing::ImageView view(framed.constBits(), framed.width(), framed.height(), ZXing::ImageFormat::Lum,
                                int(framed.bytesPerLine()));
    const ZXing::Result r = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!r.isValid()) return std::nullopt;
    return QrRead{r.text(), r.ecLevel()};
}

QRect inkBox(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_Grayscale8);
    // The limits start inside out, so the first dark pixel sets all four; right stays -1 when
    // there is none.
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x)
            if (line[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    // Both corners are inclusive: a single dark pixel at (3, 5) gives a 1 × 1 rectangle there.
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace PictureSupport
