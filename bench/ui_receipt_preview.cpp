// A 200-line bill's receipt preview at 420 px: laid out under its design, its rows laid
// out and its first frame painted (goal: under 16 ms), beside raw QTextLayout and QPainter
// calls that lay out the same texts in the same fonts at the same places first (each layout
// kept with its glyphs, as a widget drawing it keeps it), then draw them on a picture as
// tall as they came to (no call into our own layout). Both sides build the bill's elements
// (BillLayout::build) alike. Each side paints into a picture it keeps from run to run, as
// a window's backing store stays: a new 13 MB picture each run costs page faults on
// whichever side the allocator has just given its memory back to the system, which is
// neither side's work.

#include "bench_main.h"
#include "big_bill.h"
#include "platform/system_appearance.h"
#include "platform/z_fonts.h"
#include "printing/bill_layout.h"
#include "printing/qr_matrix.h"
#include "printing/text_block.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "theme/z_theme.h"
#include "widgets/bill_view.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTextLayout>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>
#include <variant>

namespace bench_ui_receipt_preview {

constexpr int kWidth = 420;

struct PreviewShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    ReceiptData bill = benchBigBill();
    PreviewShop() { container = std::make_unique<ProviderContainer>(dir.path()); }
};

std::unique_ptr<PreviewShop> theShop;

PreviewShop& shop() {
    if (!theShop) theShop = std::make_unique<PreviewShop>();
    return *theShop;
}

// The picture a side paints on, kept between runs: `height` tall at kWidth, cleared.
QImage& clearedFrame(QImage& kept, int height) {
    if (kept.height() != height) kept = QImage(kWidth, height, QImage::Format_ARGB32_Premultiplied);
    kept.fill(Qt::transparent);
    return kept;
}

void BM_ReceiptPreview(benchmark::State& state) {
    PreviewShop& s = shop();
    QImage kept;
    for (auto _ : state) {
        ReceiptPreview preview(*s.container, s.bill);
        const int height = preview.heightForWidth(kWidth);
        preview.resize(kWidth, height);
        QImage& frame = clearedFrame(kept, height);
        preview.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

double rawSize(PartSize size) {
    switch (size) {
        case PartSize::small: return 11;
        case PartSize::normal: break;
        case PartSize::large: return 16.5;
        case PartSize::huge: return 22;
    }
    return 13;
}

// One paragraph laid out by QTextLayout at a width, to be drawn at its place.
struct RawText {
    std::unique_ptr<QTextLayout> layout;
    QPointF at;
};

// The bill's fonts: its tabular family at each size, regular and bold, for a picture
// where a point is a pixel.
struct RawFonts {
    QImage device{1, 1, QImage::Format_ARGB32_Premultiplied};
    QFont fonts[4][2];
    RawFonts() {
        device.setDotsPerMeterX(2835);
        device.setDotsPerMeterY(2835);
        for (int size = 0; size < 4; ++size)
            for (int bold = 0; bold < 2; ++bold) {
                QFont f;
                f.setFamilies(ZFonts::tabularFamilies());
                f.setPointSizeF(rawSize(PartSize(size)));
                f.setWeight(bold ? QFont::Bold : QFont::Normal);
                fonts[size][bold] = QFont(f, &device);
            }
    }
    const QFont& at(PartSize size, bool bold) const { return fonts[int(size)][bold ? 1 : 0]; }
};

// Lays a paragraph out and keeps it, glyphs and all; its height.
double rawText(std::vector<RawText>& out, const RawFonts& fonts, const QString& text, PartSize size, bool bold,
               Qt::Alignment align, double x, double y, double width) {
    auto layout = std::make_unique<QTextLayout>(text, fonts.at(size, bold));
    QTextOption opt(align);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(opt);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    double h = 0;
    const double lineHeight = rawSize(size) * 1.3;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, h));
        h += lineHeight;
    }
    layout->endLayout();
    out.push_back({std::move(layout), QPointF(x, y)});
    return h;
}

// The same bill's texts, rules and QR code laid out, then drawn with raw calls at the
// preview's places on a picture as tall as they came to.
void BM_RawDrawing(benchmark::State& state) {
    PreviewShop& s = shop();
    const int cols = s.container->read(printerSettingsProvider).state().clamped().paper().cols;
    QImage kept;
    for (auto _ : state) {
        const QList<BillEl> els = BillLayout::build(s.bill, s.bill.settings.billDesign, cols);
        const RawFonts fonts;
        const double inner = BillView::maxCardWidth - 12 - 32;
        std::vector<RawText> texts;
        std::vector<double> rules;
        std::vector<std::pair<QPainterPath, QPointF>> qrs;
        double y = 18;
        for (const BillEl& el : els) {
            if (const auto* t = std::get_if<TextEl>(&el)) {
                y += rawText(texts, fonts, t->text, t->size, t->bold, textAlignment(t->align), 22, y, inner);
            } else if (const auto* c = std::get_if<ColsEl>(&el)) {
                int flexes = 0;
                for (const Cell& cell : c->cells) flexes += std::max(1, cell.flex);
                double x = 22, tallest = 0;
                for (const Cell& cell : c->cells) {
                    const double w = inner * std::max(1, cell.flex) / std::max(1, flexes);
                    tallest = std::max(tallest,
                                       rawText(texts, fonts, cell.text, c->size, c->bold, textAlignment(cell.align), x, y, w));
                    x += w;
                }
                y += tallest;
            } else if (const auto* r = std::get_if<RuleEl>(&el)) {
                if (r->style == RuleStyle::none) continue;
                rules.push_back(y + 7);
                y += 14;
            } else if (std::holds_alternative<GapEl>(el)) {
                y += 10;
            } else if (const auto* q = std::get_if<QrEl>(&el)) {
                if (const auto m = QrMatrix::encode(q->data)) {
                    qrs.emplace_back(m->path(150.0 / m->size), QPointF(22 + (inner - 150) / 2, y + 4));
                    y += 158;
                }
            }
        }
        const int height = int(std::ceil(y + 20)) + 6;
        QImage& frame = clearedFrame(kept, height);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(6, 3, kWidth - 12, height - 6), Qt::white);
        p.setPen(QColor(0x11, 0x11, 0x11));
        for (const RawText& t : texts) t.layout->draw(&p, t.at);
        for (const double ruleY : rules) p.drawLine(QPointF(22, ruleY), QPointF(22 + inner, ruleY));
        for (const auto& [path, at] : qrs) {
            p.save();
            p.translate(at);
            p.fillPath(path, QColor(0x11, 0x11, 0x11));
            p.restore();
        }
        p.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

ZARVEL_BENCHMARK(ui_receipt_preview, BM_ReceiptPreview)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);
ZARVEL_BENCHMARK(ui_receipt_preview, BM_RawDrawing)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

void prepare() {
    ZTheme::install();
    SystemAppearance::setAnimationsOffOverride(true);
    ZFonts::load();
    shop();
}

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_ReceiptPreview", "BM_RawDrawing", ours, raw))
        std::printf("Receipt preview of a 200-line bill at 420 px, laid out and first painted: %.1f ms (raw QTextLayout "
                    "and QPainter %.1f ms, ratio %.2f); goal 16 ms %s\n",
                    ours, raw, ours / raw, ours < 16 ? "met" : "missed");
    theShop.reset();
}


ZARVEL_BENCH_PROGRAM(ui_receipt_preview, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_receipt_preview
