#pragma once

#include <QString>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

class Executor;
struct sqlite3_stmt;

// A JSON scalar as a streaming parser hands it over; a text keeps its buffer from row to
// row, so a stream of rows allocates nothing once it runs.
struct JsonScalar {
    enum class Kind { null, boolean, integer, unsignedInteger, real, text };
    Kind kind = Kind::null;
    bool b = false;
    qint64 i = 0;
    quint64 u = 0;
    double d = 0;
    std::string s;
};

// One prepared insert for JSON row objects that carry the same keys in the same order
// (rows of a backup or a snapshot), with SQLite's replace conflict resolution. Every key
// must be a column of the table (the caller checks); names are quoted all the same and
// values always bound. Keys whose place in `kept` is false are left out of the insert, so
// a row with keys this database lacks goes in without copying it. Numbers, texts,
// booleans (as 1 or 0) and null bind by their kind; anything else binds as null.
//
// A row goes in by a plain INSERT first, and only one that meets a uniqueness or not-null
// constraint goes again as INSERT OR REPLACE: the same rows as replacing throughout, but
// a plain one-row insert into a table without triggers needs no statement journal, which
// otherwise copies every page the row touches in a file that held rows before.
class JsonRowInsert {
public:
    JsonRowInsert(Executor& tx, const QString& table, std::vector<std::string> keys, std::vector<bool> kept = {});
    ~JsonRowInsert();
    JsonRowInsert(const JsonRowInsert&) = delete;
    JsonRowInsert& operator=(const JsonRowInsert&) = delete;

    // True when the row has exactly this statement's keys, in its order.
    bool sameKeys(const nlohmann::ordered_json& row) const;
    void insert(const nlohmann::ordered_json& row);
    // The same for a row whose values come in the statement's key order.
    void insert(const std::vector<JsonScalar>& values);

private:
    sqlite3_stmt* prepare(const QString& sql);
    // Binds the row and steps the statement once; SQLite's result code.
    int step(sqlite3_stmt* st, const nlohmann::ordered_json& row);
    int step(sqlite3_stmt* st, const std::vector<JsonScalar>& values);
    // Steps the bound statement once and resets it; SQLite's result code.
    int run(sqlite3_stmt* st);
    template <typename Values>
    void insertValues(const Values& values);
    [[noreturn]] void fail(const QString& sql) const;

    Executor& m_tx;
    std::vector<std::string> m_keys;
    std::vector<bool> m_kept;
    QString m_sql;         // the plain INSERT
    QString m_replaceSql;  // the same as INSERT OR REPLACE
    sqlite3_stmt* m_st = nullptr;
    sqlite3_stmt* m_replace = nullptr;  // prepared on the first conflict
};
