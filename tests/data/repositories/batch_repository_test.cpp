/*
 * Checks that what is left of each stock batch is worked out from the product's stock figure, and
 * that each write to a batch moves stock and fills the sync journal only where it should. Every
 * test seeds its own temporary shop, adds batches and reads them back as open batches, expired
 * dates, undated stock or journal ops. insertIn and addDates leave the stock alone, so the tests
 * set it on the product first; addStock raises it, and clear lowers it when given a quantity for a
 * tracked product. Tests that read the journal call startSync before the writes they check.
 */
#include "data/repositories/batch_repository.h"
#include "data/models/record_refused.h"
#include "shop_seed.h"
#include "support/statement_log.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ShopSeed;

namespace {

// Expiry tracking and the unit are set by SQL after the product helper has made the row. Without a
// stock value the product has none at all, which is not the same as a stock of 0.
qint64 expiryProduct(Executor& ex, const QString& name, std::optional<double> stock, bool track = true) {
    const qint64 id = product(ex, name, track, stock);
    ex.execute("UPDATE products SET track_expiry = 1, unit = 'kg' WHERE id = ?", {id});
    return id;
}

// Builds a batch that is not saved yet and has no id; insertIn hands the id back. The received
// text must be a valid time, as the parsed result is dereferenced unchecked.
StockBatch dated(qint64 productId, double qty, const char* received, std::optional<QDate> expiry,
                 std::optional<qint64> purchase = std::nullopt) {
    StockBatch b;
    b.productId = productId;
    b.qty = qty;
    b.receivedAt = *parseIso(QString::fromLatin1(received));
    b.expiry = expiry;
    b.purchaseId = purchase;
    return b;
}

}  // namespace

TEST(BatchRepository, WhatIsLeftOfEachBatchComesFromTheStock) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // The oldest batch is taken as sold first, so the stock is shared out from the newest
        // back. With 12 in stock the newer batch keeps its full 5 and the older gets the remaining
        // 7 of its 10. Below zero both get 0, and with 20 each is full and the 5 beyond them
        // belong to no batch.
        const struct {
            const char* name;
            double stock;
            double olderLeft, newerLeft;
        } cases[] = {{"stock 12", 12, 7, 5}, {"stock 3", 3, 0, 3}, {"stock -2", -2, 0, 0}, {"stock 20", 20, 10, 5}};
        for (const auto& c : cases) {
            const qint64 p = expiryProduct(ex, c.name, c.stock);
            BatchRepository::insertIn(ex, dated(p, 10, "2025-01-01T10:00:00.000", QDate(2026, 1, 1)));
            BatchRepository::insertIn(ex, dated(p, 5, "2025-02-01T10:00:00.000", QDate(2026, 2, 1)));
            const QList<BatchLeft> left = BatchRepository::openBatches(ex, p);
            // A batch with nothing left stays in the list until it is cleared, so there are two
            // even at a stock of -2.
            ASSERT_EQ(left.size(), 2) << c.name;
            // The list is ordered by expiry. The older batch comes first because it also expires
            // first, not because it was received first.
            EXPECT_EQ(left[0].left, c.olderLeft) << c.name;
            EXPECT_EQ(left[1].left, c.newerLeft) << c.name;
            EXPECT_EQ(left[0].productName, QString::fromLatin1(c.name));
            EXPECT_EQ(left[0].productUnit, "kg");
        }
        // Same moment: the higher id is newer. A dated-on-hand batch is the oldest.
        const qint64 p = expiryProduct(ex, "same moment", 4);
        // With 4 in stock the second batch takes all 4 of its possible 5, and nothing remains for
        // the first or for the one dated on hand.
        const qint64 first = BatchRepository::insertIn(ex, dated(p, 5, "2025-03-01T10:00:00.000", QDate(2026, 1, 1)));
        const qint64 second = BatchRepository::insertIn(ex, dated(p, 5, "2025-03-01T10:00:00.000", QDate(2026, 1, 2)));
        BatchRepository::addDates(ex, p, "OLD", QDate(2025, 12, 1), 5);
        // Keyed by id because the list's order follows expiry, not age. QHash::value gives 0 for a
        // missing key too, so the size check below is what proves that all three batches were
        // listed.
        QHash<qint64, double> byId;
        for (const BatchLeft& b : BatchRepository::openBatches(ex, p)) byId.insert(*b.batch.id, b.left);
        EXPECT_EQ(byId.value(second), 4);
        EXPECT_EQ(byId.value(first), 0);
        EXPECT_EQ(byId.size(), 3);
    });
}

TEST(BatchRepository, OpenBatchesAreOneQuerySortedByExpiryThenName) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 zeta = expiryProduct(ex, "zeta", 100);
        const qint64 alpha = expiryProduct(ex, "Alpha", std::nullopt);
        // This product does not track expiry and the next is made inactive. Their batches have the
        // earliest dates of the open ones, so they would head the list if they were not left out.
        const qint64 untracked = product(ex, "no expiry", true, 5.0);
        const qint64 gone = expiryProduct(ex, "gone", 5);
        ex.execute("UPDATE products SET is_active = 0 WHERE id = ?", {gone});
        BatchRepository::insertIn(ex, dated(zeta, 3, "2025-01-01T10:00:00.000", std::nullopt));
        BatchRepository::insertIn(ex, dated(alpha, 3, "2025-01-01T10:00:00.000", std::nullopt));
        BatchRepository::insertIn(ex, dated(zeta, 3, "2025-01-01T10:00:00.000", QDate(2026, 5, 1)));
        BatchRepository::insertIn(ex, dated(alpha, 3, "2025-01-01T10:00:00.000", QDate(2026, 1, 1)));
        BatchRepository::insertIn(ex, dated(untracked, 3, "2025-01-01T10:00:00.000", QDate(2025, 1, 1)));
        BatchRepository::insertIn(ex, dated(gone, 3, "2025-01-01T10:00:00.000", QDate(2025, 1, 1)));
        const qint64 cleared = BatchRepository::insertIn(ex, dated(zeta, 3, "2025-01-01T10:00:00.000", QDate(2024, 1, 1)));
        BatchRepository::clear(ex, cleared);

        // The log covers this one read. A single statement for several products and batches means
        // nothing is looked up product by product.
        StatementLog log(ex);
        const QList<BatchLeft> all = BatchRepository::openBatches(ex);
        log.stop();
        EXPECT_EQ(log.statements().size(), 1);
        QStringList order;
        for (const BatchLeft& b : all)
            order << b.productName + " " + (b.batch.expiry ? ExpiryDates::iso(*b.batch.expiry) : QStringLiteral("-"));
        // Dated batches come first, by date across products; batches without an expiry come last,
        // by name. The cleared batch of 2024 is absent.
        EXPECT_EQ(order, (QStringList{"Alpha 2026-01-01", "zeta 2026-05-01", "Alpha -", "zeta -"}));
        EXPECT_EQ(all[0].left, 0);  // Alpha has no stock value
    });
}

TEST(BatchRepository, ExpiredLeftAndUndatedStock) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const QDate today(2025, 6, 10);
        // The 6 in stock go to today's batch (3) and to last week's (3), leaving 0 for
        // yesterday's. The expired date reported is therefore last week's, although yesterday's
        // batch was received first.
        const qint64 p = expiryProduct(ex, "Milk", 6);
        // Oldest first: yesterday's batch is sold out, one expired last week still holds stock.
        BatchRepository::insertIn(ex, dated(p, 4, "2025-06-01T10:00:00.000", today.addDays(-1)));
        BatchRepository::insertIn(ex, dated(p, 3, "2025-06-02T10:00:00.000", today.addDays(-7)));
        BatchRepository::insertIn(ex, dated(p, 3, "2025-06-03T10:00:00.000", today));
        EXPECT_EQ(BatchRepository::expiredLeft(ex, p, today), today.addDays(-7));
        ex.execute("UPDATE products SET stock_qty = 3 WHERE id = ?", {p});  // only today's batch is left
        EXPECT_EQ(BatchRepository::expiredLeft(ex, p, today), std::nullopt);
        // A batch still counts as good on its expiry date and as expired from the day after.
        EXPECT_EQ(BatchRepository::expiredLeft(ex, p, today.addDays(1)), today);

        // Undated stock is the stock less the batches that are not cleared: 10 - (4 + 3) = 3. The
        // cleared batch of 2 does not count.
        const qint64 q = expiryProduct(ex, "curd", 10);
        BatchRepository::insertIn(ex, dated(q, 4, "2025-06-01T10:00:00.000", today));
        BatchRepository::insertIn(ex, dated(q, 3, "2025-06-01T10:00:00.000", today));
        const qint64 clearedBatch = BatchRepository::insertIn(ex, dated(q, 2, "2025-06-01T10:00:00.000", today));
        BatchRepository::clear(ex, clearedBatch);
        // Comes back as plain 2: the repository drops the 0.0004, as QString::number would have
        // printed it.
        expiryProduct(ex, "Butter", 2.0004);
        const qint64 crumb = expiryProduct(ex, "crumb", 5.0004);  // 0.0004 undated counts as none
        BatchRepository::insertIn(ex, dated(crumb, 5, "2025-06-01T10:00:00.000", today));
        expiryProduct(ex, "ANDHRA", 1.25);
        expiryProduct(ex, "none", std::nullopt);
        const qint64 covered = expiryProduct(ex, "covered", 5);
        BatchRepository::insertIn(ex, dated(covered, 5, "2025-06-01T10:00:00.000", today));
        // Written straight to the table because insertIn refuses a negative quantity. It counts as
        // 0, so all 5 stay undated and not 5 + 4 = 9.
        const qint64 badBatch = expiryProduct(ex, "bad batch", 5);
        ex.insert("stock_batches", Row{{"product_id", badBatch}, {"qty", -4.0}, {"received_at", kAt}, {"created_at", kAt}});
        product(ex, "no expiry", true, 5.0);

        StatementLog log(ex);
        const QList<UndatedStock> undated = BatchRepository::undatedStock(ex);
        log.stop();
        EXPECT_EQ(log.statements().size(), 1);
        QStringList got;
        for (const UndatedStock& u : undated) got << u.product.name + " " + QString::number(u.undated);
        // Sorted without regard to case; in byte order "Butter" would come before "bad batch".
        // Products that have no stock value, are fully covered by batches or do not track expiry
        // are missing.
        EXPECT_EQ(got, (QStringList{"ANDHRA 1.25", "bad batch 5", "Butter 2", "curd 3"}));
    });
}

TEST(BatchRepository, WritesMoveStockOnlyWhereSaidAndJournalEachChange) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Starts with tracking off and no stock value. addStock has to switch tracking on and
        // count from nothing, so that 10 received gives a stock of 10.
        const qint64 p = expiryProduct(ex, "Milk", std::nullopt, false);
        const qint64 untracked = expiryProduct(ex, "Loose", 4, false);
        startSync(ex);

        BatchRepository::addStock(ex, p, " B7 ", QDate(2026, 1, 1), 10);
        EXPECT_DOUBLE_EQ(stockOf(ex, p), 10);
        EXPECT_EQ(ex.scalar("SELECT track_stock FROM products WHERE id = ?", {p}).toInt(), 1);
        const auto ops = journalOps(ex);
        // The change in stock is journalled before the batch. Its payload carries the difference
        // (10), not the new total, and the batch number is stored without the spaces around it.
        ASSERT_EQ(opTypes(ex), (QStringList{"stock", "batch.put"}));
        EXPECT_EQ(ops[0].payload["d"], 10.0);
        EXPECT_EQ(ops[1].payload["no"], "B7");
        const qint64 id = ex.scalar("SELECT max(id) FROM stock_batches").toInt();

        // The journal is emptied so that the list of ops checked further down starts with
        // addDates.
        ex.execute("DELETE FROM sync_ops");
        // Puts a date on stock that is already there, so the stock stays at 10. The received time
        // is a fixed early date, which makes the batch older than those received later.
        BatchRepository::addDates(ex, p, std::nullopt, QDate(2025, 12, 1), 2);
        EXPECT_DOUBLE_EQ(stockOf(ex, p), 10);
        EXPECT_EQ(ex.scalar("SELECT received_at FROM stock_batches ORDER BY id DESC LIMIT 1").toText(),
                  "2000-01-01T00:00:00.000");

        StockBatch edited = StockBatch::fromMap(*ex.queryFirst("SELECT * FROM stock_batches WHERE id = ?", {id}));
        // A blank batch number is stored as NULL. Correcting the quantity from 10 to 8 changes the
        // batch alone; the stock stays at 10.
        edited = edited.copyWith("  ", QDate(2026, 2, 1), 8);
        edited.note = "moved shelf";
        BatchRepository::update(ex, edited);
        const Row row = *ex.queryFirst("SELECT * FROM stock_batches WHERE id = ?", {id});
        EXPECT_TRUE(row["batch_no"].isNull());
        EXPECT_EQ(row["expiry"].toText(), "2026-02-01");
        EXPECT_EQ(row["qty"].toReal(), 8);
        EXPECT_EQ(row["note"].toText(), "moved shelf");
        EXPECT_DOUBLE_EQ(stockOf(ex, p), 10);

        // The quantity given is what leaves the stock: 10 - 3 = 7, whatever the batch itself
        // holds.
        BatchRepository::clear(ex, id, 3);  // thrown away
        EXPECT_DOUBLE_EQ(stockOf(ex, p), 7);
        const qint64 other = BatchRepository::insertIn(ex, dated(untracked, 4, "2025-01-01T10:00:00.000", std::nullopt));
        BatchRepository::clear(ex, other, 4);  // not tracked: only marked cleared
        EXPECT_DOUBLE_EQ(stockOf(ex, untracked), 4);
        EXPECT_EQ(ex.scalar("SELECT status FROM stock_batches WHERE id = ?", {other}).toText(), "cleared");
        // In order: addDates, update, the two ops of the first clear (stock, then batch),
        // insertIn, and the second clear, which has no stock op because that product is not
        // tracked.
        EXPECT_EQ(opTypes(ex), (QStringList{"batch.put", "batch.put", "stock", "batch.put", "batch.put", "batch.put"}));
        EXPECT_EQ(journalOps(ex)[2].payload["d"], -3.0);

        ex.execute("DELETE FROM sync_ops");
        BatchRepository::deleteOne(ex, id);
        // A second delete of the same batch neither throws nor adds an op. Deleting also leaves
        // the stock at 7, unlike clearing with a quantity.
        BatchRepository::deleteOne(ex, id);  // already gone
        EXPECT_EQ(opTypes(ex), QStringList{"batch.del"});
        EXPECT_DOUBLE_EQ(stockOf(ex, p), 7);
    });
}

TEST(BatchRepository, CancellingAPurchaseDeletesItsBatchesEachWithItsOwnStamp) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 p = expiryProduct(ex, "Milk", 10);
        // In a fresh shop these two rows get the ids 1 and 2, which the batches below refer to.
        ex.execute("INSERT INTO purchases (bill_date, created_at) VALUES (?, ?)", {kAt, kAt});
        ex.execute("INSERT INTO purchases (bill_date, created_at) VALUES (?, ?)", {kAt, kAt});
        BatchRepository::insertIn(ex, dated(p, 2, "2025-01-01T10:00:00.000", std::nullopt, 1));
        BatchRepository::insertIn(ex, dated(p, 3, "2025-01-01T10:00:00.000", std::nullopt, 1));
        BatchRepository::insertIn(ex, dated(p, 4, "2025-01-01T10:00:00.000", std::nullopt, 2));
        startSync(ex);
        // Run inside a transaction with that transaction's executor, so that both deletions and
        // their ops are kept or dropped together.
        ex.transaction([](Executor& tx) { BatchRepository::deleteForPurchaseIn(tx, 1); });
        const auto ops = journalOps(ex);
        ASSERT_EQ(opTypes(ex), (QStringList{"batch.del", "batch.del"}));
        // Each deleted batch takes the next tick of the clock instead of sharing one stamp for the
        // whole purchase. The batch of purchase 2 stays, and the stock is not moved.
        EXPECT_EQ(ops[1].clock, ops[0].clock + 1);
        EXPECT_EQ(count(ex, "stock_batches"), 1);
        EXPECT_DOUBLE_EQ(stockOf(ex, p), 10);
    });
}

TEST(BatchRepository, RefusesBadQuantitiesAndBatchesThatAreGone) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 p = expiryProduct(ex, "Milk", 10);
        const qint64 id = BatchRepository::insertIn(ex, dated(p, 2, "2025-01-01T10:00:00.000", std::nullopt));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Copied from a real row, so the missing id is the only reason for the refusal. The second
        // copy has no id at all and must get the same sentence.
        StockBatch gone = StockBatch::fromMap(*ex.queryFirst("SELECT * FROM stock_batches WHERE id = ?", {id}));
        gone.id = 999;
        StockBatch noId = gone;
        noId.id.reset();
        // 0.0005 is refused like 0, as too little to be a quantity. The NaN given to clear is
        // named as the stock change, not as the batch quantity, because there it is the amount to
        // take out.
        const struct {
            const char* name;
            std::function<void()> write;
            QString sentence;
        } cases[] = {
            {"zero", [&] { BatchRepository::addStock(ex, p, std::nullopt, std::nullopt, 0); },
             "Enter a batch quantity above zero."},
            {"a crumb", [&] { BatchRepository::addDates(ex, p, std::nullopt, std::nullopt, 0.0005); },
             "Enter a batch quantity above zero."},
            {"negative", [&] { BatchRepository::insertIn(ex, dated(p, -1, "2025-01-01T10:00:00.000", std::nullopt)); },
             "Enter a batch quantity above zero."},
            {"not a number", [&] { BatchRepository::addStock(ex, p, std::nullopt, std::nullopt, nan); },
             "The batch quantity is not a number. Enter the quantity again."},
            {"absurd", [&] { BatchRepository::addStock(ex, p, std::nullopt, std::nullopt, 2e9); },
             "The batch quantity is too large to be right (beyond 1,00,00,00,000). Enter the quantity again."},
            {"product gone", [&] { BatchRepository::addStock(ex, 999, std::nullopt, std::nullopt, 1); },
             "This product is no longer here."},
            {"batch gone", [&] { BatchRepository::update(ex, gone); }, "This batch is no longer here."},
            {"batch without id", [&] { BatchRepository::update(ex, noId); }, "This batch is no longer here."},
            {"clear a gone batch", [&] { BatchRepository::clear(ex, 999, 1); }, "This batch is no longer here."},
            {"remove not a number", [&] { BatchRepository::clear(ex, id, nan); },
             "The stock change is not a number. Enter the quantity again."},
        };
        // One shop serves all the cases. addStock writes both a batch and the stock, so both are
        // checked after each refusal to show that neither half was kept.
        for (const auto& c : cases) {
            EXPECT_EQ(refusal(c.write), c.sentence) << c.name;
            EXPECT_EQ(count(ex, "stock_batches"), 1) << c.name;
            EXPECT_DOUBLE_EQ(stockOf(ex, p), 10) << c.name;
        }
    });
}
