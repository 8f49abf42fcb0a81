/*
 * Exercises the life of a shop's database file: opening, upgrading, replacing and refusing it, and
 * the order in which queued tasks run. Tests prepare a file on disk, often through a raw Executor
 * or a renamed file, and then let the first task sent through AppDatabase trigger the open that
 * has to cope with it. recreate sets the old file aside under a ".replaced-" name and fills a new
 * one; a stamp in the new file's meta table later tells a finished replace from one cut short.
 * Closing before touching files matters, because SQLite keeps recent writes in a separate WAL file
 * while connections are open.
 */
#include "data/db/app_database.h"
#include "data/db/schema.h"
#include "schema_probe.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file that is missing or cannot be opened gives the same empty result as an empty file, so
// callers check for existence or content separately.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything in the shop's folder besides the database's own files.
QStringList strayFiles(const TempShop& shop) {
    // Folders are not listed here; leftovers further down does include them.
    QStringList out;
    for (const QString& name : QDir(shop.dataDir()).entryList(QDir::Files))
        if (!QStringList{"zarvel.db", "zarvel.db-wal", "zarvel.db-shm"}.contains(name)) out << name;
    return out;
}

// Leaves one customer, one product and one meta value, so that a later check can tell whether the
// whole shop survived and not just one table.
void fillShop(Executor& ex) {
    ex.execute("INSERT INTO customers (name, phone, created_at) VALUES ('Anu', '98765', '2024-01-02T10:00:00.000')");
    ex.execute("INSERT INTO products (name, price, created_at, updated_at) VALUES ('Tea', 10, 'x', 'x')");
    AppDatabase::setMeta(ex, "bill_seq", "41");
}

// Ordering by id gives the names in the order they were inserted, which the list comparisons rely
// on.
QStringList customerNames(Executor& ex) {
    QStringList out;
    for (const Row& r : ex.query("SELECT name FROM customers ORDER BY id")) out << r["name"].toText();
    return out;
}

// user_version is a number SQLite keeps in the file's header; here it holds the schema version.
int userVersion(Executor& ex) { return int(ex.scalar("PRAGMA user_version").toInt()); }

}  // namespace

TEST(AppDatabase, EveryConnectionUsesWalFullSyncAndForeignKeys) {
    TempShop shop(TempShop::Start::emptyFolder);
    // WAL mode is stored in the file, but synchronous and foreign_keys belong to a connection and
    // start from SQLite's defaults. The second round shows that they are set again after a reopen.
    for (int connection = 0; connection < 2; ++connection) {
        const Row r = shop.sync([](Executor& ex) {
            return Row{{"journal", ex.scalar("PRAGMA journal_mode")},
                       {"sync", ex.scalar("PRAGMA synchronous")},
                       {"fk", ex.scalar("PRAGMA foreign_keys")}};
        });
        EXPECT_EQ(r["journal"].toText(), "wal");
        EXPECT_EQ(r["sync"].toInt(), 2);  // FULL
        EXPECT_EQ(r["fk"].toInt(), 1);
        // The next sync opens a new connection.
        shop.db().close().waitForFinished();
    }
}

TEST(AppDatabase, RefusesAFileOfANewerSchemaAndLeavesItUntouched) {
    TempShop shop(TempShop::Start::emptyFolder);
    {
        // A raw connection, so that no schema is created or upgraded. The block closes it before
        // the bytes are read.
        auto ex = Executor::open(shop.dbPath());
        ex->execute("CREATE TABLE future_things (x TEXT)");
        ex->execute("INSERT INTO future_things VALUES ('keep me')");
        ex->execute(QStringLiteral("PRAGMA user_version = %1").arg(Schema::version + 1));
    }
    const QByteArray bytes = readAll(shop.dbPath());
    // readAll gives empty on failure, and comparing two empty results later would prove nothing.
    ASSERT_FALSE(bytes.isEmpty());

    // The second attempt shows that a refusal leaves no half-open database behind for the next
    // task to use.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // The task does nothing, so the error can come only from opening the file.
            shop.sync([](Executor&) {});
            FAIL() << "a newer file must be refused";
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains("newer version")) << e.message().toStdString();
        }
    }
    // Refusal has to come before any write, even switching the journal mode, which would change
    // the header or create companion files.
    EXPECT_EQ(readAll(shop.dbPath()), bytes);
    for (const char* companion : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(shop.dbPath() + companion)) << companion;
}

TEST(AppDatabase, AFailingStepLeavesTheFileAtItsOldVersion) {
    TempShop shop(TempShop::Start::emptyFolder);
    {
        auto ex = Executor::open(shop.dbPath());
        // Builds the base tables, which are then marked as version 1 so that the next open runs
        // the upgrade steps.
        Schema::createAll(*ex);
        ex->execute("PRAGMA user_version = 1");
        fillShop(*ex);
        ex->execute("CREATE TABLE wa_outbox (stray TEXT)");  // makes step 7 fail
    }
    // The failure of an upgrade step reaches the caller of the first task.
    EXPECT_THROW(shop.sync([](Executor&) {}), SqlError);

    {
        // Opened raw again, since going through AppDatabase would start the upgrade a second time
        // before the state could be seen.
        auto ex = Executor::open(shop.dbPath());
        EXPECT_EQ(userVersion(*ex), 1);
        // Nothing of steps 2 to 6 is left behind.
        EXPECT_EQ(SchemaProbe::tables(*ex),
                  (QStringList{"categories", "credit_entries", "customers", "meta", "products", "sale_items", "sales",
                               "wa_outbox"}));
        // The column counts catch a step that altered an existing table and was not rolled back,
        // which the table list would miss.
        EXPECT_EQ(SchemaProbe::columns(*ex, "products").size(), 15);
        EXPECT_EQ(SchemaProbe::columns(*ex, "customers").size(), 6);
        EXPECT_TRUE(SchemaProbe::triggers(*ex).isEmpty());
        EXPECT_EQ(customerNames(*ex), QStringList{"Anu"});
        ex->execute("DROP TABLE wa_outbox");
    }

    // With the obstacle gone the next use opens and upgrades the file.
    shop.sync([](Executor& ex) {
        EXPECT_EQ(userVersion(ex), Schema::version);
        EXPECT_EQ(customerNames(ex), QStringList{"Anu"});
        // Anu was inserted without a uid, so the 32 characters must come from the upgrade.
        EXPECT_EQ(ex.scalar("SELECT length(uid) FROM customers").toInt(), 32);
        EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), QString("41"));
    });
}

TEST(AppDatabase, RecreateGivesAnEmptyShopAtTheCurrentVersion) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync(fillShop);
    shop.db().recreate().waitForFinished();

    shop.sync([](Executor& ex) {
        EXPECT_EQ(userVersion(ex), Schema::version);
        // Walks the tables found in the file, so a table added to the schema later is checked
        // without changing this test.
        for (const QString& t : SchemaProbe::tables(ex)) {
            if (t != "meta") {
                EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0) << t.toStdString();
            }
        }
        // "meta" holds only the stamp of the replace that wrote the file.
        EXPECT_EQ(ex.scalar("SELECT group_concat(key) FROM meta").toText(), AppDatabase::replaceStampKey);
        // The journal mode is stored in the file, so the new file has to be switched to WAL as
        // well.
        EXPECT_EQ(ex.scalar("PRAGMA journal_mode").toText(), "wal");
    });
    // Once the replace succeeds, the old shop's set-aside copy must be gone.
    EXPECT_EQ(strayFiles(shop), QStringList{});

    // A fill runs on the new file and its result comes back.
    const qint64 id = shop.db()
                          .recreate([](Executor& ex) {
                              return ex.insert("customers", {{"name", "Restored"}, {"created_at", "x"}});
                          })
                          .result();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(shop.sync(customerNames), QStringList{"Restored"});
    EXPECT_EQ(strayFiles(shop), QStringList{});
}

TEST(AppDatabase, AFailedRecreatePutsTheOldShopBack) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync(fillShop);
    // The fill writes a row before it throws, so a failure halfway through is tested, not one
    // before the first write.
    auto future = shop.db().recreate([](Executor& ex) {
        ex.insert("customers", {{"name", "Half restored"}, {"created_at", "x"}});
        throw UserError("The backup could not be read.");
    });
    try {
        // Waiting on the future rethrows the exception raised in the database thread.
        future.waitForFinished();
        FAIL() << "the fill's failure must reach the caller";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "The backup could not be read.");
    }

    shop.sync([](Executor& ex) {
        EXPECT_EQ(customerNames(ex), QStringList{"Anu"});
        EXPECT_EQ(ex.scalar("SELECT name FROM products").toText(), "Tea");
        EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), QString("41"));
        // Writes to the shop that was put back, so that the reopen below can tell the live file
        // from a mere copy.
        ex.execute("INSERT INTO customers (name, created_at) VALUES ('Babu', 'x')");
    });
    EXPECT_EQ(strayFiles(shop), QStringList{});

    // The shop that was put back is the live one: it survives a reopen with its new row.
    shop.db().close().waitForFinished();
    EXPECT_EQ(shop.sync(customerNames), (QStringList{"Anu", "Babu"}));
}

TEST(AppDatabase, AReplacementCutShortIsUndoneOnTheNextOpen) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync(fillShop);
    // Closing the last connection moves the WAL content into the main file. Renamed while still
    // open, the file could lack its latest rows.
    shop.db().close().waitForFinished();
    // The state an ended process leaves between setting the shop aside and finishing
    // the new file: the shop under its aside name, a half-filled new file in its place.
    ASSERT_TRUE(QFile::rename(shop.dbPath(), shop.dbPath() + ".replaced-1700000000000"));
    // openFile creates the tables but writes no replace stamp, and a missing stamp marks the
    // replace as unfinished. The connection closes at the end of the statement.
    AppDatabase::openFile(shop.dbPath())->insert("customers", {{"name", "Half restored"}, {"created_at", "x"}});

    EXPECT_EQ(shop.sync(customerNames), QStringList{"Anu"});
    EXPECT_EQ(strayFiles(shop), QStringList{});
}

namespace {

// A shop file holding the given customers and, when given, the stamp of the replace that wrote it.
void writeShop(const QString& path, const QStringList& names, const QString& replaceStamp = {}) {
    // Unlike the raw Executor::open, this brings a new file to a usable schema, so customers can
    // be inserted right away.
    auto ex = AppDatabase::openFile(path);
    for (const QString& n : names) ex->insert("customers", {{"name", n}, {"created_at", "x"}});
    // Without a stamp the file looks like one whose replace never finished.
    if (!replaceStamp.isEmpty()) AppDatabase::setMeta(*ex, AppDatabase::replaceStampKey, replaceStamp);
}

// Folders are included because one test turns a set-aside file into a folder.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({"zarvel.db.replaced-*"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// The refusal of a shop whose file or folder (`what`, named by `path`) is read-only.
QString readOnlySentence(const QString& what, const QString& path) {
    // Passing both values in one arg call fills them in a single pass, so a path that itself
    // contains "%1" is not expanded again.
    return QStringLiteral("%1 %2 is read-only, so zarvel cannot open the shop. Make it writable for this user, then try "
                          "again.")
        .arg(what, QDir::toNativeSeparators(path));
}

}  // namespace

TEST(AppDatabase, AFinishedReplaceSurvivesACleanupThatFails) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync(fillShop);
    // Set inside the fill and used after it; waiting for the replace makes sure it has its value
    // by then.
    QString aside;
    shop.db()
        .recreate([&](Executor& ex) {
            // Injected fault: the set-aside shop file becomes a folder, which a file removal cannot delete.
            const QStringList names = leftovers(shop.dataDir());
            // A failed ASSERT returns from the lambda alone, which must therefore return nothing,
            // and the test goes on after it.
            ASSERT_EQ(names.size(), 1);
            aside = QDir(shop.dataDir()).filePath(names.first());
            ASSERT_TRUE(QFile::remove(aside));
            // The inner folder keeps the set-aside folder from being empty, so a plain folder
            // removal fails on it too.
            ASSERT_TRUE(QDir().mkpath(aside + "/old"));
            ex.insert("customers", {{"name", "Restored"}, {"created_at", "x"}});
        })
        .waitForFinished();
    // Closes this connection before other AppDatabase objects open the same path, as a restarted
    // program would.
    shop.db().close().waitForFinished();
    ASSERT_EQ(leftovers(shop.dataDir()).size(), 1);

    // The next start keeps the restored shop; the leftover stays until it can be removed.
    {
        // A second object on the same path plays the next start. The block ends it before the
        // third one opens.
        AppDatabase next(shop.dbPath());
        EXPECT_EQ(next.run(customerNames).result(), QStringList{"Restored"});
        // A row added after the replace; it would be lost if the leftover were wrongly put back.
        next.run([](Executor& ex) { ex.insert("customers", {{"name", "Babu"}, {"created_at", "x"}}); })
            .waitForFinished();
    }
    EXPECT_EQ(leftovers(shop.dataDir()).size(), 1);

    // A later start removes it once it can, and every bill since the replace is still there.
    ASSERT_TRUE(QDir(aside).removeRecursively());
    // Puts a real shop file back under the aside name. It could be restored, so just the stamp in
    // the current file decides that it is deleted.
    writeShop(aside, {"Anu"});
    AppDatabase later(shop.dbPath());
    EXPECT_EQ(later.run(customerNames).result(), (QStringList{"Restored", "Babu"}));
    EXPECT_EQ(strayFiles(shop), QStringList{});
}

TEST(AppDatabase, LeftoversOfAReplaceAreJudgedByTheStampOfTheCurrentFile) {
    // A shop set aside earlier: stamp ends its file name, and names are its customers.
    struct Set {
        const char* stamp;
        QStringList names;
    };
    // A starting state of the folder and the customers that must be there after the next open. An
    // empty currentStamp means the current file carries none.
    struct Case {
        const char* name;
        std::optional<QStringList> current;  // none: no file at the path
        const char* currentStamp;
        QList<Set> aside;
        QStringList expected;
    };
    // The newest leftover decides. If the current file carries that leftover's stamp, its replace
    // finished and the current file stays; otherwise the newest leftover comes back. With
    // leftovers 1700000000000 and 1700000000500, a current file stamped 1700000000500 is kept,
    // while one without a stamp gives way to the shop set aside at 1700000000500.
    const Case cases[] = {
        {"finished, only the cleanup failed", QStringList{"Restored"}, "1700000000000",
         {{"1700000000000", {"Anu"}}}, {"Restored"}},
        {"cut short while the new file was filled", QStringList{"Half restored"}, "", {{"1700000000000", {"Anu"}}},
         {"Anu"}},
        {"cut short before the new file existed", std::nullopt, "", {{"1700000000000", {"Anu"}}}, {"Anu"}},
        {"new file carries an older replace's stamp", QStringList{"Half restored"}, "1600000000000",
         {{"1700000000000", {"Anu"}}}, {"Anu"}},
        {"two finished replaces", QStringList{"Second"}, "1700000000500",
         {{"1700000000000", {"Anu"}}, {"1700000000500", {"First"}}}, {"Second"}},
        {"a finished replace, then one cut short", QStringList{"Half restored"}, "",
         {{"1700000000000", {"Anu"}}, {"1700000000500", {"First"}}}, {"First"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop(TempShop::Start::emptyFolder);
        if (c.current) writeShop(shop.dbPath(), *c.current, QString::fromLatin1(c.currentStamp));
        for (const Set& s : c.aside) {
            const QString stamp = QString::fromLatin1(s.stamp);
            // The shop set aside by the second replace was itself written by the first, so it
            // carries the first one's stamp inside. That inner stamp must not be confused with the
            // one in its file name.
            writeShop(shop.dbPath() + ".replaced-" + stamp, s.names,
                      stamp == "1700000000500" ? QStringLiteral("1700000000000") : QString());
        }
        // The decision between the files is made during this first open.
        EXPECT_EQ(shop.sync(customerNames), c.expected);
        EXPECT_EQ(leftovers(shop.dataDir()), QStringList{});
        EXPECT_EQ(strayFiles(shop), QStringList{});
    }
}

TEST(AppDatabase, ReplaceStampIsWrittenWithTheFill) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync(fillShop);
    const QString stamp = shop.db()
                              .recreate([](Executor& ex) {
                                  // Inside the fill's transaction the stamp is not yet there.
                                  EXPECT_TRUE(ex.inTransaction());
                                  // The stamp goes in after the fill has run, so a fill that is
                                  // cut short cannot leave a file that looks finished.
                                  return AppDatabase::getMeta(ex, AppDatabase::replaceStampKey).value_or("none");
                              })
                              .result();
    EXPECT_EQ(stamp, "none");
    const std::optional<QString> written =
        shop.sync([](Executor& ex) { return AppDatabase::getMeta(ex, AppDatabase::replaceStampKey); });
    ASSERT_TRUE(written.has_value());
    // The stamp must read as a number and be greater than the 1700000000000 used for the hand-made
    // leftovers above.
    EXPECT_GT(written->toLongLong(), 1700000000000LL);
}

TEST(AppDatabase, RefusesAShopItCannotWriteAndLeavesItsBytes) {
    struct Case {
        const char* name;
        bool existing;        // a shop file is there
        bool fileReadOnly;    // the file itself is marked read-only
        bool folderReadOnly;  // the data folder is read-only
    };
    const Case cases[] = {
        {"read-only file", true, true, false},
        {"read-only folder", true, false, true},
        {"new shop in a read-only folder", false, false, true},
    };
    // Used to make the shop file writable again at the end of a case.
    const auto writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop(TempShop::Start::emptyFolder);
        if (c.existing) {
            shop.sync(fillShop);
            shop.db().close().waitForFinished();
        }
        // For the case without a shop this is empty, which is why existence is checked on its own
        // below.
        const QByteArray bytes = readAll(shop.dbPath());
        if (c.fileReadOnly) {
            ASSERT_TRUE(QFile::setPermissions(shop.dbPath(), QFile::ReadOwner | QFile::ReadUser));
        }
        // Kept so that the folder can be restored; a read-only folder would also stop the
        // temporary shop from being deleted.
        const auto folderPerms = QFile::permissions(shop.dataDir());
        if (c.folderReadOnly) {
            // The execute permission stays, because on Unix a folder without it does not let its
            // files be reached, and the test still reads them.
            ASSERT_TRUE(QFile::setPermissions(shop.dataDir(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadUser |
                                                                   QFile::ExeUser));
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                shop.sync([](Executor& ex) { ex.execute("INSERT INTO customers (name, created_at) VALUES ('B', 'x')"); });
                // Unlike FAIL, this does not leave the test, so the permissions are still restored
                // below.
                ADD_FAILURE() << "a shop that cannot be written must be refused";
            } catch (const UserError& e) {
                // The message names the folder or the file, whichever has to be made writable.
                EXPECT_EQ(e.message(), c.folderReadOnly ? readOnlySentence("zarvel's data folder", shop.dataDir())
                                                        : readOnlySentence("The shop file", shop.dbPath()));
            }
        }
        // A refused open must not create a new shop file either.
        EXPECT_EQ(QFile::exists(shop.dbPath()), c.existing);
        EXPECT_EQ(readAll(shop.dbPath()), bytes);
        EXPECT_EQ(strayFiles(shop), QStringList{});
        for (const char* companion : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(QFile::exists(shop.dbPath() + companion)) << companion;

        // Made writable again, the shop opens as it was.
        QFile::setPermissions(shop.dataDir(), folderPerms);
        if (c.existing) QFile::setPermissions(shop.dbPath(), writable);
        // The case that had no shop now gets a new, empty one, so the refusal was not remembered.
        EXPECT_EQ(shop.sync(customerNames), c.existing ? QStringList{"Anu"} : QStringList{});
    }
}

TEST(AppDatabase, ReadsThatCanWaitRunAfterEveryOrdinaryTaskQueuedBeforeTheyStart) {
    QTemporaryDir dir;
    // Declared before the database's block, so the list and its mutex outlive the tasks that write
    // to them.
    QStringList order;
    QMutex orderMutex;
    auto note = [&](const char* name) {
        // The name is captured by value because the parameter is gone once note returns, long
        // before the task runs.
        return [&, name](Executor&) {
            QMutexLocker lock(&orderMutex);
            order << name;
        };
    };
    {
        AppDatabase db(QDir(dir.path()).filePath("zarvel.db"));
        QSemaphore go;
        // Without this hold the thread could start "reload 1" before "write" is even queued, and
        // the order would depend on timing.
        db.run([&](Executor&) { go.acquire(); });  // holds the thread while the rest queue
        db.runWhenFree(note("reload 1"));
        db.run(note("write"));
        db.runWhenFree(note("reload 2"));
        QFuture<void> lookup = db.run(note("lookup"));
        go.release();
        // Both ordinary tasks have run by now, and the hold has ended before the semaphore goes
        // out of scope. The reloads may still be waiting.
        lookup.waitForFinished();
        // Queued with nothing waiting for it, so it shows that destroying the database finishes
        // the queue instead of dropping it.
        db.runWhenFree(note("reload 3"));
    }  // every queued task runs before the database goes
    // "write" and "lookup" overtake the reloads queued before them, while tasks of the same kind
    // keep their own order.
    EXPECT_EQ(order, QStringList({"write", "lookup", "reload 1", "reload 2", "reload 3"}));
}
