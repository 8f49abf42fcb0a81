/*
 * Reads a JSON backup through parser events, so that rows pass by one at a time, and can park
 * checked rows in a temporary file for a restore to replay. The passes all go through pass(),
 * which drives BackupSax over text in memory or over an open file whose bytes are hashed on the
 * way. BackupSax finds its place by nesting depth, gathers the other members in a head and gives
 * rows to a sink as JSON objects or as flat scalars. An outline has to be checked before rows()
 * takes it, and rows() compares fingerprints to notice a changed file. The tape has its own order:
 * add() row by row, then finish(), then replay().
 */
#include "backup/backup_stream.h"

#include "platform/file_write.h"
#include "utils/input_limits.h"
#include "utils/user_error.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <istream>
#include <streambuf>

namespace {

using Json = nlohmann::ordered_json;

// The pieces a file is read in.
constexpr qint64 kStreamChunk = qint64(1) << 20;

// A file as a stream buffer, read a piece at a time and fingerprinted as it goes.
class BackupFileBuffer : public std::streambuf {
public:
    explicit BackupFileBuffer(QFile& file) : m_file(file), m_buffer(kStreamChunk, Qt::Uninitialized) {}

    bool failed() const { return m_failed; }
    QByteArray fingerprint() const { return m_hash.result(); }

protected:
    // Called when the parser has used up the piece in the buffer. Bytes are hashed as they are
    // loaded, so the fingerprint covers the whole file only once the parser has read to its end,
    // which a parse that succeeds does.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const qint64 n = m_file.read(m_buffer.data(), kStreamChunk);
        // The parser sees a read error and the end of the file alike, as the end of input; this
        // flag is what lets pass() tell them apart.
        if (n < 0) m_failed = true;
        if (n <= 0) return traits_type::eof();
        m_hash.addData(QByteArrayView(m_buffer.constData(), n));
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    QFile& m_file;
    QByteArray m_buffer;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    bool m_failed = false;
};

[[noreturn]] void notAnObject() { throw UserError(BackupDocument::notAnObjectMessage()); }

// A row read flat: its keys (kept from row to row while they repeat) and its scalars.
struct BackupFlatRow {
    std::vector<std::string> keys;
    std::vector<JsonScalar> values;
    size_t n = 0;          // members read so far
    bool newKeys = true;   // the keys differ from the last row's
    int depth = 0;         // of the row's object

    void start(int at, bool otherTable) {
        n = 0;
        newKeys = otherTable;
        depth = at;
    }
    // Compares the key with the one at the same place in the last row and takes it over only if it
    // differs. After a row with id and name, another id and name leave newKeys alone, while name
    // and id in turn set it. The place moves on in value(), so one value must follow each key.
    void key(std::string& k) {
        if (n < keys.size() && keys[n] == k) return;
        if (n < keys.size())
            keys[n] = std::move(k);
        else
            keys.push_back(std::move(k));
        newKeys = true;
    }
    // The slot of the member whose key was just read.
    JsonScalar& value() {
        // Slots are reused from row to row. The caller writes the kind and the one field that goes
        // with it, so other fields may still hold an earlier row's data and a reader has to go by
        // the kind.
        if (values.size() <= n) values.resize(n + 1);
        return values[n++];
    }
    void end() {
        // Catches a row that is shorter but otherwise the same: after id, name, price, a row of
        // id, name matches at both places, and only the count, 3 against 2, shows that the keys
        // changed.
        if (keys.size() != n) {
            keys.resize(n);
            newKeys = true;
        }
        values.resize(n);
    }
};

// The events of a document's text: the members other than an object "tables" are built as
// values, each element of a shop table's list goes to the sink as it ends (or is counted and
// passed over), anything else in "tables" is passed over.
class BackupSax {
public:
    using string_t = std::string;

    BackupSax(int only, bool wantRows, const BackupStream::RowSink& sink, const BackupStream::FlatSink* flat)
        : m_only(only), m_wantRows(wantRows || flat), m_sink(sink), m_flat(flat) {}

    BackupStream::Outline take() {
        BackupStream::Outline out;
        out.head = std::make_shared<const Json>(std::move(m_head));
        out.tables = std::move(m_counts);
        out.inOrder = m_inOrder;
        return out;
    }

    bool null() {
        // The comma operator fills the slot and then returns true, which tells the parser to go
        // on. Refusals leave by exception, so no event returns false.
        if (inFlat()) return flat(JsonScalar::Kind::null), true;
        return scalar(Json());
    }
    bool boolean(bool b) {
        if (inFlat()) return flat(JsonScalar::Kind::boolean).b = b, true;
        return scalar(Json(b));
    }
    bool number_integer(Json::number_integer_t i) {
        if (inFlat()) return flat(JsonScalar::Kind::integer).i = i, true;
        return scalar(Json(i));
    }
    bool number_unsigned(Json::number_unsigned_t u) {
        if (inFlat()) return flat(JsonScalar::Kind::unsignedInteger).u = u, true;
        return scalar(Json(u));
    }
    bool number_float(Json::number_float_t d, const string_t&) {
        if (inFlat()) return flat(JsonScalar::Kind::real).d = d, true;
        return scalar(Json(d));
    }
    bool string(string_t& s) {
        if (inFlat()) return flat(JsonScalar::Kind::text).s.assign(s), true;
        return scalar(Json(std::move(s)));
    }
    // The parser's interface asks for this event, but JSON text has no binary values; they belong
    // to the binary formats such as CBOR.
    bool binary(Json::binary_t&) { notAnObject(); }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        // The order of these tests matters: a passed over container can lie inside a flat row, and
        // a flat row or a value being built lies below depth 1, so the innermost state is asked
        // first.
        if (m_skipAt) return true;
        if (m_inFlat) {
            m_flatRow.key(k);
        } else if (m_target) {
            m_key = std::move(k);
        } else if (m_depth == 1) {
            m_topKey = std::move(k);
            if (m_topKey == "tables") {
                if (m_sawTables) throw UserError(BackupDocument::notABackupMessage());  // which one would count?
                m_sawTables = true;
            }
        } else {
            // A name that is no shop table gives -1, and its value is then passed over without a
            // count.
            m_table = int(BackupDocument::tables().indexOf(QString::fromStdString(k)));
            if (m_table >= 0) {
                // One bit for each table by its place, so the places must stay below 64. The table
                // at place 3 sets bit value 8, and meeting it a second time is refused, since its
                // count and row numbers would start over.
                if (m_seen & (quint64(1) << m_table)) throw UserError(BackupDocument::notABackupMessage());
                m_seen |= quint64(1) << m_table;
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { notAnObject(); }

private:
    const QString& tableName() const { return BackupDocument::tables().at(m_table); }

    bool inFlat() const { return m_inFlat && !m_skipAt; }
    // The slot of a flat row's member, emptied and of the kind given.
    JsonScalar& flat(JsonScalar::Kind kind) {
        JsonScalar& v = m_flatRow.value();
        v.kind = kind;
        return v;
    }

    bool scalar(Json&& v) {
        if (m_skipAt) return true;
        if (m_target) {
            place(std::move(v));
            if (m_build.empty()) done();
            return true;
        }
        // The depth tells what the scalar is. In {"tables":{"x":[7]}} the 7 arrives with three
        // containers open, so it is an element of a table's list.
        switch (m_depth) {
        case 0: notAnObject();
        case 1: m_head[m_topKey] = std::move(v); break;  // also a "tables" that is no object
        case 2:
            // -1 marks a table that is not a list, which checkEach() refuses later. A null table
            // gets no count at all and so reads there as an empty one.
            if (m_table >= 0 && !v.is_null()) (*m_counts)[tableName()] = -1;
            break;
        default:  // an element of a shop table's list that is no object
            ++m_index;
            // Counted whether or not the row is wanted, so that an outline has the counts without
            // handing out rows. In flat mode a scalar element takes a number but is not handed
            // over, which leaves a gap in the numbers the sink sees.
            ++(*m_counts)[tableName()];
            if (wanted() && !m_flat) m_sink(m_table, m_index, std::move(v));
        }
        return true;
    }

    bool open(bool object) {
        // The depth is counted even inside a passed over container, so that the nesting limit
        // holds there too and close() can find the matching end.
        const int at = m_depth++;
        if (m_depth > InputLimits::maxJsonDepth) notAnObject();
        if (m_skipAt) return true;
        if (m_inFlat) {  // a list or object inside a flat row comes as null, its contents passed over
            // The null takes a slot of its own, which keeps the values in step with the keys.
            flat(JsonScalar::Kind::null);
            m_skipAt = m_depth;
            return true;
        }
        if (m_target) {
            // These pointers lead into the parent containers. They stay valid because a parent
            // gains no further member until the child has closed and been popped.
            m_build.push_back(place(object ? Json::object() : Json::array()));
            return true;
        }
        switch (at) {
        case 0:
            if (!object) notAnObject();
            break;
        case 1:
            if (m_topKey == "tables" && object) {
                m_counts.emplace();
                break;
            }
            // A top-level key that comes twice keeps the later value, because this assignment
            // replaces the earlier one. The pointer into the head holds because no other top-level
            // member is added before this value ends.
            m_target = &(m_head[m_topKey] = object ? Json::object() : Json::array());
            m_build.push_back(m_target);
            break;
        case 2:
            if (m_table < 0) {
                m_skipAt = m_depth;
            } else if (object) {
                (*m_counts)[tableName()] = -1;
                m_skipAt = m_depth;
            } else {
                (*m_counts)[tableName()] = 0;
                // Lists at places 0, 2, 1 clear the flag at the last one, as 1 is below 2. An
                // empty list counts here as well.
                if (m_table < m_last) m_inOrder = false;
                m_last = m_table;
                m_index = 0;
            }
            break;
        default:  // an element of a shop table's list
            ++m_index;
            ++(*m_counts)[tableName()];
            if (!wanted() || (m_flat && !object)) {
                m_skipAt = m_depth;
            } else if (m_flat) {
                // A change of table counts as new keys even if the names are the same, so a sink
                // can rely on newKeys at the first flat row of a table.
                m_flatRow.start(m_depth, m_table != m_flatTable);
                m_flatTable = m_table;
                m_inFlat = true;
            } else if (!object) {
                m_sink(m_table, m_index, Json::array());
                m_skipAt = m_depth;
            } else {
                // The last row was moved to the sink, so a fresh object is needed. Reserving the
                // last row's key count spares reallocations while rows keep the same shape.
                m_row = Json::object();
                m_row.get_ref<Json::object_t&>().reserve(m_layout.size());
                m_onLayout = true;
                m_target = &m_row;
                m_build.push_back(m_target);
            }
        }
        return true;
    }

    bool close() {
        const int was = m_depth--;
        if (m_skipAt) {
            // Only the end of the container where skipping began ends it: with m_skipAt at 5, a
            // close at depth 6 changes nothing and the one at 5 resumes normal reading.
            if (was == m_skipAt) m_skipAt = 0;
            return true;
        }
        if (m_inFlat) {
            if (was == m_flatRow.depth) {  // the row ends
                m_inFlat = false;
                m_flatRow.end();
                (*m_flat)(m_table, m_index, m_flatRow.keys, m_flatRow.newKeys, m_flatRow.values);
            }
            return true;
        }
        if (m_target) {
            m_build.pop_back();
            if (m_build.empty()) done();
        }
        return true;
    }

    bool wanted() const { return m_wantRows && (m_only < 0 || m_only == m_table); }

    // The value built so far has ended.
    void done() {
        // The address tells a finished row from a finished head member; the latter is already in
        // its place and needs nothing more.
        if (m_target == &m_row) {
            // The layout is learned again when a key left it or when the row stopped short of it,
            // as a row of two keys does against a layout of three. This has to happen before the
            // row is moved to the sink.
            if (!m_onLayout || m_row.size() != m_layout.size()) {
                m_layout.clear();
                for (const auto& [key, value] : m_row.get_ref<const Json::object_t&>()) m_layout.push_back(key);
            }
            m_sink(m_table, m_index, std::move(m_row));
        }
        m_target = nullptr;
    }

    // A value in the open container of the value being built (or as that value).
    Json* place(Json&& v) {
        if (m_build.empty()) {
            *m_target = std::move(v);
            return m_target;
        }
        Json* parent = m_build.back();
        if (parent->is_array()) {
            parent->push_back(std::move(v));
            return &parent->back();
        }
        if (parent == &m_row) {
            // A key where the previous row had it, after keys that all were where it had
            // them: no earlier key of this row can be the same, so it goes at the end without
            // looking through the others.
            auto& members = m_row.get_ref<Json::object_t&>();
            // With a layout of id, name, a row that has one member and now meets name takes this
            // quick path.
            if (m_onLayout && members.size() < m_layout.size() && m_layout[members.size()] == m_key) {
                members.emplace_back(std::move(m_key), std::move(v));
                return &members.back().second;
            }
            // Once off the layout, the rest of the row takes the slower path, since a later key
            // could repeat one already placed.
            m_onLayout = false;
        }
        // Looks the key up first, so a key repeated within an object overwrites its earlier value
        // instead of appearing twice.
        return &((*parent)[m_key] = std::move(v));
    }

    const int m_only;
    const bool m_wantRows;
    const BackupStream::RowSink& m_sink;
    const BackupStream::FlatSink* m_flat;  // takes the rows flat when given
    BackupFlatRow m_flatRow;            // the row being read flat
    bool m_inFlat = false;
    int m_flatTable = -1;               // of the last row read flat
    Json m_head = Json::object();
    std::optional<BackupDocument::TableCounts> m_counts;
    bool m_sawTables = false;
    quint64 m_seen = 0;  // the shop tables met, by place
    int m_last = -1;
    bool m_inOrder = true;
    int m_depth = 0;   // containers open
    int m_skipAt = 0;  // the depth of the container passed over, 0 for none
    std::string m_topKey;
    // Place of the table whose value is being read, -1 for a name that is no shop table.
    int m_table = -1;
    // Number of the latest element in the current list, counted from 1 and set back to 0 when a
    // list opens.
    qsizetype m_index = 0;
    Json m_row;
    std::vector<std::string> m_layout;  // the keys of the last row, each once
    bool m_onLayout = false;            // the current row's keys so far are the layout's first
    Json* m_target = nullptr;  // where the value being built goes
    std::vector<Json*> m_build;  // its open containers
    std::string m_key;
};

}  // namespace

std::shared_ptr<const BackupStream> BackupStream::file(const QString& path) {
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw UserError(QStringLiteral("The file %1 could not be opened.").arg(info.fileName()));
    if (file.size() > BackupDocument::maxBytes) throw UserError(BackupDocument::tooLargeMessage());
    auto out = std::make_shared<BackupStream>();
    // These two bytes open every gzip file. Peeking leaves the position at the start, so readAll()
    // still gets them.
    if (file.peek(2) == QByteArrayView("\x1f\x8b")) {
        const QByteArray bytes = file.readAll();
        // readAll() has no failure result of its own: a read that breaks off just returns fewer
        // bytes, so the error state must be asked before unpacking.
        if (file.error() != QFileDevice::NoError)
            throw UserError(QStringLiteral("The file %1 could not be read: %2").arg(info.fileName(), file.errorString()));
        out->m_text = BackupDocument::unpack(bytes);
    } else {
        // A second handle is opened because the local one closes when this function returns, while
        // the stream's passes still need the file.
        out->m_file = std::make_shared<QFile>(info.absoluteFilePath());
        if (!out->m_file->open(QIODevice::ReadOnly))
            throw UserError(QStringLiteral("The file %1 could not be opened.").arg(info.fileName()));
    }
    return out;
}

std::shared_ptr<const BackupStream> BackupStream::bytes(const QByteArray& bytes) {
    auto out = std::make_shared<BackupStream>();
    out->m_text = BackupDocument::unpack(bytes);
    return out;
}

BackupStream::Outline BackupStream::pass(int only, bool wantRows, const RowSink& sink,
                                         const BackupStream::FlatSink* flat) const {
    BackupSax sax(only, wantRows, sink, flat);
    QByteArray fingerprint;
    if (!m_file) {
        // Text in memory cannot change between passes, so its fingerprint stays empty and the
        // comparison in rows() finds two empty values equal.
        Json::sax_parse(m_text.constBegin(), m_text.constEnd(), &sax);
    } else {
        QFile& file = *m_file;
        const QString name = QFileInfo(file.fileName()).fileName();
        // The handle is shared by the passes and an earlier one left it at the end. This is also
        // why two passes must not overlap, and why a sink must not start another pass.
        if (!file.seek(0)) throw UserError(QStringLiteral("The file %1 could not be read: %2").arg(name, file.errorString()));
        BackupFileBuffer buffer(file);
        std::istream in(&buffer);
        try {
            Json::sax_parse(in, &sax);
        } catch (const UserError&) {
            // A read error cuts the text short, which the parser reports as a malformed document.
            // That refusal is dropped here so that the real cause is given below; refusals with no
            // read error behind them go on unchanged.
            if (!buffer.failed()) throw;
        }
        if (buffer.failed())
            throw UserError(QStringLiteral("The file %1 could not be read: %2").arg(name, file.errorString()));
        fingerprint = buffer.fingerprint();
    }
    Outline out = sax.take();
    out.fingerprint = fingerprint;
    return out;
}

BackupStream::Outline BackupStream::outline() const { return pass(-1, false, {}); }

BackupStream::Outline BackupStream::scan(int only, const FlatSink& sink) const {
    return pass(only, false, {}, &sink);
}

BackupStream::Outline BackupStream::check() const { return checkEach({}); }

BackupStream::Outline BackupStream::checkEach(const RowSink& keep) const {
    // The first refusal of each table, given once the whole text has been read: the head's
    // come first, then the tables' in the fixed order, as BackupDocument::check gives them.
    QList<std::optional<QString>> problems(BackupDocument::tables().size());
    BackupDocument::RowKeys keys;
    bool clean = true;
    const Outline out = pass(-1, true, [&](int table, qsizetype index, Json&& row) {
        std::optional<QString>& problem = problems[table];
        // After a table's first problem its later rows are no longer examined, and only rows that
        // passed add their keys for the search for repeats.
        if (!problem) {
            problem = BackupDocument::rowProblem(BackupDocument::tables().at(table), index, row);
            if (!problem) keys.add(table, index, row);
        }
        // Stays false after the first problem in whichever table, so `keep` gets no more rows. It
        // may already have had some from a document that is refused in the end, so what it
        // gathered counts only if this function returns.
        clean = clean && !problem;
        if (clean && keep) keep(table, index, std::move(row));
    });
    // The loop below uses out.tables without testing it, so it relies on this call having thrown
    // when there are none.
    BackupDocument::checkHead(*out.head, out.tables);
    for (qsizetype t = 0; t < problems.size(); ++t) {
        const QString& table = BackupDocument::tables().at(t);
        // A table the document does not have reads as 0 and passes. Within one table the order of
        // refusals is: not a list, first bad row, repeated key.
        if (out.tables->value(table, 0) < 0) throw UserError(BackupDocument::notAListRefusal(table));
        if (problems.at(t)) throw UserError(*problems.at(t));
        if (const auto repeated = keys.repeated(int(t))) throw UserError(*repeated);
    }
    Outline checked = out;
    // This mark is set nowhere else, so an outline that carries it has been through the refusals
    // above.
    checked.checked = true;
    return checked;
}

BackupStream::Outline BackupStream::checkKeepingRows() const {
    auto tape = std::make_shared<BackupRowTape>();
    int last = 0;
    bool inOrder = true;
    Outline out = checkEach([&](int table, qsizetype, Json&& row) {
        // Parents before their children: rows out of the fixed order are read again
        // table by table instead.
        inOrder = inOrder && table >= last;
        last = table;
        if (inOrder) tape->add(table, row);
    });
    if (inOrder) {
        // Must come before the tape is shared: rows still in its buffer would be missing from a
        // replay.
        tape->finish();
        out.kept = std::move(tape);
    }
    return out;
}

void BackupStream::rows(const Outline& checked, int only, const RowSink& sink) const {
    if (!checked.checked) throw std::logic_error("rows of a stream that was not checked");
    const Outline now = pass(only, true, sink);
    // The fingerprint is complete only at the end of the pass, so the sink has had all its rows
    // before a change is noticed. A caller has to be able to undo what the sink did when this
    // throws. The comparison holds for a single table too, since the whole text is parsed either
    // way.
    if (now.fingerprint != checked.fingerprint)
        throw UserError(QStringLiteral("The backup file changed while it was being restored. Nothing was changed."));
}

namespace {

// What the tape holds: a row with the last row's keys ('r'), a row with keys of its own
// ('k', the table's place, the count of keys and each key), or a row a restore leaves out
// ('s', the table's place); a row's values follow its keys, each a tag and its bytes.
enum BackupTapeTag : char { kTapeNull, kTapeFalse, kTapeTrue, kTapeInt, kTapeUnsigned, kTapeReal, kTapeText };
constexpr char kTapeSameKeys = 'r';
constexpr char kTapeNewKeys = 'k';
constexpr char kTapeSkipped = 's';
constexpr size_t kTapeChunk = size_t(1) << 20;

// Writes seven bits to a byte, lowest first, with the top bit set while more follow. 300 becomes
// 0xAC 0x02: its low seven bits are 44, flagged to 0xAC, and 300 >> 7 leaves 2. Zero takes one
// byte.
void tapeVarint(std::string& out, quint64 n) {
    while (n >= 0x80) {
        out.push_back(char(n | 0x80));
        n >>= 7;
    }
    out.push_back(char(n));
}

// The bytes go out in the machine's own order, which will do because the tape is read back by the
// process that wrote it.
template <class T>
void tapeFixed(std::string& out, char tag, T v) {
    static_assert(sizeof(T) == 8);
    out.push_back(tag);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

[[noreturn]] void tapeUnreadable() {
    throw UserError(QStringLiteral("The backup could not be restored: its rows could not be read back from a "
                                   "temporary file. Nothing was changed."));
}

// The tape's file read a buffer at a time.
class BackupTapeReader {
public:
    explicit BackupTapeReader(QFile& file) : m_file(file), m_buffer(qsizetype(kTapeChunk), Qt::Uninitialized) {}

    bool atEnd() { return m_at == m_end && !more(1); }
    // The pointer is good only until the next read, which may move or replace the buffer, so
    // callers copy from it at once. A file that ends before n bytes counts as unreadable.
    const char* take(qsizetype n) {
        if (m_end - m_at < n && !more(n)) tapeUnreadable();
        const char* p = m_at;
        m_at += n;
        return p;
    }
    char byte() { return *take(1); }
    quint64 varint() {
        quint64 n = 0;
        // Ten bytes are enough for 64 bits; a tenth that still announces more means the data is
        // not a number this tape wrote. 0xAC 0x02 gives 44 + (2 << 7) = 300.
        for (int shift = 0; shift < 64; shift += 7) {
            const auto c = uchar(byte());
            n |= quint64(c & 0x7f) << shift;
            if (!(c & 0x80)) return n;
        }
        tapeUnreadable();
    }
    template <class T>
    T fixed() {
        T v;
        // Copied rather than cast, since a value can start at an address that is not aligned for
        // its type.
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }

private:
    // At least n bytes from the cursor on; false when the file ends first.
    bool more(qsizetype n) {
        // The unread bytes move to the front first, so that an item lying across two reads ends up
        // in one piece.
        const qsizetype left = m_end - m_at;
        // An item longer than the buffer, such as a text of 3 MiB against the usual 1 MiB, makes
        // it grow; it does not shrink again.
        if (m_buffer.size() < n) {
            QByteArray bigger(n, Qt::Uninitialized);
            std::memcpy(bigger.data(), m_at, size_t(left));
            m_buffer.swap(bigger);
        } else if (left > 0) {
            // Source and target may overlap, which memcpy does not allow.
            std::memmove(m_buffer.data(), m_at, size_t(left));
        }
        m_at = m_buffer.constData();
        m_end = m_at + left;
        while (m_end - m_at < n) {
            // Asks for as much as fits, not just n, so that small items after this one need no
            // read of their own.
            const qint64 got = m_file.read(m_buffer.data() + (m_end - m_at), m_buffer.size() - (m_end - m_at));
            if (got < 0) tapeUnreadable();
            if (got == 0) return false;
            m_end += got;
        }
        return true;
    }

    QFile& m_file;
    QByteArray m_buffer;
    const char* m_at = nullptr;
    const char* m_end = nullptr;
};

}  // namespace

// Qt replaces the X's to make a unique name, and the file is removed when the QTemporaryFile is
// destroyed, so the tape lasts as long as its last owner.
BackupRowTape::BackupRowTape()
    : m_file(std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("zarvel-restore-XXXXXX")))) {
    if (!m_file->open())
        throw UserError(QStringLiteral("The backup could not be restored: no temporary file could be made (%1). Nothing "
                                       "was changed.")
                            .arg(m_file->errorString()));
    // The buffer is flushed only after a whole row, so it can run past the chunk size; the extra
    // room lets a row of ordinary length do so without a reallocation.
    m_out.reserve(kTapeChunk + 4096);
}

// Defined here because the header only declares QTemporaryFile, and unique_ptr needs the full type
// to delete it.
BackupRowTape::~BackupRowTape() = default;

void BackupRowTape::add(int table, const Json& row) {
    const QString& name = BackupDocument::tables().at(table);
    if (BackupDocument::leftOut(name, row)) {
        // A row left out still leaves a mark, so that the rows after it keep their numbers from
        // the document. m_table and m_keys are untouched, so a run of equal keys carries on past
        // it.
        m_out.push_back(kTapeSkipped);
        m_out.push_back(char(table));
        return;
    }
    const auto& members = row.get_ref<const Json::object_t&>();
    // The sizes are compared before std::equal, which does not look at the length of the second
    // range. The order of the keys counts too, because values are stored by position.
    const bool same = table == m_table && members.size() == m_keys.size() &&
                      std::equal(members.begin(), members.end(), m_keys.begin(),
                                 [](const auto& member, const std::string& key) { return member.first == key; });
    if (same) {
        m_out.push_back(kTapeSameKeys);
    } else {
        m_out.push_back(kTapeNewKeys);
        m_out.push_back(char(table));
        tapeVarint(m_out, members.size());
        m_keys.clear();
        for (const auto& [key, value] : members) {
            tapeVarint(m_out, key.size());
            m_out.append(key);
            m_keys.push_back(key);
        }
        m_table = table;
    }
    for (const auto& [key, v] : members) {
        switch (v.type()) {
        case Json::value_t::null: m_out.push_back(kTapeNull); break;
        case Json::value_t::boolean: m_out.push_back(v.get<bool>() ? kTapeTrue : kTapeFalse); break;
        // The parser uses this kind for negative integers and the unsigned one for the rest;
        // separate tags keep values above the signed range intact.
        case Json::value_t::number_integer: tapeFixed(m_out, kTapeInt, v.get<qint64>()); break;
        case Json::value_t::number_unsigned: tapeFixed(m_out, kTapeUnsigned, v.get<quint64>()); break;
        case Json::value_t::number_float: tapeFixed(m_out, kTapeReal, v.get<double>()); break;
        case Json::value_t::string: {
            const std::string& text = v.get_ref<const std::string&>();
            m_out.push_back(kTapeText);
            tapeVarint(m_out, text.size());
            m_out.append(text);
            break;
        }
        default: throw std::logic_error("a row that is not checked on the tape");
        }
    }
    if (m_out.size() >= kTapeChunk) flush();
}

namespace {

[[noreturn]] void tapeNotWritten(const QFile& file) {
    // Taken before anything else, since the logging below can change errno.
    const int code = errno;
    qWarning().noquote() << QStringLiteral("The restore's temporary file %1 could not be written: %2")
                                .arg(file.fileName(), file.errorString());
    throw FileWriteError(FileWrite::causeOf(code, file.errorString()),
                         {QStringLiteral("the backup"), false, QStringLiteral(" and nothing was changed"),
                          QStringLiteral("restored")});
}

}  // namespace

void BackupRowTape::flush() {
    // Cleared so that a code left by some earlier call is not reported as the cause of this
    // failure.
    errno = 0;
    if (m_file->write(m_out.data(), qint64(m_out.size())) != qint64(m_out.size())) tapeNotWritten(*m_file);
    m_out.clear();
}

void BackupRowTape::finish() {
    flush();
    errno = 0;
    // The write above may only have reached QFile's own buffer, so an error such as a full disk
    // can first show here.
    if (!m_file->flush()) tapeNotWritten(*m_file);
    // The tape can live on in an outline until the restore, and its buffer is not needed for that.
    m_out.shrink_to_fit();
}

void BackupRowTape::replay(const Sink& sink) const {
    QFile& file = *m_file;
    // Going back to the start lets the same tape be replayed more than once, though not by two
    // replays at a time, as they would share the file's position.
    if (!file.seek(0)) tapeUnreadable();
    BackupTapeReader in(file);
    int table = -1;
    qsizetype index = 0;
    std::vector<std::string> keys;
    std::vector<JsonScalar> values;
    // Switches to the table at place t and starts its numbering again, or carries on if it is the
    // current one. The place is checked because sinks use it as an index.
    const auto meet = [&](char t) {
        if (int(t) == table) return;
        if (t < 0 || t >= BackupDocument::tables().size()) tapeUnreadable();
        table = t;
        index = 0;
    };
    while (!in.atEnd()) {
        const char tag = in.byte();
        if (tag == kTapeSkipped) {
            meet(in.byte());
            // If the second of three rows was left out, the sink sees numbers 1 and 3.
            ++index;
            continue;
        }
        const bool newKeys = tag == kTapeNewKeys;
        if (newKeys) {
            meet(in.byte());
            keys.resize(size_t(in.varint()));
            for (std::string& key : keys) {
                const auto n = qsizetype(in.varint());
                key.assign(in.take(n), size_t(n));
            }
            // The tape stores no count of values: there is one for each key, and rows tagged 'r'
            // reuse this size.
            values.resize(keys.size());
        } else if (tag != kTapeSameKeys || table < 0) {
            // Reached by an unknown tag, or by a row that claims the last row's keys before a
            // table has been named.
            tapeUnreadable();
        }
        for (JsonScalar& v : values) {
            const char kind = in.byte();
            switch (kind) {
            case kTapeNull: v.kind = JsonScalar::Kind::null; break;
            case kTapeFalse:
            case kTapeTrue:
                v.kind = JsonScalar::Kind::boolean;
                v.b = kind == kTapeTrue;
                break;
            case kTapeInt:
                v.kind = JsonScalar::Kind::integer;
                v.i = in.fixed<qint64>();
                break;
            case kTapeUnsigned:
                v.kind = JsonScalar::Kind::unsignedInteger;
                v.u = in.fixed<quint64>();
                break;
            case kTapeReal:
                v.kind = JsonScalar::Kind::real;
                v.d = in.fixed<double>();
                break;
            case kTapeText: {
                const auto n = qsizetype(in.varint());
                v.kind = JsonScalar::Kind::text;
                v.s.assign(in.take(n), size_t(n));
                break;
            }
            default: tapeUnreadable();
            }
        }
        // Keys and values are overwritten by the next row, so a sink must copy what it wants to
        // keep.
        sink(table, ++index, keys, newKeys, values);
    }
}
