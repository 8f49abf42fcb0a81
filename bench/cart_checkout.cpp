// The cart at the counter on a shop of 20,000 products: checkout of a 40-line bill
// against the same bill written raw (raw_bill.h) through the same database thread
// (goal: within 1.2 times), and one product added to a 300-line cart against the same
// list copy, key scan and append done on a plain list (goal: under 1 ms).

#include "bench_main.h"
#include "bench_wait.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "providers/provider_container.h"
#include "raw_bill.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace bench_cart_checkout {

const int kProducts = zarvel_bench::sized(20000, 500);
constexpr int kBillLines = 40;
constexpr int kCartLines = 300;
const QString kAt = QStringLiteral("2025-01-05T09:05:00.000");

struct Shop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>(dir.path());
    QList<Product> products;

    Shop() {
        products = benchWait(container->database().run([](Executor& ex) {
            QList<Product> out;
            ex.transaction([&](Executor& tx) {
                for (int i = 1; i <= kProducts; ++i) {
                    Product p;
                    p.name = QStringLiteral("Product %1").arg(i);
                    p.price = 10 + i % 500;
                    p.trackStock = i % 5 != 0;
                    p.stockQty = 1000000;
                    p.id = tx.insert(QStringLiteral("products"), Row{{"name", p.name},
                                                                     {"price", p.price},
                                                                     {"stock_qty", *p.stockQty},
                                                                     {"track_stock", p.trackStock},
                                                                     {"created_at", kAt},
                                                                     {"updated_at", kAt}});
                    out.append(p);
                }
            });
            return out;
        }));
        CartController& cart = container->read(cartProvider);
        cart.setBillSender({});  // no WhatsApp service in a benchmark
    }
    CartController& cart() { return container->read(cartProvider); }
    void fill(int lines, int from) {
        for (int i = 0; i < lines; ++i) cart().addProduct(products[(from + i * 37) % kProducts], 1 + i % 3);
    }
};

std::unique_ptr<Shop> theShop;

Shop& shop() {
    if (!theShop) theShop = std::make_unique<Shop>();
    return *theShop;
}

void BM_Checkout(benchmark::State& state) {
    Shop& s = shop();
    int from = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.fill(kBillLines, from += 101);
        state.ResumeTiming();
        benchmark::DoNotOptimize(benchWait(s.cart().checkout(PaymentMethod::cash, 0, 1e9, 0)));
    }
}

// The raw writer of the shop's connection, made and used on the database thread.
std::unique_ptr<RawBill> theRawBill;

// The same bill, built from the same cart, written raw on the same thread.
void BM_RawBill(benchmark::State& state) {
    Shop& s = shop();
    AppDatabase& db = s.container->database();
    int from = 0;
    static sqlite3_int64 seq = 900000;
    for (auto _ : state) {
        state.PauseTiming();
        s.fill(kBillLines, from += 101);
        const Sale draft = s.cart().draftSale(PaymentMethod::cash, 0, 1e9, 0);
        s.cart().clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(benchWait(db.run([draft](Executor& ex) {
            if (!theRawBill) theRawBill.reset(new RawBill{ex.handle()});
            return qint64(theRawBill->write(draft, ++seq, "2025-01-05T09:05:00.000"));
        })));
    }
}

void BM_AddTo300LineCart(benchmark::State& state) {
    Shop& s = shop();
    s.cart().clear();
    s.fill(kCartLines, 7);
    const Product extra = s.products[kProducts - 1];
    for (auto _ : state) {
        s.cart().addProduct(extra);
        state.PauseTiming();
        s.cart().remove(QStringLiteral("p%1").arg(*extra.id));
        state.ResumeTiming();
    }
    s.cart().clear();
}

// What an add does, on a plain list: build the line, copy the list, scan the keys, append.
void BM_RawAddTo300Lines(benchmark::State& state) {
    Shop& s = shop();
    s.cart().clear();
    s.fill(kCartLines, 7);
    const QList<CartLine> base = s.cart().state().lines;
    s.cart().clear();
    const Product extra = s.products[kProducts - 1];
    for (auto _ : state) {
        const CartLine line = CartLine::fromProduct(extra, PriceList::retail, 1, 5);
        QList<CartLine> lines = base;
        const QString key = line.key();
        qsizetype found = -1;
        for (qsizetype i = 0; i < lines.size() && found < 0; ++i)
            if (lines[i].key() == key) found = i;
        if (found < 0) lines.append(line);
        benchmark::DoNotOptimize(lines);
    }
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_Checkout", "BM_RawBill", ours, raw))
        std::printf("checkout / raw bill write, 40-line bill: %.2f (%.0f us vs %.0f us; goal within 1.2)\n",
                    ours / raw, ours, raw);
    if (reporter.ratio("BM_AddTo300LineCart", "BM_RawAddTo300Lines", ours, raw))
        std::printf("add to a 300-line cart: %.1f us (goal under 1000 us), plain list %.1f us, ratio %.2f\n", ours,
                    raw, ours / raw);
    std::fflush(stdout);
    if (theShop) benchWait(theShop->container->database().run([](Executor&) {
        theRawBill.reset();
        return 0;
    }));
    theShop.reset();  // the database thread stops while the application still stands
}


ZARVEL_BENCHMARK(cart_checkout, BM_Checkout)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3);
ZARVEL_BENCHMARK(cart_checkout, BM_RawBill)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3);
ZARVEL_BENCHMARK(cart_checkout, BM_AddTo300LineCart)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3);
ZARVEL_BENCHMARK(cart_checkout, BM_RawAddTo300Lines)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3);

ZARVEL_BENCH_PROGRAM(cart_checkout, {.interleaved = true, .before = [] { shop(); }, .after = summary});

}  // namespace bench_cart_checkout
