/*
 * Pins down what CustomerRepository promises through small shops with hand-computed numbers:
 * balances, dues, search, time limits, ledger order, saving, deleting and counting. Most tests
 * seed customers and entries first and call startSync only afterwards, so the journal holds just
 * the changes under test. Deletions with sync on are expected to leave tombstones that no list or
 * total shows. The last test repeats selection and deletion over 50000 customers while logging the
 * SQL, to bound the size of its IN lists.
 */
#include "data/journal/sync_journal.h"
#include "data/repositories/customer_repository.h"
#include "data/models/record_refused.h"
#include "shop_seed.h"
#include "support/statement_log.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cmath>
#include <limits>

using namespace ShopSeed;

namespace {

// Dereferences the parse result without a check, so it must be given valid ISO text.
QDateTime at(const char* iso) { return *parseIso(QString::fromLatin1(iso)); }

// Goes through addEntry because the tests need their own times; the addPayment and addCredit calls
// below pass none. Returns the new row's id, which later checks use to tell entries of equal time
// apart.
qint64 entry(Executor& ex, qint64 customerId, const char* type, double amount, const char* when,
             std::optional<qint64> saleId = std::nullopt) {
    CreditEntry e;
    e.customerId = customerId;
    e.saleId = saleId;
    e.type = QString::fromLatin1(type);
    e.amount = amount;
    e.createdAt = at(when);
    return CustomerRepository::addEntry(ex, e);
}

QStringList names(const QList<CustomerWithBalance>& list) {
    QStringList out;
    for (const auto& c : list) out << c.customer.name;
    return out;
}

}  // namespace

TEST(CustomerRepository, BalancesListOrderDuesAndTotalOutstanding) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 anil = customer(ex, "anil");
        const qint64 bala = customer(ex, "Bala");
        const qint64 chitra = customer(ex, "Chitra");
        customer(ex, "Dev");
        const qint64 esha = customer(ex, "esha");
        // anil ends at 500 - 200 - 50 = 250. The return is written last but dated a day before the
        // payment, so last activity must be the newest time, 4 January, and not that of the last
        // row written.
        entry(ex, anil, "credit", 500, "2025-01-02T10:00:00.000");
        entry(ex, anil, "payment", 200, "2025-01-04T10:00:00.000");
        entry(ex, anil, "return", 50, "2025-01-03T10:00:00.000");
        entry(ex, bala, "credit", 0.005, "2025-01-01T10:00:00.000");
        entry(ex, chitra, "payment", 100, "2025-01-01T10:00:00.000");
        entry(ex, esha, "credit", 300, "2025-01-01T10:00:00.000");

        const auto all = CustomerRepository::list(ex);
        EXPECT_EQ(names(all), (QStringList{"anil", "Bala", "Chitra", "Dev", "esha"}));
        EXPECT_DOUBLE_EQ(all[0].balance, 250);
        EXPECT_EQ(all[0].lastActivity, at("2025-01-04T10:00:00.000"));
        EXPECT_DOUBLE_EQ(all[2].balance, -100);
        EXPECT_DOUBLE_EQ(all[3].balance, 0);
        EXPECT_FALSE(all[3].lastActivity.has_value());
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, anil), 250);

        // 0.005 is not a due for the list, but every positive balance is outstanding;
        // the advance of 100 does not reduce the total.
        EXPECT_EQ(names(CustomerRepository::list(ex, true)), (QStringList{"esha", "anil"}));
        // 250 + 0.005 + 300 = 550.005, with Chitra's -100 left out. The payment of 250 below
        // settles anil, which leaves 300.005.
        EXPECT_DOUBLE_EQ(CustomerRepository::totalOutstanding(ex), 550.005);

        CustomerRepository::addPayment(ex, anil, std::nullopt, 250);
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, anil), 0);
        EXPECT_EQ(names(CustomerRepository::list(ex, true)), (QStringList{"esha"}));
        EXPECT_DOUBLE_EQ(CustomerRepository::totalOutstanding(ex), 300.005);
    });
}

TEST(CustomerRepository, EmptyShopHasNothingOutstanding) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        EXPECT_TRUE(CustomerRepository::list(ex).isEmpty());
        EXPECT_DOUBLE_EQ(CustomerRepository::totalOutstanding(ex), 0);
        // An id that matches no customer gives a balance of 0 and no error.
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, 42), 0);
        EXPECT_DOUBLE_EQ(CustomerRepository::paymentsBetween(ex, at("2025-01-01T00:00:00.000"),
                                                             at("2026-01-01T00:00:00.000")),
                         0);
    });
}

TEST(CustomerRepository, SearchMatchesNameOrPhoneAnywhereAndLiterally) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        customer(ex, "Ravi", "9898012345");
        customer(ex, "Asha 98 Stores", "7000000000");
        customer(ex, "Meena", "7012345678");
        customer(ex, "100% Fresh", "");
        // "98" finds Ravi by phone and Asha by name, and the results come in name order. Blank
        // text lists everyone and outer spaces are trimmed. "_" must find nothing; taken as a
        // wildcard it would match every name.
        const struct {
            const char* search;
            QStringList expected;
        } cases[] = {
            {"98", {"Asha 98 Stores", "Ravi"}},
            {"  ", {"100% Fresh", "Asha 98 Stores", "Meena", "Ravi"}},
            {" meena ", {"Meena"}},
            {"%", {"100% Fresh"}},
            {"_", {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.search);
            EXPECT_EQ(names(CustomerRepository::list(ex, false, QString::fromLatin1(c.search))), c.expected);
        }
    });
}

TEST(CustomerRepository, TimeBoundedReadsAndLedgerOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 a = customer(ex, "A");
        const qint64 b = customer(ex, "B");
        const qint64 c = customer(ex, "C");
        // The credit falls on the last millisecond of January and the next two payments exactly on
        // the start of February, so the checks below show on which side of a limit each one
        // counts.
        const qint64 e1 = entry(ex, a, "credit", 100, "2025-01-31T23:59:59.999");
        const qint64 e2 = entry(ex, a, "payment", 30, "2025-02-01T00:00:00.000");
        const qint64 e3 = entry(ex, a, "payment", 20, "2025-02-01T00:00:00.000");
        entry(ex, a, "payment", 5, "2025-03-01T00:00:00.000");
        entry(ex, b, "payment", 7, "2025-02-10T08:00:00.000");
        // A row that another writer left with an unreadable time.
        ex.execute("INSERT INTO credit_entries (customer_id, type, amount, created_at) VALUES (?, 'payment', 1, 'x')",
                   {c});

        const QDateTime feb = at("2025-02-01T00:00:00.000");
        // The limit itself is excluded: counting the two payments made exactly at the start of
        // February would give 50.
        EXPECT_DOUBLE_EQ(CustomerRepository::balanceBefore(ex, a, feb), 100);
        // 30 + 20 + 7 = 57: the start is included and the end is not, so the payment of 5 at the
        // start of March stays out. So does the row timed 'x', which as text sorts after any date.
        EXPECT_DOUBLE_EQ(CustomerRepository::paymentsBetween(ex, feb, at("2025-03-01T00:00:00.000")), 57);

        const auto last = CustomerRepository::lastPayments(ex);
        EXPECT_EQ(last.value(a), at("2025-03-01T00:00:00.000"));
        EXPECT_EQ(last.value(b), at("2025-02-10T08:00:00.000"));
        // A customer whose only payment has an unreadable time is absent from the map, not present
        // with an invalid time.
        EXPECT_FALSE(last.contains(c));

        const auto ledger = CustomerRepository::ledger(ex, a);
        // The size is asserted because the lines below index into the list. Position 0 is the
        // March payment, as the newest entries come first.
        ASSERT_EQ(ledger.size(), 4);
        EXPECT_EQ(ledger[1].id, e3);  // same time: the later entry first
        EXPECT_EQ(ledger[2].id, e2);
        EXPECT_EQ(ledger[3].id, e1);
    });
}

TEST(CustomerRepository, SaveInsertsAndUpdatesWithStampsAndRefusesAMissingRow) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Sync starts before the first save, so both the insert and the update are stamped and
        // journalled.
        startSync(ex, "dev000000001");
        Customer c;
        c.name = "Kavya";
        c.phone = "9000000001";
        c.gstin = "32ABCDE1234F1Z5";
        const qint64 id = CustomerRepository::save(ex, c);
        const Row row = *ex.queryFirst("SELECT uid, ver, ver_dev FROM customers WHERE id = ?", {id});
        EXPECT_EQ(row["uid"].toText().size(), 32);
        EXPECT_EQ(row["ver"].toInt(), 2);
        EXPECT_EQ(row["ver_dev"].toText(), "dev000000001");

        c.id = id;
        c.name = "Kavya R";
        EXPECT_EQ(CustomerRepository::save(ex, c), id);
        EXPECT_EQ(CustomerRepository::byId(ex, id)->name, "Kavya R");
        // An update must keep the uid: the journal names customers by it, so a new one would look
        // like another customer to other devices.
        EXPECT_EQ(ex.scalar("SELECT uid FROM customers WHERE id = ?", {id}), row["uid"]);

        const auto journal = ops(ex);
        ASSERT_EQ(journal.size(), 2);
        EXPECT_EQ(journal[1].first, "cust.put");
        // An update journals the whole record, not only the changed name, and the order of the
        // keys is checked as well.
        EXPECT_EQ(keysOf(journal[1].second),
                  (std::vector<std::string>{"u", "name", "phone", "address", "notes", "pl", "gstin", "created"}));
        EXPECT_EQ(journal[1].second["name"], "Kavya R");

        c.id = 9999;
        // The clock is read before the refused save, so the checks below can show that the failure
        // left no row, no journal entry and no clock step behind.
        const QString clock = *AppDatabase::getMeta(ex, "sync_clock");
        EXPECT_THROW(CustomerRepository::save(ex, c), RecordRefused);
        EXPECT_EQ(count(ex, "customers"), 1);
        EXPECT_EQ(count(ex, "sync_ops"), 2);
        EXPECT_EQ(AppDatabase::getMeta(ex, "sync_clock"), clock);
    });
}

TEST(CustomerRepository, DeletingTakesTheKhataAndKeepsBillNames) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 a = customer(ex, "A");
        const qint64 b = customer(ex, "B");
        customer(ex, "C");
        const qint64 bill = ex.insert("sales", Row{{"bill_no", "INV-0001"},
                                                   {"created_at", kAt},
                                                   {"customer_id", a},
                                                   {"customer_name", "A"}});
        entry(ex, a, "credit", 40, "2025-01-05T09:05:00.000", bill);
        // Started after the setup, so the journal holds only the deletions.
        startSync(ex);
        const QString uidA = ex.scalar("SELECT uid FROM customers WHERE id = ?", {a}).toText();

        // A repeated id counts once and an unknown one not at all, so the result is 1 and one
        // operation is journalled.
        EXPECT_EQ(CustomerRepository::deleteMany(ex, {a, a, 9999}), 1);
        // While sync is on the customer stays as a tombstone with its entry and the bill's
        // link, out of every list and total, so that a newer change elsewhere brings it back.
        EXPECT_EQ(count(ex, "credit_entries"), 1);
        EXPECT_FALSE(CustomerRepository::byId(ex, a));
        EXPECT_EQ(CustomerRepository::totalOutstanding(ex), 0.0);
        EXPECT_TRUE(CustomerRepository::list(ex, true, QString(), -1, 0).isEmpty());
        const Row sale = *ex.queryFirst("SELECT customer_id, customer_name FROM sales WHERE id = ?", {bill});
        EXPECT_EQ(sale["customer_id"].toInt(), a);
        EXPECT_EQ(sale["customer_name"].toText(), "A");
        const auto journal = ops(ex);
        ASSERT_EQ(journal.size(), 1);
        EXPECT_EQ(journal[0].first, "cust.del");
        // A deletion carries only the customer's uid, since local row ids mean nothing on another
        // device.
        EXPECT_EQ(journal[0].second, nlohmann::ordered_json({{"u", uidA.toStdString()}}));

        EXPECT_EQ(CustomerRepository::deleteOne(ex, b), 1);
        // B is already a tombstone, so deleting it again changes nothing and returns 0.
        EXPECT_EQ(CustomerRepository::deleteOne(ex, b), 0);
        customer(ex, "D");
        // Only the living customers count, C and D, although A and B still have rows in the table.
        EXPECT_EQ(CustomerRepository::deleteAll(ex), 2);
        EXPECT_EQ(ex.scalar("SELECT COUNT(*) FROM customers WHERE deleted = 0").toInt(), 0);
        EXPECT_EQ(count(ex, "sync_ops"), 4);
    });
}

TEST(CustomerRepository, EntriesAreJournalledAndAmountsMustBeNumbers) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 a = customer(ex, "A");
        startSync(ex);
        const qint64 id = CustomerRepository::addCredit(ex, a, QStringLiteral("Opening balance"), 120.5);
        const auto journal = ops(ex);
        ASSERT_EQ(journal.size(), 1);
        EXPECT_EQ(journal[0].first, "credit.add");
        const auto& p = journal[0].second;
        // Customer and sale are referred to by uid, not by row id. An entry without a bill keeps
        // the "sale" key with a null value, so the set of keys stays the same.
        EXPECT_EQ(keysOf(p), (std::vector<std::string>{"u", "cust", "sale", "type", "amount", "note", "at"}));
        EXPECT_EQ(p["u"], ex.scalar("SELECT uid FROM credit_entries WHERE id = ?", {id}).toText().toStdString());
        EXPECT_EQ(p["cust"], ex.scalar("SELECT uid FROM customers WHERE id = ?", {a}).toText().toStdString());
        EXPECT_TRUE(p["sale"].is_null());
        EXPECT_EQ(p["type"], "credit");
        EXPECT_EQ(p["amount"], 120.5);
        EXPECT_EQ(p["note"], "Opening balance");

        // JSON has no form for NaN or infinity, so such an amount could not be carried by the
        // journal. The counts below show that the refusal comes before anything is kept: one entry
        // and one operation, both from the credit above.
        for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
            EXPECT_THROW(CustomerRepository::addPayment(ex, a, std::nullopt, bad), RecordRefused);
        }
        EXPECT_EQ(count(ex, "credit_entries"), 1);
        EXPECT_EQ(count(ex, "sync_ops"), 1);
    });
}

TEST(CustomerRepository, CountsIdsAndDuesFollowTheListsFilters) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // The dues limit is strict: 0.009 is not above 0.009, so Edge counts as settled, while
        // 0.0091 is a due. The lower-case "ahead" sorts first only if case is ignored.
        const qint64 edge = customer(ex, "Edge", "9800000001");    // 0.009: settled
        const qint64 just = customer(ex, "Just", "9800000002");    // 0.0091: due
        const qint64 ahead = customer(ex, "ahead", "9811122233");  // -0.0091: advance
        const qint64 big = customer(ex, "Big", "9700000004");
        customer(ex, "Zero");
        entry(ex, edge, "credit", 0.009, "2025-01-01T10:00:00.000");
        entry(ex, just, "credit", 0.0091, "2025-01-01T10:00:00.000");
        entry(ex, ahead, "payment", 0.0091, "2025-01-01T10:00:00.000");
        entry(ex, big, "credit", 300, "2025-01-01T10:00:00.000");

        struct Case {
            bool dues;
            QString search;
            QStringList names;
        };
        // list, count and idsOf must agree for the same filter, so that a shown count or a
        // select-all covers exactly the listed customers. "zero" with dues only is empty because
        // the name matches but nothing is owed; "98000" matches two phones and no name.
        for (const Case& c : {Case{false, {}, {"ahead", "Big", "Edge", "Just", "Zero"}},
                              Case{true, {}, {"Big", "Just"}},
                              Case{false, QStringLiteral("   "), {"ahead", "Big", "Edge", "Just", "Zero"}},
                              Case{false, QStringLiteral("11122"), {"ahead"}},
                              Case{true, QStringLiteral("zero"), {}},
                              Case{false, QStringLiteral("98000"), {"Edge", "Just"}}}) {
            const auto list = CustomerRepository::list(ex, c.dues, c.search);
            EXPECT_EQ(names(list), c.names) << c.search.toStdString();
            EXPECT_EQ(CustomerRepository::count(ex, c.dues, c.search), c.names.size()) << c.search.toStdString();
            QList<qint64> ids;
            for (const auto& row : list) ids << *row.customer.id;
            // The ids are compared as lists, so they must also come in the order shown.
            EXPECT_EQ(CustomerRepository::idsOf(ex, c.dues, c.search), ids) << c.search.toStdString();
            // A page is the list's slice.
            EXPECT_EQ(CustomerRepository::list(ex, c.dues, c.search, 2, 1), list.mid(1, 2));
        }
        // big is passed twice but counted once, giving 2 dues of 300 + 0.0091. An advance is
        // neither counted nor subtracted.
        EXPECT_EQ(CustomerRepository::duesAmong(ex, {edge, just, ahead, big, big}),
                  (CustomerRepository::Dues{2, 300.0091}));
        EXPECT_EQ(CustomerRepository::duesAmong(ex, {edge, ahead}), (CustomerRepository::Dues{}));
    });
}

TEST(CustomerRepository, LedgerGivesTheNewestEntriesAndTheirCount) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 a = customer(ex, "A");
        // Five entries share each day and time, filling 1 to 24 January, and the amounts rise from
        // 10 to 129. Equal times have to fall back on the order of writing. The text behind
        // qPrintable lives only until the end of this call.
        for (int i = 0; i < 120; ++i)
            entry(ex, a, i % 3 ? "credit" : "payment", 10 + i,
                  qPrintable(QStringLiteral("2025-01-%1T10:00:00.000").arg(1 + i / 5, 2, 10, QChar('0'))));
        const auto newest = CustomerRepository::ledger(ex, a, 100);
        ASSERT_EQ(newest.size(), 100);
        // i = 119 gives 10 + 119 = 129 on 24 January. Four more entries share that time, so this
        // one comes first only because it was written last.
        EXPECT_EQ(newest.first().amount, 129);  // the last one written on the newest day
        EXPECT_EQ(CustomerRepository::ledger(ex, a).size(), 120);
        // The limit must cut the full ledger, not order it in another way: the 100 entries equal
        // its first 100.
        EXPECT_EQ(CustomerRepository::ledger(ex, a).mid(0, 100), newest);
        EXPECT_EQ(CustomerRepository::ledgerCount(ex, a), 120);
        EXPECT_EQ(CustomerRepository::ledgerCount(ex, 999), 0);
    });
}

// Select all and delete over a big book: every statement binds at most 500 ids, and each
// customer is journalled once, so the other devices delete the same ones.
TEST(CustomerRepository, FiftyThousandCustomersSelectAndDeleteInBoundedStatements) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        constexpr int kCustomers = 50000;
        // One transaction for all rows avoids a commit per insert. The rows bypass the repository,
        // so each needs a uid of its own, by which its deletion is journalled later.
        ex.transaction([&](Executor& tx) {
            for (int i = 0; i < kCustomers; ++i)
                tx.insert("customers", Row{{"name", QStringLiteral("Customer %1").arg(i)},
                                           {"phone", QString()},
                                           {"created_at", kAt},
                                           {"uid", QStringLiteral("u%1").arg(i)}});
        });
        const QList<qint64> firstTen = CustomerRepository::idsOf(ex).mid(0, 10);
        for (qint64 id : firstTen) entry(ex, id, "credit", 100, "2025-01-01T10:00:00.000");
        startSync(ex);
        // Taken after sync has started, so that anything startSync itself journals is not counted
        // as a deletion.
        const int before = count(ex, "sync_ops");
        // Begins after the setup and stops before the closing checks, so only the statements of
        // idsOf, duesAmong and deleteMany are examined.
        StatementLog log(ex);
        const QList<qint64> ids = CustomerRepository::idsOf(ex);
        ASSERT_EQ(ids.size(), kCustomers);
        // Only the first ten customers owe anything: 10 × 100 = 1000, summed across many batches
        // of ids.
        EXPECT_EQ(CustomerRepository::duesAmong(ex, ids), (CustomerRepository::Dues{10, 1000}));
        EXPECT_EQ(CustomerRepository::deleteMany(ex, ids), kCustomers);
        log.stop();
        // Every IN list holds 500 ids at the most.
        qsizetype widest = 0;
        // Captures the text between the brackets of an IN list. Splitting at commas counts its
        // values: "?,?,?" gives 3.
        const QRegularExpression inList(QStringLiteral("IN \\(([^)]*)\\)"));
        for (const QString& sql : log.statements())
            for (const auto& m : inList.globalMatch(sql)) widest = std::max(widest, m.captured(1).split(u',').size());
        // Exactly 500, not merely at most: a widest of 0 would mean no IN list was seen, and a
        // smaller one would mean more round trips than needed. 50000 ids fill 100 such batches.
        EXPECT_EQ(widest, 500);
        // With sync on they stay as tombstones, out of every list.
        EXPECT_EQ(int(ex.scalar("SELECT COUNT(*) FROM customers WHERE deleted = 0").toInt()), 0);
        EXPECT_EQ(CustomerRepository::count(ex, false, QString()), 0);
        EXPECT_EQ(count(ex, "sync_ops") - before, kCustomers);
        // Counts over the whole journal, so together with the difference above it shows one
        // deletion per customer and no other kind of operation added.
        EXPECT_EQ(int(ex.scalar("SELECT COUNT(*) FROM sync_ops WHERE type = 'cust.del'").toInt()), kCustomers);
    });
}
