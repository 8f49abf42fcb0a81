#include "data/db/row.h"

namespace {
const SqlValue kNull;
}

qsizetype Row::indexOf(const QString& column) const {
    for (qsizetype i = 0; i < m_cols.size(); ++i)
        if (m_cols[i].first == column) return i;
    return -1;
}

void Row::set(const QString& column, SqlValue value) {
    const qsizetype i = indexOf(column);
    if (i >= 0)
        m_cols[i].second = std::move(value);
    else
        m_cols.append({column, std::move(value)});
}

void Row::remove(const QString& column) {
    const qsizetype i = indexOf(column);
    if (i >= 0) m_cols.removeAt(i);
}

const SqlValue& Row::value(const QString& column) const {
    const qsizetype i = indexOf(column);
    return i >= 0 ? m_cols[i].second : kNull;
}

QStringList Row::columns() const {
    QStringList out;
    out.reserve(m_cols.size());
    for (const auto& c : m_cols) out.append(c.first);
    return out;
}
