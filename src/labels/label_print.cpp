#include "labels/label_print.h"

#include "labels/label_painter.h"

QByteArray LabelCommands::raster(const LabelBitmap& bitmap) {
    QByteArray out;
    appendRaster(out, bitmap);
    return out;
}

void LabelCommands::appendRaster(QByteArray& out, const LabelBitmap& bitmap) {
    const int x = bitmap.rowBytes();
    if (x == 0 || bitmap.height <= 0) return;
    constexpr int band = 255;
    out.reserve(out.size() + bitmap.bits.size() + (bitmap.height / band + 1) * 8);
    for (int top = 0; top < bitmap.height; top += band) {
        const int rows = std::min(band, bitmap.height - top);
        const char header[] = {29, 118, 48, 0, char(x % 256), char((x / 256) % 256), char(rows % 256), char(rows / 256)};
        out.append(header, sizeof header);
        out.append(bitmap.bits.constData() + qsizetype(top) * x, qsizetype(rows) * x);
    }
}
