#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>

class QPainter;

// A one-bit picture as thermal printers take it: rows top to bottom, each
// rowBytes(width) bytes, the most significant bit the leftmost dot, a set bit a black
// dot. The bits past the width at the end of a row are always 0.
struct LabelBitmap {
    int width = 0;
    int height = 0;
    QByteArray bits;

    static int rowBytes(int width) { return width > 0 ? (width + 7) / 8 : 0; }
    int rowBytes() const { return rowBytes(width); }

    // All white; a size below 0 counts as 0.
    static LabelBitmap blank(int width, int height);

    // False outside the picture.
    bool black(int x, int y) const;
    // Ignored outside the picture.
    void setBlack(int x, int y);

    friend bool operator==(const LabelBitmap&, const LabelBitmap&) = default;
};

// A picture to draw on where one point is one pixel (72 dpi), so that font sizes given
// in points, fractional ones included, are exact pixel sizes. Transparent at first;
// null when the size cannot be allocated.
QImage pointPixelImage(int width, int height, QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// Draws with paint on a transparent width × height picture and reduces it to one bit: a
// pixel is black when its luminance (R × 299 + G × 587 + B × 114) / 1000 is below 150.
// Alpha is not read, so what nothing painted counts as black: callers paint a white
// background first. When the picture cannot be made the bitmap stays white.
LabelBitmap rasterize(const std::function<void(QPainter&)>& paint, int width, int height);

// The same, drawn stripRows rows at a time (see paintStrips), so that a tall picture never
// needs its full size in colour.
LabelBitmap rasterizeStrips(const std::function<void(QPainter&, int top, int bottom)>& paint, int width, int height,
                            int stripRows);

// Draws a width × height picture stripRows rows at a time on one transparent picture of
// that many rows (72 dpi, premultiplied ARGB): paint gets the painter moved so that it
// draws in the whole picture's coordinates and the rows [top, bottom) it must cover;
// take then reads the strip, whose first row is row top. False when the strip cannot be
// allocated.
bool paintStrips(int width, int height, int stripRows, const std::function<void(QPainter&, int top, int bottom)>& paint,
                 const std::function<void(const QImage& strip, int top, int bottom)>& take);
