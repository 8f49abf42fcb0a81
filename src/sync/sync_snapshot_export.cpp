// The snapshot written straight from SQLite rows into gzip: the same text as dumping the
// document that exportSnapshot builds, without building it.
#include "sync/sync_snapshot.h"

#include "data/db/executor.h"
#include "data/db/sql_error.h"
#include "utils/formats/gzip.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// The JSON serializer's output, into the compressor.
class SnapGzipOut final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit SnapGzipOut(Gzip::Writer& out) : m_out(out) {}
    void write_character(char c) override { m_out.put(c); }
    void write_characters(const char* s, std::size_t n) override { m_out.write(s, qsizetype(n)); }

private:
    Gzip::Writer& m_out;
};

// Writes values as Json::dump does (no indent, UTF-8 kept, invalid bytes replaced): plain
// texts and integers directly, everything else through the library's own serializer.
class SnapWriter {
public:
    explicit SnapWriter(Gzip::Writer& out)
        : m_out(out), m_ser(std::make_shared<SnapGzipOut>(out), ' ', Json::error_handler_t::replace) {}

    void raw(std::string_view s) { m_out.write(s.data(), qsizetype(s.size())); }
    void put(char c) { m_out.put(c); }
    void json(const Json& v) { m_ser.dump(v, false, false, 0); }

    // A text: printable ASCII without quotes or backslashes goes as is; anything else
    // (escapes, UTF-8, invalid bytes) through the serializer.
    void text(const char* s, size_t n) {
        bool plain = true;
        for (size_t i = 0; i < n && plain; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        }
        if (plain) {
            m_out.put('"');
            m_out.write(s, qsizetype(n));
            m_out.put('"');
            return;
        }
        m_text.get_ref<std::string&>().assign(s, n);
        json(m_text);
    }
    void integer(sqlite3_int64 v) {
        char buf[24];
        const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        m_out.write(buf, end - buf);
    }
    void real(double v) {
        m_real = v;
        json(m_real);
    }
    // `"name":` as dump writes a key.
    std::string key(std::string_view name) {
        std::string out;
        nlohmann::detail::serializer<Json> s(nlohmann::detail::output_adapter<char>(out), ' ', Json::error_handler_t::replace);
        s.dump(Json(std::string(name)), false, false, 0);
        return out + ':';
    }

private:
    Gzip::Writer& m_out;
    nlohmann::detail::serializer<Json> m_ser;
    Json m_text = std::string();
    Json m_real = 0.0;
};

struct SnapStatement {
    sqlite3_stmt* st = nullptr;
    ~SnapStatement() { sqlite3_finalize(st); }
};

// One table's rows as the array readTables gives it: every column of a plain select, in
// the table's natural order, values as stored.
void snapWriteRows(Executor& ex, SnapWriter& w, const QString& table) {
    const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8();
    SnapStatement s;
    if (sqlite3_prepare_v2(ex.handle(), sql.constData(), int(sql.size()), &s.st, nullptr) != SQLITE_OK)
        throw SqlError::last(ex.handle(), QString::fromUtf8(sql));
    const int n = sqlite3_column_count(s.st);
    std::vector<std::string> keys;  // `"name":`, the first without the comma before it
    keys.reserve(size_t(n));
    for (int i = 0; i < n; ++i) keys.push_back((i ? "," : "") + w.key(sqlite3_column_name(s.st, i)));
    w.put('[');
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        w.raw(first ? "{" : ",{");
        first = false;
        for (int i = 0; i < n; ++i) {
            w.raw(keys[size_t(i)]);
            switch (sqlite3_column_type(s.st, i)) {
            case SQLITE_INTEGER: w.integer(sqlite3_column_int64(s.st, i)); break;
            case SQLITE_FLOAT: w.real(sqlite3_column_double(s.st, i)); break;
            case SQLITE_NULL: w.raw("null"); break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.st, i));
                w.text(text ? text : "", size_t(sqlite3_column_bytes(s.st, i)));
            }
            }
        }
        w.put('}');
    }
    if (rc != SQLITE_DONE) throw SqlError::last(ex.handle(), QString::fromUtf8(sql));
    w.put(']');
}

}  // namespace

QByteArray SyncSnapshot::exportGzip(Executor& ex, const QString& device, const Json& shop, const QString& createdAt,
                                    int level) {
    return ex.transaction([&](Executor& tx) {
        Gzip::Writer out(level, 1 << 20);
        SnapWriter w(out);
        // The head's text without its closing brace, then "tables" as the last key.
        std::string start = head(tx, device, shop, createdAt).dump(-1, ' ', false, Json::error_handler_t::replace);
        start.pop_back();
        w.raw(start);
        w.raw(",\"tables\":{");
        bool first = true;
        for (const QString& table : tables()) {
            if (!first) w.put(',');
            first = false;
            w.raw(w.key(table.toStdString()));
            snapWriteRows(tx, w, table);
        }
        w.raw("}}");
        return out.finish();
    }, Executor::TxMode::deferred);
}
