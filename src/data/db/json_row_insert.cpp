/*
 * Puts JSON rows into one table over the connection of an Executor, which must stay open for as
 * long as the object lives. The constructor writes both SQL texts and compiles the plain one; an
 * insert binds, steps and resets it, and a row that meets certain constraints is bound again to
 * the replacing statement. The kept flags decide which keys become columns, so the SQL and both
 * binding loops must skip the same ones.
 */
#include "data/db/json_row_insert.h"

#include "data/db/executor.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

JsonRowInsert::JsonRowInsert(Executor& tx, const QString& table, std::vector<std::string> keys, std::vector<bool> kept)
    : m_tx(tx), m_keys(std::move(keys)), m_kept(std::move(kept)) {
    // A list of another length, the empty default included, counts as keeping every key, so m_kept
    // can be indexed by key position from here on.
    if (m_kept.size() != m_keys.size()) m_kept.assign(m_keys.size(), true);
    const auto quoted = [](QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); };
    QString columns;
    QString marks;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (!m_kept[i]) continue;
        // The comma depends on what was written, not on i, as leading keys may be left out: a, b,
        // c kept as false, true, true gives "b","c" and ?,?.
        if (!marks.isEmpty()) {
            columns += QLatin1Char(',');
            marks += QLatin1Char(',');
        }
        columns += quoted(QString::fromStdString(m_keys[i]));
        marks += QLatin1Char('?');
    }
    // SQLite takes no empty column list, so a row without kept keys becomes DEFAULT VALUES.
    const QString into = marks.isEmpty() ? QStringLiteral("INTO %1 DEFAULT VALUES").arg(quoted(table))
                                         : QStringLiteral("INTO %1 (%2) VALUES (%3)").arg(quoted(table), columns, marks);
    m_sql = QStringLiteral("INSERT ") + into;
    m_replaceSql = QStringLiteral("INSERT OR REPLACE ") + into;
    m_st = prepare(m_sql);
}

JsonRowInsert::~JsonRowInsert() {
    sqlite3_finalize(m_st);
    sqlite3_finalize(m_replace);
}

sqlite3_stmt* JsonRowInsert::prepare(const QString& sql) {
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(m_tx.handle(), text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        fail(sql);
    }
    return st;
}

bool JsonRowInsert::sameKeys(const nlohmann::ordered_json& row) const {
    if (row.size() != m_keys.size()) return false;
    size_t i = 0;
    for (const auto& [key, value] : row.items())
        if (key != m_keys[i++]) return false;
    return true;
}

int JsonRowInsert::step(sqlite3_stmt* st, const nlohmann::ordered_json& row) {
    using Json = nlohmann::ordered_json;
    int i = 0;
    size_t at = 0;
    for (const auto& [key, v] : row.items()) {
        // at counts keys and i counts parameters: with kept true, false, true the third key binds
        // as parameter 2.
        if (!m_kept[at++]) continue;
        ++i;
        switch (v.type()) {
        case Json::value_t::boolean: sqlite3_bind_int64(st, i, v.get<bool>() ? 1 : 0); break;
        case Json::value_t::number_integer: sqlite3_bind_int64(st, i, v.get<qint64>()); break;
        case Json::value_t::number_unsigned: sqlite3_bind_int64(st, i, qint64(v.get<std::uint64_t>())); break;
        case Json::value_t::number_float: sqlite3_bind_double(st, i, v.get<double>()); break;
        case Json::value_t::string: {
            const std::string& s = v.get_ref<const std::string&>();
            // SQLite gets the row's own buffer without a copy; run clears the binding before the
            // row can go.
            sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_STATIC);
            break;
        }
        default: sqlite3_bind_null(st, i);
        }
    }
    return run(st);
}

int JsonRowInsert::step(sqlite3_stmt* st, const std::vector<JsonScalar>& values) {
    int i = 0;
    for (size_t at = 0; at < values.size() && at < m_kept.size(); ++at) {
        if (!m_kept[at]) continue;
        ++i;
        const JsonScalar& v = values[at];
        switch (v.kind) {
        case JsonScalar::Kind::boolean: sqlite3_bind_int64(st, i, v.b ? 1 : 0); break;
        case JsonScalar::Kind::integer: sqlite3_bind_int64(st, i, v.i); break;
        case JsonScalar::Kind::unsignedInteger: sqlite3_bind_int64(st, i, qint64(v.u)); break;
        case JsonScalar::Kind::real: sqlite3_bind_double(st, i, v.d); break;
        case JsonScalar::Kind::text: sqlite3_bind_text(st, i, v.s.data(), int(v.s.size()), SQLITE_STATIC); break;
        case JsonScalar::Kind::null: sqlite3_bind_null(st, i);
        }
    }
    return run(st);
}

int JsonRowInsert::run(sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    // The primary code may only say that some constraint failed; the extended one tells which, and
    // insertValues chooses by it.
    if (rc != SQLITE_DONE) rc = sqlite3_extended_errcode(m_tx.handle());
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return rc;
}

template <typename Values>
void JsonRowInsert::insertValues(const Values& values) {
    const int code = step(m_st, values);
    if (code == SQLITE_DONE) return;
    // REPLACE deletes the row that holds a unique or primary key, and puts the column's default
    // for a null that NOT NULL refuses. It cures no other failure, such as a foreign key, so those
    // are thrown at once.
    if (code != SQLITE_CONSTRAINT_UNIQUE && code != SQLITE_CONSTRAINT_PRIMARYKEY && code != SQLITE_CONSTRAINT_NOTNULL)
        fail(m_sql);
    if (!m_replace) m_replace = prepare(m_replaceSql);
    if (step(m_replace, values) != SQLITE_DONE) fail(m_replaceSql);
}

void JsonRowInsert::insert(const nlohmann::ordered_json& row) { insertValues(row); }

void JsonRowInsert::insert(const std::vector<JsonScalar>& values) { insertValues(values); }

void JsonRowInsert::fail(const QString& sql) const {
    throw SqlError::last(m_tx.handle(), sql);
}
