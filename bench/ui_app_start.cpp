// Start-up on a shop of 100,000 products and 200,000 bills: from starting the app's
// process to the main screen's first frame, the splash's 220 ms hold left out (the app,
// run with ZARVEL_EXIT_AT_FIRST_FRAME, reports the hold and ends at that frame), and on to
// a new sale opened at that frame as F2 opens it, to its first tiles painted (the app run
// with ZARVEL_EXIT_AT_FIRST_FRAME=sale). The raw
// baseline starts this program again as a bare Qt process that does the same visible
// work with nothing of ours: a QApplication, the shop file opened with raw SQLite and its
// schema version read, one window shown and its first frame painted. Both are timed to the
// line each prints at that frame (their shutdown is not timed), offscreen, on one shop
// folder, ours and the bare process alternating in each iteration. Goals: the first frame
// within 2x the bare process, the first tiles under 500 ms.

#include "bench_alternate.h"
#include "bench_main.h"
#include "bench_shop.h"
#include "bench_wait.h"
#include "providers/provider_container.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace bench_ui_app_start {

const int kStartProducts = zarvel_bench::sized(100000, 1000);
constexpr int kStartDays = 100;
const int kStartBillsPerDay = zarvel_bench::sized(2000, 10);
constexpr const char* kRawFlag = "--raw-start";

// The shop, generated once; the app's own first start upgrades nothing after that.
struct StartShop {
    QTemporaryDir dir;
    StartShop() {
        QElapsedTimer timer;
        timer.start();
        fillShop(dir, kStartProducts, kStartDays, kStartBillsPerDay);
        {
            // A shop without tables: "New sale" opens the sale screen.
            ProviderContainer container(dir.path());
            benchWait(container.read(settingsProvider).update([](AppSettings s) {
                s.tablesOnNewSale = false;
                return s;
            }));
        }
        std::printf("generated %d products and %d bills in %.1f s\n", kStartProducts, kStartDays * kStartBillsPerDay,
                    timer.elapsed() / 1000.0);
    }
};

StartShop& startShop() {
    static StartShop s;
    return s;
}

// The app: ZARVEL_APP, else the build folder's own (<build>/src/zarvel, which building
// zarvel_bench builds).
QString appPath() {
    const QString set = qEnvironmentVariable("ZARVEL_APP");
    const QString path = set.isEmpty() ? QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/zarvel")) : set;
    if (!QFileInfo(path).isExecutable())
        throw std::runtime_error("no app to start at " + path.toStdString() +
                                 (set.isEmpty() ? ": build the target zarvel of this build folder (cmake --build <build> "
                                                  "--target zarvel), or set ZARVEL_APP to the app's path"
                                                : " (ZARVEL_APP): set it to the path of a built zarvel"));
    return path;
}

// Starts one process and waits for its first-frame line on stderr: the nanoseconds from
// the start to that line, and the error output so far. The process is then waited out
// (its shutdown is not timed).
struct StartRun {
    qint64 ns = 0;
    QString out;
};
StartRun runProcess(const QString& program, const QStringList& args, const QString& dataDir, const QString& exitAt = "1") {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZARVEL_DATA_DIR"), dataDir);
    env.insert(QStringLiteral("ZARVEL_EXIT_AT_FIRST_FRAME"), exitAt);
    process.setProcessEnvironment(env);
    process.setReadChannel(QProcess::StandardError);
    StartRun run;
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    while (!run.out.contains(QStringLiteral("first frame"))) {
        if (!process.waitForReadyRead(120000)) break;
        run.out += QString::fromUtf8(process.readAllStandardError());
    }
    run.ns = timer.nsecsElapsed();
    const bool ended = process.state() == QProcess::NotRunning || process.waitForFinished(120000);
    run.out += QString::fromUtf8(process.readAllStandardError());
    const bool framed = run.out.contains(QStringLiteral("first frame"));
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 && framed) return run;
    QString why;
    if (process.error() == QProcess::FailedToStart)
        why = QStringLiteral("it did not start (%1)").arg(process.errorString());
    else if (!ended)
        why = QStringLiteral("it did not end within 2 minutes");
    else if (process.exitStatus() == QProcess::CrashExit)
        why = QStringLiteral("it crashed");
    else if (process.exitCode() != 0)
        why = QStringLiteral("it exited with %1").arg(process.exitCode());
    else
        why = QStringLiteral("it ended without reporting its first frame");
    if (!ended) process.kill();
    const QString tail = run.out.trimmed().right(2000);
    throw std::runtime_error((program + QStringLiteral(": ") + why +
                              (tail.isEmpty() ? QStringLiteral("; it wrote nothing to its error output")
                                              : QStringLiteral("; its error output ends:\n") + tail))
                                 .toStdString());
}

// Arg 0: to the main screen's first frame; 1: on to a new sale's first tiles painted.
// Ours is timed without the splash's hold.
void BM_AppStart(benchmark::State& state) {
    const QString dir = startShop().dir.path();
    const bool tiles = state.range(0) != 0;
    const QString exitAt = tiles ? QStringLiteral("sale") : QStringLiteral("1");
    runProcess(appPath(), {}, dir);  // a first start settles the file (WAL, upgrades)
    const QRegularExpression hold(QStringLiteral("splash hold (\\d+) ms"));
    alternateMeasured(
        state, [] {},
        [&] {
            const StartRun run = runProcess(appPath(), {}, dir, exitAt);
            const QRegularExpressionMatch m = hold.match(run.out);
            if (!m.hasMatch() || (tiles && !run.out.contains(QStringLiteral("first tiles"))))
                throw std::runtime_error("the app did not report its frame: " + run.out.toStdString());
            return double(run.ns) / 1e6 - m.captured(1).toDouble();
        },
        [&] {
            return double(runProcess(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kRawFlag), dir}, dir).ns) /
                   1e6;
        });
    state.SetLabel(tiles ? "to a new sale's first tiles" : "to the main screen's first frame");
}

ZARVEL_BENCHMARK(ui_app_start, BM_AppStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The bare process of the baseline: a window that paints once, over the raw shop file.
class RawStartWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), Qt::white);
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, [] {
                std::fprintf(stderr, "first frame\n");
                std::fflush(stderr);
                QCoreApplication::exit(0);
            });
        }
    }

private:
    bool m_painted = false;
};

int rawStart(int argc, char** argv, const char* dir) {
    QApplication app(argc, argv);
    sqlite3* db = nullptr;
    const QByteArray path = QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("zarvel.db")).toLocal8Bit();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 2;
    sqlite3_exec(db, kPageCacheSql, nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    RawStartWindow window;
    window.resize(1280, 800);
    window.show();
    const int code = app.exec();
    sqlite3_close(db);
    return code;
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    const auto counter = [&](const std::string& name) {
        const auto it = reporter.counters.find(name);
        return it == reporter.counters.end() ? 0.0 : it->second;
    };
    if (const double raw = counter("BM_AppStart/0.raw_ms"); raw > 0)
        std::printf("process start to the main screen's first frame, hold left out: %.1f ms; bare Qt process %.1f ms; "
                    "ratio %.2f (goal 2)\n",
                    counter("BM_AppStart/0.ours_ms"), raw, counter("BM_AppStart/0.ratio"));
    if (const double raw = counter("BM_AppStart/1.raw_ms"); raw > 0)
        std::printf("process start to a new sale's first tiles, hold left out: %.1f ms (goal under 500 ms); bare Qt "
                    "process %.1f ms\n",
                    counter("BM_AppStart/1.ours_ms"), raw);
}

ZARVEL_BENCH_PROGRAM(ui_app_start,
                     {.after = summary, .flag = kRawFlag, .command = [](int argc, char** argv) {
                          return rawStart(argc, argv, argv[2]);
                      }});

}  // namespace bench_ui_app_start
