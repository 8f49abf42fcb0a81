// The new-sale screen on a shop of 100,000 products.
//
// Opening: a new screen in a 1400 x 900 window until its first page of tiles is painted
// (count and page read on the database thread through the providers). Raw baseline: the
// same count and page queries stepped on SQLite's C API, the rows made into products and
// the same tiles painted by the same view. Goal: under 150 ms.
//
// A keystroke, on catalogues of 100,000 and 1,000,000 products (ZARVEL_SALE_SIZES=100000
// picks others): from the end of the debounce (its text typed and painted before) to the
// results painted in the window (the frame that shows them, through the window's backing
// store), for the searches a cashier types: "a", "k", "ku", "Kumar", "Pr", "umar 99" (text
// inside names), a whole barcode, a Malayalam word and a text that matches nothing, every
// tile drawn afresh (the view forgets the pictures it keeps between turns). The names
// cluster by brand, as a shop's do: every "Kumar ..." stands together in the list order, so
// a search whose matches lie in one brand crosses the brands before it. Raw baseline, in the
// same loop, the two sides alternating: the very statements the search ran (the same query),
// recorded once and stepped on SQLite's C API on a connection of its own, the rows made into
// products and shown the way a plain Qt window would: a line edit over the same view as
// large as the screen's, or a title, a line and a button when nothing matches, until its
// frame is painted. Ahead of each pair both go back to the whole list, untimed. Goal: under
// 10 ms at 100,000 products and under 16 ms at 1,000,000.
//
// The screen's own share of a keystroke (100,000 products): the same turn with the search's
// count and first page already read, against the same results shown by the bare window,
// alternating likewise.
//
// A frame: the 1400-px grid painted once in the middle of the list, every tile drawn
// afresh. Raw baseline: the same boxes, texts and initials drawn by plain QPainter
// calls. Goal: under 8 ms.
//
// A scan: a barcode entered in the search box until its line is in the bill. Raw
// baseline: the same product read by its barcode on SQLite's C API and its line built
// and appended to a plain list. Goal: under 20 ms.

#include "bench_alternate.h"
#include "bench_events.h"
#include "bench_main.h"
#include "brand_shelf.h"
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/db/search_terms.h"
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
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench_ui_sale_screen {

// The catalogue of the benchmarks other than the keystroke's; up to it, the keystroke's
// goal is 10 ms.
const int kProducts = zarvel_bench::sized(100000, 1000);
constexpr QSize kWindow(1400, 900);

// The keystroke's catalogue sizes.
std::vector<int> sizes() {
    return catalogueSizes("ZARVEL_SALE_SIZES", zarvel_bench::smoke() ? "1000" : "100000,1000000");
}

// The keystroke's goal at a catalogue size.
double goalMs(int products) { return products <= kProducts ? 10 : 16; }

struct SaleShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    explicit SaleShop(int products) {
        QElapsedTimer timer;
        timer.start();
        {
            auto ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            counterShelf().insert(db, products);
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated %d products in %.1f s\n", products, timer.elapsed() / 1000.0);
    }
    QString file() const { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }
};

// One fixture per catalogue size, made when first asked for; the program's summary lets
// the windows go before their shops.
template <class T>
std::map<int, std::unique_ptr<T>>& slotsOf() {
    static std::map<int, std::unique_ptr<T>> made;
    return made;
}
template <class T>
T& fixture(int products) {
    auto& slot = slotsOf<T>()[products];
    if (!slot) slot = std::make_unique<T>(products);
    return *slot;
}

SaleShop& saleShop(int products = kProducts) { return fixture<SaleShop>(products); }

bool painted(SaleScreen* screen) {
    auto* m = screen->productsModel();
    return m && !screen->filterPending() && m->headRead();
}

// Runs what the windows have to do now (a text typed, laid out and painted).
void settleWindows() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A screen open in its window with its first tiles read.
struct OpenScreen {
    std::unique_ptr<ZNavigator> nav;
    SaleScreen* screen;
    QImage image{kWindow, QImage::Format_ARGB32_Premultiplied};
    explicit OpenScreen(int products) : screen(new SaleScreen(*saleShop(products).container)) {
        nav = std::make_unique<ZNavigator>(screen);
        nav->resize(kWindow);
        nav->show();
        spinUntil([this] { return painted(screen); });
    }
    void paint() {
        screen->productsView()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    // Types `text` into the search box and lets the window paint it.
    void type(const QString& text);
    // Ends the debounce of the text typed and runs the event loop until its results are painted.
    void search();
    // Back to the whole list, its tiles to be drawn afresh, and `text` typed for the next turn.
    void again(const QString& text);
};

OpenScreen& open(int products = kProducts) { return fixture<OpenScreen>(products); }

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
    // Back to the whole list (`all` of `allTotal`), its tiles to be drawn afresh, and `text`
    // typed for the next turn.
    void again(const QString& text, const QList<Product>& all, int allTotal) {
        type(QString());
        show(QString(), all, allTotal);
        view->forgetPictures();
        type(text);
    }
};

void OpenScreen::type(const QString& text) {
    screen->searchField()->setText(text);
    settleWindows();
}

void OpenScreen::search() {
    AreaPainted watch;
    watch.arm(screen->productsView()->parentWidget(), [this] { return painted(screen); });
    screen->searchNow();
    watch.wait();
}

void OpenScreen::again(const QString& text) {
    if (!screen->filter().search.isEmpty()) {
        type(QString());
        search();
    }
    screen->productsView()->forgetPictures();  // the next results are drawn afresh
    type(text);
}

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

// What a cashier types, and how the summary names it.
const char* const kSearches[] = {"a", "k", "ku", "Kumar", "Pr", "umar 99", "8900000042424", "ഉപ്പ്", "zzzzq"};
const char* const kSearchNames[] = {"\"a\"",       "\"k\"",     "\"ku\"",       "\"Kumar\"", "\"Pr\"",
                                    "\"umar 99\"", "a barcode", "\"ഉപ്പ്\"", "no match"};
constexpr int kSearchCount = int(std::size(kSearches));

// A bare window beside the open screen of a catalogue, its view as large as the screen's.
struct BareBeside : BareWindow {
    explicit BareBeside(int products) : BareWindow(open(products).screen->productsView()->size()) {}
};
BareWindow& bare(int products = kProducts) { return fixture<BareBeside>(products); }

// The whole list's first page, as the empty search shows it.
struct AllHead {
    ProductsHead head;
    explicit AllHead(int products) {
        auto ex = AppDatabase::openFile(saleShop(products).file());
        head = ProductRepository::head(*ex, {.limit = 50, .shortCount = true});
    }
};
const ProductsHead& allHead(int products = kProducts) { return fixture<AllHead>(products).head; }

// The screen's query for a typed text.
ProductQuery searchOf(const QString& text) { return {.search = text, .limit = 50, .shortCount = true}; }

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
// recorded on a connection of ours, and stepped on SQLite's C API on a connection of their
// own: the rows of products made into products, every other statement (counts, ids, words,
// terms) stepped through. The count shown is the one our search gave: a one-word search
// counts the products it meets in the words' runs, which no statement gives as a figure.
class RawSearch {
public:
    explicit RawSearch(int products, const QString& text) {
        std::vector<std::string> recorded;
        ProductsHead ours;
        {
            auto ex = AppDatabase::openFile(saleShop(products).file());
            recorded = recordStatements(ex->handle(), [&] { ours = ProductRepository::head(*ex, searchOf(text)); });
        }
        m_count = ours.count;
        rawCheck(sqlite3_open_v2(saleShop(products).file().toUtf8(), &m_db, SQLITE_OPEN_READWRITE, nullptr), m_db);
        useShopPageCache(m_db);
        SearchTerms::install(m_db);  // the app's SQL functions, which the recorded statements call
        m_statements = prepareAll(m_db, recorded);
        const auto idsOf = [](const QList<Product>& page) {
            QList<qint64> out;
            for (const Product& p : page) out << p.id.value_or(0);
            return out;
        };
        if (idsOf(read().first) != idsOf(ours.first))
            throw std::runtime_error("the raw statements of the search \"" + text.toStdString() +
                                     "\" do not read the page ours shows");
    }
    ~RawSearch() {
        m_statements.clear();
        sqlite3_close(m_db);
    }
    RawSearch(const RawSearch&) = delete;
    RawSearch& operator=(const RawSearch&) = delete;

    // The first page and the count shown.
    std::pair<QList<Product>, int> read() {
        QList<Product> page;
        for (const auto& st : m_statements) {
            if (std::string_view(sqlite3_sql(st->st)).starts_with("SELECT products.*"))
                page += rawProducts(*st);
            else
                benchmark::DoNotOptimize(stepOne(*st));
        }
        return {page, m_count};
    }

private:
    // Steps a statement through, reading each row's first column.
    static double stepOne(RawStatement& st) {
        double acc = 0;
        while (sqlite3_step(st.st) == SQLITE_ROW) acc += sqlite3_column_double(st.st, 0);
        sqlite3_reset(st.st);
        return acc;
    }

    sqlite3* m_db = nullptr;
    std::vector<std::unique_ptr<RawStatement>> m_statements;
    int m_count = 0;
};

// range(0): the catalogue's size; range(1): the text's place in kSearches. Ahead of each
// pair both windows go back to the whole list and have the text typed, untimed; then the
// screen's search runs to its results painted, and the raw statements to the bare
// window's, in alternating order.
void BM_Keystroke(benchmark::State& state) {
    const int products = int(state.range(0));
    const QString text = QString::fromUtf8(kSearches[state.range(1)]);
    OpenScreen& o = open(products);
    BareWindow& w = bare(products);
    const ProductsHead& all = allHead(products);
    RawSearch raw(products, text);
    alternateAfter(
        state,
        [&] {
            w.again(text, all.first, all.count);
            o.again(text);  // last: the screen's debounce starts as late as it can
        },
        [&] { o.search(); },
        [&] {
            const auto [page, total] = raw.read();
            w.show(text, page, total);
        });
    state.SetLabel(kSearchNames[state.range(1)]);
}

// The screen's own share of a keystroke: the same turn with the search's head (its count and
// first page) already read, so that no trip to the database is made; against the same
// results shown by the bare window.
void BM_KeystrokeScreen(benchmark::State& state) {
    OpenScreen& o = open();
    BareWindow& w = bare();
    const ProductsHead& all = allHead();
    const QString text = QString::fromUtf8(kSearches[state.range(0)]);
    ProviderContainer& shop = *saleShop().container;
    QHash<QString, ProductsHead> heads;
    {
        auto ex = AppDatabase::openFile(saleShop().file());
        for (const QString& t : {text, QString()}) heads.insert(t, ProductRepository::head(*ex, {.search = t, .limit = 50}));
    }
    const ProductsHead head = heads.value(text);
    shop.overrideCompute(productHeadProvider, [heads](ProviderRef&, const ProductQuery& q) { return readyFuture(heads.value(q.search)); });
    alternateAfter(
        state,
        [&] {
            w.again(text, all.first, all.count);
            o.again(text);
        },
        [&] { o.search(); }, [&] { w.show(text, head.first, head.count); });
    shop.overrideCompute(productHeadProvider, {});
    state.SetLabel(kSearchNames[state.range(0)]);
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
    o.again(QString());  // the whole list, whichever search ran before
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

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_sale_screen, BM_Open)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_OpenRaw)->Apply(timed);
// Each pair of sides once per iteration, one run: the counters are the medians of its pairs.
void paired(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(0.3);
}
void keystrokeArgs(zarvel_bench::Bench* b) {
    for (const int n : sizes())
        for (int i = 0; i < kSearchCount; ++i) b->Args({n, i});
    paired(b);
}
ZARVEL_BENCHMARK(ui_sale_screen, BM_Keystroke)->Apply(keystrokeArgs);
ZARVEL_BENCHMARK(ui_sale_screen, BM_KeystrokeScreen)->DenseRange(0, kSearchCount - 1)->Apply(paired);
ZARVEL_BENCHMARK(ui_sale_screen, BM_DatabaseTrip)->Apply(timed)->Unit(benchmark::kMicrosecond);
ZARVEL_BENCHMARK(ui_sale_screen, BM_DatabaseTripRaw)->Apply(timed)->Unit(benchmark::kMicrosecond);
ZARVEL_BENCHMARK(ui_sale_screen, BM_GridFrame)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_GridFrameRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_ScanEnter)->Apply(timed);
ZARVEL_BENCHMARK(ui_sale_screen, BM_ScanEnterRaw)->Apply(timed);

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    ZTheme::install();
    for (const int n : sizes()) saleShop(n);
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_Open", "BM_OpenRaw", ours, raw))
        std::printf("new-sale screen opened to its first tiles painted: %.1f ms (goal under 150 ms); raw %.1f ms, "
                    "ratio %.2f\n",
                    ours, raw, ours / raw);
    const auto counter = [&](const std::string& name, const char* which) {
        const auto it = reporter.counters.find(name + "." + which);
        return it == reporter.counters.end() ? -1.0 : it->second;
    };
    int met = 0, measured = 0;
    for (const int n : sizes())
        for (int i = 0; i < kSearchCount; ++i) {
            const std::string name = "BM_Keystroke/" + std::to_string(n) + "/" + std::to_string(i);
            const double o = counter(name, "ours_ms"), r = counter(name, "raw_ms");
            if (o < 0 || r < 0) continue;
            ++measured;
            met += o < goalMs(n);
            std::printf("keystroke %s at %d products, debounce to search and tiles painted: %.1f ms (UI thread CPU "
                        "%.1f), goal under %.0f ms %s; the same statements raw and the same tiles %.1f ms (CPU %.1f), "
                        "ratio %.2f\n",
                        kSearchNames[i], n, o, counter(name, "ours_cpu_ms"), goalMs(n), o < goalMs(n) ? "met" : "MISSED",
                        r, counter(name, "raw_cpu_ms"), counter(name, "ratio"));
        }
    if (measured > 0) std::printf("keystroke goals met: %d of %d\n", met, measured);
    for (int i = 0; i < kSearchCount; ++i) {
        const std::string name = "BM_KeystrokeScreen/" + std::to_string(i);
        const double o = counter(name, "ours_ms"), r = counter(name, "raw_ms");
        if (o >= 0 && r >= 0)
            std::printf("  %s at %d products, the screen with the search already read: %.1f ms; the same results in "
                        "the bare window %.1f ms\n",
                        kSearchNames[i], kProducts, o, r);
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
    slotsOf<BareBeside>().clear();
    slotsOf<OpenScreen>().clear();
    slotsOf<AllHead>().clear();
    slotsOf<SaleShop>().clear();
}


ZARVEL_BENCH_PROGRAM(ui_sale_screen, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_sale_screen
