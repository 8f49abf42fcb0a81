// The sync snapshot of a shop of 100,000 products and 200,000 bills of 3 lines (with
// 20,000 khata entries), each way on one core:
//  - out: the document exported in one read transaction and gzipped (level 6);
//  - in: the gzip inflated and its text imported into a second shop in one transaction,
//    read in one pass with the rows going straight into the tables.
// Prints the seconds and the compressed megabytes of each way; the goal is under 15 s
// each way.
//
// The raw baseline does the same work without our code: SQLite's C API reads the same
// meta keys and every row of the 17 tables into the same JSON document, dumped and
// deflated with zlib; in, zlib inflates, the JSON is parsed, and the tables are emptied
// and filled with prepared INSERTs of the same rows in one transaction with the same page
// cache (the search tables kept up by their triggers row by row).

#include "bench_ratio.h"
#include "raw_snapshot.h"
#include "sales_shop.h"
#include "sync/sync_engine.h"
#include "sync/sync_snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using json = nlohmann::ordered_json;

const QString kSnapBenchDevice = QStringLiteral("a1a1a1a1a1a1");

struct SnapshotBench {
    SalesShop shop;
    QTemporaryDir targetDir;
    std::unique_ptr<Executor> target;
    QByteArray gz;  // the last export, the input of the imports
    double oursOut = 0, rawOut = 0, oursIn = 0, rawIn = 0;

    SnapshotBench() {
        target = AppDatabase::openFile(QDir(targetDir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        gz = exportOurs();
    }

    QByteArray exportOurs() {
        const json doc = SyncSnapshot::exportSnapshot(*shop.ex, kSnapBenchDevice, json::object(),
                                                      QStringLiteral("2025-01-05T09:05:00.000"));
        return SyncEngine::gzipJson(doc);
    }
};

SnapshotBench& snapBench() {
    static SnapshotBench b;
    return b;
}

// zlib's gzip at level 6, in one call.
QByteArray snapRawDeflate(const std::string& text) {
    z_stream zs{};
    if (deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    QByteArray out(qsizetype(deflateBound(&zs, uLong(text.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = uInt(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

std::string snapRawMeta(sqlite3* db, const char* key) {
    RawStatement st(db, "SELECT value FROM meta WHERE key = ?");
    sqlite3_bind_text(st.st, 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(st.st) != SQLITE_ROW) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.st, 0));
    return text ? text : "";
}

json snapRawJson(const std::string& text, json fallback) {
    json v = json::parse(text, nullptr, false);
    return v.is_discarded() || v.type() != fallback.type() ? fallback : v;
}

void BM_SnapshotOut(benchmark::State& state) {
    SnapshotBench& b = snapBench();
    for (auto _ : state) {
        b.gz = b.exportOurs();
        benchmark::DoNotOptimize(b.gz.constData());
    }
}

void BM_SnapshotOutRaw(benchmark::State& state) {
    SnapshotBench& b = snapBench();
    sqlite3* db = b.shop.ex->handle();
    for (auto _ : state) {
        rawCheck(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        json vector = snapRawJson(snapRawMeta(db, "sync_cursors"), json::object());
        {
            RawStatement seq(db, "SELECT seq FROM sqlite_sequence WHERE name = 'sync_ops'");
            vector[kSnapBenchDevice.toStdString()] = sqlite3_step(seq.st) == SQLITE_ROW ? sqlite3_column_int64(seq.st, 0) : 0;
        }
        json doc = json::object();
        doc["format"] = "zarvel-sync-snapshot";
        doc["version"] = 1;
        doc["device"] = kSnapBenchDevice.toStdString();
        doc["createdAt"] = "2025-01-05T09:05:00.000";
        doc["clock"] = std::atoll(snapRawMeta(db, "sync_clock").c_str());
        doc["vector"] = vector;
        doc["pending"] = snapRawJson(snapRawMeta(db, "sync_pending"), json::array());
        doc["later"] = snapRawJson(snapRawMeta(db, "sync_later"), json::array());
        doc["shop"] = json::object();
        doc["shopVer"] = snapRawJson(snapRawMeta(db, "sync_shop_ver"), json::object());
        doc["resets"] = {{"sales", snapRawJson(snapRawMeta(db, "sync_reset_sales"), json::object())},
                         {"all", snapRawJson(snapRawMeta(db, "sync_reset_all"), json::object())}};
        doc["tables"] = rawReadTables(db);
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        const QByteArray gz = snapRawDeflate(doc.dump(-1, ' ', false, json::error_handler_t::replace));
        benchmark::DoNotOptimize(gz.constData());
    }
}

void BM_SnapshotIn(benchmark::State& state) {
    SnapshotBench& b = snapBench();
    for (auto _ : state) {
        const QByteArray text = SyncEngine::inflateFile(b.gz, SyncEngine::maxSnapshotBytes);
        b.target->transaction([&](Executor& tx) { SyncSnapshot::importSnapshotText(tx, text); });
    }
}

void BM_SnapshotInRaw(benchmark::State& state) {
    SnapshotBench& b = snapBench();
    sqlite3* db = b.target->handle();
    for (auto _ : state) {
        const json doc = json::parse(rawGunzip(b.gz));
        rawCheck(sqlite3_exec(db, "PRAGMA cache_size = -524288; BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
        rawSnapshotFill(db, doc);
        rawCheck(sqlite3_exec(db, "COMMIT; PRAGMA cache_size = -2000", nullptr, nullptr, nullptr), db);
    }
}

}  // namespace

BENCHMARK(BM_SnapshotOut)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SnapshotOutRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SnapshotIn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_SnapshotInRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    initInterleaved(argc, argv);
    snapBench();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mb = double(snapBench().gz.size()) / 1e6;
    double ours = 0, raw = 0;
    if (reporter.ratio("BM_SnapshotOut", "BM_SnapshotOutRaw", ours, raw))
        std::printf("snapshot out (export in one transaction, gzip): %.1f s, %.1f MB compressed (raw %.1f s, ratio "
                    "%.2f); goal under 15 s: %s\n",
                    ours / 1000, mb, raw / 1000, ours / raw, ours < 15000 ? "met" : "MISSED");
    double oursCpu = 0, rawCpu = 0;
    if (reporter.ratio("BM_SnapshotIn", "BM_SnapshotInRaw", ours, raw) && reporter.cpu("BM_SnapshotIn", oursCpu) &&
        reporter.cpu("BM_SnapshotInRaw", rawCpu))
        std::printf("snapshot in (inflate, read and import in one transaction): %.1f s (CPU %.1f s) from %.1f MB "
                    "compressed (raw %.1f s, CPU %.1f s, ratio %.2f); goal under 15 s: %s\n",
                    ours / 1000, oursCpu / 1000, mb, raw / 1000, rawCpu / 1000, ours / raw,
                    ours < 15000 ? "met" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
