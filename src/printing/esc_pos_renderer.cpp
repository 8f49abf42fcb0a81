/*
 * Turns a list of bill elements into one ESC/POS byte stream. render() visits the elements in
 * order and appends the bytes of each to a single buffer, using EscPos for the commands. Text is
 * wrapped or set in columns by character count, while Malayalam text, pictures and, on request, QR
 * codes become bitmaps as wide as the paper. Printer styles carry over from one element to the
 * next, so styled text and rules set their full style first, and the stream returns to the
 * defaults before the closing feed, cut and drawer bytes.
 */
#include "printing/esc_pos_renderer.h"

#include "platform/picture_reader.h"
#include "printing/bill_layout.h"
#include "printing/esc_pos.h"
#include "printing/label_painter.h"
#include "printing/ml_text.h"
#include "printing/printer_text.h"
#include "printing/qr_matrix.h"
#include "printing/text_block.h"
#include "utils/overloaded.h"

#include <cmath>

namespace {

// Where a picture of this width starts on the paper.
int escPosLeft(PartAlign align, int dots, int width) {
    // Halves round down: a picture 201 dots wide centred on 384 starts at 91. The result is
    // negative for a centred or right-aligned picture wider than the paper, so a caller that can
    // meet one has to limit it.
    switch (align) {
        case PartAlign::left: return 0;
        case PartAlign::center: return (dots - width) / 2;
        case PartAlign::right: return dots - width;
    }
    return 0;
}

// Font sizes of a Malayalam line drawn as a picture.
double escPosMlFontSize(PartSize size) {
    switch (size) {
        case PartSize::small: return 20;
        case PartSize::normal: break;
        case PartSize::large: return 30;
        case PartSize::huge: return 36;
    }
    return 24;
}

QByteArray escPosDefaults() {
    return EscPos::align(PartAlign::left) + EscPos::size(1, 1) + EscPos::bold(false) + EscPos::smallFont(false);
}

// The dashed pattern is repeated once more than needed for an odd width and then cut: 5 columns
// take three "- " pairs, trimmed to "- - -". Style none gives an empty text, which render() still
// sends as a blank line.
QString escPosRuleText(RuleStyle style, int cols) {
    const int n = std::max(0, cols);
    switch (style) {
        case RuleStyle::dashed: return QStringLiteral("- ").repeated((n + 1) / 2).left(n);
        case RuleStyle::solid: return QString(n, QLatin1Char('-'));
        case RuleStyle::double_: return QString(n, QLatin1Char('='));
        case RuleStyle::none: break;
    }
    return {};
}

}  // namespace

QByteArray EscPosRenderer::render(const QList<BillEl>& elements, CutMode cut, bool drawer, int feedLines,
                                  bool malayalam, PaperSize paper, bool qrAsImage, int codePage) {
    QByteArray out = EscPos::init();
    if (codePage >= 0 && codePage <= 255) out += QByteArray("\x1b\x74", 2) + char(codePage);
    // Appends growing the buffer geometrically: the pictures of a long bill come to
    // hundreds of kilobytes.
    const auto put = [&out](const QByteArray& more) {
        if (out.capacity() - out.size() < more.size())
            out.reserve(std::max(out.capacity() * 2, out.size() + more.size()));
        out.append(more);
    };
    for (const BillEl& el : elements) {
        std::visit(Overloaded{
                       [&](const TextEl& e) { put(text(e, paper, malayalam)); },
                       [&](const ColsEl& e) {
                           // Aligned left whatever the cells ask for, because columns() has
                           // already placed each cell with spaces across the whole line.
                           put(style(e.size, e.bold, PartAlign::left));
                           put(EscPos::line(columns(e.cells, BillLayout::colsFor(paper.cols, e.size))));
                       },
                       [&](const RuleEl& e) {
                           put(escPosDefaults());
                           put(EscPos::line(escPosRuleText(e.style, paper.cols)));
                       },
                       [&](const GapEl&) { put(QByteArray(1, '\n')); },
                       [&](const QrEl& e) {
                           QByteArray code;
                           if (qrAsImage) {
                               if (const auto bitmap = qrBitmap(e.data, paper.dots, e.size, e.align))
                                   code = EscPos::raster(*bitmap);
                           } else if (QByteArray native = EscPos::qr(e.data, nativeQrModule(paper, e.size));
                                      !native.isEmpty()) {
                               code = native + '\n';
                           }
                           // Both ways of making the code leave it empty when the data does not
                           // fit. The return ends only this element's handler, so the rest of the
                           // bill still prints.
                           if (code.isEmpty()) {
                               qWarning("A QR code of %lld characters is too long to print; left out",
                                        qlonglong(e.data.size()));
                               return;
                           }
                           // Alignment is put back to left at once, so that a following picture,
                           // which sends no alignment of its own, does not inherit it.
                           put(EscPos::align(e.align) + code + EscPos::align(PartAlign::left));
                       },
                       [&](const ImageEl& e) {
                           if (const auto bitmap = imageBitmap(e.bytes, paper.dots, e.width, e.align))
                               put(EscPos::raster(*bitmap));
                       },
                   },
                   el);
    }
    put(escPosDefaults());
    put(finish(cut, drawer, feedLines));
    return out;
}

QByteArray EscPosRenderer::finish(CutMode cut, bool drawer, int feedLines) {
    QByteArray out = EscPos::feed(std::clamp(feedLines, 0, PrinterSettings::maxFeedLines));
    switch (cut) {
        // The length is given explicitly because the command ends in a zero byte, which a plain C
        // string would lose; the drawer command below has one in its middle.
        case CutMode::full: out += QByteArray("\x1d\x56\x41\x00", 4); break;
        case CutMode::partial: out += QByteArray("\x1d\x56\x42\x00", 4); break;
        case CutMode::none: break;
    }
    if (drawer) out += QByteArray("\x1b\x70\x00\x19\xfa", 5);
    return out;
}

// Sends every attribute each time, so nothing of the previous element's style remains. Large
// doubles only the height and so keeps the character width of a normal line; huge doubles both.
QByteArray EscPosRenderer::style(PartSize size, bool bold, PartAlign align) {
    QByteArray out = EscPos::align(align) + EscPos::smallFont(size == PartSize::small);
    switch (size) {
        case PartSize::large: out += EscPos::size(1, 2); break;
        case PartSize::huge: out += EscPos::size(2, 2); break;
        case PartSize::small:
        case PartSize::normal: out += EscPos::size(1, 1); break;
    }
    return out + EscPos::bold(bold);
}

QByteArray EscPosRenderer::text(const TextEl& el, PaperSize paper, bool malayalam) {
    if (malayalam && MlText::has(el.text))
        return EscPos::raster(
            MlText::band(el.text, textAlignment(el.align), el.bold, paper.dots, escPosMlFontSize(el.size)));
    QByteArray out = style(el.size, el.bold, el.align);
    // Wrapping works on the Latin-1 reduction, so the characters counted are the ones that will be
    // printed.
    for (const QString& line : wrap(PrinterText::latin(el.text), BillLayout::colsFor(paper.cols, el.size)))
        out += EscPos::line(line);
    return out;
}

// Fills each line greedily. With width 10, "AB CDEFGHIJKLMN OP" gives "AB", then "CDEFGHIJKL",
// then "MN OP": the long word first closes the open line, and its remainder stays open for the
// next word. An empty paragraph gives one empty line, so blank lines in the text survive.
QStringList EscPosRenderer::wrap(const QString& text, int width) {
    if (width < 1) return {text};
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString current;
        for (QString word : paragraph.split(QLatin1Char(' '))) {
            while (word.size() > width) {
                if (!current.isEmpty()) lines << std::exchange(current, QString());
                lines << word.left(width);
                word.remove(0, width);
            }
            if (current.isEmpty()) {
                current = word;
            } else if (current.size() + 1 + word.size() > width) {
                lines << std::exchange(current, word);
            } else {
                current += QLatin1Char(' ') + word;
            }
        }
        lines << current;
    }
    return lines;
}

QString EscPosRenderer::columns(const QList<Cell>& cells, int width) {
    if (cells.isEmpty() || width < 1) return {};
    qsizetype flexSum = 0;
    for (const Cell& c : cells) flexSum += std::max(0, c.flex);
    // When no cell has a positive flex, each counts as 1 and the columns share the width equally.
    const auto flexOf = [&](const Cell& c) { return flexSum > 0 ? std::max(0, c.flex) : 1; };
    if (flexSum == 0) flexSum = cells.size();

    QList<int> widths;
    QStringList texts;
    int used = 0;
    for (const Cell& c : cells) {
        widths << int(qsizetype(width) * flexOf(c) / flexSum);
        used += widths.constLast();
        texts << PrinterText::latin(c.text);
    }
    // Shares are rounded down, and the first column takes what is left. Width 32 with flex 3, 1, 1
    // gives 19, 6, 6, and the first grows to 20. From here on the widths always add up to width.
    widths[0] += width - used;
    for (qsizetype i = 1; i < cells.size(); ++i) {
        // The extra 1 asks for a blank beside the text, so that neighbouring columns do not touch.
        // In the example above, an 8-character text in the second column lacks 3, leaving widths
        // of 17, 9 and 6. Earlier columns are served first, and a later one may find nothing left
        // to take.
        const qsizetype lacks = texts[i].size() - widths[i] + 1;
        if (lacks <= 0) continue;
        const int take = int(std::clamp<qsizetype>(lacks, 0, std::max(0, widths[0] - 1)));
        widths[0] -= take;
        widths[i] += take;
    }
    QString out;
    out.reserve(width);
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const int w = widths[i];
        QString t = texts[i];
        // A column of 5 shows "TOMATO" as "TOMA."; a column of 1 has no room for the dot and shows
        // just the first character.
        if (t.size() > w) t = w >= 2 ? t.left(w - 1) + QLatin1Char('.') : t.left(w);
        switch (cells[i].align) {
            case PartAlign::right: t = t.rightJustified(w); break;
            // Pads on the left first, then on the right, so an odd blank falls on the right: 5
            // characters in 10 get 2 before and 3 after.
            case PartAlign::center: t = t.rightJustified((w + t.size()) / 2).leftJustified(w); break;
            case PartAlign::left: t = t.leftJustified(w); break;
        }
        out += t;
    }
    return out;
}

int EscPosRenderer::qrModule(PaperSize paper, PartSize size) {
    const int base = paper.dots < 576 ? 5 : 6;
    switch (size) {
        case PartSize::small: return base - 2;
        case PartSize::normal: break;
        case PartSize::large: return base + 2;
        case PartSize::huge: return base + 4;
    }
    return base;
}

// The results run from 3 to 10, inside the range EscPos::qr() accepts, so its clamp never alters
// them.
int EscPosRenderer::nativeQrModule(PaperSize paper, PartSize size) {
    int m = 6;
    switch (size) {
        case PartSize::small: m = 4; break;
        case PartSize::normal: break;
        case PartSize::large: m = 8; break;
        case PartSize::huge: m = 10; break;
    }
    return paper.dots < 576 ? m - 1 : m;
}

std::optional<LabelBitmap> EscPosRenderer::qrBitmap(const QString& data, int dots, PartSize size, PartAlign align) {
    const std::optional<QrMatrix> qr = QrMatrix::encode(data);
    if (!qr) return std::nullopt;
    // The column count may be 0 here because qrModule() reads only the dots.
    const int m = qrModule(PaperSize{0, dots}, size);
    const int side = m * qr->size;
    // A code wider than the paper would start left of it when centred or right-aligned. It starts
    // at 0 instead, and the loop below stops at the right edge, so such a code is cropped rather
    // than drawn outside the bitmap.
    const int left = std::clamp(escPosLeft(align, dots, side), 0, std::max(0, dots));
    LabelBitmap out = LabelBitmap::blank(dots, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side && left + x < dots; ++x)
            if (qr->at(y / m, x / m)) out.setBlack(left + x, y);
    return out;
}

std::optional<LabelBitmap> EscPosRenderer::imageBitmap(const QByteArray& bytes, int dots, int percent, PartAlign align) {
    const int target = int(std::lround(double(dots) * std::clamp(percent, 10, 100) / 100.0));
    std::optional<QImage> img = PictureReader::readScaled(bytes, target);
    if (!img) return std::nullopt;
    // Format_ARGB32 stores each pixel as one QRgb with colours not multiplied by alpha, which the
    // row cast and the luminance sum below rely on.
    const QImage argb = img->convertToFormat(QImage::Format_ARGB32);
    const int left = escPosLeft(align, dots, argb.width());
    LabelBitmap out = LabelBitmap::blank(dots, argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb px = line[x];
            // Mostly transparent pixels stay white like the paper, whatever colour they carry.
            if (qAlpha(px) < 128) continue;
            // 0.299 R + 0.587 G + 0.114 B below 128, in whole numbers so that grey 128 is white.
            if (299 * qRed(px) + 587 * qGreen(px) + 114 * qBlue(px) < 128000) out.setBlack(left + x, y);
        }
    }
    return out;
}
