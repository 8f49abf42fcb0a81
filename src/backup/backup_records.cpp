/*
 * Compares the records in the shop's database with those in a backup and puts into words what a
 * restore would change. Rows from either source go through Side::row, which reduces each record to
 * a key, digests, flags and references, and folds lines into their document. Rows must come in the
 * order of BackupDocument::tables(), because a line looks up its product and document as it
 * arrives. finish() then replaces row ids by identities and sorts, and compare() relies on that to
 * walk both sides in step. Its counts end in a RestoreDifference, which told() turns into
 * sentences.
 */
#include "backup/backup_records.h"

#include "backup/backup_document.h"
#include "data/db/executor.h"
#include "data/db/json_row_insert.h"
#include "data/db/sql_error.h"
#include "utils/z_format.h"

#include <QHash>
#include <QStringList>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using RecordKind = RestoreDifference::Kind;
using RecordChange = RestoreDifference::Change;

// What a column is to the question.
enum class RecordRole : quint8 {
    detail,    // a field a shopkeeper sees
    aside,     // one told apart: a product's prices, what was paid on a bill
    skip,      // kept by the shop for itself
    identity,  // the record's uid, a table order's key
    rowId,     // the row id, by which other rows refer to it
    status,    // a document's status: "void" is cancelled
    deleted,   // 1 for a customer, supplier or category deleted while sync keeps it
    active,    // 0 for a product deleted
    type,      // an entry's type: "return" is a return's refund
    next,      // the uid of the bill's version that replaced it
    link,      // the row id of another record
    owner,     // a line's document, by row id
    product,   // a line's product, by row id
};

// Overrides what recordTables() gives a column by its name alone, so sale_items can turn its "id"
// from a row id into a column to skip.
struct RecordColumnRule {
    const char* name;
    RecordRole role;
    const char* table = nullptr;  // the table a link, owner or product refers to
};

// How a table's rows count. Columns not named are details; every table's "id" is its row
// id, its "uid" its identity, "ver" and "ver_dev" sync's own.
struct RecordTableRule {
    const char* table;
    // A rule with neither a kind nor an owner column, such as meta's, makes Side::row drop the
    // table's rows.
    std::optional<RecordKind> kind;  // none: lines (with an owner column) or not counted
    std::vector<RecordColumnRule> columns;
    bool tombstone = false;             // a deleted row is kept only for sync: gone to a shopkeeper
    // Such an entry is counted by itself only when its document is the same on both sides;
    // ownerOf() finds the document and run() decides at the end.
    bool entries = false;               // an entry that refers to a bill or purchase was written by it
    const char* returnOwner = nullptr;  // an entry of type "return" is that table's refund, by the same uid
};

// The values after the column list are positional: tombstone, entries, returnOwner. So "false,
// true" reads as no tombstone, but entries written by a document. A schema column without a rule
// counts as a detail, so a new bookkeeping column shows up as a changed record until it is listed
// here as skip.
const std::vector<RecordTableRule>& recordTableRules() {
    static const std::vector<RecordTableRule> rules = {
        {"categories", RecordKind::category, {{"deleted", RecordRole::deleted}}, true},
        {"products",
         RecordKind::product,
         {{"is_active", RecordRole::active},
          {"stock_qty", RecordRole::skip},
          {"updated_at", RecordRole::skip},
          {"price", RecordRole::aside},
          {"cost", RecordRole::aside},
          {"wholesale_price", RecordRole::aside},
          {"special_price", RecordRole::aside},
          {"wholesale_min_qty", RecordRole::aside},
          {"category_id", RecordRole::link, "categories"},
          {"parent_id", RecordRole::link, "products"}}},
        {"customers", RecordKind::customer, {{"deleted", RecordRole::deleted}}, true},
        {"sales",
         RecordKind::bill,
         {{"status", RecordRole::status},
          {"replaced_by", RecordRole::next},
          {"device_id", RecordRole::skip},
          {"paid_amount", RecordRole::aside},
          {"cash_amount", RecordRole::aside},
          {"upi_amount", RecordRole::aside},
          {"customer_id", RecordRole::link, "customers"}}},
        {"sale_items", std::nullopt, {{"id", RecordRole::skip}, {"sale_id", RecordRole::owner, "sales"}, {"product_id", RecordRole::product, "products"}}},
        {"credit_entries",
         RecordKind::khataEntry,
         {{"type", RecordRole::type}, {"customer_id", RecordRole::link, "customers"}, {"sale_id", RecordRole::link, "sales"}},
         false,
         true,
         "returns"},
        {"suppliers", RecordKind::supplier, {{"deleted", RecordRole::deleted}}, true},
        {"purchases",
         RecordKind::purchase,
         {{"status", RecordRole::status}, {"device_id", RecordRole::skip}, {"supplier_id", RecordRole::link, "suppliers"}}},
        {"purchase_items",
         std::nullopt,
         {{"id", RecordRole::skip}, {"purchase_id", RecordRole::owner, "purchases"}, {"product_id", RecordRole::product, "products"}}},
        {"supplier_entries",
         RecordKind::supplierEntry,
         {{"type", RecordRole::type}, {"supplier_id", RecordRole::link, "suppliers"}, {"purchase_id", RecordRole::link, "purchases"}},
         false,
         true,
         "purchase_returns"},
        {"returns",
         RecordKind::customerReturn,
         {{"status", RecordRole::status},
          {"device_id", RecordRole::skip},
          {"sale_id", RecordRole::link, "sales"},
          {"customer_id", RecordRole::link, "customers"},
          {"exchange_sale_id", RecordRole::link, "sales"}}},
        {"return_items",
         std::nullopt,
         {{"id", RecordRole::skip},
          {"return_id", RecordRole::owner, "returns"},
          {"sale_line", RecordRole::skip},
          {"product_id", RecordRole::product, "products"}}},
        {"purchase_returns",
         RecordKind::supplierReturn,
         {{"status", RecordRole::status},
          {"device_id", RecordRole::skip},
          {"purchase_id", RecordRole::link, "purchases"},
          {"supplier_id", RecordRole::link, "suppliers"}}},
        {"purchase_return_items",
         std::nullopt,
         {{"id", RecordRole::skip},
          {"purchase_return_id", RecordRole::owner, "purchase_returns"},
          {"purchase_line", RecordRole::skip},
          {"product_id", RecordRole::product, "products"}}},
        {"stock_batches",
         RecordKind::batch,
         {{"product_id", RecordRole::link, "products"}, {"purchase_id", RecordRole::link, "purchases"}},
         false,
         true},
        {"expenses", RecordKind::expense, {{"status", RecordRole::status}}},
        {"loyalty_entries",
         RecordKind::points,
         {{"customer_id", RecordRole::link, "customers"}, {"sale_id", RecordRole::link, "sales"}},
         false,
         true},
        {"table_orders", RecordKind::tableOrder, {{"id", RecordRole::skip}, {"table_key", RecordRole::identity}, {"updated_at", RecordRole::skip}}},
        {"meta", std::nullopt, {}},  // counters, series, stamps: the shop's own
    };
    return rules;
}

// The place in BackupDocument::tables() is the table number used throughout: in keys, links and
// sort order. A name that is not in that list gives -1.
int recordTablePlace(const char* table) { return int(BackupDocument::tables().indexOf(QLatin1String(table))); }

// The documents that write entries: a bill its khata due and points, a purchase its
// supplier entries and batches.
bool recordWritesEntries(int table) {
    // returns and purchase_returns are left out on purpose of the test: their refund entries are
    // found through returnOwner and a shared uid, not through a link.
    static const int sales = recordTablePlace("sales");
    static const int purchases = recordTablePlace("purchases");
    return table == sales || table == purchases;
}

// A record's identity: a uid's 16 bytes, or two hashes of any other text.
struct RecordKey {
    // The defaulted comparison orders by hi, then lo. The sorted records and the binary searches
    // over them depend on that order.
    quint64 hi = 0, lo = 0;
    friend auto operator<=>(const RecordKey&, const RecordKey&) = default;
};

// Spreads each input bit over the whole word. Every step can be undone, so two different inputs
// give two different outputs; 0 stays 0, which is why callers xor in a constant or a column number
// first.
quint64 recordMix(quint64 x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// qHashBits promises no fixed result from one Qt version to another, so these hashes serve to
// compare two sides within one run and not to be stored.
quint64 recordTextHash(std::string_view s, quint64 seed) { return quint64(qHashBits(s.data(), s.size(), size_t(seed))); }

// Text that packUid() takes as a uid keeps its exact bits. Other text, such as a table order's
// key, is hashed twice with different seeds, so that two texts would have to collide in both
// halves to be taken for one record.
RecordKey recordKeyOfText(std::string_view text) {
    RecordKey k;
    if (BackupDocument::packUid(text, k.hi, k.lo)) return k;
    return {recordTextHash(text, 0x51ed270b27d4f3a1ULL), recordTextHash(text, 0x2545f4914f6cdd1dULL)};
}

// A row without an identity of its own, or a reference to no row, by its table and id.
RecordKey recordKeyOfId(int table, qint64 id) {
    // The table number goes into the top byte, so id 5 of table 0 and id 5 of table 1 mix to
    // different keys as long as ids stay below 2^56. Adding 1 keeps id 0 of table 0 from being the
    // input 0, which recordMix would leave at 0.
    const quint64 a = recordMix(quint64(id) ^ (quint64(table + 1) << 56));
    return {a, recordMix(a ^ 0x6a09e667f3bcc909ULL)};
}

// Mixing lo before it meets hi makes the two halves count differently, so a key with its halves
// swapped hashes to something else.
quint64 recordKeyHash(const RecordKey& k) { return recordMix(k.hi ^ recordMix(k.lo)); }

enum class RecordAffinity : quint8 { integer, real, other };

// A value as the shop file would hold it after a restore, hashed: a whole real in an
// integer column is an integer, an integer in a real column a real.
quint64 recordValueHash(const JsonScalar& v, RecordAffinity affinity) {
    // Whole numbers and reals get different constants, so the integer 3 and the real 3.0 differ
    // unless the column's affinity brings them together. In an integer column both hash as whole
    // 3, in a real column both as real 3.0. Negative zero is turned into 0.0 first, since its bits
    // differ although the values are equal.
    const auto whole = [](qint64 i) { return recordMix(quint64(i) ^ 0x3c6ef372fe94f82bULL); };
    const auto real = [](double d) { return recordMix(std::bit_cast<quint64>(d == 0 ? 0.0 : d) ^ 0xa54ff53a5f1d36f1ULL); };
    const auto number = [&](double d, std::optional<qint64> i) {
        if (affinity == RecordAffinity::real || !i) return real(d);
        return whole(*i);
    };
    switch (v.kind) {
    case JsonScalar::Kind::null: return 0x510e527fade682d1ULL;
    case JsonScalar::Kind::boolean: return number(v.b ? 1 : 0, v.b ? 1 : 0);
    case JsonScalar::Kind::integer: return number(double(v.i), v.i);
    case JsonScalar::Kind::unsignedInteger:
        // An unsigned value above the qint64 range has no whole form here and is hashed as a real,
        // whatever the column's affinity.
        return v.u <= quint64(std::numeric_limits<qint64>::max()) ? number(double(v.u), qint64(v.u)) : real(double(v.u));
    case JsonScalar::Kind::real: {
        // The upper bound is exclusive because 2^63 itself does not fit a qint64, while -2^63
        // does. A NaN fails the trunc test and takes the real branch, so no cast goes out of
        // range.
        constexpr double limit = 9223372036854775808.0;  // 2^63
        const bool integral = affinity == RecordAffinity::integer && std::trunc(v.d) == v.d && v.d >= -limit && v.d < limit;
        return integral ? whole(qint64(v.d)) : real(v.d);
    }
    case JsonScalar::Kind::text: return recordTextHash(v.s, 0x9b05688c2b3e6c1fULL);
    }
    return 0;
}

// Reads ids and 0/1 flags. The real 7.0 gives 7, while 7.5, null and text give nothing, so a
// reference written as the text "7" is not followed as a row id. The bound of 9.0e18 keeps the
// cast within qint64 and turns infinities away.
std::optional<qint64> recordWhole(const JsonScalar& v) {
    switch (v.kind) {
    case JsonScalar::Kind::integer: return v.i;
    case JsonScalar::Kind::boolean: return v.b ? 1 : 0;
    case JsonScalar::Kind::unsignedInteger:
        return v.u <= quint64(std::numeric_limits<qint64>::max()) ? std::optional(qint64(v.u)) : std::nullopt;
    case JsonScalar::Kind::real:
        return std::trunc(v.d) == v.d && std::abs(v.d) < 9.0e18 ? std::optional(qint64(v.d)) : std::nullopt;
    default: return std::nullopt;
    }
}

// A column's part of its record's digest: digests are sums, so the order in which a row
// gives its columns does not matter.
quint64 recordColumnHash(int column, quint64 value) { return recordMix(value ^ (quint64(column + 1) * 0x9e3779b97f4a7c15ULL)); }

// The value a column left out of a row gets, from its default's SQL text.
JsonScalar recordDefault(const QString& sql) {
    JsonScalar v;
    const QString text = sql.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) return v;
    // Strips the outer quotes and undoes SQL's doubled ones, so the default 'it''s' becomes it's.
    if (text.startsWith(u'\'') && text.endsWith(u'\'') && text.size() >= 2) {
        v.kind = JsonScalar::Kind::text;
        v.s = text.mid(1, text.size() - 2).replace(QLatin1String("''"), QLatin1String("'")).toStdString();
        return v;
    }
    // Integer is tried before real, so "0" becomes an integer and "0.0" a real; recordValueHash
    // then fits either to the column's affinity.
    bool ok = false;
    if (const qint64 i = text.toLongLong(&ok); ok) {
        v.kind = JsonScalar::Kind::integer;
        v.i = i;
        return v;
    }
    if (const double d = text.toDouble(&ok); ok) {
        v.kind = JsonScalar::Kind::real;
        v.d = d;
        return v;
    }
    v.kind = JsonScalar::Kind::text;  // an expression: a restore's row would carry its value
    v.s = text.toStdString();
    return v;
}

// What the question knows of a table's column.
struct RecordColumn {
    std::string name;
    // Also the column's index in RecordTable::columns, which lets meet() use it to mark the
    // columns a row gives.
    int place = 0;  // in the schema's order
    RecordRole role = RecordRole::detail;
    RecordAffinity affinity = RecordAffinity::other;
    int refers = -1;  // the table's place a link, owner or product refers to
    JsonScalar fallback;  // the value of a row that leaves it out
};

struct RecordTable {
    const RecordTableRule* rule = nullptr;
    std::vector<RecordColumn> columns;
    // Points into this table's own columns, so they must not grow once it is set, and a copy of
    // the table would still point at the original's columns.
    const RecordColumn* owner = nullptr;  // a line's document
    // A record's table or a table of lines.
    bool counted() const { return rule->kind || owner; }
};

const std::vector<RecordTable>& recordTables() {
    static const std::vector<RecordTable> out = [] {
        std::vector<RecordTable> list;
        for (const QString& name : BackupDocument::tables()) {
            RecordTable t;
            // Every table in BackupDocument::tables() needs a rule: t.rule is dereferenced below
            // without a check. A table added to the schema therefore has to be added to
            // recordTableRules() too.
            for (const RecordTableRule& rule : recordTableRules())
                if (name == QLatin1String(rule.table)) t.rule = &rule;
            const QList<BackupDocument::ColumnDef> defs = BackupDocument::columnDefs().value(name);
            for (const BackupDocument::ColumnDef& def : defs) {
                RecordColumn c;
                c.name = def.name.toStdString();
                c.place = int(t.columns.size());
                c.affinity = def.type.contains(QLatin1String("INT"))    ? RecordAffinity::integer
                             : def.type.contains(QLatin1String("REAL")) ? RecordAffinity::real
                                                                        : RecordAffinity::other;
                c.fallback = recordDefault(def.defaultSql);
                // The roles that go by name come first and the table's own rules after them, so
                // that a rule wins. That is how table_orders skips its "id" and takes "table_key"
                // as its identity instead.
                if (c.name == "id") c.role = RecordRole::rowId;
                if (c.name == "uid") c.role = RecordRole::identity;
                if (c.name == "ver" || c.name == "ver_dev") c.role = RecordRole::skip;
                for (const RecordColumnRule& r : t.rule->columns)
                    if (c.name == r.name) {
                        c.role = r.role;
                        if (r.table) c.refers = recordTablePlace(r.table);
                    }
                t.columns.push_back(std::move(c));
            }
            // Done after the last push_back, because growing the vector would move the columns.
            // Moving the table into the list keeps the vector's storage, so the pointer stays
            // good.
            for (const RecordColumn& c : t.columns)
                if (c.role == RecordRole::owner) t.owner = &c;
            list.push_back(std::move(t));
        }
        return list;
    }();
    return out;
}

// Flags of a record.
enum : quint8 { kRecordVoid = 1, kRecordDeleted = 2, kRecordReturnEntry = 4 };

// One record reduced to what the comparison needs. Its references are the linkCount entries of
// Side::links from firstLink on, so sorting the records does not disturb them, whereas moving
// links from one record's range to another's would.
struct BackupRecord {
    RecordKey key;
    quint64 main = 0;   // the fields a shopkeeper sees, but those told apart and the links
    quint64 aside = 0;  // prices, payments
    quint64 lines = 0;  // the lines folded in
    quint32 firstLink = 0;
    quint8 linkCount = 0;
    quint8 table = 0;
    quint8 flags = 0;
};

// A reference of a record to another: by row id while rows come in, by identity once
// settled; a bill's next version by uid from the start.
struct RecordLink {
    RecordKey key;
    qint64 id = 0;
    quint8 column = 0;
    quint8 table = 0;      // the table referred to
    bool settled = false;  // key holds the identity
    bool next = false;     // a bill's next version
};

}  // namespace

// Works in two phases. While rows come in, records stand in order of arrival and ids points at
// them by index; after finish() they are sorted by table and key and ids is empty. find(),
// indexOf() and replacesAnother() belong to the second phase, recordOf() to the first.
struct BackupRecords::Side {
    std::vector<BackupRecord> records;
    std::vector<RecordLink> links;
    // Each table's rows by id, for references: (id, record), sorted by id once the table ends.
    std::vector<std::vector<std::pair<qint64, quint32>>> ids = std::vector<std::vector<std::pair<qint64, quint32>>>(
        size_t(BackupDocument::tables().size()));
    // Filled by finish(), so replacesAnother() finds nothing before it.
    std::vector<RecordKey> nextKeys;  // the bills' next versions, sorted
    // The table whose rows are coming in, or -1 before the first. It only moves forward: a row of
    // an earlier table is dropped and sets outOfOrder, which tells the caller that this side is
    // incomplete.
    int table = -1;
    bool outOfOrder = false;
    bool finished = false;

    // The current row layout: for each key, its column (none for a key that names no column).
    std::vector<const RecordColumn*> layout;
    // The digest parts of the columns the layout leaves out, and their flags.
    quint64 missingMain = 0, missingAside = 0;
    quint8 missingFlags = 0;

    // Matches the row's keys to columns by name once for each layout, so that row() need not
    // compare names for every row. If a key is given twice the first one counts, and an unknown
    // key gets no column.
    void meet(int t, const std::vector<std::string>& keys) {
        const RecordTable& of = recordTables().at(size_t(t));
        layout.assign(keys.size(), nullptr);
        std::vector<bool> given(of.columns.size(), false);
        for (size_t i = 0; i < keys.size(); ++i)
            for (const RecordColumn& c : of.columns)
                if (c.name == keys[i] && !given[size_t(c.place)]) {
                    layout[i] = &c;
                    given[size_t(c.place)] = true;
                    break;
                }
        missingMain = missingAside = 0;
        missingFlags = 0;
        for (const RecordColumn& c : of.columns) {
            if (given[size_t(c.place)]) continue;
            // Hashed the same way as a given value, so a row that leaves out a column with the
            // default 0 gets the same digest as a row that spells out 0.
            const quint64 h = recordColumnHash(c.place, recordValueHash(c.fallback, c.affinity));
            switch (c.role) {
            case RecordRole::aside: missingAside += h; break;
            case RecordRole::detail:
            case RecordRole::status:
            case RecordRole::deleted:
            case RecordRole::active:
            case RecordRole::type:
            case RecordRole::product: missingMain += h; break;
            // A left out identity, row id, reference or owner adds nothing, just as a null in such
            // a column adds nothing in row().
            default: break;
            }
            if (c.role == RecordRole::active && recordWhole(c.fallback) == 0) missingFlags |= kRecordDeleted;
            if (c.role == RecordRole::deleted && recordWhole(c.fallback).value_or(0) != 0) missingFlags |= kRecordDeleted;
        }
    }

    // Sorts the ids of a table that came to its end.
    void endTable() {
        if (table < 0) return;
        auto& of = ids[size_t(table)];
        // Rows mostly arrive by ascending id, and the check then saves the sort. Without the
        // order, the binary search in recordOf() would miss rows.
        if (!std::is_sorted(of.begin(), of.end())) std::sort(of.begin(), of.end());
    }

    // Valid only for a table that has ended, since the search needs sorted ids. Pairing the id
    // with 0 makes the search land on the first entry with that id, whatever its record index.
    std::optional<quint32> recordOf(int t, qint64 id) const {
        const auto& of = ids[size_t(t)];
        const auto it = std::lower_bound(of.begin(), of.end(), std::pair<qint64, quint32>{id, 0});
        if (it == of.end() || it->first != id) return std::nullopt;
        return it->second;
    }

    void row(int t, const std::vector<std::string>& keys, bool newKeys, const std::vector<JsonScalar>& values) {
        // Going back to an earlier table would break what later rows rely on: its ids were already
        // sorted, and lines may already have looked for their documents in it.
        if (t < table) {
            outOfOrder = true;
            return;
        }
        if (t != table) {
            endTable();
            table = t;
            meet(t, keys);
        } else if (newKeys || layout.size() != keys.size()) {
            meet(t, keys);
        }
        const RecordTable& of = recordTables().at(size_t(t));
        if (!of.counted()) return;
        // Starts from the parts of the columns this layout leaves out; the loop adds the parts of
        // those it gives.
        quint64 main = missingMain, aside = missingAside;
        quint8 flags = missingFlags;
        std::optional<RecordKey> key;
        std::optional<qint64> rowId, owner;
        const quint32 firstLink = quint32(links.size());
        // Values beyond the keys have no column and are ignored, as are keys beyond the values.
        const size_t n = std::min(values.size(), layout.size());
        for (size_t i = 0; i < n; ++i) {
            const RecordColumn* c = layout[i];
            if (!c) continue;
            const JsonScalar& v = values[i];
            const auto counted = [&] { main += recordColumnHash(c->place, recordValueHash(v, c->affinity)); };
            switch (c->role) {
            case RecordRole::skip: break;
            case RecordRole::detail: counted(); break;
            case RecordRole::aside: aside += recordColumnHash(c->place, recordValueHash(v, c->affinity)); break;
            case RecordRole::identity:
                // An empty or non-text identity leaves the key unset, and the record is then known
                // by its table and row id.
                if (v.kind == JsonScalar::Kind::text && !v.s.empty()) key = recordKeyOfText(v.s);
                break;
            case RecordRole::rowId: rowId = recordWhole(v); break;
            case RecordRole::status:
                counted();
                if (v.kind == JsonScalar::Kind::text && v.s == "void") flags |= kRecordVoid;
                break;
            case RecordRole::deleted:
                counted();
                if (recordWhole(v).value_or(0) != 0) flags |= kRecordDeleted;
                break;
            case RecordRole::active:
                counted();
                // An empty optional is not equal to 0, so a null or text value here does not mark
                // the product as deleted. The deleted column treats null the same way, through
                // value_or(0).
                if (recordWhole(v) == 0) flags |= kRecordDeleted;
                break;
            case RecordRole::type:
                counted();
                if (v.kind == JsonScalar::Kind::text && v.s == "return") flags |= kRecordReturnEntry;
                break;
            case RecordRole::next:
                // A next version is kept out of the digest because changeOf() judges it by itself,
                // as an edit or a cancellation. Only a value that is neither text nor null is
                // hashed as a plain field.
                if (v.kind == JsonScalar::Kind::text && !v.s.empty())
                    links.push_back({recordKeyOfText(v.s), 0, quint8(c->place), quint8(t), true, true});
                else if (v.kind != JsonScalar::Kind::null && v.kind != JsonScalar::Kind::text)
                    counted();
                break;
            case RecordRole::link:
                // The row id is only noted here, since the row it names may still be to come: a
                // product's parent can stand later in the same table. finish() settles it. A value
                // that is no whole number cannot be followed and counts as a plain field.
                if (const auto id = recordWhole(v))
                    links.push_back({RecordKey{}, *id, quint8(c->place), quint8(c->refers), false, false});
                else if (v.kind != JsonScalar::Kind::null)
                    counted();
                break;
            case RecordRole::owner: owner = recordWhole(v); break;
            case RecordRole::product: {
                // Products come before every table of lines: settled now.
                const auto id = recordWhole(v);
                // The product goes into the digest by its identity, not its row id, so a line
                // stays the same when the same product has id 4 in the shop and id 9 in the
                // backup. A product that is not found is known by table and id instead.
                const auto product = id ? recordOf(c->refers, *id) : std::nullopt;
                const quint64 h = !id ? recordValueHash(v, c->affinity)
                                      : recordKeyHash(product ? records[*product].key : recordKeyOfId(c->refers, *id));
                main += recordColumnHash(c->place, h);
                break;
            }
            }
        }
        // A line's sum is mixed once more before it is added to its document. Otherwise the lines
        // (1 at 20, 3 at 40) and (1 at 40, 3 at 20) would add up to the same total. Adding makes
        // the order of lines irrelevant while two equal lines still count twice. A line whose
        // document is not found is dropped.
        if (!of.rule->kind) {
            // A line: part of its document.
            if (const auto document = owner ? recordOf(of.owner->refers, *owner) : std::nullopt)
                records[*document].lines += recordMix(main ^ 0x1f83d9abfb41bd6bULL);
            // Lines do not become records, so references gathered on the way are taken off again
            // and the next record's range starts where it should.
            links.resize(firstLink);
            return;
        }
        BackupRecord r;
        r.key = key.value_or(recordKeyOfId(t, rowId.value_or(0)));
        r.main = main;
        r.aside = aside;
        r.table = quint8(t);
        r.flags = flags;
        r.firstLink = firstLink;
        // The count is kept in a byte, so it is capped at 255 instead of wrapping around.
        r.linkCount = quint8(std::min<size_t>(links.size() - firstLink, 255));
        // Stores the index the record is about to get, so this must come before the push_back.
        if (rowId) ids[size_t(t)].emplace_back(*rowId, quint32(records.size()));
        records.push_back(r);
    }

    // The order of steps matters. The last table's ids are sorted first, as no later table did it;
    // references are settled next, while ids still matches the records' order of arrival; only
    // then may the records be sorted. A second call does nothing.
    void finish() {
        if (finished) return;
        finished = true;
        endTable();
        for (RecordLink& l : links) {
            if (l.settled) continue;
            const auto at = recordOf(l.table, l.id);
            // A reference to a row that does not exist still gets a key, made of table and id, so
            // the same dangling id on both sides compares as equal.
            l.key = at ? records[*at].key : recordKeyOfId(l.table, l.id);
            l.settled = true;
        }
        // Puts each record's references in schema order, whatever order the row gave them in,
        // because linksSame() steps through two such ranges column by column.
        for (const BackupRecord& r : records)
            std::sort(links.begin() + r.firstLink, links.begin() + r.firstLink + r.linkCount,
                      [](const RecordLink& a, const RecordLink& b) { return a.column < b.column; });
        std::sort(records.begin(), records.end(),
                  [](const BackupRecord& a, const BackupRecord& b) { return std::tie(a.table, a.key) < std::tie(b.table, b.key); });
        for (const RecordLink& l : links)
            if (l.next) nextKeys.push_back(l.key);
        std::sort(nextKeys.begin(), nextKeys.end());
        // The indexes in ids no longer match the sorted records, so they are dropped along with
        // the layout.
        ids = {};
        layout = {};
    }

    // Whether a bill is another's next version.
    bool replacesAnother(const BackupRecord& bill) const {
        return std::binary_search(nextKeys.begin(), nextKeys.end(), bill.key);
    }

    // The record of a table with a key, or none.
    const BackupRecord* find(int t, const RecordKey& key) const {
        // Depends on the order by table and key that finish() gives the records; the comparison
        // here has to stay the same as the one used in that sort.
        const auto it = std::lower_bound(records.begin(), records.end(), std::pair(t, key), [](const BackupRecord& r, const auto& at) {
            return std::pair(int(r.table), r.key) < at;
        });
        if (it == records.end() || it->table != t || it->key != key) return nullptr;
        return &*it;
    }
    // Gives -1 for no record. The index fits the flags RecordComparison keeps for each record of a
    // side.
    qsizetype indexOf(const BackupRecord* r) const { return r ? r - records.data() : -1; }

    const RecordLink* nextOf(const BackupRecord& r) const {
        for (quint32 i = r.firstLink; i < r.firstLink + r.linkCount; ++i)
            if (links[i].next) return &links[i];
        return nullptr;
    }
};

BackupRecords::BackupRecords() : d(std::make_unique<Side>()) {}
// Defaulted here and not in the header because destroying the unique_ptr needs the complete Side.
BackupRecords::~BackupRecords() = default;
BackupRecords::BackupRecords(BackupRecords&&) noexcept = default;
BackupRecords& BackupRecords::operator=(BackupRecords&&) noexcept = default;

void BackupRecords::row(int table, qsizetype, const std::vector<std::string>& keys, bool newKeys,
                        const std::vector<JsonScalar>& values) {
    d->row(table, keys, newKeys, values);
}

bool BackupRecords::inOrder() const { return !d->outOfOrder; }

void BackupRecords::finish() { d->finish(); }

std::shared_ptr<const BackupRecords> BackupRecords::ofShop(Executor& ex) {
    auto out = std::make_shared<BackupRecords>();
    // One transaction around all the SELECTs makes them read the same state of the database.
    // Otherwise a bill saved between two of them could show up with lines but no record, or the
    // other way round.
    ex.transaction(
        [&](Executor& tx) {
            std::vector<std::string> keys;
            std::vector<JsonScalar> values;
            for (int t = 0; t < int(recordTables().size()); ++t) {
                const RecordTable& table = recordTables()[size_t(t)];
                if (!table.counted()) continue;
                const QString sql = QStringLiteral("SELECT * FROM \"%1\"").arg(BackupDocument::tables().at(t));
                const QByteArray text = sql.toUtf8();
                sqlite3_stmt* raw = nullptr;
                if (sqlite3_prepare_v2(tx.handle(), text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK) {
                    // The error is read before the statement is finalized, since further calls on
                    // the connection may replace it.
                    SqlError error = SqlError::last(tx.handle(), sql);
                    sqlite3_finalize(raw);
                    throw error;
                }
                const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(raw, sqlite3_finalize);
                const int n = sqlite3_column_count(raw);
                keys.assign(size_t(n), {});
                values.assign(size_t(n), {});
                for (int i = 0; i < n; ++i) keys[size_t(i)] = sqlite3_column_name(raw, i);
                bool first = true;
                int rc;
                while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
                    // The scalars are reused for each row, so a member of an earlier kind may
                    // linger in them. That is harmless as long as readers go by kind.
                    for (int i = 0; i < n; ++i) {
                        JsonScalar& v = values[size_t(i)];
                        switch (sqlite3_column_type(raw, i)) {
                        case SQLITE_INTEGER:
                            v.kind = JsonScalar::Kind::integer;
                            v.i = sqlite3_column_int64(raw, i);
                            break;
                        case SQLITE_FLOAT:
                            v.kind = JsonScalar::Kind::real;
                            v.d = sqlite3_column_double(raw, i);
                            break;
                        case SQLITE_NULL: v.kind = JsonScalar::Kind::null; break;
                        default: {
                            v.kind = JsonScalar::Kind::text;
                            // The text is fetched before its length, because sqlite3_column_text
                            // may convert the value and sqlite3_column_bytes then gives the length
                            // of the result. Blobs come this way too and are hashed as text.
                            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                            v.s.assign(p ? p : "", p ? size_t(sqlite3_column_bytes(raw, i)) : 0);
                        }
                        }
                    }
                    // Only a table's first row announces new keys, as the columns of a statement
                    // stay the same for all its rows.
                    out->d->row(t, keys, first, values);
                    first = false;
                }
                // The loop also ends on an error, and a table read halfway would look like records
                // missing from the shop.
                if (rc != SQLITE_DONE) throw SqlError::last(tx.handle(), sql);
            }
        },
        Executor::TxMode::deferred);
    // The result is handed out as const, so it has to be settled and sorted before that.
    out->finish();
    return out;
}

std::pair<BackupStream::Outline, std::shared_ptr<const BackupRecords>> BackupRecords::ofStream(const BackupStream& stream) {
    auto records = std::make_shared<BackupRecords>();
    // Captures the pointer by reference, so once records is replaced below the same sink fills the
    // new object.
    const BackupStream::FlatSink sink = [&records](int table, qsizetype index, const std::vector<std::string>& keys,
                                                   bool newKeys, const std::vector<JsonScalar>& values) {
        records->row(table, index, keys, newKeys, values);
    };
    BackupStream::Outline outline = stream.scan(-1, sink);
    if (!records->inOrder() && outline.tables) {
        // Parents before the rows that refer to them: a pass for each table.
        records = std::make_shared<BackupRecords>();
        // Going through the tables by ascending number gives row() the order it asks for, at the
        // price of reading the stream again for each table that has rows.
        for (int t = 0; t < BackupDocument::tables().size(); ++t)
            if (outline.tables->value(BackupDocument::tables().at(t), 0) > 0) stream.scan(t, sink);
    }
    records->finish();
    return {std::move(outline), std::move(records)};
}

namespace {

// The two sides met record by record.
class RecordComparison {
public:
    // Keeps references to both sides, which must be finished and must outlive the comparison.
    RecordComparison(const BackupRecords::Side& shop, const BackupRecords::Side& backup) : m_shop(shop), m_backup(backup) {}
    RestoreDifference run();

private:
    using Side = BackupRecords::Side;
    // An entry written by a document: counted only when its document is not.
    struct Owned {
        RecordKind kind;
        RecordChange change;
        int table;
        RecordKey key;
    };

    std::optional<RecordChange> changeOf(const BackupRecord& s, const BackupRecord& b) const;
    bool linksSame(const BackupRecord& s, const BackupRecord& b) const;
    // Whether the bill's newest version on its side is cancelled.
    static bool endsCancelled(const Side& side, const BackupRecord& bill);
    std::optional<std::pair<int, RecordKey>> ownerOf(const Side& side, const BackupRecord& r) const;
    bool differs(int table, const RecordKey& key) const;
    void count(const Side& side, const BackupRecord& r, RecordChange change, RestoreDifference& out);

    const Side& m_shop;
    const Side& m_backup;
    // One flag for each record, at the same index as in that side's sorted records. They are
    // complete only after the whole walk in run().
    std::vector<bool> m_shopDiffers, m_backupDiffers;
    std::vector<Owned> m_owned;
};

// Only for tables of records: a table of lines has no kind to dereference. Lines do not become
// records, so a record's own table number will do.
RecordKind recordKindOf(int table) { return *recordTables().at(size_t(table)).rule->kind; }

bool RecordComparison::endsCancelled(const Side& side, const BackupRecord& bill) {
    const BackupRecord* at = &bill;
    // Each edit can add another version, so the chain is followed to its end. It stops at a
    // version that is not on this side, and the limit on steps ends a chain that leads back into
    // itself.
    for (size_t step = 0; step <= side.records.size(); ++step) {
        const RecordLink* next = side.nextOf(*at);
        if (!next) break;
        const BackupRecord* newer = side.find(at->table, next->key);
        if (!newer) break;
        at = newer;
    }
    return at->flags & kRecordVoid;
}

bool RecordComparison::linksSame(const BackupRecord& s, const BackupRecord& b) const {
    // Walks both ranges like a merge by column, leaving out next versions, which changeOf()
    // handles.
    quint32 i = s.firstLink, j = b.firstLink;
    const quint32 iEnd = s.firstLink + s.linkCount, jEnd = b.firstLink + b.linkCount;
    const auto skipNext = [](const std::vector<RecordLink>& links, quint32& at, quint32 end) {
        while (at < end && links[at].next) ++at;
    };
    while (true) {
        skipNext(m_shop.links, i, iEnd);
        skipNext(m_backup.links, j, jEnd);
        if (i == iEnd && j == jEnd) return true;
        const RecordLink* a = i < iEnd ? &m_shop.links[i] : nullptr;
        const RecordLink* c = j < jEnd ? &m_backup.links[j] : nullptr;
        if (a && c && a->column == c->column) {
            if (a->key != c->key) return false;
            ++i, ++j;
            continue;
        }
        // A reference on one side only: the record it names went from the other side,
        // which cleared it (a customer deleted clears their bills' customer).
        if (a && (!c || a->column < c->column)) {
            // If the other side still has the named record, the reference was really changed or
            // removed there, which is a difference. If not, the missing reference only follows
            // from the missing record, which is counted itself.
            if (m_backup.find(a->table, a->key)) return false;
            ++i;
        } else {
            if (m_shop.find(c->table, c->key)) return false;
            ++j;
        }
    }
}

std::optional<RecordChange> RecordComparison::changeOf(const BackupRecord& s, const BackupRecord& b) const {
    const RecordLink* sNext = m_shop.nextOf(s);
    const RecordLink* bNext = m_backup.nextOf(b);
    // Asked before the void flag, so a bill that has a newer version on one side only counts as
    // edited even if its own status differs too. Say bill A was replaced by B after the backup: A
    // is editedSince, or cancelledSince if B was then cancelled. B itself is passed over in run(),
    // so the edit counts once.
    if (bool(sNext) != bool(bNext) || (sNext && sNext->key != bNext->key)) {
        if (sNext && !bNext) return endsCancelled(m_shop, s) ? RecordChange::cancelledSince : RecordChange::editedSince;
        if (bNext && !sNext) return endsCancelled(m_backup, b) ? RecordChange::cancelledInBackup : RecordChange::editedInBackup;
        // Both sides have a next version, but not the same one, so neither edit came simply before
        // the other.
        return RecordChange::details;
    }
    if ((s.flags & kRecordVoid) != (b.flags & kRecordVoid)) return s.flags & kRecordVoid ? RecordChange::cancelledSince : RecordChange::cancelledInBackup;
    if ((s.flags & kRecordDeleted) != (b.flags & kRecordDeleted))
        return s.flags & kRecordDeleted ? RecordChange::deletedSince : RecordChange::deletedInBackup;
    return std::nullopt;
}

std::optional<std::pair<int, RecordKey>> RecordComparison::ownerOf(const Side& side, const BackupRecord& r) const {
    const RecordTableRule& rule = *recordTables().at(r.table).rule;
    if (!rule.entries) return std::nullopt;
    // The refund comes before the links because such an entry may also refer to a bill, which
    // would then be taken for its writer. A return and its refund share a uid, so the entry's own
    // key finds the return.
    if ((r.flags & kRecordReturnEntry) && rule.returnOwner) return std::pair(recordTablePlace(rule.returnOwner), r.key);
    for (quint32 i = r.firstLink; i < r.firstLink + r.linkCount; ++i) {
        const RecordLink& l = side.links[i];
        // Links to customers, suppliers or products are passed over; the first one to a bill or
        // purchase names the writer.
        if (!l.next && recordWritesEntries(l.table)) return std::pair(int(l.table), l.key);
    }
    return std::nullopt;
}

// A document on one side only differs by that alone. One found on neither side does not differ, so
// an entry that refers to it is still counted by itself.
bool RecordComparison::differs(int table, const RecordKey& key) const {
    const BackupRecord* s = m_shop.find(table, key);
    const BackupRecord* b = m_backup.find(table, key);
    if (bool(s) != bool(b)) return true;
    return (s && m_shopDiffers[size_t(m_shop.indexOf(s))]) || (b && m_backupDiffers[size_t(m_backup.indexOf(b))]);
}

void RecordComparison::count(const Side& side, const BackupRecord& r, RecordChange change, RestoreDifference& out) {
    // Whether the document differs is not yet known here, as its table may come later in the walk:
    // credit_entries rows can be owned by returns. The entry therefore waits in m_owned.
    if (const auto owner = ownerOf(side, r)) {
        m_owned.push_back({recordKindOf(r.table), change, owner->first, owner->second});
        return;
    }
    ++out.at(recordKindOf(r.table), change);
}

RestoreDifference RecordComparison::run() {
    RestoreDifference out;
    m_shopDiffers.assign(m_shop.records.size(), false);
    m_backupDiffers.assign(m_backup.records.size(), false);
    const auto& a = m_shop.records;
    const auto& b = m_backup.records;
    const auto before = [](const BackupRecord& x, const BackupRecord& y) { return std::tie(x.table, x.key) < std::tie(y.table, y.key); };
    // A deleted customer kept for sync and found on one side only is no news to the shopkeeper and
    // is not counted. Products have no tombstone rule, so a deleted product on one side only does
    // count.
    const auto gone = [](const BackupRecord& r) { return (r.flags & kRecordDeleted) && recordTables().at(r.table).rule->tombstone; };
    size_t i = 0, j = 0;
    // A merge of two lists in the same order: the smaller front record has no partner on the other
    // side, and equal ones are compared.
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && before(a[i], b[j]))) {
            // On this computer only.
            const BackupRecord& s = a[i];
            // Marked even if the record is passed over below, so that the entries of a bill's
            // newer version are not counted by themselves either.
            m_shopDiffers[i++] = true;
            if (gone(s) || m_shop.replacesAnother(s)) continue;
            count(m_shop, s, RecordChange::takenAway, out);
        } else if (i == a.size() || before(b[j], a[i])) {
            const BackupRecord& r = b[j];
            m_backupDiffers[j++] = true;
            if (gone(r) || m_backup.replacesAnother(r)) continue;
            count(m_backup, r, RecordChange::broughtBack, out);
        } else {
            const BackupRecord& s = a[i];
            const BackupRecord& r = b[j];
            // One change of a kind that tells how the record went (edited, cancelled, deleted),
            // else the fields that differ: the prices or payments told apart.
            std::optional<RecordChange> change = changeOf(s, r), aside;
            // Fields are looked at only when nothing weightier happened, and not between two
            // tombstones. Both results may be set: a product whose price and name changed counts
            // under prices and under details.
            if (!change && !(gone(s) && gone(r))) {
                if (s.aside != r.aside) aside = recordKindOf(s.table) == RecordKind::bill ? RecordChange::payments : RecordChange::prices;
                if (s.main != r.main || s.lines != r.lines || !linksSame(s, r)) change = RecordChange::details;
            }
            m_shopDiffers[i++] = m_backupDiffers[j++] = change || aside;
            // Matched records use the shop's copy to find their owner.
            if (change) count(m_shop, s, *change, out);
            if (aside) count(m_shop, s, *aside, out);
        }
    }
    // Now that every record is marked, entries whose document differs are left out. A bill on
    // credit that the backup lacks is told as 1 bill, not as 1 bill and 1 khata entry; an entry
    // that changed while its bill stayed the same is counted.
    for (const Owned& o : m_owned)
        if (!differs(o.table, o.key)) ++out.at(o.kind, o.change);
    return out;
}

}  // namespace

// finish() must have run on both, as the walk and the lookups need sorted records. The first
// argument is the state a restore would replace; swapping the two would turn "takes away" into
// "brings back".
RestoreDifference BackupRecords::compare(const BackupRecords& shop, const BackupRecords& backup) {
    return RecordComparison(*shop.d, *backup.d).run();
}

namespace {

// A count of a kind's records in words: "1 product", "2 returns to suppliers".
QString recordsInWords(RecordKind kind, int n) {
    // Indexed by the value of RestoreDifference::Kind, so the pairs must stay in the order of that
    // enum, and a new kind needs its pair at the matching place.
    static const std::array<std::pair<const char*, const char*>, RestoreDifference::kindCount> nouns = {{
        {"product", "products"},
        {"customer", "customers"},
        {"supplier", "suppliers"},
        {"category", "categories"},
        {"bill", "bills"},
        {"return", "returns"},
        {"purchase", "purchases"},
        {"return to a supplier", "returns to suppliers"},
        {"expense", "expenses"},
        {"khata entry", "khata entries"},
        {"entry in a supplier's account", "entries in suppliers' accounts"},
        {"stock batch", "stock batches"},
        {"change of loyalty points", "changes of loyalty points"},
        {"open table order", "open table orders"},
    }};
    const auto& [one, many] = nouns[size_t(kind)];
    return ZFormat::count(n, QString::fromLatin1(one), QString::fromLatin1(many));
}

// The kinds with records of a change, listed: "3 products and 1 bill"; how many in all.
std::pair<QString, int> recordsListed(const RestoreDifference& d, RecordChange change) {
    QStringList items;
    int total = 0;
    // Kinds with a count of 0 are left out of the list, and the total serves to choose between
    // singular and plural.
    for (int k = 0; k < RestoreDifference::kindCount; ++k)
        if (const int n = d.counts[size_t(k)][size_t(change)]; n > 0) {
            items << recordsInWords(RecordKind(k), n);
            total += n;
        }
    return {ZFormat::listed(items), total};
}

}  // namespace

QString RestoreDifference::told() const {
    QStringList sentences;
    const auto add = [&](RecordChange change, const char* lead, const char* one, const char* many) {
        const auto [listed, total] = recordsListed(*this, change);
        if (total == 0) return;
        // The list stands between lead and ending, and the total over all kinds picks the ending:
        // one bill gives "1 bill edited since goes back to before the edit.", while 1 bill and 1
        // purchase already take the plural.
        QString sentence = QString::fromLatin1(lead) + listed + QString::fromLatin1(total == 1 ? one : many);
        sentence[0] = sentence[0].toUpper();
        sentences << sentence;
    };
    add(RecordChange::takenAway, "It takes away ", " this backup does not have.", " this backup does not have.");
    add(RecordChange::broughtBack, "It brings back ", " this computer does not have.", " this computer does not have.");
    add(RecordChange::editedSince, "", " edited since goes back to before the edit.", " edited since go back to before their edits.");
    add(RecordChange::editedInBackup, "", " edited in the backup takes that edit again.", " edited in the backup take those edits again.");
    add(RecordChange::cancelledSince, "", " cancelled since counts again.", " cancelled since count again.");
    add(RecordChange::cancelledInBackup, "", " cancelled in the backup is cancelled again.", " cancelled in the backup are cancelled again.");
    add(RecordChange::deletedSince, "", " deleted since comes back.", " deleted since come back.");
    add(RecordChange::deletedInBackup, "", " deleted in the backup is deleted again.", " deleted in the backup are deleted again.");
    // Changed fields share one sentence, so their parts are gathered first. Prices of 2 products
    // and details of 1 customer become "The prices of 2 products and the details of 1 customer go
    // back to what they were in the backup."
    QStringList fields;
    if (const int n = at(RecordKind::product, RecordChange::prices)) fields << QStringLiteral("the prices of ") + recordsInWords(RecordKind::product, n);
    if (const int n = at(RecordKind::bill, RecordChange::payments)) fields << QStringLiteral("the payments of ") + recordsInWords(RecordKind::bill, n);
    if (const auto [listed, total] = recordsListed(*this, RecordChange::details); total > 0) fields << QStringLiteral("the details of ") + listed;
    if (!fields.isEmpty()) {
        QString sentence = ZFormat::listed(fields) + QStringLiteral(" go back to what they were in the backup.");
        // The parts begin in lower case because each may also stand in the middle of the list;
        // only the first letter of the finished sentence is raised.
        sentence[0] = sentence[0].toUpper();
        sentences << sentence;
    }
    if (settings) sentences << QStringLiteral("The settings go back to the backup's.");
    // Reached when every count is 0 and settings is not set. Differences that run() passes over,
    // such as a deleted customer kept on one side only, do not prevent this answer.
    if (sentences.isEmpty()) return QStringLiteral("This computer holds the same records and settings as this backup.");
    return sentences.join(u' ');
}
