/*
 * Builds the JSON payloads of sync operations and translates between row ids and the uids that
 * payloads use in their place. A row payload comes from a list of Field entries: the row is read
 * by id, its plain columns go through value() and its references through uidOf(). Documents add
 * their lines under "items"; a sale assembles these itself because some of its keys depend on the
 * row. The payloads towards the end are made from their arguments alone and read no table. Nothing
 * here writes to the database, and the same short key can mean different things in different
 * payloads.
 */
#include "data/journal/sync_rows.h"

#include "data/db/executor.h"

#include <initializer_list>
#include <stdexcept>

using Json = SyncRows::Json;

namespace {

// One payload key: the column it copies, or, with refTable, the column whose row id
// becomes the uid of that table's row.
struct Field {
    const char* key;
    const char* column;
    // When set, it must be one of SyncRows::tables(), or building the payload throws.
    const char* refTable = nullptr;
};

using Fields = std::initializer_list<Field>;

// nlohmann's JSON strings hold UTF-8 bytes, so every QString passes through here on its way into a
// payload.
std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// A null reference, a row that is not there and a row without a uid all give JSON null, so the key
// stays in the payload but the reader cannot tell these cases apart.
Json uidJson(Executor& ex, const char* table, const SqlValue& id) {
    const auto uid = SyncRows::uidOf(ex, QString::fromLatin1(table), id);
    return uid ? Json(utf8(*uid)) : Json(nullptr);
}

// The keys come out in the order of the list, because ordered_json keeps the order of insertion.
// Calling it again on the same object appends further keys, which is how sale() adds its optional
// ones.
void addFields(Executor& ex, Json& out, const Row& row, Fields fields) {
    for (const Field& f : fields) {
        const SqlValue& v = row[QLatin1StringView(f.column)];
        // Each reference costs a query of its own, so a document with 10 lines that name a product
        // runs 10 lookups for them.
        out[f.key] = f.refTable ? uidJson(ex, f.refTable, v) : SyncRows::value(v);
    }
}

Json fromRow(Executor& ex, const Row& row, Fields fields) {
    Json out = Json::object();
    addFields(ex, out, row, fields);
    return out;
}

// The row of a table (a name fixed in code) with that id.
std::optional<Row> rowOf(Executor& ex, const char* table, qint64 id) {
    // SQL cannot bind a table name as a parameter, so the name is put into the text and only the
    // id is bound.
    return ex.queryFirst(QStringLiteral("SELECT * FROM %1 WHERE id = ? LIMIT 1").arg(QLatin1String(table)), {id});
}

// The lines of a document in the order they were written.
Rows linesOf(Executor& ex, const char* table, const char* parentColumn, qint64 id) {
    // A return names the line it takes back by its position among the document's lines, so this
    // order must not change.
    return ex.query(QStringLiteral("SELECT * FROM %1 WHERE %2 = ? ORDER BY id")
                        .arg(QLatin1String(table), QLatin1String(parentColumn)),
                    {id});
}

// A plain row payload: none when the row is missing.
SyncRows::Payload plain(Executor& ex, const char* table, qint64 id, Fields fields) {
    const auto row = rowOf(ex, table, id);
    // No payload at all, rather than an empty one, tells the caller that there is no such row.
    if (!row) return std::nullopt;
    return fromRow(ex, *row, fields);
}

// A document with its lines under "items".
SyncRows::Payload document(Executor& ex, const char* table, qint64 id, Fields header, const char* lineTable,
                           const char* parentColumn, Fields line) {
    const auto row = rowOf(ex, table, id);
    if (!row) return std::nullopt;
    Json out = fromRow(ex, *row, header);
    // Starts as an array so that a document without lines still carries "items", as [].
    Json items = Json::array();
    for (const Row& r : linesOf(ex, lineTable, parentColumn, id)) items.push_back(fromRow(ex, r, line));
    out["items"] = std::move(items);
    return out;
}

// Null and 0 count alike as nothing to send; a negative amount counts as something.
bool nonZero(const SqlValue& v) { return !v.isNull() && v.toReal() != 0.0; }
// The type is tested first because textIf() is dereferenced. A number in the column is not text
// and answers false.
bool nonEmptyText(const SqlValue& v) { return v.isText() && !v.textIf()->isEmpty(); }

// Only names from the fixed list get past this point, which matters because the callers put the
// result straight into SQL text. The reference returned is to the list's own string, which lives
// as long as the program, and not to the argument.
const QString& checkedTable(const QString& table) {
    const QStringList& all = SyncRows::tables();
    const qsizetype i = all.indexOf(table);
    if (i < 0) throw std::invalid_argument("not a synchronised table: " + utf8(table));
    return all.at(i);
}

}  // namespace

// Keeps the stored type: a flag held as the integer 1 is sent as 1, not as true, and a real stays
// a real. A blob is sent as text, since JSON has no type for bytes.
Json SyncRows::value(const SqlValue& v) {
    switch (v.type()) {
    case SqlValue::Type::integer: return *v.intIf();
    case SqlValue::Type::real: return *v.realIf();
    case SqlValue::Type::text:
    case SqlValue::Type::blob: return utf8(v.toText());
    case SqlValue::Type::null: break;
    }
    return nullptr;
}

// The tables whose rows can be looked up by uid. Line tables such as "sale_items" are not among
// them: their rows travel inside their document and are not referred to by uid. A table has to be
// added here before a Field may name it as refTable.
const QStringList& SyncRows::tables() {
    static const QStringList list{
        QStringLiteral("categories"),    QStringLiteral("products"),         QStringLiteral("customers"),
        QStringLiteral("sales"),         QStringLiteral("credit_entries"),   QStringLiteral("suppliers"),
        QStringLiteral("purchases"),     QStringLiteral("supplier_entries"), QStringLiteral("returns"),
        QStringLiteral("purchase_returns"), QStringLiteral("stock_batches"), QStringLiteral("expenses"),
        QStringLiteral("loyalty_entries"),
    };
    return list;
}

// Answers nothing both when the row is missing and when it has no uid yet. Throws
// std::invalid_argument for a table outside tables().
std::optional<QString> SyncRows::uidOf(Executor& ex, const QString& table, qint64 id) {
    const QString& t = checkedTable(table);
    const SqlValue uid = ex.scalar(QStringLiteral("SELECT uid FROM %1 WHERE id = ? LIMIT 1").arg(t), {id});
    if (uid.isNull()) return std::nullopt;
    return uid.toText();
}

std::optional<QString> SyncRows::uidOf(Executor& ex, const QString& table, std::optional<qint64> id) {
    if (!id) {
        // The result is not needed; the call is there so that a wrong table name throws even when
        // there is no id to look up.
        checkedTable(table);
        return std::nullopt;
    }
    return uidOf(ex, table, *id);
}

// Lets a column's value be passed as it was read. Null takes the overload for an optional id, so
// the table name is checked on that path too.
std::optional<QString> SyncRows::uidOf(Executor& ex, const QString& table, const SqlValue& id) {
    if (id.isNull()) return uidOf(ex, table, std::nullopt);
    return uidOf(ex, table, id.toInt());
}

// The reverse of uidOf(), for finding the local row that a payload's uid names. A missing or empty
// uid answers nothing without a query, so a row whose uid is an empty text is never matched by
// one.
std::optional<qint64> SyncRows::idOf(Executor& ex, const QString& table, const std::optional<QString>& uid) {
    const QString& t = checkedTable(table);
    if (!uid || uid->isEmpty()) return std::nullopt;
    const SqlValue id = ex.scalar(QStringLiteral("SELECT id FROM %1 WHERE uid = ? LIMIT 1").arg(t), {*uid});
    if (id.isNull()) return std::nullopt;
    return id.toInt();
}

SyncRows::Payload SyncRows::category(Executor& ex, qint64 id) {
    return plain(ex, "categories", id, {{"u", "uid"}, {"name", "name"}, {"order", "sort_order"}});
}

// Carries no stock quantity: changes of stock are sent as differences, by stock() and by the "sd"
// of document lines. "cat" and "parent" are uids, the latter of another row in this same table,
// and are null for a product without a category or parent.
SyncRows::Payload SyncRows::product(Executor& ex, qint64 id) {
    return plain(ex, "products", id,
                 {{"u", "uid"},
                  {"name", "name"},
                  {"price", "price"},
                  {"cost", "cost"},
                  {"unit", "unit"},
                  {"cat", "category_id", "categories"},
                  {"barcode", "barcode"},
                  {"gst", "gst_rate"},
                  {"nogst", "no_gst"},
                  {"hsn", "hsn"},
                  {"track", "track_stock"},
                  {"active", "is_active"},
                  {"fav", "is_favourite"},
                  {"img", "image_path"},
                  {"wp", "wholesale_price"},
                  {"sp", "special_price"},
                  {"wmin", "wholesale_min_qty"},
                  {"ml", "name_ml"},
                  {"plu", "scale_code"},
                  {"exp", "track_expiry"},
                  {"parent", "parent_id", "products"},
                  {"var", "variant"},
                  {"sn", "track_serial"},
                  {"created", "created_at"},
                  {"updated", "updated_at"}});
}

// Holds only the customer's own details. Credit and loyalty entries are rows with payloads of
// their own, which point back here by uid.
SyncRows::Payload SyncRows::customer(Executor& ex, qint64 id) {
    return plain(ex, "customers", id,
                 {{"u", "uid"},
                  {"name", "name"},
                  {"phone", "phone"},
                  {"address", "address"},
                  {"notes", "notes"},
                  {"pl", "price_list"},
                  {"gstin", "gstin"},
                  {"created", "created_at"}});
}

// The keys of a customer without "pl", in a slightly different order.
SyncRows::Payload SyncRows::supplier(Executor& ex, qint64 id) {
    return plain(ex, "suppliers", id,
                 {{"u", "uid"},
                  {"name", "name"},
                  {"phone", "phone"},
                  {"gstin", "gstin"},
                  {"address", "address"},
                  {"notes", "notes"},
                  {"created", "created_at"}});
}

// "cust" and "sale" are uids; "sale" is null for an entry that belongs to no bill. The entry that
// goes with a new bill can also travel inside the bill's payload, see sale().
SyncRows::Payload SyncRows::credit(Executor& ex, qint64 id) {
    return plain(ex, "credit_entries", id,
                 {{"u", "uid"},
                  {"cust", "customer_id", "customers"},
                  {"sale", "sale_id", "sales"},
                  {"type", "type"},
                  {"amount", "amount"},
                  {"note", "note"},
                  {"at", "created_at"}});
}

// The supplier's side of credit(), with "sup" and "purch" as its references.
SyncRows::Payload SyncRows::supplierEntry(Executor& ex, qint64 id) {
    return plain(ex, "supplier_entries", id,
                 {{"u", "uid"},
                  {"sup", "supplier_id", "suppliers"},
                  {"purch", "purchase_id", "purchases"},
                  {"type", "type"},
                  {"amount", "amount"},
                  {"note", "note"},
                  {"at", "created_at"}});
}

// "exp" is the expiry itself here, whereas in a product it is the flag that turns expiry tracking
// on. Likewise "p" is the product's uid, as in document lines.
SyncRows::Payload SyncRows::batch(Executor& ex, qint64 id) {
    return plain(ex, "stock_batches", id,
                 {{"u", "uid"},
                  {"p", "product_id", "products"},
                  {"no", "batch_no"},
                  {"exp", "expiry"},
                  {"qty", "qty"},
                  {"in", "received_at"},
                  {"purch", "purchase_id", "purchases"},
                  {"status", "status"},
                  {"note", "note"},
                  {"at", "created_at"}});
}

// Uses "c" and "s" for the customer and the bill where credit() uses "cust" and "sale", so the two
// kinds of entry cannot share one reader.
SyncRows::Payload SyncRows::loyalty(Executor& ex, qint64 id) {
    return plain(ex, "loyalty_entries", id,
                 {{"u", "uid"},
                  {"c", "customer_id", "customers"},
                  {"s", "sale_id", "sales"},
                  {"kind", "kind"},
                  {"pts", "points"},
                  {"note", "note"},
                  {"at", "created_at"}});
}

// "cat" is the category's text as stored, not a uid as in a product. The row refers to no other
// table, so no lookups are made.
SyncRows::Payload SyncRows::expense(Executor& ex, qint64 id) {
    return plain(ex, "expenses", id,
                 {{"u", "uid"},
                  {"on", "spent_on"},
                  {"cat", "category"},
                  {"amount", "amount"},
                  {"how", "method"},
                  {"note", "note"},
                  {"staff", "staff"},
                  {"status", "status"},
                  {"at", "created_at"}});
}

// "gst" is the bill-wide flag in the header but the rate in a line. Two keys refer to sales:
// "sale" is the bill returned from, "xs" the bill of the exchange.
SyncRows::Payload SyncRows::saleReturn(Executor& ex, qint64 id) {
    // "line" is the returned bill line's 0-based position among the bill's lines, as stored.
    Payload out = document(ex, "returns", id,
                    {{"u", "uid"},
                     {"no", "return_no"},
                     {"sale", "sale_id", "sales"},
                     {"bill", "bill_no"},
                     {"cust", "customer_id", "customers"},
                     {"cname", "customer_name"},
                     {"at", "created_at"},
                     {"subtotal", "subtotal"},
                     {"discount", "discount"},
                     {"taxable", "taxable_amount"},
                     {"cgst", "tax_cgst"},
                     {"sgst", "tax_sgst"},
                     {"round", "round_off"},
                     {"total", "total"},
                     {"refund", "refund_method"},
                     {"reason", "reason"},
                     {"gst", "gst_applied"},
                     {"incl", "prices_include_tax"},
                     {"status", "status"},
                     {"xs", "exchange_sale_id", "sales"},
                     {"staff", "staff"},
                     {"dev", "device_id"}},
                    "return_items", "return_id",
                    {{"line", "sale_line"},
                     {"p", "product_id", "products"},
                     {"name", "name"},
                     {"ml", "name_ml"},
                     {"price", "unit_price"},
                     {"qty", "qty"},
                     {"unit", "unit"},
                     {"gst", "gst_rate"},
                     {"total", "line_total"},
                     {"sd", "stock_delta"}});
    // "sat", the bill's own time: a device where a shop reset removed the bill keeps the
    // return without it rather than wait for a bill that never comes.
    if (out && !(*out)["sale"].is_null()) {
        // The time is read through the return's own row, as the payload holds the bill's uid and
        // not its row id.
        const SqlValue at = ex.scalar(
            QStringLiteral("SELECT s.created_at FROM returns r JOIN sales s ON s.id = r.sale_id WHERE r.id = ?"), {id});
        // Left out rather than sent as null when the bill has no time.
        if (!at.isNull()) (*out)["sat"] = value(at);
    }
    return out;
}

// A line's "sd" is copied as stored, so a null stays null here, while sale() turns it into 0.
SyncRows::Payload SyncRows::purchase(Executor& ex, qint64 id) {
    return document(ex, "purchases", id,
                    {{"u", "uid"},
                     {"sup", "supplier_id", "suppliers"},
                     {"sname", "supplier_name"},
                     {"no", "bill_no"},
                     {"date", "bill_date"},
                     {"at", "created_at"},
                     {"total", "total"},
                     {"paid", "paid_amount"},
                     {"method", "payment_method"},
                     {"note", "note"},
                     {"status", "status"},
                     {"dev", "device_id"}},
                    "purchase_items", "purchase_id",
                    {{"p", "product_id", "products"},
                     {"name", "name"},
                     {"qty", "qty"},
                     {"unit", "unit"},
                     {"cost", "cost"},
                     {"gst", "gst_rate"},
                     {"total", "line_total"},
                     {"sd", "stock_delta"}});
}

// "pno" and "sname" are copies kept in the return's row, so they are still sent when "purch" or
// "sup" comes out as null.
SyncRows::Payload SyncRows::purchaseReturn(Executor& ex, qint64 id) {
    // "line" is the returned purchase line's 0-based position, as stored.
    Payload out = document(ex, "purchase_returns", id,
                    {{"u", "uid"},
                     {"no", "return_no"},
                     {"purch", "purchase_id", "purchases"},
                     {"pno", "purchase_bill_no"},
                     {"sup", "supplier_id", "suppliers"},
                     {"sname", "supplier_name"},
                     {"at", "created_at"},
                     {"total", "total"},
                     {"settle", "settle"},
                     {"reason", "reason"},
                     {"status", "status"},
                     {"staff", "staff"},
                     {"dev", "device_id"}},
                    "purchase_return_items", "purchase_return_id",
                    {{"line", "purchase_line"},
                     {"p", "product_id", "products"},
                     {"name", "name"},
                     {"qty", "qty"},
                     {"unit", "unit"},
                     {"cost", "cost"},
                     {"total", "line_total"},
                     {"sd", "stock_delta"}});
    // "pat", the purchase's own time, as "sat" of a sale return.
    if (out && !(*out)["purch"].is_null()) {
        // Skipped when "purch" is null, since there is then no purchase to take a time from.
        const SqlValue at = ex.scalar(QStringLiteral("SELECT p.created_at FROM purchase_returns r JOIN purchases p ON "
                                                     "p.id = r.purchase_id WHERE r.id = ?"),
                                      {id});
        if (!at.isNull()) (*out)["pat"] = value(at);
    }
    return out;
}

// Does not use document(), because both the header and the lines have keys that are present only
// for some rows, and a credit entry may be nested in it. Without withCredit the "credit" key is
// still there, as null.
SyncRows::Payload SyncRows::sale(Executor& ex, qint64 id, bool withCredit) {
    const auto row = rowOf(ex, "sales", id);
    if (!row) return std::nullopt;
    const Row& s = *row;
    Json out = fromRow(ex, s,
                       {{"u", "uid"},
                        {"no", "bill_no"},
                        {"dev", "device_id"},
                        {"at", "created_at"},
                        {"cust", "customer_id", "customers"},
                        {"cname", "customer_name"},
                        {"cphone", "customer_phone"},
                        {"subtotal", "subtotal"},
                        {"discount", "discount"},
                        {"taxable", "taxable_amount"},
                        {"cgst", "tax_cgst"},
                        {"sgst", "tax_sgst"},
                        {"round", "round_off"},
                        {"total", "total"},
                        {"paid", "paid_amount"},
                        {"method", "payment_method"},
                        {"cash", "cash_amount"},
                        {"upi", "upi_amount"},
                        {"status", "status"},
                        {"note", "note"},
                        {"gst", "gst_applied"},
                        {"incl", "prices_include_tax"},
                        {"pl", "price_list"},
                        {"staff", "staff"}});
    // From here to "ed" a key is sent only when it says something, so a reader must take its
    // absence as zero, empty or not edited. "xr" follows "xc" and is sent even when empty: with a
    // credit of 50 both appear, with 0 neither does.
    if (nonZero(s["exchange_credit"])) addFields(ex, out, s, {{"xc", "exchange_credit"}, {"xr", "exchange_ref"}});
    if (nonEmptyText(s["customer_gstin"])) addFields(ex, out, s, {{"cgstin", "customer_gstin"}});
    if (nonEmptyText(s["table_label"])) addFields(ex, out, s, {{"tbl", "table_label"}});
    if (nonZero(s["points_earned"])) addFields(ex, out, s, {{"pe", "points_earned"}});
    if (nonZero(s["points_used"])) addFields(ex, out, s, {{"pu", "points_used"}});
    // Tests for null alone: whatever the column holds otherwise is sent, even an empty text.
    if (!s["edited_at"].isNull()) addFields(ex, out, s, {{"ed", "edited_at"}});

    Json items = Json::array();
    for (const Row& r : linesOf(ex, "sale_items", "sale_id", id)) {
        Json line = fromRow(ex, r,
                            {{"p", "product_id", "products"},
                             {"name", "name"},
                             {"price", "unit_price"},
                             {"qty", "qty"},
                             {"unit", "unit"},
                             {"gst", "gst_rate"},
                             {"total", "line_total"},
                             {"open", "is_open_item"}});
        // Lines written before stock changes were recorded have none: nothing moved.
        const SqlValue& sd = r["stock_delta"];
        // Written as 0.0 so that the number stays a real in the JSON, like a measured stock
        // change.
        line["sd"] = sd.isNull() ? Json(0.0) : value(sd);
        // Added apart from the list above so that "ml" comes after "sd". It is sent even when
        // null, unlike the two keys that follow.
        addFields(ex, line, r, {{"ml", "name_ml"}});
        // A cost of 0 is sent, because only null means that no cost was recorded; nonZero() would
        // lose that difference.
        if (!r["cost"].isNull()) addFields(ex, line, r, {{"cost", "cost"}});
        if (nonEmptyText(r["serials"])) addFields(ex, line, r, {{"sn", "serials"}});
        items.push_back(std::move(line));
    }
    out["items"] = std::move(items);

    Json credit = nullptr;
    if (withCredit) {
        // Takes the earliest entry of type 'credit' when the bill has several. The type is fixed
        // by the query, so the nested object has no "type", and it has no "cust" or "sale" either,
        // as it sits inside the bill that names them.
        const auto entry = ex.queryFirst(
            QStringLiteral("SELECT uid, amount, note, created_at FROM credit_entries "
                           "WHERE sale_id = ? AND type = 'credit' ORDER BY id LIMIT 1"),
            {id});
        if (entry)
            credit = fromRow(ex, *entry, {{"u", "uid"}, {"amount", "amount"}, {"note", "note"}, {"at", "created_at"}});
    }
    // Set in each case, so null covers both a bill without such an entry and a caller that did not
    // ask for it.
    out["credit"] = std::move(credit);
    return out;
}

// "r" appears only for a row removed by a reset, as true; a plain deletion is just {"u": uid}. The
// pair in double braces makes an object, since nlohmann reads a list of pairs that start with a
// text as keys and values.
Json SyncRows::del(const QString& uid, bool byReset) {
    Json out{{"u", utf8(uid)}};
    if (byReset) out["r"] = true;
    return out;
}

// d is the change and not the new quantity, so operations from several devices add up: -2 and +5
// give +3 in either order. "void" is left out when voidOf is empty.
Json SyncRows::stock(const QString& productUid, double d, const QString& voidOf) {
    Json out{{"u", utf8(productUid)}, {"d", d}};
    if (!voidOf.isEmpty()) out["void"] = utf8(voidOf);
    return out;
}

namespace {

// Keeps the order and any repeats of the list: two moves of one product stay two entries. An empty
// list gives [].
Json stockMoves(const QList<SyncStockMove>& stock) {
    Json moves = Json::array();
    for (const SyncStockMove& m : stock) moves.push_back(Json{{"p", utf8(m.productUid)}, {"d", m.d}});
    return moves;
}

}  // namespace

// The cancellation of a document without a list of stock moves, unlike saleVoid(). An empty at
// leaves the key out, so a reader must manage without a time.
Json SyncRows::documentVoid(const QString& uid, const QString& at) {
    Json out{{"u", utf8(uid)}};
    if (!at.isEmpty()) out["at"] = utf8(at);
    return out;
}

// "stock" is present even when nothing moved. "by" depends on whether the optional holds a value,
// not on its text, so an empty uid would still be sent; pass std::nullopt when no other version
// replaces the bill.
Json SyncRows::saleVoid(const QString& uid, const QList<SyncStockMove>& stock, const std::optional<QString>& by,
                        const QString& at) {
    Json out = Json{{"u", utf8(uid)}, {"stock", stockMoves(stock)}};
    if (by) out["by"] = utf8(*by);
    if (!at.isEmpty()) out["at"] = utf8(at);
    return out;
}

// The amount is sent as given, with no check of its sign or of what the bill still owes; that is
// left to the caller.
Json SyncRows::salePay(const QString& uid, double amount, const QString& at) {
    Json out{{"u", utf8(uid)}, {"amount", amount}};
    if (!at.isEmpty()) out["at"] = utf8(at);
    return out;
}

// All three keys are always written, even when empty, unlike the optional "at" of the
// cancellations above.
Json SyncRows::shopReset(const QString& scope, const QString& at, const QString& by) {
    return Json{{"scope", utf8(scope)}, {"at", utf8(at)}, {"by", utf8(by)}};
}

Json SyncRows::shopArchive(const QString& at, const QString& by, const Json& picks) {
    Json out{{"at", utf8(at)}, {"by", utf8(by)}};
    // Only a null Json leaves the key out; an empty object or array is still sent as "picks".
    if (!picks.is_null()) out["picks"] = picks;
    return out;
}

// The bytes go into the JSON string as they are. nlohmann's dump() throws by default on text that
// is not valid UTF-8, so packed has to be in a text form already. The numbers are written as
// given, without checking that part fits within parts.
Json SyncRows::shopArchivePart(const QString& at, const QString& by, int part, int parts, const QByteArray& packed) {
    return Json{{"at", utf8(at)}, {"by", utf8(by)}, {"part", part}, {"parts", parts}, {"z", packed.toStdString()}};
}
