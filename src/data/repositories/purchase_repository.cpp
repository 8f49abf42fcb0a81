/*
 * Records purchases from suppliers and keeps the ledger of what the shop owes for them. Creating a
 * purchase stores its lines, moves stock and perhaps costs, adds ledger entries and then journals
 * the lot, all in one transaction. Cancelling works backwards from what was stored: the stock
 * change recorded on the lines and the ledger entries that carry the purchase's id. No balance is
 * written here; balances are summed from the ledger whenever they are asked for. Journal records
 * are made only when SyncJournal gives a stamp, and they come after the table changes because they
 * are built from the stored rows.
 */
#include "data/repositories/purchase_repository.h"

#include "data/db/executor.h"
#include "data/db/id_chunks.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/ledger_values.h"
#include "data/models/row_read.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/supplier_dues.h"
#include "data/repositories/write_parts.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <QSet>
#include <cmath>

namespace {

// One entry's effect on what the shop owes: purchases count up, every other type down.
const QString kSupplierSigned = QStringLiteral("CASE WHEN type = 'purchase' THEN amount ELSE -amount END");

// Inserts a ledger entry with a fresh uid; returns its id.
qint64 insertSupplierEntry(Executor& tx, const SupplierEntry& entry) {
    // A draft entry's own id must not reach the table: create() copies one entry to make the next,
    // and each needs its own id and uid.
    Row row = entry.toMap();
    row.remove(QStringLiteral("id"));
    row.set(QStringLiteral("uid"), newSyncUid());
    ResetMarks::dateAfterReset(tx, ResetScope::sales, row);
    return tx.insert(QStringLiteral("supplier_entries"), row);
}

// What a purchase's lines did, for the journal.
struct PurchaseEffects {
    QList<SyncStockMove> stock;   // in line order
    QList<qint64> costChanged;    // products, in line order, each once
    QList<qint64> entries;        // ledger entries, the "purchase" one first
    QList<StockBatch> batches;    // dated lines, filed after the journal
};

// Stores one line (its product, when still here, takes the stock and perhaps the cost).
void storePurchaseLine(Executor& tx, PurchaseItem line, qint64 purchaseId, const QDateTime& billDate,
                       bool updateCosts, const QString& now, PurchaseEffects& fx) {
    // The line is taken by value, so these changes stay out of the caller's draft. A stockDelta of
    // 0 means the line moved nothing, and it is replaced below only once the stock update has run.
    line.id.reset();
    line.purchaseId = purchaseId;
    line.stockDelta = 0;
    // Read afresh for every line, so a second line of the same product sees the cost the first one
    // has just set.
    const auto product = line.productId
                             ? tx.queryFirst(QStringLiteral("SELECT uid, track_stock, cost FROM products WHERE id = ?"),
                                             {*line.productId})
                             : std::nullopt;
    if (!product) {
        line.productId.reset();  // gone: the line keeps its name and moves nothing
    } else {
        const qint64 productId = *line.productId;
        // A batch is kept for a dated line even when the product's stock is not tracked. A
        // quantity of 0.0005 or less makes none, while 0.001 does.
        if (line.expiry && line.qty > 0.0005) {
            StockBatch batch;
            batch.productId = productId;
            batch.batchNo = line.batchNo;
            batch.expiry = line.expiry->date();
            batch.qty = line.qty;
            batch.receivedAt = billDate;
            batch.purchaseId = purchaseId;
            fx.batches.append(batch);
        }
        // A stock that was never set counts as 0, so a line of 12 brings it to 12. The delta is
        // stored on the line because cancelling gives back this recorded figure and does not look
        // at the product's tracking again.
        if (readFlag(*product, "track_stock") && line.qty != 0) {
            tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ?, updated_at = ? "
                                      "WHERE id = ?"),
                       {line.qty, now, productId});
            line.stockDelta = line.qty;
            // A product without a uid still has its stock changed here, but no stock move is
            // journaled for it.
            if (const auto uid = readNonEmpty(*product, "uid")) fx.stock.append({*uid, line.qty});
        }
        const auto cost = readOptReal(*product, "cost");
        // A line cost of 0 leaves the product's cost alone, and so does a difference within 0.004:
        // from 10.00, a line at 10.003 changes nothing and one at 10.01 does. With two lines at
        // different costs for one product, the later line's cost stands.
        if (updateCosts && line.cost > 0 && (!cost || moneyAbove(std::fabs(*cost - line.cost), 0.004))) {
            tx.execute(QStringLiteral("UPDATE products SET cost = ?, updated_at = ? WHERE id = ?"),
                       {line.cost, now, productId});
            // Listed once even when several lines change the cost, since the journal takes the
            // product's whole row after the last line is stored.
            if (!fx.costChanged.contains(productId)) fx.costChanged.append(productId);
        }
    }
    // Built only now, so that the row holds the final productId and stockDelta settled above.
    Row row = line.toMap();
    row.remove(QStringLiteral("id"));
    tx.insert(QStringLiteral("purchase_items"), row);
}

}  // namespace

// Checks the draft before the transaction opens, then stores the purchase row first, because its
// lines, batches and ledger entries all need its id. The result is read back through byId, so it
// shows what was stored and not the draft.
Purchase PurchaseRepository::create(Executor& ex, const Purchase& draft, bool updateCosts) {
    RecordChecks::purchase(draft);
    const qint64 id = ex.transaction([&](Executor& tx) {
        requireSupplier(tx, draft.supplierId);

        Purchase p = draft;
        // The ledger entries below take this adjusted time from p, not the draft's, so that they
        // agree with the purchase row.
        p.createdAt = ResetMarks::notBeforeReset(tx, ResetScope::sales, draft.createdAt);
        p.status = QStringLiteral("completed");
        p.deviceId = SyncJournal::documentDevice(tx);
        Row row = p.toMap();
        row.remove(QStringLiteral("id"));
        row.set(QStringLiteral("uid"), newSyncUid());
        const qint64 purchaseId = tx.insert(QStringLiteral("purchases"), row);

        // Collects what the lines did until all of them are stored. The purchase's journal record
        // is read back from the tables, so writing it earlier would leave out later lines.
        PurchaseEffects fx;
        const QString now = isoNow();
        for (const PurchaseItem& line : draft.items)
            storePurchaseLine(tx, line, purchaseId, draft.billDate, updateCosts, now, fx);

        // Without a supplier nothing is written to the ledger, even when the draft has a paid
        // amount.
        if (draft.supplierId) {
            SupplierEntry owed;
            owed.supplierId = *draft.supplierId;
            owed.purchaseId = purchaseId;
            owed.type = QStringLiteral("purchase");
            // The full total is entered as owed and the payment is a separate entry: a total of
            // 1000 with 400 paid gives +1000 and -400, a balance of 600.
            owed.amount = draft.total;
            const QString billNo = draft.billNo.trimmed();
            owed.note = billNo.isEmpty() ? QStringLiteral("Purchase") : QStringLiteral("Purchase, bill ") + billNo;
            owed.createdAt = p.createdAt;
            fx.entries.append(insertSupplierEntry(tx, owed));
            if (moneyAbove(draft.paid, 0.004)) {
                // The copy keeps the supplier, the time and the purchase id. Through that id,
                // voidPurchase removes the payment together with the debt.
                SupplierEntry paid = owed;
                paid.type = QStringLiteral("payment");
                paid.amount = draft.paid;
                paid.note = QStringLiteral("Paid with the purchase");
                fx.entries.append(insertSupplierEntry(tx, paid));
            }
        }

        // One stamp covers every record of this purchase. Without a stamp the tables are still
        // changed, but nothing is journaled and the products' ver columns stay as they were.
        if (const auto stamp = SyncJournal::stamp(tx)) {
            SyncJournal::record(tx, *stamp, SyncOp::purchAdd, SyncRows::purchase(tx, purchaseId).value());
            for (const SyncStockMove& move : fx.stock)
                SyncJournal::record(tx, *stamp, SyncOp::stock, SyncRows::stock(move.productUid, move.d));
            for (const qint64 productId : fx.costChanged) {
                // The row carries the stamp it is journaled under, so that later changes
                // compare with the same version here as on the other devices.
                tx.execute(QStringLiteral("UPDATE products SET ver = ?, ver_dev = ? WHERE id = ?"),
                           {stamp->clock, stamp->device, productId});
                SyncJournal::record(tx, *stamp, SyncOp::prodPut, SyncRows::product(tx, productId).value());
            }
            for (const qint64 entryId : fx.entries)
                SyncJournal::record(tx, *stamp, SyncOp::supeAdd, SyncRows::supplierEntry(tx, entryId).value());
        }
        for (const StockBatch& batch : fx.batches) BatchRepository::insertIn(tx, batch);
        return purchaseId;
    });
    return byId(ex, id).value();
}

// Undoes a purchase but keeps its row, marked void. A purchase that is missing or already void is
// left alone without an error, so a second call cannot take the stock back twice; one with returns
// is refused before anything changes.
void PurchaseRepository::voidPurchase(Executor& ex, qint64 id) {
    ex.transaction([&](Executor& tx) {
        if (ReturnRepository::purchaseHasReturnsIn(tx, id))
            throw RecordRefused(QStringLiteral("This purchase has returns to the supplier. Cancel them first."));
        const auto purchase = tx.queryFirst(QStringLiteral("SELECT uid, status, created_at FROM purchases WHERE id = ?"), {id});
        if (!purchase || readText(*purchase, "status") == QStringLiteral("void")) return;

        // The recorded change goes back whatever the product's tracking is by now.
        const QList<SyncStockMove> moves =
            reverseRecordedStock(tx, QStringLiteral("purchase_items"), QStringLiteral("purchase_id"), id);
        // The uids are gathered before the entries are removed, as the journal needs them
        // afterwards to name what was deleted.
        QStringList entryUids;
        for (const Row& e : tx.query(QStringLiteral("SELECT uid FROM supplier_entries WHERE purchase_id = ? ORDER BY id"),
                                     {id}))
            if (const auto uid = readNonEmpty(e, "uid")) entryUids << *uid;
        // This takes out both the debt and any payment made with the purchase: the entries of
        // +1000 and -400 go together and the balance drops by 600. Payments made later through
        // pay() carry no purchase id and stay in the ledger.
        tx.remove(QStringLiteral("supplier_entries"), QStringLiteral("purchase_id = ?"), {id});
        tx.execute(QStringLiteral("UPDATE purchases SET status = 'void' WHERE id = ?"), {id});
        BatchRepository::deleteForPurchaseIn(tx, id);

        if (const auto stamp = SyncJournal::stamp(tx)) {
            const QString purchaseUid = (*purchase)["uid"].toText();
            SyncJournal::record(tx, *stamp, SyncOp::purchVoid,
                                SyncRows::documentVoid(purchaseUid, (*purchase)["created_at"].toText()));
            for (const SyncStockMove& move : moves)
                SyncJournal::record(tx, *stamp, SyncOp::stock, SyncRows::stock(move.productUid, move.d, purchaseUid));
            for (const QString& uid : entryUids) SyncJournal::record(tx, *stamp, SyncOp::supeDel, SyncRows::del(uid));
        }
    });
}

// Cancelling goes through voidPurchase for each purchase, so its refusal over returns and its
// silence on void ones apply here too.
VoidManyResult PurchaseRepository::voidMany(Executor& ex, const QList<qint64>& ids) {
    return cancelEach<VoidManyResult>(ex, ids, QStringLiteral("purchases"), [&](qint64 id) { voidPurchase(ex, id); });
}

// Repeated ids are dropped first, since the counts of the chunks are added up and an id falling in
// two chunks would count twice. The statement ends at "id" because forIdChunks completes it with
// the chunk's ids.
int PurchaseRepository::cancelledAmong(Executor& ex, const QList<qint64>& ids) {
    int n = 0;
    forIdChunks(ex, distinctIds(ids), QStringLiteral("SELECT COUNT(*) AS n FROM purchases WHERE status = 'void' AND id"), {},
                [&](const Row& row) { n += int(readInt(row, "n")); });
    return n;
}

// Records a payment on the supplier's account as a whole. It is tied to no purchase, so cancelling
// a purchase never removes it.
void PurchaseRepository::pay(Executor& ex, qint64 supplierId, const std::optional<QString>& note, double amount) {
    RecordChecks::payment(amount);
    ex.transaction([&](Executor& tx) {
        requireSupplier(tx, supplierId);
        SupplierEntry entry;
        entry.supplierId = supplierId;
        entry.type = QStringLiteral("payment");
        entry.amount = amount;
        entry.note = note;
        entry.createdAt = localNow();
        const qint64 entryId = insertSupplierEntry(tx, entry);
        if (const auto stamp = SyncJournal::stamp(tx))
            SyncJournal::record(tx, *stamp, SyncOp::supeAdd, SyncRows::supplierEntry(tx, entryId).value());
    });
}

// The id is passed beside the row and not inside it, so that it selects the supplier to save and
// is not written as a column value.
qint64 PurchaseRepository::saveSupplier(Executor& ex, const Supplier& supplier) {
    Row row = supplier.toMap();
    row.remove(QStringLiteral("id"));
    return putMasterRow(ex, QStringLiteral("suppliers"), row, supplier.id,
                        QStringLiteral("This supplier is no longer here."), SyncOp::supPut, &SyncRows::supplier);
}

// Gives 1 when the supplier was removed and 0 when it was not.
int PurchaseRepository::deleteSupplier(Executor& ex, qint64 id) { return deleteSuppliers(ex, {id}); }

// Returns how many suppliers were really removed: a repeated id is handled once, and one that
// removeMaster turns down is neither counted nor journaled.
int PurchaseRepository::deleteSuppliers(Executor& ex, const QList<qint64>& ids) {
    return ex.transaction([&](Executor& tx) {
        QSet<qint64> seen;
        int deleted = 0;
        for (const qint64 id : ids) {
            if (seen.contains(id)) continue;
            seen.insert(id);
            // Read before the removal, because the row may no longer be there to give its uid to
            // the journal.
            const auto uid = SyncRows::uidOf(tx, QStringLiteral("suppliers"), id);
            // With the journal off, the supplier's ledger is deleted and its purchases stay
            // without a supplier. With it on, neither is touched here, which is why totalOwed has
            // to leave out the entries of suppliers marked deleted.
            if (!SyncJournal::enabled(tx)) {
                tx.remove(QStringLiteral("supplier_entries"), QStringLiteral("supplier_id = ?"), {id});
                tx.execute(QStringLiteral("UPDATE purchases SET supplier_id = NULL WHERE supplier_id = ?"), {id});
            }
            if (!SyncMarks::removeMaster(tx, QStringLiteral("suppliers"), id)) continue;
            ++deleted;
            const auto stamp = SyncJournal::stamp(tx);
            if (stamp && uid) SyncJournal::record(tx, *stamp, SyncOp::supDel, SyncRows::del(*uid));
        }
        return deleted;
    });
}

// A supplier marked deleted is answered like one that does not exist.
std::optional<Supplier> PurchaseRepository::supplier(Executor& ex, qint64 id) {
    const auto row = ex.queryFirst(QStringLiteral("SELECT * FROM suppliers WHERE id = ? AND deleted = 0 LIMIT 1"), {id});
    if (!row) return std::nullopt;
    return Supplier::fromMap(*row);
}

// Lists the suppliers not deleted, each with its balance. The left join keeps those without any
// entries, at a balance of 0.
QList<SupplierWithBalance> PurchaseRepository::suppliers(Executor& ex, const QString& search) {
    // The ledger's list index covers the join: every balance is summed from the index.
    QString sql = QStringLiteral("SELECT s.*, COALESCE(SUM(CASE WHEN e.type = 'purchase' THEN e.amount ELSE -e.amount "
                                 "END), 0) AS balance FROM suppliers s LEFT JOIN supplier_entries e ON e.supplier_id = s.id WHERE s.deleted = 0");
    SqlArgs args;
    const QString text = InputLimits::searchText(search);
    if (!text.isEmpty()) {
        // The condition joins the WHERE ahead of GROUP BY, and the text is bound twice, once for
        // the name and once for the phone.
        sql += QStringLiteral(" AND (s.name LIKE ? ESCAPE '\\' OR s.phone LIKE ? ESCAPE '\\')");
        args << likeContains(text) << likeContains(text);
    }
    // A balance is owed as moneyAbove(balance, 0.009) has it.
    sql += QStringLiteral(" GROUP BY s.id ORDER BY balance - 0.009 > 1e-9 DESC, s.name COLLATE NOCASE, s.id");
    QList<SupplierWithBalance> out;
    for (const Row& row : ex.query(sql, args)) out.append(SupplierWithBalance::fromMap(row));
    return out;
}

// Positive when the shop owes the supplier, negative when it has paid more than it bought, and 0
// for a supplier without entries.
double PurchaseRepository::balance(Executor& ex, qint64 supplierId) {
    return readReal(ex.scalar(
        QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM supplier_entries WHERE supplier_id = ?").arg(kSupplierSigned),
        {supplierId}));
}

namespace {

// The supplier's entries, newest first, `limit` (-1: all) from `offset`, stepped straight off
// the statement: a supplier of years has tens of thousands of entries, and a Row per entry
// cost several times the read itself. `expected` sizes the list before the first entry.
QList<SupplierEntry> supplierEntries(Executor& ex, qint64 supplierId, int limit, int offset, qsizetype expected) {
    // Built once, on first use. The columns are named in LedgerValues' own order because the
    // values are read back below by position, not by name.
    static const QString sql = [] {
        QStringList columns;
        for (const char* column : LedgerValues::supplierColumns()) columns << QLatin1String(column);
        // The id settles entries with equal times, which are usual here: a purchase and its
        // payment are made with the same time. Without it their order could differ from one page
        // to the next, repeating one entry and missing another.
        return QStringLiteral("SELECT %1 FROM supplier_entries WHERE supplier_id = ? ORDER BY created_at DESC, id DESC "
                              "LIMIT ? OFFSET ?")
            .arg(columns.join(QStringLiteral(", ")));
    }();
    QList<SupplierEntry> out;
    out.reserve(expected);
    Cursor st = ex.prepare(sql);
    st.bind(1, supplierId);
    // SQLite takes a negative LIMIT as no limit, which is how -1 reads the whole ledger.
    st.bind(2, qint64(limit));
    st.bind(3, qint64(std::max(0, offset)));
    // The loop names each column by number, so a change in the number of columns stops the build
    // here until the reads below are brought in line.
    static_assert(LedgerValues::columnCount == 7);
    while (st.step()) {
        const LedgerValues::Values values{st.column(0), st.column(1), st.column(2), st.column(3),
                                          st.column(4), st.column(5), st.column(6)};
        out.append(LedgerValues::supplierEntry(values));
    }
    return out;
}

}  // namespace

QList<SupplierEntry> PurchaseRepository::ledger(Executor& ex, qint64 supplierId) {
    // Counted first and made at its size: growing a list of entries moves each entry made so far.
    return supplierEntries(ex, supplierId, -1, 0, ledgerCount(ex, supplierId));
}

// A negative limit is raised to 0 and gives an empty page; passed on as it is, it would read the
// whole ledger.
QList<SupplierEntry> PurchaseRepository::ledgerPage(Executor& ex, qint64 supplierId, int limit, int offset) {
    return supplierEntries(ex, supplierId, std::max(0, limit), offset, std::max(0, limit));
}

// Counts the same rows that ledger() and ledgerPage() read, so it also tells how far the pages go.
int PurchaseRepository::ledgerCount(Executor& ex, qint64 supplierId) {
    return int(readInt(ex.scalar(QStringLiteral("SELECT count(*) FROM supplier_entries WHERE supplier_id = ?"), {supplierId})));
}

// Sums each supplier first and then adds only the positive balances, so credit with one supplier
// does not reduce the debt to another: balances of 500 and -200 give 500, not 300.
double PurchaseRepository::totalOwed(Executor& ex) {
    return readReal(ex.scalar(QStringLiteral("SELECT COALESCE(SUM(b), 0) FROM (SELECT SUM(%1) AS b FROM "
                                             "supplier_entries WHERE supplier_id NOT IN (SELECT id FROM suppliers WHERE deleted = 1) "
                                             "GROUP BY supplier_id) WHERE b > 0")
                                  .arg(kSupplierSigned)));
}

// Goes by the bill's date, not by when it was entered, and leaves out void purchases. The start is
// included and the end is not, so a bill dated exactly where two adjoining periods meet counts
// once, in the later one.
PurchaseTotals PurchaseRepository::totals(Executor& ex, const QDateTime& from, const QDateTime& to) {
    const auto row = ex.queryFirst(QStringLiteral("SELECT COUNT(*) AS n, COALESCE(SUM(total), 0) AS t FROM purchases "
                                                  "WHERE status != 'void' AND bill_date >= ? AND bill_date < ?"),
                                   {isoString(from), isoString(to)});
    // An aggregate without GROUP BY gives one row even when nothing matches, so the row is there
    // to read and an empty period gives 0 and 0.
    return {int(readInt(*row, "n")), readReal(*row, "t")};
}

namespace {

// A purchase's row with what its returns that are not cancelled took off the supplier's
// account (an index probe per purchase), as purchaseWithReturns reads it.
const QString kSelectPurchases = QStringLiteral(
    "SELECT *, (SELECT TOTAL(r.total) FROM purchase_returns r WHERE r.purchase_id = purchases.id "
    "AND r.status != 'void' AND r.settle = 'account') AS returned_on_account FROM purchases ");

// TOTAL gives 0.0 and not NULL for a purchase without such returns, so the amount can be read
// without a check.
Purchase purchaseWithReturns(const Row& row, QList<PurchaseItem> items = {}) {
    Purchase p = Purchase::fromMap(row, std::move(items));
    p.returnedOnAccount = r2(readReal(row, "returned_on_account"));
    return p;
}

}  // namespace

// Gives at most the 300 latest purchases by bill date, void ones among them, and without their
// lines; byId reads those. The dues are settled for the whole list in one call.
QList<Purchase> PurchaseRepository::list(Executor& ex, std::optional<qint64> supplierId) {
    const QString order = QStringLiteral("ORDER BY bill_date DESC, id DESC LIMIT 300");
    const Rows rows = supplierId ? ex.query(kSelectPurchases + QStringLiteral("WHERE supplier_id = ? ") + order, {*supplierId})
                                 : ex.query(kSelectPurchases + order);
    QList<Purchase> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.append(purchaseWithReturns(row));
    SupplierDues::settle(ex, out);
    return out;
}

// Void purchases are found too. The lines come in id order, which is the draft's order, because
// create() inserts them one after another.
std::optional<Purchase> PurchaseRepository::byId(Executor& ex, qint64 id) {
    const auto row = ex.queryFirst(kSelectPurchases + QStringLiteral("WHERE id = ? LIMIT 1"), {id});
    if (!row) return std::nullopt;
    QList<PurchaseItem> items;
    for (const Row& line :
         ex.query(QStringLiteral("SELECT * FROM purchase_items WHERE purchase_id = ? ORDER BY id"), {id}))
        items.append(PurchaseItem::fromMap(line));
    Purchase p = purchaseWithReturns(*row, std::move(items));
    SupplierDues::settle(ex, p);
    return p;
}
