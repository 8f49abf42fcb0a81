// One printer job of price stickers: 40 rows of two 50 × 25 mm labels (80 products with
// shop, name, price and an EAN-13), painted, rasterised to one bit and encoded as TSPL.
// The raw baseline does the same work in one straight line: the same texts at the same
// sizes measured once each and drawn with plain QPainter calls, the same bars, the same
// threshold and the same TSPL bytes, without the label layout's fitting and paragraph
// layout. Goal: the chunk in under 0.4 s on one core.
#include "labels/label_barcodes.h"
#include "labels/label_layout.h"
#include "labels/label_print.h"
#include "labels/label_printer.h"
#include "data/models/printer_settings.h"
#include "platform/z_fonts.h"
#include "scale/scale_barcode.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>

#include "bench_main.h"

namespace bench_label_print {

const QString kShop = QStringLiteral("City Fresh Mart");

const LabelSettings& benchLabelSettings() {
    static const LabelSettings s = [] {
        LabelSettings v;
        v.kind = LabelPrinterKind::labelPrinter;
        v.across = 2;
        return v;
    }();
    return s;
}

const std::vector<LabelItem>& benchLabelItems() {
    static const std::vector<LabelItem> items = [] {
        std::vector<LabelItem> out;
        for (int i = 0; i < 80; ++i) {
            LabelItem item;
            item.name = QStringLiteral("Basmati Rice %1").arg(i + 1);
            item.price = 60 + i;
            item.unit = QStringLiteral("kg");
            // Seven fixed digits and a five-digit number make the twelve that the check digit is
            // worked out from. For i = 0 that is 200000010000; the EAN-13 weights give 2 × 1 + 1 ×
            // 3 = 5, so the check digit is 5.
            const QString twelve = QStringLiteral("2000000%1").arg(i + 10000, 5, 10, QLatin1Char('0'));
            item.barcode = twelve + QString::number(ScaleBarcode::checkDigit(twelve));
            out.push_back(item);
        }
        return out;
    }();
    return items;
}

void BM_LabelChunkTspl(benchmark::State& state) {
    const LabelSettings& s = benchLabelSettings();
    // Rows, canvas and the time are worked out once, so the loop times rowBytes alone.
    const std::vector<LabelRow> rows = LabelPrinter::rowsOf(benchLabelItems(), s.across);
    const QSize canvas = LabelPrinter::canvasDots(s, PrinterSettings{});
    const QDateTime now = QDateTime::currentDateTime();
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray out = LabelPrinter::rowBytes(rows, s, canvas, kShop, now, true, true);
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["rows"] = double(rows.size());
    state.counters["bytes"] = double(bytes);
}

// The same labels painted straight.
QFont rawLabelFont(double size, int weight) {
    // The font takes its resolution from this image, made by the same function as the one painted
    // on, so measured widths agree with the drawn text.
    static const QImage device = pointPixelImage(1, 1);
    QFont f;
    f.setFamilies(ZFonts::families());
    f.setPointSizeF(size);
    f.setWeight(QFont::Weight(weight));
    return QFont(f, &device);
}

void rawPaintLabel(QPainter& p, const LabelItem& item, double left, const QFont (&fonts)[4]) {
    // In dots at 8 to the mm: a label is 400 by 200, which leaves W = 376 and H = 182 inside the
    // margins.
    constexpr double m = 12, W = 400 - 2 * m, H = 200 - 1.5 * m;
    const QString texts[3] = {kShop, item.name, LabelPainter::money(*item.price) + QStringLiteral(" /kg")};
    const double sizes[4] = {20.02, 27.3, 36.4, 15.47};
    // These 6 and the 3 subtracted further down are the three gaps of 3 that the drawing loop adds
    // after the texts.
    double textHeight = 6;
    for (int i = 0; i < 3; ++i) textHeight += sizes[i] * 1.12;
    const std::vector<bool> modules = LabelBarcodes::modules(*item.barcode);
    const double digitsHeight = sizes[3] * 1.12;
    const double room = H - textHeight - 3 - digitsHeight;
    // The bars take the room left over, held between 0.18 and 0.42 of H. Here the texts need 99.77
    // and the digits 17.33, so room is 182 - 99.77 - 3 - 17.33 = 61.9, which lies between 32.76
    // and 76.44 and is used as it is.
    const double bars = std::min(std::max(std::max(0.18 * H, 24.0), room), 0.42 * H);
    double y = 0.75 * m + std::max((H - textHeight - bars - 3 - digitsHeight) / 2, 0.0);
    const auto text = [&](const QString& t, int font) {
        p.setFont(fonts[font]);
        const QFontMetricsF fm(fonts[font]);
        const double line = sizes[font] * 1.12;
        // Shares the line out in the font's own proportion of ascent to descent: an ascent of 15
        // and a descent of 5 on a line of 22 put the baseline at 16.5.
        const double baseline = fm.ascent() * line / (fm.ascent() + fm.descent());
        p.drawText(QPointF(left + m + (W - fm.horizontalAdvance(t)) / 2, y + baseline), t);
        y += line;
    };
    p.setPen(Qt::black);
    for (int i = 0; i < 3; ++i) {
        text(texts[i], i);
        y += 3;
    }
    const int n = int(modules.size());
    // Whole dots per module keep the bars even. The 95 modules of an EAN-13 give 376 / 113 = 3.3,
    // so 3 dots each and 285 in all; the left label's bars then start at 57.5, rounded to 58.
    const int u = std::max(1, int(W / (n + 18)));
    int x = int(std::lround(left + m + (W - n * u) / 2));
    for (bool black : modules) {
        if (black) p.fillRect(QRect(x, int(std::lround(y)), u, int(std::lround(bars))), Qt::black);
        x += u;
    }
    y += bars;
    text(*item.barcode, 3);
}

void BM_LabelChunkTsplRaw(benchmark::State& state) {
    const std::vector<LabelItem>& items = benchLabelItems();
    // 102 mm at 8 dots: two labels of 400 and a gap of 16. The SIZE and BITMAP texts below repeat
    // 102 and 200 by hand, so they have to change with these.
    constexpr int width = 816, height = 200, stride = width / 8;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QFont fonts[4] = {rawLabelFont(20.02, 600), rawLabelFont(27.3, 700), rawLabelFont(36.4, 800),
                                rawLabelFont(15.47, 500)};
        QByteArray out;
        out.reserve(qsizetype(items.size() / 2) * (stride * height + 64) + 256);
        out.append("SIZE 102 mm,25 mm\r\nGAP 2 mm,0 mm\r\nDIRECTION 1,0\r\nREFERENCE 0,0\r\n");
        for (std::size_t row = 0; row + 1 < items.size(); row += 2) {
            QImage img = pointPixelImage(width, height);
            {
                // The painter's block ends before the pixels are read, so that its drawing is
                // finished by then.
                QPainter p(&img);
                p.fillRect(QRect(0, 0, width, height), Qt::white);
                rawPaintLabel(p, items[row], 0, fonts);
                rawPaintLabel(p, items[row + 1], 52 * 8, fonts);
            }
            out.append("CLS\r\nBITMAP 0,0,102,200,0,");
            // Starts with all bits set, which means blank; a dark pixel clears its bit.
            QByteArray bits(stride * height, char(0xFF));
            auto* set = reinterpret_cast<uchar*>(bits.data());
            for (int y = 0; y < height; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
                uchar* to = set + y * stride;
                for (int x = 0; x < width; ++x) {
                    const QRgb px = line[x];
                    // White would fail the threshold anyway, so this shortcut changes no output
                    // and merely saves the sum on the many blank pixels.
                    if (px == 0xFFFFFFFFu) continue;
                    // The weights add up to 1,000, so a grey of 149 prints and 150 stays blank.
                    // The pixel at x = 10 clears bit 0x20 of byte 1.
                    if ((qRed(px) * 299 + qGreen(px) * 587 + qBlue(px) * 114) / 1000 < 150)
                        to[x >> 3] &= uchar(~(0x80 >> (x & 7)));
                }
            }
            out.append(bits).append("\r\nPRINT 1,1\r\n");
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = double(bytes);
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_LabelChunkTspl", "BM_LabelChunkTsplRaw", ours, raw))
        std::printf("40 rows of two 50 x 25 mm labels as TSPL: %.1f ms, %.2f ms a row (raw %.1f ms, ratio %.2f); "
                    "goal under 400 ms: %s\n",
                    ours, ours / 40, raw, ours / raw, ours < 400 ? "met" : "MISSED");
}


ZARVEL_BENCHMARK(label_print, BM_LabelChunkTspl)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(label_print, BM_LabelChunkTsplRaw)->Unit(benchmark::kMillisecond);

// Fonts are loaded before either side runs, because the raw side asks ZFonts for its families
// inside the timed loop.
ZARVEL_BENCH_PROGRAM(label_print, {.interleaved = true, .before = [] { ZFonts::load(); }, .after = summary});

}  // namespace bench_label_print
