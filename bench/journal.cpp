// Cost of the change journal: 10,000 operations written through SyncJournal::record
// (sync on, one stamp per transaction of 100) against the same rows inserted with a
// raw prepared SQLite statement in the same transactions, each payload serialised and
// each transaction's clock read and moved on inside the timing, the sides alternating.
// Prints the ratio at the end.

#include "bench_main.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/db/page_cache.h"
#include "data/journal/sync_journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_journal {

using json = nlohmann::ordered_json;

// Must be a multiple of kBatch, because the inner loops run to b + kBatch and index the payloads
// without looking at the end. 10,000 gives 100 transactions and 500 gives 5.
const int kOps = zarvel_bench::sized(10000, 500);
constexpr int kBatch = 100;
const char* const kType = "prod.put";
const char* const kAt = "2025-01-05T09:05:00.000";

// Product-shaped payloads, built once and shared by both sides.
const std::vector<json>& payloads() {
    // Both benchmarks call this ahead of their timed loops, so building the rows and their uids
    // costs neither side anything.
    static const std::vector<json> all = [] {
        std::vector<json> out;
        out.reserve(kOps);
        // "v" follows the clock of the row's transaction: the clock starts at 1 and is moved on
        // before use, so operations 0 to 99 carry 2 and 100 to 199 carry 3. The ordered json type
        // keeps the keys in the order written here.
        for (int i = 0; i < kOps; ++i)
            out.push_back(json{{"u", newSyncUid().toStdString()},
                               {"n", "Product " + std::to_string(i)},
                               {"b", std::to_string(8900000000000LL + i)},
                               {"p", 10.0 + i % 500},
                               {"c", 7.5},
                               {"s", i % 40},
                               {"g", 18.0},
                               {"v", i / kBatch + 2},
                               {"d", "aaaaaaaaaaaa"},
                               {"x", nullptr}});
        return out;
    }();
    return all;
}

// A finished write step returns SQLITE_DONE, so that passes along with SQLITE_OK. SQLITE_ROW would
// throw, which is why the step that reads the clock is not wrapped in this.
void check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// Delivers what closing a database has left in the event queue while the timing is still paused.
void flushEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void BM_JournalRecord(benchmark::State& state) {
    const std::vector<json>& rows = payloads();
    for (auto _ : state) {
        state.PauseTiming();
        // A new database for each iteration, so the table starts empty and the count further down
        // can be compared with kOps.
        QTemporaryDir dir;
        auto ex = AppDatabase::openFile(QDir(dir.path()).filePath("zarvel.db"));
        AppDatabase::setMeta(*ex, "sync_device", "aaaaaaaaaaaa");
        AppDatabase::setMeta(*ex, "sync_clock", "1");
        AppDatabase::setMeta(*ex, "sync_enabled", "1");
        state.ResumeTiming();

        for (int b = 0; b < kOps; b += kBatch) {
            ex->transaction([&](Executor& tx) {
                // One stamp serves the 100 records of the transaction. It is dereferenced at once,
                // so sync has to be switched on by the rows set above.
                const SyncStamp stamp = *SyncJournal::stamp(tx);
                for (int i = b; i < b + kBatch; ++i) SyncJournal::record(tx, stamp, kType, rows[size_t(i)]);
            });
        }

        state.PauseTiming();
        // Operations that were silently not written would make the journal look fast, so a wrong
        // count marks the run as failed.
        if (ex->scalar("SELECT COUNT(*) FROM sync_ops").toInt() != kOps) state.SkipWithError("operations missing");
        ex.reset();
        flushEvents();
        state.ResumeTiming();
    }
    // The rate multiplies kOps by the iterations before dividing by the time: five iterations of
    // 20 ms each would show 500,000 a second.
    state.counters["ops/s"] = benchmark::Counter(kOps, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawPreparedInsert(benchmark::State& state) {
    const std::vector<json>& rows = payloads();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = nullptr;
        const QByteArray path = QDir(dir.path()).filePath("raw.db").toUtf8();
        check(sqlite3_open(path.constData(), &db), db);
        check(sqlite3_exec(db, kPageCacheSql, nullptr, nullptr, nullptr), db);
        // With WAL and synchronous = FULL the log is synced at each commit, so the sync is paid
        // once per 100 rows. AUTOINCREMENT also makes SQLite keep its sequence table up to date.
        check(sqlite3_exec(db,
                           "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                           "CREATE TABLE sync_ops (seq INTEGER PRIMARY KEY AUTOINCREMENT, clock INTEGER NOT NULL,"
                           " type TEXT NOT NULL, payload TEXT NOT NULL, at TEXT NOT NULL);"
                           "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
                           "INSERT INTO meta VALUES ('sync_clock', '1');",
                           nullptr, nullptr, nullptr),
              db);
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT INTO sync_ops (clock, type, payload, at) VALUES (?, ?, ?, ?)", -1,
                                 &insert, nullptr),
              db);
        sqlite3_stmt* readClock = nullptr;
        sqlite3_stmt* writeClock = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'sync_clock'", -1, &readClock, nullptr), db);
        check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('sync_clock', ?)", -1,
                                 &writeClock, nullptr),
              db);
        state.ResumeTiming();

        for (int b = 0; b < kOps; b += kBatch) {
            // IMMEDIATE takes the write lock before the clock is read, so no other writer can move
            // the clock between the read and the write.
            check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
            sqlite3_int64 clock = 0;
            // The value is stored as text and converted by SQLite, so '1' becomes 1 and the first
            // transaction uses 2.
            if (sqlite3_step(readClock) == SQLITE_ROW) clock = sqlite3_column_int64(readClock, 0) + 1;
            // Without the reset, the next transaction's step would carry on after the row already
            // read instead of running the query again.
            sqlite3_reset(readClock);
            const std::string clockText = std::to_string(clock);
            // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so clockText has to
            // live until the step is done.
            sqlite3_bind_text(writeClock, 1, clockText.c_str(), -1, SQLITE_STATIC);
            check(sqlite3_step(writeClock), db);
            sqlite3_reset(writeClock);
            for (int i = b; i < b + kBatch; ++i) {
                // Serialised inside the timing, as record() is handed json too. The string is
                // bound without a copy and outlives the step and reset of its row.
                const std::string text = rows[size_t(i)].dump();
                sqlite3_bind_int64(insert, 1, clock);
                sqlite3_bind_text(insert, 2, kType, -1, SQLITE_STATIC);
                sqlite3_bind_text(insert, 3, text.data(), int(text.size()), SQLITE_STATIC);
                sqlite3_bind_text(insert, 4, kAt, -1, SQLITE_STATIC);
                check(sqlite3_step(insert), db);
                sqlite3_reset(insert);
            }
            check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        }

        state.PauseTiming();
        // sqlite3_close refuses with SQLITE_BUSY while statements are open, so they are finalised
        // first.
        sqlite3_finalize(insert);
        sqlite3_finalize(readClock);
        sqlite3_finalize(writeClock);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["ops/s"] = benchmark::Counter(kOps, benchmark::Counter::kIsIterationInvariantRate);
}

// Wall time is used because waiting for the disk at a commit takes hardly any CPU time and would
// otherwise be missed.
ZARVEL_BENCHMARK(journal, BM_JournalRecord)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
ZARVEL_BENCHMARK(journal, BM_RawPreparedInsert)->Iterations(5)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The summary lines.
void summary(const RatioReporter& reporter) {
    double journal = 0, raw = 0;
    if (reporter.ratio("BM_JournalRecord", "BM_RawPreparedInsert", journal, raw))
        std::printf("journal / raw insert time ratio: %.2f (%.1f ms vs %.1f ms for %d operations)\n", journal / raw,
                    journal, raw, kOps);
}


// Interleaving alternates the repetitions of the two sides, so a slow spell of the disk is less
// likely to fall on one of them alone.
ZARVEL_BENCH_PROGRAM(journal, {.interleaved = true, .after = summary});

}  // namespace bench_journal
