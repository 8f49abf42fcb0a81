// Laying out a 200-line bill under the classic and GST invoice designs, and writing its
// WhatsApp text. Goal: under 1 ms each on one core.
#include "printing/bill_layout.h"

#include <benchmark/benchmark.h>

#include "services/receipt_builder.h"

namespace {

ReceiptData bigBill() {
    AppSettings st;
    st.profile.businessName = QStringLiteral("Sree Stores");
    st.profile.mobile = QStringLiteral("9847012345");
    st.profile.addressLine1 = QStringLiteral("MG Road");
    st.profile.place = QStringLiteral("Kochi");
    st.profile.gstin = QStringLiteral("32ABCDE1234F1Z5");
    st.gstEnabled = true;
    st.upiEnabled = true;
    st.upiId = QStringLiteral("sree@okaxis");
    st.billLanguage = BillLanguage::both;
    Sale s = ReceiptBuilder::sampleSale(st);
    s.items.clear();
    static const double rates[] = {0, 5, 12, 18, 40};
    double subtotal = 0;
    for (int i = 0; i < 200; ++i) {
        SaleItem it;
        it.name =
            i % 9 == 0 ? QStringLiteral("Basmati rice premium long grain %1").arg(i) : QStringLiteral("Item %1").arg(i);
        if (i % 4 == 0) it.nameMl = QStringLiteral("അരി %1").arg(i);
        it.unitPrice = 10 + (i * 37 % 500) + 0.25 * (i % 4);
        it.qty = (i % 3 == 0) ? 1.25 : double(1 + i % 5);
        it.unit = i % 3 == 0 ? QStringLiteral("kg") : QStringLiteral("pc");
        it.gstRate = rates[i % 5];
        it.lineTotal = it.unitPrice * it.qty;
        if (i % 11 == 0) it.serials = {QStringLiteral("SN%1A").arg(i), QStringLiteral("SN%1B").arg(i)};
        subtotal += it.lineTotal;
        s.items.append(it);
    }
    s.subtotal = subtotal;
    s.total = s.paidAmount = subtotal - s.discount;
    s.cashAmount = s.total + 100;
    s.itemsCount = s.items.size();
    return ReceiptBuilder::build(s, st, 500);
}

void BM_Layout(benchmark::State& state) {
    const ReceiptData bill = bigBill();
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
    const ReceiptData bill = bigBill();
    for (auto _ : state) {
        QString text = ReceiptBuilder::whatsappText(bill);
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

BENCHMARK(BM_Layout)->ArgName("gst_invoice")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WhatsappText)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
