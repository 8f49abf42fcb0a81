/*
 * Turns encoded picture bytes into upright images, checking the size given by the header before
 * any pixels are decoded. Every failure comes back as an empty optional. One path decodes at full
 * size and resizes afterwards, also upwards; the other works out a reduced size first and hands it
 * to the reader, so that the full picture need not be decoded.
 */
#include "platform/picture_reader.h"

#include <QBuffer>
#include <QImageReader>
#include <cmath>

std::optional<QImage> PictureReader::read(const QByteArray& bytes, int largest) {
    if (bytes.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);  // JPEG orientation, as the owner saw the photo
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > largest || size.height() > largest) return std::nullopt;
    QImage img;
    if (!reader.read(&img) || img.isNull()) return std::nullopt;
    // Checked again on the decoded image, because the size tested above was only what the header
    // claimed.
    if (img.width() > largest || img.height() > largest) return std::nullopt;
    return img;
}

std::optional<QImage> PictureReader::readScaled(const QByteArray& bytes, int width) {
    if (width < 1 || width > maxScaledSide) return std::nullopt;
    std::optional<QImage> img = read(bytes);
    if (!img) return std::nullopt;
    if (img->width() == width) return img;
    // A 3000x10 picture at width 100 rounds to 0 rows, so 1 is used.
    const double height = std::max(1.0, std::round(double(img->height()) * width / img->width()));
    // Compared as a double, before the cast to int: 1x100 at width 576 would need 57600 rows and
    // is refused.
    if (height > maxScaledSide) return std::nullopt;
    return img->scaled(width, int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QImage> PictureReader::readWithin(const QByteArray& bytes, int side, int largest) {
    if (bytes.isEmpty() || side < 1) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || stored.width() > largest || stored.height() > largest)
        return std::nullopt;
    // The size is chosen on the upright picture; the reader scales the stored one.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = turned ? stored.transposed() : stored;
    const int w = upright.width();
    const int h = upright.height();
    QSize target = upright;
    if (h > w && h > side)
        target = QSize(std::max(1, int(std::lround(double(w) * side / h))), side);
    else if (w > side)
        target = QSize(side, std::max(1, int(std::lround(double(h) * side / w))));
    // The reader scales before it rotates, so a turned picture needs its sides swapped: stored
    // 4000x3000 within 1000 is 750x1000 upright and is requested as 1000x750.
    if (target != upright) reader.setScaledSize(turned ? target.transposed() : target);
    QImage img;
    if (!reader.read(&img) || img.isNull()) return std::nullopt;
    // Covers a reader that did not deliver exactly the requested size.
    if (img.size() != target) img = img.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}
