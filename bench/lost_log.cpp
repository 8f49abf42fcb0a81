// The watch for a write-ahead log that another program deletes or replaces, and the taking back
// of what it held.
// - BM_SaveWatched: a 10-line bill saved through AppDatabase::run on a shop whose database
//   thread watches its folder for changes and looks every 2 s, as the app's does, against the
//   same bill on a copy of the shop whose database does neither; the sides alternating. Both
//   connections check each commit's files alike, so the ratio is the watch's cost; save_bill's
//   ratio holds the check's (its raw side is a plain connection). Goal: within 1.05.
// - BM_Notice: the log of an idle shop deleted (after a bill, so that it holds one); the time
//   until the database thread begins taking it back (goal: 100 ms), until the log's copy is in
//   place at its path (from then every bill is safe at a crash), and until the shop is open
//   again.

#include "bench_alternate.h"
#include "bench_bill.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "bench_wait.h"
#include "data/db/app_database.h"
#include "data/db/log_vfs.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_lost_log {

const int kProducts = zarvel_bench::sized(10000, 200);
const int kDays = zarvel_bench::sized(60, 3);
const int kBillsPerDay = zarvel_bench::sized(200, 10);
constexpr int kLines = 10;

Sale draftBill(int n) {
    return benchCashBill(
        kLines, [n](int i) { return 1 + (n * 37 + i * 101) % kProducts; },
        [](int id) { return QStringLiteral("Product %1").arg(id); });
}

QString shopFile(const QTemporaryDir& dir) { return QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)); }

// A database over the shop in `dir`, its log watched or not.
std::unique_ptr<AppDatabase> openShop(const QTemporaryDir& dir, bool watched) {
    AppDatabase::setLogWatch(watched ? 2000 : 0, watched);
    auto db = std::make_unique<AppDatabase>(shopFile(dir));
    AppDatabase::setLogWatch(2000, true);
    benchWait(db->run([](Executor&) {}));
    return db;
}

QString saveBill(AppDatabase& db, int n) {
    return benchWait(db.run([sale = draftBill(n)](Executor& ex) { return SalesRepository::create(ex, sale, "INV-").billNo; }));
}

struct Shops {
    QTemporaryDir watchedDir, plainDir;
    std::unique_ptr<AppDatabase> watched, plain;
    QFileSystemWatcher notices;  // counts what the watched shop's folder sees during the saves
    int changes = 0;
    Shops() {
        fillShop(watchedDir, kProducts, kDays, kBillsPerDay);
        if (!QFile::copy(shopFile(watchedDir), shopFile(plainDir))) throw std::runtime_error("the shop could not be copied");
        watched = openShop(watchedDir, true);
        plain = openShop(plainDir, false);
        notices.addPath(watchedDir.path());
        QObject::connect(&notices, &QFileSystemWatcher::directoryChanged, [this] { ++changes; });
    }
};

std::unique_ptr<Shops>& shopsHeld() {
    static std::unique_ptr<Shops> s;
    return s;
}

Shops& shops() {
    if (!shopsHeld()) shopsHeld() = std::make_unique<Shops>();
    return *shopsHeld();
}

void BM_SaveWatched(benchmark::State& state) {
    Shops& s = shops();
    int n = 0;
    s.changes = 0;
    alternateMeasured(
        state, [&] { ++n; }, [&] { return millisecondsOf([&] { return saveBill(*s.watched, n); }); },
        [&] { return millisecondsOf([&] { return saveBill(*s.plain, n); }); });
    QCoreApplication::processEvents();
    state.counters["folder_changes"] = s.changes;
}

ZARVEL_BENCHMARK(lost_log, BM_SaveWatched)->Unit(benchmark::kMicrosecond)->UseManualTime()->MinTime(2.0);

// When the steps of a recovery came, as the probe sees them (steady clock, ns).
std::atomic<qint64> g_began{0}, g_inPlace{0}, g_ended{0};
std::string g_logPath;

qint64 now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void seeRecovery(FileCall call, const char* path) {
    if (call == FileCall::recoveryBegins) g_began = now();
    if (call == FileCall::recoveryEnds) g_ended = now();
    if (call == FileCall::rename && g_logPath == path) g_inPlace = now();
}

void BM_Notice(benchmark::State& state) {
    QTemporaryDir dir;
    fillShop(dir, 200, 1, 10);
    auto db = openShop(dir, true);
    const QString log = shopFile(dir) + QStringLiteral("-wal");
    g_logPath = QFile::encodeName(log).toStdString();
    setFileCallProbe(&seeRecovery);
    std::vector<double> began, inPlace, ended;
    int n = 0;
    for (auto _ : state) {
        saveBill(*db, ++n);
        g_began = g_inPlace = g_ended = 0;
        QThread::msleep(20);  // the folder's notices of the save's files have come and gone
        const qint64 start = now();
        if (!QFile::remove(log)) throw std::runtime_error("the log could not be deleted");
        const QDeadlineTimer deadline(benchWaitLimitMs());
        while (g_ended == 0) {
            if (deadline.hasExpired()) throw std::runtime_error("the lost log was not taken back");
            QThread::usleep(100);
        }
        const auto ms = [start](qint64 at) { return at > 0 ? double(at - start) / 1e6 : -1.0; };
        state.SetIterationTime(ms(g_began) / 1e3);
        began.push_back(ms(g_began));
        inPlace.push_back(ms(g_inPlace));
        ended.push_back(ms(g_ended));
    }
    setFileCallProbe(nullptr);
    if (saveBill(*db, ++n).isEmpty()) throw std::runtime_error("no bill saved after the log was taken back");
    state.counters["began_ms"] = median(began);
    state.counters["in_place_ms"] = median(inPlace);
    state.counters["open_ms"] = median(ended);
}

ZARVEL_BENCHMARK(lost_log, BM_Notice)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void summary(const RatioReporter& reporter) {
    const auto counter = [&](const char* name) {
        const auto it = reporter.counters.find(name);
        return it == reporter.counters.end() ? 0.0 : it->second;
    };
    if (counter("BM_SaveWatched.raw_ms") > 0)
        std::printf("10-line bill with the log watch %.3f ms, without %.3f ms: ratio %.3f (goal 1.05); folder changes "
                    "during the saves: %.0f\n",
                    counter("BM_SaveWatched.ours_ms"), counter("BM_SaveWatched.raw_ms"), counter("BM_SaveWatched.ratio"),
                    counter("BM_SaveWatched.folder_changes"));
    if (counter("BM_Notice.open_ms") > 0)
        std::printf("log deleted: taking it back began after %.1f ms (goal 100 ms), its copy in place after %.1f ms, "
                    "the shop open again after %.1f ms (medians)\n",
                    counter("BM_Notice.began_ms"), counter("BM_Notice.in_place_ms"), counter("BM_Notice.open_ms"));
}

ZARVEL_BENCH_PROGRAM(lost_log, {.before = [] { shops(); },
                                .after =
                                    [](const RatioReporter& reporter) {
                                        summary(reporter);
                                        shopsHeld().reset();  // its databases' threads end while the application stands
                                    }});

}  // namespace bench_lost_log
