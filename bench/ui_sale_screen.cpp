// The new-sale screen on a shop of 100,000 products.
//
// Opening: a new screen in a 1400 x 900 window until its first page of tiles is painted
// (count and page read on the database thread through the providers). Raw baseline: the
// same count and page queries stepped on SQLite's C API, the rows made into products and
// the same tiles painted by the same view. Goal: under 150 ms.
//
// A keystroke: from the end of the debounce (its text typed and painted before) to the
// results painted in the window (the frame that shows them, through the window's backing
// store), for the searches a cashier
// types: "a", "ku", "umar 99" (text inside names), a whole barcode and a text that matches
// nothing, every tile drawn afresh (the view forgets the pictures it keeps between turns).
// The names cluster by brand, as a shop's do: every "Kumar ..." stands together in the list
// order, so a search whose matches lie in one brand crosses the brands before it. Raw
// baseline: the very statements the search ran (the same query), recorded once and stepped
// on SQLite's C API on a connection of its own, the rows made into products and shown the
// way a plain Qt window would: a line edit over the same view as large as the screen's, or
// a title, a line and a button when nothing matches, until its frame is painted. Each turn
// of both sides goes back to the whole list outside the timing. Goal: at most 1.5 times raw,
// and under 16 ms for a barcode and for a text that matches nothing.
//
// A frame: the 1400-px grid painted once in the middle of the list, every tile drawn
// afresh. Raw baseline: the same boxes, texts and initials drawn by plain QPainter
// calls. Goal: under 8 ms.
//
// A scan: a barcode entered in the search box until its line is in the bill. Raw
// baseline: the same product read by its barcode on SQLite's C API and its line built
// and appended to a plain list. Goal: under 20 ms.

#include "bench_events.h"
#include "bench_main.h"
#include "brand_shelf.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "providers/core_providers.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "screens/billing/sale_screen.h"
#include "theme/z_theme.h"
#include "ui/components/z_field.h"
#include "ui/layout/z_navigator.h"
#include "utils/futures.h"
#include "utils/z_format.h"
#include "widgets/product_thumb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace bench_ui_sale_screen {

constexpr int kProducts = 100000;
constexpr QSize kWindow(1400, 900);
// Brands, each a run of the list order, and what they make.
const char* const kBrands[] = {"Aashirvaad", "Amul",     "Ariel",   "Britannia", "Catch",    "Colgate", "Dabur",
                               "Eastern",    "Everest",  "Fortune", "Haldiram",  "Kumar",    "Kurkure", "Lays",
                               "Lijjat",     "Maggi",    "Milma",   "MTR",       "Nestle",   "Nirma",   "Parle",
                               "Patanjali",  "Pepsodent", "Saffola", "Sunfeast", "Surf",     "Tata",    "Vim"};
const char* const kItems[] = {"Atta 5kg",    "Salt 1kg",      "Matta Rice", "Sunflower Oil 1L", "Butter 100g",
                              "Biscuit",     "Sambar Powder", "Tea Dust",   "Chips",            "Soap"};
const char* const kMalayalam[] = {nullptr, "ഉപ്പ്", "മട്ട അരി", "സൂര്യകാന്തി എണ്ണ", nullptr, nullptr, "സാമ്പാർ പൊടി", "ചായപ്പൊടി", nullptr, nullptr};
const BrandShelf kShelf{kBrands, kItems, kMalayalam};

std::string barcodeOf(int i) { return BrandShelf::barcode(i); }

struct SaleShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    SaleShop() {
        QElapsedTimer timer;
        timer.start();
        {
            auto ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            kShelf.insert(db, kProducts);
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated %d products in %.1f s\n", kProducts, timer.elapsed() / 1000.0);
    }
    QString file() const { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
};

std::unique_ptr<SaleShop>& saleShopSlot() {
    static std::unique_ptr<SaleShop> s;
    return s;
}
SaleShop& saleShop() {
    auto& s = saleShopSlot();
    if (!s) s = std::make_unique<SaleShop>();
    return *s;
}

bool painted(SaleScreen* screen) {
    auto* m = screen->productsModel();
    return m && !screen->filterPending() && m->headRead();
}

// A screen open in its window with its first tiles read.
struct OpenScreen {
    std::unique_ptr<ZNavigator> nav;
    SaleScreen* screen;
    QImage image{kWindow, QImage::Format_ARGB32_Premultiplied};
    OpenScreen() : screen(new SaleScreen(*saleShop().container)) {
        nav = std::make_unique<ZNavigator>(screen);
        nav->resize(kWindow);
        nav->show();
        spinUntil([this] { return painted(screen); });
    }
    void paint() {
        screen->productsView()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
};

std::unique_ptr<OpenScreen>& openSlot() {
    static std::unique_ptr<OpenScreen> s;
    return s;
}
OpenScreen& open() {
    auto& s = openSlot();
    if (!s) s = std::make_unique<OpenScreen>();
    return *s;
}

// A model of `items` (of `total`) as they are, over in-memory count and page sources.
PagedRowModel<Product>* modelOf(QList<Product> items, int total, QObject* parent) {
    auto count = [total](QObject*, std::function<void(const AsyncValue<int>&)> on) {
        AsyncValue<int> v;
        v.setData(total);
        on(v);
        return ProviderSubscription();
    };
    auto page = [items = std::move(items)](QObject*, int, std::function<void(const AsyncValue<QList<Product>>&)> on) {
        AsyncValue<QList<Product>> v;
        v.setData(items);
        on(v);
        return ProviderSubscription();
    };
    return new PagedRowModel<Product>(count, page, [](const Product&, int) { return QVariant(); }, parent);
}

// A view showing `items` as they are.
struct PlainView {
    SaleProductsView view;
    QImage image{QSize(1000, 720), QImage::Format_ARGB32_Premultiplied};
    void show(QList<Product> items, int total) {
        auto* model = modelOf(std::move(items), total, &view);
        view.resize(image.size());
        view.setModel(model);
        view.viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        delete model;
    }
};

// Runs what the windows have to do now (a text typed, laid out and painted).
void settleWindows() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A bare window showing results the way a plain Qt app would: a line edit over the same
// view, or a title, a line and a button when nothing matches, in a window of its own with
// the view as large as the screen's.
struct BareWindow {
    QWidget window;
    QLineEdit* edit = new QLineEdit;
    QStackedWidget* area = new QStackedWidget;
    SaleProductsView* view = new SaleProductsView;
    QWidget* none = new QWidget;
    QLabel* noneTitle = new QLabel;
    PagedRowModel<Product>* model = nullptr;
    AreaPainted watch;

    explicit BareWindow(QSize viewSize) {
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(edit);
        view->setFixedSize(viewSize);
        auto* noneColumn = new QVBoxLayout(none);
        noneColumn->addStretch(1);
        noneColumn->addWidget(noneTitle, 0, Qt::AlignHCenter);
        noneColumn->addWidget(new QLabel(QStringLiteral("Try another name, or add it as a quick sale item.")), 0, Qt::AlignHCenter);
        noneColumn->addWidget(new QPushButton(QStringLiteral("Quick sale")), 0, Qt::AlignHCenter);
        noneColumn->addStretch(1);
        area->addWidget(view);
        area->addWidget(none);
        column->addWidget(area);
        window.show();
        spinUntil([this] { return window.isVisible(); });
    }
    // Types `text` and lets the window paint it.
    void type(const QString& text) {
        edit->setText(text);
        settleWindows();
    }
    // Puts `items` (of `total`) for the text typed in the view and waits for the window to show them.
    void show(const QString& text, QList<Product> items, int total) {
        PagedRowModel<Product>* old = model;
        model = modelOf(std::move(items), total, view);
        watch.arm(area, [] { return true; });
        view->setModel(model);
        delete old;
        if (total == 0) noneTitle->setText(QStringLiteral("Nothing matches \"") + text + QStringLiteral("\""));
        area->setCurrentWidget(total == 0 ? none : view);
        watch.wait();
    }
};

QList<Product> rawPage(sqlite3* db, RawStatement& page) {
    QList<Product> out;
    while (sqlite3_step(page.st) == SQLITE_ROW) {
        Product p;
        p.id = sqlite3_column_int64(page.st, 0);
        p.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, 1)));
        p.price = sqlite3_column_double(page.st, 2);
        p.unit = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(page.st, 3)));
        p.stockQty = sqlite3_column_double(page.st, 4);
        p.trackStock = sqlite3_column_int(page.st, 5) != 0;
        p.isFavourite = sqlite3_column_int(page.st, 6) != 0;
        out << p;
    }
    sqlite3_reset(page.st);
    (void)db;
    return out;
}

void BM_Open(benchmark::State& state) {
    QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto* screen = new SaleScreen(*saleShop().container);
        ZNavigator nav(screen);
        nav.resize(kWindow);
        nav.show();
        spinUntil([screen] { return painted(screen); });
        screen->productsView()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_OpenRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(saleShop().file().toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    {
        // The screen counts no further than a search does until its view nears the end.
        RawStatement count(db, "SELECT count(*) AS c FROM (SELECT 1 FROM products WHERE is_active = 1 AND "
                               "parent_id IS NULL LIMIT 1001)");
        RawStatement page(db, "SELECT id, name, price, unit, stock_qty, track_stock, is_favourite FROM products "
                              "WHERE is_active = 1 AND parent_id IS NULL "
                              "ORDER BY is_favourite DESC, name COLLATE NOCASE ASC, id ASC LIMIT 50");
        PlainView plain;
        for (auto _ : state) {
            rawCheck(sqlite3_step(count.st), db);
            const int rows = sqlite3_column_int(count.st, 0);
            sqlite3_reset(count.st);
            plain.show(rawPage(db, page), rows);
            state.PauseTiming();
            plain.view.forgetPictures();  // a new screen draws its tiles afresh
            state.ResumeTiming();
        }
    }
    sqlite3_close(db);
}

const char* const kSearches[] = {"a", "ku", "umar 99", "8900000042424", "zzzzq"};

// Types `text` into the open screen's search and times it from the end of the debounce
// (the text typed and painted before) to the results painted in the window; the search is
// cleared again outside the timing.
void typeEach(benchmark::State& state, OpenScreen& o, const QString& text) {
    AreaPainted watch;
    QWidget* area = o.screen->productsView()->parentWidget();
    const auto type = [&](const QString& t) {
        o.screen->searchField()->setText(t);
        settleWindows();
    };
    const auto search = [&] {
        watch.arm(area, [&] { return painted(o.screen); });
        o.screen->searchNow();
        watch.wait();
    };
    type(text);
    for (auto _ : state) {
        search();
        state.PauseTiming();
        type(QString());
        search();
        o.screen->productsView()->forgetPictures();  // the next results are drawn afresh
        type(text);
        state.ResumeTiming();
    }
}

// A bare window beside the open screen, its view as large as the screen's.
std::unique_ptr<BareWindow>& bareSlot() {
    static std::unique_ptr<BareWindow> w;
    return w;
}
BareWindow& bare() {
    auto& w = bareSlot();
    if (!w) w = std::make_unique<BareWindow>(open().screen->productsView()->size());
    return *w;
}

// Shows `items` found for `text` (typed before) in the bare window, timed; then its empty
// search, outside the timing, so that each turn changes the whole area as the screen's does,
// and `text` typed again for the next turn.
void bareTurn(benchmark::State& state, const QString& text, const QList<Product>& items, int total,
              const QList<Product>& all, int allTotal) {
    BareWindow& w = bare();
    w.show(text, items, total);
    state.PauseTiming();
    w.type(QString());
    w.show(QString(), all, allTotal);
    w.view->forgetPictures();
    w.type(text);
    state.ResumeTiming();
}

void BM_Keystroke(benchmark::State& state) { typeEach(state, open(), QString::fromUtf8(kSearches[state.range(0)])); }

// The screen's own share of a keystroke: the same turn with the search's head (its count and
// first page) already read, so that no trip to the database is made; against the same tiles
// painted by a bare view.
void BM_KeystrokeScreen(benchmark::State& state) {
    OpenScreen& o = open();
    const QString text = QString::fromUtf8(kSearches[state.range(0)]);
    ProviderContainer& shop = *saleShop().container;
    QHash<QString, ProductsHead> heads;
    {
        auto ex = AppDatabase::openFile(saleShop().file());
        for (const QString& t : {text, QString()}) heads.insert(t, ProductRepository::head(*ex, {.search = t, .limit = 50}));
    }
    shop.overrideCompute(productHeadProvider, [heads](ProviderRef&, const ProductQuery& q) { return readyFuture(heads.value(q.search)); });
    typeEach(state, o, text);
    shop.overrideCompute(productHeadProvider, {});
}

// The whole list's first page, as the empty search shows it.
const ProductsHead& allHead() {
    static const ProductsHead head = [] {
        auto ex = AppDatabase::openFile(saleShop().file());
        return ProductRepository::head(*ex, {.limit = 50, .shortCount = true});
    }();
    return head;
}

void BM_KeystrokeScreenRaw(benchmark::State& state) {
    const QString text = QString::fromUtf8(kSearches[state.range(0)]);
    ProductsHead head;
    {
        auto ex = AppDatabase::openFile(saleShop().file());
        head = ProductRepository::head(*ex, {.search = text, .limit = 50});
    }
    bare().type(text);
    for (auto _ : state) bareTurn(state, text, head.first, head.count, allHead().first, allHead().count);
}

// Products made of a page's rows as a raw statement gives them, every column the tile shows.
QList<Product> rawProducts(RawStatement& page) {
    sqlite3_stmt* st = page.st;
    std::map<std::string, int> at;
    for (int c = 0; c < sqlite3_column_count(st); ++c) at[sqlite3_column_name(st, c)] = c;
    const auto text = [st](int c) {
        return sqlite3_column_type(st, c) == SQLITE_NULL
                   ? std::optional<QString>()
                   : std::optional<QString>(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                              sqlite3_column_bytes(st, c)));
    };
    QList<Product> out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Product p;
        p.id = sqlite3_column_int64(st, at["id"]);
        p.name = text(at["name"]).value_or(QString());
        p.price = sqlite3_column_double(st, at["price"]);
        p.unit = text(at["unit"]).value_or(QStringLiteral("pc"));
        p.stockQty = sqlite3_column_double(st, at["stock_qty"]);
        p.trackStock = sqlite3_column_int(st, at["track_stock"]) != 0;
        p.isFavourite = sqlite3_column_int(st, at["is_favourite"]) != 0;
        p.nameMl = text(at["name_ml"]);
        if (sqlite3_column_type(st, at["parent_id"]) != SQLITE_NULL) p.parentId = sqlite3_column_int64(st, at["parent_id"]);
        p.variant = text(at["variant"]);
        out << p;
    }
    sqlite3_reset(st);
    return out;
}

// The statements our search ran for `text` (the count and the first page, read together),
// recorded on a connection of ours.
std::vector<std::string> recordSearch(const QString& text) {
    auto ex = AppDatabase::openFile(saleShop().file());
    return recordStatements(ex->handle(), [&] { ProductRepository::head(*ex, ProductQuery{.search = text, .limit = 50}); });
}

void BM_KeystrokeRaw(benchmark::State& state) {
    const QString text = QString::fromUtf8(kSearches[state.range(0)]);
    const std::vector<std::string> recorded = recordSearch(text);
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(saleShop().file().toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    {
        const auto statements = prepareAll(db, recorded);
        bare().type(text);
        for (auto _ : state) {
            qint64 total = 0;
            QList<Product> page;
            for (const auto& st : statements) {
                if (sqlite3_column_count(st->st) == 1) {  // a tier's count, or the highest id
                    const bool tier = std::string_view(sqlite3_sql(st->st)).starts_with("SELECT count(");
                    if (sqlite3_step(st->st) == SQLITE_ROW && tier) total += sqlite3_column_int64(st->st, 0);
                    sqlite3_reset(st->st);
                } else {
                    page += rawProducts(*st);
                }
            }
            bareTurn(state, text, page, int(std::min<qint64>(total, ProductRepository::countCap)), allHead().first,
                     allHead().count);
        }
    }
    sqlite3_close(db);
}

// The floor under every keystroke: one trip to the database thread and back to the UI
// thread, as a provider's read makes it (a task that does nothing, its answer handed to a
// continuation on the UI thread), against the same nothing called on the UI thread.
void BM_DatabaseTrip(benchmark::State& state) {
    AppDatabase& db = saleShop().container->read(databaseProvider);
    QObject context;
    for (auto _ : state) {
        bool done = false;
        whenDone(&context, db.runWhenFree([](Executor&) { return 1; }), [&done](const QFuture<int>&) { done = true; });
        spinUntil([&] { return done; });
    }
}

void BM_DatabaseTripRaw(benchmark::State& state) {
    const auto nothing = [](Executor*) { return 1; };
    for (auto _ : state) benchmark::DoNotOptimize(nothing(nullptr));
}

void BM_GridFrame(benchmark::State& state) {
    OpenScreen& o = open();
    SaleProductsView* view = o.screen->productsView();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    spinUntil([&] {
        const int first = int(view->verticalScrollBar()->value() / (SaleProductsView::tileHeightFor(1) + 8)) * view->columns();
        return o.screen->productsModel()->item(first) != nullptr;
    });
    for (auto _ : state) {
        o.paint();
        state.PauseTiming();
        view->forgetPictures();  // every frame draws its tiles afresh, as the baseline does
        state.ResumeTiming();
    }
    view->verticalScrollBar()->setValue(0);
}

void BM_GridFrameRaw(benchmark::State& state) {
    OpenScreen& o = open();
    SaleProductsView* view = o.screen->productsView();
    const int cols = view->columns();
    const double w = (view->viewport()->width() - 40 - 8 * (cols - 1)) / double(cols);
    const double h = SaleProductsView::tileHeightFor(1);
    const int rows = int(view->viewport()->height() / (h + 8)) + 2;
    QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const QFont name = ZTextStyles::font(13, 600), price = ZTextStyles::font(15, 700), caption = ZTextStyles::font(11.5, 400);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const QRectF box(20 + c * (w + 8), r * (h + 8) - 40, w, h);
                p.setPen(QPen(QColor(0xE2, 0xE8, 0xF0), 1));
                p.setBrush(Qt::white);
                p.drawRoundedRect(box, 16, 16);
                p.setBrush(QColor(0xCC, 0xFB, 0xF1));
                p.drawRoundedRect(QRectF(box.left() + 12, box.top() + 12, 40, 40), 11, 11);
                p.setFont(name);
                p.drawText(QRectF(box.left() + 12, box.top() + 12, 40, 40), Qt::AlignCenter, QStringLiteral("AA"));
                p.drawText(QRectF(box.left() + 12, box.top() + 60, w - 24, 36), Qt::TextWordWrap,
                           QStringLiteral("Aashirvaad Atta 5kg 012345"));
                p.setFont(price);
                p.drawText(QRectF(box.left() + 12, box.top() + 100, w - 24, 17), ZFormat::money(285));
                p.setFont(caption);
                p.drawText(QRectF(box.left() + 12, box.top() + 121, w - 24, 16), QStringLiteral("14 pc left"));
            }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_ScanEnter(benchmark::State& state) {
    OpenScreen& o = open();
    CartController& cart = saleShop().container->read(cartProvider);
    int i = 1;
    for (auto _ : state) {
        char code[16];
        std::snprintf(code, sizeof code, "89%011d", 1 + (i++ * 7919) % kProducts);
        const qsizetype before = cart.state().count();
        o.screen->searchField()->setText(QString::fromLatin1(code));
        o.screen->submit(QString::fromLatin1(code));
        spinUntil([&] { return cart.state().count() != before; });
        state.PauseTiming();
        if (cart.state().count() > 200) cart.clear();
        state.ResumeTiming();
    }
    cart.clear();
}

void BM_ScanEnterRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(saleShop().file().toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    {
        RawStatement byCode(db, "SELECT id, name, price, unit, stock_qty, track_stock, is_favourite FROM products "
                                "WHERE barcode = ? AND +is_active = 1 ORDER BY name COLLATE NOCASE ASC, id ASC");
        QList<CartLine> lines;
        int i = 1;
        for (auto _ : state) {
            char code[16];
            std::snprintf(code, sizeof code, "89%011d", 1 + (i++ * 7919) % kProducts);
            byCode.text(1, code);
            const QList<Product> found = rawPage(db, byCode);
            byCode.clear();
            if (found.size() == 1) lines.append(CartLine::fromProduct(found[0], PriceList::retail, 1, 5));
            if (lines.size() > 200) lines.clear();
            benchmark::DoNotOptimize(lines.size());
        }
    }
    sqlite3_close(db);
}

void timed(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_sale_screen, BM_Open)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_OpenRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_Keystroke)->DenseRange(0, 4)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_KeystrokeRaw)->DenseRange(0, 4)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_KeystrokeScreen)->DenseRange(0, 4)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_KeystrokeScreenRaw)->DenseRange(0, 4)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_DatabaseTrip)->Apply(timed)->Unit(benchmark::kMicrosecond);
ZARVEL_BENCHMARK(ui_sale_screen, BM_DatabaseTripRaw)->Apply(timed)->Unit(benchmark::kMicrosecond);
ZARVEL_BENCHMARK(ui_sale_screen, BM_GridFrame)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_GridFrameRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_ScanEnter)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_ScanEnterRaw)->Apply(timed);

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    ZTheme::install();
    saleShop();
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_Open", "BM_OpenRaw", ours, raw))
        std::printf("new-sale screen opened to its first tiles painted: %.1f ms (goal under 150 ms); raw %.1f ms, "
                    "ratio %.2f\n",
                    ours, raw, ours / raw);
    const char* const what[] = {"\"a\"", "\"ku\"", "\"umar 99\"", "a barcode", "no match"};
    for (int i = 0; i < 5; ++i) {
        const std::string n = "/" + std::to_string(i);
        if (reporter.ratio("BM_Keystroke" + n, "BM_KeystrokeRaw" + n, ours, raw))
            std::printf("keystroke %s, debounce to search and tiles painted: %.1f ms; the same query raw and the same "
                        "tiles %.1f ms, ratio %.2f (goal at most 1.50%s)\n",
                        what[i], ours, raw, ours / raw, i >= 3 ? ", and under 16 ms" : "");
    }
    for (int i = 0; i < 5; ++i) {
        const std::string n = "/" + std::to_string(i);
        if (reporter.ratio("BM_KeystrokeScreen" + n, "BM_KeystrokeScreenRaw" + n, ours, raw))
            std::printf("  of which the screen, with the search already read: %.1f ms; the same tiles painted by a bare "
                        "view %.1f ms\n",
                        ours, raw);
    }
    if (reporter.ratio("BM_DatabaseTrip", "BM_DatabaseTripRaw", ours, raw))
        std::printf("one trip to the database thread and back, the floor under each keystroke: %.1f us; the same "
                    "nothing called in the UI thread %.3f us\n",
                    ours, raw);
    if (reporter.ratio("BM_GridFrame", "BM_GridFrameRaw", ours, raw))
        std::printf("1400-px grid frame: %.2f ms (goal under 8 ms); plain QPainter %.2f ms, ratio %.2f\n", ours, raw,
                    ours / raw);
    if (reporter.ratio("BM_ScanEnter", "BM_ScanEnterRaw", ours, raw))
        std::printf("scanned Enter to its line in the bill: %.2f ms (goal under 20 ms); raw lookup and line %.3f ms\n",
                    ours, raw);
    bareSlot().reset();
    openSlot().reset();
    saleShopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_sale_screen, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_sale_screen
