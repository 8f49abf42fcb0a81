// Painting 50 table rows (a screen of bills) through ZTableDelegate from a model,
// against raw QPainter calls that draw the same boxes, lines and texts from prepared
// strings, fonts and colours: each row's fill and its side and bottom lines (the last
// row rounded and smoothed), each text measured, cut with an ellipsis when it does not
// fit and drawn on the baseline the cells use. Both must give the same pixels; that is
// checked before timing. The delegate is timed repainting (its texts laid out by an
// earlier paint, as when rows are hovered, selected or scrolled back) and painting
// texts it has not seen (a first paint). Repetitions run in random order, so a busy
// machine weighs on every side alike; the ratios are of medians.

#include "bench_main.h"
#include "theme/z_shaped_text.h"
#include "theme/z_theme.h"
#include "ui/components/z_table.h"
#include "utils/z_format.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_ui_table_rows {

constexpr int kRows = 50;
constexpr int kWidth = 1000;
constexpr int kRowHeight = 56;
constexpr int kSelectedRow = 3;

const QList<ZColumn>& tableColumns() {
    static const QList<ZColumn> columns = {
        {QStringLiteral("Bill"), 3, std::nullopt, false},
        {QStringLiteral("Customer"), 5, std::nullopt, false},
        {QStringLiteral("Items"), 1, 72.0, true},
        {QStringLiteral("Amount"), 3, std::nullopt, true},
    };
    return columns;
}

// The cell style of each column, as the model gives it.
constexpr std::array<ZCellStyle, 4> kColumnStyles = {ZCellStyle::strong, ZCellStyle::muted, ZCellStyle::plain,
                                                     ZCellStyle::strong};

struct Fixture {
    QStandardItemModel model{0, 4};
    QList<QStringList> texts;

    Fixture() {
        for (int r = 0; r < kRows; ++r) {
            // Every tenth customer has a name too long for its column.
            const QString customer =
                r % 10 == 7 ? QStringLiteral("Sri Venkateshwara Provision Stores and General Merchants, Gandhi Bazaar %1").arg(r)
                            : QStringLiteral("Customer number %1").arg(r);
            const QStringList row = {QStringLiteral("INV%1").arg(10000 + r), customer, QString::number(r % 17 + 1),
                                     ZFormat::money(1234.5 + r * 77.25)};
            texts << row;
            QList<QStandardItem*> items;
            for (int c = 0; c < 4; ++c) {
                items << new QStandardItem(row[c]);
                if (kColumnStyles[c] != ZCellStyle::plain)
                    items[c]->setData(int(kColumnStyles[c]), ZTableDelegate::CellStyleRole);
            }
            model.appendRow(items);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

QImage blankScreen() {
    QImage image(kWidth, kRows * kRowHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

class DelegatePainter {
public:
    void paint(QImage& image) {
        const Fixture& f = fixture();
        QPainter p(&image);
        for (int r = 0; r < kRows; ++r) {
            m_option.rect = QRect(0, r * kRowHeight, kWidth, kRowHeight);
            m_option.state = r == kSelectedRow ? QStyle::State_Selected : QStyle::State_None;
            m_delegate.paint(&p, m_option, f.model.index(r, 0));
        }
    }

private:
    ZTableDelegate m_delegate{tableColumns()};
    QStyleOptionViewItem m_option;
};

// Raw painting: the fonts, metrics, colours, cell boxes and the last row's outline
// prepared once; every row's fill, lines and texts measured and drawn on each paint.
class RawPainter {
public:
    explicit RawPainter(const QPaintDevice* device) {
        const ZColors& c = ZTheme::colors();
        m_colors = c;
        for (qsizetype i = 0; i < 4; ++i) {
            const ZTextStyle s = ZCellText::styleOf(kColumnStyles[i], c);
            m_fonts[i] = s.font;
            m_metrics[i] = QFontMetricsF(s.font, device);
            m_textColors[i] = s.color;
            m_lineHeights[i] = s.lineHeight();
        }
        m_cells = ZTableLayout::cells(tableColumns(), QRectF(ZTableLayout::sidePadding, 8,
                                                             kWidth - 2 * ZTableLayout::sidePadding, kRowHeight - 16));
        // The last row: bottom corners of radius 16, its lines half a pixel inside.
        const QRectF last(0, (kRows - 1) * kRowHeight, kWidth, kRowHeight);
        const double radius = 16;
        m_lastFill.moveTo(last.topLeft());
        m_lastFill.lineTo(last.right(), last.top());
        m_lastFill.lineTo(last.right(), last.bottom() - radius);
        m_lastFill.arcTo(QRectF(last.right() - 2 * radius, last.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
        m_lastFill.lineTo(last.left() + radius, last.bottom());
        m_lastFill.arcTo(QRectF(last.left(), last.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
        m_lastFill.closeSubpath();
        const QRectF l = last.adjusted(0.5, 0, -0.5, -0.5);
        m_lastLines.moveTo(l.topLeft());
        m_lastLines.lineTo(l.left(), l.bottom() - radius);
        m_lastLines.arcTo(QRectF(l.left(), l.bottom() - 2 * radius, 2 * radius, 2 * radius), 180, 90);
        m_lastLines.lineTo(l.right() - radius, l.bottom());
        m_lastLines.arcTo(QRectF(l.right() - 2 * radius, l.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, 90);
        m_lastLines.lineTo(l.right(), l.top());
    }

    void paint(QImage& image) const {
        const Fixture& f = fixture();
        QPainter p(&image);
        for (int r = 0; r < kRows; ++r) {
            const QRectF row(0, r * kRowHeight, kWidth, kRowHeight);
            const QColor& fill = r == kSelectedRow ? m_colors.brandSoft : m_colors.surface;
            if (r < kRows - 1) {
                p.fillRect(row, fill);
                const double bottom = row.bottom() - 0.5;
                const QPointF lines[] = {{0.5, row.top()}, {0.5, bottom}, {kWidth - 0.5, bottom}, {kWidth - 0.5, row.top()}};
                p.setPen(QPen(m_colors.border, 1));
                p.drawPolyline(lines, 4);
            } else {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawPath(m_lastFill);
                p.setPen(QPen(m_colors.border, 1));
                p.setBrush(Qt::NoBrush);
                p.drawPath(m_lastLines);
                p.setRenderHint(QPainter::Antialiasing, false);
            }
            for (qsizetype col = 0; col < 4; ++col) {
                const QFontMetricsF& fm = m_metrics[col];
                const QRectF box = ZTableLayout::content(m_cells[col]).translated(0, row.top());
                QString shown = f.texts[r][col];
                double w = fm.horizontalAdvance(shown);
                if (w > box.width() + 0.5) {
                    shown = fm.elidedText(shown, Qt::ElideRight, box.width());
                    w = fm.horizontalAdvance(shown);
                }
                const double x = tableColumns()[col].end ? box.right() - w : box.left();
                const double line = std::max(m_lineHeights[col], fm.ascent() + fm.descent());
                const double top = box.center().y() - line / 2;
                const double baseline = top + (line - fm.ascent() - fm.descent()) / 2 + fm.ascent();
                p.setFont(m_fonts[col]);
                p.setPen(m_textColors[col]);
                p.drawText(QPointF(x, baseline), shown);
            }
        }
    }

private:
    ZColors m_colors;
    std::array<QFont, 4> m_fonts;
    std::array<QFontMetricsF, 4> m_metrics{QFontMetricsF(QFont()), QFontMetricsF(QFont()), QFontMetricsF(QFont()),
                                           QFontMetricsF(QFont())};
    std::array<QColor, 4> m_textColors;
    std::array<double, 4> m_lineHeights{};
    QList<QRectF> m_cells;
    QPainterPath m_lastFill;
    QPainterPath m_lastLines;
};

void BM_DelegateRows(benchmark::State& state) {
    QImage image = blankScreen();
    DelegatePainter painter;
    for (auto _ : state) painter.paint(image);
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DelegateRowsFirstPaint(benchmark::State& state) {
    QImage image = blankScreen();
    DelegatePainter painter;
    for (auto _ : state) {
        ZShapedText::clear();
        painter.paint(image);
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawRows(benchmark::State& state) {
    QImage image = blankScreen();
    const RawPainter painter(&image);
    for (auto _ : state) painter.paint(image);
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2)->Repetitions(10)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_table_rows, BM_DelegateRows)->Apply(timed);
ZARVEL_BENCHMARK(ui_table_rows, BM_DelegateRowsFirstPaint)->Apply(timed);
ZARVEL_BENCHMARK(ui_table_rows, BM_RawRows)->Apply(timed);

// The number of pixels in which the raw screen and the delegate's differ, on its first
// paint and on a repaint (drawn from the glyphs kept by the first).
qsizetype differingPixels() {
    ZShapedText::clear();
    QImage raw = blankScreen();
    RawPainter(&raw).paint(raw);
    qsizetype n = 0;
    for (int paint = 0; paint < 2; ++paint) {
        QImage ours = blankScreen();
        DelegatePainter().paint(ours);
        for (int y = 0; y < ours.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(raw.constScanLine(y));
            for (int x = 0; x < ours.width(); ++x) n += a[x] != b[x];
        }
    }
    return n;
}

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    ZTheme::install();
    if (const qsizetype n = differingPixels())
        throw std::runtime_error("the raw baseline does not paint what the delegate paints: " + std::to_string(n) +
                                 " pixels differ");
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_DelegateRows", "BM_RawRows", ours, raw))
        std::printf("delegate / raw painting time ratio: %.2f (%.2f ms vs %.2f ms for %d rows)\n", ours / raw, ours, raw,
                    kRows);
    if (reporter.ratio("BM_DelegateRowsFirstPaint", "BM_RawRows", ours, raw))
        std::printf("first paint, no text laid out before: %.2f (%.2f ms vs %.2f ms)\n", ours / raw, ours, raw);
}


ZARVEL_BENCH_PROGRAM(ui_table_rows, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_table_rows
