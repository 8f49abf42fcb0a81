// Painting 50 table rows (a screen of bills) through ZTableDelegate from a model,
// against raw QPainter calls that draw the same boxes, lines and texts in the same
// fonts and places from prepared strings. Prints the ratio and the time per screen.

#include "bench_ratio.h"
#include "theme/z_theme.h"
#include "ui/components/z_table.h"
#include "utils/z_format.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRows = 50;
constexpr int kWidth = 1000;
constexpr int kRowHeight = 56;

const QList<ZColumn>& tableColumns() {
    static const QList<ZColumn> columns = {
        {QStringLiteral("Bill"), 3, std::nullopt, false},
        {QStringLiteral("Customer"), 5, std::nullopt, false},
        {QStringLiteral("Items"), 1, 72.0, true},
        {QStringLiteral("Amount"), 3, std::nullopt, true},
    };
    return columns;
}

struct Fixture {
    QStandardItemModel model{0, 4};
    QList<QStringList> texts;
    QImage image{kWidth, kRows * kRowHeight, QImage::Format_ARGB32_Premultiplied};

    Fixture() {
        for (int r = 0; r < kRows; ++r) {
            const QStringList row = {QStringLiteral("INV%1").arg(10000 + r), QStringLiteral("Customer number %1").arg(r),
                                     QString::number(r % 17 + 1), ZFormat::money(1234.5 + r * 77.25)};
            texts << row;
            QList<QStandardItem*> items;
            for (int c = 0; c < 4; ++c) items << new QStandardItem(row[c]);
            items[0]->setData(int(ZCellStyle::strong), ZTableDelegate::CellStyleRole);
            items[1]->setData(int(ZCellStyle::muted), ZTableDelegate::CellStyleRole);
            items[3]->setData(int(ZCellStyle::strong), ZTableDelegate::CellStyleRole);
            model.appendRow(items);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_DelegateRows(benchmark::State& state) {
    Fixture& f = fixture();
    ZTableDelegate delegate(tableColumns());
    QStyleOptionViewItem option;
    for (auto _ : state) {
        QPainter p(&f.image);
        for (int r = 0; r < kRows; ++r) {
            option.rect = QRect(0, r * kRowHeight, kWidth, kRowHeight);
            option.state = r == 3 ? QStyle::State_Selected : QStyle::State_None;
            delegate.paint(&p, option, f.model.index(r, 0));
        }
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawRows(benchmark::State& state) {
    Fixture& f = fixture();
    const ZColors& c = ZTheme::colors();
    const ZTextStyles t(c);
    // The same fonts and colours the cells use, prepared once.
    const QFont strong = t.body().withWeight(600).font;
    const QFont muted = t.small().font;
    const QFont plain = t.body().font;
    const QFont fonts[4] = {strong, muted, plain, strong};
    const QColor colours[4] = {c.text, c.textMuted, c.text, c.text};
    const QList<QRectF> cells = ZTableLayout::cells(tableColumns(), QRectF(16, 8, kWidth - 32, kRowHeight - 16));
    for (auto _ : state) {
        QPainter p(&f.image);
        for (int r = 0; r < kRows; ++r) {
            const QRectF row(0, r * kRowHeight, kWidth, kRowHeight);
            p.fillRect(row, r == 3 ? c.brandSoft : c.surface);
            p.setPen(QPen(c.border, 1));
            p.drawLine(QPointF(0.5, row.top()), QPointF(0.5, row.bottom() - 0.5));
            p.drawLine(QPointF(0.5, row.bottom() - 0.5), QPointF(kWidth - 0.5, row.bottom() - 0.5));
            p.drawLine(QPointF(kWidth - 0.5, row.bottom() - 0.5), QPointF(kWidth - 0.5, row.top()));
            for (int col = 0; col < 4; ++col) {
                p.setFont(fonts[col]);
                p.setPen(colours[col]);
                const QRectF box = ZTableLayout::content(cells[col]).translated(0, row.top());
                p.drawText(box, (tableColumns()[col].end ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                           f.texts[r][col]);
            }
        }
    }
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_DelegateRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_RawRows)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ZTheme::install();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_DelegateRows", "BM_RawRows", ours, raw))
        std::printf("delegate / raw painting time ratio: %.2f (%.2f ms vs %.2f ms for %d rows)\n", ours / raw, ours, raw,
                    kRows);
    benchmark::Shutdown();
    return 0;
}
