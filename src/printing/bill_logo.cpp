/*
 * Turns a picture file into the Base64 PNG stored as the bill logo. The steps build on each other:
 * read and check the size, shrink to the paper's width, flatten onto white, turn grey, then crop.
 * As cropping comes last, the result may be narrower than maxWidth.
 */
#include "printing/bill_logo.h"

#include "platform/picture_reader.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cmath>

namespace {

// The picture without the rows and columns at its edges that are all the colour of its
// top-left pixel; the picture itself when what remains is smaller than minSide.
QImage billLogoTrimmed(const QImage& grey, int minSide) {
    // Reads a first pixel, so the picture must not be empty, and takes one byte per pixel, so it
    // must be 8-bit grey.
    const uchar bg = grey.constScanLine(0)[0];
    const auto rowPlain = [&](int y) {
        const uchar* line = grey.constScanLine(y);
        return std::all_of(line, line + grey.width(), [bg](uchar v) { return v == bg; });
    };
    // Checks only the rows left after trimming top and bottom.
    const auto colPlain = [&](int x, int top, int bottom) {
        for (int y = top; y <= bottom; ++y)
            if (grey.constScanLine(y)[x] != bg) return false;
        return true;
    };
    int top = 0, bottom = grey.height() - 1;
    while (top <= bottom && rowPlain(top)) ++top;
    while (bottom >= top && rowPlain(bottom)) --bottom;
    // Every row was plain: a picture of one colour has no content to crop to and is kept whole.
    if (top > bottom) return grey;
    int left = 0, right = grey.width() - 1;
    while (left <= right && colPlain(left, top, bottom)) ++left;
    while (right >= left && colPlain(right, top, bottom)) --right;
    const QRect content(left, top, right - left + 1, bottom - top + 1);
    if (content.width() < minSide || content.height() < minSide) return grey;
    return grey.copy(content);
}

}  // namespace

std::optional<QString> BillLogo::prepare(const QByteArray& bytes) {
    std::optional<QImage> img = PictureReader::read(bytes);
    if (!img || img->width() < minSide || img->height() < minSide) return std::nullopt;
    QImage picture = *img;
    if (picture.width() > maxWidth) {
        // Keeps the proportions: 1152 × 300 becomes 576 × 150. A very flat picture, say 5000 × 4,
        // would round to height 0, hence the minimum of 1.
        const int height = std::max(1, int(std::lround(double(picture.height()) * maxWidth / picture.width())));
        picture = picture.scaled(maxWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is converted.
        QPainter p(&flat);
        p.drawImage(0, 0, picture);
    }
    const QImage grey = billLogoTrimmed(flat.convertToFormat(QImage::Format_Grayscale8), minSide);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!grey.save(&buffer, "PNG") || png.isEmpty()) return std::nullopt;
    return QString::fromLatin1(png.toBase64());
}
