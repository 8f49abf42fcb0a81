/*
 * Exercises a shop reset against a temporary shop: which rows, counters, marks and photos go or
 * stay for the scopes sales and all. The fixture gives each test its own shop and photo folder,
 * and database work passes through shop.sync, which hands the lambda an Executor. ShopReset::run
 * picks the cut-off itself from a clock time and returns it, while applyIn takes a ready cut-off
 * and is what a device uses to apply another's reset. ResetMarks keeps the newest cut-off and
 * clock per scope, which the later tests check along with the journal.
 */
#include "archive_seed.h"

#include "data/db/app_database.h"
#include "data/product_images.h"
#include "data/repositories/reset_repository.h"
#include "data/repositories/sales_repository.h"
#include "support/sync_support.h"
#include "utils/iso_time.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace shop_reset_tests {

using namespace ArchiveSeed;

// The seeded documents date from May and June 2026, so a reset at this time is later than all of
// them.
const QString kStart = "2026-12-13T10:00:00.000";

// Dereferences the parse result without a check, which holds only while kStart is a well-formed
// time.
QDateTime startTime() { return *parseIso(kStart); }

QString meta(Executor& ex, const QString& key) { return AppDatabase::getMeta(ex, key).value_or("<none>"); }

struct ShopResetTest : ::testing::Test {
    TempShop shop;
    // Must stay below shop: members are initialised in declaration order and this one needs
    // shop.dataDir().
    ProductImages images{shop.dataDir()};

    void SetUp() override { ASSERT_TRUE(images.init()); }

    // The ASSERT macros return from the enclosing function, so this has to be void, and a failure
    // here ends the helper but not the test that called it.
    void writePhoto(const QString& name) {
        QFile f(QDir(*images.init()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    // Lists plain files only, so a subfolder of the photo folder would not disturb the
    // comparisons.
    QStringList photos() { return QDir(*images.init()).entryList(QDir::Files); }

    // A shop with everything a reset can touch: masters made long ago, documents of both
    // scopes, an open table and a photo.
    void seed() {
        // The file name is the one the product Tea carries below, which ties the photo to a
        // product row that a reset of scope all deletes.
        writePhoto("tea.jpg");
        shop.sync([](Executor& ex) {
            const qint64 cat = ex.insert("categories", Row{{"name", "Drinks"}});
            const qint64 tea = product(ex, "Tea", "2025-01-01T08:00:00.000", QString("tea.jpg"), cat);
            // The closing false makes this a deleted product: the counts expect it in
            // deletedProducts and not among the products.
            product(ex, "Old", "2025-01-01T08:00:00.000", std::nullopt, std::nullopt, false);
            const qint64 ravi = customer(ex, "Ravi");
            const qint64 sup = supplier(ex, "Metro");
            const qint64 p = purchase(ex, sup, "2026-05-01T09:00:00.000", 5000, 1000.0);
            // The 4000 owed is what the purchase of 5000 leaves after the 1000 paid; the bill
            // below follows the same pattern, 300 less 100 giving a credit of 200.
            supplierEntry(ex, sup, "purchase", 4000, "2026-05-01T09:00:00.000", p);
            // The batch points at the purchase. Scope sales deletes the purchase but keeps the
            // batch, so this row shows what becomes of the link.
            ex.insert("stock_batches", Row{{"product_id", tea},
                                           {"qty", 4.0},
                                           {"received_at", "2026-05-01T09:00:00.000"},
                                           {"purchase_id", p},
                                           {"created_at", "2026-05-01T09:00:00.000"}});
            const qint64 s = bill(ex, "INV-0001", "2026-06-01T09:00:00.000", 300, 100.0, "completed", ravi);
            credit(ex, ravi, "credit", 200, "2026-06-01T09:00:00.000", s);
            points(ex, ravi, "earn", 3, "2026-06-01T09:00:00.000", s);
            saleReturn(ex, "RET-0001", "2026-06-02T09:00:00.000", s);
            purchaseReturn(ex, "PR-0001", p, "2026-06-03T09:00:00.000");
            expense(ex, "2026-06-04T09:00:00.000", 700);
            // Stamped far beyond kStart on purpose: a reset of scope all at kStart must still
            // empty this table, so open tables do not depend on the cut-off.
            ex.insert("table_orders", Row{{"table_key", "t1"},
                                          {"label", "Table 1"},
                                          {"created_at", "2099-01-01T00:00:00.000"},
                                          {"updated_at", "2099-01-01T00:00:00.000"}});
            // Counters start above zero so that a restart at "0" shows as a change.
            AppDatabase::setMeta(ex, "bill_seq", "41");
            AppDatabase::setMeta(ex, "return_seq", "3");
            AppDatabase::setMeta(ex, "purchase_return_seq", "2");
        });
    }
};

TEST_F(ShopResetTest, CountsWhatAResetWouldRemove) {
    const ResetCounts empty = shop.sync([](Executor& ex) { return ShopReset::counts(ex); });
    // On a shop without records neither scope has anything to clear.
    EXPECT_FALSE(empty.anyIn(ResetScope::sales));
    EXPECT_FALSE(empty.anyIn(ResetScope::all));
    seed();
    const ResetCounts c = shop.sync([](Executor& ex) {
        // A second customer who is owed money adds nothing to the due.
        const qint64 asha = customer(ex, "Asha");
        // Asha's balance becomes -50. The due must stay at Ravi's 200 and not net down to 150,
        // though her entry still counts in khata and in khataCustomers.
        credit(ex, asha, "payment", 50, "2026-06-05T09:00:00.000");
        // An edited bill is one bill: its earlier version is replaced.
        const qint64 now = bill(ex, "INV-0002", "2026-06-06T09:00:00.000");
        // The last argument links this row to the one before it through its uid. The table now
        // holds three sales rows, but only INV-0001 and INV-0002 count, so bills is 2.
        bill(ex, "INV-0002", "2026-06-06T09:00:00.000", 90, {}, "void", {}, uidOf(ex, "sales", now));
        return ShopReset::counts(ex);
    });
    // The whole struct is compared at the end, so a count that is not set here must also be at its
    // default in the result.
    ResetCounts expected;
    // Two khata entries are Ravi's credit and Asha's payment, and the two customers are the same
    // pair; the other kinds come from seed alone, apart from the second bill.
    for (const auto& [kind, n] : std::initializer_list<std::pair<ResetKind, int>>{
             {ResetKind::bills, 2}, {ResetKind::returns, 1}, {ResetKind::khata, 2}, {ResetKind::loyalty, 1},
             {ResetKind::purchases, 1}, {ResetKind::purchaseReturns, 1}, {ResetKind::supplierAccounts, 1},
             {ResetKind::expenses, 1}, {ResetKind::products, 1}, {ResetKind::stockBatches, 1}, {ResetKind::categories, 1},
             {ResetKind::customers, 2}, {ResetKind::suppliers, 1}, {ResetKind::tableOrders, 1}})
        expected.set(kind, n);
    expected.deletedProducts = 1;
    expected.khataCustomers = 2;
    expected.due = 200.0;
    expected.loyaltyCustomers = 1;
    EXPECT_EQ(c, expected);

    // Any record of a kind the scope clears is something to clear; the due alone is not.
    struct Case {
        // Changes a single field of an otherwise empty ResetCounts, so the answer of anyIn can
        // come from that field alone.
        std::function<void(ResetCounts&)> only;
        bool sales, all;
    };
    // Expenses, loyalty and supplier accounts belong to both scopes; suppliers, open tables and
    // deleted products matter to scope all only.
    const Case cases[] = {
        {[](ResetCounts& r) { r.set(ResetKind::expenses, 1); }, true, true},
        {[](ResetCounts& r) { r.set(ResetKind::loyalty, 1); }, true, true},
        {[](ResetCounts& r) { r.set(ResetKind::supplierAccounts, 1); }, true, true},
        {[](ResetCounts& r) { r.set(ResetKind::suppliers, 1); }, false, true},
        {[](ResetCounts& r) { r.set(ResetKind::tableOrders, 1); }, false, true},
        {[](ResetCounts& r) { r.deletedProducts = 1; }, false, true},
        {[](ResetCounts& r) { r.due = 99; }, false, false},
    };
    for (const Case& k : cases) {
        ResetCounts r;
        k.only(r);
        EXPECT_EQ(r.anyIn(ResetScope::sales), k.sales);
        EXPECT_EQ(r.anyIn(ResetScope::all), k.all);
    }
}

// The one list of what a reset clears: each scope empties exactly its tables (their lines
// go with them), and every other table of the shop keeps its rows.
TEST_F(ShopResetTest, EachScopeClearsExactlyTheTablesOfItsList) {
    // Maps a table to the one whose presence in the list decides its fate: sale_items must empty
    // exactly when sales is listed. A table not found here stands for itself through value(t, t).
    static const QHash<QString, QString> documentOf{{"sale_items", "sales"}, {"return_items", "returns"},
                                                   {"purchase_items", "purchases"},
                                                   {"purchase_return_items", "purchase_returns"},
                                                   {"customer_khata", "credit_entries"}};
    seed();
    // Taken before the loop, to prove at the end that both rounds were rolled back in full.
    const QStringList rowsBefore = shop.sync([](Executor& ex) { return dumpAll(ex); });
    for (const ResetScope scope : {ResetScope::sales, ResetScope::all}) {
        SCOPED_TRACE(toName(scope).toStdString());
        QSet<QString> listed;
        for (const ResetTable& t : ResetMarks::tables(scope)) listed.insert(QString::fromLatin1(t.name));
        // The exception thrown at the end of the lambda rolls the transaction back, so scope all
        // starts from the same seeded rows as scope sales did.
        EXPECT_THROW(shop.sync([&](Executor& ex) {
            ex.transaction([&](Executor& tx) {
                QMap<QString, qint64> before;
                for (const QString& t : shopTables()) before.insert(t, count(tx, t));
                ShopReset::applyIn(tx, scope, kStart);
                for (const QString& t : shopTables()) {
                    // Neither table fits the rule: the reset itself writes its counters into meta,
                    // and sync_ops gets no rows while sync is off.
                    if (t == "meta" || t == "sync_ops") continue;
                    // Without seeded rows the next check would compare 0 with 0 and pass whatever
                    // the reset did. A new shop table therefore needs a row in seed.
                    EXPECT_GT(before.value(t), 0) << t.toStdString() << " is seeded";
                    EXPECT_EQ(count(tx, t), listed.contains(documentOf.value(t, t)) ? 0 : before.value(t)) << t.toStdString();
                }
                throw std::runtime_error("undone for the next scope");
            });
        }),
                     std::runtime_error);
    }
    EXPECT_EQ(shop.sync([](Executor& ex) { return dumpAll(ex); }), rowsBefore);
}

TEST_F(ShopResetTest, EmptyShopWithSyncOffWritesZeroCountersAndNoMark) {
    const QString cut = shop.sync([&](Executor& ex) { return ShopReset::run(ex, ResetScope::all, &images, startTime()); });
    // No row is newer than the given clock time, so the cut-off is that time unchanged.
    EXPECT_EQ(cut, kStart);
    shop.sync([](Executor& ex) {
        for (const char* key : {"bill_seq", "return_seq", "purchase_return_seq"}) EXPECT_EQ(meta(ex, key), "0") << key;
        // Marks are written only with sync on; the journal and the stale flag below stay untouched
        // for the same reason.
        EXPECT_FALSE(ResetMarks::mark(ex, ResetScope::sales));
        EXPECT_FALSE(ResetMarks::mark(ex, ResetScope::all));
        EXPECT_EQ(meta(ex, "sync_snapshot_stale"), "<none>");
        EXPECT_EQ(count(ex, "sync_ops"), 0);
        // The number handed out is the counter plus one, padded to four digits, so a counter of 0
        // gives INV-0001.
        EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq", true), "INV-0001");
    });
}

// The cut-off passes every row there is, also rows stamped ahead by another device's
// clock; two tables with the same newest time move it 1 ms once.
TEST_F(ShopResetTest, CutoffPassesRowsStampedInTheFuture) {
    // Five minutes after the clock time passed to run, as if written by a device whose clock is
    // fast.
    const QString ahead = "2026-12-13T10:05:00.000";
    const QString cut = shop.sync([&](Executor& ex) {
        bill(ex, "INV-0009", ahead);
        expense(ex, ahead, 10);
        product(ex, "Later", "2026-12-13T10:07:00.000");  // not a table of scope sales
        return ShopReset::run(ex, ResetScope::sales, &images, startTime());
    });
    // The newest row in scope is at 10:05:00.000, later than the 10:00 clock, so the cut-off is 1
    // ms past it. The product at 10:07 lies outside the scope and does not push it further.
    EXPECT_EQ(cut, "2026-12-13T10:05:00.001");
    shop.sync([](Executor& ex) {
        EXPECT_EQ(count(ex, "sales"), 0);
        EXPECT_EQ(count(ex, "expenses"), 0);
        EXPECT_EQ(count(ex, "products"), 1);
        // Scope all does take in products, so the surviving one at 10:07 now decides the cut-off,
        // even though the clock passed in is still 10:00.
        EXPECT_EQ(ResetMarks::cutoff(ex, ResetScope::all, *parseIso(QString("2026-12-13T10:00:00.000"))),
                  "2026-12-13T10:07:00.001");
    });
}

TEST_F(ShopResetTest, SalesScopeKeepsMastersStockTablesAndPhotos) {
    seed();
    shop.sync([&](Executor& ex) { ShopReset::run(ex, ResetScope::sales, &images, startTime()); });
    shop.sync([](Executor& ex) {
        for (const char* gone : {"sales", "sale_items", "returns", "purchases", "purchase_returns", "credit_entries",
                                 "supplier_entries", "loyalty_entries", "expenses", "customer_khata"})
            EXPECT_EQ(count(ex, gone), 0) << gone;
        for (const char* kept : {"categories", "customers", "suppliers", "table_orders", "stock_batches"})
            EXPECT_EQ(count(ex, kept), 1) << kept;
        EXPECT_EQ(count(ex, "products"), 2);
        // The product's stock figure is left as it is: it stays 7.5 while its only batch holds 4,
        // so it is not worked out again from the batches or from the deleted sales.
        EXPECT_EQ(ex.scalar("SELECT stock_qty FROM products WHERE name = 'Tea'").toReal(), 7.5);
        // The purchase is gone, so the batch must not keep pointing at it; its quantity is
        // unaffected.
        EXPECT_TRUE(ex.scalar("SELECT purchase_id FROM stock_batches").isNull());
        EXPECT_EQ(ex.scalar("SELECT qty FROM stock_batches").toReal(), 4.0);
        EXPECT_EQ(meta(ex, "bill_seq"), "0");
    });
    EXPECT_EQ(photos(), QStringList{"tea.jpg"});
}

TEST_F(ShopResetTest, AllScopeRemovesEverythingAndThePhotosAfterCommit) {
    seed();
    // Filled by applyIn with the photo names of the products it deletes, so that the caller can
    // remove the files after the commit.
    QStringList gone;
    shop.sync([&](Executor& ex) {
        ex.transaction([&](Executor& tx) {
            ShopReset::applyIn(tx, ResetScope::all, kStart, &gone);
            EXPECT_EQ(count(tx, "products"), 0);
        });
    });
    EXPECT_EQ(gone, QStringList{"tea.jpg"});
    shop.sync([](Executor& ex) {
        for (const QString& t : shopTables())
            if (t != "meta" && t != "sync_ops") {
                EXPECT_EQ(count(ex, t), 0) << t.toStdString();
            }
    });
    // applyIn leaves the files to its caller; run clears them once committed.
    EXPECT_EQ(photos(), QStringList{"tea.jpg"});
    // No product row names tea.jpg any more, so run has to clear the photo without finding it
    // through the products table.
    shop.sync([&](Executor& ex) { ShopReset::run(ex, ResetScope::all, &images, startTime()); });
    EXPECT_TRUE(photos().isEmpty());
}

TEST_F(ShopResetTest, FailedResetChangesNothingAndKeepsPhotos) {
    seed();
    const QStringList before = shop.sync([](Executor& ex) { return dumpAll(ex); });
    EXPECT_THROW(shop.sync([&](Executor& ex) {
        ex.transaction([&](Executor& tx) {
            // run has already returned when the exception comes, yet the outer transaction is
            // still open. Deleting photos must therefore wait for the outermost commit, or the
            // rolled back products would lose their files.
            ShopReset::run(tx, ResetScope::all, &images, startTime());
            throw std::runtime_error("disk gone");
        });
    }),
                 std::runtime_error);
    EXPECT_EQ(shop.sync([](Executor& ex) { return dumpAll(ex); }), before);
    EXPECT_EQ(photos(), QStringList{"tea.jpg"});
}

TEST_F(ShopResetTest, CutoffThatIsNoDateDeletesNothing) {
    seed();
    const QStringList before = shop.sync([](Executor& ex) { return dumpAll(ex); });
    // Compared as plain text, "garbage" and the value starting with 9999 sort after every seeded
    // time and would match all rows. Month 13 has the right shape but is no date, so the value
    // must be parsed before it is used.
    for (const QString& cut : {QString(), QString("garbage"), QString("2026-13-45T00:00:00.000"),
                               QString("9999' OR 1=1 --")}) {
        const bool applied = shop.sync([&](Executor& ex) { return ShopReset::applyIn(ex, ResetScope::all, cut); });
        EXPECT_FALSE(applied) << cut.toStdString();
    }
    EXPECT_EQ(shop.sync([](Executor& ex) { return dumpAll(ex); }), before);
}

// A device applying another's reset: its documents made after the cut-off survive, and
// its counters restart at the highest number its own survivors carry, under its series.
TEST_F(ShopResetTest, CountersRestartFromOwnSurvivorsUnderTheSeries) {
    shop.sync([](Executor& ex) {
        startSync(ex, "dev-b");
        // With the series B set, the counters in use are the keys ending in _B, such as
        // bill_seq_B, and bill numbers read INV-B-0012.
        AppDatabase::setMeta(ex, "bill_series", "B");
        AppDatabase::setMeta(ex, "bill_seq", "90");
        AppDatabase::setMeta(ex, "bill_seq_B", "12");
        // The first bill is older than the cut-off of 1 February and goes. Of the three survivors
        // only INV-B-0012 sets the counter: INV-A-0044 belongs to dev-a and CASH carries no
        // number.
        bill(ex, "INV-B-0011", "2026-01-01T09:00:00.000", 100, {}, "completed", {}, {}, QString("dev-b"));
        bill(ex, "INV-B-0012", "2026-03-01T09:00:00.000", 100, {}, "completed", {}, {}, QString("dev-b"));
        bill(ex, "INV-A-0044", "2026-03-01T09:00:00.000", 100, {}, "completed", {}, {}, QString("dev-a"));
        bill(ex, "CASH", "2026-03-01T09:00:00.000", 100, {}, "completed", {}, {}, QString("dev-b"));
        saleReturn(ex, "RET-B-0005", "2026-03-02T09:00:00.000", std::nullopt, std::nullopt, QString("dev-b"));
        ShopReset::applyIn(ex, ResetScope::sales, "2026-02-01T00:00:00.000");
        EXPECT_EQ(meta(ex, "bill_seq_B"), "12");
        // The surviving return RET-B-0005 gives 5, although this key did not exist before. No
        // purchase return survives, so the next counter starts at 0.
        EXPECT_EQ(meta(ex, "return_seq_B"), "5");
        EXPECT_EQ(meta(ex, "purchase_return_seq_B"), "0");
        EXPECT_EQ(meta(ex, "bill_seq"), "90");  // another series' key is not touched
        EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq", true), "INV-B-0013");

        // An older reset arriving late still deletes, but need not restart the counters.
        AppDatabase::setMeta(ex, "bill_seq_B", "20");
        // The nullptr asks for no list of photos, and the closing false leaves the counters alone.
        ShopReset::applyIn(ex, ResetScope::sales, "2026-01-15T00:00:00.000", nullptr, false);
        EXPECT_EQ(meta(ex, "bill_seq_B"), "20");
    });
}

TEST_F(ShopResetTest, SyncOnJournalsOneResetWithItsCutoffAndMarks) {
    seed();
    // Sync starts only after seeding, so the single journal entry expected below is the reset.
    shop.sync([](Executor& ex) { startSync(ex, "dev-a"); });
    const QString cut = shop.sync([&](Executor& ex) { return ShopReset::run(ex, ResetScope::all, &images, startTime()); });
    shop.sync([&](Executor& ex) {
        const QList<JournalOp> ops = journalOps(ex);
        ASSERT_EQ(ops.size(), 1);
        EXPECT_EQ(ops[0].type, "shop.reset");
        // Both sides are compared as dumped text, so the order of the keys scope, at, by is
        // checked as well. The time is the cut-off that run returned and not the clock time passed
        // in.
        EXPECT_EQ(ops[0].payload.dump(), nlohmann::ordered_json({{"scope", "all"}, {"at", cut.toStdString()},
                                                                  {"by", "Counter dev-"}})
                                             .dump());
        // A reset of scope all also covers the bills, so it sets both marks to the same cut-off
        // and to the clock of its journal entry.
        EXPECT_EQ(ResetMarks::mark(ex, ResetScope::sales), (ResetMark{cut, ops[0].clock}));
        EXPECT_EQ(ResetMarks::mark(ex, ResetScope::all), (ResetMark{cut, ops[0].clock}));
        EXPECT_EQ(meta(ex, "sync_snapshot_stale"), "1");
    });
    // A later reset of the bills moves only the bills' mark.
    const QString later = shop.sync([&](Executor& ex) {
        // One day later than the first reset, because a mark would not move for an earlier
        // cut-off.
        return ShopReset::run(ex, ResetScope::sales, &images, startTime().addDays(1));
    });
    shop.sync([&](Executor& ex) {
        EXPECT_EQ(ResetMarks::mark(ex, ResetScope::sales)->at, later);
        EXPECT_EQ(ResetMarks::mark(ex, ResetScope::all)->at, cut);
        EXPECT_EQ(journalOps(ex).size(), 2);
    });
}

TEST_F(ShopResetTest, MarksOnlyMoveForward) {
    shop.sync([](Executor& ex) {
        ResetMarks::setMark(ex, ResetScope::sales, {"2026-05-01T00:00:00.000", 10});
        // Time and clock advance separately, each keeping its highest value: the earlier April
        // date is ignored while clock 25 replaces 10. The June mark below then moves the date but
        // keeps 25 over its own 3.
        ResetMarks::setMark(ex, ResetScope::sales, {"2026-04-01T00:00:00.000", 25});
        EXPECT_EQ(ResetMarks::mark(ex, ResetScope::sales), (ResetMark{"2026-05-01T00:00:00.000", 25}));
        ResetMarks::setMark(ex, ResetScope::sales, {"2026-06-01T00:00:00.000", 3});
        EXPECT_EQ(ResetMarks::mark(ex, ResetScope::sales), (ResetMark{"2026-06-01T00:00:00.000", 25}));
        EXPECT_EQ(meta(ex, "sync_reset_sales"), R"({"at":"2026-06-01T00:00:00.000","clock":25})");

        // Stored marks that cannot be read count as none and are overwritten.
        for (const QString& stored : {QString("not json"), QString("[]"), QString(R"({"clock":9})"),
                                      QString(R"({"at":""})")}) {
            AppDatabase::setMeta(ex, "sync_reset_all", stored);
            EXPECT_FALSE(ResetMarks::mark(ex, ResetScope::all)) << stored.toStdString();
        }
        // A fractional clock is cut and not rounded, so 7.9 reads as 7.
        AppDatabase::setMeta(ex, "sync_reset_all", R"({"at":"2026-01-01T00:00:00.000","clock":7.9})");
        EXPECT_EQ(ResetMarks::mark(ex, ResetScope::all), (ResetMark{"2026-01-01T00:00:00.000", 7}));
    });
}

TEST_F(ShopResetTest, ApplyingTheSameResetTwiceChangesNothingMore) {
    seed();
    shop.sync([](Executor& ex) {
        startSync(ex, "dev-b");
        // Made a day after kStart, so this bill outlives both rounds and is the one sale left at
        // the end.
        bill(ex, "INV-0007", "2026-12-14T09:00:00.000", 100, {}, "completed", {}, {}, QString("dev-b"));
        ex.transaction([](Executor& tx) {
            // The deletion and its mark share one transaction, so neither can be stored without
            // the other.
            ShopReset::applyIn(tx, ResetScope::all, kStart);
            ResetMarks::setMark(tx, ResetScope::all, {kStart, 4});
        });
    });
    const QStringList once = shop.sync([](Executor& ex) { return dumpAll(ex); });
    shop.sync([](Executor& ex) {
        ex.transaction([](Executor& tx) {
            ShopReset::applyIn(tx, ResetScope::all, kStart);
            ResetMarks::setMark(tx, ResetScope::all, {kStart, 4});
        });
    });
    EXPECT_EQ(shop.sync([](Executor& ex) { return dumpAll(ex); }), once);
    shop.sync([](Executor& ex) {
        EXPECT_EQ(count(ex, "sales"), 1);
        // The counter follows the surviving INV-0007: neither the seeded 41 nor a plain 0 remains.
        // No series is set here, so the key has no suffix.
        EXPECT_EQ(meta(ex, "bill_seq"), "7");
    });
}

}  // namespace shop_reset_tests
