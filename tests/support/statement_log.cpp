/*
 * Hooks SQLite's statement trace on one connection, collects each statement's text and later asks
 * the same connection to explain them. The trace holds a raw pointer to the log, so it has to be
 * removed before the log goes away, and the Executor must outlive the log.
 */
#include "support/statement_log.h"

#include "data/db/executor.h"

#include <sqlite3.h>

StatementLog::StatementLog(Executor& ex) : m_ex(ex) {
    sqlite3_trace_v2(ex.handle(), SQLITE_TRACE_STMT, &StatementLog::onTrace, this);
}

StatementLog::~StatementLog() { stop(); }

void StatementLog::stop() {
    // Makes a second call harmless: plans() stops the log and the destructor stops it again.
    if (!m_on) return;
    m_on = false;
    sqlite3_trace_v2(m_ex.handle(), 0, nullptr, nullptr);
}

int StatementLog::onTrace(unsigned type, void* self, void* stmt, void* sql) {
    if (type != SQLITE_TRACE_STMT) return 0;
    const char* text = static_cast<const char*>(sql);
    if (text && text[0] == '-' && text[1] == '-') return 0;  // a trigger's statement
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    // The expansion is null when SQLite runs out of memory or the text is too long; the unexpanded
    // SQL is kept then.
    static_cast<StatementLog*>(self)->m_statements << QString::fromUtf8(expanded ? expanded : text);
    sqlite3_free(expanded);
    return 0;
}

QStringList StatementLog::plans() {
    // Without this the EXPLAIN queries would be traced too, growing the list while the loop walks
    // it.
    stop();
    QStringList out;
    for (const QString& sql : m_statements) {
        QStringList lines;
        for (const Row& row : m_ex.query(QStringLiteral("EXPLAIN QUERY PLAN ") + sql)) lines << row["detail"].toText();
        out << lines.join(QStringLiteral("; "));
    }
    return out;
}
