// Laying out a 200-line bill under the classic and GST invoice designs, and writing its
// WhatsApp text. Goal: under 1 ms each on one core.
#include "bench_main.h"
#include "printing/bill_layout.h"

#include <benchmark/benchmark.h>

#include "big_bill.h"

namespace bench_bill_layout {

void BM_Layout(benchmark::State& state) {
    const ReceiptData bill = benchBigBill();
    const BillDesign& design = state.range(0) ? BillDesigns::gstInvoice() : BillDesigns::classic();
    std::size_t count = 0;
    for (auto _ : state) {
        QList<BillEl> els = BillLayout::build(bill, design, 48);
        count = std::size_t(els.size());
        benchmark::DoNotOptimize(els);
    }
    state.counters["elements"] = double(count);
    state.SetLabel(design.name.toStdString());
}

void BM_WhatsappText(benchmark::State& state) {
    const ReceiptData bill = benchBigBill();
    for (auto _ : state) {
        QString text = ReceiptBuilder::whatsappText(bill);
        benchmark::DoNotOptimize(text);
    }
}


ZARVEL_BENCHMARK(bill_layout, BM_Layout)->ArgName("gst_invoice")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
ZARVEL_BENCHMARK(bill_layout, BM_WhatsappText)->Unit(benchmark::kMicrosecond);

ZARVEL_BENCH_PROGRAM(bill_layout, {});

}  // namespace bench_bill_layout
