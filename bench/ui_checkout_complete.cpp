// The Complete key on the payment page to the sale-complete page shown, with no printer,
// for carts of 10 and 100 lines on a shop of 100,000 products and 200,000 bills (goal:
// 10 lines under 100 ms), beside the same bill written raw (raw_bill.h) on the same
// database thread, the two alternating in one run. Goal for 100 lines: within 2x the raw write.
// The receipt preview fills in after the page's first frame: the time to its frame is printed apart.
// The fixed parts are timed alone too: an empty task's trip to the database thread and back,
// and the page of a bill already saved built, shown and first painted (its construction apart).

#include "bench_main.h"
#include "bench_wait.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/models/printer_settings.h"
#include "data/db/executor.h"
#include "data/repositories/sales_repository.h"
#include "platform/system_appearance.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "raw_bill.h"
#include "sales_shop.h"
#include "screens/checkout/checkout_screen.h"
#include "screens/checkout/sale_complete_screen.h"
#include "widgets/bill_view.h"
#include "settings/settings_controller.h"
#include "theme/z_theme.h"
#include "ui/components/z_field.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bench_ui_checkout_complete {

// The generated shop opened by the app, with its settings and cart.
struct Counter {
    SalesShop generated;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ZNavigator> nav;

    Counter() {
        generated.ex.reset();  // the app opens the file itself
        container = std::make_unique<ProviderContainer>(generated.dir.path());
        benchWait(container->read(settingsProvider).update([](const AppSettings& s) {
            AppSettings next = s;
            next.confirmBeforeSave = false;
            return next;
        }));
        PrinterSettings printer = container->read(printerSettingsProvider).state();
        printer.printMode = PrintMode::auto_;  // auto, but no printer chosen: nothing prints
        printer.printerAddress.reset();
        printer.link = PrinterLink::network;
        container->read(printerSettingsProvider).save(printer);
        cart().setBillSender({});  // no WhatsApp service in a benchmark
        benchWait(container->database().run([](Executor&) { return 0; }));  // the file opened before any timing
        nav = std::make_unique<ZNavigator>(new QWidget);
        nav->resize(1400, 900);
        nav->show();
    }
    CartController& cart() { return container->read(cartProvider); }
    void fill(int lines, int from) {
        for (int i = 0; i < lines; ++i) {
            Product p;
            p.id = 1 + (from + i * 37) % SalesShopSize::kProducts;
            p.name = QStringLiteral("Product %1").arg(*p.id);
            p.price = 10 + *p.id % 500;
            p.trackStock = *p.id % 5 != 0;
            p.stockQty = 1000;
            cart().addProduct(p, 1 + i % 3);
        }
    }
};

std::unique_ptr<Counter> theCounter;
// Per cart size, each repetition's mean time to the receipt preview's frame, in ms.
std::map<int, std::vector<double>> previewTimes;

Counter& counter() {
    if (!theCounter) theCounter = std::make_unique<Counter>();
    return *theCounter;
}

void BM_CompleteKey(benchmark::State& state) {
    Counter& c = counter();
    int from = 0;
    double previewMs = 0;
    for (auto _ : state) {
        c.fill(int(state.range(0)), from += 101);
        auto* page = new CheckoutScreen(*c.container);
        c.nav->push(page);
        QCoreApplication::processEvents();
        QLineEdit* cash = page->findChild<ZTextField*>(QStringLiteral("cashField"))->lineEdit();
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(cash, &press);
        QDeadlineTimer deadline(60000);
        while (!qobject_cast<SaleCompleteScreen*>(c.nav->top()) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        c.nav->top()->repaint();  // its first frame
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!qobject_cast<SaleCompleteScreen*>(c.nav->top())) state.SkipWithError("the sale-complete page did not open");
        // The receipt preview fills in after that frame: the time to its own frame, apart.
        while (!c.nav->top()->findChild<ReceiptPreview*>() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        c.nav->top()->repaint();
        previewMs += double(timer.nsecsElapsed()) / 1e6;
        while (c.nav->canPop()) c.nav->pop();
        QCoreApplication::processEvents();
    }
    previewTimes[int(state.range(0))].push_back(previewMs / double(state.iterations()));
}

// The raw writer of the shop's connection, made and used on the database thread.
std::unique_ptr<RawBill> theRawBill;

// The bill the same cart gives, written raw on the same thread.
void BM_RawBill(benchmark::State& state) {
    Counter& c = counter();
    AppDatabase& db = c.container->database();
    int from = 50000;
    static sqlite3_int64 seq = 900000;
    for (auto _ : state) {
        c.fill(int(state.range(0)), from += 101);
        const Sale draft = c.cart().draftSale(PaymentMethod::cash, 0, 1e9, 0);
        c.cart().clear();
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(benchWait(db.run([draft](Executor& ex) {
            if (!theRawBill) theRawBill.reset(new RawBill{ex.handle()});
            return qint64(theRawBill->write(draft, ++seq, SalesShopSize::kAt));
        })));
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// An empty task's trip: queued to the database thread, its result back on the UI thread
// through the event loop, as the save's result comes back.
void BM_DatabaseTrip(benchmark::State& state) {
    Counter& c = counter();
    AppDatabase& db = c.container->database();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bool back = false;
        whenDone(c.nav.get(), db.run([](Executor&) { return 0; }), [&back](const QFuture<int>&) { back = true; });
        QDeadlineTimer deadline(60000);
        while (!back && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// Per cart size, each repetition's mean time to build and push the page alone, in ms.
std::map<int, std::vector<double>> pageBuildTimes;

// The sale-complete page of a bill of that size saved before: built, pushed and first painted.
void BM_PageAlone(benchmark::State& state) {
    Counter& c = counter();
    const int lines = int(state.range(0));
    c.fill(lines, 70000 + lines);
    const Sale draft = c.cart().draftSale(PaymentMethod::cash, 0, 1e9, 0);
    c.cart().clear();
    const Sale sale = benchWait(c.container->database().run(
        [draft](Executor& ex) { return SalesRepository::create(ex, draft, QStringLiteral("INV-")); }));
    SaleOutcome outcome;
    outcome.sale = sale;
    double buildMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        c.nav->push(new SaleCompleteScreen(*c.container, outcome));
        buildMs += double(timer.nsecsElapsed()) / 1e6;
        c.nav->top()->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        while (c.nav->canPop()) c.nav->pop();
        QCoreApplication::processEvents();
    }
    pageBuildTimes[lines].push_back(buildMs / double(state.iterations()));
}

void timedCarts(benchmark::internal::Benchmark* b) {
    b->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30)->Repetitions(3);
}

ZARVEL_BENCHMARK(ui_checkout_complete, BM_CompleteKey)->Apply(timedCarts);
ZARVEL_BENCHMARK(ui_checkout_complete, BM_RawBill)->Apply(timedCarts);
ZARVEL_BENCHMARK(ui_checkout_complete, BM_PageAlone)->Apply(timedCarts);
ZARVEL_BENCHMARK(ui_checkout_complete, BM_DatabaseTrip)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30)
    ->Repetitions(3);

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    ZTheme::install();
    SystemAppearance::setAnimationsOffOverride(true);
    counter();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    for (const char* lines : {"10", "100"}) {
        double ours = 0, raw = 0;
        if (!reporter.ratio(std::string("BM_CompleteKey/") + lines, std::string("BM_RawBill/") + lines, ours, raw))
            continue;
        const bool ten = std::string(lines) == "10";
        std::printf("Complete key to the sale-complete page, %s lines: %.1f ms (raw bill write %.1f ms, ratio %.2f)%s\n",
                    lines, ours, raw, ours / raw,
                    ten ? (ours < 100 ? "; goal 100 ms met" : "; goal 100 ms missed")
                        : (ours / raw <= 2 ? "; goal 2x met" : "; goal 2x missed"));
        if (std::vector<double> times = previewTimes[std::atoi(lines)]; !times.empty()) {
            std::nth_element(times.begin(), times.begin() + qsizetype(times.size() / 2), times.end());
            std::printf("  its receipt preview filled in and painted after %.1f ms\n", times[times.size() / 2]);
        }
        double page = 0;
        if (std::vector<double> built = pageBuildTimes[std::atoi(lines)];
            !built.empty() && reporter.ratio(std::string("BM_PageAlone/") + lines, std::string("BM_RawBill/") + lines, page, raw)) {
            std::nth_element(built.begin(), built.begin() + qsizetype(built.size() / 2), built.end());
            const double build = built[built.size() / 2];
            std::printf("  the page alone (a saved bill): %.1f ms, of it built and pushed %.1f ms, first frame %.1f ms\n",
                        page, build, page - build);
        }
    }
    double trip = 0, unused = 0;
    if (reporter.ratio("BM_DatabaseTrip", "BM_DatabaseTrip", trip, unused))
        std::printf("An empty task's trip to the database thread and back: %.2f ms\n", trip);
    if (theCounter) benchWait(theCounter->container->database().run([](Executor&) {
        theRawBill.reset();
        return 0;
    }));
    theCounter.reset();
}


ZARVEL_BENCH_PROGRAM(ui_checkout_complete, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_checkout_complete
