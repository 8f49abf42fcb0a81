/*
 * Encodes text as a QR code with ZXing and draws the result. encode copies the writer's matrix
 * into a plain row-by-row array; path turns that array into rectangles, and image fills the path
 * on a white square with room for the quiet zone.
 */
#include "printing/qr_matrix.h"

#include <QPainter>
#include <QPainterPath>

#include <QPainterPath>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

std::optional<QrMatrix> QrMatrix::encode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const bool ascii = std::all_of(utf8.cbegin(), utf8.cend(), [](char c) { return uchar(c) < 0x80; });
    try {
        // Level 3 of the writer's 0..8 scale is M. ASCII goes without an ECI header (its
        // bytes are the same in ISO-8859-1); anything else is marked as UTF-8, so readers
        // give back exactly the text.
        const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                       .setEccLevel(3)
                                       .setMargin(0)
                                       .setEncoding(ascii ? ZXing::CharacterSet::ISO8859_1 : ZXing::CharacterSet::UTF8)
                                       .encode(utf8.toStdString(), 0, 0);
        // The rest of the struct knows a single side length, so an empty or non-square matrix
        // counts as no code.
        if (m.width() <= 0 || m.width() != m.height()) return std::nullopt;
        QrMatrix out;
        out.size = m.width();
        // Row y starts at y * size, the order at() reads. Mind the arguments: the writer's get
        // takes the column first, at() the row.
        out.dark.resize(std::size_t(out.size) * std::size_t(out.size));
        for (int y = 0; y < out.size; ++y)
            for (int x = 0; x < out.size; ++x) out.dark[std::size_t(y) * std::size_t(out.size) + std::size_t(x)] = m.get(x, y);
        return out;
    } catch (const std::exception&) {
        // The writer reports a text it cannot encode by throwing; callers see only an empty
        // optional.
        return std::nullopt;
    }
}

QPainterPath QrMatrix::path(double module) const {
    QPainterPath out;
    out.setFillRule(Qt::WindingFill);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size;) {
            if (!at(i, j)) {
                ++j;
                continue;
            }
            // Finds the end of the dark run starting at j. A row of dark, dark, light, dark with
            // module 2 gives one rectangle at x = 0, 4 wide, and one at x = 6, 2 wide.
            int end = j;
            while (end < size && at(i, end)) ++end;
            out.addRect(QRectF(j * module, i * module, double(end - j) * module, module));
            j = end;
        }
    return out;
}

QImage QrMatrix::image(int module, int quiet) const {
    // The quiet zone counts on both sides: size 21, quiet 2 and module 4 give (21 + 4) * 4 = 100
    // pixels.
    const int side = (size + 2 * quiet) * module;
    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    // path() starts at the origin, so the painter is moved past the quiet zone first.
    painter.translate(quiet * module, quiet * module);
    painter.fillPath(path(module), Qt::black);
    return out;
}
