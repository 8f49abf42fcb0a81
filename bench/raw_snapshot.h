#pragma once

// The raw side of the snapshot benchmarks: a gzip document inflated with zlib, and its
// tables put in place of a shop's with prepared statements, nothing of ours in between.

#include "raw_sqlite.h"
#include "sync/sync_snapshot.h"

#include <QByteArray>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

inline std::string rawGunzip(const QByteArray& gz) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) throw std::runtime_error("inflate");
    std::string out;
    char buffer[1 << 16];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = uInt(gz.size());
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("inflate");
        out.append(buffer, sizeof buffer - zs.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

// A column of the current row as JSON: integer, real, text or null.
inline nlohmann::ordered_json rawColumnJson(sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(st, c);
    case SQLITE_FLOAT: return sqlite3_column_double(st, c);
    case SQLITE_NULL: return nullptr;
    default:
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c)));
    }
}

// Every row of the 17 tables as JSON objects keyed by column, tables in export order.
inline nlohmann::ordered_json rawReadTables(sqlite3* db) {
    nlohmann::ordered_json tables = nlohmann::ordered_json::object();
    for (const QString& table : SyncSnapshot::tables()) {
        RawStatement st(db, "SELECT * FROM \"" + table.toStdString() + "\"");
        const int n = sqlite3_column_count(st.st);
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        while (sqlite3_step(st.st) == SQLITE_ROW) {
            nlohmann::ordered_json row = nlohmann::ordered_json::object();
            for (int c = 0; c < n; ++c) row[sqlite3_column_name(st.st, c)] = rawColumnJson(st.st, c);
            rows.push_back(std::move(row));
        }
        tables[table.toStdString()] = std::move(rows);
    }
    return tables;
}

// Binds a JSON scalar as SQLite keeps it; anything else as NULL.
inline void rawBindJson(sqlite3_stmt* st, int i, const nlohmann::ordered_json& v) {
    if (v.is_number_integer()) sqlite3_bind_int64(st, i, v.get<sqlite3_int64>());
    else if (v.is_number_float()) sqlite3_bind_double(st, i, v.get<double>());
    else if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
    } else sqlite3_bind_null(st, i);
}

// Empties the 17 tables (children first) and fills them with the document's rows, one
// prepared INSERT per table, then writes the document's sync lists to meta; in the
// caller's transaction.
inline void rawSnapshotFill(sqlite3* db, const nlohmann::ordered_json& doc) {
    QStringList order = SyncSnapshot::tables();
    std::reverse(order.begin(), order.end());
    order.swapItemsAt(order.indexOf(QStringLiteral("customers")), order.indexOf(QStringLiteral("products")));
    for (const QString& table : order)
        rawCheck(sqlite3_exec(db, ("DELETE FROM \"" + table.toStdString() + "\"").c_str(), nullptr, nullptr, nullptr), db);
    for (const QString& table : SyncSnapshot::tables()) {
        const nlohmann::ordered_json& rows = doc["tables"][table.toStdString()];
        if (rows.empty()) continue;
        std::string sql = "INSERT OR REPLACE INTO \"" + table.toStdString() + "\" (", marks;
        for (const auto& [key, value] : rows.front().items()) {
            sql += (marks.empty() ? "\"" : ",\"") + key + "\"";
            marks += marks.empty() ? "?" : ",?";
        }
        RawStatement insert(db, sql + ") VALUES (" + marks + ")");
        for (const auto& row : rows) {
            int i = 0;
            for (const auto& [key, v] : row.items()) rawBindJson(insert.st, ++i, v);
            insert.insert();
        }
    }
    RawStatement meta(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
    for (const char* key : {"vector", "pending", "later", "shopVer"}) {
        meta.text(1, std::string("sync_") + key);
        meta.text(2, doc[key].dump());
        meta.run();
    }
}
