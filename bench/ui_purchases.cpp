// The purchases screen on a shop of 20,000 purchases from 2,000 suppliers, with 100,000 ledger
// entries (each purchase's own, then payments and returns on the suppliers' pages) and 100,000
// products.
//
// - First paint: the screen made over the shop until both tiles show their figures and the
//   Purchases tab its 300 rows, then painted (goal under 50 ms).
// - Suppliers tab: a one-letter search until its rows are shown and painted (goal under
//   30 ms).
// - The purchase editor's product sheet: a keystroke until its rows are shown and painted
//   (goal under 10 ms).
// Raw baselines: the very statements our reads ran, recorded once and stepped on SQLite's C
// API on a connection of its own, the rows made into records (what each purchase still owes
// worked out from the rows of the statement that reads the suppliers' debts, bench/raw_dues.h)
// and painted by the same row painter at the same size.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "data/db/search_terms.h"
#include "open_picker.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "raw_dues.h"
#include "raw_sqlite.h"
#include "supplier_shop.h"
#include "widgets/paged.h"
#include "screens/purchases/purchase_rows.h"
#include "screens/purchases/purchases_screen.h"
#include "theme/z_theme.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_stat.h"
#include "ui/components/z_state.h"
#include "utils/iso_time.h"
#include "widgets/product_picker_sheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace bench_ui_purchases {

// Each count is picked once and used both to fill the shop and to decide when a wait is over, so
// change it here rather than at either end. Both sizes of kPurchases must stay above the 300 rows
// that BM_FirstPaint waits for, and the smaller, 500, still does.
const int kPurchases = zarvel_bench::sized(20000, 500);
const int kSuppliers = zarvel_bench::sized(2000, 50);
const int kEntries = zarvel_bench::sized(100000, 1000);
const int kProducts = zarvel_bench::sized(100000, 1000);
const QSize kScreen(1000, 900);
const QSize kSheet(600, 720);

// The directory is declared before the container, so on destruction the container goes first,
// while the files it was made over still exist.
struct PurchaseShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;

    QString file() const { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }

    // Fills the database through one connection in an inner scope, which ends before the container
    // is made over the same directory. The printed time covers both the fill and the container.
    PurchaseShop() {
        QElapsedTimer timer;
        timer.start();
        {
            auto ex = AppDatabase::openFile(file());
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            const std::string at = "2025-01-05T09:05:00.000";
            // Today's date matters: BM_FirstPaint ends only when the month's tile shows something
            // other than ₹0, which takes purchases dated in the current month.
            fillSupplierAccounts(db, kSuppliers, kPurchases, kEntries, QDate::currentDate());
            // SQLite makes the uid itself, 16 random bytes written as 32 hex digits. The seven
            // placeholders are bound by position below: name, price, cost, stock, whether stock is
            // tracked, then the two times.
            RawStatement product(db, "INSERT INTO products (uid, name, price, unit, cost, stock_qty, track_stock, created_at, "
                                     "updated_at) VALUES (lower(hex(randomblob(16))), ?, ?, 'pc', ?, ?, ?, ?, ?)");
            const char* const names[] = {"Tata Salt 1kg", "Aashirvaad Atta 5kg", "Matta Rice", "Parle-G Biscuit",
                                         "Sunflower Oil 1L", "Kerala Tea Dust"};
            // The name follows i % 6, so product 2 is "Matta Rice 000002" and so is every sixth
            // after it; of 100,000 products 16,667 match the "matta" that the sheet's benchmarks
            // search for. Odd numbers track stock, even ones do not.
            for (int i = 1; i <= kProducts; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "%s %06d", names[i % 6], i);
                product.text(1, name);
                sqlite3_bind_double(product.st, 2, 10.0 + i % 500);
                sqlite3_bind_double(product.st, 3, 8.0 + i % 400);
                sqlite3_bind_double(product.st, 4, double(i % 60));
                sqlite3_bind_int(product.st, 5, i % 2);
                product.text(6, at);
                product.text(7, at);
                product.insert();
            }
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated %d purchases, %d suppliers, %d ledger entries and %d products in %.1f s\n", kPurchases,
                    kSuppliers, kEntries, kProducts, timer.elapsed() / 1000.0);
    }
};

// Held in a slot of its own so that summary can empty it: the container and its temporary
// directory then go at the end of the run, not when statics are destroyed.
std::unique_ptr<PurchaseShop>& shopSlot() {
    static std::unique_ptr<PurchaseShop> s;
    return s;
}
// Builds the shop on the first call and returns the same one until the slot is emptied.
PurchaseShop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<PurchaseShop>();
    return *s;
}

// Paints `looks` as the lists do: rows of RecordRow::height down an image.
void paintRows(QImage& image, const QList<RecordRowLook>& looks) {
    // The image is kept from one iteration to the next, so the last run's rows must be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const ZColors& c = ZTheme::colors();
    // Stops at the bottom edge: a row that starts inside the image is drawn even if it is cut off,
    // and looks past it cost nothing here, though the caller has already paid for making them.
    for (int r = 0; r < looks.size() && r * RecordRow::height < image.height(); ++r)
        RecordRow::paint(painter, QRectF(0, r * RecordRow::height, image.width(), RecordRow::height), looks[r], false, c);
}

// The statements of `read` on a connection of the benchmark's own, prepared once.
struct RawReads {
    sqlite3* db = nullptr;
    std::vector<std::unique_ptr<RawStatement>> statements;
    // Runs `read` once on the app's own connection to record its SQL, lets that connection go,
    // then prepares the recorded text on `db`. run binds no parameters, so the values `read` was
    // called with here are the ones stepped each time.
    explicit RawReads(const std::function<void(Executor&)>& read) {
        std::vector<std::string> recorded;
        {
            auto ex = AppDatabase::openFile(shop().file());
            recorded = recordStatements(ex->handle(), [&] { read(*ex); });
        }
        rawCheck(sqlite3_open_v2(shop().file().toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        useShopPageCache(db);
        SearchTerms::install(db);  // the app's SQL functions, which the recorded statements call
        statements = prepareAll(db, recorded);
    }
    // The statements must go first. As members they would otherwise outlive this body, and
    // sqlite3_close returns SQLITE_BUSY and leaves the connection open while a statement is not
    // finalized.
    ~RawReads() {
        statements.clear();
        sqlite3_close(db);
    }
    // Steps every statement; each row goes to `row` with its columns by name.
    void run(const std::function<void(sqlite3_stmt*, const std::map<std::string, int>&)>& row) {
        for (const auto& st : statements) {
            sqlite3_stmt* s = st->st;
            // Rebuilt for each statement, since handlers tell one statement's rows from another's
            // by which columns are present. If two columns share a name, the later one wins.
            std::map<std::string, int> at;
            for (int c = 0; c < sqlite3_column_count(s); ++c) at[sqlite3_column_name(s, c)] = c;
            while (sqlite3_step(s) == SQLITE_ROW) row(s, at);
            // Puts the statement back at its first row for the next iteration and ends its read.
            sqlite3_reset(s);
        }
    }
};

// A column the statement lacks and an SQL NULL both give a null string, as fromUtf8 turns a null
// pointer into one.
QString textAt(sqlite3_stmt* s, const std::map<std::string, int>& at, const char* column) {
    const auto it = at.find(column);
    if (it == at.end()) return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, it->second)));
}
// A missing column gives 0, the same as SQLite gives for a NULL.
double realAt(sqlite3_stmt* s, const std::map<std::string, int>& at, const char* column) {
    const auto it = at.find(column);
    return it == at.end() ? 0 : sqlite3_column_double(s, it->second);
}

// ---- first paint ----

void BM_FirstPaint(benchmark::State& state) {
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A fresh read each time, as on opening the screen.
        for (const ProviderBase* read : std::initializer_list<const ProviderBase*>{&totalOwedProvider, &purchaseMonthProvider,
                                                                                  &purchasesProvider})
            shop().container->invalidate(*read);
        auto screen = std::make_unique<PurchasesScreen>(*shop().container);
        screen->resize(kScreen);
        // All three reads have to arrive, in whatever order. ₹0 counts as not loaded yet, so the
        // wait relies on a shop whose true figures are both above zero.
        spinUntil([&] {
            return screen->purchases().size() == 300 && screen->monthTile()->value() != QStringLiteral("₹0") &&
                   screen->owedTile()->value() != QStringLiteral("₹0");
        });
        screen->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        // Taking the screen down is left out of the time.
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void BM_FirstPaintRaw(benchmark::State& state) {
    const QDateTime now = QDateTime::currentDateTime();
    // Midnight on the first of this month: on 17 March the totals are asked from 1 March to 1
    // April.
    const QDateTime from(QDate(now.date().year(), now.date().month(), 1), QTime(0, 0));
    // The same three figures as the providers BM_FirstPaint invalidates: total owed, the month's
    // totals and the purchase list.
    RawReads reads([&](Executor& ex) {
        PurchaseRepository::totalOwed(ex);
        PurchaseRepository::totals(ex, from, from.addMonths(1));
        PurchaseRepository::list(ex);
    });
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QList<Purchase> rows;
        rawdues::Debts debts;
        double figures = 0;
        reads.run([&](sqlite3_stmt* s, const std::map<std::string, int>& at) {
            // Rows of all the statements come through this one handler, so the order of the tests
            // sorts them: debts first, then rows without a bill date, which are totals, and what
            // is left is a purchase.
            if (rawdues::readsDebts(s)) {
                debts.add(s);
                return;
            }
            if (!at.count("bill_date")) {
                figures += sqlite3_column_double(s, 0);
                return;
            }
            Purchase p;
            p.id = sqlite3_column_int64(s, at.at("id"));
            // A NULL supplier leaves supplierId unset, and the loop over the rows then skips the
            // account sum for that purchase.
            if (const int supplier = at.at("supplier_id"); sqlite3_column_type(s, supplier) != SQLITE_NULL)
                p.supplierId = sqlite3_column_int64(s, supplier);
            p.supplierName = textAt(s, at, "supplier_name");
            p.billNo = textAt(s, at, "bill_no");
            p.billDate = parseIso(textAt(s, at, "bill_date")).value_or(QDateTime());
            p.total = realAt(s, at, "total");
            p.paid = realAt(s, at, "paid_amount");
            p.status = textAt(s, at, "status");
            p.returnedOnAccount = rawdues::r2(realAt(s, at, "returned_on_account"));
            rows << p;
        });
        // What each still owes once its supplier's balance is given to their debts.
        const std::map<sqlite3_int64, double> covered = debts.covered();
        QList<RecordRowLook> looks;
        for (Purchase& p : rows) {
            const double own = rawdues::ownDue(p.total, p.paid, p.returnedOnAccount);
            // Purchases without a supplier, void ones and those with nothing owed of their own
            // keep accountSettled as it was made.
            if (p.supplierId && !p.isVoid() && rawdues::owed(own)) {
                const auto it = covered.find(*p.id);
                // The map holds what is still owed, so the settled part is the rest: with 500 owed
                // and 120 in the map, 380 is settled. A purchase missing from the map counts as
                // settled in full, all 500.
                p.accountSettled = rawdues::r2(own - (it == covered.end() ? 0.0 : it->second));
            }
            looks << PurchaseRow::look(p);
        }
        paintRows(image, looks);
        // The sums are used nowhere else; this keeps the compiler from dropping the reads behind
        // them.
        benchmark::DoNotOptimize(figures);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// ---- suppliers tab ----

struct OpenScreen {
    std::unique_ptr<PurchasesScreen> screen;
    QImage image{kScreen, QImage::Format_ARGB32_Premultiplied};
    // Waits for the full supplier list, the state every timed search has to start from.
    OpenScreen() {
        screen = std::make_unique<PurchasesScreen>(*shop().container);
        screen->resize(kScreen);
        screen->setTab(PurchasesScreen::Tab::suppliers);
        spinUntil([this] { return screen->suppliers().size() == kSuppliers; });
    }
    void search(const QString& text, int expect) {
        screen->setSearch(text);
        // A negative `expect` means any count other than the full list, for a search whose number
        // of matches is not known beforehand. It works only if the list was full before, and if
        // the text leaves out at least one supplier; otherwise the wait would not end properly.
        spinUntil([&] { return expect < 0 ? screen->suppliers().size() != kSuppliers : screen->suppliers().size() == expect; });
        // Only the list's viewport is painted, not the whole screen, to set against the rows alone
        // that the raw side paints.
        screen->supplierList()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
};
// Made once and never deleted. BM_SupplierSearch calls it ahead of its loop, so opening the screen
// is not timed.
OpenScreen& openScreen() {
    static OpenScreen* s = new OpenScreen;
    return *s;
}

void BM_SupplierSearch(benchmark::State& state) {
    OpenScreen& s = openScreen();
    for (auto _ : state) {
        s.search(QStringLiteral("a"), -1);
        state.PauseTiming();
        // Back to the full list, untimed. Without this the next search for "a" would find the list
        // already short and its wait could end before any new rows came.
        s.search(QString(), kSuppliers);
        state.ResumeTiming();
    }
}

void BM_SupplierSearchRaw(benchmark::State& state) {
    RawReads reads([](Executor& ex) { PurchaseRepository::suppliers(ex, QStringLiteral("a")); });
    QImage image(kScreen.width(), kScreen.height(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QList<RecordRowLook> looks;
        reads.run([&](sqlite3_stmt* s, const std::map<std::string, int>& at) {
            SupplierWithBalance row;
            row.supplier.name = textAt(s, at, "name");
            row.supplier.phone = textAt(s, at, "phone");
            row.balance = realAt(s, at, "balance");
            // Every matching supplier becomes a look, though paintRows draws only those that fit
            // the image.
            looks << SupplierRow::look(row);
        });
        paintRows(image, looks);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// ---- the editor's product sheet ----

OpenPicker& picker() {
    ProductPickerOptions options;
    options.title = QStringLiteral("Add an item");
    options.costCaption = true;
    static OpenPicker* p = new OpenPicker(*shop().container, options, kSheet);
    return *p;
}

void BM_PickerKeystroke(benchmark::State& state) {
    OpenPicker& p = picker();
    for (auto _ : state) {
        p.type(QStringLiteral("matta"));
        state.PauseTiming();
        // Clears the search outside the timing, so each timed "matta" is a real change of text.
        p.type(QString());
        state.ResumeTiming();
    }
}

void BM_PickerKeystrokeRaw(benchmark::State& state) {
    RawReads reads([](Executor& ex) {
        // Takes the sheet's own row limit, so the raw side does not read more rows than the sheet
        // would ask for.
        ProductRepository::list(ex, ProductQuery{.search = QStringLiteral("matta"), .limit = ProductPicker::rowLimit});
    });
    QImage image(kSheet, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QList<RecordRowLook> looks;
        reads.run([&](sqlite3_stmt* s, const std::map<std::string, int>& at) {
            // Rows of a statement without a name column are stepped, and so timed, but make no
            // look.
            if (!at.count("name")) return;
            Product p;
            p.name = textAt(s, at, "name");
            p.cost = realAt(s, at, "cost");
            p.stockQty = realAt(s, at, "stock_qty");
            p.trackStock = realAt(s, at, "track_stock") != 0;
            RecordRowLook look;
            look.title = p.name;
            // `true` asks for the caption with the cost, to match costCaption in picker().
            look.subtitle = ProductPicker::caption(p, true);
            look.avatar = p.name;
            looks << look;
        });
        paintRows(image, looks);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Wall-clock time, because a wait for rows can pass with little processor time on the benchmark's
// own thread. Each of the six repetitions runs for at least 0.3 s, and only their aggregates are
// reported.
void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_purchases, BM_FirstPaint)->Apply(timed);
ZARVEL_BENCHMARK(ui_purchases, BM_FirstPaintRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_purchases, BM_SupplierSearch)->Apply(timed);
ZARVEL_BENCHMARK(ui_purchases, BM_SupplierSearchRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_purchases, BM_PickerKeystroke)->Apply(timed);
ZARVEL_BENCHMARK(ui_purchases, BM_PickerKeystrokeRaw)->Apply(timed);

// The shop is built here because BM_FirstPaint first asks for it inside its timed loop, where
// generating the data would count as painting. The theme goes in before any screen is made.
void prepare() {
    ZTheme::install();
    shop();
}

void summary(const RatioReporter& reporter) {
    // The names must match the registered benchmark functions exactly, as they are the keys the
    // times are looked up by.
    const struct {
        const char* ours;
        const char* raw;
        const char* what;
        int goal;
    } lines[] = {{"BM_FirstPaint", "BM_FirstPaintRaw", "purchases screen first paint (both tiles, 300 rows)", 50},
                 {"BM_SupplierSearch", "BM_SupplierSearchRaw", "suppliers tab, one-letter search", 30},
                 {"BM_PickerKeystroke", "BM_PickerKeystrokeRaw", "purchase editor's product sheet, a keystroke", 10}};
    for (const auto& l : lines) {
        double ours = 0, raw = 0;
        // A pair for which ratio returns false prints nothing. The ratio is ours over raw, so 24
        // ms against 12 ms prints 2.00.
        if (reporter.ratio(l.ours, l.raw, ours, raw))
            std::printf("%s: %.1f ms (goal under %d ms); raw read and paint %.1f ms, ratio %.2f\n", l.what, ours, l.goal, raw,
                        ours / raw);
    }
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_purchases, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_purchases
