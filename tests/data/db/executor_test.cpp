/*
 * Runs the database layer on a temporary shop and pins down what its callers rely on: typed
 * values, column lookup, cursors, nested transactions, work held until the commit, and the meta
 * table. Lambdas go to the shop through sync(), which hands back their result, or through run(),
 * which gives a future that rethrows a failure when waited for. The Executor they receive is bound
 * to the database thread. An exception leaving transaction() undoes that level alone, so an outer
 * level that catches it can go on and commit.
 */
#include "data/db/app_database.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

#include <QFile>
#include <sqlite3.h>
#include <thread>

TEST(Executor, KeepsValueTypesApart) {
    TempShop shop;
    const Row row = shop.sync([](Executor& ex) {
        return *ex.queryFirst(QStringLiteral("SELECT 3 AS i, 3.0 AS r, '3' AS t, NULL AS n, X'00FF' AS b"));
    });
    EXPECT_EQ(row.value("i").type(), SqlValue::Type::integer);
    EXPECT_EQ(row.value("r").type(), SqlValue::Type::real);
    EXPECT_EQ(row.value("t").type(), SqlValue::Type::text);
    EXPECT_EQ(row.value("n").type(), SqlValue::Type::null);
    EXPECT_EQ(row.value("b").type(), SqlValue::Type::blob);
    // A column that is not there reads as null instead of failing, just like the stored NULL in n;
    // contains() is what tells the two apart.
    EXPECT_EQ(row.value("missing").type(), SqlValue::Type::null);
    EXPECT_EQ(row.columns(), (QStringList{"i", "r", "t", "n", "b"}));
}

TEST(Executor, ACursorKeepsItsPlaceWhileTheSameSqlRunsInsideItsLoop) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        for (const char* key : {"k1", "k2", "k3", "k4"}) AppDatabase::setMeta(ex, key, key);
        // Every use below passes this same text, so any reuse of a prepared statement by its SQL
        // would bring the cursors into conflict.
        const QString sql = "SELECT key, value FROM meta WHERE key LIKE ? ORDER BY key";
        QStringList seen;
        {
            Cursor outer = ex.prepare(sql);
            outer.bindAll({"k%"});
            const int value = outer.columnIndex("value");
            while (outer.step()) {
                seen << outer.column(value).toText();
                // Also the way out of an endless loop: if an inner use reset the outer statement,
                // each step would start over at k1 and the loop would not end.
                ASSERT_LE(seen.size(), 4) << "the outer cursor was reset by the inner use";
                // A helper running the same SQL inside the loop gets a statement of its own.
                EXPECT_EQ(ex.scalar(sql, {"k%"}).toText(), "k1");
                EXPECT_EQ(ex.query(sql, {"k3"}).size(), 1);
                // This cursor is still open and standing on k4 when the body ends, and the outer
                // one must nevertheless step on to its own next key.
                Cursor inner = ex.prepare(sql);
                inner.bindAll({"k4"});
                ASSERT_TRUE(inner.step());
                EXPECT_EQ(inner.row()["key"].toText(), "k4");
            }
        }
        EXPECT_EQ(seen, (QStringList{"k1", "k2", "k3", "k4"}));

        // A cursor left in the middle, by a return or an exception, hands its statement
        // back reset: the next use starts at the first row with no old bindings.
        try {
            // Two steps leave the cursor on k2 with rows still to come, and the exception then
            // destroys it before it reached the end.
            Cursor c = ex.prepare(sql);
            c.bindAll({"k%"});
            c.step();
            c.step();
            throw std::runtime_error("leaves the loop");
        } catch (const std::runtime_error&) {
        }
        Cursor again = ex.prepare(sql);
        EXPECT_FALSE(again.step());  // the old binding is gone: LIKE NULL matches nothing
        // SQLite accepts new bindings only on a statement that was reset since its last step, even
        // when that step found no row.
        again.reset();
        again.bindAll({"k%"});
        ASSERT_TRUE(again.step());
        EXPECT_EQ(again.column(0).toText(), "k1");
    });
}

TEST(Executor, ColumnsOfAStatementFollowAChangedTable) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        ex.executeScript("CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1)");
        EXPECT_EQ(ex.queryFirst("SELECT * FROM t")->columns(), QStringList{"a"});
        // The same SELECT * text runs before and after the change, so column names remembered from
        // the first run would be out of date. The row inserted earlier reads the default x for the
        // new column.
        ex.executeScript("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'x'");
        const Row row = *ex.queryFirst("SELECT * FROM t");
        EXPECT_EQ(row.columns(), (QStringList{"a", "b"}));
        EXPECT_EQ(row["b"].toText(), "x");
    });
}

TEST(Row, FindsColumnsByAnySpellingOfTheirName) {
    TempShop shop;
    const Row row = shop.sync([](Executor& ex) {
        // Two columns are called id, holding 1 and 3, and two names lie outside ASCII; the lookups
        // below depend on both.
        return *ex.queryFirst(QString::fromUtf8("SELECT 1 AS id, 2 AS name, 3 AS id, 4 AS \"n\u00e4me\", 5 AS \"\u0d2a\u0d47\u0d30\u0d4d\""));
    });
    const QString id = "id";
    EXPECT_EQ(row["id"].toInt(), 1);  // the first of two equal names
    EXPECT_EQ(row[id].toInt(), 1);
    EXPECT_EQ(row[QLatin1StringView("name")].toInt(), 2);
    EXPECT_EQ(row[QStringView(u"name")].toInt(), 2);
    EXPECT_EQ(row[QString::fromUtf8("n\u00e4me")].toInt(), 4);
    // One letter in two encodings: in Latin-1 it is the single byte E4, in UTF-8 the two bytes C3
    // A4 used on the next line. Both must reach the column holding 4.
    EXPECT_EQ(row[QLatin1StringView("n\xe4me")].toInt(), 4);
    EXPECT_EQ(row["n\xc3\xa4me"].toInt(), 4);  // UTF-8
    EXPECT_EQ(row[u"\u0d2a\u0d47\u0d30\u0d4d"].toInt(), 5);
    // Names match by exact case and in full length: neither another capital nor a prefix of name
    // finds it.
    EXPECT_TRUE(row["Name"].isNull());
    EXPECT_TRUE(row["nam"].isNull());
    EXPECT_FALSE(row.contains(""));

    // Rows of one statement share their columns until one of them changes.
    Row changed = row;
    changed.set("extra", 6);
    // Setting a name that exists changes the first column so called and keeps its place, while a
    // new name such as extra goes to the end. Both id columns therefore remain in the list below.
    changed.set("id", 7);
    changed.remove("name");
    EXPECT_EQ(changed.columns(), (QStringList{"id", "id", "n\u00e4me", "\u0d2a\u0d47\u0d30\u0d4d", "extra"}));
    EXPECT_EQ(changed["id"].toInt(), 7);
    EXPECT_EQ(changed["extra"].toInt(), 6);
    // The copy must take columns of its own before it changes; otherwise removing name there would
    // also take it from this row.
    EXPECT_EQ(row["name"].toInt(), 2);
    EXPECT_FALSE(row.contains("extra"));

    // Builds a row without any statement behind it and wider than the queried one, so that adding
    // and finding columns is tried on 40 names.
    Row built;
    for (int i = 0; i < 40; ++i) built.set(QStringLiteral("c%1").arg(i), i);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(built[QStringLiteral("c%1").arg(i)].toInt(), i);
    EXPECT_EQ(built, built);
    EXPECT_NE(built, row);
}

TEST(Executor, NestedTransactionsRollBackToTheirSavepoint) {
    TempShop shop;
    const auto keys = shop.sync([](Executor& ex) {
        ex.transaction([](Executor& tx) {
            AppDatabase::setMeta(tx, "outer", "1");
            try {
                tx.transaction([](Executor& inner) {
                    // This write is made and then undone by the throw, while the outer write, made
                    // before the savepoint, has to stay.
                    AppDatabase::setMeta(inner, "inner", "1");
                    throw std::runtime_error("inner fails");
                });
            } catch (const std::runtime_error&) {
            }
            // The exception was caught inside the outer level, so only the savepoint is gone and
            // the outer transaction can still commit.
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
        // Waiting rethrows on this thread what the lambda threw on the database thread. Catching
        // it as UserError works only if the exact type was carried over and not cut down to a
        // general exception.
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
        // The second setMeta() for one key must overwrite: a second row would make this count 2.
        EXPECT_EQ(ex.scalar("SELECT COUNT(*) FROM meta WHERE key='k'").toInt(), 1);
        ex.execute("INSERT INTO meta (key, value) VALUES ('n', 12), ('z', NULL)");
        EXPECT_EQ(AppDatabase::getMeta(ex, "n"), QString("12"));
        // A stored NULL and a missing key give the same answer, so a caller cannot tell them apart
        // through getMeta().
        EXPECT_EQ(AppDatabase::getMeta(ex, "z"), std::nullopt);
    });
}

#ifndef QT_NO_DEBUG
// The check under test ends the process, so it needs a death test, and the test is left out where
// QT_NO_DEBUG is defined. The threadsafe style starts a fresh process for the fatal part instead
// of only forking one that already has threads running.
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
        // The closures keep a reference to out, so they must not run after this lambda has
        // returned.
        auto note = [&out](const char* what) { return [&out, what] { out << QString::fromLatin1(what); }; };
        ex.afterCommit(note("outside"));  // no transaction: at once
        ex.transaction([&](Executor& tx) {
            tx.afterCommit(note("outer"));
            // The inner level ends well, but that only releases a savepoint. Its work has to wait
            // with the outer level's and runs after it, in the order registered.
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
                // Here the inner level succeeded, yet its rows vanish with the outer rollback, so
                // its work must be dropped as well.
                tx.transaction([&](Executor& inner) { inner.afterCommit(note("released, then outer fails")); });
                throw std::runtime_error("outer fails");
            });
        } catch (const std::runtime_error&) {
        }
        // An empty transaction still commits, which would run any work wrongly kept from the one
        // that failed.
        ex.transaction([&](Executor&) {});  // nothing left over from the failed one
        return out;
    });
    EXPECT_EQ(ran, (QStringList{"outside", "outer", "released"}));
}

// A shop file deleted or moved away while the app has it open takes no more commits: SQLite
// would write on into a file that is gone at the next start. Put back, it takes them again.
TEST(Executor, ACommitIntoAShopFileMovedOrDeletedWhileOpenFails) {
    TempShop shop;
    const auto write = [&shop](const char* value) {
        return shop.db().run([value](Executor& ex) {
            ex.transaction([&](Executor& tx) { AppDatabase::setMeta(tx, QStringLiteral("probe"), value); });
        });
    };
    write("before").waitForFinished();
    const QString path = shop.dbPath(), aside = path + QStringLiteral(".moved");
    // Moved comes first because that round puts the file back; after the deleted round there is no
    // file at the path to go on with.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "moved");
        if (deleted) {
            ASSERT_TRUE(QFile::copy(path, aside));
            ASSERT_TRUE(QFile::remove(path));
        } else {
            ASSERT_TRUE(QFile::rename(path, aside));
        }
        QFuture<void> refused = write("while gone");
        try {
            refused.waitForFinished();
            // Records the failure without leaving the test, so the file is still put back and the
            // second round still runs.
            ADD_FAILURE() << "the commit went through";
        } catch (const SqlError& e) {
            // The specific code matters, since the sentence for a plain read-only file would give
            // the wrong advice.
            EXPECT_EQ(e.code(), SQLITE_READONLY_DBMOVED);
            EXPECT_EQ(describeError(std::current_exception(), Undone::saving(QStringLiteral("the bill"))),
                      QStringLiteral("The shop file was moved or deleted while zarvel was open, so the bill was not saved. "
                                     "Put it back where it was and save again."));
        }
        if (deleted) {
            ASSERT_TRUE(QFile::remove(aside));  // the app's open file is the only copy left
            continue;
        }
        // The same file returns to its path, not a copy, and the connection that has been open all
        // along must accept commits again without reopening.
        ASSERT_TRUE(QFile::rename(aside, path));
        write("after").waitForFinished();
        EXPECT_EQ(shop.sync([](Executor& ex) { return AppDatabase::getMeta(ex, QStringLiteral("probe")).value_or(QString()); }),
                  QStringLiteral("after"));
    }
}
