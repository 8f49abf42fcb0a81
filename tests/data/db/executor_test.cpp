#include "data/db/app_database.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Executor, KeepsValueTypesApart) {
    TempShop shop;
    const Row row = shop.sync([](Executor& ex) {
        return *ex.queryFirst(QStringLiteral("SELECT 3 AS i, 3.0 AS r, '3' AS t, NULL AS n, X'00FF' AS b"));
    });
    EXPECT_EQ(row.value("i").type(), SqlValue::Type::Integer);
    EXPECT_EQ(row.value("r").type(), SqlValue::Type::Real);
    EXPECT_EQ(row.value("t").type(), SqlValue::Type::Text);
    EXPECT_EQ(row.value("n").type(), SqlValue::Type::Null);
    EXPECT_EQ(row.value("b").type(), SqlValue::Type::Blob);
    EXPECT_EQ(row.value("missing").type(), SqlValue::Type::Null);
    EXPECT_EQ(row.columns(), (QStringList{"i", "r", "t", "n", "b"}));
}

TEST(Executor, NestedTransactionsRollBackToTheirSavepoint) {
    TempShop shop;
    const auto keys = shop.sync([](Executor& ex) {
        ex.transaction([](Executor& tx) {
            AppDatabase::setMeta(tx, "outer", "1");
            try {
                tx.transaction([](Executor& inner) {
                    AppDatabase::setMeta(inner, "inner", "1");
                    throw std::runtime_error("inner fails");
                });
            } catch (const std::runtime_error&) {
            }
            EXPECT_TRUE(tx.inTransaction());
        });
        EXPECT_FALSE(ex.inTransaction());
        QStringList out;
        for (const Row& r : ex.query("SELECT key FROM meta ORDER BY key")) out << r["key"].toText();
        return out;
    });
    EXPECT_EQ(keys, QStringList{"outer"});
}

TEST(AppDatabase, ExceptionsTravelThroughTheFutureWithTheirType) {
    TempShop shop;
    auto future = shop.db().run([](Executor&) -> int { throw UserError("Nope."); });
    try {
        future.waitForFinished();
        FAIL() << "expected UserError";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "Nope.");
    }
    // The database still serves the next call.
    EXPECT_EQ(shop.sync([](Executor& ex) { return ex.scalar("SELECT 41 + 1").toInt(); }), 42);
}

TEST(AppDatabase, MetaReadsNullForMissingAndTextForAnyValue) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        EXPECT_EQ(AppDatabase::getMeta(ex, "absent"), std::nullopt);
        AppDatabase::setMeta(ex, "k", "a");
        AppDatabase::setMeta(ex, "k", "b");
        EXPECT_EQ(AppDatabase::getMeta(ex, "k"), QString("b"));
        EXPECT_EQ(ex.scalar("SELECT COUNT(*) FROM meta WHERE key='k'").toInt(), 1);
        ex.execute("INSERT INTO meta (key, value) VALUES ('n', 12), ('z', NULL)");
        EXPECT_EQ(AppDatabase::getMeta(ex, "n"), QString("12"));
        EXPECT_EQ(AppDatabase::getMeta(ex, "z"), std::nullopt);
    });
}

#ifndef QT_NO_DEBUG
TEST(ExecutorDeathTest, UseOffItsThreadIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempShop shop;
    EXPECT_DEATH(
        {
            auto ex = AppDatabase::openFile(shop.dbPath());
            std::thread other([&] { ex->scalar("SELECT 1"); });
            other.join();
        },
        "database used off the database thread");
}
#endif

TEST(Executor, WorkAfterCommitRunsOnceTheOutermostCommitsAndIsDroppedWithItsRollback) {
    TempShop shop;
    const QStringList ran = shop.sync([](Executor& ex) {
        QStringList out;
        auto note = [&out](const char* what) { return [&out, what] { out << QString::fromLatin1(what); }; };
        ex.afterCommit(note("outside"));  // no transaction: at once
        ex.transaction([&](Executor& tx) {
            tx.afterCommit(note("outer"));
            tx.transaction([&](Executor& inner) { inner.afterCommit(note("released")); });
            try {
                tx.transaction([&](Executor& inner) {
                    inner.afterCommit(note("rolled back"));
                    throw std::runtime_error("inner fails");
                });
            } catch (const std::runtime_error&) {
            }
            EXPECT_EQ(out, QStringList{"outside"});  // nothing before the commit
        });
        try {
            ex.transaction([&](Executor& tx) {
                tx.transaction([&](Executor& inner) { inner.afterCommit(note("released, then outer fails")); });
                throw std::runtime_error("outer fails");
            });
        } catch (const std::runtime_error&) {
        }
        ex.transaction([&](Executor&) {});  // nothing left over from the failed one
        return out;
    });
    EXPECT_EQ(ran, (QStringList{"outside", "outer", "released"}));
}
