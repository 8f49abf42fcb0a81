#pragma once

#include "data/db/sql_value.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>

// One database row: ordered column/value pairs. Reading a missing column gives null.
class Row {
public:
    using Column = std::pair<QString, SqlValue>;

    Row() = default;
    Row(std::initializer_list<Column> cols) : m_cols(cols) {}

    // Replaces the value of an existing column, else appends the column at the end.
    void set(const QString& column, SqlValue value);
    void remove(const QString& column);
    const SqlValue& value(const QString& column) const;
    const SqlValue& operator[](const QString& column) const { return value(column); }
    bool contains(const QString& column) const { return indexOf(column) >= 0; }

    QStringList columns() const;
    qsizetype size() const { return m_cols.size(); }
    bool isEmpty() const { return m_cols.isEmpty(); }
    const Column& at(qsizetype i) const { return m_cols.at(i); }
    auto begin() const { return m_cols.begin(); }
    auto end() const { return m_cols.end(); }

    friend bool operator==(const Row& a, const Row& b) { return a.m_cols == b.m_cols; }

private:
    qsizetype indexOf(const QString& column) const;
    QList<Column> m_cols;
};

using Rows = QList<Row>;
using SqlArgs = QList<SqlValue>;
