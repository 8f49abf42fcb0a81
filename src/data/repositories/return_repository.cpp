/*
 * Saves, cancels and reads returns of goods, either alone or as one half of an exchange. create
 * and createExchange check the draft, then in one transaction insertReturn works out the totals
 * and writes the return, its lines, the stock and any khata refund, and journalReturn records the
 * same changes for sync. voidIn takes all of that back, including the new bill of an exchange.
 * What may still come back on a bill is worked out from its returns that are not void, so
 * cancelling a return opens its quantities again. A return and its khata refund share one uid,
 * which is how the refund is found later.
 */
#include "data/repositories/return_repository.h"

#include "data/db/executor.h"
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/app_settings.h"
#include "data/models/parties.h"
#include "data/models/row_read.h"
#include "data/repositories/query_parts.h"
#include "data/repositories/record_checks.h"
#include "data/models/record_refused.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/write_parts.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <QSet>
#include <cmath>
#include <stdexcept>

namespace {

const QString kReturnPrefix = QStringLiteral("RET-");
// ShopReset::restartCounters sets the same counter under its own copy of this key, so a change
// here has to be made there too.
const QString kReturnCounter = QStringLiteral("return_seq");

// What an insert hands to the journal step: the return and what it wrote.
struct SavedReturn {
    // insertReturn fills this in and journalReturn turns it into operations; createExchange also
    // uses the total and the number for the new bill.
    qint64 id = 0;
    QString uid;
    QString returnNo;
    double total = 0;
    // Holds just the moves that changed a stock figure, so the journal never reports one that did
    // not happen.
    QList<SyncStockMove> restocked;  // product uid, quantity put back
    bool khataEntry = false;
};

// Lines come back in id order, which is the order insertReturn wrote them in. Each return costs
// one more query for its lines.
SaleReturn readReturn(Executor& ex, const Row& row) {
    QList<SaleReturnItem> items;
    for (const Row& line : ex.query(QStringLiteral("SELECT * FROM return_items WHERE return_id = ? ORDER BY id"),
                                    {row["id"]}))
        items.append(SaleReturnItem::fromMap(line));
    return SaleReturn::fromMap(row, std::move(items));
}

QList<SaleReturn> readReturns(Executor& ex, const QString& sql, const SqlArgs& args) {
    QList<SaleReturn> out;
    for (const Row& row : ex.query(sql, args)) out.append(readReturn(ex, row));
    return out;
}

// Inserts a return with its lines, stock moves and khata refund; every check comes
// first, in the order the counter meets them.
SavedReturn insertReturn(Executor& tx, const SaleReturn& draft, const AppSettings& settings) {
    // Lines left at zero on the screen are dropped here, so the steps below can count on every
    // quantity being above zero.
    QList<SaleReturnItem> picked;
    for (const SaleReturnItem& line : draft.items)
        if (line.qty > 0) picked.append(line);
    if (picked.isEmpty()) throw RecordRefused(QStringLiteral("Pick what is coming back."));

    QList<SaleReturnItem> lines;
    SaleTotals totals;
    // Today's settings stand for a return without a bill; with a bill they are replaced below by
    // what the bill itself was saved with.
    bool gstApplied = settings.gstEnabled;
    bool pricesIncludeTax = settings.pricesIncludeTax;
    std::optional<Sale> bill;

    // Without a bill the typed price counts, but the line total is worked out afresh: 2.5 at 40
    // gives 100, whatever total the draft carried. A link to a bill line would mean nothing here
    // and is cleared.
    if (!draft.saleId) {
        for (SaleReturnItem line : picked) {
            line.id.reset();
            line.saleLine.reset();
            line.lineTotal = r2(line.unitPrice * line.qty);
            lines.append(line);
        }
        totals = ReturnMath::loose(lines, settings);
    } else {
        // Read inside the transaction, so the bill's state and its open quantities are those the
        // return is saved against.
        bill = SalesRepository::byId(tx, *draft.saleId);
        if (!bill) throw RecordRefused(QStringLiteral("That bill is not on this computer."));
        if (bill->isVoid()) throw RecordRefused(QStringLiteral("That bill was cancelled."));
        const QList<ReturnableLine> returnable = ReturnRepository::returnable(tx, *bill);

        ReturnMath::Wanted wanted;
        QSet<int> restock;
        for (const SaleReturnItem& line : picked) {
            // saleLine is a position in the bill's list of lines, not a row id. The range is
            // checked before it is used as an index below.
            if (!line.saleLine || *line.saleLine < 0 || *line.saleLine >= returnable.size())
                throw RecordRefused(QStringLiteral("That item is not on the bill."));
            const int pos = int(*line.saleLine);
            // The same bill line may be picked more than once: 2 and 1 are checked as 3, so
            // splitting a quantity cannot take back more than is open. One pick that asks for the
            // shelf puts the whole sum there.
            wanted[pos] += line.qty;
            if (line.stockDelta > 0) restock.insert(pos);
        }
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            const ReturnableLine& l = returnable[it.key()];
            // The margin absorbs floating-point dust: 0.1 + 0.2 adds up to slightly more than 0.3
            // and must still pass when 0.3 is open.
            if (it.value() <= l.left() + 0.0005) continue;
            throw RecordRefused(moreThanOpen(l.left(), l.item.name, QStringLiteral("come back"), QStringLiteral("come back")));
        }

        // The sum of the bill's earlier returns, cancelled ones left out, goes into the
        // calculation. It is read before this return is inserted, so this one is not counted in
        // it.
        const SaleTotals before = ReturnMath::sum(ReturnRepository::forSale(tx, *bill->id, false));
        totals = ReturnMath::fromBill(*bill, returnable, wanted, settings.roundOffTotals, before);
        // Goes through the bill's lines rather than the picked ones, so the return follows the
        // bill's order with one line for each. Lines are built by backLine from the quantity
        // alone; a price typed in the draft plays no part.
        for (const ReturnableLine& l : returnable) {
            const double qty = wanted.value(l.line, 0.0);
            if (!(qty > 0)) continue;
            SaleReturnItem line = l.backLine(qty);
            line.stockDelta = restock.contains(l.line) ? 1 : 0;
            lines.append(line);
        }
        gstApplied = bill->gstApplied;
        pricesIncludeTax = bill->pricesIncludeTax;
    }

    SaleReturn ret;
    ret.saleId = draft.saleId;
    ret.billNo = bill ? std::optional<QString>(bill->billNo) : std::nullopt;
    ret.customerId = draft.customerId;
    ret.customerName = draft.customerName;
    // A customer picked on the draft wins over the bill's. When the bill's customer is taken, a
    // name typed on the draft still stands if the bill has none.
    if (!draft.customerId && bill) {
        ret.customerId = bill->customerId;
        if (bill->customerName && !bill->customerName->isEmpty()) ret.customerName = bill->customerName;
    }
    requireCustomer(tx, ret.customerId);
    // The refund entry below reads the customer id without checking it again, so this refusal has
    // to come first.
    if (draft.refundMethod == RefundMethod::khata && !ret.customerId)
        throw RecordRefused(QStringLiteral("Pick the customer whose khata gets the refund."));

    ret.returnNo = SalesRepository::nextNumber(tx, kReturnPrefix, kReturnCounter);
    // Resets delete sales rows by created_at, so the draft's time is first passed through the mark
    // of the last sales reset.
    ret.createdAt = ResetMarks::notBeforeReset(tx, ResetScope::sales, draft.createdAt);
    ret.subtotal = totals.subtotal;
    ret.discount = totals.discount;
    ret.taxableAmount = totals.taxable;
    ret.taxCgst = totals.cgst;
    ret.taxSgst = totals.sgst;
    ret.roundOff = totals.roundOff;
    ret.total = totals.total;
    ret.refundMethod = draft.refundMethod;
    // A reason of nothing but spaces is saved as no reason.
    const QString reason = draft.reason.value_or(QString()).trimmed();
    if (!reason.isEmpty()) ret.reason = reason;
    ret.gstApplied = gstApplied;
    ret.pricesIncludeTax = pricesIncludeTax;
    ret.items = lines;
    ret.staff = draft.staff;
    // ShopReset::restartCounters picks out this device's own documents by this column.
    ret.deviceId = SyncJournal::documentDevice(tx);

    SavedReturn saved;
    saved.uid = newSyncUid();
    saved.returnNo = ret.returnNo;
    saved.total = ret.total;
    Row row = ret.toMap();
    // The id is taken out so that the database gives one, and the uid is added to the row by hand.
    row.remove(QStringLiteral("id"));
    row.set(QStringLiteral("uid"), saved.uid);
    saved.id = tx.insert(QStringLiteral("returns"), row);

    const QString now = isoNow();
    for (SaleReturnItem line : lines) {
        // stockDelta has two meanings: on the draft, above zero means "put it back on the shelf";
        // on the saved line it is the quantity really put back. The wish is kept here before the
        // field is cleared.
        const bool wantsShelf = line.stockDelta > 0;
        line.id.reset();
        line.returnId = saved.id;
        line.productId = productStillHere(tx, line.productId);
        line.stockDelta = 0;
        if (wantsShelf && line.productId) {
            // A missing stock figure counts as 0, so 3 coming back makes 3. The track_stock
            // condition leaves products without stock keeping alone.
            tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) + ?, updated_at = ? "
                                      "WHERE id = ? AND track_stock = 1"),
                       {line.qty, now, *line.productId});
            // No row changed means nothing went back on the shelf; the line then keeps 0, and
            // voidIn has nothing to take off again. With 3 put back on a stock of 10, the product
            // holds 13 and the line records 3.
            if (tx.changes() > 0) {
                line.stockDelta = line.qty;
                if (const auto uid = SyncRows::uidOf(tx, QStringLiteral("products"), line.productId))
                    saved.restocked.append({*uid, line.qty});
            }
        }
        Row lineRow = line.toMap();
        lineRow.remove(QStringLiteral("id"));
        tx.insert(QStringLiteral("return_items"), lineRow);
    }

    // A refund that comes to nothing writes no khata entry, and journalReturn then records none.
    if (ret.refundMethod == RefundMethod::khata && moneyAbove(ret.total, 0.004)) {
        CreditEntry refund;
        refund.customerId = *ret.customerId;
        // Balances add "credit" and take off every other type, so this lowers what the customer
        // owes: 500 less a return of 120 leaves 380.
        refund.type = QStringLiteral("return");
        refund.amount = ret.total;
        refund.note = QStringLiteral("Return ") + ret.returnNo +
                      (ret.billNo ? QStringLiteral(" · Bill ") + *ret.billNo : QString());
        refund.createdAt = ret.createdAt;
        Row entry = refund.toMap();
        entry.remove(QStringLiteral("id"));
        entry.set(QStringLiteral("uid"), saved.uid);  // found again by the return's uid
        tx.insert(QStringLiteral("credit_entries"), entry);
        saved.khataEntry = true;
    }
    return saved;
}

// "ret.add", one "stock" per restocked product, then the khata refund, under one stamp.
void journalReturn(Executor& tx, const SavedReturn& saved) {
    // No stamp means sync is off, and there is nothing to record.
    const auto stamp = SyncJournal::stamp(tx);
    if (!stamp) return;
    // The operation is built from the saved row, so every change to that row has to be made before
    // this runs. A missing row makes value() throw, which undoes the whole return.
    SyncJournal::record(tx, *stamp, SyncOp::retAdd, SyncRows::saleReturn(tx, saved.id).value());
    for (const SyncStockMove& move : saved.restocked)
        SyncJournal::record(tx, *stamp, SyncOp::stock, SyncRows::stock(move.productUid, move.d));
    if (saved.khataEntry) {
        const qint64 entryId = readInt(tx.scalar(
            QStringLiteral("SELECT id FROM credit_entries WHERE uid = ? AND type = 'return'"), {saved.uid}));
        SyncJournal::record(tx, *stamp, SyncOp::creditAdd, SyncRows::credit(tx, entryId).value());
    }
}

}  // namespace

SaleReturn ReturnRepository::create(Executor& ex, const SaleReturn& draft, const AppSettings& settings) {
    // An exchange needs its new bill in the same transaction, which this method has no way to
    // take. It is a mistake in the calling code, hence not a RecordRefused.
    if (draft.refundMethod == RefundMethod::exchange)
        throw std::invalid_argument("An exchange is saved with createExchange");
    RecordChecks::saleReturn(draft);
    const qint64 id = ex.transaction([&](Executor& tx) {
        const SavedReturn saved = insertReturn(tx, draft, settings);
        journalReturn(tx, saved);
        return saved.id;
    });
    // Read back after the commit, so the caller gets the return as stored, with its ids and
    // number.
    return byId(ex, id).value();
}

std::pair<SaleReturn, Sale> ReturnRepository::createExchange(Executor& ex, const SaleReturn& draft,
                                                             const Sale& newBill, const AppSettings& settings) {
    RecordChecks::saleReturn(draft);
    // The difference taken below means nothing when the draft's total is NaN or infinite, so such
    // a draft is turned away before anything is written.
    if (!std::isfinite(draft.total))
        throw RecordRefused(QStringLiteral("The return's total is not a number. Start the exchange again."));
    const auto [returnId, billId] = ex.transaction([&](Executor& tx) {
        SaleReturn exchange = draft;
        // Set whatever the draft says, so insertReturn writes no khata refund: the value goes to
        // the new bill as credit instead.
        exchange.refundMethod = RefundMethod::exchange;
        const SavedReturn saved = insertReturn(tx, exchange, settings);
        // The draft's total is what the exchange was started with. If it was 250.00 and the return
        // now comes to 245.00, the difference of 5 refuses the exchange, and the throw also undoes
        // the return just inserted.
        if (moneyAbove(std::fabs(saved.total - draft.total), 0.004))
            throw RecordRefused(QStringLiteral("The return now comes to %1, not %2. Start the exchange again.")
                                    .arg(QString::number(saved.total, 'f', 2), QString::number(draft.total, 'f', 2)));
        Sale bill = newBill;
        // The return is inserted first because the bill carries its total and number. The link the
        // other way is written afterwards, once the bill has an id.
        bill.exchangeCredit = saved.total;
        bill.exchangeRef = saved.returnNo;
        const qint64 saleId = *SalesRepository::create(tx, bill, settings.invoicePrefix).id;
        tx.execute(QStringLiteral("UPDATE returns SET exchange_sale_id = ? WHERE id = ?"), {saleId, saved.id});
        // Comes after the update above, so the journal reads the return with its exchange bill
        // already linked.
        journalReturn(tx, saved);
        return std::pair<qint64, qint64>(saved.id, saleId);
    });
    return {byId(ex, returnId).value(), SalesRepository::byId(ex, billId).value()};
}

void ReturnRepository::voidIn(Executor& ex, qint64 returnId) {
    ex.transaction([&](Executor& tx) {
        const auto ret = tx.queryFirst(QStringLiteral("SELECT uid, status, exchange_sale_id, created_at FROM returns WHERE id = ?"),
                                       {returnId});
        // An unknown or already cancelled return is left alone without an error, so a second call
        // does not move the stock or the refund again.
        if (!ret || (*ret)["status"].toText() == QLatin1String("void")) return;
        const QString uid = (*ret)["uid"].toText();
        const auto exchangeBill = readOptInt(*ret, "exchange_sale_id");
        // Goods already returned on the exchange's new bill would lose the bill they belong to, so
        // those returns have to be cancelled first. Checked before anything is changed.
        if (exchangeBill && hasReturnsIn(tx, *exchangeBill)) {
            const QString billNo = tx.scalar(QStringLiteral("SELECT bill_no FROM sales WHERE id = ?"), {*exchangeBill})
                                       .toText();
            throw RecordRefused(QStringLiteral("Bill ") + billNo +
                                QStringLiteral(" of this exchange has returns. Cancel them first."));
        }

        // Works from the stock change recorded on the lines, not from their quantities, as some
        // goods may never have gone back on the shelf.
        const QList<SyncStockMove> moves =
            reverseRecordedStock(tx, QStringLiteral("return_items"), QStringLiteral("return_id"), returnId);
        // The type is checked along with the uid, so no other kind of entry can be caught. The
        // number of rows removed decides below whether a deletion is journaled.
        const int refunds = tx.remove(QStringLiteral("credit_entries"), QStringLiteral("uid = ? AND type = 'return'"),
                                      {uid});
        tx.execute(QStringLiteral("UPDATE returns SET status = 'void' WHERE id = ?"), {returnId});
        // By now the return is void, so exchangeReturnIdIn no longer finds it for this bill.
        if (exchangeBill) SalesRepository::voidIn(tx, *exchangeBill);

        if (const auto stamp = SyncJournal::stamp(tx)) {
            SyncJournal::record(tx, *stamp, SyncOp::retVoid,
                                SyncRows::documentVoid(uid, (*ret)["created_at"].toText()));
            // These moves carry the return's uid, unlike the ones journalReturn writes when the
            // return is saved.
            for (const SyncStockMove& move : moves)
                SyncJournal::record(tx, *stamp, SyncOp::stock, SyncRows::stock(move.productUid, move.d, uid));
            if (refunds > 0) SyncJournal::record(tx, *stamp, SyncOp::creditDel, SyncRows::del(uid));
        }
    });
}

QList<ReturnableLine> ReturnRepository::returnable(Executor& ex, const Sale& bill) {
    // Adds up what has come back for each bill line: live returns of 2 and 1 on a line sold as 5
    // give 3 taken. Return lines with no link to a bill line are left out.
    const QMap<qint64, double> taken = takenBackByLine(
        ex,
        QStringLiteral("SELECT ri.sale_line AS line, SUM(ri.qty) AS q FROM return_items ri "
                       "JOIN returns r ON r.id = ri.return_id "
                       "WHERE r.sale_id = ? AND r.status != 'void' AND ri.sale_line IS NOT NULL "
                       "GROUP BY ri.sale_line"),
        bill.id);
    return returnableLines<ReturnableLine>(bill.items, taken);
}

QList<SaleReturn> ReturnRepository::forSale(Executor& ex, qint64 billId, bool includeVoid) {
    return readReturns(ex,
                       includeVoid ? QStringLiteral("SELECT * FROM returns WHERE sale_id = ? ORDER BY created_at, id")
                                   : QStringLiteral("SELECT * FROM returns WHERE sale_id = ? AND status != 'void' "
                                                    "ORDER BY created_at, id"),
                       {billId});
}

std::optional<SaleReturn> ReturnRepository::exchangeFor(Executor& ex, qint64 billId) {
    const auto id = exchangeReturnIdIn(ex, billId);
    return id ? byId(ex, *id) : std::nullopt;
}

// billId is the new bill an exchange produced, matched on exchange_sale_id; forSale and
// hasReturnsIn look at sale_id, the bill the goods came from.
std::optional<qint64> ReturnRepository::exchangeReturnIdIn(Executor& ex, qint64 billId) {
    return readOptInt(ex.scalar(
        QStringLiteral("SELECT id FROM returns WHERE exchange_sale_id = ? AND status != 'void' ORDER BY id LIMIT 1"),
        {billId}));
}

bool ReturnRepository::hasReturnsIn(Executor& ex, qint64 billId) {
    // The query gives 1 or no row at all, and no row reads as null.
    return !ex.scalar(QStringLiteral("SELECT 1 FROM returns WHERE sale_id = ? AND status != 'void' LIMIT 1"), {billId})
                .isNull();
}

std::optional<SaleReturn> ReturnRepository::byId(Executor& ex, qint64 returnId) {
    const auto row = ex.queryFirst(QStringLiteral("SELECT * FROM returns WHERE id = ? LIMIT 1"), {returnId});
    if (!row) return std::nullopt;
    return readReturn(ex, *row);
}

QList<SaleReturn> ReturnRepository::list(Executor& ex, const std::optional<QDateTime>& from,
                                         const std::optional<QDateTime>& to, int limit, const QString& search) {
    // Conditions and arguments are added side by side, because the placeholders are filled by
    // position: from, to, the search text three times, then the limit. The period includes its
    // start and leaves out its end, so neighbouring periods share no return.
    QStringList where;
    SqlArgs args;
    if (from) {
        where << QStringLiteral("created_at >= ?");
        args << isoString(*from);
    }
    if (to) {
        where << QStringLiteral("created_at < ?");
        args << isoString(*to);
    }
    const QString text = InputLimits::searchText(search);
    if (!text.isEmpty()) {
        where << QStringLiteral("(return_no LIKE ? ESCAPE '\\' OR bill_no LIKE ? ESCAPE '\\' OR "
                                "customer_name LIKE ? ESCAPE '\\')");
        const QString pattern = likeContains(text);
        args << pattern << pattern << pattern;
    }
    QString sql = QStringLiteral("SELECT * FROM returns");
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY created_at DESC, id DESC LIMIT ?");
    // A negative limit becomes 0 and gives no rows, where SQLite would read it as no limit.
    args << qint64(std::max(limit, 0));
    QList<SaleReturn> out;
    // Built from the return's row alone, so the items stay empty and the list needs a single
    // query; byId gives a return with its lines. Cancelled returns are listed too.
    for (const Row& row : ex.query(sql, args)) out.append(SaleReturn::fromMap(row));
    return out;
}

ReturnTotals ReturnRepository::totalsIn(Executor& ex, const QDateTime& from, const QDateTime& to,
                                        const std::optional<QString>& staff) {
    const PeriodWhere period = livePeriod(from, to, staff);
    const Rows rows = ex.query(QStringLiteral("SELECT refund_method, COUNT(*) AS n, COALESCE(SUM(total), 0) AS t, "
                                              "COALESCE(SUM(tax_cgst + tax_sgst), 0) AS tax FROM returns WHERE ") +
                                   period.sql + QStringLiteral(" GROUP BY refund_method"),
                               period.args);
    ReturnTotals out;
    double total = 0, tax = 0;
    for (const Row& row : rows) {
        out.count += int(readInt(row, "n"));
        total += readReal(row, "t");
        tax += readReal(row, "tax");
        // A refund method that is not recognised counts as cash. Two groups can then meet under
        // one method, so the amounts are added rather than set.
        out.byMethod[fromName(readText(row, "refund_method"), RefundMethod::cash)] += readReal(row, "t");
    }
    // Rounded once, after all groups are added, so that rounding differences do not pile up; the
    // amounts by method stay as summed.
    out.total = r2(total);
    out.tax = r2(tax);
    return out;
}
