#include "data/db/json_row_insert.h"

#include "data/db/executor.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

JsonRowInsert::JsonRowInsert(Executor& tx, const QString& table, std::vector<std::string> keys, std::vector<bool> kept)
    : m_tx(tx), m_keys(std::move(keys)), m_kept(std::move(kept)) {
    if (m_kept.size() != m_keys.size()) m_kept.assign(m_keys.size(), true);
    const auto quoted = [](QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); };
    QString columns;
    QString marks;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (!m_kept[i]) continue;
        if (!marks.isEmpty()) {
            columns += QLatin1Char(',');
            marks += QLatin1Char(',');
        }
        columns += quoted(QString::fromStdString(m_keys[i]));
        marks += QLatin1Char('?');
    }
    m_sql = marks.isEmpty() ? QStringLiteral("INSERT OR REPLACE INTO %1 DEFAULT VALUES").arg(quoted(table))
                            : QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)").arg(quoted(table), columns, marks);
    const QByteArray text = m_sql.toUtf8();
    if (sqlite3_prepare_v2(tx.handle(), text.constData(), int(text.size()), &m_st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_st);
        m_st = nullptr;
        fail();
    }
}

JsonRowInsert::~JsonRowInsert() { sqlite3_finalize(m_st); }

bool JsonRowInsert::sameKeys(const nlohmann::ordered_json& row) const {
    if (row.size() != m_keys.size()) return false;
    size_t i = 0;
    for (const auto& [key, value] : row.items())
        if (key != m_keys[i++]) return false;
    return true;
}

void JsonRowInsert::insert(const nlohmann::ordered_json& row) {
    using Json = nlohmann::ordered_json;
    int i = 0;
    size_t at = 0;
    for (const auto& [key, v] : row.items()) {
        if (!m_kept[at++]) continue;
        ++i;
        switch (v.type()) {
        case Json::value_t::boolean: sqlite3_bind_int64(m_st, i, v.get<bool>() ? 1 : 0); break;
        case Json::value_t::number_integer: sqlite3_bind_int64(m_st, i, v.get<qint64>()); break;
        case Json::value_t::number_unsigned: sqlite3_bind_int64(m_st, i, qint64(v.get<std::uint64_t>())); break;
        case Json::value_t::number_float: sqlite3_bind_double(m_st, i, v.get<double>()); break;
        case Json::value_t::string: {
            const std::string& s = v.get_ref<const std::string&>();
            sqlite3_bind_text(m_st, i, s.data(), int(s.size()), SQLITE_STATIC);
            break;
        }
        default: sqlite3_bind_null(m_st, i);
        }
    }
    const int rc = sqlite3_step(m_st);
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
    if (rc != SQLITE_DONE) fail();
}

void JsonRowInsert::fail() const {
    throw SqlError(sqlite3_extended_errcode(m_tx.handle()), QString::fromUtf8(sqlite3_errmsg(m_tx.handle())), m_sql);
}
