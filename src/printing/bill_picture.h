#pragma once

#include "data/models/printer_settings.h"
#include "printing/bill_elements.h"
#include "printing/label_painter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <functional>

class QPainter;

// One drawn element of a bill picture: its height, and the step that draws it with its
// top at y. Measured once; drawing only replays.
struct BillRow {
    double height = 0;
    std::function<void(QPainter&, double top)> paint;
};

// A laid-out bill picture as wide as the paper in dots.
struct BillCanvas {
    static constexpr int maxHeight = 20000;
    // The 2× picture is made only while it stays within this many pixels.
    static constexpr qint64 maxPngPixels = 32'000'000;
    // The bitmap is drawn this many rows at a time.
    static constexpr int bitmapStripRows = 512;

    int width = 0;
    int height = 1;  // 1..maxHeight
    QList<BillRow> rows;

    // White, then each row under the one before, at 1:1.
    void paint(QPainter& painter) const;
    // The same for the rows that reach into [top, bottom) only.
    void paint(QPainter& painter, double top, double bottom) const;
    // The bill at 1:1 on white paper with `margin` dots on every side, for previews.
    QImage onPaper(int margin) const;
    // PNG bytes of the bill at twice its size, or at its own size when twice would pass
    // maxPngPixels. Throws UserError when the picture cannot be made.
    QByteArray png() const;
    // The bill as one bit per dot.
    LabelBitmap bitmap() const;
};

// Draws bill elements as one tall picture: for printing in picture mode (any printer
// prints Malayalam, fonts and sizes the same), for the print dialog and for shared
// bills. Synchronous; safe on any thread once the fonts are loaded.
class BillPicture {
public:
    BillPicture() = delete;

    // Every element measured once, top to bottom. Without malayalam, Malayalam letters
    // show as "?". A picture that does not decode (or is larger than the reader allows)
    // gives no row; rows below maxHeight are not laid out.
    static BillCanvas layout(const QList<BillEl>& elements, PaperSize paper, bool malayalam = true);

    // ESC @, the picture as raster blocks, then the feed, the cut and the drawer.
    static QByteArray escpos(const QList<BillEl>& elements, CutMode cut, bool drawer, int feedLines, bool malayalam,
                             PaperSize paper);

    // The base font size of a normal line: dots ÷ cols × 1.85.
    static double baseFontSize(PaperSize paper);

private:
    static void rule(QPainter& painter, RuleStyle style, double width, double y);
};
