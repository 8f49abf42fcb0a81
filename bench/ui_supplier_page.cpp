// The supplier's page and the purchase return editor on a supplier with 10,000 ledger
// entries, 300 purchases and 300 purchase returns, and a purchase of 200 lines with 20
// earlier returns; the shop still owes the supplier for the newer purchases.
//
// - Page reads: the reads of the supplier's page (the supplier, its balance, its ledger's
//   count and first page, its purchases and its returns) through the providers, as the page
//   asks for them (goal under 60 ms).
// - First paint: the page made until the balance, the ledger and the purchases show, then
//   painted at 1000 × 900, the ledger list included (goal under 100 ms).
// - Return editor load: the one database task that reads the purchase's lines with what went
//   back, its earlier returns and its supplier (goal under 20 ms).
// Raw baselines: the very statements our reads ran, recorded once and stepped on SQLite's C
// API on a connection of its own, every column of every row read once; for the first paint
// also the rows in view painted by the same row painter at the same size.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/models/row_read.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "providers/data_providers.h"
#include "providers/provider_container.h"
#include "purchases/purchase_service.h"
#include "raw_sqlite.h"
#include "supplier_shop.h"
#include "screens/purchases/purchase_return_state.h"
#include "screens/purchases/purchase_rows.h"
#include "screens/purchases/supplier_detail_screen.h"
#include "theme/z_theme.h"
#include "utils/futures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace bench_ui_supplier_page {

const int kEntries = zarvel_bench::sized(10000, 200);
const int kPurchases = zarvel_bench::sized(300, 20);
const int kReturns = zarvel_bench::sized(300, 20);
constexpr int kBigLines = 200;
constexpr int kBigReturns = 20;
const QSize kScreen(1000, 900);

struct SupplierShop {
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    qint64 supplierId = 0;
    Purchase big;

    QString file() const { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }

    SupplierShop() {
        QElapsedTimer timer;
        timer.start();
        {
            auto ex = AppDatabase::openFile(file());
            Supplier s;
            s.name = QStringLiteral("Northside Traders");
            s.phone = QStringLiteral("9876543210");
            s.gstin = QStringLiteral("29ABCDE1234F1Z5");
            supplierId = PurchaseRepository::saveSupplier(*ex, s);
            ex->transaction([&](Executor& tx) {
                // The purchases (each with its "purchase" entry) and a return of one unit each.
                for (int p = 0; p < kPurchases; ++p) {
                    Purchase draft;
                    draft.supplierId = supplierId;
                    draft.supplierName = s.name;
                    draft.billNo = QStringLiteral("NT-%1").arg(p);
                    draft.billDate = QDateTime(QDate(2024, 1, 1).addDays(p), QTime(10, 0));
                    draft.createdAt = draft.billDate;
                    PurchaseItem line;
                    line.name = QStringLiteral("Goods %1").arg(p);
                    line.qty = 10;
                    line.cost = 50 + p % 40;
                    draft.items = {line};
                    draft.total = line.lineTotal();
                    const Purchase saved = PurchaseRepository::create(tx, draft, false);
                    if (p < kReturns) {
                        PurchaseReturn r;
                        r.purchaseId = saved.id;
                        r.supplierId = supplierId;
                        r.supplierName = s.name;
                        PurchaseReturnItem item;
                        item.purchaseLine = 0;
                        item.name = line.name;
                        item.qty = 1;
                        item.cost = line.cost;
                        r.items = {item};
                        ReturnRepository::createPurchaseReturn(tx, r);
                    }
                }
                // The big purchase and its earlier returns.
                Purchase draft;
                draft.supplierId = supplierId;
                draft.supplierName = s.name;
                draft.billNo = QStringLiteral("BIG-1");
                for (int i = 0; i < kBigLines; ++i) {
                    PurchaseItem line;
                    line.name = QStringLiteral("Item %1").arg(i);
                    line.qty = 50;
                    line.cost = 10 + i % 30;
                    draft.items << line;
                    draft.total += line.lineTotal();
                }
                big = PurchaseRepository::create(tx, draft, false);
                for (int r = 0; r < kBigReturns; ++r) {
                    PurchaseReturn ret;
                    ret.purchaseId = big.id;
                    ret.supplierId = supplierId;
                    for (int i = r; i < kBigLines; i += kBigReturns) {
                        PurchaseReturnItem item;
                        item.purchaseLine = i;
                        item.qty = 1;
                        ret.items << item;
                    }
                    ReturnRepository::createPurchaseReturn(tx, ret);
                }
                return 0;
            });
            // The rest of the account: small payments spread over the years before, which
            // leave the shop owing the supplier for its newer purchases.
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            RawStatement entry(db, "INSERT INTO supplier_entries (uid, supplier_id, type, amount, note, created_at) VALUES "
                                   "(lower(hex(randomblob(16))), ?, 'payment', ?, ?, ?)");
            const int payments = kEntries - int(readReal(ex->scalar(QStringLiteral("SELECT COUNT(*) FROM supplier_entries"))));
            for (int e = 0; e < payments; ++e) {
                sqlite3_bind_int64(entry.st, 1, supplierId);
                sqlite3_bind_double(entry.st, 2, 5 + (e * 37) % 20);
                entry.text(3, e % 3 ? "Cash" : "UPI ref " + std::to_string(e));
                entry.text(4, QDateTime(QDate(2019, 1, 1).addDays(e / 8), QTime(9, 0))
                                  .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                                  .toStdString());
                entry.insert();
            }
            endBulkLoadAsShop(db);
        }
        container = std::make_unique<ProviderContainer>(dir.path());
        std::printf("generated a supplier with %d ledger entries, %d purchases, %d returns and a purchase of %d lines with "
                    "%d returns in %.1f s\n",
                    kEntries, kPurchases, kReturns, kBigLines, kBigReturns, timer.elapsed() / 1000.0);
    }
};

std::unique_ptr<SupplierShop>& shopSlot() {
    static std::unique_ptr<SupplierShop> s;
    return s;
}
SupplierShop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<SupplierShop>();
    return *s;
}

// The statements of `read` on a connection of the benchmark's own, prepared once.
struct RawReads {
    sqlite3* db = nullptr;
    std::vector<std::unique_ptr<RawStatement>> statements;
    explicit RawReads(const std::function<void(Executor&)>& read) {
        std::vector<std::string> recorded;
        {
            auto ex = AppDatabase::openFile(shop().file());
            recorded = recordStatements(ex->handle(), [&] { read(*ex); });
        }
        rawCheck(sqlite3_open_v2(shop().file().toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
        useShopPageCache(db);
        statements = prepareAll(db, recorded);
    }
    ~RawReads() {
        statements.clear();
        sqlite3_close(db);
    }
};

void invalidatePage(ProviderContainer& c, qint64 id) {
    c.invalidate(supplierProvider, id);
    c.invalidate(supplierBalanceProvider, id);
    c.invalidate(supplierLedgerCountProvider, id);
    c.invalidate(supplierLedgerPageProvider);
    c.invalidate(purchasesProvider, std::optional<qint64>(id));
    c.invalidate(purchaseReturnsProvider, PurchaseReturnsQuery{std::nullopt, id});
}

// ---- the page's reads ----

void BM_PageReads(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    const qint64 id = shop().supplierId;
    for (auto _ : state) {
        invalidatePage(c, id);
        QFuture<std::optional<Supplier>> supplier = c.read(supplierProvider, id);
        QFuture<double> balance = c.read(supplierBalanceProvider, id);
        QFuture<int> count = c.read(supplierLedgerCountProvider, id);
        QFuture<QList<SupplierEntry>> ledger = c.read(supplierLedgerPageProvider, PageKey<qint64>{0, id});
        QFuture<QList<Purchase>> purchases = c.read(purchasesProvider, std::optional<qint64>(id));
        QFuture<QList<PurchaseReturn>> returns = c.read(purchaseReturnsProvider, PurchaseReturnsQuery{std::nullopt, id});
        spinUntil([&] {
            return supplier.isFinished() && balance.isFinished() && count.isFinished() && ledger.isFinished() &&
                   purchases.isFinished() && returns.isFinished();
        });
        benchmark::DoNotOptimize(ledger.result().size() + purchases.result().size() + returns.result().size());
    }
}

void BM_PageReadsRaw(benchmark::State& state) {
    const qint64 id = shop().supplierId;
    RawReads reads([id](Executor& ex) { supplierPageReads(ex, id); });
    for (auto _ : state) benchmark::DoNotOptimize(stepAll(reads.statements));
}

// ---- first paint ----

void BM_FirstPaint(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    const qint64 id = shop().supplierId;
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        invalidatePage(c, id);
        auto screen = std::make_unique<SupplierDetailScreen>(c, id);
        screen->resize(kScreen);
        spinUntil([&] {
            return screen->page() && screen->ledgerList() && screen->ledger()->rowCount() == kEntries &&
                   screen->ledger()->item(0) &&
                   screen->balance() != 0 && screen->page()->findChild<QWidget*>(QStringLiteral("supplierPurchases")) &&
                   screen->page()->findChild<QWidget*>(QStringLiteral("supplierReturns"));
        });
        screen->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}

void BM_FirstPaintRaw(benchmark::State& state) {
    const qint64 id = shop().supplierId;
    RawReads reads([id](Executor& ex) { supplierPageReads(ex, id); });
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    SupplierEntry entry;
    entry.type = QStringLiteral("payment");
    entry.note = QStringLiteral("UPI ref 4471");
    entry.amount = 500;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stepAll(reads.statements));
        // The rows a window shows, painted as the ledger paints them.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const ZColors& colors = ZTheme::colors();
        for (int r = 0; r * RecordRow::height < kScreen.height(); ++r)
            RecordRow::paint(painter, QRectF(0, r * RecordRow::height, kScreen.width(), RecordRow::height),
                             SupplierDetail::ledgerLook(entry), false, colors);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

// ---- the return editor's load ----

void BM_ReturnEditorLoad(benchmark::State& state) {
    AppDatabase& db = shop().container->database();
    const Purchase big = shop().big;
    for (auto _ : state) {
        QFuture<PurchaseReturnRead> read = db.run([big](Executor& ex) { return PurchaseReturnRead::of(ex, big); });
        spinUntil([&] { return read.isFinished(); });
        benchmark::DoNotOptimize(read.result().lines.size());
    }
}

void BM_ReturnEditorLoadRaw(benchmark::State& state) {
    const Purchase big = shop().big;
    RawReads reads([big](Executor& ex) { PurchaseReturnRead::of(ex, big); });
    for (auto _ : state) benchmark::DoNotOptimize(stepAll(reads.statements));
}

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.3)->Repetitions(6)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_supplier_page, BM_PageReads)->Apply(timed);
ZARVEL_BENCHMARK(ui_supplier_page, BM_PageReadsRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_supplier_page, BM_FirstPaint)->Apply(timed);
ZARVEL_BENCHMARK(ui_supplier_page, BM_FirstPaintRaw)->Apply(timed);
ZARVEL_BENCHMARK(ui_supplier_page, BM_ReturnEditorLoad)->Apply(timed);
ZARVEL_BENCHMARK(ui_supplier_page, BM_ReturnEditorLoadRaw)->Apply(timed);

void prepare() {
    ZTheme::install();
    shop();
}

void summary(const RatioReporter& reporter) {
    const struct {
        const char* ours;
        const char* raw;
        const char* what;
        int goal;
    } lines[] = {{"BM_PageReads", "BM_PageReadsRaw", "supplier page reads (10,000 entries, 300 purchases, 300 returns)", 60},
                 {"BM_FirstPaint", "BM_FirstPaintRaw", "supplier page first paint with its ledger", 100},
                 {"BM_ReturnEditorLoad", "BM_ReturnEditorLoadRaw", "return editor load (200 lines, 20 returns)", 20}};
    for (const auto& l : lines) {
        double ours = 0, raw = 0;
        if (reporter.ratio(l.ours, l.raw, ours, raw))
            std::printf("%s: %.1f ms (goal under %d ms); raw %.1f ms, ratio %.2f\n", l.what, ours, l.goal, raw, ours / raw);
    }
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_supplier_page, {.interleaved = true, .before = prepare, .after = summary});

}  // namespace bench_ui_supplier_page
