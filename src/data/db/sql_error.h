#pragma once

#include "utils/user_error.h"

#include <QString>

// A failure reported by SQLite: its (extended) result code, its message and the statement.
// A person reads what the code means for them (words()); the code, the message and the
// statement are the detail (what()) that goes to the log.
class SqlError : public KnownFault {
public:
    SqlError(int code, const QString& message, const QString& sql = {});
    int code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QString& sql() const { return m_sql; }
    Words words() const override;

private:
    int m_code;
    QString m_message;
    QString m_sql;
};
