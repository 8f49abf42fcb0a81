// The labels screen over a shop of 100,000 products.
//
// Opening: a new labels screen in a window until its first product rows are painted (the
// count and the first page read on the database thread through the providers, as the
// screen does). The raw baseline steps the same count and page queries on SQLite's C API
// and paints the same rows (text, photo initials, stepper) at the same size. Goal: under
// 50 ms, the count plus at most two pages.
//
// A page of 50 at the start, the middle and the end: the repository's read on the database
// thread, against the same statement stepped raw (every column read). Goal: under 10 ms.
//
// The preview after a keystroke in the sticker's name: the text changes, the preview takes
// the new label and repaints; against painting the label (LabelPainter) onto an image of
// the size the preview paints. Goal: under 16 ms (one frame).
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "labels/label_layout.h"
#include "labels/label_printer.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "screens/labels/labels_screen.h"
#include "theme/z_theme.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_stepper.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/label_preview.h"
#include "widgets/product_thumb.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace bench_ui_labels_screen {

const int kProducts = zarvel_bench::sized(100000, 1000);
constexpr QSize kWindow(1000, 900);
constexpr int kRowHeight = 76;

struct LabelShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    LabelShop() {
        QElapsedTimer timer;
        timer.start();
        fillShop(dir, kProducts, 0, 0);
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated %d products in %.1f s\n", kProducts, timer.elapsed() / 1000.0);
    }
};

std::unique_ptr<LabelShop>& labelShopSlot() {
    static std::unique_ptr<LabelShop> s;
    return s;
}

LabelShop& labelShop() {
    auto& s = labelShopSlot();
    if (!s) s = std::make_unique<LabelShop>();
    return *s;
}

std::string dbPath() {
    return QDir(labelShop().dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)).toStdString();
}

// A labels screen shown in a window.
struct OpenScreen {
    std::unique_ptr<ZNavigator> window;
    LabelsScreen* screen = nullptr;

    OpenScreen() {
        // Nothing read before: the count and pages come from the database.
        ProviderContainer& c = *labelShop().container;
        c.invalidate(productTotalProvider);
        c.invalidate(productPageProvider);
        screen = new LabelsScreen(c);
        window = std::make_unique<ZNavigator>(screen);
        window->resize(kWindow);
        window->show();
    }
};

void BM_OpenScreen(benchmark::State& state) {
    QImage shot(kWindow, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        OpenScreen open;
        PagedRowModel<Product>* model = open.screen->model();
        spinUntil([model] { return model->rowCount() > 0 && model->isLoaded(0); });
        open.screen->list()->viewport()->render(&shot);
        benchmark::DoNotOptimize(shot.constBits());
    }
}

// The same count and first page stepped raw; the rows' texts made and painted as the
// screen's rows are: the list row, the photo's initials and the stepper.
void BM_OpenScreenRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    {
        RawStatement count(db, "SELECT count(*) AS c FROM (SELECT 1 FROM products WHERE is_active = 1 AND "
                               "parent_id IS NULL LIMIT 100000)");
        RawStatement page(db, "SELECT products.* FROM products WHERE is_active = 1 AND parent_id IS NULL "
                              "ORDER BY is_favourite DESC, name COLLATE NOCASE ASC, id ASC LIMIT 50");
        QImage shot(kWindow, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
            rawCheck(sqlite3_step(count.st), db);
            const int rows = sqlite3_column_int(count.st, 0);
            sqlite3_reset(count.st);
            int nameCol = -1, priceCol = -1, unitCol = -1, codeCol = -1;
            for (int c = 0; c < sqlite3_column_count(page.st); ++c) {
                const std::string n = sqlite3_column_name(page.st, c);
                if (n == "name") nameCol = c;
                if (n == "price") priceCol = c;
                if (n == "unit") unitCol = c;
                if (n == "barcode") codeCol = c;
            }
            QList<ZListRowSpec> specs;
            while (sqlite3_step(page.st) == SQLITE_ROW) {
                ZListRowSpec spec;
                spec.title = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, nameCol)));
                spec.subtitle = ZFormat::money(sqlite3_column_double(page.st, priceCol)) + QStringLiteral(" / ") +
                                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, unitCol))) +
                                QStringLiteral(" · ") +
                                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, codeCol)));
                spec.leading = QSizeF(40, 40);
                spec.trailing = ZStepper::sizeFor(QStringLiteral("0"));
                specs << spec;
            }
            sqlite3_reset(page.st);
            shot.fill(Qt::transparent);
            QPainter p(&shot);
            const ZColors& c = ZTheme::colors();
            const ZTextStyles t(c);
            ZStepperFace face;
            face.text = QStringLiteral("0");
            face.canLess = false;
            face.muted = true;
            const int shown = std::min({rows, int(specs.size()), kWindow.height() / kRowHeight + 1});
            for (int r = 0; r < shown; ++r) {
                const ZListRowLayout l = ZListRowLayout::of(specs[r], kWindow.width(), t);
                p.save();
                p.translate(0, r * kRowHeight);
                zPaintListRow(p, specs[r], l, c);
                ProductPhoto::paint(p, l.lead, specs[r].title, std::nullopt, 1.0);
                ZStepper::paint(p, l.trail, face, c);
                p.restore();
            }
            p.end();
            benchmark::DoNotOptimize(shot.constBits());
        }
    }
    sqlite3_close(db);
}

int pageAt(int which) { return which == 0 ? 0 : which == 1 ? kProducts / 100 : kProducts / 50 - 1; }

void BM_Page(benchmark::State& state) {
    AppDatabase& db = labelShop().container->database();
    const int page = pageAt(int(state.range(0)));
    for (auto _ : state) {
        ProductQuery q;
        q.limit = 50;
        q.offset = page * 50;
        QFuture<QList<Product>> read = db.run([q](Executor& ex) { return ProductRepository::list(ex, q); });
        spinUntil([&read] { return read.isFinished(); });
        const QList<Product> rows = read.result();
        if (rows.size() != 50) state.SkipWithError("a page of fewer than 50 products");
        benchmark::DoNotOptimize(rows.constData());
    }
}

void BM_PageRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    {
        const int page = pageAt(int(state.range(0)));
        std::vector<std::unique_ptr<RawStatement>> statements;
        statements.push_back(std::make_unique<RawStatement>(
            db, "SELECT products.* FROM products WHERE is_active = 1 AND parent_id IS NULL ORDER BY is_favourite DESC, "
                "name COLLATE NOCASE ASC, id ASC LIMIT 50 OFFSET " +
                    std::to_string(page * 50)));
        for (auto _ : state) benchmark::DoNotOptimize(stepAll(statements));
    }
    sqlite3_close(db);
}

// The open screen of the preview benchmarks, in custom-sticker mode.
std::unique_ptr<OpenScreen>& stickerScreen() {
    static std::unique_ptr<OpenScreen> s;
    if (!s) {
        s = std::make_unique<OpenScreen>();
        spinUntil([] { return s->screen->isLoaded(); });
        s->screen->setMode(1);
        QCoreApplication::processEvents();
    }
    return s;
}

void BM_PreviewKeystroke(benchmark::State& state) {
    OpenScreen& open = *stickerScreen();
    QLineEdit* name = open.screen->findChild<ZTextField*>(QStringLiteral("stickerName"))->lineEdit();
    LabelPreview* preview = open.screen->preview();
    name->setText(QStringLiteral("Halwa 250 g"));
    bool add = true;
    for (auto _ : state) {
        if (add)
            name->insert(QStringLiteral("a"));
        else
            name->backspace();
        add = !add;
        preview->repaint();
    }
}

// The same label painted by LabelPainter onto an image of the size the preview paints it.
void BM_PreviewPaintRaw(benchmark::State& state) {
    OpenScreen& open = *stickerScreen();
    LabelPreview* preview = open.screen->preview();
    const QSize canvas = preview->canvas();
    const QRectF target = preview->canvasRect();
    const LabelSettings settings = open.screen->settings();
    LabelItem item = open.screen->customItem();
    item.name = QStringLiteral("Halwa 250 g");
    QImage image(target.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    bool add = true;
    for (auto _ : state) {
        item.name = add ? QStringLiteral("Halwa 250 ga") : QStringLiteral("Halwa 250 g");
        add = !add;
        const LabelPainter painter(item, settings, QString());
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(target.width() / canvas.width(), target.height() / canvas.height());
        painter.paint(p, canvas.width(), canvas.height());
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(8)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_labels_screen, BM_OpenScreen)->Apply(timed);
ZARVEL_BENCHMARK(ui_labels_screen, BM_OpenScreenRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_labels_screen, BM_Page)->Arg(0)->Arg(1)->Arg(2)->Apply(timed);
ZARVEL_BENCHMARK(ui_labels_screen, BM_PageRaw)->Arg(0)->Arg(1)->Arg(2)->Apply(timed);
ZARVEL_BENCHMARK(ui_labels_screen, BM_PreviewKeystroke)->Apply(timed);
ZARVEL_BENCHMARK(ui_labels_screen, BM_PreviewPaintRaw)->Apply(timed);

// The statements the screen runs from opening to its first rows: the count and pages.
void countOpeningReads(int& counts, int& pages) {
    counts = pages = 0;
    ProviderContainer& c = *labelShop().container;
    std::vector<std::string> seen;
    auto log = [&seen](Executor& ex) {
        sqlite3_trace_v2(
            ex.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* to, void* stmt, void*) -> int {
                char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
                static_cast<std::vector<std::string>*>(to)->emplace_back(sql ? sql : "");
                sqlite3_free(sql);
                return 0;
            },
            &seen);
    };
    QFuture<void> on = c.database().run(log);
    spinUntil([&on] { return on.isFinished(); });
    {
        OpenScreen open;
        PagedRowModel<Product>* model = open.screen->model();
        spinUntil([model] { return model->rowCount() > 0 && model->isLoaded(0); });
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QFuture<void> off = c.database().run([](Executor& ex) { sqlite3_trace_v2(ex.handle(), 0, nullptr, nullptr); });
    spinUntil([&off] { return off.isFinished(); });
    for (const std::string& s : seen) {
        if (s.find("FROM products") == std::string::npos) continue;
        counts += s.find("count(") != std::string::npos;
        pages += s.find("LIMIT 50") != std::string::npos;
    }
}

void prepare() {
    ZTheme::install();
    labelShop();
}

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_OpenScreen", "BM_OpenScreenRaw", ours, raw))
        std::printf("labels screen to its first painted rows: %.1f ms (goal under 50 ms); raw count, page and paint "
                    "%.1f ms, ratio %.2f\n",
                    ours, raw, ours / raw);
    const char* where[] = {"start", "middle", "end"};
    for (int i = 0; i < 3; ++i) {
        const std::string arg = "/" + std::to_string(i);
        if (reporter.ratio("BM_Page" + arg, "BM_PageRaw" + arg, ours, raw))
            std::printf("a page of 50 at the %s: %.2f ms (goal under 10 ms); raw %.2f ms, ratio %.2f\n", where[i], ours,
                        raw, ours / raw);
    }
    if (reporter.ratio("BM_PreviewKeystroke", "BM_PreviewPaintRaw", ours, raw))
        std::printf("preview after a keystroke in the sticker name: %.2f ms (goal under 16 ms); LabelPainter onto an "
                    "image of the same size %.2f ms, ratio %.2f\n",
                    ours, raw, ours / raw);
    int counts = 0, pages = 0;
    countOpeningReads(counts, pages);
    std::printf("opening read the count %d time(s) and %d page(s) (goal: once, at most two)\n", counts, pages);
    stickerScreen().reset();
    labelShopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_labels_screen, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_labels_screen
