#include "sync/sync_replay_applier.h"

#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_meta_keys.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/repositories/archive_repository.h"
#include "sync/sync_engine.h"
#include "sync/sync_op_checks.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QHash>
#include <QtDebug>
#include <limits>

namespace {

using Json = nlohmann::ordered_json;

enum class ReplayType {
    catPut, catDel, prodPut, stock, custPut, custDel, saleAdd, saleVoid, salePay, creditAdd,
    creditDel, shopPut, supPut, supDel, purchAdd, purchVoid, supeAdd, supeDel, retAdd, retVoid,
    pretAdd, pretVoid, batchPut, batchDel, expPut, loyAdd, loyDel, shopReset, shopArchive, shopArchivePart,
};

// The types in the order of SyncOp::all, which ReplayType follows.
const QHash<QString, ReplayType>& replayTypes() {
    static const QHash<QString, ReplayType> types = [] {
        QHash<QString, ReplayType> out;
        for (std::size_t i = 0; i < SyncOp::all.size(); ++i)
            out.insert(QString::fromLatin1(SyncOp::all[i].data(), qsizetype(SyncOp::all[i].size())), ReplayType(i));
        return out;
    }();
    return types;
}
static_assert(SyncOp::all.size() == std::size_t(ReplayType::shopArchivePart) + 1);

const Json& replayField(const Json& p, const char* key) { return JsonRead::field(p, key); }

// A payload value as SQLite keeps it: bools as 0 or 1; null for null, lists and objects.
SqlValue replayValue(const Json& v) {
    switch (v.type()) {
    case Json::value_t::boolean: return qint64(v.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer: return v.get<qint64>();
    case Json::value_t::number_unsigned: {
        const quint64 u = v.get<quint64>();
        if (u > quint64(std::numeric_limits<qint64>::max())) return double(u);
        return qint64(u);
    }
    case Json::value_t::number_float: return v.get<double>();
    case Json::value_t::string: return QString::fromStdString(v.get_ref<const std::string&>());
    default: return {};
    }
}

SqlValue replayValue(const Json& p, const char* key) { return replayValue(replayField(p, key)); }

// The value under key, or the fallback when it is absent, null or not a plain value.
SqlValue replayOr(const Json& p, const char* key, SqlValue fallback) {
    SqlValue v = replayValue(p, key);
    return v.isNull() ? std::move(fallback) : v;
}

QString replayText(const Json& p, const char* key) { return JsonRead::text(replayField(p, key)); }

// A reference: the text under key; none when absent, null or empty.
std::optional<QString> replayRef(const Json& p, const char* key) {
    std::optional<QString> v = JsonRead::optText(replayField(p, key));
    if (v && v->isEmpty()) return std::nullopt;
    return v;
}

double replayNumber(const Json& p, const char* key) { return JsonRead::real(replayField(p, key), 0); }

// "items" or "stock": none when absent or null; anything but a list of objects refuses
// the whole pull.
const Json& replayList(const Json& p, const char* key) {
    static const Json empty = Json::array();
    const Json& v = replayField(p, key);
    if (v.is_null()) return empty;
    bool ok = v.is_array();
    if (ok)
        for (const Json& e : v) ok = ok && e.is_object();
    if (!ok)
        throw SyncError(QStringLiteral("An operation from another device is damaged, so nothing new was taken in this "
                                       "sync. Sync that device again with the same version of zarvel."));
    return v;
}

// True when both are given and the value, as text, is non-empty and sorts before the
// mark's cut-off.
bool replayBefore(const std::optional<ResetMark>& mark, const Json& value) {
    if (!mark || value.is_null()) return false;
    const QString text = JsonRead::text(value);
    return !text.isEmpty() && text < mark->at;
}

QString replayTable(const char* table) { return QString::fromLatin1(table); }

// The table of the document a cancellation names; none for another operation.
const char* replayCancelledTable(ReplayType type) {
    switch (type) {
    case ReplayType::saleVoid: return "sales";
    case ReplayType::purchVoid: return "purchases";
    case ReplayType::retVoid: return "returns";
    case ReplayType::pretVoid: return "purchase_returns";
    default: return nullptr;
    }
}

Row replayRow(std::initializer_list<Row::Column> cols) { return Row(cols); }

// One column a payload key fills: its value, or the fallback when the key is absent or
// null (none: the column is left null).
struct ReplayColumn {
    QString column;
    const char* key;
    SqlValue fallback;
};
using ReplayColumns = QList<ReplayColumn>;

ReplayColumn replayCol(const char* column, const char* key, SqlValue fallback = {}) {
    return {QString::fromLatin1(column), key, std::move(fallback)};
}

// Adds the columns of one of the fixed lists below, from the payload p.
Row& replayFill(Row& row, const Json& p, const ReplayColumns& columns) {
    for (const ReplayColumn& c : columns) row.set(c.column, replayOr(p, c.key, c.fallback));
    return row;
}

Row replayColumns(const Json& p, const ReplayColumns& columns) {
    Row row;
    return replayFill(row, p, columns);
}

// The figures a bill and a sale return share.
const ReplayColumns& replayDocumentTotals() {
    static const ReplayColumns list{
        replayCol("subtotal", "subtotal", 0),   replayCol("discount", "discount", 0),
        replayCol("taxable_amount", "taxable", 0), replayCol("tax_cgst", "cgst", 0),
        replayCol("tax_sgst", "sgst", 0),       replayCol("round_off", "round", 0),
        replayCol("total", "total", 0),         replayCol("gst_applied", "gst", 0),
        replayCol("prices_include_tax", "incl", 1),
    };
    return list;
}

const ReplayColumns& replaySaleColumns() {
    static const ReplayColumns list{
        replayCol("bill_no", "no", ""),
        replayCol("customer_name", "cname"),
        replayCol("customer_phone", "cphone"),
        replayCol("paid_amount", "paid", 0),
        replayCol("payment_method", "method", "cash"),
        replayCol("cash_amount", "cash", 0),
        replayCol("upi_amount", "upi", 0),
        replayCol("status", "status", "completed"),
        replayCol("note", "note"),
        replayCol("price_list", "pl", "retail"),
        replayCol("staff", "staff"),
        replayCol("exchange_credit", "xc", 0),
        replayCol("exchange_ref", "xr"),
        replayCol("customer_gstin", "cgstin"),
        replayCol("table_label", "tbl"),
        replayCol("points_earned", "pe", 0),
        replayCol("points_used", "pu", 0),
    };
    return list;
}

const ReplayColumns& replayReturnColumns() {
    static const ReplayColumns list{
        replayCol("return_no", "no", ""),  replayCol("bill_no", "bill"),
        replayCol("customer_name", "cname"), replayCol("refund_method", "refund", "cash"),
        replayCol("reason", "reason"),     replayCol("status", "status", "completed"),
        replayCol("staff", "staff"),
    };
    return list;
}

// The columns a bill line and a sale-return line share.
const ReplayColumns& replaySoldLineColumns() {
    static const ReplayColumns list{
        replayCol("name", "name", ""),        replayCol("unit_price", "price", 0), replayCol("qty", "qty", 1),
        replayCol("unit", "unit", "pc"),      replayCol("gst_rate", "gst", 0),     replayCol("line_total", "total", 0),
        replayCol("name_ml", "ml"),
    };
    return list;
}

const ReplayColumns& replayBillLineColumns() {
    static const ReplayColumns list{replayCol("is_open_item", "open", 0), replayCol("cost", "cost"),
                                    replayCol("serials", "sn")};
    return list;
}

// "line" is the returned line's position on its bill or purchase, the same on every device.
const ReplayColumns& replayReturnLineColumns() {
    static const ReplayColumns list{replayCol("sale_line", "line"), replayCol("stock_delta", "sd", 0)};
    return list;
}

const ReplayColumns& replayPurchaseColumns() {
    static const ReplayColumns list{
        replayCol("supplier_name", "sname"), replayCol("bill_no", "no", ""),
        replayCol("subtotal", "total", 0),   replayCol("total", "total", 0),
        replayCol("paid_amount", "paid", 0), replayCol("payment_method", "method", "cash"),
        replayCol("note", "note"),           replayCol("status", "status", "completed"),
    };
    return list;
}

const ReplayColumns& replayPurchaseReturnColumns() {
    static const ReplayColumns list{
        replayCol("return_no", "no", ""),   replayCol("purchase_bill_no", "pno"),
        replayCol("supplier_name", "sname"), replayCol("total", "total", 0),
        replayCol("settle", "settle", "account"), replayCol("reason", "reason"),
        replayCol("status", "status", "completed"), replayCol("staff", "staff"),
    };
    return list;
}

// The columns a purchase line and a purchase-return line share.
const ReplayColumns& replayBoughtLineColumns() {
    static const ReplayColumns list{
        replayCol("name", "name", ""), replayCol("qty", "qty", 1),           replayCol("unit", "unit", "pc"),
        replayCol("cost", "cost", 0),  replayCol("line_total", "total", 0), replayCol("stock_delta", "sd", 0),
    };
    return list;
}

const ReplayColumns& replayPartyColumns(bool supplier) {
    static const ReplayColumns customers{replayCol("name", "name", ""), replayCol("phone", "phone", ""),
                                         replayCol("address", "address"), replayCol("notes", "notes")};
    static const ReplayColumns suppliers{replayCol("name", "name", ""), replayCol("phone", "phone", ""),
                                         replayCol("gstin", "gstin"), replayCol("address", "address"),
                                         replayCol("notes", "notes")};
    return supplier ? suppliers : customers;
}

const ReplayColumns& replayExpenseColumns() {
    static const ReplayColumns list{
        replayCol("category", "cat", "Other"), replayCol("amount", "amount", 0),
        replayCol("method", "how", "cash"),    replayCol("note", "note"),
        replayCol("staff", "staff"),           replayCol("status", "status", "active"),
    };
    return list;
}

// A khata or supplier-ledger entry's own columns.
const ReplayColumns& replayEntryColumns(bool supplier) {
    static const ReplayColumns credits{replayCol("type", "type", "credit"), replayCol("amount", "amount", 0),
                                       replayCol("note", "note")};
    static const ReplayColumns suppliers{replayCol("type", "type", "purchase"), replayCol("amount", "amount", 0),
                                         replayCol("note", "note")};
    return supplier ? suppliers : credits;
}

}  // namespace

const QString SyncReplayApplier::placeholderName = QString(QChar(0x2026));

SyncApplierFactory SyncReplayApplier::factory() {
    return [](Executor& tx) { return std::make_unique<SyncReplayApplier>(tx); };
}

bool SyncReplayApplier::apply(const SyncOp& op) {
    const QString key = op.key();
    if (m_applied.contains(key)) return true;
    SyncJournal::observe(m_tx, op.c);
    if (!m_marksRead) {
        m_salesMark = ResetMarks::mark(m_tx, ResetScope::sales);
        m_allMark = ResetMarks::mark(m_tx, ResetScope::all);
        m_archives = SyncMarks::anyArchived(m_tx);
        m_marksRead = true;
    }
    bool done = true;
    if (const std::optional<QString> why = SyncOpChecks::refused(op)) {
        // Nothing of it is written; it is not tried again.
        qWarning("sync: operation %s (%s) is not taken: %s", qPrintable(key), qPrintable(op.t), qUtf8Printable(*why));
        ++m_skipped;
    } else if (!(m_salesMark && clearedByReset(op)) && !(m_archives && clearedByArchive(op))) {
        done = dispatch(op, SyncStamp{op.c, op.d});
    }
    if (done) m_applied.insert(key);
    return done;
}

bool SyncReplayApplier::dispatch(const SyncOp& op, const SyncStamp& stamp) {
    const auto type = replayTypes().constFind(op.t);
    if (type == replayTypes().constEnd()) return true;
    const Json& p = op.p;
    switch (*type) {
    case ReplayType::catPut:
        put("categories", replayRef(p, "u"), stamp,
            replayRow({{QStringLiteral("name"), replayOr(p, "name", QString())},
                       {QStringLiteral("sort_order"), replayOr(p, "order", 0)}}),
            Row());
        return true;
    case ReplayType::catDel: removeByUid("categories", p, stamp); return true;
    case ReplayType::prodPut: return productPut(p, stamp);
    case ReplayType::stock:
        // A move of a document's cancellation: only the moves of the first cancellation
        // taken here count, however many devices cancelled the document.
        if (const auto doc = replayRef(p, "void")) {
            const auto taken = SyncMarks::cancellation(m_tx, *doc);
            if (taken && !(taken->stamp == stamp)) return true;
            if (!taken) SyncMarks::setCancellation(m_tx, *doc, SyncMarks::Cancellation{stamp, std::nullopt, false});
        }
        if (const auto uid = replayRef(p, "u")) addStock(ensureProduct(*uid), replayNumber(p, "d"));
        return true;
    case ReplayType::custPut: return customerPut(p, stamp);
    case ReplayType::custDel: removeByUid("customers", p, stamp); return true;
    case ReplayType::saleAdd: return saleAdd(op);
    case ReplayType::saleVoid: return saleVoid(p, stamp);
    case ReplayType::salePay: return salePay(p);
    case ReplayType::creditAdd: return entryAdd(p, false);
    case ReplayType::creditDel: removeByUid("credit_entries", p, stamp); return true;
    case ReplayType::shopPut: return shopPut(p, stamp);
    case ReplayType::supPut: {
        Row values = replayColumns(p, replayPartyColumns(true));
        values.set(QStringLiteral("created_at"), replayOr(p, "created", isoNow()));
        put("suppliers", replayRef(p, "u"), stamp, values, Row());
        return true;
    }
    case ReplayType::supDel: removeByUid("suppliers", p, stamp); return true;
    case ReplayType::purchAdd: return purchaseAdd(op);
    case ReplayType::purchVoid: return voidDocument("purchases", p, stamp);
    case ReplayType::supeAdd: return entryAdd(p, true);
    case ReplayType::supeDel: removeByUid("supplier_entries", p, stamp); return true;
    case ReplayType::retAdd: return returnAdd(op);
    case ReplayType::retVoid: return voidDocument("returns", p, stamp);
    case ReplayType::pretAdd: return purchaseReturnAdd(op);
    case ReplayType::pretVoid: return voidDocument("purchase_returns", p, stamp);
    case ReplayType::batchPut: return batchPut(p, stamp);
    case ReplayType::batchDel: removeByUid("stock_batches", p, stamp); return true;
    case ReplayType::expPut: return expensePut(p, stamp);
    case ReplayType::loyAdd: return loyaltyAdd(p, stamp);
    case ReplayType::loyDel: removeByUid("loyalty_entries", p, stamp); return true;
    case ReplayType::shopReset: return shopReset(p, stamp);
    case ReplayType::shopArchive: return shopArchive(p);
    case ReplayType::shopArchivePart: return shopArchivePart(p);
    }
    return true;
}

bool SyncReplayApplier::clearedByReset(const SyncOp& op) {
    const auto type = replayTypes().constFind(op.t);
    if (type == replayTypes().constEnd()) return false;
    const Json& p = op.p;
    const auto u = replayRef(p, "u");
    const bool older = op.c < m_salesMark->clock;
    const bool olderThanAll = m_allMark && op.c < m_allMark->clock;
    const Json& at = replayField(p, "at");
    const Json& created = replayField(p, "created");
    switch (*type) {
    case ReplayType::saleAdd:
        if (!(replayBefore(m_salesMark, at) && missing("sales", u))) return false;
        removedBillMoves(p);
        return true;
    case ReplayType::creditAdd:
    case ReplayType::purchAdd:
    case ReplayType::supeAdd:
    case ReplayType::retAdd:
    case ReplayType::pretAdd:
    case ReplayType::loyAdd: return replayBefore(m_salesMark, at);
    case ReplayType::expPut: return replayBefore(m_salesMark, at) && missing("expenses", u);
    // A cancellation (or a bill's payment) made where the document was still there, of one
    // that a reset removed here (its time is before the mark), finds nothing now nor later.
    // A bill's goods come back once: not when it was cancelled here before the reset.
    case ReplayType::saleVoid:
    case ReplayType::purchVoid:
    case ReplayType::retVoid:
    case ReplayType::pretVoid:
        if (!((older || replayBefore(m_salesMark, at)) && missing(replayCancelledTable(*type), u))) return false;
        cancelledRemoved(op);
        return true;
    case ReplayType::salePay: return (older || replayBefore(m_salesMark, at)) && missing("sales", u);
    // A record created before a reset of everything is gone for good: where a later row's
    // reference stood it in as a placeholder, its own change does not bring it back.
    case ReplayType::prodPut: return replayBefore(m_allMark, created) && goneWithReset("products", u);
    case ReplayType::custPut: return replayBefore(m_allMark, created) && goneWithReset("customers", u);
    case ReplayType::supPut: return replayBefore(m_allMark, created) && goneWithReset("suppliers", u);
    case ReplayType::batchPut: return replayBefore(m_allMark, at) && missing("stock_batches", u);
    case ReplayType::catPut: return olderThanAll && missing("categories", u);
    case ReplayType::stock: return olderThanAll && missing("products", u);
    default: return false;
    }
}

// An operation on a document or entry that an archive took off here, or named as taken
// off before it arrived: the document's row stays away, though a bill's goods still leave
// once; a cancellation settles as for a document a reset removed; a return or an entry
// naming it stays without the link (returnAdd, entryAdd).
bool SyncReplayApplier::clearedByArchive(const SyncOp& op) {
    const auto type = replayTypes().constFind(op.t);
    if (type == replayTypes().constEnd()) return false;
    switch (*type) {
    case ReplayType::saleAdd:
    case ReplayType::salePay:
    case ReplayType::saleVoid:
    case ReplayType::purchAdd:
    case ReplayType::purchVoid:
    case ReplayType::retAdd:
    case ReplayType::retVoid:
    case ReplayType::pretAdd:
    case ReplayType::pretVoid:
    case ReplayType::creditAdd:
    case ReplayType::supeAdd:
    case ReplayType::loyAdd:
    case ReplayType::expPut: break;
    default: return false;
    }
    const auto u = replayRef(op.p, "u");
    if (!u || !SyncMarks::archived(m_tx, *u)) return false;
    if (const char* table = replayCancelledTable(*type)) {
        if (!missing(table, u)) return false;
        cancelledRemoved(op);
    } else if (*type == ReplayType::saleAdd) {
        removedBillMoves(op.p);
    }
    return true;
}

// A bill version whose row a reset or an archive keeps away: the stock its lines moved
// where it was made moves here too, and an edited version keeps what it moved, should it
// lose to another edit.
void SyncReplayApplier::removedBillMoves(const Json& p) {
    QList<SyncMarks::Move> moved;
    for (const Json& line : replayList(p, "items")) {
        const auto product = replayRef(line, "p");
        const double delta = replayNumber(line, "sd");
        if (stockIfThere(product, delta)) moved.append({*product, delta});
    }
    if (const auto u = replayRef(p, "u"); u && !replayField(p, "ed").is_null()) SyncMarks::keepMoves(m_tx, *u, moved);
}

// A cancellation of a document that a reset or an archive removed here. A bill's: the stock
// moves it carries when it is the first cancellation of the bill taken here; else it
// competes with the one taken, as on a device that still has the bill. Another document's
// is kept as its cancellation unless one is kept already.
void SyncReplayApplier::cancelledRemoved(const SyncOp& op) {
    const auto uid = replayRef(op.p, "u");
    if (!uid) return;
    const SyncStamp stamp{op.c, op.d};
    if (op.t != QLatin1String(SyncOp::saleVoid)) {
        if (!SyncMarks::cancellation(m_tx, *uid))
            SyncMarks::setCancellation(m_tx, *uid, SyncMarks::Cancellation{stamp, std::nullopt, false});
        return;
    }
    archivedPointsOff(*uid);
    const auto by = replayRef(op.p, "by");
    if (const auto kept = SyncMarks::cancellation(m_tx, *uid)) {
        competeCancellation(*uid, *kept, stamp, by, std::nullopt);
        return;
    }
    for (const Json& move : replayList(op.p, "stock")) stockIfThere(replayRef(move, "p"), replayNumber(move, "d"));
    SyncMarks::forgetMoves(m_tx, *uid);
    SyncMarks::setCancellation(m_tx, *uid, SyncMarks::Cancellation{stamp, by, false});
}

void SyncReplayApplier::put(const char* table, const std::optional<QString>& uid, const SyncStamp& stamp,
                            const Row& values, const Row& insertOnly) {
    if (!uid) return;
    const QString t = replayTable(table);
    const auto current =
        m_tx.queryFirst(QStringLiteral("SELECT ver, ver_dev FROM %1 WHERE uid = ? LIMIT 1").arg(t), {*uid});
    // A row deleted here by a newer or equal stamp stays deleted: a tombstone takes the
    // change all the same, so that it reads alike on every device; other rows stay away.
    const auto gone = SyncMarks::gone(m_tx, t, *uid);
    const bool hidden = gone && !syncIsNewer(stamp, gone->clock, gone->device);
    const bool tombstone = SyncMarks::tombstoned(t);
    if (!current) {
        if (hidden && (!tombstone || SyncMarks::goneByReset(m_tx, t, *uid))) return;
        Row row = insertOnly;
        for (const auto& [name, value] : values) row.set(name, value);
        row.set(QStringLiteral("uid"), *uid);
        row.set(QStringLiteral("ver"), stamp.clock);
        row.set(QStringLiteral("ver_dev"), stamp.device);
        if (tombstone) row.set(QStringLiteral("deleted"), hidden ? 1 : 0);
        m_tx.insert(t, row);
        return;
    }
    if (!syncIsNewer(stamp, (*current)["ver"].toInt(), (*current)["ver_dev"].toText())) return;
    Row row = values;
    row.set(QStringLiteral("ver"), stamp.clock);
    row.set(QStringLiteral("ver_dev"), stamp.device);
    if (tombstone) row.set(QStringLiteral("deleted"), hidden ? 1 : 0);
    m_tx.update(t, row, QStringLiteral("uid = ?"), {*uid});
}

template <class Placeholder>
SqlValue SyncReplayApplier::ensure(const char* table, const QString& uid, Placeholder&& placeholder) {
    const QString t = replayTable(table);
    if (const auto id = SyncRows::idOf(m_tx, t, uid)) return *id;
    // A deleted row is not brought back by a reference. A tombstone stands in for a
    // deleted category, customer or supplier, so that the reference is kept should a newer
    // change bring it back; a row a reset removed has none (the document keeps its own
    // copy of the names it shows).
    const bool gone = SyncMarks::gone(m_tx, t, uid).has_value();
    if (gone && (!SyncMarks::tombstoned(t) || SyncMarks::goneByReset(m_tx, t, uid))) return {};
    Row row = placeholder();
    row.set(QStringLiteral("uid"), uid);
    row.set(QStringLiteral("ver"), 0);
    row.set(QStringLiteral("ver_dev"), QString());
    if (gone) row.set(QStringLiteral("deleted"), 1);
    return m_tx.insert(t, row);
}

SqlValue SyncReplayApplier::ensureProduct(const QString& uid) {
    // Products are never deleted by an operation (a deleted product stays, inactive); one
    // that a reset of everything removed is none.
    return ensure("products", uid, [] {
        const QString now = isoNow();
        return replayRow({{QStringLiteral("name"), placeholderName},
                          {QStringLiteral("price"), 0.0},
                          {QStringLiteral("unit"), QStringLiteral("pc")},
                          {QStringLiteral("is_active"), 0},
                          {QStringLiteral("track_stock"), 0},
                          {QStringLiteral("is_favourite"), 0},
                          {QStringLiteral("gst_rate"), 0.0},
                          {QStringLiteral("created_at"), now},
                          {QStringLiteral("updated_at"), now}});
    });
}

SqlValue SyncReplayApplier::ensureSupplier(const QString& uid, const QString& name) {
    return ensure("suppliers", uid, [&] {
        return replayRow({{QStringLiteral("name"), name.isEmpty() ? placeholderName : name},
                          {QStringLiteral("phone"), QString()},
                          {QStringLiteral("created_at"), isoNow()}});
    });
}

SqlValue SyncReplayApplier::ensureCustomer(const QString& uid, const QString& name, const QString& phone,
                                         const QString& at) {
    return ensure("customers", uid, [&] {
        return replayRow({{QStringLiteral("name"), name.isEmpty() ? placeholderName : name},
                          {QStringLiteral("phone"), phone},
                          {QStringLiteral("created_at"), at.isEmpty() ? isoNow() : at}});
    });
}

// Whether a row with the uid is here and was written under a stamp, not a placeholder.
bool SyncReplayApplier::stamped(const char* table, const std::optional<QString>& uid) {
    if (!uid) return false;
    return !m_tx.scalar(QStringLiteral("SELECT 1 FROM %1 WHERE uid = ? AND COALESCE(ver, 0) > 0").arg(replayTable(table)),
                        {*uid})
                .isNull();
}

// A product, customer or supplier created before the reset of everything, whose own change
// arrives after the reset: a stand-in that a later row's reference made here goes, with its
// entries and links, as the reset took it where it was; and no reference makes one again. Every
// device settles it so, whether or not the device that made those rows syncs again.
bool SyncReplayApplier::goneWithReset(const char* table, const std::optional<QString>& uid) {
    if (stamped(table, uid)) return false;
    if (!uid) return true;
    const QString t = replayTable(table);
    SyncMarks::setGone(m_tx, t, *uid, SyncStamp{m_allMark->clock, QString()}, true);
    m_tx.remove(t, QStringLiteral("uid = ?"), {*uid});
    return true;
}

bool SyncReplayApplier::missing(const char* table, const std::optional<QString>& uid) {
    return !SyncRows::idOf(m_tx, replayTable(table), uid);
}

// A deletion is a version of the row like any change: it leaves its stamp behind, and
// it does not remove a master row changed here by a newer stamp. A category, customer or
// supplier becomes a tombstone, keeping what names it. Ledger entries and batches are
// written once, so their deletion always stands.
void SyncReplayApplier::removeByUid(const char* table, const Json& p, const SyncStamp& stamp) {
    const auto uid = replayRef(p, "u");
    if (!uid) return;
    const QString t = replayTable(table);
    // A reset's deletion of a party or category removes it as the reset did.
    const bool byReset = replayField(p, "r").is_boolean() && replayField(p, "r").get<bool>();
    SyncMarks::setGone(m_tx, t, *uid, stamp, byReset && SyncMarks::tombstoned(t));
    if (SyncMarks::tombstoned(t)) {
        const auto current =
            m_tx.queryFirst(QStringLiteral("SELECT ver, ver_dev FROM %1 WHERE uid = ? LIMIT 1").arg(t), {*uid});
        if (current && !syncIsNewer(stamp, (*current)["ver"].toInt(), (*current)["ver_dev"].toText())) return;
        if (!byReset) {
            m_tx.execute(QStringLiteral("UPDATE %1 SET deleted = 1 WHERE uid = ?").arg(t), {*uid});
            return;
        }
    }
    m_tx.remove(t, QStringLiteral("uid = ?"), {*uid});
}

// The void of a purchase, return or purchase return: its status only, since its stock and
// ledger reversals travel as operations of their own. The cancellation taken here is
// noted, so that the stock moves of another device's cancellation of it are not taken.
bool SyncReplayApplier::voidDocument(const char* table, const Json& p, const SyncStamp& stamp) {
    const auto uid = replayRef(p, "u");
    if (!uid) return true;
    const auto doc = m_tx.queryFirst(QStringLiteral("SELECT id, status FROM %1 WHERE uid = ? LIMIT 1").arg(replayTable(table)),
                                     {*uid});
    if (!doc) return false;
    if ((*doc)["status"].toText() == QLatin1String("void")) return true;
    m_tx.update(replayTable(table), replayRow({{QStringLiteral("status"), QStringLiteral("void")}}),
                QStringLiteral("id = ?"), {(*doc)["id"].toInt()});
    if (!SyncMarks::cancellation(m_tx, *uid))
        SyncMarks::setCancellation(m_tx, *uid, SyncMarks::Cancellation{stamp, std::nullopt, false});
    return true;
}

bool SyncReplayApplier::stockIfThere(const std::optional<QString>& uid, double delta) {
    if (!uid || delta == 0) return false;
    m_tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ? WHERE uid = ?"),
                 {delta, *uid});
    return m_tx.changes() > 0;
}

void SyncReplayApplier::addStock(const SqlValue& productId, double delta) {
    if (productId.isNull()) return;
    m_tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ? WHERE id = ?"),
                 {delta, productId});
}

bool SyncReplayApplier::productPut(const Json& p, const SyncStamp& stamp) {
    SqlValue category;
    if (const auto cat = replayRef(p, "cat"))
        category = ensure("categories", *cat, [] {
            return replayRow({{QStringLiteral("name"), placeholderName}, {QStringLiteral("sort_order"), 999}});
        });
    const bool tracked = replayNumber(p, "track") == 1;
    const QString now = isoNow();
    Row values = replayRow({{QStringLiteral("name"), replayOr(p, "name", QString())},
                            {QStringLiteral("price"), replayOr(p, "price", 0)},
                            {QStringLiteral("cost"), replayValue(p, "cost")},
                            {QStringLiteral("unit"), replayOr(p, "unit", QStringLiteral("pc"))},
                            {QStringLiteral("category_id"), category},
                            {QStringLiteral("barcode"), replayValue(p, "barcode")},
                            {QStringLiteral("gst_rate"), replayOr(p, "gst", 0)},
                            // Absent from older peers' operations, whose 0 is the shop's default.
                            {QStringLiteral("no_gst"), replayOr(p, "nogst", 0)},
                            {QStringLiteral("hsn"), replayValue(p, "hsn")},
                            {QStringLiteral("track_stock"), replayOr(p, "track", 0)},
                            {QStringLiteral("is_active"), replayOr(p, "active", 1)},
                            {QStringLiteral("is_favourite"), replayOr(p, "fav", 0)},
                            {QStringLiteral("image_path"), JsonRead::optText(replayField(p, "img"))},
                            {QStringLiteral("created_at"), replayOr(p, "created", now)},
                            {QStringLiteral("updated_at"), replayOr(p, "updated", now)}});
    const struct {
        const char* key;
        const char* column;
        SqlValue fallback;
    } optional[] = {
        {"wp", "wholesale_price", {}}, {"sp", "special_price", {}}, {"wmin", "wholesale_min_qty", {}},
        {"ml", "name_ml", {}},         {"plu", "scale_code", {}},   {"exp", "track_expiry", 0},
        {"var", "variant", {}},        {"sn", "track_serial", 0},
    };
    for (const auto& o : optional)
        if (p.contains(o.key)) values.set(QString::fromLatin1(o.column), replayOr(p, o.key, o.fallback));
    if (p.contains("parent"))
        values.set(QStringLiteral("parent_id"), SyncRows::idOf(m_tx, QStringLiteral("products"), replayRef(p, "parent")));
    put("products", replayRef(p, "u"), stamp, values,
        replayRow({{QStringLiteral("stock_qty"), tracked ? SqlValue(0.0) : SqlValue()}}));
    return true;
}

bool SyncReplayApplier::batchPut(const Json& p, const SyncStamp& stamp) {
    const auto product = replayRef(p, "p");
    if (!product) return true;
    const SqlValue productId = ensureProduct(*product);
    // A batch of a product a reset of everything removed went with it.
    if (productId.isNull()) return true;
    const QString now = isoNow();
    SqlValue received = replayValue(p, "in");
    if (received.isNull()) received = replayOr(p, "at", now);
    put("stock_batches", replayRef(p, "u"), stamp,
        replayRow({{QStringLiteral("product_id"), productId},
                   {QStringLiteral("batch_no"), replayValue(p, "no")},
                   {QStringLiteral("expiry"), replayValue(p, "exp")},
                   {QStringLiteral("qty"), replayOr(p, "qty", 0)},
                   {QStringLiteral("received_at"), received},
                   {QStringLiteral("purchase_id"), SyncRows::idOf(m_tx, QStringLiteral("purchases"), replayRef(p, "purch"))},
                   {QStringLiteral("status"), replayOr(p, "status", QStringLiteral("open"))},
                   {QStringLiteral("note"), replayValue(p, "note")},
                   {QStringLiteral("created_at"), replayOr(p, "at", now)}}),
        Row());
    return true;
}

bool SyncReplayApplier::customerPut(const Json& p, const SyncStamp& stamp) {
    Row values = replayColumns(p, replayPartyColumns(false));
    values.set(QStringLiteral("created_at"), replayOr(p, "created", isoNow()));
    if (p.contains("pl")) values.set(QStringLiteral("price_list"), replayOr(p, "pl", QStringLiteral("retail")));
    if (p.contains("gstin")) values.set(QStringLiteral("gstin"), replayValue(p, "gstin"));
    put("customers", replayRef(p, "u"), stamp, values, Row());
    return true;
}

// "credit.add" and "supe.add": an entry inserted once by uid, for a party that must be
// named.
bool SyncReplayApplier::entryAdd(const Json& p, bool supplier) {
    const auto party = replayRef(p, supplier ? "sup" : "cust");
    const auto uid = replayRef(p, "u");
    const char* table = supplier ? "supplier_entries" : "credit_entries";
    if (!party || (uid && !missing(table, uid)) || (uid && SyncMarks::gone(m_tx, replayTable(table), *uid))) return true;
    // The entries of a deleted party went with it.
    const SqlValue owner =
        supplier ? ensureSupplier(*party, QString()) : ensureCustomer(*party, QString(), QString(), QString());
    if (owner.isNull()) return true;
    Row row = replayRow({{QStringLiteral("uid"), uid}});
    if (supplier) {
        row.set(QStringLiteral("supplier_id"), owner);
        row.set(QStringLiteral("purchase_id"), SyncRows::idOf(m_tx, QStringLiteral("purchases"), replayRef(p, "purch")));
    } else {
        row.set(QStringLiteral("customer_id"), owner);
        row.set(QStringLiteral("sale_id"), SyncRows::idOf(m_tx, QStringLiteral("sales"), replayRef(p, "sale")));
    }
    replayFill(row, p, replayEntryColumns(supplier));
    row.set(QStringLiteral("created_at"), replayOr(p, "at", isoNow()));
    m_tx.insert(replayTable(table), row);
    return true;
}



bool SyncReplayApplier::loyaltyAdd(const Json& p, const SyncStamp& stamp) {
    const auto customer = replayRef(p, "c");
    const auto uid = replayRef(p, "u");
    if (!customer || (uid && !missing("loyalty_entries", uid)) ||
        (uid && SyncMarks::gone(m_tx, QStringLiteral("loyalty_entries"), *uid)))
        return true;
    const SqlValue owner = ensureCustomer(*customer, QString(), QString(), QString());
    if (owner.isNull()) return true;
    m_tx.insert(QStringLiteral("loyalty_entries"),
                replayRow({{QStringLiteral("uid"), uid},
                           {QStringLiteral("customer_id"), owner},
                           {QStringLiteral("sale_id"), SyncRows::idOf(m_tx, QStringLiteral("sales"), replayRef(p, "s"))},
                           {QStringLiteral("kind"), replayOr(p, "kind", QStringLiteral("earn"))},
                           {QStringLiteral("points"), replayOr(p, "pts", 0)},
                           {QStringLiteral("note"), replayValue(p, "note")},
                           {QStringLiteral("created_at"), replayOr(p, "at", isoNow())},
                           {QStringLiteral("ver"), stamp.clock},
                           {QStringLiteral("ver_dev"), stamp.device}}));
    return true;
}

bool SyncReplayApplier::expensePut(const Json& p, const SyncStamp& stamp) {
    const QString now = isoNow();
    SqlValue on = replayValue(p, "on");
    if (on.isNull()) on = replayOr(p, "at", now).toText().left(10);
    Row values = replayRow({{QStringLiteral("spent_on"), on}});
    replayFill(values, p, replayExpenseColumns());
    values.set(QStringLiteral("created_at"), replayOr(p, "at", now));
    put("expenses", replayRef(p, "u"), stamp, values, Row());
    return true;
}

bool SyncReplayApplier::salePay(const Json& p) {
    const auto bill = SyncRows::idOf(m_tx, QStringLiteral("sales"), replayRef(p, "u"));
    if (!bill) return !replayRef(p, "u");
    m_tx.execute(QStringLiteral("UPDATE sales SET paid_amount = MIN(total, paid_amount + ?) WHERE id = ?"),
                 {replayNumber(p, "amount"), *bill});
    return true;
}

bool SyncReplayApplier::shopPut(const Json& p, const SyncStamp& stamp) {
    const QString& key = SyncMeta::shopVer;
    const Json v = AppDatabase::getMetaJson(m_tx, key);
    const Json& ver = JsonRead::field(v, "c");
    const qint64 clock = ver.is_number_integer() ? ver.get<qint64>() : ver.is_number() ? qint64(ver.get<double>()) : 0;
    if (!syncIsNewer(stamp, clock, JsonRead::text(JsonRead::field(v, "d")))) return true;
    Json stored = Json::object();
    stored["c"] = stamp.clock;
    stored["d"] = JsonRead::str(stamp.device);
    AppDatabase::setMeta(m_tx, key, JsonRead::encode(stored));
    m_shop = p;
    return true;
}

bool SyncReplayApplier::shopReset(const Json& p, const SyncStamp& stamp) {
    const qint64 clock = stamp.clock;
    const std::optional<ResetScope> scope = fromName<ResetScope>(JsonRead::text(replayField(p, "scope")));
    const QString at = replayText(p, "at");
    if (!scope || at.isEmpty()) return true;
    const std::optional<ResetMark> existing = ResetMarks::mark(m_tx, *scope);
    const bool restart = !existing || at > existing->at;
    const bool all = *scope == ResetScope::all;
    const QStringList customers = all ? namedAfterCutoff(false, at) : QStringList();
    const QStringList suppliers = all ? namedAfterCutoff(true, at) : QStringList();
    QStringList categories;
    if (all)
        for (const Row& r : m_tx.query(QStringLiteral("SELECT uid FROM categories WHERE uid IS NOT NULL ORDER BY id")))
            categories << r["uid"].toText();
    // A cut-off that is not a date-time deletes nothing and leaves no mark to judge by.
    if (all && parseIso(at)) SyncMarks::goneBeforeReset(m_tx, at, stamp);
    if (!ShopReset::applyIn(m_tx, *scope, at, &m_imagesGone, restart)) return true;
    // The reset cut this device's links to those parties; the devices that met the reset
    // first brought each back as a stand-in for the later rows, and delete it again on
    // these operations, so every device ends without the party. Likewise every category
    // goes, also one made here or named by a product made here before the reset arrived.
    if (!customers.isEmpty() || !suppliers.isEmpty() || !categories.isEmpty())
        if (const auto own = SyncJournal::stamp(m_tx)) {
            for (const QString& uid : customers)
                SyncJournal::record(m_tx, *own, QString::fromLatin1(SyncOp::custDel), SyncRows::del(uid, true));
            for (const QString& uid : suppliers)
                SyncJournal::record(m_tx, *own, QString::fromLatin1(SyncOp::supDel), SyncRows::del(uid, true));
            for (const QString& uid : categories)
                SyncJournal::record(m_tx, *own, QString::fromLatin1(SyncOp::catDel), SyncRows::del(uid, true));
        }
    ResetMarks::setMark(m_tx, *scope, {at, clock});
    AppDatabase::setMeta(m_tx, SyncMeta::snapshotStale, QStringLiteral("1"));
    m_marksRead = false;
    m_reset = m_reset == ResetScope::all ? ResetScope::all : *scope;
    return true;
}

// The customers (or suppliers) created before a cut-off that rows dated at or after it
// still name: rows another device made before it met a reset of everything.
QStringList SyncReplayApplier::namedAfterCutoff(bool supplier, const QString& cutoff) {
    static const QString customers = QStringLiteral(
        "SELECT uid FROM customers c WHERE uid IS NOT NULL AND created_at < ?1 AND ("
        "EXISTS (SELECT 1 FROM sales WHERE customer_id = c.id AND created_at >= ?1) OR "
        "EXISTS (SELECT 1 FROM returns WHERE customer_id = c.id AND created_at >= ?1) OR "
        "EXISTS (SELECT 1 FROM credit_entries WHERE customer_id = c.id AND created_at >= ?1) OR "
        "EXISTS (SELECT 1 FROM loyalty_entries WHERE customer_id = c.id AND created_at >= ?1)) ORDER BY id");
    static const QString suppliers = QStringLiteral(
        "SELECT uid FROM suppliers s WHERE uid IS NOT NULL AND created_at < ?1 AND ("
        "EXISTS (SELECT 1 FROM purchases WHERE supplier_id = s.id AND created_at >= ?1) OR "
        "EXISTS (SELECT 1 FROM purchase_returns WHERE supplier_id = s.id AND created_at >= ?1) OR "
        "EXISTS (SELECT 1 FROM supplier_entries WHERE supplier_id = s.id AND created_at >= ?1)) ORDER BY id");
    QStringList out;
    for (const Row& r : m_tx.query(supplier ? suppliers : customers, {cutoff})) out << r["uid"].toText();
    return out;
}

// An archive made elsewhere takes off what it picked there; one from a device that did
// not send its picks takes off what this device would.
bool SyncReplayApplier::shopArchive(const Json& p) {
    const QString at = replayText(p, "at");
    if (at.isEmpty()) return true;
    const Json& listed = replayField(p, "picks");
    std::optional<ArchivePicks> picks = ArchivePicks::fromJson(listed);
    if (!listed.is_null() && !picks) {
        qWarning("sync: an archive's list of what it took off is damaged; not applied");
        return true;
    }
    archive(at, std::move(picks));
    return true;
}

// One part of an archive made elsewhere: what it names goes, as for a whole archive.
bool SyncReplayApplier::shopArchivePart(const Json& p) {
    const QString at = replayText(p, "at");
    const Json& packed = replayField(p, "z");
    std::optional<ArchivePicks> picks;
    if (packed.is_string()) picks = ArchivePicks::unpack(QByteArray::fromStdString(packed.get<std::string>()));
    if (at.isEmpty() || !picks) {
        qWarning("sync: a part of an archive is damaged; not applied");
        return true;
    }
    archive(at, std::move(picks));
    return true;
}

void SyncReplayApplier::archive(const QString& at, std::optional<ArchivePicks> picks) {
    // A sales reset here from after the cut-off removed everything the archive took off, and
    // on the devices that met the archive first it removes the brought-forward entries too.
    if (picks && m_salesMark && at <= m_salesMark->at) picks->ledgers = {};
    const bool applied =
        picks ? ShopArchive::applyPicks(m_tx, at, *picks,
                                        [this](ArchivePicks::Ledger ledger, const QString& uid) {
                                            return ledger == ArchivePicks::supplier
                                                       ? ensureSupplier(uid, QString())
                                                       : ensureCustomer(uid, QString(), QString(), QString());
                                        })
              : ShopArchive::applyIn(m_tx, at);
    if (applied) AppDatabase::setMeta(m_tx, SyncMeta::snapshotStale, QStringLiteral("1"));
    m_marksRead = false;
}

bool SyncReplayApplier::saleAdd(const SyncOp& op) {
    const Json& p = op.p;
    const auto uid = replayRef(p, "u");
    if (!missing("sales", uid)) return true;
    const QString now = isoNow();
    SqlValue customer;
    if (const auto cust = replayRef(p, "cust"))
        customer = ensureCustomer(*cust, replayText(p, "cname"), replayText(p, "cphone"), replayText(p, "at"));
    const Json& lines = replayList(p, "items");
    Row bill = replayRow({{QStringLiteral("uid"), uid},
                          {QStringLiteral("created_at"), replayOr(p, "at", now)},
                          {QStringLiteral("customer_id"), customer},
                          {QStringLiteral("items_count"), qint64(lines.size())},
                          {QStringLiteral("device_id"), replayOr(p, "dev", op.d)}});
    replayFill(bill, p, replayDocumentTotals());
    replayFill(bill, p, replaySaleColumns());
    if (const SqlValue edited = replayValue(p, "ed"); !edited.isNull()) bill.set(QStringLiteral("edited_at"), edited);
    const qint64 billId = m_tx.insert(QStringLiteral("sales"), bill);

    for (const Json& line : lines) {
        SqlValue product;
        if (const auto pu = replayRef(line, "p")) product = ensureProduct(*pu);
        const double delta = replayNumber(line, "sd");
        Row row = replayRow({{QStringLiteral("sale_id"), billId},
                             {QStringLiteral("product_id"), product},
                             {QStringLiteral("stock_delta"), delta}});
        replayFill(row, line, replaySoldLineColumns());
        m_tx.insert(QStringLiteral("sale_items"), replayFill(row, line, replayBillLineColumns()));
        // The writer's own stock change, whatever this device's product tracks.
        if (delta != 0) addStock(product, delta);
    }

    const Json& credit = replayField(p, "credit");
    if (credit.is_object() && !customer.isNull()) {
        const auto creditUid = replayRef(credit, "u");
        if (!creditUid ||
            (missing("credit_entries", creditUid) && !SyncMarks::gone(m_tx, QStringLiteral("credit_entries"), *creditUid))) {
            SqlValue when = replayValue(credit, "at");
            if (when.isNull()) when = replayOr(p, "at", now);
            m_tx.insert(QStringLiteral("credit_entries"),
                        replayRow({{QStringLiteral("uid"), creditUid},
                                   {QStringLiteral("customer_id"), customer},
                                   {QStringLiteral("sale_id"), billId},
                                   {QStringLiteral("type"), QStringLiteral("credit")},
                                   {QStringLiteral("amount"), replayOr(credit, "amount", 0)},
                                   {QStringLiteral("note"), replayValue(credit, "note")},
                                   {QStringLiteral("created_at"), when}}));
        }
    }
    return true;
}

// A bill's cancellations, by hand or by an edit, compete by their stamps: the newest is
// in force and names the bill's "replaced_by". Every other version made from the bill by
// an edit is cancelled, with the versions made from it in turn, so that one version of a
// bill stays live on every device whatever order the edits arrive in.
bool SyncReplayApplier::saleVoid(const Json& p, const SyncStamp& stamp) {
    const auto uid = replayRef(p, "u");
    if (!uid) return true;
    const auto bill =
        m_tx.queryFirst(QStringLiteral("SELECT id, status, replaced_by FROM sales WHERE uid = ? LIMIT 1"), {*uid});
    if (!bill) return false;
    const qint64 billId = (*bill)["id"].toInt();
    const std::optional<QString> by = replayRef(p, "by");
    if ((*bill)["status"].toText() != QLatin1String("void")) {
        for (const Json& move : replayList(p, "stock"))
            if (const auto product = replayRef(move, "p")) addStock(ensureProduct(*product), replayNumber(move, "d"));
        m_tx.execute(QStringLiteral("DELETE FROM credit_entries WHERE sale_id = ? AND type = 'credit'"), {billId});
        Row row = replayRow({{QStringLiteral("status"), QStringLiteral("void")}});
        if (by) row.set(QStringLiteral("replaced_by"), *by);
        m_tx.update(QStringLiteral("sales"), row, QStringLiteral("id = ?"), {billId});
        SyncMarks::Cancellation fate;
        fate.stamp = stamp;
        fate.by = by;
        if (const auto kept = SyncMarks::cancellation(m_tx, *uid)) fate.dead = kept->dead;
        SyncMarks::setCancellation(m_tx, *uid, fate);
        if (fate.dead && by) cancelVersion(*by);
        return true;
    }
    // Already cancelled here. Without a kept fate (cancelled before fates were kept) the
    // cancellation here stands.
    if (const std::optional<SyncMarks::Cancellation> kept = SyncMarks::cancellation(m_tx, *uid)) {
        competeCancellation(*uid, *kept, stamp, by, billId);
        return true;
    }
    const std::optional<QString> inForce =
        (*bill)["replaced_by"].isNull() ? std::nullopt : std::optional<QString>((*bill)["replaced_by"].toText());
    if (by && by != inForce) cancelVersion(*by);
    return true;
}

// A further cancellation of a bill cancelled here (kept): the newer stands, and the version
// the other one named is cancelled. billId: the bill's row, none when a reset removed it.
void SyncReplayApplier::competeCancellation(const QString& uid, const SyncMarks::Cancellation& kept,
                                            const SyncStamp& stamp, const std::optional<QString>& by,
                                            std::optional<qint64> billId) {
    if (kept.stamp == stamp) return;
    if (syncIsNewer(stamp, kept.stamp.clock, kept.stamp.device)) {
        const SyncMarks::Cancellation fate{stamp, by, kept.dead};
        SyncMarks::setCancellation(m_tx, uid, fate);
        if (billId)
            m_tx.update(QStringLiteral("sales"), replayRow({{QStringLiteral("replaced_by"), by ? SqlValue(*by) : SqlValue()}}),
                        QStringLiteral("id = ?"), {*billId});
        if (kept.by && kept.by != by) cancelVersion(*kept.by);
        if (fate.dead && by) cancelVersion(*by);
        return;
    }
    if (by && by != kept.by) cancelVersion(*by);
}

// Cancels a version of a bill that lost to another edit, and the versions made from it:
// its stock changes go back and its khata credit goes, as a cancellation does; its
// "replaced_by" stays its own cancellation's.
void SyncReplayApplier::cancelVersion(const QString& uid) {
    std::optional<SyncMarks::Cancellation> fate = SyncMarks::cancellation(m_tx, uid);
    if (fate && fate->dead) return;
    const auto bill = m_tx.queryFirst(QStringLiteral("SELECT id, status FROM sales WHERE uid = ? LIMIT 1"), {uid});
    if (!bill) {
        // A reset or an archive removed it, or kept it from arriving: what it moved while
        // live goes back, and the points an archive carried forward.
        for (const SyncMarks::Move& move : SyncMarks::keptMoves(m_tx, uid)) stockIfThere(move.product, -move.delta);
        SyncMarks::forgetMoves(m_tx, uid);
        archivedPointsOff(uid);
    } else if (const qint64 billId = (*bill)["id"].toInt(); (*bill)["status"].toText() != QLatin1String("void")) {
        for (const Row& line : m_tx.query(QStringLiteral("SELECT product_id, stock_delta FROM sale_items WHERE sale_id = ? "
                                                         "AND product_id IS NOT NULL AND stock_delta <> 0 ORDER BY id"),
                                          {billId}))
            addStock(line["product_id"].toInt(), -line["stock_delta"].toReal());
        m_tx.execute(QStringLiteral("DELETE FROM credit_entries WHERE sale_id = ? AND type = 'credit'"), {billId});
        m_tx.update(QStringLiteral("sales"), replayRow({{QStringLiteral("status"), QStringLiteral("void")}}),
                    QStringLiteral("id = ?"), {billId});
    }
    if (!fate) fate = SyncMarks::Cancellation{};
    fate->dead = true;
    SyncMarks::setCancellation(m_tx, uid, *fate);
    if (fate->by) cancelVersion(*fate->by);
}

bool SyncReplayApplier::returnAdd(const SyncOp& op) {
    const Json& p = op.p;
    const auto uid = replayRef(p, "u");
    if (!missing("returns", uid)) return true;
    const QString sales = QStringLiteral("sales");
    const auto billRef = replayRef(p, "sale");
    const auto bill = SyncRows::idOf(m_tx, sales, billRef);
    // A bill dated before the shop's last sales reset never comes: the return, made after
    // the cut-off, stays without it, as it does where the reset removed the bill under it.
    // Likewise one an archive took off.
    if (billRef && !bill && !replayBefore(m_salesMark, replayField(p, "sat")) && !archivedHere(*billRef)) return false;
    const auto exchangeRef = replayRef(p, "xs");
    const auto exchange = SyncRows::idOf(m_tx, sales, exchangeRef);
    if (exchangeRef && !exchange && !archivedHere(*exchangeRef)) return false;
    SqlValue customer;
    if (const auto cust = replayRef(p, "cust"))
        customer = ensureCustomer(*cust, replayText(p, "cname"), QString(), replayText(p, "at"));
    const Json& lines = replayList(p, "items");
    Row ret = replayRow({{QStringLiteral("uid"), uid},
                         {QStringLiteral("sale_id"), bill},
                         {QStringLiteral("customer_id"), customer},
                         {QStringLiteral("created_at"), replayOr(p, "at", isoNow())},
                         {QStringLiteral("items_count"), qint64(lines.size())},
                         {QStringLiteral("exchange_sale_id"), exchange},
                         {QStringLiteral("device_id"), replayOr(p, "dev", op.d)}});
    replayFill(ret, p, replayDocumentTotals());
    const qint64 returnId = m_tx.insert(QStringLiteral("returns"), replayFill(ret, p, replayReturnColumns()));
    for (const Json& line : lines) {
        Row row = replayRow({{QStringLiteral("return_id"), returnId}, {QStringLiteral("product_id"), lineProduct(line)}});
        replayFill(row, line, replaySoldLineColumns());
        m_tx.insert(QStringLiteral("return_items"), replayFill(row, line, replayReturnLineColumns()));
    }
    if (exchange)
        m_tx.update(sales,
                    replayRow({{QStringLiteral("exchange_credit"), replayOr(p, "total", 0)},
                               {QStringLiteral("exchange_ref"), replayValue(p, "no")}}),
                    QStringLiteral("id = ?"), {*exchange});
    return true;
}

bool SyncReplayApplier::purchaseAdd(const SyncOp& op) {
    const Json& p = op.p;
    const auto uid = replayRef(p, "u");
    if (!missing("purchases", uid)) return true;
    const QString now = isoNow();
    SqlValue supplier;
    if (const auto sup = replayRef(p, "sup")) supplier = ensureSupplier(*sup, replayText(p, "sname"));
    const Json& lines = replayList(p, "items");
    SqlValue billDate = replayValue(p, "date");
    if (billDate.isNull()) billDate = replayOr(p, "at", now);
    // Its tax is not carried: 0, with the subtotal at the total.
    Row purchase = replayRow({{QStringLiteral("uid"), uid},
                              {QStringLiteral("supplier_id"), supplier},
                              {QStringLiteral("bill_date"), billDate},
                              {QStringLiteral("created_at"), replayOr(p, "at", now)},
                              {QStringLiteral("tax"), 0},
                              {QStringLiteral("items_count"), qint64(lines.size())},
                              {QStringLiteral("device_id"), replayOr(p, "dev", op.d)}});
    const qint64 purchaseId = m_tx.insert(QStringLiteral("purchases"), replayFill(purchase, p, replayPurchaseColumns()));
    for (const Json& line : lines) {
        Row row = replayRow({{QStringLiteral("purchase_id"), purchaseId},
                             {QStringLiteral("product_id"), lineProduct(line)},
                             {QStringLiteral("gst_rate"), replayOr(line, "gst", 0)}});
        m_tx.insert(QStringLiteral("purchase_items"), replayFill(row, line, replayBoughtLineColumns()));
    }
    return true;
}

bool SyncReplayApplier::purchaseReturnAdd(const SyncOp& op) {
    const Json& p = op.p;
    const auto uid = replayRef(p, "u");
    if (!missing("purchase_returns", uid)) return true;
    const auto purchaseRef = replayRef(p, "purch");
    const auto purchase = SyncRows::idOf(m_tx, QStringLiteral("purchases"), purchaseRef);
    // As for a sale return: a purchase a sales reset removed never comes.
    if (purchaseRef && !purchase && !replayBefore(m_salesMark, replayField(p, "pat")) && !archivedHere(*purchaseRef))
        return false;
    SqlValue supplier;
    if (const auto sup = replayRef(p, "sup")) supplier = ensureSupplier(*sup, replayText(p, "sname"));
    const Json& lines = replayList(p, "items");
    Row ret = replayRow({{QStringLiteral("uid"), uid},
                         {QStringLiteral("purchase_id"), purchase},
                         {QStringLiteral("supplier_id"), supplier},
                         {QStringLiteral("created_at"), replayOr(p, "at", isoNow())},
                         {QStringLiteral("items_count"), qint64(lines.size())},
                         {QStringLiteral("device_id"), replayOr(p, "dev", op.d)}});
    const qint64 returnId =
        m_tx.insert(QStringLiteral("purchase_returns"), replayFill(ret, p, replayPurchaseReturnColumns()));
    for (const Json& line : lines) {
        Row row = replayRow({{QStringLiteral("purchase_return_id"), returnId},
                             {QStringLiteral("purchase_line"), replayValue(line, "line")},
                             {QStringLiteral("product_id"), lineProduct(line)}});
        m_tx.insert(QStringLiteral("purchase_return_items"), replayFill(row, line, replayBoughtLineColumns()));
    }
    return true;
}

// A document line's product: the product "p" by uid, a placeholder when it has not
// arrived; none when the line names none.
// A cancelled bill's points that an archive here carried forward come off, as its
// cancellation would have left them uncounted had it come first.
void SyncReplayApplier::archivedPointsOff(const QString& bill) {
    if (m_archives)
        ShopArchive::cancelArchivedPoints(m_tx, bill, m_salesMark ? std::optional(m_salesMark->at) : std::nullopt);
}

bool SyncReplayApplier::archivedHere(const QString& uid) { return m_archives && SyncMarks::archived(m_tx, uid); }

SqlValue SyncReplayApplier::lineProduct(const Json& line) {
    if (const auto uid = replayRef(line, "p")) return ensureProduct(*uid);
    return {};
}
