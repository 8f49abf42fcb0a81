/*
 * Writes the shop's tables, settings and images as one JSON document, and checks such a document
 * before a restore. Writing goes row by row from SQLite statements into a text buffer, which
 * either grows to the whole document or is emptied to a device each time it fills. Reading starts
 * with decode, which unpacks and parses; check then tests the head, each row's columns and values,
 * and last whether unique values repeat within a table. Both directions share the table list and
 * the facts read from a schema built in memory. Problems are reported as texts fit to show the
 * user.
 */
#include "backup/backup_document.h"

#include "data/db/executor.h"
#include "data/db/schema.h"
#include "data/db/sql_error.h"
#include "utils/formats/gzip.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"
#include "utils/user_error.h"

#include <QIODevice>
#include <QtEndian>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <sqlite3.h>

namespace {

using Json = nlohmann::ordered_json;

// The buffer of a document written to a device: each time it fills, it is written out.
constexpr qsizetype kBackupChunk = qsizetype(1) << 20;

// Lets a statement be finalized on each way out, including an exception thrown in the middle of a
// table.
struct BackupStatementCloser {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using BackupStatement = std::unique_ptr<sqlite3_stmt, BackupStatementCloser>;

// The length of the valid UTF-8 sequence at p (lead byte 0x80 or above), 0 when invalid.
int backupUtf8Length(const unsigned char* p, const unsigned char* end) {
    // The lead byte gives the length. C0 and C1 are left out, as they could only start an overlong
    // form of an ASCII character.
    const unsigned char c = p[0];
    int len = 0;
    // The second byte has narrower bounds after some lead bytes. After E0 it starts at A0, so E0
    // 80 AF, a three-byte spelling of the slash, is refused; after F0 it starts at 90 for the same
    // reason, and after F4 it ends at 8F, which keeps code points at or below U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Tested before the following bytes are read, so a sequence cut off at the end of the text is
    // invalid and not read past.
    if (end - p < len) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (int i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

// The document's text, written straight into one byte array: callers ask for room, write
// through the pointer and say where they stopped. Without a device the array doubles
// when full and ends up holding the whole text; with one, each full buffer is handed to
// the device and the same memory is written again.
class BackupText {
public:
    explicit BackupText(qsizetype capacity) { grow(capacity); }
    BackupText(QIODevice& device, qsizetype chunk) : m_device(&device) { grow(chunk); }

    // At least n writable bytes at the returned pointer, valid until the next call.
    char* room(qsizetype n) {
        if (m_end - m_at < n) makeRoom(n);
        return m_at;
    }
    // The pointer must lie within the room last asked for; the bytes between it and the end are
    // free again.
    void wrote(char* upTo) { m_at = upTo; }

    void append(const char* bytes, qsizetype n) {
        std::memcpy(room(n), bytes, size_t(n));
        m_at += n;
    }
    void append(std::string_view bytes) { append(bytes.data(), qsizetype(bytes.size())); }
    void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }

    // Hands what is written so far to the device; nothing without one. Throws UserError.
    void flush() {
        // With a device, the buffer holds only what has been written since the last flush.
        const qsizetype used = m_at - m_bytes.constData();
        if (!m_device || used == 0) return;
        // A short write counts as a failure, because the rest of the document would follow a gap.
        if (m_device->write(m_bytes.constData(), used) != used)
            throw UserError(QStringLiteral("The backup could not be written: %1").arg(m_device->errorString()));
        // Goes back to the start of the same memory; its size, and so the end pointer, stays as it
        // was.
        m_at = m_bytes.data();
    }

    QByteArray take() {
        // Cuts the unused tail off and hands the array over. The object is left empty with null
        // pointers, a state grow starts from again.
        m_bytes.resize(m_at - m_bytes.constData());
        m_at = m_end = nullptr;
        return std::exchange(m_bytes, QByteArray());
    }

private:
    void makeRoom(qsizetype n) {
        // With a device this usually frees enough room. The buffer grows only when one request is
        // larger than all of it: a text of 200000 bytes asks for 6 * 200000 + 2 = 1200002, more
        // than the 1048576 of a chunk, and the buffer then doubles to 2097152.
        flush();
        if (m_end - m_at < n) grow(n);
    }
    void grow(qsizetype n) {
        // The pointer is null on the first call and after take, when nothing is kept.
        const qsizetype used = m_at ? m_at - m_bytes.constData() : 0;
        // resize reallocates in place where it can and leaves the new bytes unset.
        m_bytes.resize(std::max(used + n, 2 * m_bytes.size()));
        // Both pointers are worked out again, since resizing may have moved the bytes. Doubling
        // keeps the total copying in proportion to the text's length.
        m_at = m_bytes.data() + used;
        m_end = m_bytes.data() + m_bytes.size();
    }

    QIODevice* m_device = nullptr;
    QByteArray m_bytes;
    char* m_at = nullptr;
    char* m_end = nullptr;
};

// Writes the bytes as a JSON string at out, which has room for 6 * size + 2 bytes; invalid
// UTF-8 becomes U+FFFD. Returns the end of what was written.
char* backupEscape(char* out, const unsigned char* p, const unsigned char* end) {
    static const char hex[] = "0123456789abcdef";
    *out++ = '"';
    while (p < end) {
        // Printable ASCII without quotes and backslashes needs no escape, so the longest such
        // stretch is copied in one go.
        const unsigned char* run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        std::memcpy(out, run, size_t(p - run));
        out += p - run;
        if (p == end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            if (const int len = backupUtf8Length(p, end)) {
                std::memcpy(out, p, size_t(len));
                out += len;
                p += len;
            } else {
                // One invalid byte is replaced at a time and reading goes on at the next byte, so
                // a broken sequence does not swallow the characters after it. Three bytes out for
                // one in stays within the promised room.
                std::memcpy(out, "\xEF\xBF\xBD", 3);
                out += 3;
                ++p;
            }
            continue;
        }
        *out++ = '\\';
        switch (c) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '\n': *out++ = 'n'; break;
        case '\r': *out++ = 'r'; break;
        case '\t': *out++ = 't'; break;
        case '\b': *out++ = 'b'; break;
        case '\f': *out++ = 'f'; break;
        default:
            std::memcpy(out, "u00", 3);
            out[3] = hex[c >> 4];
            out[4] = hex[c & 15];
            out += 5;
        }
        ++p;
    }
    *out++ = '"';
    return out;
}

void backupAppendString(BackupText& out, const char* text, qsizetype size) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Room is asked for the worst case, and wrote then keeps only the bytes really used.
    out.wrote(backupEscape(out.room(6 * size + 2), p, p + size));
}

void backupAppendString(BackupText& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    backupAppendString(out, utf8.constData(), utf8.size());
}

void backupAppendReal(BackupText& out, double v) {
    // JSON has no infinity or NaN, so such a value is written as null.
    if (!std::isfinite(v)) {
        out.append("null", 4);
        return;
    }
    // Without a given precision to_chars writes the shortest text that reads back as the same
    // double, well under 32 characters; the rest of the room is for the added .0.
    char* at = out.room(40);
    char* end = std::to_chars(at, at + 32, v).ptr;
    // A real stays a real when read back: 5 is written 5.0.
    if (!std::any_of(at, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
        end[0] = '.';
        end[1] = '0';
        end += 2;
    }
    out.wrote(end);
}

void backupAppendInt(BackupText& out, qint64 v) {
    // The longest value, -9223372036854775808, takes 20 characters.
    char* at = out.room(24);
    out.wrote(std::to_chars(at, at + 24, v).ptr);
}

BackupStatement backupPrepare(Executor& ex, const QString& sql) {
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(ex.handle(), text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
        // The error is read before the finalize, which may change the connection's last error.
        SqlError error = SqlError::last(ex.handle(), sql);
        sqlite3_finalize(st);
        throw error;
    }
    return BackupStatement(st);
}

// Appends every row of the statement as JSON objects separated by commas.
void backupAppendRows(Executor& ex, sqlite3_stmt* st, const QString& sql, BackupText& out) {
    // The column names are escaped once for the whole statement and not for each row.
    const int n = sqlite3_column_count(st);
    // Each column's key with what goes before it: "{" or "," and the name, then ':'.
    std::vector<std::string> keys(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        BackupText key(64);
        // The brace that opens a row is part of the first column's key, so writing the keys in
        // turn also opens the object and places the commas.
        key.append(i == 0 ? "{" : ",", 1);
        const char* name = sqlite3_column_name(st, i);
        backupAppendString(key, name, qsizetype(std::strlen(name)));
        key.append(":", 1);
        keys[size_t(i)] = key.take().toStdString();
    }
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (!first) out.append(",", 1);
        first = false;
        for (int i = 0; i < n; ++i) {
            out.append(keys[size_t(i)]);
            // The type is asked before a value is fetched, because fetching as text can convert
            // the value and change the type reported.
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: backupAppendInt(out, sqlite3_column_int64(st, i)); break;
            case SQLITE_FLOAT: backupAppendReal(out, sqlite3_column_double(st, i)); break;
            case SQLITE_NULL: out.append("null", 4); break;
            default: {
                // The text is fetched before its length, so the length is that of the UTF-8 form.
                // Blobs take this way too, with bytes that are not valid UTF-8 replaced by the
                // escaper.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                backupAppendString(out, text ? text : "", text ? sqlite3_column_bytes(st, i) : 0);
            }
            }
        }
        // A statement without columns has had no opening brace written by a key, so the whole
        // empty object is written here.
        out.append(n == 0 ? "{}" : "}", n == 0 ? 2 : 1);
    }
    // The loop also ends on an error; without this test a half-read table would pass for a
    // complete one.
    if (rc != SQLITE_DONE) throw SqlError::last(ex.handle(), sql);
}

// The reason has to be a whole sentence with its full stop, as another sentence follows it.
QString backupRefusal(const QString& why) {
    return QStringLiteral("This backup cannot be restored: %1 Nothing was changed.").arg(why);
}

// A name from a document, shown in a refusal: cut short, control characters dropped.
QString backupShownName(const std::string& name) {
    // The cut is at 60 bytes, not characters, and may split a character; the conversion then puts
    // a replacement character in its place.
    QString shown = QString::fromStdString(name.substr(0, 60));
    shown.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return shown;
}

// How a column stores a number, by its declared type.
enum class BackupColumn { integer, real, other };

// Tests only whether a value can be stored without being distorted; null, booleans and texts pass
// for any column, and constraints are left to the database. Figures for a real column must also be
// within InputLimits::saneFigure.
bool backupSaneValue(const Json& v, BackupColumn column) {
    const bool real = column == BackupColumn::real;
    switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::string: return true;
    case Json::value_t::number_integer: {
        const qint64 n = v.get<qint64>();
        return !real || InputLimits::saneFigure(double(n));
    }
    case Json::value_t::number_unsigned: {
        const auto n = v.get<std::uint64_t>();
        // SQLite's integers are signed, so a value above 9223372036854775807 has no place in one.
        return n <= std::uint64_t(std::numeric_limits<qint64>::max()) && (!real || InputLimits::saneFigure(double(n)));
    }
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        if (!std::isfinite(d)) return false;
        if (real) return InputLimits::saneFigure(d);
        // A whole number past 64 bits reads as a real; an integer column would keep it so.
        constexpr double limit = 9223372036854775808.0;  // 2^63
        // 2^63 itself is excluded and -2^63 included, matching the range of a signed 64-bit
        // integer: 1e19 is refused for an integer column but may stand in one that is neither
        // integer nor real. A fraction such as 2.5 passes here.
        return column != BackupColumn::integer || (d >= -limit && d < limit);
    }
    default: return false;  // objects, arrays, binary
    }
}

// Each shop table's columns by name, with how each stores a number.
const std::unordered_map<std::string, BackupColumn>& backupColumnKinds(const QString& table) {
    // Worked out once, on first use, from the declared types, which backupSchema has put in upper
    // case.
    static const QHash<QString, std::unordered_map<std::string, BackupColumn>> kinds = [] {
        QHash<QString, std::unordered_map<std::string, BackupColumn>> out;
        for (auto t = BackupDocument::columns().cbegin(); t != BackupDocument::columns().cend(); ++t) {
            auto& of = out[t.key()];
            // INT is looked for before REAL and anywhere in the type, as SQLite does when it picks
            // a column's affinity, so BIGINT counts as integer.
            for (auto c = t->cbegin(); c != t->cend(); ++c)
                of[c.key().toStdString()] = c->contains(QLatin1String("INT"))    ? BackupColumn::integer
                                            : c->contains(QLatin1String("REAL")) ? BackupColumn::real
                                                                                 : BackupColumn::other;
        }
        return out;
    }();
    // The table must be one of tables(): the lookup is not checked, and another name has no entry
    // to return.
    return *kinds.find(table);
}

// The largest row id a backup may carry: far past any shop's, and low enough that the
// shop's next rows still get ids of their own.
constexpr qint64 kLargestBackupId = qint64(1) << 53;

// An "id" a restored row can keep: none (the shop gives one), or a whole number from 1.
bool backupUsableId(const Json& v) {
    if (v.is_null()) return true;
    // Unsigned is asked first because is_number_integer is true for both kinds, and a huge
    // unsigned value read as signed could turn negative. A real such as 1.0 or a text such as "5"
    // falls through to false.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() >= 1 && v.get<std::uint64_t>() <= kLargestBackupId;
    if (v.is_number_integer()) return v.get<qint64>() >= 1 && v.get<qint64>() <= kLargestBackupId;
    return false;
}

// True when a number anywhere in the value is not finite (a document can carry 1e999).
bool backupHasNonFinite(const Json& v) {
    // An explicit stack takes the place of recursion, so deep nesting uses heap memory and not the
    // call stack.
    std::vector<const Json*> stack{&v};
    while (!stack.empty()) {
        const Json* node = stack.back();
        stack.pop_back();
        if (node->is_number_float() && !std::isfinite(node->get<double>())) return true;
        if (node->is_structured())
            for (const Json& child : *node) stack.push_back(&child);
    }
    return false;
}

// Writes the document by hand in a fixed order: head, settings, printer, tables, images. The
// settings and printer texts go in as they are, so they must already be valid JSON; an empty one
// becomes an empty object.
void backupWriteDocument(Executor& ex, const BackupHeader& header, const QHash<QString, QString>& images,
                         BackupText& out) {
    out.append(std::string_view("{\"format\":\"zarvel-backup\",\"version\":1,\"createdAt\":"));
    backupAppendString(out, isoString(header.createdAt));
    out.append(std::string_view(",\"tenantId\":"));
    backupAppendString(out, header.tenantId);
    out.append(std::string_view(",\"app\":"));
    backupAppendString(out, header.app);
    out.append(std::string_view(",\"settings\":"));
    out.append(header.settingsJson.isEmpty() ? QByteArray("{}") : header.settingsJson);
    out.append(std::string_view(",\"printer\":"));
    out.append(header.printerJson.isEmpty() ? QByteArray("{}") : header.printerJson);
    out.append(std::string_view(",\"tables\":{"));
    // One transaction around all tables makes them show one state of the shop: a bill and its
    // items cannot come from different moments.
    ex.transaction([&](Executor& tx) {
        bool firstTable = true;
        for (const QString& table : BackupDocument::tables()) {
            if (!firstTable) out.append(",", 1);
            firstTable = false;
            backupAppendString(out, table);
            out.append(":[", 2);
            // Keys starting with sync_ belong to this device's syncing and are left out. A stored
            // schema key is left out as well, so the row added by UNION ALL is the only one and
            // states the version of the running app.
            const bool meta = table == QLatin1String("meta");
            // Meta ends with the row that marks the document as one this app wrote.
            const QString sql = meta ? QStringLiteral("SELECT key, value FROM meta WHERE substr(key, 1, 5) != ? AND key != ? "
                                                      "UNION ALL SELECT ?, ?")
                                     : QStringLiteral("SELECT * FROM \"%1\"").arg(table);
            BackupStatement st = backupPrepare(tx, sql);
            if (meta) {
                static const QByteArray schema = QByteArray::number(Schema::version);
                // SQLITE_STATIC means SQLite keeps the pointers without copying, so the values
                // must outlive the statement; that is why the schema number is held in a static
                // array.
                sqlite3_bind_text(st.get(), 1, "sync_", 5, SQLITE_STATIC);
                sqlite3_bind_text(st.get(), 2, BackupDocument::schemaKey, -1, SQLITE_STATIC);
                sqlite3_bind_text(st.get(), 3, BackupDocument::schemaKey, -1, SQLITE_STATIC);
                sqlite3_bind_text(st.get(), 4, schema.constData(), int(schema.size()), SQLITE_STATIC);
            }
            backupAppendRows(tx, st.get(), sql, out);
            out.append("]", 1);
        }
    });
    out.append(std::string_view("},\"images\":{"));
    // A hash has no fixed order; sorting the names makes equal images give equal text.
    QStringList names = images.keys();
    names.sort();
    bool firstImage = true;
    for (const QString& name : names) {
        if (!firstImage) out.append(",", 1);
        firstImage = false;
        backupAppendString(out, name);
        out.append(":", 1);
        backupAppendString(out, images.value(name));
    }
    out.append("}}", 2);
}

}  // namespace

namespace BackupDocument {

// Turns a uid into two 64-bit words, which are smaller and quicker to compare than the text.
// Upper-case digits are refused, so texts that differ only in case are not taken for the same. On
// failure the two outputs are left unchanged.
bool packUid(std::string_view text, quint64& high, quint64& low) {
    if (text.size() != 32) return false;
    quint64 words[2] = {0, 0};
    for (size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        // Characters 0 to 15 fill the first word and 16 to 31 the second, four bits each; 31 zeros
        // followed by an a give high 0 and low 10.
        words[i / 16] = (words[i / 16] << 4) | quint64(digit);
    }
    high = words[0];
    low = words[1];
    return true;
}

// The position in this list is the table number used by RowKeys and by the unique columns of
// backupSchema. It is also the order in which tables are written and checked, with meta at the
// end.
const QStringList& tables() {
    static const QStringList list{
        "categories",     "products",          "customers",        "sales",
        "sale_items",     "credit_entries",    "suppliers",        "purchases",
        "purchase_items", "supplier_entries",  "returns",          "return_items",
        "purchase_returns", "purchase_return_items", "stock_batches", "expenses",
        "loyalty_entries", "table_orders",     "meta"};
    return list;
}

namespace {

// What the schema declares of the shop tables: each one's columns with their types (also
// in order with their defaults), and the columns whose values must differ from row to row
// (an integer primary key, and each column of a one-column unique index or primary key),
// in tables() order.
struct BackupSchema {
    QHash<QString, QHash<QString, QString>> columns;
    QHash<QString, QList<ColumnDef>> defs;
    QList<QStringList> unique;
};

const BackupSchema& backupSchema() {
    // Read from a database created by the app's own schema code, so the checks follow a schema
    // change without a second list to keep. It is built on first use and kept for the life of the
    // program.
    static const BackupSchema schema = [] {
        auto ex = Executor::open(QStringLiteral(":memory:"));
        Schema::createAll(*ex);
        Schema::migrate(*ex, 1);
        BackupSchema out;
        for (const QString& table : tables()) {
            QHash<QString, QString>& of = out.columns[table];
            QStringList unique;
            for (const Row& row : ex->query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
                const QString type = row.value("type").toText().toUpper();
                of.insert(row.value("name").toText(), type);
                out.defs[table].append({row.value("name").toText(), type, row.value("dflt_value").toText()});
                // An INTEGER PRIMARY KEY is the row id itself and has no entry in index_list, so
                // it has to be noted here.
                if (type == QLatin1String("INTEGER") && row.value("pk").toInt() == 1) unique << row.value("name").toText();
            }
            for (const Row& index : ex->query(QStringLiteral("PRAGMA index_list(\"%1\")").arg(table))) {
                // A partial index covers only some rows, so a value may repeat outside it.
                if (index.value("unique").toInt() != 1 || index.value("partial").toInt() != 0) continue;
                const Rows parts = ex->query(QStringLiteral("PRAGMA index_info(\"%1\")").arg(index.value("name").toText()));
                // A unique index over two or more columns lets each one repeat by itself, so only
                // one-column indexes count. A column already noted is not added twice, which would
                // collect its keys twice.
                if (parts.size() == 1 && !unique.contains(parts[0].value("name").toText()))
                    unique << parts[0].value("name").toText();
            }
            // Appended even when empty, because the lists are found by the table's position.
            out.unique << unique;
        }
        return out;
    }();
    return schema;
}

}  // namespace

const QHash<QString, QHash<QString, QString>>& columns() { return backupSchema().columns; }

const QHash<QString, QList<ColumnDef>>& columnDefs() { return backupSchema().defs; }

// Gives each name once, in the order the products are read, so a picture shared by two products is
// listed a single time.
QStringList photoNames(Executor& ex) {
    QStringList names;
    QSet<QString> seen;
    for (const Row& row : ex.query(QStringLiteral("SELECT image_path FROM products"))) {
        const QString name = row.value("image_path").toText();
        if (name.isEmpty() || seen.contains(name)) continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

// Holds the whole document in memory; the overload with a device keeps about one chunk.
QByteArray write(Executor& ex, const BackupHeader& header, const QHash<QString, QString>& images) {
    BackupText out(qsizetype(1) << 20);
    backupWriteDocument(ex, header, images, out);
    return out.take();
}

// The device must be open for writing. A failure throws after earlier chunks may have gone out, so
// the caller has to discard what was written.
void write(Executor& ex, const BackupHeader& header, const QHash<QString, QString>& images, QIODevice& device) {
    BackupText out(device, kBackupChunk);
    backupWriteDocument(ex, header, images, out);
    // The last part seldom fills the buffer, and without this it would be missing from the output.
    out.flush();
}

// Works from the head and the row counts alone, so the rows themselves need not be in memory. An
// empty result means the document is not a backup of this format or lacks one of the core tables
// as a list.
std::optional<BackupInfo> inspect(const Json& head, const std::optional<TableCounts>& tablesOf, const QDateTime& now) {
    if (!head.is_object() || !tablesOf) return std::nullopt;
    const Json& fmt = JsonRead::field(head, "format");
    if (!fmt.is_string() || fmt.get_ref<const std::string&>() != format) return std::nullopt;
    // -1 stands both for a table that is missing and for one that is not a list, so one test
    // refuses the two; an empty list counts 0 and passes.
    for (const char* table : coreTables)
        if (tablesOf->value(QLatin1String(table), -1) < 0) return std::nullopt;
    BackupInfo info;
    const auto created = JsonRead::textOnly(JsonRead::field(head, "createdAt"));
    const auto parsed = created ? parseIso(*created) : std::nullopt;
    // An unreadable creation time does not refuse the backup; the given time is shown in its
    // place.
    info.createdAt = parsed ? *parsed : now;
    const auto count = [&](const char* table) { return int(std::max<qsizetype>(0, tablesOf->value(QLatin1String(table), 0))); };
    info.products = count("products");
    info.customers = count("customers");
    info.bills = count("sales");
    return info;
}

// A table given as null is left out, like one that is missing, and one that is not a list gets -1.
// Three sales, products as an object and meta as null give sales 3, products -1 and no entry for
// meta.
std::optional<TableCounts> tableCounts(const Json& doc) {
    const Json& tablesOf = JsonRead::field(doc, "tables");
    if (!tablesOf.is_object()) return std::nullopt;
    TableCounts counts;
    for (const auto& [name, rows] : tablesOf.items())
        if (!rows.is_null()) counts.insert(QString::fromStdString(name), rows.is_array() ? qsizetype(rows.size()) : -1);
    return counts;
}

std::optional<BackupInfo> inspect(const Json& doc, const QDateTime& now) {
    return doc.is_object() ? inspect(doc, tableCounts(doc), now) : std::nullopt;
}

// Runs the checks that need no rows, cheapest first. Once inspect has given a result the counts
// are known to exist, so they can be used without a further test. The empty time is harmless
// because the details inspect returns are dropped.
void checkHead(const Json& head, const std::optional<TableCounts>& tablesOf) {
    if (!inspect(head, tablesOf, QDateTime())) throw UserError(notABackupMessage());
    checkContent(head, *tablesOf);
    for (const char* member : {"settings", "printer"}) {
        const Json& settings = JsonRead::field(head, member);
        // The depth is tested first, so the search for non-finite numbers walks only a value of
        // limited depth.
        if (JsonRead::deeperThan(settings, InputLimits::maxJsonDepth) || backupHasNonFinite(settings))
            throw UserError(backupRefusal(QStringLiteral("its %1 hold values zarvel cannot read.")
                                              .arg(QLatin1String(member) == QLatin1String("settings")
                                                       ? QStringLiteral("settings")
                                                       : QStringLiteral("printer settings"))));
    }
}

QString notAListRefusal(const QString& table) {
    return backupRefusal(QStringLiteral("the table %1 is not a list of rows.").arg(table));
}

// Names the meta rows that describe the writing device or app and not the shop. The writer leaves
// out the same keys, apart from the schema row it adds itself.
bool leftOut(const QString& table, const Json& row) {
    if (table != QLatin1String("meta")) return false;
    const QString key = JsonRead::text(JsonRead::field(row, "key"));
    return key.startsWith(QLatin1String("sync_")) || key == QLatin1String(schemaKey);
}

// A table that is not a list counts as having no rows here. Products, customers or bills in any
// number are enough to pass the first test, and either meta rows or a settings object to pass the
// second.
void checkContent(const Json& head, const TableCounts& counts) {
    const auto rows = [&counts](const char* table) { return std::max<qsizetype>(0, counts.value(QLatin1String(table), 0)); };
    if (rows("products") + rows("customers") + rows("sales") == 0) throw UserError(emptyMessage());
    if (rows("meta") == 0 && !JsonRead::field(head, "settings").is_object()) throw UserError(noShopDetailsMessage());
}

QString emptyMessage() {
    return QStringLiteral("This backup is empty: it holds no products, customers or bills, so restoring it would leave "
                          "an empty shop. Nothing was changed.");
}

QString noShopDetailsMessage() {
    return QStringLiteral("This backup lacks the shop details every zarvel backup carries, so it is incomplete or was "
                          "not made by zarvel. Nothing was changed; choose a backup file that zarvel made.");
}

// Gives the first problem of a row as a refusal text, or nothing. The index is shown to the user
// and counts from 1. Rows that are left out skip the column checks, so an odd value in them cannot
// stop a restore.
std::optional<QString> rowProblem(const QString& table, qsizetype index, const Json& row) {
    if (!row.is_object())
        return backupRefusal(QStringLiteral("row %1 of the table %2 is not a row.").arg(index).arg(table));
    if (leftOut(table, row)) return std::nullopt;
    // Rows of meta are known by their key and carry no id.
    if (table != QLatin1String("meta") && !backupUsableId(JsonRead::field(row, "id"))) {
        return backupRefusal(QStringLiteral("row %1 of the table %2 has an id zarvel cannot use.").arg(index).arg(table));
    }
    const auto& kinds = backupColumnKinds(table);
    for (const auto& [key, value] : row.get_ref<const Json::object_t&>()) {
        const auto kind = kinds.find(key);
        // An unknown column is refused and not skipped, since its values would be lost in the
        // restore.
        if (kind == kinds.end())
            return backupRefusal(QStringLiteral("the table %1 has no column \"%2\".").arg(table, backupShownName(key)));
        if (!backupSaneValue(value, kind->second))
            return backupRefusal(QStringLiteral("row %1 of the table %2 has an unusable value in \"%3\".")
                                     .arg(index)
                                     .arg(table, backupShownName(key)));
    }
    return std::nullopt;
}

// Checks a whole parsed document and throws the first problem as a UserError: head, then tables in
// their listed order, rows before repeated keys. The tables member can be read with at() because
// checkHead has already thrown when it is missing.
void check(const Json& doc) {
    if (!doc.is_object()) throw UserError(notABackupMessage());
    checkHead(doc, tableCounts(doc));
    const Json& tablesOf = doc.at("tables");
    RowKeys keys;
    for (qsizetype t = 0; t < tables().size(); ++t) {
        const QString& table = tables().at(t);
        const Json& rows = JsonRead::field(tablesOf, table.toStdString());
        if (rows.is_null()) continue;  // a table the document lacks restores empty
        // Rows left out of a whole-shop restore would be lost without a word.
        if (!rows.is_array()) throw UserError(notAListRefusal(table));
        qsizetype index = 0;
        for (const Json& row : rows) {
            if (const auto problem = rowProblem(table, ++index, row)) throw UserError(*problem);
            // Only rows that passed rowProblem are added, which is what lets RowKeys count on
            // whole-number ids.
            keys.add(int(t), index, row);
        }
        // Asked after each table, so its collected keys are released before the next table's are
        // gathered.
        if (const auto repeated = keys.repeated(int(t))) throw UserError(*repeated);
    }
}

QString tooLargeMessage() {
    return QStringLiteral("This backup is larger than %1 MB, more than zarvel can restore.").arg(maxBytes >> 20);
}

// The limit applies twice, to the bytes as they come and to what they unpack to, so a small file
// cannot grow without bound. Bytes that are not gzip are returned as they are, for plain JSON
// backups.
QByteArray unpack(const QByteArray& bytes) {
    if (bytes.size() > maxBytes) throw UserError(tooLargeMessage());
    if (!Gzip::looksGzipped(bytes)) return bytes;
    const UserError tooLarge(
        QStringLiteral("This backup unpacks to more than %1 MB, more than zarvel can restore.").arg(maxBytes >> 20));
    try {
        // A whole gzip stream ends with its length modulo 2^32, so one that states more than
        // the limit is only counted, never held; a stream cut short ends in other bytes.
        if (bytes.size() >= 18 && qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4) > maxBytes)
            Gzip::inflatedSize(bytes, maxBytes);
        // The limit is passed here as well, because the stated length may be wrong or have
        // wrapped: a stream of 2^32 + 10 bytes states 10.
        return Gzip::inflate(bytes, maxBytes);
    } catch (const Gzip::Error& e) {
        if (e.kind() == Gzip::Error::Kind::tooLarge) throw tooLarge;
        throw UserError(damagedMessage());
    }
}

QString damagedMessage() {
    return QStringLiteral("This backup is damaged or incomplete, so it cannot be read. Choose another backup file.");
}

// Only the outermost form is tested here; whether the object is a usable backup is for check to
// say.
Json decode(const QByteArray& bytes) {
    Json doc = JsonRead::decodeUtf8(unpack(bytes));
    if (!doc.is_object()) throw UserError(notAnObjectMessage());
    return doc;
}

QString notAnObjectMessage() {
    return QStringLiteral("This file is not a zarvel backup. Choose a backup file that zarvel made.");
}

QString notABackupMessage() { return QStringLiteral("Not a zarvel backup file"); }

// One unique column of a table: its name and the keys met, each with its row's number.
// The "id" column keeps whole numbers (rowProblem lets no other value through), a text
// column a text of 32 lower-case hexadecimal digits (a uid) packed in two words and any
// other text as it is: keys of one kind are compared only with each other.
struct RowKeys::Column {
    QString name;
    std::string key;  // the name as rows carry it
    struct Packed {
        quint64 high, low;
        quint32 row;
    };
    std::vector<Packed> packed;
    std::vector<std::pair<std::string, quint32>> texts;

};

// Columns are laid out by table number in the same order as tables(), with empty lists of keys.
RowKeys::RowKeys() : m_tables(size_t(tables().size())) {
    for (qsizetype t = 0; t < tables().size(); ++t)
        for (const QString& column : backupSchema().unique.at(t))
            m_tables[size_t(t)].push_back({column, column.toStdString(), {}, {}});
}

// Defined here because Column is complete only in this file, and destroying the lists needs its
// full definition.
RowKeys::~RowKeys() = default;

void RowKeys::add(int table, qsizetype index, const Json& row) {
    // Left-out rows are not restored, so a repeated key among them does no harm and is not
    // collected.
    if (table < 0 || size_t(table) >= m_tables.size() || !row.is_object() || leftOut(tables().at(table), row)) return;
    // Row numbers are kept in 32 bits to save memory; a larger index is held at the maximum and
    // does not wrap to a small, wrong number.
    const auto number = quint32(std::min<qsizetype>(index, std::numeric_limits<quint32>::max()));
    for (Column& column : m_tables[size_t(table)]) {
        const Json& v = JsonRead::field(row, column.key);
        // Each value as the column stores it: NULL repeats nothing; an integer column keeps
        // whole numbers, a text column the text of any value.
        switch (v.type()) {
        case Json::value_t::null: break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            if (column.name == QLatin1String("id")) {
                // An id fits in the low word, with the high word zero, so ids share the sorting
                // used for uids.
                column.packed.push_back({0, quint64(v.get<qint64>()), number});
                break;
            }
            // Outside the id column a number is kept as its text, so 5 in one row and "5" in
            // another count as a repeat.
            column.texts.emplace_back(std::to_string(v.get<qint64>()), number);
            break;
        // Written as 1 or 0, so true repeats a 1 in another row.
        case Json::value_t::boolean: column.texts.emplace_back(v.get<bool>() ? "1" : "0", number); break;
        case Json::value_t::number_float: column.texts.emplace_back(JsonRead::encode(v).toStdString(), number); break;
        case Json::value_t::string: {
            const std::string& text = v.get_ref<const std::string&>();
            quint64 high = 0, low = 0;
            // A uid takes two words and no heap allocation, which matters with many rows. Texts of
            // another form fall to the slower list and lose nothing but speed.
            if (column.name != QLatin1String("id") && packUid(text, high, low))
                column.packed.push_back({high, low, number});
            else
                column.texts.emplace_back(text, number);
            break;
        }
        default: break;
        }
    }
}

// Finds repeats by sorting, which puts equal keys side by side with their row numbers rising. The
// table's keys are moved out while it works, so a second call without new rows finds nothing.
std::optional<QString> RowKeys::repeated(int table) {
    if (table < 0 || size_t(table) >= m_tables.size()) return std::nullopt;
    // The row that repeats an earlier one soonest, with that earlier row and the column.
    std::optional<std::tuple<quint32, quint32, QString>> first;
    const auto meet = [&](quint32 later, quint32 earlier, const QString& column) {
        // A strict comparison: when two columns repeat at the same row, the column met first is
        // the one named.
        if (!first || later < std::get<0>(*first)) first.emplace(later, earlier, column);
    };
    for (Column& column : m_tables[size_t(table)]) {
        std::vector<Column::Packed> packed = std::exchange(column.packed, {});
        std::sort(packed.begin(), packed.end(), [](const Column::Packed& a, const Column::Packed& b) {
            return std::tie(a.high, a.low, a.row) < std::tie(b.high, b.low, b.row);
        });
        for (size_t i = 1; i < packed.size(); ++i)
            if (packed[i].high == packed[i - 1].high && packed[i].low == packed[i - 1].low) {
                // Walks back to the first row of the group. With the same key in rows 2, 5 and 9
                // the pairs met are 5 with 2 and 9 with 2; the smaller later row wins, and the
                // text says row 5 has the same value as row 2.
                size_t start = i - 1;
                while (start > 0 && packed[start - 1].high == packed[i].high && packed[start - 1].low == packed[i].low) --start;
                meet(packed[i].row, packed[start].row, column.name);
            }
        std::vector<std::pair<std::string, quint32>> texts = std::exchange(column.texts, {});
        std::sort(texts.begin(), texts.end());
        for (size_t i = 1; i < texts.size(); ++i)
            if (texts[i].first == texts[i - 1].first) {
                size_t start = i - 1;
                while (start > 0 && texts[start - 1].first == texts[i].first) --start;
                meet(texts[i].second, texts[start].second, column.name);
            }
    }
    if (!first) return std::nullopt;
    return backupRefusal(QStringLiteral("row %1 of the table %2 has the same \"%3\" as row %4.")
                             .arg(std::get<0>(*first))
                             .arg(tables().at(table), std::get<2>(*first))
                             .arg(std::get<1>(*first)));
}

// Turns a failed insert into a text for the user. The cases are SQLite's extended result codes, so
// the error has to carry the extended code and not the plain SQLITE_CONSTRAINT.
QString rowRefusal(const QString& table, qsizetype row, const SqlError& error) {
    QString why;
    switch (error.code()) {
    case SQLITE_CONSTRAINT_FOREIGNKEY:
        why = QStringLiteral("row %1 of the table %2 belongs to a row that is not in the backup.").arg(row).arg(table);
        break;
    case SQLITE_CONSTRAINT_NOTNULL: {
        // SQLite names the column as "table.column" after the colon.
        const QString column = error.message().section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char('.'), -1);
        why = QStringLiteral("row %1 of the table %2 has no value in \"%3\".").arg(row).arg(table, column);
        break;
    }
    case SQLITE_CONSTRAINT_CHECK:
    case SQLITE_CONSTRAINT_TRIGGER:
    case SQLITE_MISMATCH:
        why = QStringLiteral("row %1 of the table %2 holds a value the shop does not take.").arg(row).arg(table);
        break;
    case SQLITE_FULL:
        // Returned directly, without the usual opening, because a full disk says nothing against
        // the backup and trying again can help.
        return QStringLiteral("The backup could not be restored: the disk is full. Free some space and try again. "
                              "Nothing was changed.");
    default:
        // Other codes name the table and SQLite's general description, without a row number.
        why = QStringLiteral("the rows of the table %1 could not be stored (%2).")
                  .arg(table, QString::fromUtf8(sqlite3_errstr(error.code())));
    }
    return backupRefusal(why);
}

}  // namespace BackupDocument
