#pragma once

#include <sqlite3.h>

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
