// Printing a 200-line bill on 80 mm paper (48 columns, 576 dots): as ESC/POS text, with
// Malayalam lines as text ("?") or as picture bands, and as one raster picture, the
// picture's layout and its shared PNG apart. Goals on one core: text under 5 ms, picture
// under 200 ms.
#include "bench_main.h"
#include "printing/bill_layout.h"
#include "printing/bill_picture.h"
#include "printing/esc_pos_renderer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include "big_bill.h"

namespace bench_bill_render {

// Times the ways one bill becomes printer output. Each benchmark draws on the same element list
// from benchElements(), so differences in time come from the rendering path rather than the input.
// The two ESC/POS benchmarks run through to finished printer bytes, while the layout, bitmap and
// PNG ones each time a single stage.
constexpr PaperSize kPaper80{48, 576};

// Built once, on the first call, and kept until the program ends, so the returned reference stays
// valid and later iterations don't pay for the build.
const QList<BillEl>& benchElements() {
    static const QList<BillEl> els = BillLayout::build(benchBigBill(), BillDesigns::classic(), kPaper80.cols);
    return els;
}

void BM_EscPosText(benchmark::State& state) {
    const bool malayalam = state.range(0) != 0;
    // Lives outside the loop because the counters are set after it; it keeps the size from the
    // last iteration.
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray out = EscPosRenderer::render(benchElements(), CutMode::partial, false, 2, malayalam, kPaper80, false);
        bytes = std::size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = double(bytes);
    state.counters["elements"] = double(benchElements().size());
}

void BM_PictureEscPos(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        QByteArray out = BillPicture::escpos(benchElements(), CutMode::partial, false, 2, true, kPaper80);
        bytes = std::size_t(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = double(bytes);
    // Lays the bill out once more after the timed loop, so reading the height adds nothing to the
    // measured time.
    state.counters["dots_high"] = double(BillPicture::layout(benchElements(), kPaper80).height);
}

void BM_PictureLayout(benchmark::State& state) {
    for (auto _ : state) {
        BillCanvas c = BillPicture::layout(benchElements(), kPaper80);
        benchmark::DoNotOptimize(c);
    }
}

void BM_PictureBitmap(benchmark::State& state) {
    // Laid out before the loop, so the iterations time only bitmap().
    const BillCanvas c = BillPicture::layout(benchElements(), kPaper80);
    for (auto _ : state) {
        LabelBitmap b = c.bitmap();
        benchmark::DoNotOptimize(b);
    }
}

void BM_PicturePng(benchmark::State& state) {
    const BillCanvas c = BillPicture::layout(benchElements(), kPaper80);
    for (auto _ : state) {
        QByteArray png = c.png();
        benchmark::DoNotOptimize(png);
    }
}


// Registers two runs, malayalam:0 and malayalam:1, which state.range(0) turns into false and true.
ZARVEL_BENCHMARK(bill_render, BM_EscPosText)->ArgName("malayalam")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bill_render, BM_PictureEscPos)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bill_render, BM_PictureLayout)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bill_render, BM_PictureBitmap)->Unit(benchmark::kMillisecond);
ZARVEL_BENCHMARK(bill_render, BM_PicturePng)->Unit(benchmark::kMillisecond);

ZARVEL_BENCH_PROGRAM(bill_render, {});

}  // namespace bench_bill_render
