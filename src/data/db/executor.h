#pragma once

#include "data/db/row.h"
#include "data/db/sql_error.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

struct sqlite3;
struct sqlite3_stmt;

class Statement;

// One use of a prepared statement, handed out by Executor::prepare. Bind, step, read;
// the statement is reset, its bindings cleared and handed back when the cursor goes
// out of scope, also when an exception leaves the loop.
//
//     Cursor c = ex.prepare(QStringLiteral("SELECT id, name FROM products WHERE category_id = ?"));
//     c.bindAll({categoryId});
//     const int name = c.columnIndex("name");  // by name once, outside the loop
//     while (c.step()) use(c.column(0).toInt(), c.column(name).toText());
//
// A cursor is only ever held by one user: a prepare of the same SQL while it is alive
// (a scalar() or query() inside the loop) is given a statement of its own. Cursors are
// for the database thread, like their executor, and must not outlive it.
class Cursor {
public:
    Cursor(Cursor&& other) noexcept;
    Cursor& operator=(Cursor&&) = delete;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor();

    void bind(int index, const SqlValue& value);  // 1-based
    // Binds every parameter; refuses a list of the wrong length.
    void bindAll(const SqlArgs& args);
    // True while a row is available.
    bool step();
    // Rewinds to run the statement again, with its bindings cleared.
    void reset();

    int columnCount() const;
    SqlValue column(int index) const;
    // A column's value as UTF-8 text without a copy, valid until the next step or reset: a
    // null view for NULL, numbers in SQLite's text form. For hot loops that share repeated
    // texts instead of decoding each one.
    QByteArrayView textBytes(int index) const;
    // The position of a result column by name, -1 when absent.
    int columnIndex(QAnyStringView name) const;
    const QStringList& columnNames() const;
    // The current row, sharing the statement's column names.
    Row row() const;
    const QString& sql() const;

private:
    friend class Executor;
    explicit Cursor(std::shared_ptr<Statement> statement);

    std::shared_ptr<Statement> m_st;
    bool m_stepped = false;
    bool m_noted = false;  // its tables were noted for this use
};

// The tables of the shop (the main database) a statement may read and write, as SQLite
// names them while compiling it: the triggers and foreign key actions it fires included.
struct TableAccess {
    QSet<QString> reads;
    QSet<QString> writes;
};

// The shop's SQLite connection, or a transaction open on it: every repository
// operation takes it first. It lives on the database thread only.
class Executor {
public:
    enum class OnConflict { abort, replace, ignore };
    // Deferred takes no write lock up front: for a read that must see one moment.
    enum class TxMode { immediate, exclusive, deferred };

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

    // A cursor over the statement of that SQL text (see Cursor). Statements are compiled
    // once and kept; one that is in use is never handed out twice.
    Cursor prepare(const QString& sql);

    // Runs fn inside a transaction (a savepoint when one is already open). Commits when
    // fn returns, rolls back and rethrows when it throws.
    template <class F>
    auto transaction(F&& fn, TxMode mode = TxMode::immediate) -> std::invoke_result_t<F&, Executor&> {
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

    // The same with the transaction's statement journals and other temporary files kept
    // in memory (temp_store MEMORY, put back after): a statement journal that outgrows
    // SQLite's 64 KB otherwise turns into a file that every later statement of the
    // transaction writes through. For transactions whose statements each touch a bounded
    // number of pages. SQLite takes the setting when the write transaction begins, so
    // inside an open one fn runs as it stands.
    template <class F>
    auto transactionInMemory(F&& fn) -> std::invoke_result_t<F&, Executor&> {
        if (inTransaction()) return transaction(std::forward<F>(fn));
        const int before = setTempStore(2);
        struct Restore {
            Executor& ex;
            int before;
            ~Restore() { ex.setTempStore(before); }
        } restore{*this, before};
        return transaction(std::forward<F>(fn));
    }

    // Who is told that a write changed the shop: the database that owns this connection
    // sets it; the journal calls announceChange() for each operation it records.
    void setChangeHandler(std::function<void()> handler) { m_onChange = std::move(handler); }
    void announceChange() const {
        if (m_onChange) m_onChange();
    }

    // Who is told which tables a commit wrote: after the outermost transaction commits, and
    // after a statement that wrote outside one. A table counts once a statement that may
    // write it ran (its triggers and foreign key actions included), whether or not a row
    // changed; a transaction rolled back tells nothing. On the database thread; it must not
    // throw.
    using WritesHandler = std::function<void(const QSet<QString>&)>;
    void setWritesHandler(WritesHandler handler) { m_onWrites = std::move(handler); }
    // Whether what a lost log held could not be kept when that was last tried: the system's
    // error number of that failure (0: none given), or none. A commit refused for a lost log
    // names such a failure (a full disk) rather than saying that what it held is kept.
    using LogKeptCheck = std::function<std::optional<int>()>;
    void setLogKeptCheck(LogKeptCheck check) { m_logKeptCheck = std::move(check); }

    // Tests: adds the tables each statement run from now on reads to *log; null stops.
    void setReadLog(QSet<QString>* log) { m_readLog = log; }

    // Runs fn once the outermost transaction has committed, in the order registered; at
    // once when no transaction is open. A rollback of the transaction or savepoint it was
    // registered in drops it. For work outside the database that must follow a commit
    // (deleting a replaced file); fn must not throw.
    void afterCommit(std::function<void()> fn);

    bool inTransaction() const { return m_depth > 0; }

    // Sets PRAGMA temp_store (0 default, 1 file, 2 memory) and returns what it was; never
    // throws (the setting only changes where temporary data goes). A change drops every
    // temporary object of the connection; those it keeps are made again.
    int setTempStore(int value) noexcept;

    // A temporary object the connection keeps (a CREATE TEMP ... IF NOT EXISTS statement):
    // made now, and again each time a change of temp_store has dropped it.
    void keepTemporary(const QString& sql);

    // Where the rows this connection reads stand. A later stamp differs once a row was
    // written through this connection (also one rolled back since), a transaction or
    // savepoint of it rolled back, or another connection committed to the file; stamps of
    // two connections never match. For figures kept between reads.
    struct DataStamp {
        quint64 connection = 0;
        qint64 changes = 0;
        quint64 rollbacks = 0;
        qint64 version = 0;
        friend bool operator==(const DataStamp&, const DataStamp&) = default;
    };
    DataStamp dataStamp();

    // A commit was refused because the write-ahead log it would go to had been deleted, moved
    // or replaced (see checkCommit). What this connection committed before lives on only in
    // the log it holds open: LostLog::putBack puts it back at the log's path, and the
    // connection's close then copies it into the shop file.
    bool logLost() const { return m_logLost; }
    // Looks now, between tasks, whether the write-ahead log this connection holds is still the
    // file at its path; once it is not, logLost() holds. Two stat calls.
    bool logGoneNow();

    int changes() const;
    qint64 lastInsertRowId() const;
    sqlite3* handle() const { return m_db; }
    const QString& path() const { return m_path; }

private:
    friend class Cursor;
    friend int authorizeAccess(void*, int, const char*, const char*, const char*, const char*);
    friend void rolledBack(void*);
    friend int checkCommit(void*);

    // A file under the commit that is not at its path any more.
    enum class Gone { none, shopFile, log };
    Gone goneFile() const;

    Executor(sqlite3* db, QString path);
    void checkThread() const;
    void begin(TxMode mode);
    void commit();
    void rollback();
    std::shared_ptr<Statement> compile(const QString& sql, bool keep);
    [[noreturn]] void fail(const QString& sql) const;
    // The connection's last failure, in the statement `sql`.
    SqlError lastError(const QString& sql) const;
    // A statement's use began stepping: its tables join the transaction's.
    void noteAccess(const TableAccess& access);
    // A statement stopped: outside a transaction its writes have committed.
    void statementEnded();

    sqlite3* m_db;
    QString m_path;
    QThread* m_thread;
    quint64 m_serial;          // this connection among those the process opened
    quint64 m_rollbacks = 0;   // transactions and savepoints rolled back
    int m_depth = 0;
    QHash<QString, std::shared_ptr<Statement>> m_cache;
    std::function<void()> m_onChange;
    // afterCommit work with the depth it was registered at.
    QList<std::pair<int, std::function<void()>>> m_afterCommit;
    // What SQLite's authorizer reports goes here: the statement being compiled or stepped.
    TableAccess* m_access = nullptr;
    QSet<QString> m_written;  // by the open transaction, or the statement outside one
    WritesHandler m_onWrites;
    LogKeptCheck m_logKeptCheck;
    QSet<QString>* m_readLog = nullptr;
    QStringList m_temporary;
    Gone m_gone = Gone::none;  // what the last commit check found
    bool m_logLost = false;
};
