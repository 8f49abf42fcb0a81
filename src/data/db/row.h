#pragma once

#include "data/db/sql_value.h"

#include <QAnyStringView>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// The column names of rows and a lookup by name that costs one hash and no allocation.
// A statement resolves one for its result columns and every row it reads shares it.
class RowColumns : public QSharedData {
public:
    RowColumns();
    explicit RowColumns(QStringList names);
    RowColumns(const RowColumns& other);
    RowColumns& operator=(const RowColumns&) = delete;

    // The position of the column with that exact name (the first when two share it);
    // -1 when there is none.
    qsizetype indexOf(QAnyStringView name) const;
    const QStringList& names() const { return m_names; }
    qsizetype size() const { return m_names.size(); }

    void append(const QString& name);
    void removeAt(qsizetype i);

    // A name's 8-bit spelling: its Latin-1 bytes when every unit fits in one.
    struct Bytes {
        std::string bytes;
        bool latin1 = false;
        bool ascii = true;
    };

private:
    void rebuild();
    qsizetype find(QAnyStringView name) const;
    bool equalAt(qsizetype i, QAnyStringView name) const;

    QStringList m_names;
    std::vector<Bytes> m_bytes;
    std::vector<qint32> m_slots;  // open addressing: position + 1, 0 for an empty slot
    // Positions last found by the address of the name asked for (see indexOf).
    mutable std::array<std::atomic<const void*>, 64> m_memoData{};
    mutable std::array<std::atomic<qint32>, 64> m_memoIndex{};
};

// One database row: ordered column/value pairs. Reading a missing column gives null.
// Rows read by one statement share their column names.
class Row {
public:
    using Column = std::pair<QString, SqlValue>;

    Row();
    Row(std::initializer_list<Column> cols);
    // A row of a statement: values in the order of the shared columns.
    Row(QSharedDataPointer<RowColumns> columns, QList<SqlValue> values);

    // Replaces the value of an existing column, else appends the column at the end.
    void set(const QString& column, SqlValue value);
    void remove(QAnyStringView column);
    const SqlValue& value(QAnyStringView column) const;
    const SqlValue& operator[](QAnyStringView column) const { return value(column); }
    bool contains(QAnyStringView column) const { return m_columns->indexOf(column) >= 0; }
    // The position of a column, -1 when absent; valueAt reads by position.
    qsizetype indexOf(QAnyStringView column) const { return m_columns->indexOf(column); }
    const SqlValue& valueAt(qsizetype i) const { return m_values.at(i); }
    const QString& nameAt(qsizetype i) const { return m_columns->names().at(i); }

    QStringList columns() const { return m_columns->names(); }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }

    // Iterates (name, value) pairs in column order.
    class const_iterator {
    public:
        using value_type = std::pair<const QString&, const SqlValue&>;
        const_iterator(const Row* row, qsizetype i) : m_row(row), m_i(i) {}
        value_type operator*() const { return {m_row->nameAt(m_i), m_row->valueAt(m_i)}; }
        const_iterator& operator++() {
            ++m_i;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return m_i == o.m_i; }

    private:
        const Row* m_row;
        qsizetype m_i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const Row& a, const Row& b);

private:
    QSharedDataPointer<RowColumns> m_columns;
    QList<SqlValue> m_values;
};

// A row is a pointer and a list: moving its bytes moves it, so a growing list of rows
// reallocates in place instead of moving each row.
Q_DECLARE_TYPEINFO(Row, Q_RELOCATABLE_TYPE);

using Rows = QList<Row>;
using SqlArgs = QList<SqlValue>;
