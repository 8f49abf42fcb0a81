#pragma once

#include <QByteArray>

struct LabelBitmap;

// Printer commands for labels and pictures.
class LabelCommands {
public:
    LabelCommands() = delete;

    // The ESC/POS raster blocks (GS v 0, normal density) that print the bitmap: bands of
    // at most 255 rows, each its header and its rows unchanged, nothing else. A bitmap
    // with no rows gives no bytes.
    static QByteArray raster(const LabelBitmap& bitmap);
    // The same appended to out, which grows once.
    static void appendRaster(QByteArray& out, const LabelBitmap& bitmap);
};
