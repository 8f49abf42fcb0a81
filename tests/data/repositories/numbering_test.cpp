/*
 * Issues bill and return numbers in throwaway shops and checks both the number given and the
 * counter left in the meta table. A new number lies one above the larger of two values: the stored
 * counter and the highest number found on documents with the same prefix and series. The tests
 * plant meta rows and documents, ask SalesRepository for a number through the shop's executor,
 * then read meta back. The last test brings in documents between two requests, by several routes,
 * and expects the next number to lie above them.
 */
#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/repositories/sales_repository.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

namespace {

// Inserts documents with the given numbers, oldest first, into the table that the
// counter key scans.
void addDocuments(Executor& ex, const QString& counterKey, const QStringList& numbers) {
    // Any key other than the two named here falls through to purchase_returns, so a caller with a
    // counter that has no table must not come here.
    const QString sql = counterKey == "bill_seq" ? "INSERT INTO sales (bill_no, created_at) VALUES (?, ?)"
                        : counterKey == "return_seq"
                            ? "INSERT INTO returns (return_no, created_at) VALUES (?, ?)"
                            : "INSERT INTO purchase_returns (return_no, created_at) VALUES (?, ?)";
    // The rows share one created_at, so only the order of insertion tells an older document from a
    // newer one.
    ex.transaction([&](Executor& tx) {
        for (const QString& no : numbers) tx.execute(sql, {no, "2025-01-05T09:05:00.000"});
    });
}

// Gives the same number many times over; the document tables take such duplicates, which lets a
// test fill the scanned window cheaply.
QStringList repeated(const QString& value, int times) {
    QStringList out;
    for (int i = 0; i < times; ++i) out << value;
    return out;
}

}  // namespace

// Each case runs in a shop of its own, so neither counters nor documents leak from one to the
// next.
TEST(Numbering, NextNumberFollowsCounterAndNumbersInUse) {
    struct Case {
        const char* name;
        QString counterKey, prefix, series;
        // Empty means that the counter has no row at all, which is a different start from a row
        // holding text that is no number.
        std::optional<QString> stored;  // under the series' counter key
        QStringList existing;
        QString expected, expectedStored;
    };
    // 501 bills, with INV-0900 the oldest. The 500 newer ones carry another prefix and push it
    // just out of the scan, so a counter of 3 gives INV-0004 and not INV-0901.
    const QStringList otherPrefixOnTop = QStringList{"INV-0900"} + repeated("CASH-0950", 500);
    // With counter 7 and bills 3, 9 and 4 the highest is 9, so INV-0010 is given and 10 is stored;
    // with counter 12 and bill 9 the counter wins and 13 follows. Four digits are the least width,
    // not a limit: after 9999 comes INV-10000.
    const Case cases[] = {
        {"empty shop", "bill_seq", "INV-", "", {}, {}, "INV-0001", "1"},
        {"bill above counter", "bill_seq", "INV-", "", "7", {"INV-0003", "INV-0009", "INV-0004"}, "INV-0010", "10"},
        {"counter above bills", "bill_seq", "INV-", "", "12", {"INV-0009"}, "INV-0013", "13"},
        {"foreign values ignored", "bill_seq", "INV-", "", {},
         {"INV-B-0004", "INV-12A", "INV-", "INV- 77", "INV-+88", "XINV-0050", "inv-0060", "INV-٣٣", ""}, "INV-0001", "1"},
        {"void bills count too", "bill_seq", "INV-", "", {}, {"INV-0020"}, "INV-0021", "21"},
        {"series of its own", "bill_seq", "INV-", "B", {}, {"INV-0005", "INV-B-0002", "INV-C-0009"}, "INV-B-0003",
         "3"},
        {"series counter", "bill_seq", "INV-", "B", "14", {"INV-0050"}, "INV-B-0015", "15"},
        {"past four digits", "bill_seq", "INV-", "", "9999", {}, "INV-10000", "10000"},
        {"long number in use", "bill_seq", "INV-", "", {}, {"INV-123456"}, "INV-123457", "123457"},
        {"counter not a number", "bill_seq", "INV-", "", "abc", {"INV-0004"}, "INV-0005", "5"},
        {"only newest 500 scanned", "bill_seq", "INV-", "", "3", otherPrefixOnTop, "INV-0004", "4"},
        {"empty prefix", "bill_seq", "", "", {}, {"0007", "X7"}, "0008", "8"},
        {"sale returns", "return_seq", "RET-", "", {}, {"RET-0007", "INV-0100"}, "RET-0008", "8"},
        {"purchase returns", "purchase_return_seq", "PR-", "", "41", {"PR-0002"}, "PR-0042", "42"},
        {"returns in a series", "return_seq", "RET-", "C", {}, {"RET-0030", "RET-C-0001"}, "RET-C-0002", "2"},
        {"unknown counter uses its value only", "gift_seq", "GV-", "", "4", {}, "GV-0005", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop;
            shop.sync([&](Executor& ex) {
            // The one bill_series setting also governs the return counters, as the return case in
            // series C shows.
            if (!c.series.isEmpty()) AppDatabase::setMeta(ex, "bill_series", c.series);
            // A series has its counter under a suffixed key, for example bill_seq_B; without a
            // series the plain key is used.
            const QString key = c.series.isEmpty() ? c.counterKey : c.counterKey + "_" + c.series;
            if (c.stored) AppDatabase::setMeta(ex, key, *c.stored);
            // gift_seq belongs to no document table, and addDocuments would put its rows among the
            // purchase returns.
            if (c.counterKey != "gift_seq") addDocuments(ex, c.counterKey, c.existing);

            const QString number =
                ex.transaction([&](Executor& tx) { return SalesRepository::nextNumber(tx, c.prefix, c.counterKey); });
            EXPECT_EQ(number, c.expected);
            EXPECT_EQ(AppDatabase::getMeta(ex, key), c.expectedStored);
            // Only the series' own counter moves.
            const qint64 metaRows = ex.scalar("SELECT COUNT(*) FROM meta").toInt();
            // One row is the counter itself and the second, in a series, is bill_series. A third
            // would mean that the plain counter had been touched as well.
            EXPECT_EQ(metaRows, c.series.isEmpty() ? 1 : 2);
        });
    }
}

// The fourth argument asks for a look only: the number is worked out in the same way, but the
// counter stays at 41 until a call without it.
TEST(Numbering, PeekShowsTheNextNumberWithoutTakingIt) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        AppDatabase::setMeta(ex, "bill_seq", "41");
        EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq", true), "INV-0042");
        EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq", true), "INV-0042");
        EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), QString("41"));
        EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq"), "INV-0042");
        EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq", true), "INV-0043");
    });
}

TEST(Numbering, NumberRollsBackWithItsTransaction) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        EXPECT_THROW(ex.transaction([](Executor& tx) {
            // The counter row is first written inside this transaction, so the throw has to take
            // it away again.
            SalesRepository::nextNumber(tx, "INV-", "bill_seq");
            throw std::runtime_error("insert fails");
        }),
                     std::runtime_error);
        // Absent, not zero: the row did not exist before the transaction. The next request
        // therefore starts at INV-0001 and leaves no gap.
        EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), std::nullopt);
        EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq"), "INV-0001");
    });
}

// Without a series INV-B-0012 does not count as an INV- number, so the answer is 5 and not 12 or
// 40. Zero stands for no match and also for a key without a table.
TEST(Numbering, HighestUsedReadsOneSeries) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        addDocuments(ex, "bill_seq", {"INV-0005", "INV-B-0012", "INV-B-0003", "INV-C-0040"});
        EXPECT_EQ(SalesRepository::highestUsed(ex, "INV-", "bill_seq", ""), 5);
        EXPECT_EQ(SalesRepository::highestUsed(ex, "INV-", "bill_seq", "B"), 12);
        EXPECT_EQ(SalesRepository::highestUsed(ex, "INV-", "bill_seq", "D"), 0);
        EXPECT_EQ(SalesRepository::highestUsed(ex, "INV-", "nope", ""), 0);
    });
}

TEST(Numbering, CountersAreReadInTheCurrentSeriesAndCarriedOnlyUpwards) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        AppDatabase::setMeta(ex, "bill_seq", "40");
        AppDatabase::setMeta(ex, "return_seq", "x");
        AppDatabase::setMeta(ex, "bill_seq_B", "7");
        // No series is set yet, so bill_seq_B is passed over. A value that is not a number and a
        // missing row both read as 0.
        const SalesRepository::Counters plain = SalesRepository::countersIn(ex);
        EXPECT_EQ(plain, (SalesRepository::Counters{{"bill_seq", 40}, {"return_seq", 0}, {"purchase_return_seq", 0}}));
        AppDatabase::setMeta(ex, "bill_series", "B");
        // The value now comes from bill_seq_B, but the entry keeps the plain key, so that the
        // counters can be carried into any other series.
        EXPECT_EQ(SalesRepository::countersIn(ex).first(), (std::pair<QString, qint64>{"bill_seq", 7}));

        struct Case {
            std::optional<QString> stored;
            QString expected;
        };
        // The larger value stays: carrying 40 leaves a stored 55 alone and lifts 12 to 40, while
        // an absent or unreadable counter counts as lower than 40.
        const Case cases[] = {{"55", "55"}, {"12", "40"}, {std::nullopt, "40"}, {"junk", "40"}, {"40", "40"}};
        for (const Case& c : cases) {
            // Without this the absent case would find the value that the case before it left
            // behind.
            ex.execute("DELETE FROM meta WHERE key = 'bill_seq_C'");
            if (c.stored) AppDatabase::setMeta(ex, "bill_seq_C", *c.stored);
            // These counters were read before the switch to series B, so 40 is carried here and
            // not 7.
            ex.transaction([&](Executor& tx) { SalesRepository::carryCounters(tx, plain, "C"); });
            EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq_C"), c.expected) << c.stored.value_or("absent").toStdString();
        }
        // Zero counters write nothing; an empty series carries to the plain keys.
        EXPECT_EQ(AppDatabase::getMeta(ex, "return_seq_C"), std::nullopt);
        SalesRepository::carryCounters(ex, {{"purchase_return_seq", 9}}, "");
        EXPECT_EQ(AppDatabase::getMeta(ex, "purchase_return_seq"), QString("9"));
    });
}

// Numbers come from the counter without reading the numbers in use again, until documents
// arrive that numbering did not issue: pulled or imported through this connection, written
// by another program, or restored into a new file. A number is never given twice, and one
// the counter already passed is not read back as in use.
TEST(Numbering, DocumentsArrivingBehindTheCounterAreNeverNumberedAgain) {
    // Writes through a second SQLite connection to the same file, so the shop's own connection
    // does not run the statement. ASSERT_EQ returns from the lambda alone, which is why the lambda
    // gives nothing back.
    const auto other = [](TempShop& shop, const QString& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(shop.dbPath().toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    const QString bill = "INSERT INTO sales (bill_no, created_at) VALUES ('%1', '2025-01-05T09:05:00.000')";
    const struct {
        const char* how;
        std::function<void(TempShop&)> arrive;  // after INV-0003 was issued and saved
        QString expected;
    } cases[] = {
        {"nothing arrived", [](TempShop&) {}, "INV-0004"},
        {"pulled or imported on this connection",
         [&](TempShop& shop) { shop.sync([&](Executor& ex) { ex.execute(bill.arg("INV-0040")); }); }, "INV-0041"},
        {"several arrived at once",
         [&](TempShop& shop) {
             shop.sync([&](Executor& ex) { addDocuments(ex, "bill_seq", {"INV-0060", "INV-0050", "INV-0007"}); });
         },
         "INV-0061"},
        {"written by another program", [&](TempShop& shop) { other(shop, bill.arg("INV-0070")); }, "INV-0071"},
        {"a number taken and rolled back, then a bill arrived",
         [&](TempShop& shop) {
             // The rollback takes INV-0004 back and leaves the counter at 3. The exception is
             // caught inside this sync, and the bill arrives in a later one, so 81 has to come
             // from the new bill.
             shop.sync([](Executor& ex) {
                 try {
                     ex.transaction([](Executor& tx) {
                         SalesRepository::nextNumber(tx, "INV-", "bill_seq");
                         throw std::runtime_error("save fails");
                     });
                 } catch (const std::runtime_error&) {
                 }
             });
             shop.sync([&](Executor& ex) { ex.execute(bill.arg("INV-0080")); });
         },
         "INV-0081"},
        {"restored into a new file",
         [&](TempShop& shop) {
             // The new file's counter is 3, just as in the old one, so the counter alone does not
             // show that INV-0090 is there. Waiting makes sure the new file is in place before a
             // number is asked for.
             shop.db()
                 .recreate([&](Executor& tx) {
                     addDocuments(tx, "bill_seq", {"INV-0001", "INV-0002", "INV-0090"});
                     AppDatabase::setMeta(tx, "bill_seq", "3");
                 })
                 .waitForFinished();
         },
         "INV-0091"},
        {"a bill of the counter's number replaced the newest", [&](TempShop& shop) {
             shop.sync([&](Executor& ex) {
                 // One bill goes and one comes, so the shop still has three bills and a counter of
                 // 3; neither figure gives the change away.
                 ex.execute("DELETE FROM sales WHERE bill_no = 'INV-0003'");
                 ex.execute(bill.arg("INV-0095"));
             });
         },
         "INV-0096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempShop shop;
        shop.sync([&](Executor& ex) {
            // Number and bill are saved in the same transaction, three times over, which leaves
            // INV-0001 to INV-0003 in use and the counter at 3.
            for (int i = 0; i < 3; ++i)
                ex.transaction([&](Executor& tx) { tx.execute(bill.arg(SalesRepository::nextNumber(tx, "INV-", "bill_seq"))); });
        });
        c.arrive(shop);
        shop.sync([&](Executor& ex) {
            // The look comes before the taking, so both ways of asking must notice the arrived
            // documents by themselves.
            EXPECT_EQ(SalesRepository::nextNumber(ex, "INV-", "bill_seq", true), c.expected);
            const QString taken =
                ex.transaction([&](Executor& tx) { return SalesRepository::nextNumber(tx, "INV-", "bill_seq"); });
            EXPECT_EQ(taken, c.expected);
            ex.execute(bill.arg(taken));
            // All rows minus the distinct numbers gives the count of repeats, which has to stay 0
            // once the taken number is saved too.
            EXPECT_EQ(ex.scalar("SELECT count(*) - count(DISTINCT bill_no) FROM sales").toInt(), 0);
        });
    }
}
