// The return editor of a 200-line bill with 50 earlier returns, in a 1400 x 900 window.
// "Open" times the editor pushed to its page drawn: the bill's lines, earlier returns,
// products and customer read on the database thread, the page built and painted (goal
// under 100 ms). Its raw baseline reads the same rows with SQLite's C API on its own
// connection and builds and paints the same 200 rows of stock Qt widgets (a name, a
// caption and a spin box each) in a scroll area. "Quantity" times one line's quantity
// changed to the totals, button and rows shown and the window painted (goal under 16
// ms), against the same totals worked out by ReturnMath::fromBill, one label set and the
// same window painted; both sides first carry out the layout requests they posted, as the
// event loop does before it paints. Repetitions run in random order; ratios are of medians.

#include "bench_main.h"
#include "bench_wait.h"
#include "data/db/app_database.h"
#include "data/models/app_settings.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "platform/system_appearance.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "raw_sqlite.h"
#include "screens/returns/return_editor_screen.h"
#include "screens/returns/return_lines.h"
#include "settings/settings_controller.h"
#include "theme/z_theme.h"
#include "ui/components/z_button.h"
#include "ui/layout/z_navigator.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace bench_ui_return_editor {

constexpr int kLines = 200;
constexpr int kEarlier = 50;

// A shop with one customer, 200 products and one bill of a line of each, 50 returns of
// one piece of four lines each already taken against it.
struct EditorShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<ZNavigator> nav;
    Sale bill;
    sqlite3* raw = nullptr;

    EditorShop() {
        container = std::make_unique<ProviderContainer>(dir.path());
        bill = benchWait(container->database().run([](Executor& ex) {
            Customer c;
            c.name = QStringLiteral("Kavya");
            c.phone = QStringLiteral("9876543210");
            const qint64 customerId = CustomerRepository::save(ex, c);
            Sale draft;
            draft.customerId = customerId;
            draft.customerName = c.name;
            const QString at = QStringLiteral("2025-01-05T09:05:00.000");
            for (int i = 0; i < kLines; ++i) {
                SaleItem it;
                it.productId = ex.insert(QStringLiteral("products"), Row{{"name", QStringLiteral("Product %1").arg(i + 1)},
                                                                         {"price", 10.0 + i},
                                                                         {"stock_qty", 1000.0},
                                                                         {"track_stock", i % 3 != 0},
                                                                         {"created_at", at},
                                                                         {"updated_at", at}});
                it.name = QStringLiteral("Product %1").arg(i + 1);
                it.unitPrice = 10.0 + i;
                it.qty = 60;
                it.lineTotal = it.unitPrice * it.qty;
                draft.items << it;
                draft.subtotal += it.lineTotal;
            }
            draft.total = draft.subtotal;
            draft.paidAmount = draft.total;
            draft.itemsCount = kLines;
            const Sale saved = SalesRepository::create(ex, draft, QStringLiteral("INV-"));
            AppSettings plain;
            plain.roundOffTotals = false;
            for (int r = 0; r < kEarlier; ++r) {
                SaleReturn ret;
                ret.saleId = saved.id;
                for (int k = 0; k < 4; ++k) {
                    SaleReturnItem line;
                    line.saleLine = (r * 4 + k) % kLines;
                    line.qty = 1;
                    ret.items << line;
                }
                ReturnRepository::create(ex, ret, plain);
            }
            return saved;
        }));
        rawCheck(sqlite3_open_v2((dir.path() + QStringLiteral("/zarvel.db")).toUtf8().constData(), &raw,
                                 SQLITE_OPEN_READONLY, nullptr),
                 raw);
        nav = std::make_unique<ZNavigator>(new QWidget);
        nav->resize(1400, 900);
        nav->show();
    }
    ~EditorShop() {
        nav.reset();
        sqlite3_close(raw);
    }
    void popAll() {
        while (nav->canPop()) nav->pop();
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<EditorShop> theShop;
EditorShop& shop() {
    if (!theShop) theShop = std::make_unique<EditorShop>();
    return *theShop;
}

bool editorDrawn(ReturnEditorScreen* e) {
    return e->billLines().size() == kLines && e->bottomButton() && !e->bottomButton()->label().isEmpty();
}

ReturnEditorScreen* openEditor(EditorShop& s) {
    auto* e = new ReturnEditorScreen(*s.container, s.bill);
    s.nav->push(e);
    QDeadlineTimer deadline(60000);
    while (!editorDrawn(e) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    QCoreApplication::processEvents();
    s.nav->repaint();
    return e;
}

void BM_OpenEditor(benchmark::State& state) {
    EditorShop& s = shop();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ReturnEditorScreen* e = openEditor(s);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!editorDrawn(e)) state.SkipWithError("the editor did not draw its lines");
        s.popAll();
    }
}

// The same reads stepped raw, and the same rows of stock widgets built and painted.
void BM_OpenRaw(benchmark::State& state) {
    EditorShop& s = shop();
    const std::string billId = std::to_string(*s.bill.id);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double returned = 0;
        {
            RawStatement lines(s.raw, "SELECT ri.sale_line, SUM(ri.qty) FROM return_items ri JOIN returns r ON r.id = "
                                      "ri.return_id WHERE r.sale_id = " + billId +
                                          " AND r.status != 'void' AND ri.sale_line IS NOT NULL GROUP BY ri.sale_line");
            while (sqlite3_step(lines.st) == SQLITE_ROW) returned += sqlite3_column_double(lines.st, 1);
            RawStatement returns(s.raw, "SELECT * FROM returns WHERE sale_id = " + billId + " ORDER BY created_at, id");
            while (sqlite3_step(returns.st) == SQLITE_ROW) {
                RawStatement items(s.raw, "SELECT * FROM return_items WHERE return_id = " +
                                              std::to_string(sqlite3_column_int64(returns.st, 0)) + " ORDER BY id");
                while (sqlite3_step(items.st) == SQLITE_ROW) returned += sqlite3_column_double(items.st, 0);
            }
            RawStatement products(s.raw, "SELECT * FROM products WHERE id IN (SELECT product_id FROM sale_items WHERE "
                                         "sale_id = " + billId + ")");
            while (sqlite3_step(products.st) == SQLITE_ROW) returned += sqlite3_column_double(products.st, 0);
            RawStatement customer(s.raw, "SELECT * FROM customers WHERE id = " + std::to_string(*s.bill.customerId));
            while (sqlite3_step(customer.st) == SQLITE_ROW) returned += 1;
        }
        benchmark::DoNotOptimize(returned);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        for (const SaleItem& it : s.bill.items) {
            auto* row = new QWidget;
            auto* l = new QHBoxLayout(row);
            auto* texts = new QVBoxLayout;
            texts->addWidget(new QLabel(it.name));
            texts->addWidget(new QLabel(QStringLiteral("₹%1 each · sold %2").arg(it.unitPrice).arg(it.qty)));
            l->addLayout(texts, 1);
            auto* spin = new QSpinBox;
            spin->setRange(0, int(it.qty));
            l->addWidget(spin);
            column->addWidget(row);
        }
        scroll->setWidget(body);
        s.nav->push(scroll);
        QCoreApplication::processEvents();
        s.nav->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        s.popAll();
    }
}

void BM_QtyChange(benchmark::State& state) {
    EditorShop& s = shop();
    ReturnEditorScreen* e = openEditor(s);
    int i = 0;
    for (auto _ : state) {
        const int line = (i * 7) % kLines;
        const double qty = e->state().qtyOf(line) > 0 ? 0 : 1;
        ++i;
        QElapsedTimer timer;
        timer.start();
        e->setQty(line, qty);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        s.nav->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    s.popAll();
}

// The totals of the same change by ReturnMath, one label set, the same window painted.
void BM_QtyRaw(benchmark::State& state) {
    EditorShop& s = shop();
    ReturnEditorScreen* e = openEditor(s);
    auto* label = e->findChild<ZButton*>(QStringLiteral("returnSave"));
    ReturnMath::Wanted wanted;
    const bool roundOff = s.container->read(settingsProvider).state().roundOffTotals;
    int i = 0;
    for (auto _ : state) {
        const int line = (i * 7) % kLines;
        ++i;
        QElapsedTimer timer;
        timer.start();
        if (wanted.contains(line))
            wanted.remove(line);
        else
            wanted.insert(line, 1);
        const SaleTotals t = ReturnMath::fromBill(s.bill, e->state().lines(), wanted, roundOff, e->state().before());
        label->setLabel(QStringLiteral("Give back %1").arg(t.total));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        s.nav->repaint();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    s.popAll();
}

void timed(zarvel_bench::Bench* b, int iterations) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations)->Repetitions(3);
}

ZARVEL_BENCHMARK(ui_return_editor, BM_OpenEditor)->Apply([](zarvel_bench::Bench* b) { timed(b, 10); });
ZARVEL_BENCHMARK(ui_return_editor, BM_OpenRaw)->Apply([](zarvel_bench::Bench* b) { timed(b, 10); });
ZARVEL_BENCHMARK(ui_return_editor, BM_QtyChange)->Apply([](zarvel_bench::Bench* b) { timed(b, 50); });
ZARVEL_BENCHMARK(ui_return_editor, BM_QtyRaw)->Apply([](zarvel_bench::Bench* b) { timed(b, 50); });

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    ZTheme::install();
    SystemAppearance::setAnimationsOffOverride(true);
    shop();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_OpenEditor", "BM_OpenRaw", ours, raw))
        std::printf("Editor of a 200-line bill with 50 returns opened and drawn: %.1f ms (raw %.1f ms, ratio %.2f); "
                    "goal 100 ms %s\n",
                    ours, raw, ours / raw, ours < 100 ? "met" : "missed");
    if (reporter.ratio("BM_QtyChange", "BM_QtyRaw", ours, raw))
        std::printf("A quantity change to its totals drawn: %.2f ms (raw %.2f ms, ratio %.2f); goal 16 ms %s\n", ours, raw,
                    ours / raw, ours < 16 ? "met" : "missed");
    theShop.reset();
}


ZARVEL_BENCH_PROGRAM(ui_return_editor, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_return_editor
