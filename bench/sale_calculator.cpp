// Bill totals for a counter-sized bill (10 lines) and a large one (200 lines), GST
// exclusive with round-off and GST inclusive.
#include "bench_main.h"
#include "data/sale_calculator.h"

#include <benchmark/benchmark.h>

namespace bench_sale_calculator {

QList<CartLine> makeBill(int n) {
    static const double rates[] = {0, 5, 12, 18, 40};
    QList<CartLine> lines;
    lines.reserve(n);
    for (int i = 0; i < n; ++i) {
        CartLine l;
        l.productId = i + 1;
        l.name = QStringLiteral("Item %1").arg(i);
        l.unitPrice = 10 + (i * 37 % 500) + 0.25 * (i % 4);
        l.qty = (i % 3 == 0) ? 1.25 : double(1 + i % 5);
        l.gstRate = rates[i % 5];
        if (i % 7 == 0) l.fixedTotal = 57.5;
        lines.append(l);
    }
    return lines;
}

void BM_Compute(benchmark::State& state) {
    // Built before the loop, so only compute() is timed.
    const QList<CartLine> lines = makeBill(int(state.range(0)));
    const bool inclusive = state.range(1) != 0;
    const BillTaxRules rules{true, inclusive, !inclusive};
    for (auto _ : state) {
        SaleTotals t = SaleCalculator::compute(lines, rules, 12.5);
        benchmark::DoNotOptimize(t);
    }
    // Counts lines rather than bills, which makes the reported rates of the two bill sizes
    // comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel(inclusive ? "inclusive" : "exclusive, round-off");
}


ZARVEL_BENCHMARK(sale_calculator, BM_Compute)->ArgNames({"lines", "inclusive"})->ArgsProduct({{10, 200}, {0, 1}});

ZARVEL_BENCH_PROGRAM(sale_calculator, {});

}  // namespace bench_sale_calculator
