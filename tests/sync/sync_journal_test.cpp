/*
 * Checks how a shop's changes are journalled for sync: stamps and their clock, the sequence
 * numbers, clearing, the tolerant meta readers, new ids and the change events. A write takes a
 * stamp inside a transaction and hands it to record in that same transaction, so the operation and
 * the advanced clock commit or roll back together. The state under test lives in the sync_ops
 * table and in the meta keys that start with "sync_". Tests that record call startSync first,
 * because stamp yields nothing while sync is off. Change events are queued rather than delivered
 * at once, so ChangeCounter::deliver has to run before a count means anything.
 */
#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/product_images.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_seed.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using json = nlohmann::ordered_json;

// Counts the rows present now, not the operations ever recorded: it falls when rows are deleted,
// while the sequence numbers go on.
qint64 opCount(Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM sync_ops").toInt(); }

// Gives nullopt for a missing key and for a NULL value alike.
std::optional<QString> meta(Executor& ex, const char* key) { return AppDatabase::getMeta(ex, key); }

// Counts the change events of one shop delivered to a listener on this thread. Events
// left over from earlier work are delivered before it starts listening.
class ChangeCounter {
public:
    explicit ChangeCounter(AppDatabase& db) {
        deliver();
        // The lambda has no context object, so Qt runs it directly in whichever thread emits the
        // signal. The plain int relies on that being the thread that calls deliver.
        m_conn = QObject::connect(&db, &AppDatabase::changes, [this] { ++m_count; });
    }
    // The lambda holds this, so the connection must end with the counter. Declare a counter after
    // its shop, so that it is destroyed first.
    ~ChangeCounter() { QObject::disconnect(m_conn); }
    int count() const { return m_count; }
    static void deliver() {
        // Flushes the events already posted to objects of this thread; processEvents then runs
        // whatever else its loop has waiting.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

private:
    QMetaObject::Connection m_conn;
    int m_count = 0;
};

class Journal : public ::testing::Test {
protected:
    TempShop shop;
};

}  // namespace

TEST_F(Journal, SyncOffStampsAndRecordsNothing) {
    ChangeCounter events(shop.db());
    // None of these values switches sync on. " 1" shows that the flag is compared as it stands and
    // not trimmed or read as a number.
    for (const char* flag : {"", "0", "yes", " 1"}) {
        const auto result = shop.sync([flag](Executor& ex) {
            // The empty text writes no row, so the first round runs with the flag as a new shop
            // leaves it.
            if (*flag) AppDatabase::setMeta(ex, "sync_enabled", flag);
            // A known clock makes an unwanted advance visible: it would read 5 afterwards instead
            // of 4.
            AppDatabase::setMeta(ex, "sync_clock", "4");
            return ex.transaction([](Executor& tx) { return SyncJournal::stamp(tx); });
        });
        EXPECT_FALSE(result.has_value()) << flag;
    }
    shop.sync([](Executor& ex) {
        EXPECT_FALSE(SyncJournal::enabled(ex));
        EXPECT_EQ(meta(ex, "sync_clock"), QString("4"));
        EXPECT_EQ(opCount(ex), 0);
    });
    // Without this, the zero below would hold even if events had been queued.
    ChangeCounter::deliver();
    EXPECT_EQ(events.count(), 0);
}

TEST_F(Journal, StampAdvancesTheClockAndCarriesTheDevice) {
    struct Case {
        const char* device;  // nullptr: no "sync_device" row
        const char* clock;   // nullptr: no "sync_clock" row
        SyncStamp expected;
    };
    // The new clock is the stored one plus one, 41 giving 42. A missing or unreadable clock counts
    // as 0 and gives 1; "2.5" is unreadable too, so it gives 1 and not 3. A missing device gives
    // an empty text, not a failure.
    const Case cases[] = {
        {"a1b2c3d4e5f6", "1", {2, "a1b2c3d4e5f6"}},
        {nullptr, "5", {6, ""}},
        {"dev", "abc", {1, "dev"}},
        {"dev", nullptr, {1, "dev"}},
        {"dev", "2.5", {1, "dev"}},
        {"dev", "41", {42, "dev"}},
    };
    for (const Case& c : cases) {
        shop.sync([&](Executor& ex) {
            startSync(ex);
            // Drops what startSync put in both rows, so that the nullptr cases really run without
            // them.
            ex.execute("DELETE FROM meta WHERE key IN ('sync_device', 'sync_clock')");
            if (c.device) AppDatabase::setMeta(ex, "sync_device", c.device);
            if (c.clock) AppDatabase::setMeta(ex, "sync_clock", c.clock);
            const auto stamp = ex.transaction([](Executor& tx) { return SyncJournal::stamp(tx); });
            ASSERT_TRUE(stamp.has_value());
            EXPECT_EQ(*stamp, c.expected) << c.clock;
            // The advanced clock is written back, so the next stamp goes on from it.
            EXPECT_EQ(meta(ex, "sync_clock"), QString::number(c.expected.clock));
        });
    }
}

TEST_F(Journal, RecordWritesCompactPayloadAndSharesTheStampsClock) {
    const Rows rows = shop.sync([](Executor& ex) {
        startSync(ex);
        ex.transaction([](Executor& tx) {
            // One stamp serves both records, so they share clock 2, following the 1 that startSync
            // leaves. The second transaction takes its own stamp and gets 3.
            const SyncStamp stamp = *SyncJournal::stamp(tx);
            SyncJournal::record(tx, stamp, "purch.add",
                                json{{"u", "f00d"}, {"t", 5.0}, {"q", 2}, {"n", nullptr}, {"a", "₹ ok"}});
            SyncJournal::record(tx, stamp, "stock", json{{"p", json::array({1, 2.5})}});
        });
        ex.transaction([](Executor& tx) { SyncJournal::record(tx, *SyncJournal::stamp(tx), "x", json::object()); });
        return ex.query("SELECT seq, clock, type, payload, at FROM sync_ops ORDER BY seq");
    });
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["clock"].toInt(), 2);
    EXPECT_EQ(rows[1]["clock"].toInt(), 2);
    EXPECT_EQ(rows[2]["clock"].toInt(), 3);
    // The sequence still tells operations of one stamp apart and keeps their order.
    EXPECT_EQ(rows[1]["seq"].toInt(), rows[0]["seq"].toInt() + 1);
    EXPECT_EQ(rows[0]["type"], SqlValue("purch.add"));
    // Keys stay in the order they were given, 5.0 keeps its fraction, null is written out and the
    // rupee sign is not escaped.
    EXPECT_EQ(rows[0]["payload"], SqlValue(R"({"u":"f00d","t":5.0,"q":2,"n":null,"a":"₹ ok"})"));
    EXPECT_EQ(rows[1]["payload"], SqlValue(R"({"p":[1,2.5]})"));
    EXPECT_EQ(rows[2]["payload"], SqlValue("{}"));
    const QString at = rows[0]["at"].toText();
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}$)").match(at).hasMatch()) << at.toStdString();
    ASSERT_TRUE(parseIso(at).has_value());
    EXPECT_LT(qAbs(parseIso(at)->secsTo(QDateTime::currentDateTime())), 60);
}

TEST_F(Journal, SeqNeverRepeatsAcrossClearAndUploads) {
    shop.sync([](Executor& ex) {
        EXPECT_EQ(SyncJournal::lastSeq(ex), 0);
        startSync(ex);
        ex.transaction([](Executor& tx) {
            const SyncStamp stamp = *SyncJournal::stamp(tx);
            for (int i = 0; i < 3; ++i) SyncJournal::record(tx, stamp, "cust.put", json{{"i", i}});
        });
        EXPECT_EQ(SyncJournal::lastSeq(ex), 3);
        EXPECT_EQ(SyncJournal::unpushed(ex), 3);
        // With operations 1 to 3 recorded and 2 marked as pushed, one is left to push.
        AppDatabase::setMeta(ex, "sync_pushed", "2");
        EXPECT_EQ(SyncJournal::unpushed(ex), 1);
        AppDatabase::setMeta(ex, "sync_pushed", "junk");  // counts as 0
        EXPECT_EQ(SyncJournal::unpushed(ex), 3);

        // Uploaded operations deleted, then the whole journal cleared: seq goes on.
        ex.execute("DELETE FROM sync_ops WHERE seq <= 3");
        startSync(ex);
        EXPECT_EQ(opCount(ex), 0);
        EXPECT_EQ(SyncJournal::unpushed(ex), 0);
        ex.transaction([](Executor& tx) { SyncJournal::record(tx, *SyncJournal::stamp(tx), "cust.put", json{}); });
        // The table was empty before this record, yet the number is 4. Numbering from the rows
        // present would start at 1 again and reuse numbers already uploaded.
        EXPECT_EQ(ex.scalar("SELECT seq FROM sync_ops").toInt(), 4);
        EXPECT_EQ(SyncJournal::lastSeq(ex), 4);
    });
}

TEST_F(Journal, ObserveOnlyRaisesTheClock) {
    shop.sync([](Executor& ex) {
        startSync(ex);
        AppDatabase::setMeta(ex, "sync_clock", "10");
        ex.transaction([](Executor& tx) {
            // An equal and a lower clock leave 10 in place. Seeing 25 raises it, and the next
            // local stamp is 26, so a change made after meeting another device's operation ranks
            // above it.
            SyncJournal::observe(tx, 10);
            SyncJournal::observe(tx, 9);
        });
        EXPECT_EQ(meta(ex, "sync_clock"), QString("10"));
        ex.transaction([](Executor& tx) { SyncJournal::observe(tx, 25); });
        EXPECT_EQ(meta(ex, "sync_clock"), QString("25"));
        EXPECT_EQ(ex.transaction([](Executor& tx) { return SyncJournal::stamp(tx); })->clock, 26);
    });
}

TEST(SyncIds, IsNewerComparesClockThenDevice) {
    struct Case {
        SyncStamp stamp;
        qint64 ver;
        const char* verDev;
        bool newer;
    };
    // The higher clock wins whatever the device; equal clocks fall back to comparing the device
    // texts, where "ab" beats "a", "B" loses to "a" and the empty text loses to any other. An
    // identical stamp is not newer, so meeting the same operation again changes nothing.
    const Case cases[] = {
        {{5, "b"}, 5, "a", true},       {{5, "a"}, 5, "b", false},    {{5, "a"}, 5, "a", false},
        {{6, "a"}, 5, "z", true},       {{4, "z"}, 5, "a", false},    {{5, "a"}, 5, "", true},
        {{5, ""}, 5, "", false},        {{5, "ab"}, 5, "a", true},    {{5, "B"}, 5, "a", false},
        {{1, "a"}, 0, "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(syncIsNewer(c.stamp, c.ver, c.verDev), c.newer)
            << c.stamp.clock << c.stamp.device.toStdString() << " vs " << c.ver << c.verDev;
}

TEST_F(Journal, ClearForgetsOnlyTheSyncState) {
    const QStringList kept = shop.sync([](Executor& ex) {
        startSync(ex);
        // "syncX", "sync" and "xsync_a" are near misses of the "sync_" prefix. "syncX" would go if
        // the underscore acted as the one-character wildcard of an SQL LIKE.
        for (const char* key : {"sync_shop_ver", "sync_snapshot_stale", "sync_pushed", "bill_series", "bill_seq",
                                "bill_seq_B", "return_seq", "purchase_return_seq", "syncX", "sync", "xsync_a",
                                "kot_seq"})
            AppDatabase::setMeta(ex, key, "1");
        ex.transaction([](Executor& tx) { SyncJournal::record(tx, *SyncJournal::stamp(tx), "x", json{}); });
        SyncJournal::clear(ex);
        EXPECT_EQ(opCount(ex), 0);
        EXPECT_FALSE(SyncJournal::enabled(ex));
        QStringList keys;
        for (const Row& r : ex.query("SELECT key FROM meta ORDER BY key")) keys << r["key"].toText();
        return keys;
    });
    EXPECT_EQ(kept, (QStringList{"bill_seq", "bill_seq_B", "bill_series", "kot_seq", "purchase_return_seq",
                                 "return_seq", "sync", "syncX", "xsync_a"}));
}

TEST_F(Journal, MetaReadersTolerateBadValues) {
    shop.sync([](Executor& ex) {
        // Written by SQL and not through setMeta, to get a number and a NULL into the value
        // column.
        ex.execute("INSERT INTO meta (key, value) VALUES ('int', 12), ('null', NULL)");
        const std::pair<const char*, const char*> texts[] = {
            {"obj", R"({"b":1,"a":[2]})"}, {"arr", "[1,\"x\"]"}, {"bad", "{nope"}, {"empty", ""},
            {"num", "42"},                 {"neg", "-3"},        {"frac", "1.5"}, {"word", "abc"},
        };
        for (const auto& [key, value] : texts) AppDatabase::setMeta(ex, key, value);

        EXPECT_EQ(meta(ex, "missing"), std::nullopt);
        EXPECT_EQ(meta(ex, "null"), std::nullopt);
        EXPECT_EQ(meta(ex, "int"), QString("12"));

        // Text that is not a whole number reads as 0, so "1.5" gives 0 and not 1.
        const std::pair<const char*, qint64> ints[] = {{"int", 12}, {"num", 42},  {"neg", -3},     {"frac", 0},
                                                       {"word", 0}, {"empty", 0}, {"missing", 0}, {"null", 0}};
        for (const auto& [key, expected] : ints) EXPECT_EQ(AppDatabase::getMetaInt(ex, key), expected) << key;

        EXPECT_EQ(AppDatabase::getMetaJson(ex, "obj").dump(), R"({"b":1,"a":[2]})");
        EXPECT_EQ(AppDatabase::getMetaList(ex, "arr").dump(), R"([1,"x"])");
        // Valid JSON of the wrong shape counts as unreadable too: a list read as an object gives
        // an empty object, and the list reader below does the reverse.
        for (const char* key : {"arr", "bad", "empty", "num", "missing", "null"}) {
            const json value = AppDatabase::getMetaJson(ex, key);
            EXPECT_TRUE(value.is_object() && value.empty()) << key;
        }
        for (const char* key : {"obj", "bad", "empty", "num", "missing", "null"}) {
            const json value = AppDatabase::getMetaList(ex, key);
            EXPECT_TRUE(value.is_array() && value.empty()) << key;
        }
    });
}

TEST_F(Journal, FailedWriteLeavesNoOperationButHasSignalled) {
    ChangeCounter events(shop.db());
    shop.sync([](Executor& ex) {
        startSync(ex);
        EXPECT_THROW(ex.transaction([](Executor& tx) {
            SyncJournal::record(tx, *SyncJournal::stamp(tx), "sale.add", json{{"u", "x"}});
            throw std::runtime_error("later step fails");
        }),
                     std::runtime_error);
        EXPECT_EQ(opCount(ex), 0);
        // The stamp had moved the clock to 2; the rollback takes that back along with the
        // operation.
        EXPECT_EQ(meta(ex, "sync_clock"), QString("1"));

        // A payload that cannot be encoded fails the write itself.
        EXPECT_ANY_THROW(ex.transaction([](Executor& tx) {
            // These bytes are not valid UTF-8, and nlohmann's dump throws on them.
            SyncJournal::record(tx, *SyncJournal::stamp(tx), "x", json{{"u", std::string("\xff\xfe")}});
        }));
        EXPECT_EQ(opCount(ex), 0);
    });
    ChangeCounter::deliver();
    // The first record signalled although its transaction rolled back, so listeners must reread
    // and not trust an event as proof of a change. The payload that could not be encoded failed
    // before signalling.
    EXPECT_EQ(events.count(), 1);
}

TEST_F(Journal, ChangesReachListenersOnALaterTurn) {
    ChangeCounter events(shop.db());
    // Recorded on the database thread: nothing is delivered until this thread's loop runs.
    shop.sync([](Executor& ex) {
        startSync(ex);
        ex.transaction([](Executor& tx) {
            const SyncStamp stamp = *SyncJournal::stamp(tx);
            SyncJournal::record(tx, stamp, "a", json{});
            SyncJournal::record(tx, stamp, "b", json{});
        });
    });
    EXPECT_EQ(events.count(), 0);
    ChangeCounter::deliver();
    EXPECT_EQ(events.count(), 2);

    // An executor opened outside any shop database records without telling anyone.
    shop.db().close().waitForFinished();
    // The close above is waited for, so the shop's own connection is done with the file before
    // this one opens it.
    auto ex = AppDatabase::openFile(shop.dbPath());
    ex->transaction([&](Executor& tx) { SyncJournal::record(tx, *SyncJournal::stamp(tx), "c", json{}); });
    EXPECT_EQ(opCount(*ex), 3);
    ChangeCounter::deliver();
    EXPECT_EQ(events.count(), 2);
}

TEST(JournalSignals, TwoShopsInOneProcessHearOnlyTheirOwnChanges) {
    TempShop a, b;
    // Declared after the shops, so both counters disconnect before the databases go.
    ChangeCounter onA(a.db()), onB(b.db());
    const auto recordOps = [](int n) {
        return [n](Executor& ex) {
            startSync(ex);
            ex.transaction([n](Executor& tx) {
                for (int i = 0; i < n; ++i) SyncJournal::record(tx, *SyncJournal::stamp(tx), "cust.put", json{});
            });
        };
    };
    a.sync(recordOps(3));
    b.sync(recordOps(1));
    ChangeCounter::deliver();
    EXPECT_EQ(onA.count(), 3);
    EXPECT_EQ(onB.count(), 1);

    // A replaced shop file keeps signalling on its own database.
    a.db().recreate(recordOps(2)).waitForFinished();
    ChangeCounter::deliver();
    // 3 from before and 2 from the new file, over the connection made before the file was
    // replaced.
    EXPECT_EQ(onA.count(), 5);
    EXPECT_EQ(onB.count(), 1);

    // A database that is gone takes its undelivered events with it.
    {
        TempShop c;
        ChangeCounter onC(c.db());
        c.sync(recordOps(1));
    }
    ChangeCounter::deliver();
    EXPECT_EQ(onA.count(), 5);
    EXPECT_EQ(onB.count(), 1);
}

TEST(SyncIds, NewIdsAreLowerHexOfTheRightLength) {
    const QRegularExpression uid(R"(^[0-9a-f]{32}$)"), device(R"(^[0-9a-f]{12}$)");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString u = newSyncUid(), d = newSyncDeviceId();
        EXPECT_TRUE(uid.match(u).hasMatch()) << u.toStdString();
        EXPECT_TRUE(device.match(d).hasMatch()) << d.toStdString();
        seen << u;
    }
    // Uniqueness is checked for the 32-digit ids; the device ids are checked for their shape
    // alone.
    EXPECT_EQ(seen.size(), 50);
}

namespace {

// A purchase that takes a new cost into a product journals the product under a stamp;
// the row must carry that stamp too, or a later change from another device is weighed
// against an older version here than on every other device.
TEST_F(Journal, APurchaseThatChangesACostStampsTheProductItJournals) {
    shop.sync([](Executor& ex) {
        startSync(ex, QStringLiteral("d4d4d4d4d4d4"));
        Product p;
        p.name = QStringLiteral("Rice");
        p.price = 50;
        // This save journals the product once at its first cost. The purchase at 40 journals it
        // again, which is why the query below takes the latest prod.put.
        const qint64 rice = ProductRepository::save(ex, p, ProductImages(QString()));
        PurchaseSeed::save(ex, PurchaseSeed::bill({PurchaseSeed::buyLine(rice, QStringLiteral("Rice"), 10, 40)},
                                                  PurchaseSeed::supplier(ex, QStringLiteral("Malabar"))),
                           true);
        const Row row = *ex.queryFirst(QStringLiteral("SELECT cost, ver, ver_dev FROM products WHERE id = ?"), {rice});
        const Row op = *ex.queryFirst(
            QStringLiteral("SELECT clock FROM sync_ops WHERE type = 'prod.put' ORDER BY seq DESC LIMIT 1"));
        EXPECT_DOUBLE_EQ(row["cost"].toReal(), 40);
        EXPECT_EQ(row["ver"].toInt(), op["clock"].toInt());
        EXPECT_EQ(row["ver_dev"].toText(), "d4d4d4d4d4d4");
    });
}

}  // namespace
