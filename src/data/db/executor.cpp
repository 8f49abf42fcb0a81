/*
 * Runs SQL on one SQLite connection, from opening the database to nested transactions.
 * Executor::prepare hands out a Cursor over a Statement, cached where possible; the cursor binds,
 * steps and reads, and its destructor readies the statement for the next use. While SQL compiles,
 * the authorizer collects table names into the set m_access points to; running the statement adds
 * the written ones to m_written, and statementEnded passes them on once no transaction is open.
 * Each begin needs one commit or rollback, because m_depth decides between a real transaction and
 * a savepoint.
 */
#include "data/db/executor.h"

#include "data/db/log_vfs.h"
#include "data/db/page_cache.h"
#include "data/db/search_terms.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

// Appends the identifier in double quotes, inner quotes doubled. Appending in place keeps
// the SQL of a bulk insert or update from making several strings per column.
void appendQuoted(QString& out, const QString& identifier) {
    out += QLatin1Char('"');
    if (identifier.contains(QLatin1Char('"'))) {
        QString doubled = identifier;
        doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
        out += doubled;
    } else {
        out += identifier;
    }
    out += QLatin1Char('"');
}

QString quoted(const QString& identifier) {
    QString out;
    appendQuoted(out, identifier);
    return out;
}

}  // namespace

// A compiled statement with its result columns, resolved once (and again only after
// SQLite recompiled it for a schema change).
class Statement {
public:
    Statement(Executor& owner, sqlite3* db, sqlite3_stmt* stmt, QString sql, TableAccess access)
        : access(std::move(access)), m_owner(owner), m_db(db), m_stmt(stmt), m_sql(std::move(sql)) {
        resolveColumns();
    }
    // Runs when the last shared_ptr lets go, be it the cache's or a cursor's.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Executor& owner() const { return m_owner; }
    sqlite3* db() const { return m_db; }
    sqlite3_stmt* handle() const { return m_stmt; }
    const QString& sql() const { return m_sql; }
    const QSharedDataPointer<RowColumns>& columns() const { return m_columns; }

    // Called after the first step of each use: a statement that SQLite had to recompile
    // may have other columns (a SELECT * after ALTER TABLE).
    void checkColumns() {
        if (sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0) != m_reprepares) resolveColumns();
    }

    // Set by the Cursor constructor and cleared by its destructor. prepare shares a cached
    // statement just while this is false, so two cursors never mix their bindings or row
    // positions.
    bool inUse = false;
    // Grows when SQLite compiles it again (a trigger added since), never shrinks.
    TableAccess access;

private:
    void resolveColumns() {
        m_reprepares = sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        const int n = sqlite3_column_count(m_stmt);
        QStringList names;
        names.reserve(n);
        for (int i = 0; i < n; ++i) names.append(QString::fromUtf8(sqlite3_column_name(m_stmt, i)));
        // Makes a new RowColumns instead of altering the old one, which rows read earlier were
        // given.
        m_columns = QSharedDataPointer<RowColumns>(new RowColumns(std::move(names)));
    }

    Executor& m_owner;
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    QString m_sql;
    QSharedDataPointer<RowColumns> m_columns;
    int m_reprepares = 0;
};

Cursor::Cursor(std::shared_ptr<Statement> statement) : m_st(std::move(statement)) { m_st->inUse = true; }

// Leaves other.m_st null, which its destructor takes as nothing to do. Otherwise the statement
// would be reset and marked free while the new cursor still uses it.
Cursor::Cursor(Cursor&& other) noexcept
    : m_st(std::move(other.m_st)), m_stepped(other.m_stepped), m_noted(other.m_noted) {}

Cursor::~Cursor() {
    if (!m_st) return;
    sqlite3_reset(m_st->handle());  // a write outside a transaction commits here at the latest
    sqlite3_clear_bindings(m_st->handle());
    m_st->inUse = false;
    // A cursor may be dropped before SQLITE_DONE, as queryFirst does after one row. The reset
    // above then ends the statement, so its writes are reported here.
    if (m_noted) m_st->owner().statementEnded();
}

// Readies the same statement for another round of binding and stepping. All parameters go back to
// NULL, so each round has to bind its values again.
void Cursor::reset() {
    sqlite3_reset(m_st->handle());
    sqlite3_clear_bindings(m_st->handle());
    m_stepped = false;
    if (std::exchange(m_noted, false)) m_st->owner().statementEnded();
}

void Cursor::bind(int index, const SqlValue& value) {
    sqlite3_stmt* st = m_st->handle();
    int rc = SQLITE_OK;
    switch (value.type()) {
    case SqlValue::Type::null: rc = sqlite3_bind_null(st, index); break;
    case SqlValue::Type::integer: rc = sqlite3_bind_int64(st, index, *value.intIf()); break;
    case SqlValue::Type::real: rc = sqlite3_bind_double(st, index, *value.realIf()); break;
    case SqlValue::Type::text: {
        const QByteArray utf8 = value.textIf()->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once: utf8 is gone at the end of this
        // case, while the statement is stepped later.
        rc = sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        break;
    }
    case SqlValue::Type::blob: {
        const QByteArray blob = value.toBlob();
        rc = sqlite3_bind_blob(st, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK) throw SqlError(rc, QString::fromUtf8(sqlite3_errmsg(m_st->db())), m_st->sql());
}

void Cursor::bindAll(const SqlArgs& args) {
    // SQLite runs an unbound parameter as NULL, so a missing argument would go unnoticed without
    // this check. The count is the highest parameter number: a statement that uses ?1 twice
    // expects one argument.
    const int expected = sqlite3_bind_parameter_count(m_st->handle());
    if (args.size() != expected)
        throw SqlError(SQLITE_RANGE, QStringLiteral("expected %1 arguments, got %2").arg(expected).arg(args.size()),
                       m_st->sql());
    for (int i = 0; i < args.size(); ++i) bind(i + 1, args[i]);
}

bool Cursor::step() {
    Executor& ex = m_st->owner();
    // SQLite compiles the statement again inside a step after a schema change.
    TableAccess* const outer = std::exchange(ex.m_access, &m_st->access);
    const int rc = sqlite3_step(m_st->handle());
    // Put back before anything below can throw, or a later compile could add names to the set of a
    // statement already freed.
    ex.m_access = outer;
    // Done once per use, and after the step, so that tables added by a recompile are included. A
    // statement that is prepared but never stepped counts as touching nothing.
    if (!m_noted) {
        m_noted = true;
        ex.noteAccess(m_st->access);
    }
    if (rc == SQLITE_ROW) {
        if (!m_stepped) {
            m_stepped = true;
            m_st->checkColumns();
        }
        return true;
    }
    if (rc == SQLITE_DONE) {
        ex.statementEnded();
        return false;
    }
    // The error lives on the connection and later calls can replace it, so it is copied before the
    // reset and the write callback. With m_noted cleared, the destructor does not end the
    // statement a second time.
    SqlError error = ex.lastError(m_st->sql());
    sqlite3_reset(m_st->handle());
    m_stepped = false;
    m_noted = false;
    ex.statementEnded();
    throw error;
}

int Cursor::columnCount() const { return sqlite3_column_count(m_st->handle()); }

SqlValue Cursor::column(int i) const {
    sqlite3_stmt* st = m_st->handle();
    // The type is asked first, because fetching a value in another form may convert it in place.
    // Below, the length is asked after the pointer, so that it belongs to the form just fetched.
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return SqlValue(qint64(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(st, i)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(st, i));
        return SqlValue(QByteArray(data, sqlite3_column_bytes(st, i)));
    }
    default: return {};
    }
}

// Gives the text without a copy. The view points into SQLite's buffer and must not be used after
// the next step, a reset or the end of the cursor. NULL comes back as an empty view.
QByteArrayView Cursor::textBytes(int i) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_st->handle(), i));
    if (!text) return {};
    return QByteArrayView(text, sqlite3_column_bytes(m_st->handle(), i));
}

int Cursor::columnIndex(QAnyStringView name) const { return int(m_st->columns()->indexOf(name)); }

const QStringList& Cursor::columnNames() const { return m_st->columns()->names(); }

Row Cursor::row() const {
    const int n = int(m_st->columns()->size());
    QList<SqlValue> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) values.emplaceBack(column(i));
    return Row(m_st->columns(), std::move(values));
}

const QString& Cursor::sql() const { return m_st->sql(); }

std::unique_ptr<Executor> Executor::open(const QString& path) {
    sqlite3* db = nullptr;
    const QByteArray p = path.toUtf8();
    // NOMUTEX drops SQLite's own lock on the connection, so one thread at a time may use it;
    // checkThread asserts that it stays on the thread that opened it.
    const int rc = sqlite3_open_v2(p.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   logCheckingVfs());
    if (rc != SQLITE_OK) {
        if (!db) throw SqlError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
        // A failed open usually still yields a handle, which has to be closed. The message belongs
        // to the handle, so it is read first.
        SqlError error = SqlError::last(db);
        sqlite3_close(db);
        throw error;
    }
    try {
        SearchTerms::install(db);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_extended_result_codes(db, 1);
    // A statement that meets another connection's lock may retry for up to 5000 ms, 5 seconds,
    // before it fails as busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, kPageCacheSql, nullptr, nullptr, nullptr);
    return std::unique_ptr<Executor>(new Executor(db, path));
}

namespace {

// Atomic, since connections may be opened on several threads. The first one gets 1, and stamps
// from two connections differ even where their other counters agree.
std::atomic<quint64> executorSerials{0};

}  // namespace

// SQLite's authorizer, called while a statement compiles (its triggers and foreign key
// actions too): notes the shop's tables it reads and writes, not SQLite's own (the schema).
// A table read without a column (COUNT(*)) comes without a database name.
int authorizeAccess(void* self, int action, const char* table, const char*, const char* db, const char*) {
    TableAccess* into = static_cast<Executor*>(self)->m_access;
    if (!into || !table || std::strncmp(table, "sqlite_", 7) == 0) return SQLITE_OK;
    // Temporary objects come with the database name "temp" and are left out.
    const bool main = db ? std::strcmp(db, "main") == 0 : action == SQLITE_READ;
    if (!main) return SQLITE_OK;
    switch (action) {
    case SQLITE_READ: into->reads.insert(QString::fromUtf8(table)); break;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: into->writes.insert(QString::fromUtf8(table)); break;
    default: break;
    }
    // Permits every action: the hook is here to listen, not to forbid.
    return SQLITE_OK;
}

// A whole transaction rolled back (not a savepoint): it wrote nothing.
void rolledBack(void* self) { static_cast<Executor*>(self)->m_written.clear(); }

// Before a transaction that wrote commits (a COMMIT, or a statement outside one): in WAL mode
// SQLite goes on writing into a shop file or a log that was deleted, moved or replaced while
// open, and what it writes there is gone at the next start. Such a commit becomes a rollback.
int checkCommit(void* self) {
    auto* ex = static_cast<Executor*>(self);
    // Kept for lastError, since SQLite itself reports just a constraint error for a refused
    // commit. m_logLost, once set, is not cleared by a later check that finds nothing wrong.
    ex->m_gone = ex->goneFile();
    if (ex->m_gone == Executor::Gone::log) ex->m_logLost = true;
    return ex->m_gone == Executor::Gone::none ? 0 : 1;
}

Executor::Executor(sqlite3* db, QString path)
    : m_db(db), m_path(std::move(path)), m_thread(QThread::currentThread()), m_serial(++executorSerials) {
    sqlite3_set_authorizer(m_db, authorizeAccess, this);
    sqlite3_rollback_hook(m_db, rolledBack, this);
    sqlite3_commit_hook(m_db, checkCommit, this);
}

Executor::Gone Executor::goneFile() const {
    int moved = 0;
    // Asked first, so the shop file is the answer when both it and the log are gone.
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) return Gone::shopFile;
    // The log, or a rollback journal, whose own answer is always no.
    sqlite3_file* log = nullptr;
    // A journal that is not open has no pMethods, hence the tests before calling through it.
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log && log->pMethods &&
        log->pMethods->xFileControl && log->pMethods->xFileControl(log, SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
        moved)
        return Gone::log;
    return Gone::none;
}

// Once the log is known to be lost the answer stays true without asking again. While the shop file
// itself has moved, goneFile names that first and the log is not noticed here.
bool Executor::logGoneNow() {
    if (!m_logLost && goneFile() == Gone::log) m_logLost = true;
    return m_logLost;
}

void Executor::noteAccess(const TableAccess& access) {
    if (!access.writes.isEmpty()) m_written.unite(access.writes);
    if (m_readLog) m_readLog->unite(access.reads);
}

void Executor::statementEnded() {
    // Autocommit is off inside a transaction, so names gather until the outermost one ends: BEGIN,
    // an insert into a, an insert into b and COMMIT lead to one call with both tables.
    if (m_written.isEmpty() || !sqlite3_get_autocommit(m_db)) return;
    // Emptied before the call, so that statements run by the callback start from an empty set and
    // do not report these tables again.
    const QSet<QString> written = std::exchange(m_written, {});
    if (m_onWrites) m_onWrites(written);
}

Executor::~Executor() {
    // Lets go of the cached statements first: sqlite3_close_v2 keeps a connection alive for as
    // long as one of its statements is left.
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

void Executor::checkThread() const {
    Q_ASSERT_X(QThread::currentThread() == m_thread, "Executor", "database used off the database thread");
}

void Executor::fail(const QString& sql) const { throw lastError(sql); }

SqlError Executor::lastError(const QString& sql) const {
    // Both tests are needed. m_gone keeps its value after the refused commit, and a later,
    // unrelated error must still be reported as itself.
    if (m_gone != Gone::none && sqlite3_extended_errcode(m_db) == SQLITE_CONSTRAINT_COMMITHOOK) {
        if (m_gone == Gone::shopFile)
            return SqlError(SQLITE_READONLY_DBMOVED, QStringLiteral("the database file was moved or deleted while open"), sql);
        if (const std::optional<int> notKept = m_logKeptCheck ? m_logKeptCheck() : std::nullopt)
            return SqlError::logNotKept(*notKept, sql);
        return SqlError::logGone(sql);
    }
    return SqlError::last(m_db, sql);
}

std::shared_ptr<Statement> Executor::compile(const QString& sql, bool keep) {
    sqlite3_stmt* stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    TableAccess access;
    TableAccess* const outer = std::exchange(m_access, &access);
    // No tail pointer is passed, so just the first statement of the text is compiled; several at
    // once need executeScript. The persistent flag tells SQLite that a cached statement will live
    // long.
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), keep ? SQLITE_PREPARE_PERSISTENT : 0,
                                      &stmt, nullptr);
    m_access = outer;
    if (rc != SQLITE_OK) fail(sql);
    // Blank text or a lone comment compiles without an error but yields no statement.
    if (!stmt) throw SqlError(SQLITE_MISUSE, QStringLiteral("empty statement"), sql);
    return std::make_shared<Statement>(*this, m_db, stmt, sql, std::move(access));
}

Cursor Executor::prepare(const QString& sql) {
    checkThread();
    auto it = m_cache.constFind(sql);
    if (it != m_cache.constEnd()) {
        const std::shared_ptr<Statement>& cached = *it;
        // inUse also covers a cursor that has bound its values but not stepped yet, which
        // sqlite3_stmt_busy reports as idle.
        if (!cached->inUse && !sqlite3_stmt_busy(cached->handle())) return Cursor(cached);
        // Already stepping (a nested use of the same SQL): a statement of its own, dropped
        // with its cursor.
        return Cursor(compile(sql, false));
    }
    // SQL texts are fixed in code, so the cache stays small; a runaway caller building
    // texts from data only costs recompiling.
    if (m_cache.size() >= 1000) {
        // Entries with a live cursor stay; the others all go at once and are compiled again at
        // their next use.
        for (auto i = m_cache.begin(); i != m_cache.end();)
            i = (*i)->inUse ? std::next(i) : m_cache.erase(i);
    }
    auto fresh = compile(sql, true);
    m_cache.insert(sql, fresh);
    return Cursor(std::move(fresh));
}

void Executor::execute(const QString& sql, const SqlArgs& args) {
    Cursor c = prepare(sql);
    c.bindAll(args);
    // Stepped to the end because a statement that returns rows, such as an INSERT with RETURNING,
    // is not finished after its first step.
    while (c.step()) {
    }
}

// Takes several statements but no arguments, caches nothing and drops any rows. One set gathers
// the tables of the whole script.
void Executor::executeScript(const QString& sql) {
    checkThread();
    char* err = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    TableAccess access;
    TableAccess* const outer = std::exchange(m_access, &access);
    const int rc = sqlite3_exec(m_db, utf8.constData(), nullptr, nullptr, &err);
    m_access = outer;
    // Noted even when the script failed, since statements before the failing one may already have
    // taken effect.
    noteAccess(access);
    statementEnded();
    if (rc != SQLITE_OK) {
        sqlite3_free(err);
        throw lastError(sql);
    }
}

Rows Executor::query(const QString& sql, const SqlArgs& args) {
    Cursor c = prepare(sql);
    c.bindAll(args);
    Rows rows;
    while (c.step()) rows.append(c.row());
    return rows;
}

std::optional<Row> Executor::queryFirst(const QString& sql, const SqlArgs& args) {
    Cursor c = prepare(sql);
    c.bindAll(args);
    if (!c.step()) return std::nullopt;
    return c.row();
}

SqlValue Executor::scalar(const QString& sql, const SqlArgs& args) {
    Cursor c = prepare(sql);
    c.bindAll(args);
    // No row and a NULL in the first column look the same to the caller; queryFirst tells them
    // apart.
    if (!c.step()) return {};
    return c.column(0);
}

// A constraint conflict throws here, unlike with OnConflict::ignore, where it gives nullopt.
qint64 Executor::insert(const QString& table, const Row& values) {
    return *insert(table, values, OnConflict::abort);
}

std::optional<qint64> Executor::insert(const QString& table, const Row& values, OnConflict onConflict) {
    QString sql = QStringLiteral("INSERT ");
    if (onConflict == OnConflict::replace) sql += QStringLiteral("OR REPLACE ");
    if (onConflict == OnConflict::ignore) sql += QStringLiteral("OR IGNORE ");
    sql += QStringLiteral("INTO ");
    appendQuoted(sql, table);
    SqlArgs args;
    args.reserve(values.size());
    // SQLite's grammar has no empty column list, so a row without values needs its own form.
    if (values.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        sql.reserve(sql.size() + 16 * values.size() + 16);
        sql += QStringLiteral(" (");
        bool first = true;
        // Names and arguments are filled in the same pass, so each ? meets its own value: columns
        // a and b give ("a","b") VALUES (?,?). The text depends on the names alone, so rows with
        // the same columns in the same order share one cached statement.
        for (const auto& [name, value] : values) {
            if (!first) sql += QLatin1Char(',');
            first = false;
            appendQuoted(sql, name);
            args.append(value);
        }
        sql += QStringLiteral(") VALUES (");
        for (qsizetype i = 0; i < args.size(); ++i) sql += i == 0 ? QLatin1String("?") : QLatin1String(",?");
        sql += QLatin1Char(')');
    }
    execute(sql, args);
    // An ignored row changes nothing, and the last rowid would be an older row's.
    if (changes() == 0) return std::nullopt;
    return lastInsertRowId();
}

int Executor::update(const QString& table, const Row& values, const QString& where, const SqlArgs& whereArgs) {
    // A SET without columns is not valid SQL, so nothing is run.
    if (values.isEmpty()) return 0;
    QString sql = QStringLiteral("UPDATE ");
    sql.reserve(16 * values.size() + where.size() + 32);
    appendQuoted(sql, table);
    sql += QStringLiteral(" SET ");
    SqlArgs args;
    args.reserve(values.size() + whereArgs.size());
    bool first = true;
    for (const auto& [name, value] : values) {
        if (!first) sql += QLatin1Char(',');
        first = false;
        appendQuoted(sql, name);
        sql += QStringLiteral("=?");
        args.append(value);
    }
    // The SET values come first, as their ? marks do: with two columns and the condition "id = ?",
    // the id is the third argument. A numbered ?1 in the condition would mean the first column's
    // value instead.
    args += whereArgs;
    if (!where.isEmpty()) {
        sql += QStringLiteral(" WHERE ");
        sql += where;
    }
    execute(sql, args);
    return changes();
}

// An empty condition deletes every row of the table. The condition goes into the SQL as it stands,
// so values belong in whereArgs.
int Executor::remove(const QString& table, const QString& where, const SqlArgs& whereArgs) {
    QString sql = QStringLiteral("DELETE FROM ") + quoted(table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    execute(sql, whereArgs);
    return changes();
}

// Meant to be compared with an earlier stamp. Inserting 3 rows raises total_changes by 3 and a
// rollback leaves it there, so m_rollbacks is what sets a stamp taken before the rollback apart
// from one taken after.
Executor::DataStamp Executor::dataStamp() {
    // total_changes counts this connection's rows (a rollback does not take them back);
    // data_version moves when another connection commits.
    return {m_serial, sqlite3_total_changes64(m_db), m_rollbacks, scalar(QStringLiteral("PRAGMA data_version")).toInt()};
}

int Executor::changes() const { return sqlite3_changes(m_db); }

qint64 Executor::lastInsertRowId() const { return sqlite3_last_insert_rowid(m_db); }

// Two nested calls run BEGIN and then SAVEPOINT sp1, and the commits run RELEASE sp1 and then
// COMMIT. The mode matters for the outermost call alone.
void Executor::begin(TxMode mode) {
    if (m_depth == 0)
        execute(mode == TxMode::exclusive ? QStringLiteral("BEGIN EXCLUSIVE")
                : mode == TxMode::deferred ? QStringLiteral("BEGIN DEFERRED")
                                           : QStringLiteral("BEGIN IMMEDIATE"));
    else
        execute(QStringLiteral("SAVEPOINT sp%1").arg(m_depth));
    // Raised after the SQL succeeded: if it throws, the depth is unchanged and the caller has
    // nothing to roll back.
    ++m_depth;
}

// Outside a transaction the work runs at once and its exceptions reach the caller. Inside one it
// waits with its depth, so that rolling back a savepoint can drop just the work registered within
// it.
void Executor::afterCommit(std::function<void()> fn) {
    if (m_depth == 0)
        fn();
    else
        m_afterCommit.append({m_depth, std::move(fn)});
}

void Executor::commit() {
    // Lowered first because a savepoint is named after the depth before its begin: going from 2 to
    // 1 releases sp1.
    --m_depth;
    try {
        if (m_depth == 0)
            execute(QStringLiteral("COMMIT"));  // checked by checkCommit
        else
            execute(QStringLiteral("RELEASE sp%1").arg(m_depth));
    } catch (...) {
        ++m_depth;  // still open: the caller's catch rolls it back
        throw;
    }
    if (m_depth > 0) {
        // A released savepoint's work now belongs to the enclosing level.
        for (auto& [depth, fn] : m_afterCommit) depth = std::min(depth, m_depth);
        return;
    }
    // The transaction is over: a failing piece of work must not reach the caller's
    // rollback, so it is reported and the rest still run.
    const auto due = std::exchange(m_afterCommit, {});
    for (const auto& [depth, fn] : due) {
        try {
            fn();
        } catch (const std::exception& e) {
            qWarning("Work after a commit failed: %s", e.what());
        }
    }
}

void Executor::rollback() {
    --m_depth;
    ++m_rollbacks;
    // Going from depth 2 to 1 drops entries marked 2 and keeps those marked 1. Work from a
    // savepoint already released was lowered to 1, so it stays until the outer transaction ends.
    m_afterCommit.removeIf([this](const auto& entry) { return entry.first > m_depth; });
    // A failed statement may already have ended the transaction; roll back what is left.
    if (m_depth == 0) {
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        const QByteArray sp = QStringLiteral("sp%1").arg(m_depth).toUtf8();
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE has to follow or
        // sp names and m_depth would drift apart. Calling sqlite3_exec directly raises no SqlError
        // in a caller's catch block.
        sqlite3_exec(m_db, ("ROLLBACK TO " + sp + "; RELEASE " + sp).constData(), nullptr, nullptr, nullptr);
    }
}

// Returns the former setting, so that the caller can pass it back later. SQLite drops the
// connection's temporary objects when this setting changes, so those given to keepTemporary are
// made again.
int Executor::setTempStore(int value) noexcept {
    int before = value;
    try {
        before = int(scalar(QStringLiteral("PRAGMA temp_store")).toInt());
        executeScript(QStringLiteral("PRAGMA temp_store = %1").arg(value));
    } catch (...) {
        // On failure the new value is returned as if it had been the old one, and the temporary
        // objects are not made again.
        return value;
    }
    // Goes in the order of registration, so an object may rely on one kept before it. One failure
    // is logged and the rest are still tried.
    for (const QString& sql : std::as_const(m_temporary)) {
        try {
            executeScript(sql);
        } catch (const std::exception& e) {
            qWarning("A temporary object of the shop's connection could not be made again: %s", e.what());
        }
    }
    return before;
}

void Executor::keepTemporary(const QString& sql) {
    // Run before it is remembered: SQL that fails throws here and is not repeated by setTempStore.
    // The same text is kept once.
    executeScript(sql);
    if (!m_temporary.contains(sql)) m_temporary.append(sql);
}
