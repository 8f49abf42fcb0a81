/*
 * Judges the payload of a sync operation against tables that give each field a kind. opShapes()
 * maps an operation type to its tables, and refused() walks them: first the payload's own fields,
 * then its lists of lines and stock moves, then the khata entry. Each level hands down to
 * opObjectRefused() and opFieldRefused(), and the first reason found travels back up as a readable
 * message. Nothing is changed or stored in the operation.
 */
#include "sync/sync_op_checks.h"

#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QHash>
#include <string_view>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {


// Selects the test that opFieldRefused() runs. Only uid and number refuse a null value. A new kind
// needs its own case in that switch, or its values pass untested.
enum class OpKind {
    uid,      // the row's own uid: a reference that must be there
    ref,      // a uid of another row
    figure,   // money, quantities, rates, counters
    flag,     // 0 or 1 (a JSON boolean is taken as one)
    name,     // short text
    note,     // long text
    time,     // ISO-8601 date or date-time
    stamp,    // a master row's own time: ISO-8601, or empty
    number,   // a document number that must be there
};

// The key is a view, not a copy, so it must point at text that lives as long as the tables, as the
// string literals below do.
struct OpField {
    std::string_view key;
    OpKind kind;
};

using OpFields = std::vector<OpField>;

// The fields of a type's payload, and of the entries of its lists ("items", "stock") and
// of its khata entry ("credit").
struct OpShape {
    OpFields fields;
    // An empty table here, as in the two below, means the type has no such part, and refused()
    // skips it. The order of the members matters, because the shapes are written as positional
    // braces.
    OpFields items = {};
    OpFields stock = {};
    OpFields credit = {};
};

// Shared by the deletion types that the first loop in opShapes() registers.
const OpFields kOpDel{{"u", OpKind::uid}, {"r", OpKind::flag}};
const OpFields kOpDocumentVoid{{"u", OpKind::uid}, {"at", OpKind::time}};
// Not part of any shape: refused() applies it by name to sale.add and ret.add. Another type that
// is to carry these totals has to be added to that condition.
const OpFields kOpTotals{{"subtotal", OpKind::figure}, {"discount", OpKind::figure}, {"taxable", OpKind::figure},
                         {"cgst", OpKind::figure},     {"sgst", OpKind::figure},     {"round", OpKind::figure},
                         {"total", OpKind::figure},    {"gst", OpKind::flag},        {"incl", OpKind::flag}};
// One table for customers and suppliers, so a change here affects both cust.put and sup.put.
const OpFields kOpParty{{"u", OpKind::uid},       {"name", OpKind::name},  {"phone", OpKind::name}, {"address", OpKind::note},
                        {"notes", OpKind::note},  {"pl", OpKind::name},    {"gstin", OpKind::name}, {"created", OpKind::stamp}};
// One table for credit.add and supe.add, holding the references of both sides. Those that an entry
// leaves out pass as null.
const OpFields kOpEntry{{"u", OpKind::uid},       {"cust", OpKind::ref},   {"sup", OpKind::ref},   {"sale", OpKind::ref},
                        {"purch", OpKind::ref},   {"type", OpKind::name},  {"amount", OpKind::figure},
                        {"note", OpKind::note},   {"at", OpKind::time}};
// Used for the lines of bills and of returns. A line has no uid of its own, and its "p" is only a
// ref, so a line without a product passes.
const OpFields kOpSoldLine{{"p", OpKind::ref},      {"name", OpKind::name},  {"ml", OpKind::name},    {"price", OpKind::figure},
                           {"qty", OpKind::figure}, {"unit", OpKind::name},  {"gst", OpKind::figure}, {"total", OpKind::figure},
                           {"sd", OpKind::figure},  {"open", OpKind::flag},  {"cost", OpKind::figure}, {"sn", OpKind::note},
                           {"line", OpKind::figure}};
const OpFields kOpBoughtLine{{"p", OpKind::ref},      {"name", OpKind::name},   {"qty", OpKind::figure}, {"unit", OpKind::name},
                             {"cost", OpKind::figure}, {"gst", OpKind::figure}, {"total", OpKind::figure}, {"sd", OpKind::figure},
                             {"line", OpKind::figure}};

// The table is built on the first call and kept for the life of the program. It is never changed
// afterwards, so the iterator that refused() holds into it stays valid.
const QHash<QString, OpShape>& opShapes() {
    static const QHash<QString, OpShape> all = [] {
        QHash<QString, OpShape> m;
        // insert() replaces an existing entry, so a type registered twice keeps only its last
        // shape.
        const auto add = [&m](const char* type, OpShape shape) { m.insert(QString::fromLatin1(type), std::move(shape)); };
        // The outer braces are the OpShape, the next its fields, the inner ones a single field.
        // Parts not written stay empty.
        add(SyncOp::catPut, {{{"u", OpKind::uid}, {"name", OpKind::name}, {"order", OpKind::figure}}});
        for (const char* type : {SyncOp::catDel, SyncOp::custDel, SyncOp::supDel, SyncOp::creditDel, SyncOp::supeDel,
                                 SyncOp::batchDel, SyncOp::loyDel})
            add(type, {kOpDel});
        add(SyncOp::prodPut,
            {{{"u", OpKind::uid},      {"name", OpKind::name},    {"price", OpKind::figure},  {"cost", OpKind::figure},
              {"unit", OpKind::name},  {"cat", OpKind::ref},      {"barcode", OpKind::name},  {"gst", OpKind::figure},
              {"nogst", OpKind::flag}, {"hsn", OpKind::name},   {"track", OpKind::flag},   {"active", OpKind::flag},   {"fav", OpKind::flag},
              {"img", OpKind::note},   {"wp", OpKind::figure},    {"sp", OpKind::figure},     {"wmin", OpKind::figure},
              {"ml", OpKind::name},    {"plu", OpKind::name},     {"exp", OpKind::flag},      {"parent", OpKind::ref},
              {"var", OpKind::name},   {"sn", OpKind::flag},      {"created", OpKind::stamp}, {"updated", OpKind::stamp}}});
        add(SyncOp::stock, {{{"u", OpKind::uid}, {"d", OpKind::figure}, {"void", OpKind::ref}}});
        add(SyncOp::custPut, {kOpParty});
        add(SyncOp::supPut, {kOpParty});
        add(SyncOp::creditAdd, {kOpEntry});
        add(SyncOp::supeAdd, {kOpEntry});
        add(SyncOp::batchPut,
            {{{"u", OpKind::uid},    {"p", OpKind::ref},       {"no", OpKind::name},  {"exp", OpKind::time}, {"qty", OpKind::figure},
              {"in", OpKind::time},  {"purch", OpKind::ref},   {"status", OpKind::name}, {"note", OpKind::note},
              {"at", OpKind::time}}});
        add(SyncOp::loyAdd, {{{"u", OpKind::uid}, {"c", OpKind::ref}, {"s", OpKind::ref}, {"kind", OpKind::name},
                              {"pts", OpKind::figure}, {"note", OpKind::note}, {"at", OpKind::time}}});
        add(SyncOp::expPut, {{{"u", OpKind::uid},    {"on", OpKind::time},      {"cat", OpKind::name},   {"amount", OpKind::figure},
                              {"how", OpKind::name}, {"note", OpKind::note},    {"staff", OpKind::name}, {"status", OpKind::name},
                              {"at", OpKind::time}}});
        // Four parts in order: fields, items, stock, credit. The empty braces hold the place of
        // stock; without them the khata table would be used for stock moves. The khata entry's "u"
        // is a ref, not a uid, so it may be absent.
        add(SyncOp::saleAdd,
            {{{"u", OpKind::uid},     {"no", OpKind::number},    {"dev", OpKind::name},    {"at", OpKind::time},
              {"cust", OpKind::ref},  {"cname", OpKind::name},   {"cphone", OpKind::name}, {"paid", OpKind::figure},
              {"method", OpKind::name}, {"cash", OpKind::figure}, {"upi", OpKind::figure}, {"status", OpKind::name},
              {"note", OpKind::note}, {"pl", OpKind::name},      {"staff", OpKind::name},  {"xc", OpKind::figure},
              {"xr", OpKind::name},   {"cgstin", OpKind::name},  {"tbl", OpKind::name},    {"pe", OpKind::figure},
              {"pu", OpKind::figure}, {"ed", OpKind::time}},
             kOpSoldLine,
             {},
             {{"u", OpKind::ref}, {"amount", OpKind::figure}, {"note", OpKind::note}, {"at", OpKind::time}}});
        // The empty second part stands for items, so that the "p" and "d" table lands in stock.
        add(SyncOp::saleVoid, {{{"u", OpKind::uid}, {"by", OpKind::ref}, {"at", OpKind::time}}, {}, {{"p", OpKind::ref}, {"d", OpKind::figure}}});
        add(SyncOp::salePay, {{{"u", OpKind::uid}, {"amount", OpKind::figure}, {"at", OpKind::time}}});
        for (const char* type : {SyncOp::purchVoid, SyncOp::retVoid, SyncOp::pretVoid}) add(type, {kOpDocumentVoid});
        add(SyncOp::retAdd,
            {{{"u", OpKind::uid},      {"no", OpKind::name},     {"sale", OpKind::ref},    {"bill", OpKind::name},
              {"cust", OpKind::ref},   {"cname", OpKind::name},  {"at", OpKind::time},     {"refund", OpKind::name},
              {"reason", OpKind::note}, {"status", OpKind::name}, {"xs", OpKind::ref},     {"staff", OpKind::name},
              {"dev", OpKind::name},   {"sat", OpKind::time}},
             kOpSoldLine});
        add(SyncOp::purchAdd,
            {{{"u", OpKind::uid},     {"sup", OpKind::ref},     {"sname", OpKind::name},  {"no", OpKind::name},
              {"date", OpKind::time}, {"at", OpKind::time},     {"total", OpKind::figure}, {"paid", OpKind::figure},
              {"method", OpKind::name}, {"note", OpKind::note}, {"status", OpKind::name}, {"dev", OpKind::name}},
             kOpBoughtLine});
        add(SyncOp::pretAdd,
            {{{"u", OpKind::uid},       {"no", OpKind::name},      {"purch", OpKind::ref},   {"pno", OpKind::name},
              {"sup", OpKind::ref},     {"sname", OpKind::name},   {"at", OpKind::time},     {"total", OpKind::figure},
              {"settle", OpKind::name}, {"reason", OpKind::note},  {"status", OpKind::name}, {"staff", OpKind::name},
              {"dev", OpKind::name},    {"pat", OpKind::time}},
             kOpBoughtLine});
        // No field here is a uid or a number, so none of them has to be present.
        add(SyncOp::shopReset, {{{"scope", OpKind::name}, {"at", OpKind::time}, {"by", OpKind::name}}});
        add(SyncOp::shopArchive, {{{"at", OpKind::time}, {"by", OpKind::name}}});
        add(SyncOp::shopArchivePart,
            {{{"at", OpKind::time}, {"by", OpKind::name}, {"part", OpKind::figure}, {"parts", OpKind::figure}}});
        return m;
    }();
    return all;
}

// Why a text field cannot be taken; none when it can.
std::optional<QString> opTextRefused(const Json& v, int maxChars) {
    // A JSON number is taken as text too: a phone sent as 98765 without quotes passes, and only
    // strings are measured.
    if (!v.is_string() && !v.is_number()) return QStringLiteral("is not a text");
    // Measured after conversion to QString, so the limit counts UTF-16 units and not bytes: ten
    // Devanagari letters count as 10, though they take 30 bytes in UTF-8.
    if (v.is_string() && QString::fromStdString(v.get_ref<const std::string&>()).size() > maxChars)
        return QStringLiteral("is too long");
    return std::nullopt;
}

// Returns only the second half of a message, such as "is too long"; opObjectRefused() puts the
// place and the key before it.
std::optional<QString> opFieldRefused(const Json& v, OpKind kind) {
    // Comes before the switch, so the cases below can assume a value. An optional field left out
    // is accepted here whatever its kind.
    if (v.is_null()) {
        if (kind == OpKind::uid || kind == OpKind::number) return QStringLiteral("is missing");
        return std::nullopt;
    }
    switch (kind) {
    case OpKind::figure:
        // A JSON boolean is not a number here, so true is refused as a figure although a flag
        // takes it.
        if (!v.is_number()) return QStringLiteral("is not a number");
        if (!InputLimits::saneFigure(v.get<double>())) return QStringLiteral("is out of range");
        return std::nullopt;
    case OpKind::flag:
        if (!v.is_number() && !v.is_boolean()) return QStringLiteral("is not a number");
        return std::nullopt;
    case OpKind::name: return opTextRefused(v, InputLimits::maxNameChars);
    case OpKind::note: return opTextRefused(v, InputLimits::maxNoteChars);
    case OpKind::uid:
    case OpKind::ref:
        if (!v.is_string()) return QStringLiteral("is not a text");
        // Counted in UTF-8 bytes, unlike names and notes. For plain ASCII ids, such as the 32 hex
        // digits of newSyncUid(), the two counts are the same.
        if (v.get_ref<const std::string&>().size() > std::size_t(InputLimits::maxRefChars)) return QStringLiteral("is too long");
        // An empty ref passes, but a row cannot be without its own uid.
        if (kind == OpKind::uid && v.get_ref<const std::string&>().empty()) return QStringLiteral("is missing");
        return std::nullopt;
    case OpKind::number:
        // The kind and length are tested first, so that the blank test below works on a text or a
        // number.
        if (std::optional<QString> why = opTextRefused(v, InputLimits::maxNameChars)) return why;
        // Trimmed first, so a document number made only of spaces counts as missing.
        if (JsonRead::text(v).trimmed().isEmpty()) return QStringLiteral("is missing");
        return std::nullopt;
    case OpKind::time:
    case OpKind::stamp:
        // An empty or unreadable time would sort before every cut-off and hide the record.
        if (!v.is_string()) return QStringLiteral("is not a date");
        // Tested before the parse, so a master row with an empty time passes, while an empty time
        // field goes on to parseIso().
        if (kind == OpKind::stamp && v.get_ref<const std::string&>().empty()) return std::nullopt;
        if (!parseIso(QString::fromStdString(v.get_ref<const std::string&>()))) return QStringLiteral("is not a date");
        return std::nullopt;
    }
    return std::nullopt;
}

// Stops at the first refused field in table order. With where "items 2: ", the key "price" and the
// reason "is not a number", the result is "items 2: price is not a number". Keys of the object
// that the table does not name are not looked at.
std::optional<QString> opObjectRefused(const Json& obj, const OpFields& fields, const QString& where) {
    for (const OpField& f : fields)
        if (std::optional<QString> why = opFieldRefused(JsonRead::field(obj, f.key), f.kind))
            return where + QString::fromLatin1(f.key.data(), qsizetype(f.key.size())) + QLatin1Char(' ') + *why;
    return std::nullopt;
}

// A list of objects, each with its fields; an absent or null list passes.
std::optional<QString> opListRefused(const Json& p, const char* key, const OpFields& fields) {
    const Json& list = JsonRead::field(p, key);
    if (list.is_null()) return std::nullopt;
    const QString name = QString::fromLatin1(key);
    if (!list.is_array()) return name + QStringLiteral(" is not a list");
    // Raised before use, so entries are counted from 1 in messages.
    int n = 0;
    for (const Json& e : list) {
        ++n;
        const QString where = QStringLiteral("%1 %2: ").arg(name).arg(n);
        // A bare value such as 5 is refused here, before any field is looked up in it.
        if (!e.is_object()) return where + QStringLiteral("not an entry");
        if (std::optional<QString> why = opObjectRefused(e, fields, where)) return why;
    }
    return std::nullopt;
}

}  // namespace

// The order of the checks decides which reason is reported when several parts are wrong: own
// fields, totals, items, stock, credit.
std::optional<QString> SyncOpChecks::refused(const SyncOp& op) {
    const auto shape = opShapes().constFind(op.t);
    // A type without a shape passes, as "shop.put" must, since it is judged elsewhere. A new type
    // is checked only once it has its add() in opShapes().
    if (shape == opShapes().constEnd()) return std::nullopt;
    const Json& p = op.p;
    if (std::optional<QString> why = opObjectRefused(p, shape->fields, QString())) return why;
    if (op.t == QLatin1String(SyncOp::saleAdd) || op.t == QLatin1String(SyncOp::retAdd))
        if (std::optional<QString> why = opObjectRefused(p, kOpTotals, QString())) return why;
    // For a type with no items table, an "items" key in the payload is left alone, like other
    // unknown fields.
    if (!shape->items.empty())
        if (std::optional<QString> why = opListRefused(p, "items", shape->items)) return why;
    if (!shape->stock.empty())
        if (std::optional<QString> why = opListRefused(p, "stock", shape->stock)) return why;
    if (!shape->credit.empty()) {
        const Json& credit = JsonRead::field(p, "credit");
        // A sale without a khata entry has null here and passes; a list or a text in its place is
        // refused.
        if (!credit.is_null() && !credit.is_object()) return QStringLiteral("credit is not an entry");
        if (credit.is_object())
            if (std::optional<QString> why = opObjectRefused(credit, shape->credit, QStringLiteral("credit: "))) return why;
    }
    return std::nullopt;
}
