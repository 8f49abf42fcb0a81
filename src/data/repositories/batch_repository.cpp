/*
 * Keeps dated stock batches alongside each product's own stock figure, and records their changes
 * for sync. A batch row holds the quantity entered for it, while what remains is shared out from
 * the product's stock when openBatches reads it. New batches go through insertIn, whether they
 * also raise stock (addStock) or only date goods already counted (addDates). Writes run in a
 * transaction together with their journal entry, and an empty stamp means nothing is journaled.
 * The expiry question in expiredLeft builds on openBatches, whereas undatedStock compares totals
 * in its own query.
 */
#include "data/repositories/batch_repository.h"

#include "data/db/executor.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_ops.h"
#include "data/journal/sync_rows.h"
#include "data/models/row_read.h"
#include "data/repositories/catalogue_checks.h"
#include "data/models/record_refused.h"
#include "utils/iso_time.h"
#include "utils/money.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <numeric>
#include <vector>

namespace {

const QString kBatches = QStringLiteral("stock_batches");

// Writes changes to a batch by id with its own stamp, and journals "batch.put".
void writeBatch(Executor& tx, qint64 id, Row changes) {
    // One stamp serves both the row and the journaled operation, so it is taken before the update.
    const auto stamp = SyncJournal::stamp(tx);
    stampRow(changes, stamp);
    if (tx.update(kBatches, changes, QStringLiteral("id = ?"), {id}) == 0)
        throw RecordRefused(QStringLiteral("This batch is no longer here."));
    // The operation carries the batch as read back after the update, so it describes the stored
    // row and not just the changed columns.
    if (stamp) SyncJournal::record(tx, *stamp, SyncOp::batchPut, SyncRows::batch(tx, id).value());
}

// Journals the change d, not the resulting stock: receiving 5 records 5, and throwing away 2
// records -2. Call it inside the transaction that changed the product.
void journalStock(Executor& tx, qint64 productId, double d) {
    if (const auto stamp = SyncJournal::stamp(tx))
        SyncJournal::record(tx, *stamp, SyncOp::stock,
                            SyncRows::stock(SyncRows::uidOf(tx, QStringLiteral("products"), productId).value_or(QString()), d));
}

StockBatch newBatch(qint64 productId, const std::optional<QString>& batchNo, const std::optional<QDate>& expiry,
                    double qty, const QDateTime& receivedAt) {
    StockBatch b;
    b.productId = productId;
    b.batchNo = batchNo;
    b.expiry = expiry;
    b.qty = qty;
    b.receivedAt = receivedAt;
    return b;
}

}  // namespace

qint64 BatchRepository::insertIn(Executor& ex, const StockBatch& batch) {
    // Refuses a bad quantity before a transaction is opened. addStock makes the same check itself,
    // because it touches the product before it gets here.
    CatalogueChecks::batchQty(batch.qty);
    return ex.transaction([&](Executor& tx) {
        const auto stamp = SyncJournal::stamp(tx);
        Row row = batch.toMap();
        // Any id in the given batch is dropped so that the database assigns one, and the uid is
        // always fresh; passing a stored batch would therefore add a second row.
        row.remove(QStringLiteral("id"));
        row.set(QStringLiteral("uid"), newSyncUid());
        stampRow(row, stamp);
        const qint64 id = tx.insert(kBatches, row);
        if (stamp) SyncJournal::record(tx, *stamp, SyncOp::batchPut, SyncRows::batch(tx, id).value());
        return id;
    });
}

void BatchRepository::addStock(Executor& ex, qint64 productId, const std::optional<QString>& batchNo,
                               const std::optional<QDate>& expiry, double qty) {
    CatalogueChecks::batchQty(qty);
    ex.transaction([&](Executor& tx) {
        // A product that never had a stock figure starts from 0: null plus 5 gives 5. Setting
        // track_stock here also lets a later clear lower the stock, since that update requires it.
        tx.execute(QStringLiteral("UPDATE products SET track_stock = 1, stock_qty = COALESCE(stock_qty, 0) + ?, "
                                  "updated_at = ? WHERE id = ?"),
                   {qty, isoNow(), productId});
        // Must directly follow the update, as another write would replace the change count.
        // Stopping here keeps a batch from being inserted for a product that is gone.
        if (tx.changes() == 0) throw RecordRefused(QStringLiteral("This product is no longer here."));
        journalStock(tx, productId, qty);
        insertIn(tx, newBatch(productId, batchNo, expiry, qty, localNow()));
    });
}

void BatchRepository::addDates(Executor& ex, qint64 productId, const std::optional<QString>& batchNo,
                               const std::optional<QDate>& expiry, double qty) {
    insertIn(ex, newBatch(productId, batchNo, expiry, qty, QDateTime(QDate(2000, 1, 1), QTime(0, 0))));
}

void BatchRepository::update(Executor& ex, const StockBatch& batch) {
    if (!batch.id) throw RecordRefused(QStringLiteral("This batch is no longer here."));
    CatalogueChecks::batchQty(batch.qty);
    // Taken from the whole map so that number and expiry are written in their stored form. The
    // product, received time and status are left out of the update, so edits to them in the given
    // batch are not saved.
    const Row full = batch.toMap();
    ex.transaction([&](Executor& tx) {
        writeBatch(tx, *batch.id,
                   Row{{"batch_no", full["batch_no"]}, {"expiry", full["expiry"]}, {"qty", batch.qty}, {"note", batch.note}});
    });
}

void BatchRepository::deleteOne(Executor& ex, qint64 id) {
    ex.transaction([&](Executor& tx) {
        // The uid has to be read while the row still exists; without it there would be nothing to
        // name in the journaled deletion.
        const auto uid = SyncRows::uidOf(tx, kBatches, id);
        tx.remove(kBatches, QStringLiteral("id = ?"), {id});
        const auto stamp = SyncJournal::stamp(tx);
        if (stamp && uid) SyncJournal::record(tx, *stamp, SyncOp::batchDel, SyncRows::del(*uid));
    });
}

void BatchRepository::clear(Executor& ex, qint64 id, double removeQty) {
    CatalogueChecks::stockChange(removeQty);
    ex.transaction([&](Executor& tx) {
        // At or below 0.0005, which includes the default 0 and negative values, the batch is
        // cleared without touching stock. A product that does not track stock matches no row in
        // the update, so no stock change is journaled either.
        if (removeQty > 0.0005) {
            const SqlValue product = tx.scalar(QStringLiteral("SELECT product_id FROM stock_batches WHERE id = ?"), {id});
            if (!product.isNull()) {
                tx.execute(QStringLiteral("UPDATE products SET stock_qty = COALESCE(stock_qty, 0) - ?, updated_at = ? "
                                          "WHERE id = ? AND track_stock = 1"),
                           {removeQty, isoNow(), product});
                if (tx.changes() > 0) journalStock(tx, readInt(product), -removeQty);
            }
        }
        // Runs even when no product was found, and refuses if the batch row is gone. Being in the
        // same transaction, the stock drop and the cleared status go together.
        writeBatch(tx, id, Row{{"status", "cleared"}});
    });
}

void BatchRepository::deleteForPurchaseIn(Executor& ex, qint64 purchaseId) {
    ex.transaction([&](Executor& tx) {
        // The uids are fetched along with the ids before the first deletion, so each one is still
        // at hand after its row is removed.
        const Rows batches =
            tx.query(QStringLiteral("SELECT id, uid FROM stock_batches WHERE purchase_id = ? ORDER BY id"), {purchaseId});
        for (const Row& b : batches) {
            tx.remove(kBatches, QStringLiteral("id = ?"), {b["id"]});
            const auto stamp = SyncJournal::stamp(tx);
            const auto uid = readNonEmpty(b, "uid");
            if (stamp && uid) SyncJournal::record(tx, *stamp, SyncOp::batchDel, SyncRows::del(*uid));
        }
    });
}

// Reads rows grouped by product, gathers one product's batches at a time, shares that product's
// stock among them, then sorts the whole result for display. The grouping depends on the ORDER BY
// of the query.
QList<BatchLeft> BatchRepository::openBatches(Executor& ex, std::optional<qint64> productId) {
    QString sql = QStringLiteral("SELECT p.name, p.unit, p.stock_qty");
    for (const char* column : StockBatch::columns()) sql += QStringLiteral(", b.") + QLatin1String(column);
    // From the open batches' index, already in the order asked for, to each one's product:
    // left to itself SQLite walks every active product of the shop and sorts the batches.
    sql += QStringLiteral(
        " FROM stock_batches b CROSS JOIN products p ON p.id = b.product_id "
        "WHERE b.status = 'open' AND p.is_active = 1 AND p.track_expiry = 1");
    SqlArgs args;
    if (productId) {
        sql += QStringLiteral(" AND b.product_id = ?");
        args << *productId;
    }
    sql += QStringLiteral(" ORDER BY b.product_id, b.id");
    // Stepped straight off the statement: the dashboard and the expiry screen read every
    // open batch of the shop, and a Row per batch cost several times the read itself.
    Cursor st = ex.prepare(sql);
    st.bindAll(args);
    // Positions in the SELECT: three product columns, then the batch columns from 3 on. Status, at
    // 7 among the batch columns, is therefore statement column 10. Changing the SELECT or
    // StockBatch::columns() means changing these and the fromValues call below.
    enum { nameAt, unitAt, stockAt, batchAt };
    enum { statusAt = 7, noteAt = 8 };  // in StockBatch::columns()

    // A deque, so the batches never move while it grows; they move once, in their order.
    std::deque<BatchLeft> out;
    QList<StockBatch> batches;  // of one product
    double stock = 0;
    QString name, unit;
    // Closes one product's group. The shares are worked out before the batches are moved from, and
    // shares[i] belongs to batches[i]; clearing the list marks the next row as the start of a new
    // group.
    const auto shareOut = [&] {
        const QList<double> shares = BatchMath::left(batches, stock);
        for (qsizetype i = 0; i < batches.size(); ++i) out.push_back({std::move(batches[i]), shares[i], name, unit});
        batches.clear();
    };
    // Every row read is open: one shared status text instead of one decoded per row.
    const SqlValue open(QStringLiteral("open"));
    const auto value = [&](int column) {
        const int at = batchAt + column;
        if (column == statusAt && st.textBytes(at) == "open") return open;
        if (column == noteAt && st.textBytes(at).isNull()) return SqlValue();
        return st.column(at);
    };
    while (st.step()) {
        StockBatch batch = StockBatch::fromValues({value(0), value(1), value(2), value(3), value(4), value(5), value(6),
                                                   value(7), value(8), value(9)});
        // The finished group must be shared out before stock, name and unit are overwritten below,
        // because shareOut reads them by reference.
        if (!batches.isEmpty() && batches.constFirst().productId != batch.productId) shareOut();
        if (batches.isEmpty()) {
            stock = readReal(st.column(stockAt));
            name = readTextOr(st.column(nameAt), QString());
            unit = readTextOr(st.column(unitAt), QStringLiteral("pc"));
        }
        batches.append(std::move(batch));
    }
    // No further row announces the end of the last product, so its group is closed here.
    if (!batches.isEmpty()) shareOut();
    // Dated batches by expiry, then undated ones by product name; rows came by product,
    // then id. The keys are worked out once and positions sorted, so each batch moves once.
    struct Key {
        qint64 day;   // expiry's day; undated last
        QString name;  // lowered product name, for undated batches only
    };
    std::vector<Key> keys;
    keys.reserve(size_t(out.size()));
    for (const BatchLeft& b : out)
        keys.push_back(b.batch.expiry ? Key{b.batch.expiry->toJulianDay(), {}}
                                      : Key{std::numeric_limits<qint64>::max(), b.productName.toLower()});
    std::vector<qsizetype> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Equal keys keep the query's order, which needs the stable sort. Two batches expiring on the
    // same day, of products 4 and 9, have equal days and empty names, so product 4 stays first.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Key& ka = keys[size_t(a)];
        const Key& kb = keys[size_t(b)];
        if (ka.day != kb.day) return ka.day < kb.day;
        return ka.name.compare(kb.name) < 0;
    });
    QList<BatchLeft> sorted;
    sorted.reserve(qsizetype(out.size()));
    for (const qsizetype i : order) sorted.append(std::move(out[size_t(i)]));
    return sorted;
}

// Considers only batches that still hold more than 0.0005 after sharing out, so an expired batch
// whose goods are already sold is not reported.
std::optional<QDate> BatchRepository::expiredLeft(Executor& ex, qint64 productId, const QDate& day) {
    std::optional<QDate> earliest;
    for (const BatchLeft& b : openBatches(ex, productId)) {
        if (b.left <= 0.0005) continue;
        // Also guards the dereference of expiry on the next line, which needs a dated batch.
        if (ExpiryDates::state(b.batch.expiry, day, 0) != ExpiryState::expired) continue;
        if (!earliest || *b.batch.expiry < *earliest) earliest = b.batch.expiry;
    }
    return earliest;
}

QList<UndatedStock> BatchRepository::undatedStock(Executor& ex) {
    Cursor st = ex.prepare(QStringLiteral(
        "SELECT p.*, COALESCE((SELECT SUM(MAX(b.qty, 0)) FROM stock_batches b WHERE b.product_id = p.id AND "
        "b.status = 'open'), 0) AS batched FROM products p WHERE p.is_active = 1 AND p.track_expiry = 1 AND "
        "COALESCE(p.stock_qty, 0) > 0 ORDER BY p.name COLLATE NOCASE ASC, p.id ASC"));
    const int stockAt = st.columnIndex(QLatin1StringView("stock_qty"));
    const int batchedAt = st.columnIndex(QLatin1StringView("batched"));
    QList<UndatedStock> out;
    // Most products' batches hold all their stock: a whole row is read only for the rest.
    while (st.step()) {
        // With stock 10 and open batches of 4 and 3, 3 is undated and the product is listed. With
        // batches totalling 12 the result is -2 and it is skipped. Negative batch quantities count
        // as 0 in the sum.
        const double undated = readReal(st.column(stockAt)) - readReal(st.column(batchedAt));
        if (undated > 0.0005) out.append({Product::fromMap(st.row()), q3(undated)});
    }
    return out;
}
