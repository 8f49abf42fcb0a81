/*
 * Turns a painted picture into a bitmap of one bit per dot: rasterize runs a paint callback on a
 * 72 dpi image, then sets a bit for each dark pixel. Bits are packed eight to a byte with the
 * leftmost dot highest, so x = 10 is mask 0x20 of byte 1. Reads outside the bitmap give white, and
 * writes there are dropped.
 */
#include "labels/label_painter.h"

#include <QPainter>

LabelBitmap LabelBitmap::blank(int width, int height) {
    LabelBitmap b;
    b.width = std::max(0, width);
    b.height = std::max(0, height);
    b.bits = QByteArray(qsizetype(b.rowBytes()) * b.height, '\0');
    return b;
}

bool LabelBitmap::black(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return (uchar(bits[qsizetype(y) * rowBytes() + x / 8]) & (0x80 >> (x % 8))) != 0;
}

void LabelBitmap::setBlack(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    char& byte = bits[qsizetype(y) * rowBytes() + x / 8];
    byte = char(uchar(byte) | (0x80 >> (x % 8)));
}

QImage pointPixelImage(int width, int height, QImage::Format format) {
    QImage img(std::max(0, width), std::max(0, height), format);
    if (img.isNull()) return img;
    // 72 dpi: 2835 dots per metre rounds to 72 in QImage's logical dpi.
    img.setDotsPerMeterX(2835);
    img.setDotsPerMeterY(2835);
    img.fill(Qt::transparent);
    return img;
}

LabelBitmap rasterize(const std::function<void(QPainter&)>& paint, int width, int height) {
    LabelBitmap out = LabelBitmap::blank(width, height);
    if (out.width == 0 || out.height == 0) return out;
    QImage img = pointPixelImage(out.width, out.height);
    if (img.isNull()) return out;
    {
        QPainter p(&img);
        paint(p);
    }
    const int stride = out.rowBytes();
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uchar* row = reinterpret_cast<uchar*>(out.bits.data()) + qsizetype(y) * stride;
        for (int x = 0; x < out.width; ++x) {
            QRgb px = line[x];
            const int a = qAlpha(px);
            // Unpremultiplied colour: a pixel nothing covered reads as (0, 0, 0).
            if (a != 255) px = a == 0 ? qRgba(0, 0, 0, 0) : qUnpremultiply(px);
            // Weighted brightness below 150 prints black: grey 149 does, grey 150 does not, pure
            // red (76) does. An uncovered pixel has brightness 0 and comes out black, so the paint
            // callback has to lay down white first.
            if ((qRed(px) * 299 + qGreen(px) * 587 + qBlue(px) * 114) / 1000 < 150) row[x >> 3] |= uchar(0x80 >> (x & 7));
        }
    }
    return out;
}
