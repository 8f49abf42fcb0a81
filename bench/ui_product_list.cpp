// The product list of a shop of 100,000 products, and product photos made small.
//
// Opening the list: a new view over the shop's count and first page of 50 (read on the
// database thread through the providers, as a screen does) until its first rows are
// painted. The raw baseline does the same work inline: the same count and page queries
// stepped on SQLite's C API, the rows' texts made and the same rows painted by the same
// delegate at the same size. Goal: first rows painted under 50 ms.
//
// A flick: from the top of the open list to its end in 24 frames 16 ms apart, easing
// out as a kinetic scroll does; printed is how many pages the list read. Goal: at most 3.
//
// Photos: a 4,000 × 3,000 JPEG made into a 56-px thumbnail's image (90 px wide) by the
// reduced decode, against decoding it whole and scaling it down. Goal: at least 4x faster.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "theme/z_theme.h"
#include "ui/components/z_list.h"
#include "utils/z_format.h"
#include "widgets/paged.h"
#include "widgets/product_thumb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace bench_ui_product_list {

const int kProducts = zarvel_bench::sized(100000, 1000);
constexpr int kRowHeight = 56;
constexpr QSize kViewSize(600, 800);
const char* const kAt = "2025-01-05T09:05:00.000";

// The shop, generated once per run into a temporary folder, and its provider container.
struct ListShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    QString photo;  // a 4,000 × 3,000 JPEG

    ListShop() {
        QElapsedTimer timer;
        timer.start();
        {
            auto ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            RawStatement product(db, "INSERT INTO products (uid, name, price, unit, stock_qty, track_stock, "
                                     "created_at, updated_at) VALUES (lower(hex(randomblob(16))), ?, ?, 'pc', ?, 1, ?, ?)");
            for (int i = 1; i <= kProducts; ++i) {
                char name[48];
                std::snprintf(name, sizeof name, "Product %06d %s", i, i % 3 ? "Rice 5kg" : "Sunflower Oil 1L");
                product.text(1, name);
                sqlite3_bind_double(product.st, 2, 10.0 + i % 500);
                sqlite3_bind_double(product.st, 3, double(i % 60));
                sqlite3_bind_text(product.st, 4, kAt, -1, SQLITE_STATIC);
                sqlite3_bind_text(product.st, 5, kAt, -1, SQLITE_STATIC);
                product.run();
                product.clear();
            }
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(0xF4, 0xA2, 0x61));
        g.setColorAt(1, QColor(0x26, 0x46, 0x53));
        p.fillRect(image.rect(), g);
        for (int i = 0; i < 60; ++i) {
            p.setBrush(QColor::fromHsv(i * 6, 160, 230));
            p.drawEllipse(QPointF(97 * i % 4000, 53 * i % 3000), 180, 180);
        }
        p.end();
        photo = QDir(dir.path()).filePath(QStringLiteral("photo.jpg"));
        image.save(photo, "JPG", 90);
        std::printf("generated %d products in %.1f s\n", kProducts, timer.elapsed() / 1000.0);
    }
};

// Made on first use; main() ends it while the application (and the database thread's
// event loop) still runs.
std::unique_ptr<ListShop>& listShopSlot() {
    static std::unique_ptr<ListShop> s;
    return s;
}

ListShop& listShop() {
    auto& s = listShopSlot();
    if (!s) s = std::make_unique<ListShop>();
    return *s;
}

// A new product list over the shop, sized and shown.
std::unique_ptr<PagedListView> openList() {
    auto view = std::make_unique<PagedListView>();
    view->setItemDelegate(new PagedRowDelegate(new ZListRowDelegate, kRowHeight, view.get()));
    view->setModel(productPagedModel(*listShop().container, {}, view.get()));
    view->resize(kViewSize);
    view->show();
    return view;
}

void BM_OpenList(benchmark::State& state) {
    QImage screen(kViewSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto view = openList();
        PagedListModel* model = view->pagedModel();
        spinUntil([model] { return model->rowCount() > 0 && model->isLoaded(0); });
        view->viewport()->render(&screen);
        benchmark::DoNotOptimize(screen.constBits());
    }
}

// The same count and page read raw, the same rows made and painted by the same delegate.
void BM_OpenListRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(QDir(listShop().dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)).toUtf8(), &db,
                             SQLITE_OPEN_READWRITE, nullptr),
             db);
    useShopPageCache(db);
    {
        RawStatement count(db, "SELECT count(*) AS c FROM (SELECT 1 FROM products WHERE is_active = 1 AND "
                               "parent_id IS NULL LIMIT 100000)");
        RawStatement page(db, "SELECT products.* FROM products WHERE is_active = 1 AND parent_id IS NULL "
                              "ORDER BY is_favourite DESC, name COLLATE NOCASE ASC, id ASC LIMIT 50");
        ZListRowDelegate delegate;
        QStyleOptionViewItem option;
        QImage screen(kViewSize, QImage::Format_ARGB32_Premultiplied);
        for (auto _ : state) {
            rawCheck(sqlite3_step(count.st), db);
            const int rows = sqlite3_column_int(count.st, 0);
            sqlite3_reset(count.st);
            int nameCol = -1, priceCol = -1, unitCol = -1, stockCol = -1;
            for (int c = 0; c < sqlite3_column_count(page.st); ++c) {
                const std::string n = sqlite3_column_name(page.st, c);
                if (n == "name") nameCol = c;
                if (n == "price") priceCol = c;
                if (n == "unit") unitCol = c;
                if (n == "stock_qty") stockCol = c;
            }
            QStandardItemModel model;
            while (sqlite3_step(page.st) == SQLITE_ROW) {
                auto* item = new QStandardItem(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, nameCol))));
                const QString unit = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, unitCol)));
                item->setData(ZFormat::money(sqlite3_column_double(page.st, priceCol)) + QStringLiteral(" / ") + unit,
                              ZListRowDelegate::SubtitleRole);
                item->setData(ZFormat::number(sqlite3_column_double(page.st, stockCol)) + QLatin1Char(' ') + unit,
                              ZListRowDelegate::TrailingRole);
                item->setData(QVariant::fromValue(ZIcon("inventory_2")), Qt::DecorationRole);
                model.appendRow(item);
            }
            sqlite3_reset(page.st);
            screen.fill(Qt::transparent);
            QPainter p(&screen);
            const int shown = std::min({rows, int(model.rowCount()), kViewSize.height() / kRowHeight + 1});
            for (int r = 0; r < shown; ++r) {
                option.rect = QRect(0, r * kRowHeight, kViewSize.width(), kRowHeight);
                delegate.paint(&p, option, model.index(r, 0));
            }
            p.end();
            benchmark::DoNotOptimize(screen.constBits());
        }
    }
    sqlite3_close(db);
}

void BM_ThumbDecode(benchmark::State& state) {
    const int width = ProductThumbs::decodeWidth(56, 1);
    for (auto _ : state) {
        const QImage image = ProductThumbs::decode(listShop().photo, width);
        if (image.width() != width) state.SkipWithError("the reduced decode gave another width");
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The whole photo decoded, then scaled to the same width.
void BM_FullDecodeThenScale(benchmark::State& state) {
    const int width = ProductThumbs::decodeWidth(56, 1);
    for (auto _ : state) {
        QImageReader reader(listShop().photo);
        const QImage image = reader.read().scaledToWidth(width, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(8)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_product_list, BM_OpenList)->Apply(timed);
ZARVEL_BENCHMARK(ui_product_list, BM_OpenListRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_product_list, BM_ThumbDecode)->Apply(timed);
ZARVEL_BENCHMARK(ui_product_list, BM_FullDecodeThenScale)->Apply(timed);

// Opens the list, flicks it from the top to the end and gives the pages read.
int flickReads() {
    auto reads = std::make_shared<std::map<int, int>>();
    ProviderContainer& c = *listShop().container;
    c.overrideCompute(productPageProvider, [reads](ProviderRef& ref, const PageKey<ProductQuery>& k) {
        ++(*reads)[k.page];
        ProductQuery q = k.q;
        q.limit = PageKey<ProductQuery>::size;
        q.offset = k.offset();
        return ref.watch(productRepositoryProvider).read([q](Executor& ex) { return ProductRepository::list(ex, q); });
    });
    int total = 0;
    {
        auto view = openList();
        PagedListModel* model = view->pagedModel();
        spinUntil([model] { return model->rowCount() > 0 && model->isLoaded(0); });
        QScrollBar* bar = view->verticalScrollBar();
        const int frames = 24;
        for (int f = 1; f <= frames; ++f) {
            const double t = double(f) / frames;
            bar->setValue(int(std::lround(bar->maximum() * (1 - std::pow(1 - t, 3)))));
            QElapsedTimer frame;
            frame.start();
            while (frame.elapsed() < 16) QCoreApplication::processEvents(QEventLoop::AllEvents, 4);
        }
        spinUntil([model] { return model->isLoaded(PagedListModel::pageOf(kProducts - 1)); });
        QElapsedTimer rest;
        rest.start();
        while (rest.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (const auto& [page, times] : *reads) total += times;
    }
    return total;
}

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    ZTheme::install();
    listShop();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_OpenList", "BM_OpenListRaw", ours, raw))
        std::printf("first rows of the product list painted: %.1f ms (goal under 50 ms); raw count, page and paint "
                    "%.1f ms, ratio %.2f\n",
                    ours, raw, ours / raw);
    if (reporter.ratio("BM_FullDecodeThenScale", "BM_ThumbDecode", ours, raw))
        std::printf("4000x3000 JPEG to a 56-px thumbnail: reduced decode %.1f ms, full decode then scale %.1f ms: "
                    "%.1fx faster (goal at least 4x)\n",
                    raw, ours, ours / raw);
    std::printf("a flick from top to end read %d pages, the first one included (goal at most 3)\n", flickReads());
    listShopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_product_list, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_product_list
