#pragma once

#include <QString>
#include <stdexcept>

// A failure reported by SQLite: its result code and message.
class SqlError : public std::runtime_error {
public:
    SqlError(int code, const QString& message, const QString& sql = {})
        : std::runtime_error((message + (sql.isEmpty() ? QString() : QStringLiteral(" [") + sql + QLatin1Char(']')))
                                 .toStdString()),
          m_code(code), m_message(message) {}
    int code() const { return m_code; }
    const QString& message() const { return m_message; }

private:
    int m_code;
    QString m_message;
};
