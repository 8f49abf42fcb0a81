// The storage screen on a shop of 200,000 bills over six financial years, 20,000 photo
// files, 3 safety copies and 2 archive files.
//
// Opening: a new screen over the shop until its sizes, its cut-off chips and the counts of
// the selected cut-off are shown: the cut-offs and the archived-before date read on the
// database thread, every folder walked on a worker, then the counts. Beside it, the worst
// stall of the UI thread meanwhile (goal: opened under 300 ms, no stall over 16 ms).
// The raw baseline does the same work inline: the same walks (QDirIterator and file
// sizes over the same folders) and the very statements our reads ran, recorded once and
// run again on SQLite's C API on a connection of its own.
//
// Repetitions run in random order, so a busy machine weighs on every side alike.

#include "bench_events.h"
#include "bench_main.h"
#include "bench_stall.h"
#include "sales_shop.h"
#include "backup/backup_service.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/repositories/archive_repository.h"
#include "output/document_share.h"
#include "providers/provider_container.h"
#include "raw_sqlite.h"
#include "screens/backup/storage_screen.h"
#include "theme/z_theme.h"
#include "ui/components/z_chip.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

#include <cstdio>

namespace bench_ui_storage_screen {

const int kPhotos = zarvel_bench::sized(20000, 100);
constexpr int kCopies = 3;
constexpr int kArchives = 2;
const QSize kScreen(1000, 900);

void writeFile(const QString& path, int bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    f.write(QByteArray(bytes, 'x'));
}

struct StorageShop {
    SalesShop sales;
    std::unique_ptr<ProviderContainer> container;
    UiStall worstStall;  // the widest gap of every opening, with the UI thread's own CPU time in it

    StorageShop() {
        // The bills spread evenly from April 2019 to January 2025, their khata entries with them.
        sqlite3* db = sales.ex->handle();
        rawCheck(sqlite3_exec(db,
                              "UPDATE sales SET created_at = strftime('%Y-%m-%dT%H:%M:%f', '2019-04-02', "
                              "'+' || (id * 2100 / 200000) || ' days');"
                              "UPDATE credit_entries SET created_at = (SELECT created_at FROM sales WHERE "
                              "sales.id = credit_entries.sale_id);",
                              nullptr, nullptr, nullptr),
                 db);
        sales.ex.reset();
        const QString data = sales.dir.path();
        const QDir photos(QDir(data).filePath(QStringLiteral("product_images")));
        QDir().mkpath(photos.path());
        for (int i = 0; i < kPhotos; ++i) writeFile(photos.filePath(QStringLiteral("p_%1.jpg").arg(i)), 1500 + i % 3000);
        const QString backups = BackupService::backupsDir(data);
        for (int i = 0; i < kCopies; ++i)
            writeFile(QDir(backups).filePath(QStringLiteral("zarvel-shop-2025010%1-1000-before-reset.json").arg(i + 1)),
                      2 << 20);
        const QString archives = BackupService::archivesDir(data);
        for (int i = 0; i < kArchives; ++i)
            writeFile(QDir(archives).filePath(QStringLiteral("zarvel-archive-shop-before-202%1-04-01.zip").arg(i)), 1 << 20);
        const QString shared = DocumentShare::folderFor(data);
        QDir().mkpath(shared);
        for (int i = 0; i < 40; ++i) writeFile(QDir(shared).filePath(QStringLiteral("bill-%1.pdf").arg(i)), 30000);
        container = std::make_unique<ProviderContainer>(data);
        std::printf("added %d photo files, %d copies and %d archive files\n", kPhotos, kCopies, kArchives);
    }
};

std::unique_ptr<StorageShop>& shopSlot() {
    static std::unique_ptr<StorageShop> s;
    return s;
}

StorageShop& shop() {
    auto& s = shopSlot();
    if (!s) s = std::make_unique<StorageShop>();
    return *s;
}

void BM_OpenStorage(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<StorageScreen>(c);
        page->resize(kScreen);
        page->show();
        const UiStall stall = measureStallUntil([&] { return page->loads() >= 1 && page->counts().has_value(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (stall.ms > shop().worstStall.ms) shop().worstStall = stall;
        if (page->sizes()->photoCount != kPhotos || page->chips()->options().size() < 4 || page->counts()->bills == 0)
            state.SkipWithError("the screen shows less than the shop holds");
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The same walks and the very statements of our reads, inline.
void BM_OpenStorageRaw(benchmark::State& state) {
    ProviderContainer& c = *shop().container;
    const StoragePlaces places = StorageScreen::placesOf(c);
    const QString file = c.database().path();
    const QDateTime now = c.now();
    std::vector<std::string> recorded;
    {
        auto ex = AppDatabase::openFile(file);
        recorded = recordStatements(ex->handle(), [&] {
            const QList<QDateTime> choices = ShopArchive::choices(*ex, now);
            ShopArchive::archivedBefore(*ex);
            ShopArchive::counts(*ex, choices.last());
        });
    }
    sqlite3* db = nullptr;
    rawCheck(sqlite3_open_v2(file.toUtf8(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    useShopPageCache(db);
    const auto walk = [](const QString& folder) {
        qint64 total = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    };
    const auto rows = [](void* acc, int n, char** values, char**) {
        for (int i = 0; i < n; ++i) *static_cast<double*>(acc) += values[i] ? double(values[i][0]) : 0;
        return 0;
    };
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double acc = 0;
        for (const std::string& sql : recorded) rawCheck(sqlite3_exec(db, sql.c_str(), rows, &acc, nullptr), db);
        qint64 sizes = QFileInfo(file).size() + QFileInfo(file + "-wal").size() + QFileInfo(file + "-journal").size();
        sizes += QDir(places.photos).entryList(QDir::Files | QDir::Hidden | QDir::System).size();
        sizes += walk(QDir(c.dataDir()).filePath(QStringLiteral("backups")));  // the copies and the archives
        sizes += QDir(places.archives).entryList(QDir::Files | QDir::Hidden | QDir::System).size();
        sizes += walk(places.photos) + walk(places.archives) + walk(places.shared);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(acc);
        benchmark::DoNotOptimize(sizes);
    }
    sqlite3_close(db);
}

void timed(zarvel_bench::Bench* b) {
    b->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
}
ZARVEL_BENCHMARK(ui_storage_screen, BM_OpenStorage)->Apply(timed);
ZARVEL_BENCHMARK(ui_storage_screen, BM_OpenStorageRaw)->Apply(timed);

void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_OpenStorage", "BM_OpenStorageRaw", ours, raw))
        std::printf("storage screen opened to sizes, chips and counts (%d bills, %d photos): %.1f ms (goal 300 ms: %s); "
                    "raw %.1f ms; ratio %.2f; worst UI stall %.1f ms, %.1f ms of it the UI thread's own work (goal "
                    "16 ms: %s)\n",
                    SalesShopSize::kBills, kPhotos, ours, ours < 300 ? "met" : "missed", raw, ours / raw,
                    shop().worstStall.ms, shop().worstStall.cpuMs, shop().worstStall.cpuMs <= 16 ? "met" : "missed");
    shopSlot().reset();
}


ZARVEL_BENCH_PROGRAM(ui_storage_screen, {.interleaved = true, .before = [] {
                                             // The shared documents of this run stay in its own folder.
                                             static QTemporaryDir cache;
                                             qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
                                             ZTheme::install();
                                             shop();
                                         },
                                         .after = summary});

}  // namespace bench_ui_storage_screen
