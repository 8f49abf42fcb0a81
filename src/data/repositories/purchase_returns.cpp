// Purchase returns: goods sent back to a supplier, the purchase side of ReturnRepository.

#include "data/db/executor.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/parties.h"
#include "data/models/row_read.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/write_parts.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <QMap>

namespace {

// Both texts go to SalesRepository::nextNumber when a return is saved. The number it gives is
// stored on the return and repeated in the note of the supplier's ledger entry.
const QString kPurchaseReturnPrefix = QStringLiteral("PR-");
const QString kPurchaseReturnCounter = QStringLiteral("purchase_return_seq");

// Without withItems the return comes back with an empty line list and no second query is run. With
// it, ordering by id gives the lines in the order they were inserted.
PurchaseReturn readPurchaseReturn(Executor& ex, const Row& row, bool withItems) {
    QList<PurchaseReturnItem> items;
    if (withItems)
        for (const Row& line : ex.query(
                 QStringLiteral("SELECT * FROM purchase_return_items WHERE purchase_return_id = ? ORDER BY id"),
                 {row["id"]}))
            items.append(PurchaseReturnItem::fromMap(line));
    return PurchaseReturn::fromMap(row, std::move(items));
}

// Text that is missing, empty or only spaces becomes none, so a blank bill number or reason is
// stored as absent. "  A-12 " becomes "A-12".
std::optional<QString> trimmedOrNone(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The stored lines of a return against a purchase: one per purchase line asked for, in
// purchase order, rebuilt from the purchase. Refuses a line not on it and more than is
// open, checking the lines in the order they were first asked for.
QList<PurchaseReturnItem> linesFromPurchase(const QList<PurchaseReturnItem>& picked,
                                            const QList<ReturnablePurchaseLine>& returnable) {
    QMap<int, double> wanted;
    QList<int> firstMet;
    for (const PurchaseReturnItem& line : picked) {
        // The missing case is tested before the value is read, and the range test is what lets the
        // loop below index returnable by position.
        if (!line.purchaseLine || *line.purchaseLine < 0 || *line.purchaseLine >= returnable.size())
            throw RecordRefused(QStringLiteral("That item is not on the purchase bill."));
        const int pos = int(*line.purchaseLine);
        // This test must come before the sum, because wanted[pos] creates the key, starting at 0.
        if (!wanted.contains(pos)) firstMet.append(pos);
        wanted[pos] += line.qty;
    }
    for (const int pos : firstMet) {
        const ReturnablePurchaseLine& l = returnable[pos];
        // The margin lets rounding in fractional quantities through: with 2 open, 2.0004 passes
        // and 2.001 is refused.
        if (wanted[pos] > l.left() + 0.0005)
            throw RecordRefused(moreThanOpen(l.left(), l.item.name, QStringLiteral("go back"), QStringLiteral("gone back")));
    }
    QList<PurchaseReturnItem> lines;
    // Walking the purchase's lines rather than the picks gives purchase order. The lookup goes by
    // l.line while the check above indexes by position, so a line's number must equal its place in
    // returnable.
    for (const ReturnablePurchaseLine& l : returnable) {
        const double qty = wanted.value(l.line, 0.0);
        // Lines nobody asked for read as 0 from wanted and are left out.
        if (!(qty > 0)) continue;
        PurchaseReturnItem line;
        line.purchaseLine = l.line;
        // Product, name, unit and cost come from the purchase, so whatever the draft says about
        // them is ignored. Only the position and the quantity are the caller's.
        line.productId = l.item.productId;
        line.name = l.item.name;
        line.unit = l.item.unit;
        line.cost = l.item.cost;
        line.qty = qty;
        lines.append(line);
    }
    return lines;
}

}  // namespace

// Saves a return and reads it back with its lines. The draft's own figures are checked first;
// everything that depends on stored rows happens inside one transaction, so the open quantities,
// the new return, the stock, the ledger and the journal all belong to the same state. A refusal
// raised inside it leaves nothing half written.
PurchaseReturn ReturnRepository::createPurchaseReturn(Executor& ex, const PurchaseReturn& draft) {
    // Runs on the whole draft, so a line with quantity 0 must still hold valid figures even though
    // it is dropped just below.
    RecordChecks::purchaseReturn(draft);
    QList<PurchaseReturnItem> picked;
    for (const PurchaseReturnItem& line : draft.items)
        if (line.qty > 0) picked.append(line);
    if (picked.isEmpty()) throw RecordRefused(QStringLiteral("Pick what is going back."));

    const qint64 id = ex.transaction([&](Executor& tx) {
        QList<PurchaseReturnItem> lines;
        double total = 0;
        std::optional<Purchase> purchase;
        if (!draft.purchaseId) {
            // A return without a purchase keeps the draft's names and costs, as there is nothing
            // to rebuild them from. The line's id and purchase position are cleared because
            // neither can refer to anything here.
            for (PurchaseReturnItem line : picked) {
                line.id.reset();
                line.purchaseLine.reset();
                lines.append(line);
            }
            total = purchaseTotal(std::nullopt, {}, lines);
        } else {
            // The purchase is read through tx with its lines, which returnablePurchase needs to
            // work out what is still open.
            purchase = PurchaseRepository::byId(tx, *draft.purchaseId);
            if (!purchase) throw RecordRefused(QStringLiteral("That purchase is not on this computer."));
            if (purchase->isVoid()) throw RecordRefused(QStringLiteral("That purchase was cancelled."));
            const QList<ReturnablePurchaseLine> returnable = returnablePurchase(tx, *purchase);
            lines = linesFromPurchase(picked, returnable);
            // Sums the earlier live returns of this purchase for the total's calculation. The new
            // return is inserted further down, so it is not counted in its own "before".
            const double before = readReal(tx.scalar(QStringLiteral("SELECT COALESCE(SUM(total), 0) FROM purchase_returns "
                                                                    "WHERE purchase_id = ? AND status != 'void'"),
                                                     {*draft.purchaseId}));
            total = purchaseTotal(purchase, returnable, lines, before);
        }

        PurchaseReturn ret;
        ret.purchaseId = draft.purchaseId;
        ret.purchaseBillNo = purchase ? trimmedOrNone(purchase->billNo) : std::nullopt;
        // A supplier named in the draft wins over the purchase's. The name follows the same
        // choice, except that the draft's name is also used when the purchase has none.
        ret.supplierId = draft.supplierId ? draft.supplierId : purchase ? purchase->supplierId : std::nullopt;
        ret.supplierName = draft.supplierId || !purchase || !purchase->supplierName ? draft.supplierName
                                                                                    : purchase->supplierName;
        // Checks the supplier finally chosen, whether it came from the draft or the purchase, and
        // also for a cash return. A return with no supplier passes.
        requireSupplier(tx, ret.supplierId);
        // Settling on account needs a supplier to hold the entry, so without one the return is
        // stored as cash whatever the draft asked. With one, anything other than "cash" becomes
        // "account".
        ret.settle = draft.settle != QLatin1String("cash") && ret.supplierId ? QStringLiteral("account")
                                                                             : QStringLiteral("cash");
        ret.returnNo = SalesRepository::nextNumber(tx, kPurchaseReturnPrefix, kPurchaseReturnCounter);
        ret.createdAt = ResetMarks::notBeforeReset(tx, ResetScope::sales, draft.createdAt);
        ret.total = total;
        ret.reason = trimmedOrNone(draft.reason);
        ret.items = lines;
        ret.staff = draft.staff;
        ret.deviceId = SyncJournal::documentDevice(tx);

        // One uid is shared by the return and its ledger entry. voidPurchaseReturn relies on this
        // to find the entry again.
        const QString uid = newSyncUid();
        Row row = ret.toMap();
        row.remove(QStringLiteral("id"));
        row.set(QStringLiteral("uid"), uid);
        const qint64 returnId = tx.insert(QStringLiteral("purchase_returns"), row);

        QList<SyncStockMove> moves;
        const QString now = isoNow();
        for (PurchaseReturnItem line : lines) {
            line.id.reset();
            line.purchaseReturnId = returnId;
            // A product that is gone is dropped from the line, which keeps its name and leaves
            // stockDelta at 0.
            line.productId = productStillHere(tx, line.productId);
            line.stockDelta = 0;
            if (line.productId) {
                // Only stock-tracked products match, and an unset stock counts as 0: sending back
                // 3 leaves -3. Nothing here stops stock from going below zero.
                tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) - ?, updated_at = ? "
                                          "WHERE id = ? AND track_stock = 1"),
                           {line.qty, now, *line.productId});
                // No changed row means the product is not stock-tracked, so no movement is
                // recorded. Otherwise the line keeps the exact change, -3 for 3 sent back, for a
                // cancellation to reverse even if the product's tracking is switched later.
                if (tx.changes() > 0) {
                    line.stockDelta = -line.qty;
                    if (const auto productUid = SyncRows::uidOf(tx, QStringLiteral("products"), line.productId))
                        moves.append({*productUid, -line.qty});
                }
            }
            Row lineRow = line.toMap();
            lineRow.remove(QStringLiteral("id"));
            tx.insert(QStringLiteral("purchase_return_items"), lineRow);
        }

        std::optional<qint64> entryId;
        // The amount is stored positive; the "return" type is what makes it lower the balance.
        // With 500 owed, a return of 120 leaves 380. Cash returns and totals of practically
        // nothing write no entry.
        if (ret.settle == QLatin1String("account") && moneyAbove(total, 0.004)) {
            SupplierEntry entry;
            entry.supplierId = *ret.supplierId;
            entry.type = QStringLiteral("return");
            entry.amount = total;
            entry.note = QStringLiteral("Returned goods ") + ret.returnNo +
                         (ret.purchaseBillNo ? QStringLiteral(" · bill ") + *ret.purchaseBillNo : QString());
            entry.createdAt = ret.createdAt;
            Row entryRow = entry.toMap();
            entryRow.remove(QStringLiteral("id"));
            entryRow.set(QStringLiteral("uid"), uid);  // found again by the return's uid
            entryId = tx.insert(QStringLiteral("supplier_entries"), entryRow);
        }

        // Without a stamp nothing is journaled. The journal row of the return is built from its
        // id, so this has to follow the inserts of the return and its lines.
        if (const auto stamp = SyncJournal::stamp(tx)) {
            SyncJournal::record(tx, *stamp, SyncOp::pretAdd, SyncRows::purchaseReturn(tx, returnId).value());
            for (const SyncStockMove& move : moves)
                SyncJournal::record(tx, *stamp, SyncOp::stock, SyncRows::stock(move.productUid, move.d));
            if (entryId)
                SyncJournal::record(tx, *stamp, SyncOp::supeAdd, SyncRows::supplierEntry(tx, *entryId).value());
        }
        return returnId;
    });
    return purchaseReturnById(ex, id).value();
}

void ReturnRepository::voidPurchaseReturn(Executor& ex, qint64 returnId) {
    ex.transaction([&](Executor& tx) {
        const auto ret = tx.queryFirst(QStringLiteral("SELECT uid, status, created_at FROM purchase_returns WHERE id = ?"), {returnId});
        // Leaves a missing or already cancelled return alone, so cancelling twice cannot put the
        // stock back twice.
        if (!ret || readText(*ret, "status") == QStringLiteral("void")) return;
        const QString uid = (*ret)["uid"].toText();

        // Works from the change stored on each line, not from its quantity, and returns the moves
        // so that they can be journaled below.
        const QList<SyncStockMove> moves = reverseRecordedStock(tx, QStringLiteral("purchase_return_items"),
                                                                QStringLiteral("purchase_return_id"), returnId);
        // The count tells whether there was an entry at all: a cash return has none, and then no
        // deletion is journaled.
        const int entries = tx.remove(QStringLiteral("supplier_entries"), QStringLiteral("uid = ? AND type = 'return'"),
                                      {uid});
        // The row and its lines stay. The queries below skip void returns, so the quantities are
        // open again and the purchase may be cancelled.
        tx.execute(QStringLiteral("UPDATE purchase_returns SET status = 'void' WHERE id = ?"), {returnId});

        if (const auto stamp = SyncJournal::stamp(tx)) {
            SyncJournal::record(tx, *stamp, SyncOp::pretVoid,
                                SyncRows::documentVoid(uid, (*ret)["created_at"].toText()));
            for (const SyncStockMove& move : moves)
                SyncJournal::record(tx, *stamp, SyncOp::stock, SyncRows::stock(move.productUid, move.d, uid));
            if (entries > 0) SyncJournal::record(tx, *stamp, SyncOp::supeDel, SyncRows::del(uid));
        }
    });
}

QList<PurchaseReturn> ReturnRepository::purchaseReturns(Executor& ex, std::optional<qint64> purchaseId,
                                                        std::optional<qint64> supplierId, bool withItems) {
    // Each condition is added together with its argument, which keeps the placeholders and args in
    // step. Both filters narrow the result together, and with neither every return qualifies.
    QStringList where;
    SqlArgs args;
    if (purchaseId) {
        where << QStringLiteral("purchase_id = ?");
        args << *purchaseId;
    }
    if (supplierId) {
        where << QStringLiteral("supplier_id = ?");
        args << *supplierId;
    }
    QString sql = QStringLiteral("SELECT * FROM purchase_returns");
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Cancelled returns are listed too, and id settles the order of equal dates. Asking for items
    // costs one more query per return, up to 300.
    sql += QStringLiteral(" ORDER BY created_at DESC, id DESC LIMIT 300");
    QList<PurchaseReturn> out;
    for (const Row& row : ex.query(sql, args)) out.append(readPurchaseReturn(ex, row, withItems));
    return out;
}

std::optional<PurchaseReturn> ReturnRepository::purchaseReturnById(Executor& ex, qint64 returnId) {
    const auto row = ex.queryFirst(QStringLiteral("SELECT * FROM purchase_returns WHERE id = ? LIMIT 1"), {returnId});
    if (!row) return std::nullopt;
    return readPurchaseReturn(ex, *row, true);
}

// Sums what live returns already took, by position on the purchase, so two lines of the same
// product stay apart. With live returns of 3 and 2 and a cancelled one of 4, a line counts 5 as
// sent. The purchase must be passed with its items loaded.
QList<ReturnablePurchaseLine> ReturnRepository::returnablePurchase(Executor& ex, const Purchase& purchase) {
    const QMap<qint64, double> sent = takenBackByLine(
        ex,
        QStringLiteral("SELECT i.purchase_line AS line, SUM(i.qty) AS q FROM purchase_return_items i "
                       "JOIN purchase_returns r ON r.id = i.purchase_return_id "
                       "WHERE r.purchase_id = ? AND r.status != 'void' AND i.purchase_line IS NOT NULL "
                       "GROUP BY i.purchase_line"),
        purchase.id);
    return returnableLines<ReturnablePurchaseLine>(purchase.items, sent);
}

// Cancelled returns do not count. One matching row is enough, and a null scalar means there is
// none.
bool ReturnRepository::purchaseHasReturnsIn(Executor& ex, qint64 purchaseId) {
    return !ex.scalar(QStringLiteral("SELECT 1 FROM purchase_returns WHERE purchase_id = ? AND status != 'void' LIMIT 1"),
                      {purchaseId})
                .isNull();
}

double ReturnRepository::purchaseTotal(const std::optional<Purchase>& purchase,
                                       const QList<ReturnablePurchaseLine>& lines,
                                       const QList<PurchaseReturnItem>& items, double returnedBefore) {
    return purchaseReturnTotal(purchase, lines, items, returnedBefore);
}
