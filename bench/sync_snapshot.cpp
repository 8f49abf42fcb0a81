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

#include "bench_main.h"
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
#include <map>
#include <vector>
#include <stdexcept>
#include <string>

namespace bench_sync_snapshot {

using json = nlohmann::ordered_json;

const QString kSnapBenchDevice = QStringLiteral("a1a1a1a1a1a1");

struct SnapshotBench {
    SalesShop shop;
    QTemporaryDir targetDir;
    std::unique_ptr<Executor> target;
    QByteArray gz;  // the last export at level 6, the input of the imports
    std::map<int, double> sizes;  // compressed MB by gzip level
    double oursOut = 0, rawOut = 0, oursIn = 0, rawIn = 0;

    SnapshotBench() {
        target = AppDatabase::openFile(QDir(targetDir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        gz = exportOurs();
    }

    QByteArray exportOurs(int level = 6) {
        return SyncSnapshot::exportGzip(*shop.ex, kSnapBenchDevice, json::object(), QStringLiteral("2025-01-05T09:05:00.000"),
                                        level);
    }
};

SnapshotBench& snapBench() {
    static SnapshotBench b;
    return b;
}

// zlib's gzip fed with text as it is written, in pieces of 64 KB.
class SnapRawDeflate {
public:
    explicit SnapRawDeflate(int level) {
        if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
        out.resize(1 << 20);
    }
    ~SnapRawDeflate() { deflateEnd(&zs); }
    void write(const char* s, size_t n) {
        if (piece.size() + n > 65536) run(Z_NO_FLUSH);
        piece.append(s, n);
    }
    QByteArray finish() {
        run(Z_FINISH);
        out.resize(qsizetype(zs.total_out));
        return out;
    }

private:
    void run(int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(piece.data());
        zs.avail_in = uInt(piece.size());
        int rc;
        do {
            if (zs.total_out == uLong(out.size())) out.resize(out.size() * 2);
            zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
            zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate");
        } while (flush == Z_FINISH ? rc != Z_STREAM_END : zs.avail_out == 0);
        piece.clear();
    }
    z_stream zs{};
    std::string piece;
    QByteArray out;
};

// A JSON value's text as nlohmann writes it, into the deflater.
void snapRawValue(SnapRawDeflate& out, const json& v) {
    const std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
    out.write(s.data(), s.size());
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
        const QByteArray gz = b.exportOurs(int(state.range(0)));
        b.sizes[int(state.range(0))] = double(gz.size()) / 1e6;
        if (state.range(0) == 6) b.gz = gz;
    }
}

// The document built whole, then dumped and gzipped: the export before it streamed.
void BM_SnapshotOutDocument(benchmark::State& state) {
    SnapshotBench& b = snapBench();
    for (auto _ : state) {
        const json doc = SyncSnapshot::exportSnapshot(*b.shop.ex, kSnapBenchDevice, json::object(),
                                                      QStringLiteral("2025-01-05T09:05:00.000"));
        benchmark::DoNotOptimize(SyncEngine::gzipJson(doc).constData());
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
        doc["version"] = SyncSnapshot::version;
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
        // The head's text, then each table's rows straight from the statement.
        SnapRawDeflate out(int(state.range(0)));
        std::string head = doc.dump();
        head.back() = ',';
        out.write(head.data(), head.size());
        out.write("\"tables\":{", 10);
        json text = std::string(), real = 0.0;
        for (const QString& table : SyncSnapshot::tables()) {
            const std::string name = table.toStdString();
            out.write(table == SyncSnapshot::tables().first() ? "\"" : ",\"", table == SyncSnapshot::tables().first() ? 1 : 2);
            out.write(name.data(), name.size());
            out.write("\":[", 3);
            RawStatement st(db, "SELECT * FROM \"" + name + "\"");
            const int n = sqlite3_column_count(st.st);
            std::vector<std::string> keys;
            for (int c = 0; c < n; ++c) keys.push_back(std::string(c ? ",\"" : "{\"") + sqlite3_column_name(st.st, c) + "\":");
            bool first = true;
            while (sqlite3_step(st.st) == SQLITE_ROW) {
                if (!first) out.write(",", 1);
                first = false;
                for (int c = 0; c < n; ++c) {
                    out.write(keys[size_t(c)].data(), keys[size_t(c)].size());
                    switch (sqlite3_column_type(st.st, c)) {
                    case SQLITE_INTEGER: {
                        const std::string v = std::to_string(sqlite3_column_int64(st.st, c));
                        out.write(v.data(), v.size());
                        break;
                    }
                    case SQLITE_FLOAT: real = sqlite3_column_double(st.st, c); snapRawValue(out, real); break;
                    case SQLITE_NULL: out.write("null", 4); break;
                    default:
                        text.get_ref<std::string&>().assign(reinterpret_cast<const char*>(sqlite3_column_text(st.st, c)),
                                                            size_t(sqlite3_column_bytes(st.st, c)));
                        snapRawValue(out, text);
                    }
                }
                out.write("}", 1);
            }
            out.write("]", 1);
        }
        out.write("}}", 2);
        rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        const QByteArray gz = out.finish();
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

// The summary lines.
void summary(const RatioReporter& reporter) {
    const double mb = double(snapBench().gz.size()) / 1e6;
    double ours = 0, raw = 0;
    for (const auto& [level, size] : snapBench().sizes)
        if (reporter.ratio("BM_SnapshotOut/" + std::to_string(level), "BM_SnapshotOutRaw/" + std::to_string(level), ours, raw))
            std::printf("snapshot out at gzip level %d (rows written straight into gzip in one transaction): %.1f s, %.1f MB "
                        "compressed (raw %.1f s, ratio %.2f); goal under 15 s: %s\n",
                        level, ours / 1000, size, raw / 1000, ours / raw, ours < 15000 ? "met" : "MISSED");
    if (reporter.ratio("BM_SnapshotOutDocument", "BM_SnapshotOutRaw/6", ours, raw))
        std::printf("snapshot out as a whole document, dumped and gzipped (the earlier way): %.1f s\n", ours / 1000);
    double oursCpu = 0, rawCpu = 0;
    if (reporter.ratio("BM_SnapshotIn", "BM_SnapshotInRaw", ours, raw) && reporter.cpu("BM_SnapshotIn", oursCpu) &&
        reporter.cpu("BM_SnapshotInRaw", rawCpu))
        std::printf("snapshot in (inflate, read and import in one transaction): %.1f s (CPU %.1f s) from %.1f MB "
                    "compressed (raw %.1f s, CPU %.1f s, ratio %.2f); goal under 15 s: %s\n",
                    ours / 1000, oursCpu / 1000, mb, raw / 1000, rawCpu / 1000, ours / raw,
                    ours < 15000 ? "met" : "MISSED");
}

void gzipLevels(zarvel_bench::Bench* b) {
    b->Arg(6)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1)->Repetitions(3);
}


ZARVEL_BENCHMARK(sync_snapshot, BM_SnapshotOut)->Apply(gzipLevels);
ZARVEL_BENCHMARK(sync_snapshot, BM_SnapshotOutRaw)->Apply(gzipLevels);
ZARVEL_BENCHMARK(sync_snapshot, BM_SnapshotOutDocument)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(3);
ZARVEL_BENCHMARK(sync_snapshot, BM_SnapshotIn)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
ZARVEL_BENCHMARK(sync_snapshot, BM_SnapshotInRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

ZARVEL_BENCH_PROGRAM(sync_snapshot, {.interleaved = true, .before = [] { snapBench(); }, .after = summary});

}  // namespace bench_sync_snapshot
