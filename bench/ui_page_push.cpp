// Opening a page of 60 list rows in a 1400 x 900 window: the UI-thread time from the
// tap to the first frame on screen. Ours pushes a ZPage on the navigator, which starts
// the transition (pictures of both pages, the overlay painted at its first step); the
// raw baseline builds the same page and switches a QStackedWidget to it, painting it
// once. Both build the page inside the timed part, as a real tap does, and repaint the
// whole window synchronously. Repetitions run in random order; the ratio is of medians.
// The goal: the transition's first frame within one 60-Hz frame (16 ms).

#include "bench_ratio.h"
#include "platform/system_appearance.h"
#include "theme/z_theme.h"
#include "ui/components/z_list.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "ui/motion/z_motion_widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kRows = 60;
constexpr QSize kWindow(1400, 900);

ZPage* rowsPage() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (int i = 0; i < kRows; ++i) {
        auto* row = new ZListRow(QStringLiteral("Customer number %1").arg(i + 1),
                                 QStringLiteral("Due ₹%1 · last bill 12 Dec").arg(120 + 7 * i));
        row->setIcon(ZIcon("person"));
        row->setChevron(true);
        row->setTappable(true);
        column->addWidget(row);
    }
    ZPageSpec spec;
    spec.title = QStringLiteral("Customers");
    spec.subtitle = QStringLiteral("60 with a due");
    spec.scrollable = true;
    spec.maxWidth = 1040;
    return new ZPage(body, spec);
}

void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void BM_PushToFirstFrame(benchmark::State& state) {
    SystemAppearance::setAnimationsOffOverride(false);
    ZNavigator nav(rowsPage());
    nav.resize(kWindow);
    nav.show();
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        nav.push(rowsPage());
        nav.repaint();  // the overlay's first frame
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (nav.findChildren<ZRoute*>().isEmpty()) state.SkipWithError("no transition started");
        SystemAppearance::setAnimationsOffOverride(true);
        for (ZRoute* route : nav.findChildren<ZRoute*>()) delete route;
        nav.pop();
        SystemAppearance::setAnimationsOffOverride(false);
        settle();
    }
    SystemAppearance::setAnimationsOffOverride(std::nullopt);
}

void BM_RawStackSwitch(benchmark::State& state) {
    QStackedWidget stack;
    stack.addWidget(rowsPage());
    stack.resize(kWindow);
    stack.show();
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QWidget* page = rowsPage();
        stack.addWidget(page);
        stack.setCurrentWidget(page);
        stack.repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        stack.setCurrentIndex(0);
        stack.removeWidget(page);
        delete page;
        settle();
    }
}

void timed(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(10)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_PushToFirstFrame)->Apply(timed);
BENCHMARK(BM_RawStackSwitch)->Apply(timed);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ZTheme::install();
    initInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_PushToFirstFrame", "BM_RawStackSwitch", ours, raw))
        std::printf("push to the transition's first frame: %.2f ms (goal 16 ms: %s); raw stack switch %.2f ms; "
                    "ratio %.2f\n",
                    ours, ours < 16 ? "met" : "missed", raw, ours / raw);
    benchmark::Shutdown();
    return 0;
}
