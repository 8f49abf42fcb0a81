/*
 * Lays text out with TextBlock and draws it either as a transparent colour picture, which png then
 * encodes, or as a one-bit band made by rasterize. Both ways measure the block first and size the
 * picture from it.
 */
#include "printing/ml_text.h"

#include "printing/label_painter.h"
#include "printing/text_block.h"

#include <QBuffer>
#include <QPainter>
#include <cmath>

bool MlText::has(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x0D00 && c.unicode() <= 0x0D7F; });
}

QImage MlText::picture(const QString& text, bool bold) {
    const TextBlock block(text, {pngFontSize, bold, lineHeight, Qt::AlignLeft}, std::nullopt, 1);
    // A picture wider than any document could show is cut at its right edge.
    const int width = int(std::min(std::ceil(block.width()) + 2, maxPngWidth));
    QImage img = pointPixelImage(width, int(std::ceil(block.height())) + 2);
    if (img.isNull()) return img;
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        block.draw(p, QPointF(1, 1));
    }
    return img;
}

MlImage MlText::png(const QString& text, bool bold) {
    const QImage img = picture(text, bold);
    MlImage out;
    out.width = img.width();
    out.height = img.height();
    if (img.isNull()) return out;
    QBuffer buffer(&out.png);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may have written some bytes already; clearing them keeps "empty" the sign of
    // failure.
    if (!img.save(&buffer, "PNG")) out.png.clear();
    return out;
}

LabelBitmap MlText::band(const QString& text, Qt::Alignment align, bool bold, int dots, double fontSize) {
    const TextBlock block(text, {fontSize, bold, lineHeight, align}, double(std::max(1, dots)), bandLines);
    const int height = int(std::ceil(block.height())) + 4;
    return rasterize(
        [&](QPainter& p) {
            // rasterize ignores alpha, so without this fill the whole background would print
            // black.
            p.fillRect(QRect(0, 0, dots, height), Qt::white);
            p.setRenderHint(QPainter::Antialiasing);
            block.draw(p, QPointF(0, 2));
        },
        dots, height);
}
