#pragma once

#include "data/db/app_database.h"
#include "data/db/executor.h"

#include <QDir>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

// The raw side of the database benchmarks: SQLite's C interface with nothing of ours.

// Throws SQLite's message for a result code that is not a success.
inline void benchCheck(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// A prepared statement, finalized with its owner.
struct RawStatement {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    RawStatement(sqlite3* d, const char* sql) : db(d) { benchCheck(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), db); }
    ~RawStatement() { sqlite3_finalize(st); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    void bindText(int i, const std::string& s) { sqlite3_bind_text(st, i, s.c_str(), int(s.size()), SQLITE_TRANSIENT); }
    // One step, then ready for the next (the bindings stay).
    void run() {
        benchCheck(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    // Ready for the next, with no bindings.
    void done() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

// A shop file in a temporary folder, opened as the app opens it and set for a bulk load
// (no journal, no fsync, a large cache, one open transaction) until endBulkLoad commits,
// analyses and puts the app's settings back for measuring.
struct BulkLoadedShop {
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    BulkLoadedShop() {
        ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        benchCheck(sqlite3_exec(db(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; "
                                      "BEGIN",
                                nullptr, nullptr, nullptr),
                   db());
    }
    sqlite3* db() const { return ex->handle(); }
    void endBulkLoad() {
        benchCheck(sqlite3_exec(db(), "COMMIT; ANALYZE; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; "
                                      "PRAGMA cache_size = -2000;",
                                nullptr, nullptr, nullptr),
                   db());
    }
};
