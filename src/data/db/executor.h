#pragma once

#include "data/db/row.h"
#include "data/db/sql_error.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement owned by its executor's cache. Bind, step, read columns; the
// executor resets it before each use.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt, QString sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void reset();
    void bind(int index, const SqlValue& value);  // 1-based
    void bindAll(const SqlArgs& args);
    bool step();  // true while a row is available
    int columnCount() const;
    SqlValue column(int index) const;
    // A column's value as UTF-8 text without a copy, valid until the next step or reset: a
    // null view for NULL, numbers in SQLite's text form. For hot loops that share repeated
    // texts instead of decoding each one.
    QByteArrayView textBytes(int index) const;
    const QStringList& columnNames();
    Row row();
    const QString& sql() const { return m_sql; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    QString m_sql;
    QStringList m_names;
};

// The shop's SQLite connection, or a transaction open on it: every repository
// operation takes it first. It lives on the database thread only.
class Executor {
public:
    enum class OnConflict { Abort, Replace, Ignore };
    enum class TxMode { Immediate, Exclusive };

    // Opens (creating when missing) a database file on the calling thread.
    static std::unique_ptr<Executor> open(const QString& path);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // One statement with positional arguments.
    void execute(const QString& sql, const SqlArgs& args = {});
    // Several statements separated by semicolons, no arguments.
    void executeScript(const QString& sql);
    Rows query(const QString& sql, const SqlArgs& args = {});
    std::optional<Row> queryFirst(const QString& sql, const SqlArgs& args = {});
    // First column of the first row; null when there is no row.
    SqlValue scalar(const QString& sql, const SqlArgs& args = {});

    // Inserts the row's columns into a table (a name fixed in code); returns the new rowid.
    qint64 insert(const QString& table, const Row& values);
    // The same under a conflict policy; none when Ignore skipped the row.
    std::optional<qint64> insert(const QString& table, const Row& values, OnConflict onConflict);
    // Updates rows matching `where` (SQL with ? placeholders); returns the number changed.
    int update(const QString& table, const Row& values, const QString& where, const SqlArgs& whereArgs = {});
    int remove(const QString& table, const QString& where, const SqlArgs& whereArgs = {});

    // A cached prepared statement, reset and with bindings cleared, for hot loops.
    Statement& prepare(const QString& sql);

    // Runs fn inside a transaction (a savepoint when one is already open). Commits when
    // fn returns, rolls back and rethrows when it throws.
    template <class F>
    auto transaction(F&& fn, TxMode mode = TxMode::Immediate) -> std::invoke_result_t<F&, Executor&> {
        begin(mode);
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, Executor&>>) {
                fn(*this);
                commit();
            } else {
                auto result = fn(*this);
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // Who is told that a write changed the shop: the database that owns this connection
    // sets it; the journal calls announceChange() for each operation it records.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }
    void announceChange() const {
        if (m_onChange) m_onChange();
    }

    // Runs fn once the outermost transaction has committed, in the order registered; at
    // once when no transaction is open. A rollback of the transaction or savepoint it was
    // registered in drops it. For work outside the database that must follow a commit
    // (deleting a replaced file); fn must not throw.
    void afterCommit(std::function<void()> fn);

    bool inTransaction() const { return m_depth > 0; }
    int changes() const;
    qint64 lastInsertRowId() const;
    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

private:
    Executor(sqlite3* db, QString path);
    void checkThread() const;
    void begin(TxMode mode);
    void commit();
    void rollback();
    [[noreturn]] void fail(const QString& sql) const;

    sqlite3* m_db;
    QString m_path;
    QThread* m_thread;
    int m_depth = 0;
    QHash<QString, std::shared_ptr<Statement>> m_cache;
    std::function<void()> m_onChange;
    // afterCommit work with the depth it was registered at.
    QList<std::pair<int, std::function<void()>>> m_afterCommit;
};
