// Opening a page of 60 list rows in a 1400 x 900 window, UI-thread time from the tap.
// Ours pushes a ZPage on the navigator. Its first frame is the page below as it stands
// (the new page is fully transparent at the start of the change), so the new page is
// shown, laid out and pictured only after that frame: "first frame" times the push and
// that frame, "playing" goes on until both pictures are taken and the first moving frame
// is painted. The raw baseline builds the same page and switches a QStackedWidget to it,
// painting it once. All build the page inside the timed part, as a real tap does, and
// repaint the whole window synchronously. Repetitions run in random order; ratios are of
// medians. The goal: the first frame within one 60-Hz frame (16 ms).

#include "bench_main.h"
#include "platform/system_appearance.h"
#include "theme/z_theme.h"
#include "ui/components/z_list.h"
#include "ui/layout/z_navigator.h"
#include "ui/layout/z_page.h"
#include "ui/motion/z_motion_widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace bench_ui_page_push {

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

// Pushes the page and paints the first frame; with `untilPlaying`, runs the event loop on
// until the transition plays and paints its first moving frame too.
void pushPage(benchmark::State& state, bool untilPlaying) {
    SystemAppearance::setAnimationsOffOverride(false);
    ZNavigator nav(rowsPage());
    nav.resize(kWindow);
    nav.show();
    settle();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        nav.push(rowsPage());
        nav.repaint();  // the transition's first frame
        QPointer<ZRoute> route = nav.findChild<ZRoute*>();
        if (untilPlaying) {
            while (route && route->isVisible() && !route->isPlaying()) QCoreApplication::processEvents();
            nav.repaint();
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!route || (untilPlaying && !route->isPlaying())) state.SkipWithError("no transition playing");
        SystemAppearance::setAnimationsOffOverride(true);
        delete route;
        nav.pop();
        SystemAppearance::setAnimationsOffOverride(false);
        settle();
    }
    SystemAppearance::setAnimationsOffOverride(std::nullopt);
}

void BM_PushToFirstFrame(benchmark::State& state) { pushPage(state, false); }
void BM_PushUntilPlaying(benchmark::State& state) { pushPage(state, true); }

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

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20)->Repetitions(10)->ReportAggregatesOnly(true);
}

ZARVEL_BENCHMARK(ui_page_push, BM_PushToFirstFrame)->Apply(timed);
ZARVEL_BENCHMARK(ui_page_push, BM_PushUntilPlaying)->Apply(timed);
ZARVEL_BENCHMARK(ui_page_push, BM_RawStackSwitch)->Apply(timed);

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0, playing = 0;
    if (reporter.ratio("BM_PushToFirstFrame", "BM_RawStackSwitch", ours, raw))
        std::printf("push to the transition's first frame: %.2f ms (goal 16 ms: %s); raw stack switch %.2f ms; "
                    "ratio %.2f\n",
                    ours, ours < 16 ? "met" : "missed", raw, ours / raw);
    if (reporter.ratio("BM_PushUntilPlaying", "BM_RawStackSwitch", playing, raw))
        std::printf("push until the transition plays: %.2f ms; ratio to the raw stack switch %.2f\n", playing,
                    playing / raw);
}


ZARVEL_BENCH_PROGRAM(ui_page_push, {.interleaved = true, .before = [] { ZTheme::install(); }, .after = summary});

}  // namespace bench_ui_page_push
