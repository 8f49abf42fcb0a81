#include "sync/sync_snapshot.h"

#include "data/db/app_database.h"
#include "data/db/json_row_insert.h"
#include "data/db/sync_mark_rows.h"
#include "data/db/text_search.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_meta_keys.h"
#include "sync/sync_engine.h"
#include "utils/formats/gzip.h"
#include "utils/input_limits.h"
#include "utils/json_read.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <sqlite3.h>

namespace {

using Json = nlohmann::ordered_json;


// A clock beyond this is damage: it would carry this device's clock past every real one.
constexpr double kSnapMaxClock = 1e15;

struct SnapStatementCloser {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

// Every row of one table as JSON objects, straight from SQLite: one key string per
// column, copied into each row without a lookup.
Json snapRows(Executor& ex, const QString& table) {
    const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(ex.handle(), sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw SqlError::last(ex.handle(), QString::fromUtf8(sql));
    }
    std::unique_ptr<sqlite3_stmt, SnapStatementCloser> st(raw);
    const int n = sqlite3_column_count(raw);
    std::vector<std::string> names;
    names.reserve(size_t(n));
    for (int i = 0; i < n; ++i) names.emplace_back(sqlite3_column_name(raw, i));
    Json rows = Json::array();
    auto& list = rows.get_ref<Json::array_t&>();
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        Json row(Json::value_t::object);
        auto& fields = static_cast<Json::object_t::Container&>(row.get_ref<Json::object_t&>());
        fields.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(raw, i)) {
            case SQLITE_INTEGER: fields.emplace_back(names[size_t(i)], Json(qint64(sqlite3_column_int64(raw, i)))); break;
            case SQLITE_FLOAT: fields.emplace_back(names[size_t(i)], Json(sqlite3_column_double(raw, i))); break;
            case SQLITE_NULL: fields.emplace_back(names[size_t(i)], Json()); break;
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                fields.emplace_back(names[size_t(i)], Json(std::string(text ? text : "", size_t(sqlite3_column_bytes(raw, i)))));
            }
            }
        }
        list.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw SqlError::last(ex.handle(), QString::fromUtf8(sql));
    return rows;
}

// A table's columns, true for those declared REAL (money and quantities).
QHash<QString, bool> snapColumnKinds(Executor& ex, const QString& table) {
    QHash<QString, bool> out;
    for (const Row& row : ex.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        out.insert(row.value("name").toText(), row.value("type").toText().toUpper() == QLatin1String("REAL"));
    return out;
}

[[noreturn]] void snapRefuse() { throw SyncError(SyncSnapshot::damagedMessage()); }

// A value a row may carry into a column: a scalar, a finite number, a whole number within
// 64 bits, and in a REAL column a figure a shop can hold.
void snapCheckScalar(const JsonScalar& v, bool real) {
    switch (v.kind) {
    case JsonScalar::Kind::null:
    case JsonScalar::Kind::boolean:
    case JsonScalar::Kind::text: return;
    case JsonScalar::Kind::integer:
        if (real && !InputLimits::saneFigure(double(v.i))) snapRefuse();
        return;
    case JsonScalar::Kind::unsignedInteger:
        if (v.u > quint64(std::numeric_limits<qint64>::max()) || (real && !InputLimits::saneFigure(double(v.u))))
            snapRefuse();
        return;
    case JsonScalar::Kind::real:
        if (!std::isfinite(v.d) || (real && !InputLimits::saneFigure(v.d))) snapRefuse();
        return;
    }
}

// A scalar of a parsed document as the fill takes it; false for an object or an array.
bool snapScalarOf(const Json& v, JsonScalar& out) {
    switch (v.type()) {
    case Json::value_t::null: out.kind = JsonScalar::Kind::null; return true;
    case Json::value_t::boolean: out.kind = JsonScalar::Kind::boolean; out.b = v.get<bool>(); return true;
    case Json::value_t::number_integer: out.kind = JsonScalar::Kind::integer; out.i = v.get<qint64>(); return true;
    case Json::value_t::number_unsigned:
        out.kind = JsonScalar::Kind::unsignedInteger;
        out.u = v.get<quint64>();
        return true;
    case Json::value_t::number_float: out.kind = JsonScalar::Kind::real; out.d = v.get<double>(); return true;
    case Json::value_t::string:
        out.kind = JsonScalar::Kind::text;
        out.s.assign(v.get_ref<const std::string&>());
        return true;
    default: return false;
    }
}

// The page cache of an import, in KiB as SQLite counts it (negative): the whole shop goes
// in one transaction, and a cache that holds it saves writing pages out and back.
constexpr int kSnapImportCacheKiB = -524288;

QString snapQuoted(QString name) { return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }

// The search tables and their triggers (all derived from the rows) go before a bulk fill;
// TextSearch::ensure makes them again from the rows afterwards, far faster than keeping
// them up to date row by row.
void snapDropSearch(Executor& tx) {
    QStringList triggers;
    QStringList tables;
    for (const Row& row : tx.query(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'table')"))) {
        const QString name = row.value("name").toText();
        if (!TextSearch::isDerived(name)) continue;
        if (row.value("type").toText() == QLatin1String("trigger"))
            triggers << name;
        else if (row.value("sql").toText().startsWith(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive))
            tables << name;  // its shadow tables go with it
    }
    for (const QString& t : triggers) tx.execute(QStringLiteral("DROP TRIGGER IF EXISTS ") + snapQuoted(t));
    for (const QString& t : tables) tx.execute(QStringLiteral("DROP TABLE IF EXISTS ") + snapQuoted(t));
}

// A schema object dropped for the fill and made again from its own SQL after it.
struct SnapAside {
    QString name;
    QString sql;
};

// Uid triggers set aside until the rows are in: a trigger that only fills a missing uid
// ("AFTER INSERT ... WHEN NEW.uid IS NULL") acts on no row that carries one, and a table
// with any trigger journals each insert's pages, which costs more than the row itself.
// The fill puts a table's trigger back before the first row of it without a uid.
QHash<QString, SnapAside> snapSetAsideUidTriggers(Executor& tx) {
    QHash<QString, SnapAside> aside;
    for (const QString& table : SyncSnapshot::tables()) {
        for (const Row& row : tx.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                                      "tbl_name = ? AND sql IS NOT NULL"),
                                       {table})) {
            const QString sql = row.value("sql").toText();
            const QString plain = sql.simplified().toUpper();
            if (plain.contains(QLatin1String(" AFTER INSERT ON ")) && plain.contains(QLatin1String(" WHEN NEW.UID IS NULL ")) &&
                !aside.contains(table))
                aside.insert(table, {row.value("name").toText(), sql});
        }
    }
    for (const SnapAside& a : aside) tx.execute(QStringLiteral("DROP TRIGGER ") + snapQuoted(a.name));
    return aside;
}

// Indexes set aside until the rows are in: every index that
// is not unique (the unique ones decide what a row replaces) on a table without triggers,
// unless a trigger names it. One sort afterwards builds each faster than a row at a time.
QList<SnapAside> snapSetAsideIndexes(Executor& tx) {
    QSet<QString> triggered;
    QStringList triggerSql;
    for (const Row& row : tx.query(QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type = 'trigger'"))) {
        triggered.insert(row.value("tbl_name").toText());
        triggerSql << row.value("sql").toText();
    }
    const QString triggers = triggerSql.join(QLatin1Char('\n'));
    QList<SnapAside> aside;
    for (const QString& table : SyncSnapshot::tables()) {
        if (triggered.contains(table)) continue;
        for (const Row& row : tx.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND "
                                                      "tbl_name = ? AND sql IS NOT NULL"),
                                       {table})) {
            const QString name = row.value("name").toText();
            const QString sql = row.value("sql").toText();
            if (!sql.simplified().startsWith(QLatin1String("CREATE UNIQUE"), Qt::CaseInsensitive) &&
                !triggers.contains(name, Qt::CaseInsensitive))
                aside.append({name, sql});
        }
    }
    for (const SnapAside& a : aside) tx.execute(QStringLiteral("DROP INDEX ") + snapQuoted(a.name));
    return aside;
}

// The autoincrement record of a table: its highest id ever given.
struct SnapSequence {
    QString table;
    qint64 seq = 0;
};

// The 17 tables emptied, children before parents (products before customers: neither
// refers to the other), by dropping each and making it again from its stored SQL with the
// indexes and triggers it still has (those set aside come back after the fill). A table
// with triggers is emptied by DELETE first, which runs them (balances kept elsewhere).
// Children go first, so a parent finds nothing that refers to it, and its pages are freed
// whole instead of its rows being deleted one by one. Gives the autoincrement records the
// drops took, which snapRestoreSequences puts back.
QList<SnapSequence> snapEmpty(Executor& tx) {
    const bool sequences =
        tx.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_sequence'")).toInt() > 0;
    QSet<QString> triggered;
    QStringList tablesSql;
    QStringList indexesSql;
    QStringList triggersSql;
    QList<SnapSequence> taken;
    for (const QString& table : SyncSnapshot::tables()) {
        for (const Row& row : tx.query(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE tbl_name = ? AND "
                                                      "sql IS NOT NULL AND type IN ('table', 'index', 'trigger')"),
                                       {table})) {
            const QString type = row.value("type").toText();
            const QString sql = row.value("sql").toText();
            if (type == QLatin1String("table")) {
                tablesSql << sql;
            } else if (type == QLatin1String("index")) {
                indexesSql << sql;
            } else {
                triggersSql << sql;
                triggered.insert(table);
            }
        }
        if (sequences)
            if (const std::optional<Row> seq = tx.queryFirst(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {table}))
                taken.append({table, seq->value("seq").toInt()});
    }
    QStringList order = SyncSnapshot::tables();
    std::reverse(order.begin(), order.end());
    order.swapItemsAt(order.indexOf(QStringLiteral("customers")), order.indexOf(QStringLiteral("products")));
    for (const QString& table : order) {
        if (triggered.contains(table)) tx.execute(QStringLiteral("DELETE FROM ") + snapQuoted(table));
        tx.executeScript(QStringLiteral("DROP TABLE IF EXISTS ") + snapQuoted(table));
    }
    for (const QStringList* list : {&tablesSql, &indexesSql, &triggersSql})
        for (const QString& sql : *list) tx.executeScript(sql);
    return taken;
}

// The autoincrement records the drops took, each back at the higher of what it was and
// what the fill made of it, as a DELETE would have left it.
void snapRestoreSequences(Executor& tx, const QList<SnapSequence>& taken) {
    for (const SnapSequence& s : taken) {
        if (tx.queryFirst(QStringLiteral("SELECT 1 FROM sqlite_sequence WHERE name = ?"), {s.table}))
            tx.execute(QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?"), {s.seq, s.table});
        else
            tx.execute(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"), {s.table, s.seq});
    }
}

// A list of the document for a meta key: [] when missing or not a list.
QString snapListText(const Json& v) { return JsonRead::encode(v.is_array() ? v : Json::array()); }

// The bytes of a compressed text of a document (base64 of gzip); damage is refused.
QByteArray snapInflated(const Json& v) {
    const std::string& text = v.get_ref<const std::string&>();
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !Gzip::looksGzipped(*decoded)) snapRefuse();
    try {
        return Gzip::inflate(*decoded, SyncEngine::maxSnapshotBytes);
    } catch (const Gzip::Error&) {
        snapRefuse();
    }
}

// The marks of a document: a version 1 object as it is, a later version's text (base64
// of the gzip of the object's JSON) opened; damage is refused.
Json snapMarks(const Json& marks) {
    if (!marks.is_string()) return marks;
    const Json out = JsonRead::decodeUtf8(snapInflated(marks));
    if (!out.is_object()) snapRefuse();
    return out;
}

// The text a document carries for a list of lines: base64 of their gzip, one a line.
std::string snapLinesText(const QStringList& lines) {
    return Gzip::compress(lines.join(QLatin1Char('\n')).toUtf8(), 9).toBase64().toStdString();
}

// The lines of such a text, none when it is missing; damage is refused.
QStringList snapLines(const Json& v, qsizetype maxLine) {
    if (v.is_null()) return {};
    if (!v.is_string()) snapRefuse();
    QStringList out;
    for (const QByteArray& line : snapInflated(v).split('\n')) {
        if (line.isEmpty()) continue;
        if (line.size() > maxLine) snapRefuse();
        out << QString::fromUtf8(line);
    }
    return out;
}

// The points archives carried forward, a bill a line: its uid, its customer's uid, the
// points and the cut-off, apart by tabs.
QStringList snapArchivedPointsLines(Executor& tx) {
    QStringList out;
    for (const auto& [bill, p] : SyncMarks::allArchivedPoints(tx))
        out << QStringList{bill, p.party, QString::number(p.points, 'g', 17), p.cutoff}.join(QLatin1Char('\t'));
    return out;
}

void snapImportArchivedPoints(Executor& tx, const Json& v) {
    for (const QString& line : snapLines(v, 400)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        bool number = false;
        const double points = cells.size() == 4 ? cells[2].toDouble(&number) : 0;
        if (!number || !InputLimits::saneFigure(points) || cells[0].isEmpty() || cells[1].isEmpty()) snapRefuse();
        SyncMarks::addArchivedPoints(tx, cells[0], {cells[1], points, cells[3]});
    }
}

// The replay's marks as a version 4 document carries them in "marks", a mark a line, its
// cells apart by tabs: "g", the table, the uid, the clock, the device and 1 when a reset
// removed the row; "c", the uid, the clock, the device, the version that replaced the bill
// (or nothing) and 1 when the bill is dead; "m", the bill, the product and the delta, a
// kept move a line in their order. A mark with a tab or a line break in one of its texts
// (none that this app makes) is left out.
QStringList snapMarkLines(Executor& tx) {
    QStringList out;
    const auto add = [&](const QStringList& cells) {
        for (const QString& cell : cells)
            if (cell.contains(QLatin1Char('\t')) || cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) return;
        out << cells.join(QLatin1Char('\t'));
    };
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    for (const SyncMarks::GoneMark& g : SyncMarks::allGone(tx))
        add({QStringLiteral("g"), g.table, g.uid, QString::number(g.stamp.clock), g.stamp.device, flag(g.byReset)});
    for (const auto& [uid, fate] : SyncMarks::allCancellations(tx))
        add({QStringLiteral("c"), uid, QString::number(fate.stamp.clock), fate.stamp.device, fate.by.value_or(QString()),
             flag(fate.dead)});
    for (const auto& [bill, moves] : SyncMarks::allKeptMoves(tx))
        for (const SyncMarks::Move& m : moves) add({QStringLiteral("m"), bill, m.product, QString::number(m.delta, 'g', 17)});
    return out;
}

// Writes the marks of such a text; a line of no kind or of the wrong cells is damage.
void snapImportMarkLines(Executor& tx, const Json& v) {
    QHash<QString, QList<SyncMarks::Move>> moves;
    QStringList movedBills;
    const auto clockOf = [](const QString& cell) {
        bool ok = false;
        const qint64 clock = cell.toLongLong(&ok);
        if (!ok || clock < 0) snapRefuse();
        return clock;
    };
    const auto flagOf = [](const QString& cell) {
        if (cell != QLatin1String("0") && cell != QLatin1String("1")) snapRefuse();
        return cell == QLatin1String("1");
    };
    for (const QString& line : snapLines(v, 400)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        const QString& kind = cells[0];
        if (kind == QLatin1String("g") && cells.size() == 6 && !cells[1].isEmpty() && !cells[2].isEmpty()) {
            SyncMarkRows::putGone(tx, cells[1], cells[2], clockOf(cells[3]), cells[4], flagOf(cells[5]));
        } else if (kind == QLatin1String("c") && cells.size() == 6 && !cells[1].isEmpty()) {
            SyncMarkRows::putCancellation(tx, cells[1], clockOf(cells[2]), cells[3], cells[4], flagOf(cells[5]));
        } else if (kind == QLatin1String("m") && cells.size() == 4 && !cells[1].isEmpty() && !cells[2].isEmpty()) {
            bool number = false;
            const double delta = cells[3].toDouble(&number);
            if (!number || !InputLimits::saneFigure(delta)) snapRefuse();
            if (!moves.contains(cells[1])) movedBills << cells[1];
            moves[cells[1]].append({cells[2], delta});
        } else {
            snapRefuse();
        }
    }
    for (const QString& bill : std::as_const(movedBills)) SyncMarkRows::putMoves(tx, bill, moves.value(bill));
}

// The version of a document: 1 when it names none; a newer one than this device reads
// is refused with a sentence that says to update, any other damage as damage.
int snapVersion(const Json& head) {
    const Json& format = JsonRead::field(head, "format");
    if (!format.is_null() && !(format.is_string() && format.get<std::string>() == SyncSnapshot::format)) snapRefuse();
    const Json& version = JsonRead::field(head, "version");
    if (version.is_null()) return 1;
    if (!version.is_number_integer()) snapRefuse();
    const qint64 v = version.get<qint64>();
    if (v > SyncSnapshot::version) throw SyncError(SyncSnapshot::newerMessage());
    if (v < 1) snapRefuse();
    return int(v);
}

// The clock of a document's non-table keys, once they are checked: a version this device
// reads, "vector" and "resets" objects or missing, "marks" missing or of its version's
// form (an object in version 1, a compressed text since), "archived" and "archivedPoints"
// missing or texts,
// "clock" a number from 0 to
// kSnapMaxClock or missing.
qint64 snapHeadClock(const Json& head) {
    const int version = snapVersion(head);
    const Json& vector = JsonRead::field(head, "vector");
    const Json& resets = JsonRead::field(head, "resets");
    const Json& marks = JsonRead::field(head, "marks");
    const Json& clock = JsonRead::field(head, "clock");
    const bool marksOk = marks.is_null() || (version == 1 ? marks.is_object() : marks.is_string());
    const Json& archived = JsonRead::field(head, "archived");
    const Json& points = JsonRead::field(head, "archivedPoints");
    const bool archivedOk = (archived.is_null() || archived.is_string()) && (points.is_null() || points.is_string());
    if (!(vector.is_null() || vector.is_object()) || !(resets.is_null() || resets.is_object()) || !marksOk || !archivedOk ||
        !(clock.is_null() || clock.is_number()))
        snapRefuse();
    if (!clock.is_number()) return 0;
    const double value = std::trunc(clock.get<double>());
    if (!std::isfinite(value) || value < 0 || value > kSnapMaxClock) snapRefuse();
    return qint64(value);
}

// The place of a table in the fixed list; -1 for any other name.
int snapTableIndex(std::string_view name) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const QString& t : SyncSnapshot::tables()) out.push_back(t.toStdString());
        return out;
    }();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return int(i);
    return -1;
}

// One import's work on the database, fed row by row from a parsed document or straight
// from its text: the 17 tables emptied and filled with their derived objects set aside,
// then the sync state of the document's other keys.
class SnapFill {
public:
    explicit SnapFill(Executor& tx) : m_tx(tx) {}

    // The search tables go, uid triggers and indexes are set aside, and the 17 tables are
    // emptied.
    void begin() {
        snapDropSearch(m_tx);
        m_uidTriggers = snapSetAsideUidTriggers(m_tx);
        m_indexes = snapSetAsideIndexes(m_tx);
        m_sequences = snapEmpty(m_tx);
    }

    void beginTable(const QString& table) {
        m_insert.reset();
        m_table = table;
        m_kinds = snapColumnKinds(m_tx, table);
        m_keys.clear();
        const auto uid = m_uidTriggers.constFind(table);
        m_uidTrigger = uid == m_uidTriggers.cend() ? std::nullopt : std::optional<SnapAside>(*uid);
    }

    // Whether a key names a column of the current table (a structured value there is damage).
    bool isColumn(const std::string& key) const { return m_kinds.contains(QString::fromStdString(key)); }

    // One row: its first n keys and values, in the document's order.
    void row(const std::vector<std::string>& keys, const std::vector<JsonScalar>& values, size_t n) {
        if (!m_insert || n != m_keys.size() || !std::equal(m_keys.begin(), m_keys.end(), keys.begin())) layout(keys, n);
        for (size_t i = 0; i < n; ++i)
            if (m_kind[i] >= 0) snapCheckScalar(values[i], m_kind[i] == 1);
        if (m_uidTrigger && (m_uidAt < 0 || values[size_t(m_uidAt)].kind == JsonScalar::Kind::null)) {
            // A row without a uid: the trigger makes one, as it would have all along.
            m_tx.executeScript(m_uidTrigger->sql);
            m_uidTriggers.remove(m_table);
            m_uidTrigger.reset();
            m_insert.reset();  // prepared before the trigger was there
            layout(keys, n);
        }
        m_insert->insert(values);
    }

    // The objects set aside made again, the search tables filled from the rows, and the
    // sync state of the document's other keys stored.
    void finish(const Json& head, qint64 clock) {
        m_insert.reset();
        snapRestoreSequences(m_tx, m_sequences);
        for (const SnapAside& a : std::as_const(m_uidTriggers)) m_tx.executeScript(a.sql);
        for (const SnapAside& a : std::as_const(m_indexes)) m_tx.executeScript(a.sql);
        TextSearch::ensure(m_tx);
        const Json& vector = JsonRead::field(head, "vector");
        AppDatabase::setMeta(m_tx, SyncMeta::cursors, JsonRead::encode(vector.is_object() ? vector : Json::object()));
        SyncJournal::observe(m_tx, clock);
        AppDatabase::setMeta(m_tx, SyncMeta::pending, snapListText(JsonRead::field(head, "pending")));
        AppDatabase::setMeta(m_tx, SyncMeta::later, snapListText(JsonRead::field(head, "later")));
        const Json& shopVer = JsonRead::field(head, "shopVer");
        if (shopVer.is_object()) AppDatabase::setMeta(m_tx, SyncMeta::shopVer, JsonRead::encode(shopVer));
        const Json& resets = JsonRead::field(head, "resets");
        for (const auto& [name, key] : {std::pair{"sales", ResetMarks::salesMarkKey}, std::pair{"all", ResetMarks::allMarkKey}}) {
            const Json& mark = JsonRead::field(resets, name);
            if (mark.is_object() && !mark.empty()) AppDatabase::setMeta(m_tx, QString::fromLatin1(key), JsonRead::encode(mark));
        }
        const Json& marks = JsonRead::field(head, "marks");
        if (snapVersion(head) >= 4)
            snapImportMarkLines(m_tx, marks);
        else
            SyncMarks::importAll(m_tx, snapMarks(marks));
        SyncMarks::setArchived(m_tx, snapLines(JsonRead::field(head, "archived"), 100));
        snapImportArchivedPoints(m_tx, JsonRead::field(head, "archivedPoints"));
    }

private:
    // A new statement for rows with these keys: keys that are not columns here are left
    // out, and of a key given twice only the last counts, as in a parsed document.
    void layout(const std::vector<std::string>& keys, size_t n) {
        m_keys.assign(keys.begin(), keys.begin() + qsizetype(n));
        m_kind.assign(n, -1);
        std::vector<bool> kept(n, false);
        m_uidAt = -1;
        for (size_t i = 0; i < n; ++i) {
            if (std::find(m_keys.begin() + qsizetype(i) + 1, m_keys.end(), m_keys[i]) != m_keys.end()) continue;
            const auto it = m_kinds.constFind(QString::fromStdString(m_keys[i]));
            if (it == m_kinds.cend()) continue;
            m_kind[i] = *it ? 1 : 0;
            kept[i] = true;
            if (m_keys[i] == "uid") m_uidAt = int(i);
        }
        m_insert.reset();
        m_insert.emplace(m_tx, m_table, m_keys, std::move(kept));
    }

    Executor& m_tx;
    QHash<QString, SnapAside> m_uidTriggers;  // by table, until a row without a uid comes
    QList<SnapAside> m_indexes;
    QList<SnapSequence> m_sequences;
    QString m_table;
    QHash<QString, bool> m_kinds;
    std::optional<SnapAside> m_uidTrigger;  // the current table's, while set aside
    std::optional<JsonRowInsert> m_insert;
    std::vector<std::string> m_keys;  // of the current statement
    std::vector<int> m_kind;          // per key: -1 left out, 0 kept, 1 kept REAL
    int m_uidAt = -1;
};

// A parsed document's tables fed to a fill in the fixed order.
void snapFeedRows(SnapFill& fill, const Json& tablesDoc) {
    std::vector<std::string> keys;
    std::vector<JsonScalar> values;
    for (const QString& table : SyncSnapshot::tables()) {
        const Json& rows = JsonRead::field(tablesDoc, table.toStdString());
        if (!rows.is_array()) continue;
        fill.beginTable(table);
        for (const Json& row : rows) {
            if (!row.is_object()) snapRefuse();
            size_t n = 0;
            for (const auto& [key, value] : row.items()) {
                if (keys.size() <= n) {
                    keys.emplace_back();
                    values.emplace_back();
                }
                keys[n] = key;
                if (!snapScalarOf(value, values[n])) {
                    if (fill.isColumn(key)) snapRefuse();
                    values[n].kind = JsonScalar::Kind::null;
                }
                ++n;
            }
            fill.row(keys, values, n);
        }
    }
}

// Whether a document's text can be imported in one pass over it: "tables" once among the
// top keys, the known tables in it in export order and each at most once, no escapes in
// the keys of those two levels, nesting within InputLimits::maxJsonDepth. A text that is
// not valid JSON may pass; the parser refuses it. Anything else is parsed whole, which
// takes the tables in any order.
bool snapStreamable(QByteArrayView text) {
    constexpr int maxDepth = InputLimits::maxJsonDepth;
    std::array<bool, maxDepth + 1> isObject{};
    std::array<bool, maxDepth + 1> expectKey{};
    const char* p = text.data();
    const char* const end = p + text.size();
    int depth = 0;
    int tablesSeen = 0;
    bool inTables = false;  // the current top key is "tables"
    int lastTable = -1;
    while (p < end) {
        const char c = *p++;
        switch (c) {
        case '"': {
            const char* const start = p;
            for (;;) {
                const auto* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
                if (!q) return false;
                const char* b = q;
                while (b > p && b[-1] == '\\') --b;
                p = q + 1;
                if (((q - b) & 1) == 0) break;
            }
            if (depth < 1 || depth > 2 || !isObject[size_t(depth)] || !expectKey[size_t(depth)]) break;
            expectKey[size_t(depth)] = false;
            const std::string_view key(start, size_t(p - 1 - start));
            if (key.find('\\') != std::string_view::npos) return false;
            if (depth == 1) {
                inTables = key == "tables";
                if (inTables && ++tablesSeen > 1) return false;
            } else if (inTables) {
                const int index = snapTableIndex(key);
                if (index >= 0) {
                    if (index <= lastTable) return false;
                    lastTable = index;
                }
            }
            break;
        }
        case '{':
        case '[':
            if (++depth > maxDepth) return false;
            isObject[size_t(depth)] = c == '{';
            expectKey[size_t(depth)] = c == '{';
            break;
        case '}':
        case ']':
            if (depth > 0) --depth;
            break;
        case ',':
            if (depth >= 1 && isObject[size_t(depth)]) expectKey[size_t(depth)] = true;
            break;
        default: break;
        }
    }
    return tablesSeen == 1;
}

// The events of a snapshot's text (SAX, as SnapReader gives them), read in one pass: the
// rows of the known tables go straight into the fill, the other top keys are kept as
// values; any other table's value is passed over. Every refusal of the parsed path holds
// here as well.
class SnapStream {
public:
    using string_t = std::string;

    explicit SnapStream(SnapFill& fill) : m_fill(fill) {}

    Json& head() { return m_head; }
    bool sawTables() const { return m_sawTables; }

    bool null() { return scalar([](JsonScalar& v) { v.kind = JsonScalar::Kind::null; }, Json()); }
    bool boolean(bool b) {
        return scalar([b](JsonScalar& v) { v.kind = JsonScalar::Kind::boolean; v.b = b; }, Json(b));
    }
    bool number_integer(Json::number_integer_t i) {
        return scalar([i](JsonScalar& v) { v.kind = JsonScalar::Kind::integer; v.i = i; }, Json(i));
    }
    bool number_unsigned(Json::number_unsigned_t u) {
        return scalar([u](JsonScalar& v) { v.kind = JsonScalar::Kind::unsignedInteger; v.u = u; }, Json(u));
    }
    bool number_float(Json::number_float_t d, const string_t&) {
        return scalar([d](JsonScalar& v) { v.kind = JsonScalar::Kind::real; v.d = d; }, Json(d));
    }
    bool string(string_t& s) {
        if (m_inTables && m_depth == 4 && m_skip == 0) {
            JsonScalar& v = rowValue();
            v.kind = JsonScalar::Kind::text;
            v.s.assign(s);
            return true;
        }
        return scalar([](JsonScalar&) {}, Json(std::move(s)));
    }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        if (m_skip > 0) return true;
        if (m_inTables && m_depth == 4) {
            if (m_keys.size() <= m_n) {
                m_keys.emplace_back();
                m_values.emplace_back();
            }
            m_keys[m_n].assign(k);
        } else if (m_depth == 1) {
            m_topKey = k;
        } else if (m_depth == 2 && m_inTables) {
            m_table = snapTableIndex(k);
        } else {
            m_buildKey = k;
        }
        return true;
    }

private:
    enum class Where { outside, head, tables };

    JsonScalar& rowValue() { return m_values[m_n++]; }

    // A scalar where the document has one: a row's value, a table's null (a table left
    // out), or part of a top key's value.
    template <typename Set>
    bool scalar(Set set, Json&& value) {
        if (m_skip > 0) return true;
        if (m_inTables) {
            if (m_depth == 4) set(rowValue());
            else if (m_depth == 3) snapRefuse();  // a row that is not an object
            else if (m_table >= 0 && !value.is_null()) snapRefuse();  // a table that is not a list
            return true;
        }
        if (m_depth == 0) snapRefuse();  // not an object
        if (m_depth == 1) {
            if (m_topKey == "tables") snapRefuse();
            m_head[m_topKey] = std::move(value);
            return true;
        }
        put(std::move(value));
        return true;
    }

    bool open(bool object) {
        if (m_skip > 0) {
            ++m_skip;
            return true;
        }
        if (m_depth >= InputLimits::maxJsonDepth) snapRefuse();
        switch (m_depth) {
        case 0:
            if (!object) snapRefuse();
            break;
        case 1:
            if (m_topKey == "tables") {
                if (!object) snapRefuse();
                // What came before the tables is checked before anything changes.
                snapHeadClock(m_head);
                m_inTables = true;
                m_sawTables = true;
                m_fill.begin();
                break;
            }
            m_build.clear();
            m_head[m_topKey] = object ? Json::object() : Json::array();
            m_build.push_back(&m_head[m_topKey]);
            break;
        case 2:
            if (m_inTables) {
                if (m_table < 0) {
                    m_skip = 1;  // not one of the 17
                    return true;
                }
                if (object) snapRefuse();
                m_fill.beginTable(SyncSnapshot::tables().at(m_table));
                break;
            }
            openInHead(object);
            break;
        case 3:
            if (m_inTables) {
                if (!object) snapRefuse();  // a row that is not an object
                m_n = 0;
                break;
            }
            openInHead(object);
            break;
        case 4:
            if (m_inTables) {
                // An object or a list as a value: damage in a column, dropped with any other key.
                if (m_fill.isColumn(m_keys[m_n])) snapRefuse();
                rowValue().kind = JsonScalar::Kind::null;
                m_skip = 1;
                return true;
            }
            openInHead(object);
            break;
        default: openInHead(object);
        }
        ++m_depth;
        return true;
    }

    bool close() {
        if (m_skip > 0) {
            --m_skip;
            return true;
        }
        --m_depth;
        if (m_inTables) {
            if (m_depth == 3) m_fill.row(m_keys, m_values, m_n);
            else if (m_depth == 1) m_inTables = false;
        } else if (m_depth >= 2) {
            m_build.pop_back();
        }
        return true;
    }

    // A container inside a top key's value.
    void openInHead(bool object) {
        Json* parent = m_build.back();
        Json made = object ? Json::object() : Json::array();
        Json* child;
        if (parent->is_array()) {
            parent->push_back(std::move(made));
            child = &parent->back();
        } else {
            child = &((*parent)[m_buildKey] = std::move(made));
        }
        m_build.push_back(child);
    }

    // A scalar inside a top key's value.
    void put(Json&& value) {
        Json* parent = m_build.back();
        if (parent->is_array())
            parent->push_back(std::move(value));
        else
            (*parent)[m_buildKey] = std::move(value);
    }

    SnapFill& m_fill;
    Json m_head = Json::object();
    int m_depth = 0;  // containers open, passed-over ones aside
    int m_skip = 0;   // containers open inside a value passed over
    bool m_inTables = false;
    bool m_sawTables = false;
    std::string m_topKey;
    int m_table = -1;
    std::vector<Json*> m_build;  // the containers open inside a top key's value
    std::string m_buildKey;
    std::vector<std::string> m_keys;  // the current row's
    std::vector<JsonScalar> m_values;
    size_t m_n = 0;
};

// A snapshot's text read for a SnapStream, with the events and the acceptance of
// nlohmann's parser (the whole-document path): RFC 8259 JSON, strings of valid UTF-8 with
// escapes and paired surrogates and no control characters, numbers by the grammar (a
// whole number within 64 bits: unsigned when not negative, signed when negative; any
// other number a double as strtod reads it), one value and only whitespace after it. It
// copies plain runs of a text at once instead of a character at a time.
class SnapReader {
public:
    SnapReader(QByteArrayView text, SnapStream& out) : m_p(text.data()), m_end(text.data() + text.size()), m_out(out) {}

    void run() {
        space();
        value();
        while (!m_open.empty()) {
            space();
            if (m_p == m_end) snapRefuse();
            const bool object = m_open.back() == '{';
            const char close = object ? '}' : ']';
            if (m_first) {
                m_first = false;
                if (*m_p == close) {
                    closeContainer(object);
                    continue;
                }
            } else if (*m_p == ',') {
                ++m_p;
                space();
            } else if (*m_p == close) {
                closeContainer(object);
                continue;
            } else {
                snapRefuse();
            }
            if (object) {
                if (m_p == m_end || *m_p != '"') snapRefuse();
                ++m_p;
                text(m_text);
                m_out.key(m_text);
                space();
                if (m_p == m_end || *m_p != ':') snapRefuse();
                ++m_p;
                space();
            }
            value();
        }
        space();
        if (m_p != m_end) snapRefuse();
    }

private:
    void space() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) ++m_p;
    }

    void closeContainer(bool object) {
        ++m_p;
        m_open.pop_back();
        if (object)
            m_out.end_object();
        else
            m_out.end_array();
    }

    void literal(std::string_view word) {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word) snapRefuse();
        m_p += word.size();
    }

    void value() {
        if (m_p == m_end) snapRefuse();
        switch (*m_p) {
        case '{':
        case '[': {
            const bool object = *m_p == '{';
            ++m_p;
            m_open.push_back(object ? '{' : '[');
            m_first = true;
            if (object)
                m_out.start_object(std::size_t(-1));
            else
                m_out.start_array(std::size_t(-1));
            return;
        }
        case '"':
            ++m_p;
            text(m_text);
            m_out.string(m_text);
            return;
        case 't': literal("true"); m_out.boolean(true); return;
        case 'f': literal("false"); m_out.boolean(false); return;
        case 'n': literal("null"); m_out.null(); return;
        default: number();
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    void digits() {
        while (m_p != m_end && digit(*m_p)) ++m_p;
    }

    void number() {
        const char* const start = m_p;
        const bool negative = *m_p == '-';
        if (negative) ++m_p;
        if (m_p == m_end) snapRefuse();
        if (*m_p == '0')
            ++m_p;
        else if (digit(*m_p))
            digits();
        else
            snapRefuse();
        bool whole = true;
        if (m_p != m_end && *m_p == '.') {
            whole = false;
            ++m_p;
            if (m_p == m_end || !digit(*m_p)) snapRefuse();
            digits();
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            whole = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (m_p == m_end || !digit(*m_p)) snapRefuse();
            digits();
        }
        if (whole) {
            quint64 magnitude = 0;
            bool fits = true;
            for (const char* d = start + (negative ? 1 : 0); d != m_p && fits; ++d) {
                const quint64 digitValue = quint64(*d - '0');
                if (magnitude > (std::numeric_limits<quint64>::max() - digitValue) / 10)
                    fits = false;
                else
                    magnitude = magnitude * 10 + digitValue;
            }
            if (fits && !negative) {
                m_out.number_unsigned(magnitude);
                return;
            }
            if (fits && magnitude <= quint64(std::numeric_limits<qint64>::max()) + 1) {
                m_out.number_integer(magnitude == quint64(std::numeric_limits<qint64>::max()) + 1
                                         ? std::numeric_limits<qint64>::min()
                                         : -qint64(magnitude));
                return;
            }
        }
        double d = 0;
        const auto [end, ec] = std::from_chars(start, m_p, d);
        if (ec != std::errc() || end != m_p) d = strtodAsParsed(start);
        if (!std::isfinite(d)) snapRefuse();  // the parser's "number overflow"
        m_out.number_float(d, m_noText);
    }

    // The rare number from_chars leaves (past the range of a double): strtod as the
    // whole-document parser calls it, with the locale's decimal point.
    double strtodAsParsed(const char* start) const {
        std::string token(start, size_t(m_p - start));
        const char point = *std::localeconv()->decimal_point;
        std::replace(token.begin(), token.end(), '.', point);
        return std::strtod(token.c_str(), nullptr);
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    unsigned hex4() {
        if (m_end - m_p < 4) snapRefuse();
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(m_p[i]);
            if (h < 0) snapRefuse();
            v = v * 16 + unsigned(h);
        }
        m_p += 4;
        return v;
    }

    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    void escape(std::string& out) {
        if (m_p == m_end) snapRefuse();
        switch (*m_p++) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': {
            unsigned cp = hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') snapRefuse();
                m_p += 2;
                const unsigned low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) snapRefuse();
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                snapRefuse();
            }
            utf8(out, cp);
            return;
        }
        default: snapRefuse();
        }
    }

    // The byte at i after the current one lies within [lo, hi].
    bool follows(int i, unsigned char lo, unsigned char hi) const {
        if (m_end - m_p <= i) return false;
        const auto c = static_cast<unsigned char>(m_p[i]);
        return c >= lo && c <= hi;
    }

    // One character of two to four bytes, as RFC 3629 allows them.
    void multiByte(std::string& out) {
        const auto c = static_cast<unsigned char>(*m_p);
        int n = 0;
        if (c >= 0xC2 && c <= 0xDF)
            n = follows(1, 0x80, 0xBF) ? 2 : 0;
        else if (c == 0xE0)
            n = follows(1, 0xA0, 0xBF) && follows(2, 0x80, 0xBF) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            n = follows(1, 0x80, 0xBF) && follows(2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xED)
            n = follows(1, 0x80, 0x9F) && follows(2, 0x80, 0xBF) ? 3 : 0;
        else if (c == 0xF0)
            n = follows(1, 0x90, 0xBF) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3)
            n = follows(1, 0x80, 0xBF) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
        else if (c == 0xF4)
            n = follows(1, 0x80, 0x8F) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
        if (n == 0) snapRefuse();
        out.append(m_p, size_t(n));
        m_p += n;
    }

    // A string's content after its opening quote, up to and past its closing one.
    void text(std::string& out) {
        out.clear();
        for (;;) {
            const char* const run = m_p;
            while (m_p != m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_p;
            }
            out.append(run, size_t(m_p - run));
            if (m_p == m_end) snapRefuse();
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return;
            }
            if (c == '\\') {
                ++m_p;
                escape(out);
            } else if (c < 0x20) {
                snapRefuse();
            } else {
                multiByte(out);
            }
        }
    }

    const char* m_p;
    const char* const m_end;
    SnapStream& m_out;
    std::vector<char> m_open;  // '{' or '[' of each container open
    bool m_first = false;      // the innermost container has no member yet
    std::string m_text;
    const std::string m_noText;
};

// Runs an import's work in the caller's transaction, or in one of its own, with the page
// cache raised for it. Inside the caller's transaction (a join's) no savepoint of its
// own: a savepoint would copy every page the fill touches to its journal first. A failure
// rolls the caller's transaction back.
template <typename Work>
void snapRunImport(Executor& ex, Work&& work) {
    const qint64 cache = ex.scalar(QStringLiteral("PRAGMA cache_size")).toInt();
    const auto restoreCache = [&ex, cache] {
        try {
            ex.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(cache));
        } catch (...) {
        }
    };
    ex.executeScript(QStringLiteral("PRAGMA cache_size = %1").arg(kSnapImportCacheKiB));
    try {
        if (ex.inTransaction())
            work(ex);
        else
            ex.transaction(work);
    } catch (...) {
        restoreCache();
        throw;
    }
    ex.afterCommit(restoreCache);
}

}  // namespace

const QStringList& SyncSnapshot::tables() {
    static const QStringList list{
        "categories",       "products",         "customers",          "sales",
        "sale_items",       "credit_entries",   "suppliers",          "purchases",
        "purchase_items",   "supplier_entries", "returns",            "return_items",
        "purchase_returns", "purchase_return_items", "stock_batches", "expenses",
        "loyalty_entries"};
    return list;
}

QString SyncSnapshot::fileName(const QString& device) { return QStringLiteral("snap-") + device + QStringLiteral(".json.gz"); }

QString SyncSnapshot::damagedMessage() {
    return QStringLiteral("The shop's snapshot from another device is damaged, so nothing on this device was changed. "
                          "Sync that device again, then try once more.");
}

QString SyncSnapshot::newerMessage() {
    return QStringLiteral("The shop's snapshot was written by a newer version of zarvel, so nothing on this device was "
                          "changed. Update the app on this device, then join the shop again.");
}

Json SyncSnapshot::exportSnapshot(Executor& ex, const QString& device, const Json& shop, const QString& createdAt) {
    return ex.transaction([&](Executor& tx) {
        Json doc = head(tx, device, shop, createdAt);
        doc["tables"] = readTables(tx);
        return doc;
    }, Executor::TxMode::deferred);
}

Json SyncSnapshot::head(Executor& tx, const QString& device, const Json& shop, const QString& createdAt) {
    Json vector = AppDatabase::getMetaJson(tx, SyncMeta::cursors);
    vector[device.toStdString()] = SyncJournal::lastSeq(tx);
    const qint64 clock = AppDatabase::getMetaInt(tx, SyncMeta::clock);
    Json pending = AppDatabase::getMetaList(tx, SyncMeta::pending);
    Json later = AppDatabase::getMetaList(tx, SyncMeta::later);
    Json shopVer = AppDatabase::getMetaJson(tx, SyncMeta::shopVer);
    Json resets = Json::object();
    resets["sales"] = AppDatabase::getMetaJson(tx, QString::fromLatin1(ResetMarks::salesMarkKey));
    resets["all"] = AppDatabase::getMetaJson(tx, QString::fromLatin1(ResetMarks::allMarkKey));
    Json doc = Json::object();
    doc["format"] = format;
    doc["version"] = version;
    doc["device"] = JsonRead::str(device);
    doc["createdAt"] = JsonRead::str(createdAt);
    doc["clock"] = clock;
    doc["vector"] = std::move(vector);
    doc["pending"] = std::move(pending);
    doc["later"] = std::move(later);
    doc["shop"] = shop.is_object() ? shop : Json::object();
    doc["shopVer"] = std::move(shopVer);
    doc["resets"] = std::move(resets);
    doc["marks"] = snapLinesText(snapMarkLines(tx));
    doc["archived"] = snapLinesText(SyncMarks::allArchived(tx));
    doc["archivedPoints"] = snapLinesText(snapArchivedPointsLines(tx));
    return doc;
}

Json SyncSnapshot::readTables(Executor& ex) {
    Json out = Json::object();
    for (const QString& table : tables()) out[table.toStdString()] = snapRows(ex, table);
    return out;
}

QSet<QString> SyncSnapshot::columns(Executor& ex, const QString& table) {
    QSet<QString> out;
    for (const Row& row : ex.query(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table)))
        out.insert(row.value("name").toText());
    return out;
}

void SyncSnapshot::importSnapshot(Executor& ex, const Json& doc) {
    const Json& tablesDoc = JsonRead::field(doc, "tables");
    if (!tablesDoc.is_object()) snapRefuse();
    const qint64 clock = snapHeadClock(doc);
    for (const QString& table : tables()) {
        const Json& rows = JsonRead::field(tablesDoc, table.toStdString());
        if (!rows.is_null() && !rows.is_array()) snapRefuse();
    }
    snapRunImport(ex, [&](Executor& tx) {
        SnapFill fill(tx);
        fill.begin();
        snapFeedRows(fill, tablesDoc);
        fill.finish(doc, clock);
    });
}

Json SyncSnapshot::importSnapshotText(Executor& ex, QByteArrayView utf8) {
    if (!snapStreamable(utf8)) {
        Json doc = JsonRead::decodeUtf8(utf8.toByteArray());
        if (!doc.is_object()) snapRefuse();
        importSnapshot(ex, doc);
        doc.erase("tables");
        return doc;
    }
    Json head;
    snapRunImport(ex, [&](Executor& tx) {
        SnapFill fill(tx);
        SnapStream stream(fill);
        SnapReader(utf8, stream).run();
        if (!stream.sawTables()) snapRefuse();
        fill.finish(stream.head(), snapHeadClock(stream.head()));
        head = std::move(stream.head());
    });
    return head;
}

Json SyncSnapshot::sinceResets(Executor& ex, const Json& tablesDoc) {
    const std::optional<ResetMark> sales = ResetMarks::mark(ex, ResetScope::sales);
    if (!sales) return tablesDoc;
    const std::optional<ResetMark> all = ResetMarks::mark(ex, ResetScope::all);
    static const QSet<QString> documents{"sales", "credit_entries", "returns", "purchases", "supplier_entries",
                                         "purchase_returns", "expenses", "loyalty_entries"};
    static const QSet<QString> masters{"products", "customers", "suppliers", "stock_batches"};
    const auto createdAt = [](const Json& row) {
        const Json& v = JsonRead::field(row, "created_at");
        return v.is_null() ? std::string() : JsonRead::text(v).toStdString();
    };
    const std::string salesAt = sales->at.toStdString();
    const std::string allAt = all ? all->at.toStdString() : std::string();
    Json out = Json::object();
    if (!tablesDoc.is_object()) return out;
    for (const auto& [name, rows] : tablesDoc.items()) {
        const QString table = QString::fromStdString(name);
        const bool document = documents.contains(table);
        const bool master = all && masters.contains(table);
        if ((!document && !master) || !rows.is_array()) {
            out[name] = rows;
            continue;
        }
        Json kept = Json::array();
        for (const Json& row : rows) {
            const std::string at = createdAt(row);
            if (document) {
                if (at >= salesAt) kept.push_back(row);
            } else if (at < allAt && row.is_object()) {
                Json dated = row;
                dated["created_at"] = allAt;
                kept.push_back(std::move(dated));
            } else {
                kept.push_back(row);
            }
        }
        out[name] = std::move(kept);
    }
    return out;
}
