#pragma once

#include <QList>
#include <QStringList>

class Executor;

// Records the statements a connection runs while the log lives: each top-level
// statement with its bound values written in (statements that triggers run are left
// out). For tests of how many queries an operation runs and what SQLite plans for them.
class StatementLog {
public:
    explicit StatementLog(Executor& ex);
    ~StatementLog();
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    // Stops recording; later statements are not kept.
    void stop();
    const QStringList& statements() const { return m_statements; }
    // SQLite's plan of each recorded statement: its lines joined with "; ".
    QStringList plans();

private:
    static int onTrace(unsigned type, void* self, void* stmt, void* sql);

    Executor& m_ex;
    bool m_on = true;
    QStringList m_statements;
};
