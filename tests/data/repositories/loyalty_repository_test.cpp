/*
 * Checks loyalty points kept as rows of loyalty_entries against a temporary shop: a customer's
 * balance is the sum of their rows, leaving out rows whose bill is cancelled. Bills go through
 * SalesRepository, which records their points as it saves, replaces or voids them, while the tests
 * also call LoyaltyRepository directly for hand adjustments and repeated recordings. Results are
 * read back as raw rows, as single balances, as the map of balances and as the list of top
 * holders, so that these views have to agree. The last tests cover the sync journal and what
 * remains after a write fails or is refused.
 */
#include "data/journal/sync_journal.h"
#include "data/repositories/loyalty_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

#include <QSet>
#include <algorithm>
#include <random>

using namespace ShopSeed;
using namespace SalesSeed;

namespace {

// One points row as stored: kind, points, sale id (0 for none), note, created_at.
struct PointsRow {
    QString kind;
    double points = 0;
    qint64 saleId = 0;
    QString note;
    QString at;
    // Lets a whole row be compared in one EXPECT_EQ; PrintTo below is what GoogleTest calls to
    // show the row when that comparison fails.
    friend bool operator==(const PointsRow&, const PointsRow&) = default;
    friend void PrintTo(const PointsRow& r, std::ostream* os) {
        *os << r.kind.toStdString() << " " << r.points << " sale " << r.saleId << " '" << r.note.toStdString() << "' "
            << r.at.toStdString();
    }
};

// Ordered by id, so an index into the list is the order of writing; the tests rely on this to tell
// a bill's redeem row from its earn row.
QList<PointsRow> pointsRows(Executor& ex) {
    QList<PointsRow> out;
    for (const Row& r : ex.query(QStringLiteral("SELECT * FROM loyalty_entries ORDER BY id")))
        out.append({r["kind"].toText(), r["points"].toReal(), r["sale_id"].toInt(), r["note"].toText(),
                    r["created_at"].toText()});
    return out;
}

// The points are set by hand and do not follow from the bill's total of 3 x 400 = 1200, so a test
// can choose any earned and used figures.
Sale pointsBill(qint64 customerId, double earned, double used, const char* at = "2025-03-01T10:15:00.000") {
    Sale s = billDraft({billLine(std::nullopt, QStringLiteral("Rice"), 400, 3)}, customerId, std::nullopt, at);
    s.pointsEarned = earned;
    s.pointsUsed = used;
    return s;
}

}  // namespace

TEST(LoyaltyRepository, ABillRecordsItsPointsOnceAndCancellingOrEditingMovesThemBack) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 kavya = customer(ex, "Kavya");
        LoyaltyRepository::adjust(ex, kavya, 100);
        const Sale bill = saveBill(ex, pointsBill(kavya, 12, 50));
        const QString at = QStringLiteral("2025-03-01T10:15:00.000");

        // Row 0 is the adjustment of 100. The bill adds its redeem row, stored as a negative
        // number, before its earn row, both stamped with the bill's own time: 100 - 50 + 12 = 62.
        const QList<PointsRow> rows = pointsRows(ex);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[1], (PointsRow{"redeem", -50, *bill.id, "", at}));
        EXPECT_EQ(rows[2], (PointsRow{"earn", 12, *bill.id, "", at}));
        EXPECT_DOUBLE_EQ(LoyaltyRepository::balance(ex, kavya), 62);

        // Recording the same bill again writes nothing.
        LoyaltyRepository::recordSale(ex, {kavya, *bill.id, 12, 50, bill.createdAt});
        EXPECT_EQ(count(ex, "loyalty_entries"), 3);

        // Editing: the old version is cancelled, only the new version's points count.
        const Sale edited = SalesRepository::replace(ex, *bill.id, pointsBill(kavya, 20, 0), SalesSeed::kPrefix);
        // The edit adds a single row, earning 20, since no points were used. The old version's -50
        // and 12 stay in the table but no longer count, which leaves 100 + 20 = 120.
        EXPECT_EQ(count(ex, "loyalty_entries"), 4);
        EXPECT_DOUBLE_EQ(LoyaltyRepository::balance(ex, kavya), 120);

        // Cancelling: the points used come back and the points earned go, no row written.
        SalesRepository::voidSale(ex, *edited.id);
        EXPECT_EQ(count(ex, "loyalty_entries"), 4);
        // Only the adjustment of 100 belongs to no bill, so it alone is left once both versions
        // are cancelled.
        EXPECT_DOUBLE_EQ(LoyaltyRepository::balance(ex, kavya), 100);

        // Bills without a customer or without points write nothing.
        saveBill(ex, pointsBill(kavya, 0, 0));
        Sale walkIn = pointsBill(kavya, 5, 0);
        walkIn.customerId.reset();
        saveBill(ex, walkIn);
        // The id is one that has no points recorded, so it is the figures, 0 earned and -3 used,
        // that keep rows from being written, not the rule against recording a bill twice.
        LoyaltyRepository::recordSale(ex, {kavya, *bill.id + 99, 0, -3, bill.createdAt});
        EXPECT_EQ(count(ex, "loyalty_entries"), 4);
    });
}

TEST(LoyaltyRepository, HandAdjustmentsAndRowsOfDeletedBillsCount) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 anil = customer(ex, "Anil");
        const qint64 bala = customer(ex, "Bala");
        const qint64 chitra = customer(ex, "Chitra");
        customer(ex, "Dev");  // no rows: absent from the map, 0 alone

        LoyaltyRepository::adjust(ex, anil, 10);
        LoyaltyRepository::adjust(ex, anil, -20);
        LoyaltyRepository::adjust(ex, anil, 0);
        // The adjustment by 0 writes no row, so three calls leave two rows.
        EXPECT_EQ(count(ex, "loyalty_entries"), 2);
        const QList<PointsRow> rows = pointsRows(ex);
        EXPECT_EQ(rows[1].kind, "adjust");
        EXPECT_EQ(rows[1].note, "By hand");
        EXPECT_EQ(rows[1].saleId, 0);

        // A bill row deleted outright (as the archive does): its points still count.
        const qint64 gone = ex.insert(QStringLiteral("sales"),
                                      Row{{"bill_no", "INV-0001"}, {"created_at", kAt}, {"total", 100.0}});
        // The customer is passed with the points; the sales row inserted above names none.
        LoyaltyRepository::recordSale(ex, {bala, gone, 7.5, 0, *parseIso(kAt)});
        ex.execute(QStringLiteral("DELETE FROM sales WHERE id = ?"), {gone});
        LoyaltyRepository::adjust(ex, chitra, 5);
        LoyaltyRepository::adjust(ex, chitra, -5);

        EXPECT_DOUBLE_EQ(LoyaltyRepository::balance(ex, anil), -10);
        EXPECT_DOUBLE_EQ(LoyaltyRepository::balance(ex, bala), 7.5);
        // An id that belongs to no customer here reads as 0 instead of failing.
        EXPECT_DOUBLE_EQ(LoyaltyRepository::balance(ex, 999), 0);
        const QMap<qint64, double> all = LoyaltyRepository::balances(ex);
        // Chitra's rows cancel out to 0 but still put her in the map, while Dev, who has no rows,
        // is missing from it. Absent and zero are therefore different in the map, though balance()
        // gives 0 for both.
        EXPECT_EQ(all, (QMap<qint64, double>{{anil, -10}, {bala, 7.5}, {chitra, 0}}));
    });
}

// Every customer's balance against the plain join a balance is defined by, on a shop
// where bills are cancelled, edited and deleted, hand adjustments go both ways and some
// customers have no rows or only rows of cancelled bills.
TEST(LoyaltyRepository, BalancesMatchTheJoinOnAGeneratedShop) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // A fixed seed yields the same sequence of numbers on each run, and taking the remainder
        // avoids the standard distributions, whose results differ between libraries.
        std::mt19937 rng(41);
        auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
        QList<qint64> customers;
        for (int c = 0; c < 30; ++c) customers << customer(ex, QStringLiteral("Customer %1").arg(c));
        const qint64 onlyCancelled = customers[28];  // its one bill is cancelled: absent
        // customers[29] has no rows at all.
        QList<qint64> live;
        for (int b = 0; b < 240; ++b) {
            // Picks among the first 28 only, which keeps the last two customers free for the
            // special cases above.
            const qint64 who = customers[pick(28)];
            // Earned runs from 0.1 to 4.0, never 0, so each bill writes at least an earn row.
            // About one bill in three also uses points, from 0 to 2.9.
            const Sale bill = saveBill(ex, pointsBill(who, pick(40) / 10.0 + 0.1, pick(3) ? 0 : pick(30) / 10.0));
            live << *bill.id;
            // The added 0.3 and 0.2 keep an adjustment from being 0, which would write no row.
            if (b % 7 == 0) LoyaltyRepository::adjust(ex, who, pick(2) ? -(pick(50) / 10.0 + 0.3) : pick(20) / 10.0 + 0.2);
        }
        for (int k = 0; k < 50; ++k) {
            // Taking the id out of the list keeps a cancelled or deleted bill from being picked
            // again; an edited one returns under its new id. The 50 rounds make 10 edits, 10
            // deletions and 30 cancellations.
            const qint64 id = live.takeAt(pick(int(live.size())));
            if (k % 5 == 0) {
                const Sale edited = SalesRepository::replace(ex, id, pointsBill(customers[pick(28)], 1.7, 0.4), SalesSeed::kPrefix);
                live << *edited.id;
            } else if (k % 5 == 1) {
                ex.execute(QStringLiteral("DELETE FROM sales WHERE id = ?"), {id});  // as the archive does
            } else {
                SalesRepository::voidSale(ex, id);
            }
        }
        SalesRepository::voidSale(ex, *saveBill(ex, pointsBill(onlyCancelled, 9, 0)).id);

        // The LEFT JOIN keeps rows that have no sale, both hand adjustments and those of deleted
        // bills, and the condition then drops only rows whose bill still exists and is void.
        QMap<qint64, double> joined;
        for (const Row& r : ex.query(QStringLiteral(
                 "SELECT e.customer_id AS c, COALESCE(SUM(e.points), 0) AS b FROM loyalty_entries e "
                 "LEFT JOIN sales s ON s.id = e.sale_id WHERE (s.id IS NULL OR s.status != 'void') "
                 "GROUP BY e.customer_id")))
            joined.insert(r["c"].toInt(), r["b"].toReal());
        ASSERT_EQ(joined.size(), 28);  // every customer with live rows; neither of the last two
        // The shop holds every kind of row the query must tell apart.
        for (const char* rows : {"kind = 'adjust' AND points < 0", "sale_id IS NULL AND kind != 'adjust'",
                                 "sale_id IN (SELECT id FROM sales WHERE status = 'void')"})
            EXPECT_GT(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM loyalty_entries WHERE ") + QLatin1String(rows))
                          .toInt(),
                      0)
                << rows;

        // The doubles are compared with no tolerance, so a change in the order in which a query
        // adds the same rows could be enough to fail here.
        EXPECT_EQ(LoyaltyRepository::balances(ex), joined);
        for (const qint64 c : customers) {
            SCOPED_TRACE(c);
            EXPECT_EQ(LoyaltyRepository::balance(ex, c), joined.value(c, 0));
        }

        // The most points: the 10 highest of those balances above 0, most first, with their rows.
        const QList<PointsHolder> top = LoyaltyRepository::topHolders(ex, 10);
        int positive = 0;
        // Half a hundredth is the cut between a real balance and what binary rounding leaves
        // behind; 0.01 passes it, a residue near 1e-17 does not.
        for (const double b : joined) positive += b > 0.005 ? 1 : 0;
        ASSERT_EQ(top.size(), std::min(10, positive));
        QSet<qint64> listed;
        for (qsizetype i = 0; i < top.size(); ++i) {
            const qint64 id = *top[i].customer.id;
            listed << id;
            EXPECT_NEAR(top[i].points, joined.value(id), 1e-9);
            // Customers were named by their place in the list, so the name shows that each total
            // is paired with the right customer's row.
            EXPECT_EQ(top[i].customer.name, QStringLiteral("Customer %1").arg(customers.indexOf(id)));
            if (i > 0) {
                EXPECT_GE(top[i - 1].points, top[i].points);
            }
        }
        // The order alone would not show that the right customers were chosen: nobody left out may
        // hold more than the last one listed. A tie at the end of the list is allowed.
        for (auto it = joined.begin(); it != joined.end(); ++it)
            if (!listed.contains(it.key())) {
                EXPECT_LE(it.value(), top.last().points + 1e-9) << it.key();
            }
    });
}

TEST(LoyaltyRepository, TheMostPointsLeaveOutNothingLeftAndCancelledBills) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 residue = customer(ex, "Residue");  // 0.1 + 0.2 - 0.3: a hair above 0 in binary
        for (const double p : {0.1, 0.2, -0.3}) LoyaltyRepository::adjust(ex, residue, p);
        const qint64 paisa = customer(ex, "Paisa");
        LoyaltyRepository::adjust(ex, paisa, 0.01);
        const qint64 cancelled = customer(ex, "Cancelled");
        // With 500 points this customer would come first if cancelled bills counted.
        SalesRepository::voidSale(ex, *saveBill(ex, pointsBill(cancelled, 500, 0)).id);
        const qint64 below = customer(ex, "Below");
        LoyaltyRepository::adjust(ex, below, -5);
        const qint64 many = customer(ex, "Many");
        saveBill(ex, pointsBill(many, 30, 0));
        LoyaltyRepository::adjust(ex, many, 12.5);

        QList<PointsHolder> top = LoyaltyRepository::topHolders(ex, 30);
        // Of the five customers only Many, with 30 + 12.5 = 42.5, and Paisa, with 0.01, hold
        // points, so a limit of 30 still gives two.
        ASSERT_EQ(top.size(), 2);
        EXPECT_EQ(top[0].customer.name, "Many");
        EXPECT_DOUBLE_EQ(top[0].points, 42.5);
        EXPECT_EQ(top[1].customer.name, "Paisa");
        EXPECT_EQ(LoyaltyRepository::topHolders(ex, 1).size(), 1);
        EXPECT_TRUE(LoyaltyRepository::topHolders(ex, 0).isEmpty());
    });
}

TEST(LoyaltyRepository, JournalsEachRowOnlyWhileSyncIsOn) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 kavya = customer(ex, "Kavya");
        LoyaltyRepository::adjust(ex, kavya, 30);
        // With sync off the row is stored, but no operation is journalled and its device stamp
        // stays empty.
        EXPECT_TRUE(journalOps(ex).isEmpty());
        EXPECT_EQ(ex.scalar(QStringLiteral("SELECT ver_dev FROM loyalty_entries")).toText(), "");

        startSync(ex, QStringLiteral("dev000000001"));
        // A known uid lets the journalled operation be checked for naming the customer by uid and
        // not by local id.
        ex.execute(QStringLiteral("UPDATE customers SET uid = 'c0ffee' WHERE id = ?"), {kavya});
        const Sale bill = saveBill(ex, pointsBill(kavya, 12, 50));
        const auto ops = ShopSeed::ops(ex);
        // The sale comes before the points that refer to it, then redeem before earn. The
        // adjustment made before sync started is not among them.
        ASSERT_EQ(opTypes(ex), (QStringList{"sale.add", "loy.add", "loy.add"}));
        const QString saleUid = uidIn(ex, "sales", *bill.id);
        const auto& redeem = ops[1].second;
        EXPECT_EQ(redeem["c"], "c0ffee");
        EXPECT_EQ(redeem["s"], saleUid.toStdString());
        EXPECT_EQ(redeem["kind"], "redeem");
        // Comparing the dumped text also fixes the number's form: a whole figure must still be
        // written as a real, -50.0 and not -50.
        EXPECT_EQ(redeem["pts"].dump(), "-50.0");
        EXPECT_TRUE(redeem["note"].is_null());
        EXPECT_EQ(redeem["at"], "2025-03-01T10:15:00.000");
        EXPECT_EQ(ops[2].second["kind"], "earn");
        EXPECT_EQ(redeem["u"].get<std::string>().size(), 32u);

        // Leaving out rows without a sale skips the adjustment made before sync, so row 0 here
        // pairs with journal entry 1 and row 1 with entry 2.
        const Rows stamped = ex.query(QStringLiteral("SELECT ver, ver_dev FROM loyalty_entries WHERE sale_id IS NOT NULL "
                                                     "ORDER BY id"));
        const QList<JournalOp> journal = journalOps(ex);
        // Each row carries the clock of the operation that journalled it.
        EXPECT_EQ(stamped[0]["ver"].toInt(), journal[1].clock);
        EXPECT_EQ(stamped[1]["ver"].toInt(), journal[2].clock);
        EXPECT_EQ(stamped[1]["ver_dev"].toText(), "dev000000001");
    });
}

TEST(LoyaltyRepository, AFailureLeavesNeitherRowAndRefusesBadFigures) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 kavya = customer(ex, "Kavya");
        const qint64 bill = ex.insert(QStringLiteral("sales"),
                                      Row{{"bill_no", "INV-0001"}, {"created_at", kAt}, {"total", 100.0}});
        // Stops only the earn row. The redeem row goes in first, so finding no rows afterwards
        // shows that it was rolled back together with the failed one.
        ex.execute(QStringLiteral("CREATE TEMP TRIGGER no_earning BEFORE INSERT ON loyalty_entries "
                                  "WHEN NEW.kind = 'earn' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        EXPECT_THROW(LoyaltyRepository::recordSale(ex, {kavya, bill, 12, 50, *parseIso(kAt)}), SqlError);
        EXPECT_EQ(count(ex, "loyalty_entries"), 0);

        // Saving a bill joins it: the bill is not saved without its points either.
        EXPECT_THROW(saveBill(ex, pointsBill(kavya, 12, 50)), SqlError);
        // The one sale is the row inserted by hand above.
        EXPECT_EQ(count(ex, "sales"), 1);
        EXPECT_EQ(count(ex, "credit_entries"), 0);
        // Earn rows can be written again from here, so the empty table at the end is owed to the
        // refusals and not to the trigger.
        ex.execute(QStringLiteral("DROP TRIGGER no_earning"));

        struct Case {
            const char* name;
            std::function<void()> write;
        };
        const Case cases[] = {
            {"adjust NaN", [&] { LoyaltyRepository::adjust(ex, kavya, kNaN); }},
            {"adjust infinity", [&] { LoyaltyRepository::adjust(ex, kavya, -kInf); }},
            {"adjust absurd", [&] { LoyaltyRepository::adjust(ex, kavya, 1e15); }},
            {"earned NaN", [&] { LoyaltyRepository::recordSale(ex, {kavya, bill, kNaN, 5, *parseIso(kAt)}); }},
            {"used infinity", [&] { LoyaltyRepository::recordSale(ex, {kavya, bill, 5, kInf, *parseIso(kAt)}); }},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_FALSE(refusal(c.write).isEmpty());
        }
        // Both recordSale cases pair a bad figure with a good 5, so an empty table also shows that
        // the good half is not written alone.
        EXPECT_EQ(count(ex, "loyalty_entries"), 0);
    });
}
