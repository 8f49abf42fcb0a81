#pragma once

#include "printing/label_painter.h"

#include <QByteArray>
#include <vector>

struct LabelSettings;

// A rasterised row of labels and how many times it prints.
struct LabelRasterRow {
    LabelBitmap bitmap;
    int copies = 1;
};

// Printer commands for label jobs (the raster of a picture is EscPos::raster).
class LabelCommands {
public:
    LabelCommands() = delete;

    // One TSPL job: the header (size, media, density, speed, direction, reference, tear
    // offset), then each row cleared, drawn and printed its copies. Every job carries its
    // own header, so each chunk of a long run stands alone.
    static QByteArray tspl(const std::vector<LabelRasterRow>& rows, const LabelSettings& settings);
    // One ESC/POS job: reset, the top offset when first, each copy of each row as raster
    // blocks followed by the gap, and the tear feed when last.
    static QByteArray escPos(const std::vector<LabelRasterRow>& rows, const LabelSettings& settings, bool last,
                             bool first);
    // Paper fed by that many dots, as ESC J steps of at most 255; nothing for 0 or less.
    static QByteArray feedDots(int dots);
};
