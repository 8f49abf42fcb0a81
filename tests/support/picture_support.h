#pragma once

#include "data/models/printer_settings.h"
#include "printing/label_painter.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <optional>
#include <string>

// Pictures for the printing tests: made, saved for review, and read back.
namespace PictureSupport {

// 58 mm and 80 mm paper, and the shared bill picture.
inline constexpr PaperSize k58{32, 384};
inline constexpr PaperSize k80{48, 576};
inline constexpr PaperSize kShared{42, 512};

// The bitmap as a grey picture: black dots 0, white 255.
QImage toImage(const LabelBitmap& bitmap);
// A picture of that size filled with the colour (alpha kept).
QImage filled(int width, int height, QColor colour);
// The picture encoded in the format ("PNG", "JPG").
QByteArray encode(const QImage& img, const char* format = "PNG");
// Saves the picture to the screenshots folder under the name for review.
void save(const QImage& img, const QString& name);
// The QR code in the picture read back with zxing-cpp (a white quiet zone is added
// around it first), with its error correction level; none when nothing reads.
struct QrRead {
    std::string text;
    std::string ecLevel;
};
std::optional<QrRead> readQr(const QImage& img);
// The first and last rows and columns holding a dark pixel (below 128), as a rectangle.
QRect inkBox(const QImage& img);

}  // namespace PictureSupport
