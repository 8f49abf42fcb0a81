/*
 * Checks which records an archive takes out of the shop's tables at a cut-off, and that every
 * party's balance is the same afterwards. Tests seed a TempShop, run a step of ShopArchive in a
 * sync() callback and read the tables back; rows stay from one callback to the next within a test.
 * applyIn() takes the cut-off as text and does the whole job, while pick() lists the uids, which
 * can be split, packed, read back and handed to applyPicks(). run() takes a time and also writes
 * to the journal, but only if startSync() came first.
 */
#include "archive_seed.h"

#include "data/db/app_database.h"
#include "data/repositories/archive_repository.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "data/repositories/purchase_repository.h"
#include "support/sync_support.h"
#include "sync/sync_replay_applier.h"
#include "utils/iso_time.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

namespace shop_archive_tests {

using namespace ArchiveSeed;

// The cut-off is exclusive: a record made at exactly this time stays. It is kept as text because
// applyIn() takes text and stored times are compared with it; at() turns it into a time for the
// calls that need one.
const QString kCut = "2025-04-01T00:00:00.000";
const QString kBefore = "2024-06-01T09:00:00.000";
const QString kAfter = "2025-06-01T09:00:00.000";
// Brought-forward entries: "bf", the cut-off's digits and the party's uid. Ordinary uids are
// 32 random hex digits, which start with "bf" one time in 256.
#define kCarried "uid LIKE 'bf%' AND length(uid) > 32"

// Dereferences without a check, so pass it only text that parseIso reads. Damaged dates in these
// tests go to the tables or to applyIn() as plain text instead.
QDateTime at(const QString& text) { return *parseIso(text); }

// Reads the first column alone, in the query's own order, so a query compared with a list needs an
// ORDER BY once it can return more than one row.
QStringList texts(Executor& ex, const QString& sql) {
    QStringList out;
    for (const Row& r : ex.query(sql)) out << r.valueAt(0).toText();
    return out;
}

TEST(ShopArchiveYears, FinancialYearsAndTheirLabels) {
    // The year starts on 1 April, so the last millisecond of 31 March 2027 still has the start
    // 2026-04-01. The label goes by the calendar year of the time it is given, not by that start:
    // 5 January 2024 gives "2024-25". To label a financial year, pass its start. The second half
    // is two digits and wraps, so 2099 gives "2099-00".
    const struct {
        QString t, start, label;
    } cases[] = {
        {"2026-12-13T10:00:00.000", "2026-04-01T00:00:00.000", "2026-27"},
        {"2027-03-31T23:59:59.999", "2026-04-01T00:00:00.000", "2027-28"},
        {"2027-04-01T00:00:00.000", "2027-04-01T00:00:00.000", "2027-28"},
        {"2024-01-05T00:00:00.000", "2023-04-01T00:00:00.000", "2024-25"},
        {"2009-07-01T00:00:00.000", "2009-04-01T00:00:00.000", "2009-10"},
        {"2099-05-01T00:00:00.000", "2099-04-01T00:00:00.000", "2099-00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isoString(ShopArchive::fyStart(at(c.t))), c.start) << c.t.toStdString();
        EXPECT_EQ(ShopArchive::fyLabel(at(c.t)), c.label) << c.t.toStdString();
    }
}

// The newest choice is the start of the financial year before the present one, and older ones
// follow while something lies before them. In December 2026 the present year began on 2026-04-01,
// so the first choice is 2025-04-01. A bill of June 2023 adds 2024-04-01 and nothing older. A bill
// made at exactly 2025-04-01 offers no choice, and one a millisecond earlier offers one.
TEST(ShopArchiveYears, ChoicesRunFromLastYearBackToTheOldestDocument) {
    TempShop shop;
    const struct {
        QString now;
        QString table;  // where the oldest document is
        QString oldest;
        QStringList expected;
    } cases[] = {
        {"2026-12-13T10:00:00.000", "sales", "2023-06-10T12:00:00.000",
         {"2025-04-01T00:00:00.000", "2024-04-01T00:00:00.000"}},
        {"2026-12-13T10:00:00.000", "credit_entries", "2023-06-10T12:00:00.000",
         {"2025-04-01T00:00:00.000", "2024-04-01T00:00:00.000"}},
        {"2026-12-13T10:00:00.000", "sales", "2025-04-01T00:00:00.000", {}},
        {"2026-12-13T10:00:00.000", "expenses", "2025-03-31T23:59:59.999", {"2025-04-01T00:00:00.000"}},
        {"2027-03-31T10:00:00.000", "sales", "2024-03-31T10:00:00.000",
         {"2025-04-01T00:00:00.000", "2024-04-01T00:00:00.000"}},
        {"2027-04-01T00:00:00.000", "purchases", "2025-12-31T10:00:00.000", {"2026-04-01T00:00:00.000"}},
        {"2026-12-13T10:00:00.000", "sales", "not a date", {}},
        {"2026-12-13T10:00:00.000", "", "", {}},
    };
    for (const auto& c : cases) {
        const QStringList got = shop.sync([&](Executor& ex) {
            // One shop serves all the cases, so what the last case left has to go first. Customers
            // are deleted last, after the rows that may name them.
            for (const char* t : {"sales", "purchases", "expenses", "credit_entries", "customers"})
                ex.execute(QStringLiteral("DELETE FROM ") + QLatin1String(t));
            const qint64 ravi = customer(ex, "Ravi");
            if (c.table == "sales") bill(ex, "INV-1", c.oldest);
            if (c.table == "credit_entries") credit(ex, ravi, "credit", 5, c.oldest);
            if (c.table == "expenses") expense(ex, c.oldest, 5);
            if (c.table == "purchases") purchase(ex, std::nullopt, c.oldest, 5);
            // A recent bill is in the shop in every case but the last and must add no choice,
            // since it lies after the newest cut-off on offer. The case without a table name
            // deletes it again to leave a shop with no documents.
            bill(ex, "INV-2", "2026-11-01T10:00:00.000");
            if (c.table.isEmpty()) ex.execute("DELETE FROM sales");
            QStringList out;
            for (const QDateTime& d : ShopArchive::choices(ex, at(c.now))) out << isoString(d);
            return out;
        });
        EXPECT_EQ(got, c.expected) << c.now.toStdString() << " " << c.oldest.toStdString();
    }
}

struct ShopArchiveTest : ::testing::Test {
    TempShop shop;

    // Gives the state of all the shop tables between two steps, for tests that expect no change at
    // all.
    QStringList dumpNow() {
        return shop.sync([](Executor& ex) { return dumpAll(ex); });
    }
};

// Which documents go: finished ones before the cut-off, and with a bill its returns and
// entries, unless something on or after the cut-off still needs it.
TEST_F(ShopArchiveTest, PicksFinishedDocumentsBeforeTheCutoff) {
    const ArchiveCounts counted = shop.sync([](Executor& ex) {
        const qint64 ravi = customer(ex, "Ravi");
        // Owing 0.01 keeps a bill back, while owing 0.005, as the next one does, counts as
        // settled.
        bill(ex, "owed-0.01", kBefore, 500, 499.99, "completed", ravi);
        const qint64 settled = bill(ex, "due-0.005", kBefore, 500, 499.995, "completed", ravi);
        // A void bill counts as finished although its 500 was never paid, so it goes.
        bill(ex, "void-owed", kBefore, 500, 0.0, "void", ravi);
        bill(ex, "at-cutoff", kCut);

        // The return made after the cut-off keeps this bill, and the bill in turn keeps its
        // earlier return and its khata and points entries, though all of those are older than the
        // cut-off.
        const qint64 returned = bill(ex, "returned-later", kBefore, 200, {}, "completed", ravi);
        saleReturn(ex, "R-early", "2024-07-01T09:00:00.000", returned);
        saleReturn(ex, "R-late", kAfter, returned);
        credit(ex, ravi, "payment", 10, kBefore, returned);
        points(ex, ravi, "earn", 2, kBefore, returned);
        // Here the later return names the bill only as its exchange, with no sale id, and that
        // link is enough to keep the bill.
        const qint64 exchanged = bill(ex, "exchanged-later", kBefore);
        saleReturn(ex, "R-exchange", kAfter, std::nullopt, exchanged);
        // This return goes together with its settled bill, and the next one, which has no bill,
        // goes by its own date.
        saleReturn(ex, "R-settled", "2024-07-01T09:00:00.000", settled);
        saleReturn(ex, "R-free", "2024-07-01T09:00:00.000", std::nullopt);

        // Edited bills: the earlier version (cancelled) names its newer one.
        const qint64 newOwed = bill(ex, "edit-new-owed", kBefore, 300, 100.0, "completed", ravi);
        // The versions of an edited bill stay or go together. The cancelled one is finished by
        // itself, but its newer version still owes 200, so both stay; in the pair below nothing is
        // owed and both go. The newer bill has to be inserted first, because the older one stores
        // its uid.
        bill(ex, "edit-old-owed", kBefore, 300, 0.0, "void", ravi, uidOf(ex, "sales", newOwed));
        const qint64 newDone = bill(ex, "edit-new-done", kBefore, 300);
        bill(ex, "edit-old-done", kBefore, 300, 0.0, "void", {}, uidOf(ex, "sales", newDone));

        // An entry without a bill goes by its own date, and the next one goes with the settled
        // bill. Together they leave Ravi 5.01 to be carried forward.
        credit(ex, ravi, "credit", 0.01, kBefore);
        credit(ex, ravi, "credit", 5, kBefore, settled);

        const qint64 metro = supplier(ex, "Metro");
        // Purchases follow the same rules as bills: owing 4000 stays, owing 0.005 goes, void goes,
        // and a return after the cut-off keeps the fourth one with its earlier return and its
        // supplier entry.
        purchase(ex, metro, "2024-05-01T09:00:00.000", 5000, 1000.0);
        purchase(ex, metro, "2024-05-02T09:00:00.000", 5000, 4999.995);
        purchase(ex, metro, "2024-05-03T09:00:00.000", 5000, 0.0, "void");
        const qint64 returnedP = purchase(ex, metro, "2024-05-04T09:00:00.000", 800);
        purchaseReturn(ex, "PR-early", returnedP, "2024-06-01T09:00:00.000");
        purchaseReturn(ex, "PR-late", returnedP, kAfter);
        supplierEntry(ex, metro, "purchase", 800, "2024-05-04T09:00:00.000", returnedP);

        expense(ex, "2024-01-01T09:00:00.000", 10);
        // The last millisecond before the cut-off still goes, and being void does not hold an
        // expense back. The next one, made at the cut-off itself, stays.
        expense(ex, "2025-03-31T23:59:59.999", 20, "void");
        expense(ex, kCut, 30);
        return ShopArchive::counts(ex, at(kCut));
    });
    EXPECT_EQ(counted, (ArchiveCounts{4, 5, 2, 2, 2, 2, 2, 1}));
    // Counting changes nothing.
    const QStringList before = dumpNow();
    EXPECT_EQ(shop.sync([](Executor& ex) { return ShopArchive::counts(ex, at(kCut)); }), counted);
    EXPECT_EQ(dumpNow(), before);

    shop.sync([](Executor& ex) { EXPECT_TRUE(ShopArchive::applyIn(ex, kCut)); });
    shop.sync([](Executor& ex) {
        EXPECT_EQ(texts(ex, "SELECT bill_no FROM sales ORDER BY bill_no"),
                  (QStringList{"at-cutoff", "edit-new-owed", "edit-old-owed", "exchanged-later", "owed-0.01",
                               "returned-later"}));
        EXPECT_EQ(texts(ex, "SELECT return_no FROM returns ORDER BY return_no"),
                  (QStringList{"R-early", "R-exchange", "R-late"}));
        EXPECT_EQ(texts(ex, "SELECT bill_date FROM purchases ORDER BY id"), (QStringList{"2024-05-01", "2024-05-04"}));
        EXPECT_EQ(texts(ex, "SELECT return_no FROM purchase_returns ORDER BY id"), (QStringList{"PR-early", "PR-late"}));
        // This entry belongs to the purchase that stays. No supplier entry was taken off, so none
        // had to be brought forward.
        EXPECT_EQ(count(ex, "supplier_entries"), 1);
        EXPECT_EQ(texts(ex, "SELECT amount FROM expenses"), QStringList{"30"});
        // Each seeded bill has one line, so six lines for the six bills left shows that the lines
        // of archived bills went with them.
        EXPECT_EQ(count(ex, "sale_items"), 6);
        // The returned bill keeps its own entries.
        EXPECT_EQ(count(ex, "credit_entries", "sale_id IS NOT NULL"), 1);
        EXPECT_EQ(count(ex, "loyalty_entries", "sale_id IS NOT NULL"), 1);
        EXPECT_EQ(AppDatabase::getMeta(ex, "archived_before"), kCut);
    });
}

// The ledgers' examples: khata, supplier and points balances carried by one entry each.
struct BroughtForward : ShopArchiveTest {
    // Row ids are for adding entries and asking for balances. The uids below are for the expected
    // brought-forward entries, whose own uids end with the party's.
    qint64 ravi = 0, asha = 0, metro = 0;
    QString raviUid, ashaUid, metroUid;

    void SetUp() override {
        shop.sync([this](Executor& ex) {
            ravi = customer(ex, "Ravi");
            asha = customer(ex, "Asha");
            metro = supplier(ex, "Metro");
            raviUid = uidOf(ex, "customers", ravi);
            ashaUid = uidOf(ex, "customers", asha);
            metroUid = uidOf(ex, "suppliers", metro);
            // Before the cut-off Ravi has 100 - 350 = -250, and with the 30 after it his balance
            // is -220. Asha's 1000 and 1000 cancel out, which is the case where no entry is
            // needed.
            credit(ex, ravi, "credit", 100, "2024-05-01T09:00:00.000");
            credit(ex, ravi, "payment", 350, "2024-06-01T09:00:00.000");
            credit(ex, ravi, "credit", 30, kAfter);
            credit(ex, asha, "credit", 1000, "2024-05-01T09:00:00.000");
            credit(ex, asha, "payment", 1000, "2024-05-02T09:00:00.000");
            supplierEntry(ex, metro, "purchase", 5000, "2024-05-01T09:00:00.000");
            supplierEntry(ex, metro, "payment", 4000, "2024-05-09T09:00:00.000");
            const qint64 voided = bill(ex, "V", kBefore, 100, {}, "void", ravi);
            const qint64 done = bill(ex, "D", kBefore, 100, {}, "completed", ravi);
            // Points earned on a void bill do not count. Before the cut-off that leaves 20 - 5 =
            // 15 and not 65, and with the 4 earned later the balance is 19.
            points(ex, ravi, "earn", 50, kBefore, voided);
            points(ex, ravi, "earn", 20, kBefore, done);
            points(ex, ravi, "redeem", -5, "2024-06-02T09:00:00.000");
            points(ex, ravi, "earn", 4, kAfter);
        });
    }

    // Khata, supplier and points balances.
    std::array<double, 4> balances() {
        // Reads through the repositories and not by summing rows here, so the balances are the
        // ones the app itself would work out, including how it treats void bills.
        return shop.sync([this](Executor& ex) {
            return std::array<double, 4>{CustomerRepository::balance(ex, ravi), CustomerRepository::balance(ex, asha),
                                         PurchaseRepository::balance(ex, metro), LoyaltyRepository::balance(ex, ravi)};
        });
    }

    // The brought-forward entries: uid, kind, amount, note, time, link.
    QStringList entries() {
        // Goes through the ledgers in a fixed order, khata, supplier, points, and the expected
        // lists rely on it. kCarried is a macro so that it can join the string literals at compile
        // time. An entry without a link ends in an empty cell, hence the "|" at the end of each
        // expected line.
        return shop.sync([](Executor& ex) {
            QStringList out;
            for (const char* sql :
                 {"SELECT uid, type, amount, note, created_at, sale_id FROM credit_entries WHERE " kCarried,
                  "SELECT uid, type, amount, note, created_at, purchase_id FROM supplier_entries WHERE " kCarried,
                  "SELECT uid, kind, points, note, created_at, sale_id FROM loyalty_entries WHERE " kCarried})
                for (const Row& r : ex.query(sql)) {
                    QStringList cells;
                    for (int i = 0; i < r.size(); ++i) cells << r.valueAt(i).toText();
                    out << cells.join('|');
                }
            return out;
        });
    }
};

TEST_F(BroughtForward, EachPartyKeepsItsBalanceThroughOneEntry) {
    const auto before = balances();
    EXPECT_EQ(before, (std::array<double, 4>{-220, 0, 1000, 19}));
    shop.sync([](Executor& ex) { ShopArchive::applyIn(ex, kCut); });
    EXPECT_EQ(balances(), before);
    const QString note = "Brought forward from before 2025-04-01";
    // One second before the cut-off, so the entry itself counts as older than it. That is how a
    // second run or a later archive finds it and takes it in again.
    const QString time = "2025-03-31T23:59:59.000";
    // The uid is made of "bf", the 17 digits of the cut-off and the party's uid, so the same
    // archive gives the same uid wherever it is applied. The balance of -250 is written as a
    // payment of 250, since khata amounts stay positive, and points go in as one "adjust" entry.
    EXPECT_EQ(entries(), (QStringList{"bf20250401000000000" + raviUid + "|payment|250|" + note + "|" + time + "|",
                                      "bf20250401000000000" + metroUid + "|purchase|1000|" + note + "|" + time + "|",
                                      "bf20250401000000000" + raviUid + "|adjust|15|" + note + "|" + time + "|"}));
    shop.sync([this](Executor& ex) {
        EXPECT_EQ(count(ex, "credit_entries"), 2);  // the entry after the cut-off and Ravi's
        EXPECT_EQ(count(ex, "credit_entries", QStringLiteral("customer_id = %1").arg(asha)), 0);
        EXPECT_EQ(count(ex, "loyalty_entries"), 2);
        EXPECT_EQ(count(ex, "sales"), 0);
        // A points entry keeps the column defaults of its version.
        EXPECT_EQ(ex.scalar("SELECT ver || '/' || ver_dev FROM loyalty_entries WHERE " kCarried).toText(), "0/");
    });
}

TEST_F(BroughtForward, ALaterArchiveLeavesOneEntryPerParty) {
    const auto before = balances();
    shop.sync([](Executor& ex) {
        ShopArchive::applyIn(ex, kCut);
        // The second archive takes off the first one's entries along with the year's own: -250 +
        // 30 becomes a payment of 220, and 15 + 4 becomes 19 points. Metro has nothing new, so its
        // 1000 only moves to the new cut-off.
        ShopArchive::applyIn(ex, "2026-04-01T00:00:00.000");
    });
    EXPECT_EQ(balances(), before);
    const QString tail = "|Brought forward from before 2026-04-01|2026-03-31T23:59:59.000|";
    EXPECT_EQ(entries(), (QStringList{"bf20260401000000000" + raviUid + "|payment|220" + tail,
                                      "bf20260401000000000" + metroUid + "|purchase|1000" + tail,
                                      "bf20260401000000000" + raviUid + "|adjust|19" + tail}));
    shop.sync([](Executor& ex) {
        EXPECT_EQ(count(ex, "credit_entries"), 1);
        EXPECT_EQ(count(ex, "supplier_entries"), 1);
        EXPECT_EQ(count(ex, "loyalty_entries"), 1);
        // An older cut-off arriving late leaves "archived_before" where it is.
        ShopArchive::applyIn(ex, kCut);
        EXPECT_EQ(AppDatabase::getMeta(ex, "archived_before"), "2026-04-01T00:00:00.000");
        EXPECT_EQ(ShopArchive::archivedBefore(ex), at("2026-04-01T00:00:00.000"));
    });
}

// The first run's own entries are older than the cut-off, so the second run meets them again and
// has to arrive at the same uids, amounts and times. The dumps compare every column, and "meta"
// too.
TEST_F(BroughtForward, TheSameArchiveAppliedTwiceGivesTheSameTables) {
    shop.sync([](Executor& ex) { ShopArchive::applyIn(ex, kCut); });
    const QStringList once = dumpNow();
    shop.sync([](Executor& ex) { ShopArchive::applyIn(ex, kCut); });
    EXPECT_EQ(dumpNow(), once);
}

// Balances below half a paisa write nothing; one that an archive already carried and
// that a late entry cancels is removed.
TEST_F(BroughtForward, TinyBalancesWriteNoEntry) {
    shop.sync([this](Executor& ex) {
        ShopArchive::applyIn(ex, kCut);
        // Ravi's carried payment of 250 and this late credit add up to nothing, so his entry has
        // to go and only the 30 from after the cut-off is left.
        credit(ex, ravi, "credit", 250, "2024-12-01T09:00:00.000");   // arrives late from another device
        credit(ex, asha, "credit", 0.0049, "2024-12-01T09:00:00.000");
        const qint64 meena = customer(ex, "Meena");
        // Exactly 0.005 is the smallest balance that is still carried, while Asha's 0.0049 is
        // dropped. The single entry counted below is therefore Meena's.
        credit(ex, meena, "credit", 0.005, "2024-12-01T09:00:00.000");
        ShopArchive::applyIn(ex, kCut);
        EXPECT_EQ(count(ex, "credit_entries", kCarried), 1);
        EXPECT_EQ(ex.scalar("SELECT amount FROM credit_entries WHERE " kCarried).toReal(), 0.005);
        EXPECT_EQ(CustomerRepository::balance(ex, ravi), 30);
    });
}

TEST_F(BroughtForward, CutoffThatIsNoDateChangesNothing) {
    // Sets an earlier cut-off first, so that the comparison would also show a refused one
    // overwriting it.
    shop.sync([](Executor& ex) { AppDatabase::setMeta(ex, "archived_before", "2020-04-01T00:00:00.000"); });
    const QStringList before = dumpNow();
    // Covers empty text, a year alone, a day that April does not have, and text that would change
    // an SQL statement if it were pasted in.
    for (const QString& cut : {QString(), QString("2025"), QString("2025-04-31T00:00:00.000"), QString("x' OR 1=1")})
        EXPECT_FALSE(shop.sync([&](Executor& ex) { return ShopArchive::applyIn(ex, cut); })) << cut.toStdString();
    EXPECT_EQ(dumpNow(), before);
}

TEST_F(BroughtForward, RunJournalsOneArchiveWhileSyncIsOn) {
    // With sync off the archive is applied but nothing is journalled. Sync is switched on
    // afterwards, so the single operation checked below comes from the second run alone.
    shop.sync([](Executor& ex) { ShopArchive::run(ex, at(kCut)); });
    shop.sync([](Executor& ex) {
        EXPECT_EQ(count(ex, "sync_ops"), 0);
        EXPECT_EQ(AppDatabase::getMeta(ex, "archived_before"), kCut);
        startSync(ex, "dev-a");
    });
    shop.sync([](Executor& ex) { ShopArchive::run(ex, at("2026-04-01T00:00:00.000")); });
    shop.sync([](Executor& ex) {
        const QList<JournalOp> ops = journalOps(ex);
        ASSERT_EQ(ops.size(), 1);
        EXPECT_EQ(ops[0].type, "shop.archive.part");
        EXPECT_EQ(ops[0].payload["at"], "2026-04-01T00:00:00.000");
        EXPECT_EQ(ops[0].payload["by"], "Counter dev-");
        // Parts are counted from 1, and a pick this small fits in one.
        EXPECT_EQ(ops[0].payload["part"], 1);
        EXPECT_EQ(ops[0].payload["parts"], 1);
        const auto picks = ArchivePicks::unpack(QByteArray::fromStdString(ops[0].payload["z"].get<std::string>()));
        ASSERT_TRUE(picks);
        // What it took off, each entry with its party and what it added: the earlier
        // year's brought-forward entries among them.
        const nlohmann::ordered_json listed = picks->toJson();
        // In the JSON each ledger maps a party to its list of entries, and an entry is a pair of
        // uid and signed amount. The khata list therefore holds -250 for the carried payment of
        // 250.
        const auto amounts = [&](const char* ledger) {
            std::vector<double> out;
            for (const auto& [party, entries] : listed[ledger].items())
                for (const auto& e : entries) out.push_back(e[1].get<double>());
            return out;
        };
        EXPECT_EQ(amounts("khata"), (std::vector<double>{30, -250}));
        EXPECT_EQ(amounts("supplier"), (std::vector<double>{1000}));
        EXPECT_EQ(amounts("points"), (std::vector<double>{4, 15}));
        EXPECT_TRUE(picks->ledgers[ArchivePicks::khata][1].uid.startsWith(QStringLiteral("bf20250401")));
        EXPECT_EQ(AppDatabase::getMeta(ex, "sync_snapshot_stale"), "1");
        // An empty time is refused with an error meant for the user, whereas applyIn() answers a
        // bad cut-off with false.
        EXPECT_THROW(ShopArchive::run(ex, QDateTime()), UserError);
    });
}

// An archive sent in parts, here of one uid each, does what the whole does: every part
// packed and read back, applied one after another.
TEST_F(BroughtForward, PartsOfAPickDoWhatTheWholeDoes) {
    const auto before = balances();
    const ArchivePicks picks = shop.sync([](Executor& ex) { return ShopArchive::pick(ex, kCut); });
    const QList<ArchivePicks> parts = picks.parts(1);
    // SetUp dates 2 bills, 4 khata entries, 2 supplier entries and 3 points entries before the
    // cut-off, which makes 11 uids and so at least 11 parts of one.
    ASSERT_GT(parts.size(), 10);
    shop.sync([&](Executor& ex) {
        startSync(ex, "dev-b");
        // Between parts a party may have some old entries gone and others still there, so each
        // part has to carry forward just what it took off. The checks after the loop find one
        // entry per party, with the balances unchanged.
        for (const ArchivePicks& part : parts) {
            const auto read = ArchivePicks::unpack(part.pack());
            ASSERT_TRUE(read);
            EXPECT_EQ(read->toJson(), part.toJson());
            EXPECT_TRUE(ShopArchive::applyPicks(ex, kCut, *read));
        }
        EXPECT_EQ(count(ex, "sales"), 0);
        EXPECT_EQ(count(ex, "credit_entries"), 2);
        EXPECT_EQ(count(ex, "loyalty_entries"), 2);
        // Adds up every uid the pick names. sync_archived must end with exactly that many rows, so
        // no part may skip a uid or record one twice.
        qsizetype named = picks.sales.size() + picks.purchases.size() + picks.returns.size() +
                          picks.purchaseReturns.size() + picks.expenses.size();
        for (const auto& ledger : picks.ledgers) named += ledger.size();
        EXPECT_EQ(ex.scalar("SELECT COUNT(*) FROM sync_archived").toInt(), named);
    });
    EXPECT_EQ(balances(), before);
    EXPECT_EQ(entries().size(), 3);
    EXPECT_FALSE(ArchivePicks::unpack("not packed"));
    // This one is valid base64 but holds no complete packed list, so it must fail at a later step
    // than the text above. Both give an empty result.
    EXPECT_FALSE(ArchivePicks::unpack(QByteArray("H4sI").toBase64()));
}

// What another device sends is checked whole before anything is taken off: a damaged list
// takes off nothing, and a sound one reads back as it was written.
TEST_F(BroughtForward, PicksFromAnotherDeviceAreCheckedBeforeAnythingGoes) {
    const ArchivePicks picks = shop.sync([](Executor& ex) { return ShopArchive::pick(ex, kCut); });
    ASSERT_EQ(picks.sales.size(), 2);
    const auto again = ArchivePicks::fromJson(picks.toJson());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toJson(), picks.toJson());
    // An empty object is a sound list that takes off nothing, unlike the empty array among the
    // damaged ones below.
    EXPECT_EQ(ArchivePicks::fromJson(nlohmann::ordered_json::object())->toJson(), nlohmann::ordered_json::object());

    const QString longUid(101, QLatin1Char('a'));
    // Each text breaks one rule: the wrong kind of container, a uid that is empty, too long or not
    // text, an entry without an amount, an amount that is text or far out of range, or a party
    // with no name. One bad item makes the whole list fail, and nothing of it is kept.
    for (const std::string& damaged : std::vector<std::string>{R"([])", R"({"sales":"x"})", R"({"sales":[1]})", R"({"sales":[""]})", R"({"expenses":[null]})",
          R"({"khata":[]})", R"({"khata":{"p":[["e"]]}})", R"({"khata":{"p":[["e","5"]]}})",
          R"({"khata":{"p":[["e",1e300]]}})", R"({"points":{"":[["e",1]]}})", R"({"supplier":{"p":"e"}})",
          R"({"sales":[")" + longUid.toStdString() + R"("]})"}) {
        EXPECT_FALSE(ArchivePicks::fromJson(nlohmann::ordered_json::parse(damaged))) << damaged;
    }

    shop.sync([](Executor& ex) { startSync(ex, "dev-b"); });
    // Covers just the tables an archive would take rows from, joined into one text. "meta" is left
    // out and checked separately below.
    const auto rows = [this] {
        return shop.sync([](Executor& ex) {
            QStringList out;
            for (const char* t : {"sales", "credit_entries", "supplier_entries", "loyalty_entries", "expenses"})
                out << dump(ex, t);
            return out.join(QLatin1Char('\n')).toStdString();
        });
    };
    const std::string before = rows();
    shop.sync([&](Executor& ex) {
        SyncOp op;
        op.d = QStringLiteral("dev-a");
        op.s = 1;
        op.c = 5;
        op.t = QStringLiteral("shop.archive");
        // This type of operation carries the list as plain JSON under "picks", not packed under
        // "z" as the parts do. The bills in it are sound and the khata is not, so bills would
        // disappear if each list were applied as soon as it was read.
        op.p = {{"at", kCut.toStdString()}, {"by", ""}, {"picks", {{"sales", picks.toJson()["sales"]}, {"khata", {1}}}}};
        // The operation counts as handled even though it is refused, and the cut-off is not
        // recorded either.
        EXPECT_TRUE(SyncReplayApplier(ex).apply(op));
        EXPECT_EQ(AppDatabase::getMeta(ex, "archived_before"), std::nullopt);
    });
    EXPECT_EQ(rows(), before);
}

}  // namespace shop_archive_tests

#undef kCarried
