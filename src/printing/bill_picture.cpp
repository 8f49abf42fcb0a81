/*
 * Draws a bill's elements as a picture for paper, screen or PNG file. layout() first measures each
 * element and turns it into a row holding a height and a paint function; nothing is drawn yet. The
 * canvas then paints those rows from top to bottom, as a whole or just the band a strip needs, so
 * long bills can be drawn piece by piece. The printer bitmap, the PNG and the sheet with margins
 * all go through the same paint(), so they share one layout.
 */
#include "printing/bill_picture.h"

#include "platform/picture_reader.h"
#include "printing/esc_pos.h"
#include "printing/esc_pos_renderer.h"
#include "printing/label_painter.h"
#include "printing/printer_text.h"
#include "printing/qr_matrix.h"
#include "printing/text_block.h"
#include "utils/overloaded.h"
#include "utils/user_error.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

double billPictureScale(PartSize size) {
    switch (size) {
        case PartSize::small: return 0.8;
        case PartSize::normal: break;
        case PartSize::large: return 1.3;
        case PartSize::huge: return 1.7;
    }
    return 1;
}

// Line height of bill text, times the font size.
constexpr double kBillLineHeight = 1.25;

}  // namespace

double BillPicture::baseFontSize(PaperSize paper) {
    // The font size follows the width of one character: 576 dots for 48 columns are 12 dots each,
    // giving 22.2. Without columns it is 0, which avoids a division by zero.
    return paper.cols > 0 ? double(paper.dots) / paper.cols * 1.85 : 0;
}

BillCanvas BillPicture::layout(const QList<BillEl>& elements, PaperSize paper, bool malayalam) {
    BillCanvas canvas;
    canvas.width = std::max(1, paper.dots);
    const double W = canvas.width;
    const double F = baseFontSize(paper);
    const auto shown = [malayalam](const QString& t) { return malayalam ? t : PrinterText::noMalayalam(t); };
    const auto textStyle = [F](PartSize size, bool bold, PartAlign align) {
        return TextBlockStyle{F * billPictureScale(size), bold, kBillLineHeight, textAlignment(align)};
    };

    double y = 0;
    for (const BillEl& el : elements) {
        if (y >= BillCanvas::maxHeight) break;  // below the picture's end: never drawn
        // A branch that returns nothing drops its element: the row is skipped below and takes no
        // height.
        std::optional<BillRow> row = std::visit(
            Overloaded{
                [&](const TextEl& e) -> std::optional<BillRow> {
                    const TextBlock block(shown(e.text), textStyle(e.size, e.bold, e.align), W);
                    // The block is captured by value because the row is painted later, when this
                    // local is gone.
                    return BillRow{block.height(), [block](QPainter& p, double top) { block.draw(p, {0, top}); }};
                },
                [&](const ColsEl& e) -> std::optional<BillRow> {
                    qsizetype flexSum = 0;
                    for (const Cell& c : e.cells) flexSum += std::max(0, c.flex);
                    QList<std::pair<double, TextBlock>> cells;
                    // Starts at one line's height, so a row with no cells or only empty ones still
                    // takes up its line.
                    double x = 0, height = F * billPictureScale(e.size) * kBillLineHeight;
                    for (const Cell& c : e.cells) {
                        // Flexes 6, 2 and 4 on 576 dots give 288, 96 and 192. A negative flex
                        // counts as 0, and if all are 0 the cells share the line equally.
                        const double share = flexSum > 0 ? double(std::max(0, c.flex)) / double(flexSum)
                                                         : 1.0 / double(e.cells.size());
                        const TextBlock block(shown(c.text), textStyle(e.size, e.bold, c.align), W * share, 1);
                        height = std::max(height, block.height());
                        cells.append({x, block});
                        x += W * share;
                    }
                    return BillRow{height, [cells](QPainter& p, double top) {
                                       for (const auto& [left, block] : cells) block.draw(p, {left, top});
                                   }};
                },
                [&](const RuleEl& e) -> std::optional<BillRow> {
                    const double h = F * 0.9;
                    const RuleStyle style = e.style;
                    return BillRow{h, [style, W, h](QPainter& p, double top) { rule(p, style, W, top + h / 2); }};
                },
                [&](const GapEl&) -> std::optional<BillRow> { return BillRow{F * kBillLineHeight, {}}; },
                [&](const QrEl& e) -> std::optional<BillRow> {
                    auto qr = QrMatrix::encode(e.data);
                    // Data that can't be encoded as a QR code leaves the code out and the rest of
                    // the bill intact.
                    if (!qr) return std::nullopt;
                    const int m = EscPosRenderer::nativeQrModule(paper, e.size);
                    const double side = double(qr->size) * m;
                    double left = 0;
                    // A code of 33 modules at 6 dots is 198 wide; centred on 576 it starts at 189.
                    // Rounding down here, and rounding the top when painting, keeps module edges
                    // on whole dots, so they stay sharp without antialiasing. The row is two
                    // modules taller than the code, one above and one below.
                    if (e.align == PartAlign::center) left = std::floor((W - side) / 2);
                    if (e.align == PartAlign::right) left = W - side;
                    return BillRow{side + 2.0 * m, [modules = qr->path(m), m, left](QPainter& p, double top) {
                                       p.save();
                                       p.setRenderHint(QPainter::Antialiasing, false);
                                       p.fillPath(modules.translated(left, std::round(top + m)), Qt::black);
                                       p.restore();
                                   }};
                },
                [&](const ImageEl& e) -> std::optional<BillRow> {
                    // The width is held between 10 and 100 per cent: 50 on 576 dots asks for 288.
                    const int target = int(std::lround(std::clamp(e.width, 10, 100) * W / 100));
                    std::optional<QImage> img = PictureReader::readScaled(e.bytes, target);
                    if (!img) return std::nullopt;
                    double left = 0;
                    if (e.align == PartAlign::center) left = (W - img->width()) / 2;
                    if (e.align == PartAlign::right) left = W - img->width();
                    return BillRow{img->height() + 4.0, [img = std::move(*img), left](QPainter& p, double top) {
                                       p.drawImage(QPointF(left, top + 2), img);
                                   }};
                },
            },
            el);
        if (!row) continue;
        y += row->height;
        canvas.rows.append(std::move(*row));
    }
    // An empty bill still gets height 1, so it makes a valid picture. Rows may reach past a height
    // cut to the maximum; painting stops there.
    canvas.height = int(std::clamp(std::ceil(y), 1.0, double(BillCanvas::maxHeight)));
    return canvas;
}

void BillPicture::rule(QPainter& painter, RuleStyle style, double width, double y) {
    painter.save();
    painter.setPen(QPen(Qt::black, 2));
    switch (style) {
        case RuleStyle::dashed:
            // Dashes of 6 with spaces of 4; the last one is cut at the right edge.
            for (double x = 0; x < width; x += 10) painter.drawLine(QPointF(x, y), QPointF(std::min(x + 6, width), y));
            break;
        case RuleStyle::solid: painter.drawLine(QPointF(0, y), QPointF(width, y)); break;
        case RuleStyle::double_:
            painter.drawLine(QPointF(0, y - 2.5), QPointF(width, y - 2.5));
            painter.drawLine(QPointF(0, y + 2.5), QPointF(width, y + 2.5));
            break;
        case RuleStyle::none: break;
    }
    painter.restore();
}

QByteArray BillPicture::escpos(const QList<BillEl>& elements, CutMode cut, bool drawer, int feedLines, bool malayalam,
                               PaperSize paper) {
    // The order is that of the printer's work: reset, picture, then feed, cut and drawer.
    QByteArray out = EscPos::init();
    EscPos::appendRaster(out, layout(elements, paper, malayalam).bitmap());
    out += EscPosRenderer::finish(cut, drawer, feedLines);
    return out;
}

void BillCanvas::paint(QPainter& painter) const { paint(painter, 0, height); }

QImage BillCanvas::onPaper(int margin) const {
    QImage out(width + 2 * margin, height + 2 * margin, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.translate(margin, margin);
    paint(painter);
    return out;
}

// Paints the rows that touch the band from top to bottom, in the coordinates of the whole bill.
// For a band from 200 to 400, rows ending at 168 or above are passed over, though their height
// still counts, and the loop ends at the first row starting at 432 or below.
void BillCanvas::paint(QPainter& painter, double top, double bottom) const {
    // Glyphs and rule strokes may reach a little past their row.
    constexpr double overhang = 32;
    painter.fillRect(QRectF(0, top, width, bottom - top), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    double y = 0;
    for (const BillRow& row : rows) {
        if (y >= std::min<double>(height, bottom + overhang)) break;
        if (row.paint && y + row.height > top - overhang) row.paint(painter, y);
        y += row.height;
    }
}

QByteArray BillCanvas::png() const {
    // Doubling the scale makes four times the pixels, so it is done only while that fits the
    // limit. 4LL makes the product 64-bit, as a long bill could overflow an int.
    const int scale = 4LL * width * height <= maxPngPixels ? 2 : 1;
    // Black on white: grey pixels carry all of it, drawn in strips so that the colour
    // picture of a long bill is never whole.
    QImage grey(width * scale, height * scale, QImage::Format_Grayscale8);
    QByteArray bytes;
    const bool drawn = !grey.isNull() && paintStrips(
        grey.width(), grey.height(), bitmapStripRows,
        [&](QPainter& p, int top, int bottom) {
            p.scale(scale, scale);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Strips are counted in scaled pixels, while paint() expects bill coordinates, so the
            // bounds are divided back.
            paint(p, double(top) / scale, double(bottom) / scale);
        },
        [&](const QImage& strip, int top, int bottom) {
            // The strip is opaque (painted on white), so its colours need no unpremultiplying.
            for (int y = top; y < bottom; ++y) {
                // The strip's rows start at 0, the bill's at top.
                const auto* from = reinterpret_cast<const QRgb*>(strip.constScanLine(y - top));
                uchar* to = grey.scanLine(y);
                for (int x = 0; x < grey.width(); ++x) to[x] = uchar(qGray(from[x]));
            }
        });
    if (drawn) {
        // The density grows with the scale, so the picture keeps the same physical size at either
        // one.
        grey.setDotsPerMeterX(2835 * scale);
        grey.setDotsPerMeterY(2835 * scale);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "png").write(grey)) bytes.clear();
    }
    // A picture that couldn't be allocated, drawn or written ends here with empty bytes, so
    // callers get either a full PNG or this error.
    if (bytes.isEmpty()) throw UserError(QStringLiteral("The bill picture could not be made."));
    return bytes;
}

LabelBitmap BillCanvas::bitmap() const {
    return rasterizeStrips([this](QPainter& p, int top, int bottom) { paint(p, top, bottom); }, width, height,
                           bitmapStripRows);
}
