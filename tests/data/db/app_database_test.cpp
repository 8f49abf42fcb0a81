#include "data/db/app_database.h"
#include "data/db/schema.h"
#include "schema_probe.h"
#include "support/temp_shop.h"
#include "utils/user_error.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything in the shop's folder besides the database's own files.
QStringList strayFiles(const TempShop& shop) {
    QStringList out;
    for (const QString& name : QDir(shop.dataDir()).entryList(QDir::Files))
        if (!QStringList{"zarvel.db", "zarvel.db-wal", "zarvel.db-shm"}.contains(name)) out << name;
    return out;
}

void fillShop(Executor& ex) {
    ex.execute("INSERT INTO customers (name, phone, created_at) VALUES ('Anu', '98765', '2024-01-02T10:00:00.000')");
    ex.execute("INSERT INTO products (name, price, created_at, updated_at) VALUES ('Tea', 10, 'x', 'x')");
    AppDatabase::setMeta(ex, "bill_seq", "41");
}

QStringList customerNames(Executor& ex) {
    QStringList out;
    for (const Row& r : ex.query("SELECT name FROM customers ORDER BY id")) out << r["name"].toText();
    return out;
}

int userVersion(Executor& ex) { return int(ex.scalar("PRAGMA user_version").toInt()); }

}  // namespace

TEST(AppDatabase, EveryConnectionUsesWalFullSyncAndForeignKeys) {
    TempShop shop;
    for (int connection = 0; connection < 2; ++connection) {
        const Row r = shop.sync([](Executor& ex) {
            return Row{{"journal", ex.scalar("PRAGMA journal_mode")},
                       {"sync", ex.scalar("PRAGMA synchronous")},
                       {"fk", ex.scalar("PRAGMA foreign_keys")}};
        });
        EXPECT_EQ(r["journal"].toText(), "wal");
        EXPECT_EQ(r["sync"].toInt(), 2);  // FULL
        EXPECT_EQ(r["fk"].toInt(), 1);
        shop.db().close().waitForFinished();
    }
}

TEST(AppDatabase, RefusesAFileOfANewerSchemaAndLeavesItUntouched) {
    TempShop shop;
    {
        auto ex = Executor::open(shop.dbPath());
        ex->execute("CREATE TABLE future_things (x TEXT)");
        ex->execute("INSERT INTO future_things VALUES ('keep me')");
        ex->execute("PRAGMA user_version = 11");
    }
    const QByteArray bytes = readAll(shop.dbPath());
    ASSERT_FALSE(bytes.isEmpty());

    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            shop.sync([](Executor&) {});
            FAIL() << "a newer file must be refused";
        } catch (const UserError& e) {
            EXPECT_TRUE(e.message().contains("newer version")) << e.message().toStdString();
        }
    }
    EXPECT_EQ(readAll(shop.dbPath()), bytes);
    for (const char* companion : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(QFile::exists(shop.dbPath() + companion)) << companion;
}

TEST(AppDatabase, AFailingStepLeavesTheFileAtItsOldVersion) {
    TempShop shop;
    {
        auto ex = Executor::open(shop.dbPath());
        Schema::createAll(*ex);
        ex->execute("PRAGMA user_version = 1");
        fillShop(*ex);
        ex->execute("CREATE TABLE wa_outbox (stray TEXT)");  // makes step 7 fail
    }
    EXPECT_THROW(shop.sync([](Executor&) {}), SqlError);

    {
        auto ex = Executor::open(shop.dbPath());
        EXPECT_EQ(userVersion(*ex), 1);
        // Nothing of steps 2 to 6 is left behind.
        EXPECT_EQ(SchemaProbe::tables(*ex),
                  (QStringList{"categories", "credit_entries", "customers", "meta", "products", "sale_items", "sales",
                               "wa_outbox"}));
        EXPECT_EQ(SchemaProbe::columns(*ex, "products").size(), 15);
        EXPECT_EQ(SchemaProbe::columns(*ex, "customers").size(), 6);
        EXPECT_TRUE(SchemaProbe::triggers(*ex).isEmpty());
        EXPECT_EQ(customerNames(*ex), QStringList{"Anu"});
        ex->execute("DROP TABLE wa_outbox");
    }

    // With the obstacle gone the next use opens and upgrades the file.
    shop.sync([](Executor& ex) {
        EXPECT_EQ(userVersion(ex), 10);
        EXPECT_EQ(customerNames(ex), QStringList{"Anu"});
        EXPECT_EQ(ex.scalar("SELECT length(uid) FROM customers").toInt(), 32);
        EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), QString("41"));
    });
}

TEST(AppDatabase, RecreateGivesAnEmptyShopAtTheCurrentVersion) {
    TempShop shop;
    shop.sync(fillShop);
    shop.db().recreate().waitForFinished();

    shop.sync([](Executor& ex) {
        EXPECT_EQ(userVersion(ex), 10);
        for (const QString& t : SchemaProbe::tables(ex))
            EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt(), 0) << t.toStdString();
        EXPECT_EQ(ex.scalar("PRAGMA journal_mode").toText(), "wal");
    });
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
    TempShop shop;
    shop.sync(fillShop);
    auto future = shop.db().recreate([](Executor& ex) {
        ex.insert("customers", {{"name", "Half restored"}, {"created_at", "x"}});
        throw UserError("The backup could not be read.");
    });
    try {
        future.waitForFinished();
        FAIL() << "the fill's failure must reach the caller";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), "The backup could not be read.");
    }

    shop.sync([](Executor& ex) {
        EXPECT_EQ(customerNames(ex), QStringList{"Anu"});
        EXPECT_EQ(ex.scalar("SELECT name FROM products").toText(), "Tea");
        EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), QString("41"));
        ex.execute("INSERT INTO customers (name, created_at) VALUES ('Babu', 'x')");
    });
    EXPECT_EQ(strayFiles(shop), QStringList{});

    // The shop that was put back is the live one: it survives a reopen with its new row.
    shop.db().close().waitForFinished();
    EXPECT_EQ(shop.sync(customerNames), (QStringList{"Anu", "Babu"}));
}

TEST(AppDatabase, AReplacementCutShortIsUndoneOnTheNextOpen) {
    TempShop shop;
    shop.sync(fillShop);
    shop.db().close().waitForFinished();
    // The state an ended process leaves between setting the shop aside and finishing
    // the new file: the shop under its aside name, a half-filled new file in its place.
    ASSERT_TRUE(QFile::rename(shop.dbPath(), shop.dbPath() + ".replaced-1700000000000"));
    AppDatabase::openFile(shop.dbPath())->insert("customers", {{"name", "Half restored"}, {"created_at", "x"}});

    EXPECT_EQ(shop.sync(customerNames), QStringList{"Anu"});
    EXPECT_EQ(strayFiles(shop), QStringList{});
}
