// The Complete key on the payment page to the sale-complete page's first frame (the end of
// the event loop's paint that first shows it), with no printer, for carts of 10 and 100
// lines on a shop of 100,000 products and 200,000 bills (goal:
// 10 lines under 100 ms), 30 bills one after another, each beside the same bill written
// raw (raw_bill.h) on a database thread of its own over a page-for-page copy of the shop,
// which side goes first alternating, the payment page painted before either. Goal for 100
// lines: within 2x the raw write. The bills come at a cashier's pace (each begun once the
// last one's aftermath, the reads its writes queued, is done) and back to back (begun at
// once), which shows what that aftermath costs the next bill.
// The receipt preview fills in after the page's first frame: the time to its frame is printed apart.
// The fixed parts are timed alone too: an empty task's trip to the database thread and back,
// and the page of a bill already saved built, shown and first painted (its construction apart).

#include "bench_alternate.h"
#include "bench_events.h"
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
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
    QTemporaryDir rawDir;
    std::unique_ptr<AppDatabase> rawDatabase;  // the raw side's copy of the shop
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ZNavigator> nav;

    Counter() {
        const QString rawFile = QDir(rawDir.path()).filePath(QString::fromLatin1(AppDatabase::fileName));
        copyDatabase(generated.ex->handle(), rawFile.toStdString());
        rawDatabase = std::make_unique<AppDatabase>(rawFile);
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
        benchWait(container->database().run([](Executor&) { return 0; }));  // the files opened before any timing
        benchWait(rawDatabase->run([](Executor&) { return 0; }));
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

// The raw writer of the copy's connection, made and used on its database thread.
std::unique_ptr<RawBill> theRawBill;

// Pops every page the bill opened and deletes them: pages popped here, outside any event
// handler, are not deleted by processEvents alone (no event loop runs them), and pages
// piling up would slow every later bill.
void popAll(Counter& c) {
    while (c.nav->canPop()) c.nav->pop();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lets the last bill's aftermath end, as it does while a cashier rings up the next bill:
// the writes delivered, the reads they queued done and their results taken in.
void settle(Counter& c) {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        benchWait(c.container->database().runWhenFree([](Executor&) { return 0; }));
    }
    QCoreApplication::processEvents();
}

// Args: the cart's lines; 1 for a cashier's pace, 0 for bills back to back.
void BM_CompleteKey(benchmark::State& state) {
    Counter& c = counter();
    const int lines = int(state.range(0));
    const bool paced = state.range(1) != 0;
    int from = paced ? 0 : 20000;
    static sqlite3_int64 seq = SalesShopSize::kBills;
    double previewMs = 0;
    Sale draft;
    CheckoutScreen* page = nullptr;
    alternateMeasured(
        state,
        [&] {
            c.fill(lines, from += 101);
            draft = c.cart().draftSale(PaymentMethod::cash, 0, 1e9, 0);
            page = new CheckoutScreen(*c.container);
            c.nav->push(page);
            // The payment page on screen, as the cashier sees it before the key.
            QCoreApplication::processEvents();
            page->repaint();
            if (paced) settle(c);
        },
        [&] {
            QLineEdit* cash = page->findChild<ZTextField*>(QStringLiteral("cashField"))->lineEdit();
            // The page's first frame: the end of the window's update that first paints it.
            AreaPainted frame;
            frame.arm([&c](QWidget* w) {
                auto* shown = qobject_cast<SaleCompleteScreen*>(c.nav->top());
                return shown && (w == shown || shown->isAncestorOf(w));
            });
            QElapsedTimer timer;
            timer.start();
            const auto pressed = std::chrono::steady_clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(cash, &press);
            QDeadlineTimer deadline(60000);
            while (!frame.frameOut && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
            if (!frame.frameOut) throw std::runtime_error("the sale-complete page was not painted");
            const double ms = std::chrono::duration<double, std::milli>(frame.frameOutAt - pressed).count();
            // The receipt preview fills in after that frame: the time to its own frame, apart.
            while (!c.nav->top()->findChild<ReceiptPreview*>() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
            c.nav->top()->repaint();
            previewMs += double(timer.nsecsElapsed()) / 1e6;
            popAll(c);
            if (paced) settle(c);
            return ms;
        },
        [&] {
            QElapsedTimer timer;
            timer.start();
            benchmark::DoNotOptimize(benchWait(c.rawDatabase->run([draft](Executor& ex) {
                if (!theRawBill) theRawBill.reset(new RawBill{ex.handle()});
                return qint64(theRawBill->write(draft, ++seq, SalesShopSize::kAt));
            })));
            return double(timer.nsecsElapsed()) / 1e6;
        });
    previewTimes[lines].push_back(previewMs / double(state.iterations()));
    state.SetLabel(paced ? "a cashier's pace" : "back to back");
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
        popAll(c);
    }
    pageBuildTimes[lines].push_back(buildMs / double(state.iterations()));
}

void timedCarts(zarvel_bench::Bench* b) {
    b->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30)->Repetitions(3);
}

ZARVEL_BENCHMARK(ui_checkout_complete, BM_CompleteKey)
    ->ArgsProduct({{10, 100}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);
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
    const auto counter = [&](const std::string& name) {
        const auto it = reporter.counters.find(name);
        return it == reporter.counters.end() ? 0.0 : it->second;
    };
    for (const char* lines : {"10", "100"}) {
        const bool ten = std::string(lines) == "10";
        for (const char* paced : {"1", "0"}) {
            const std::string name = std::string("BM_CompleteKey/") + lines + "/" + paced + ".";
            const double ours = counter(name + "ours_ms"), raw = counter(name + "raw_ms"), ratio = counter(name + "ratio");
            if (raw <= 0) continue;
            std::printf("Complete key to the sale-complete page, %s lines, %s: %.1f ms (raw bill write %.1f ms, ratio "
                        "%.2f)%s\n",
                        lines, *paced == '1' ? "a cashier's pace" : "back to back", ours, raw, ratio,
                        ten ? (ours < 100 ? "; goal 100 ms met" : "; goal 100 ms missed")
                            : (ratio <= 2 ? "; goal 2x met" : "; goal 2x missed"));
        }
        if (std::vector<double> times = previewTimes[std::atoi(lines)]; !times.empty()) {
            std::nth_element(times.begin(), times.begin() + qsizetype(times.size() / 2), times.end());
            std::printf("  its receipt preview filled in and painted after %.1f ms\n", times[times.size() / 2]);
        }
        if (std::vector<double> built = pageBuildTimes[std::atoi(lines)];
            !built.empty() && reporter.times.count(std::string("BM_PageAlone/") + lines)) {
            const double page = reporter.times.at(std::string("BM_PageAlone/") + lines);
            std::nth_element(built.begin(), built.begin() + qsizetype(built.size() / 2), built.end());
            const double build = built[built.size() / 2];
            std::printf("  the page alone (a saved bill): %.1f ms, of it built and pushed %.1f ms, first frame %.1f ms\n",
                        page, build, page - build);
        }
    }
    double trip = 0, unused = 0;
    if (reporter.ratio("BM_DatabaseTrip", "BM_DatabaseTrip", trip, unused))
        std::printf("An empty task's trip to the database thread and back: %.2f ms\n", trip);
    if (theCounter) benchWait(theCounter->rawDatabase->run([](Executor&) {
        theRawBill.reset();
        return 0;
    }));
    theCounter.reset();
}


ZARVEL_BENCH_PROGRAM(ui_checkout_complete, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_checkout_complete
