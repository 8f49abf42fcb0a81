#pragma once

#include "data/db/page_cache.h"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The raw side of the benchmarks: SQLite's C API with nothing of ours in between.

// Throws SQLite's message for any result but OK, DONE or ROW.
inline void rawCheck(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// Starts loading a generated shop in bulk: no journal, no sync, a large cache, one
// transaction. The loader commits and sets the app's own settings back before measuring.
inline void beginBulkLoad(sqlite3* db) {
    rawCheck(sqlite3_exec(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -262144; BEGIN",
                          nullptr, nullptr, nullptr),
             db);
}

// Gives a raw connection the app's page cache, so both sides of a benchmark read with the
// same cache.
inline void useShopPageCache(sqlite3* db) { rawCheck(sqlite3_exec(db, kPageCacheSql, nullptr, nullptr, nullptr), db); }

// The app's own settings for measuring: WAL, an fsync per commit and its page cache.
inline void useShopSettings(sqlite3* db) {
    rawCheck(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr, nullptr), db);
    useShopPageCache(db);
}

// Copies the database of `from` page for page into a new file at `path` (SQLite's backup),
// so that a raw side can write the same shop without its rows landing in ours.
inline void copyDatabase(sqlite3* from, const std::string& path) {
    sqlite3* to = nullptr;
    const int opened = sqlite3_open(path.c_str(), &to);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closing(to, sqlite3_close);
    rawCheck(opened, to);
    sqlite3_backup* copy = sqlite3_backup_init(to, "main", from, "main");
    if (!copy) throw std::runtime_error(sqlite3_errmsg(to));
    sqlite3_backup_step(copy, -1);
    rawCheck(sqlite3_backup_finish(copy), to);
}

// Commits a bulk load, analyses the tables and puts the app's own settings back for measuring.
inline void endBulkLoad(sqlite3* db) {
    rawCheck(sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr), db);
    useShopSettings(db);
}

// Commits a bulk load and puts the app's own settings back without ANALYZE: a shop's
// file never has statistics, so the plans measured are the ones it gets.
inline void endBulkLoadAsShop(sqlite3* db) {
    rawCheck(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    useShopSettings(db);
}

// A prepared statement, finalized with its owner.
struct RawStatement {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    RawStatement(sqlite3* d, const std::string& sql) : db(d) {
        rawCheck(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), db);
    }
    ~RawStatement() { sqlite3_finalize(st); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;
    void text(int index, const std::string& value) { sqlite3_bind_text(st, index, value.c_str(), -1, SQLITE_TRANSIENT); }
    // Steps once and resets; the bindings stay.
    void run() {
        rawCheck(sqlite3_step(st), db);
        sqlite3_reset(st);
    }
    // Steps an insert once and drops the bindings for the next row.
    void insert() {
        run();
        sqlite3_clear_bindings(st);
    }
    // Resets and drops the bindings.
    void clear() {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

// Runs each statement through once with the values it has, reading every column of every
// row once (texts as text, the rest as reals), and resets it. Gives a sum of what was read.
inline double stepAll(const std::vector<std::unique_ptr<RawStatement>>& statements) {
    double acc = 0;
    for (const auto& s : statements) {
        while (sqlite3_step(s->st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(s->st); ++c)
                if (sqlite3_column_type(s->st, c) == SQLITE_TEXT)
                    acc += double(sqlite3_column_bytes(s->st, c)) + double(*sqlite3_column_text(s->st, c));
                else
                    acc += sqlite3_column_double(s->st, c);
        sqlite3_reset(s->st);
    }
    return acc;
}

// Runs each statement through once with its first two parameters bound to the texts `a`
// and `b`, reading every column of every row once (texts as text, the rest as reals).
// Gives a sum of what was read, for the caller to keep from being optimised away.
inline double stepAllRows(const std::vector<std::unique_ptr<RawStatement>>& statements, const std::string& a,
                          const std::string& b) {
    for (const auto& s : statements) {
        s->text(1, a);
        s->text(2, b);
    }
    return stepAll(statements);
}

// The statements a connection runs while `run` runs, each with its bound values written
// in (statements that triggers or full-text tables run are left out): what a raw baseline
// prepares once and steps to do exactly the reads of our code.
inline std::vector<std::string> recordStatements(sqlite3* db, const std::function<void()>& run) {
    std::vector<std::string> out;
    const auto keep = [](unsigned, void* to, void* stmt, void* sql) -> int {
        if (static_cast<const char*>(sql)[0] == '-') return 0;  // a trigger's statement
        // A full-text table's own reads of its storage, which it runs again for the replay.
        if (std::string_view(static_cast<const char*>(sql)).find("'main'.") != std::string_view::npos) return 0;
        char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        static_cast<std::vector<std::string>*>(to)->emplace_back(expanded ? expanded : "");
        sqlite3_free(expanded);
        return 0;
    };
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, keep, &out);
    try {
        run();
    } catch (...) {
        sqlite3_trace_v2(db, 0, nullptr, nullptr);
        throw;
    }
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    return out;
}

// Prepares each of `sql` on `db`.
inline std::vector<std::unique_ptr<RawStatement>> prepareAll(sqlite3* db, const std::vector<std::string>& sql) {
    std::vector<std::unique_ptr<RawStatement>> out;
    for (const std::string& s : sql) out.push_back(std::make_unique<RawStatement>(db, s));
    return out;
}
