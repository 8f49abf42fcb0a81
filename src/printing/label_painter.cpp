/*
 * Turns QPainter drawing into one-bit pictures by way of colour strips, so that only one strip of
 * ARGB pixels exists at a time. rasterize hands its whole height to rasterizeStrips as a single
 * strip; rasterizeStrips lets paintStrips do the drawing and supplies the take step, which
 * thresholds each strip into the bitmap. Per strip the order is clear, paint, take, and one image
 * is reused for all of them.
 */
#include "printing/label_painter.h"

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
    // For x = 10 this is byte 1 of the row and mask 0x80 >> 2 = 0x20, the third dot of that byte.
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
    return rasterizeStrips([&paint](QPainter& p, int, int) { paint(p); }, width, height, height);
}

LabelBitmap rasterizeStrips(const std::function<void(QPainter&, int top, int bottom)>& paint, int width, int height,
                            int stripRows) {
    LabelBitmap out = LabelBitmap::blank(width, height);
    const int stride = out.rowBytes();
    auto* bits = reinterpret_cast<uchar*>(out.bits.data());
    paintStrips(out.width, out.height, stripRows, paint, [&](const QImage& strip, int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(strip.constScanLine(y - top));
            uchar* row = bits + qsizetype(y) * stride;
            for (int x = 0; x < out.width; ++x) {
                QRgb px = line[x];
                if (px == 0xFFFFFFFFu) continue;  // opaque white, most of any picture
                const int a = qAlpha(px);
                // Unpremultiplied colour: a pixel nothing covered reads as (0, 0, 0).
                if (a != 255) px = a == 0 ? qRgba(0, 0, 0, 0) : qUnpremultiply(px);
                // The weights add up to 1000, so a grey of 149 gives 149 and prints, while 150
                // stays white.
                if ((qRed(px) * 299 + qGreen(px) * 587 + qBlue(px) * 114) / 1000 < 150) row[x >> 3] |= uchar(0x80 >> (x & 7));
            }
        }
    });
    return out;
}

bool paintStrips(int width, int height, int stripRows, const std::function<void(QPainter&, int top, int bottom)>& paint,
                 const std::function<void(const QImage& strip, int top, int bottom)>& take) {
    if (width <= 0 || height <= 0) return true;
    // A stripRows of 0 or less draws row by row. The return above keeps height at 1 or more, which
    // clamp needs for its bounds.
    const int rows = std::clamp(stripRows, 1, height);
    QImage img = pointPixelImage(width, rows);
    if (img.isNull()) return false;
    for (int top = 0; top < height; top += rows) {
        // Height 250 in strips of 100 gives [0, 100), [100, 200) and [200, 250); the last one uses
        // only the first 50 rows of the image.
        const int bottom = std::min(height, top + rows);
        if (top > 0) img.fill(Qt::transparent);
        {
            // The inner block ends the painter before take reads the pixels.
            QPainter p(&img);
            p.translate(0, -top);
            paint(p, top, bottom);
        }
        take(img, top, bottom);
    }
    return true;
}
