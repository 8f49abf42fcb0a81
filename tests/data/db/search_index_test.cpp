#include "data/db/app_database.h"
#include "data/db/schema.h"
#include "data/db/search_index.h"
#include "data/repositories/product_repository.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const QString kAt = QStringLiteral("2025-01-05T09:05:00.000");

void addProducts(Executor& ex, const QStringList& names) {
    for (const QString& name : names)
        ex.execute("INSERT INTO products (name, created_at, updated_at) VALUES (?, ?, ?)", {name, kAt, kAt});
}

// What the search finds for a few texts of every length.
QList<int> counts(Executor& ex) {
    QList<int> out;
    for (const QString text : {"a", "ab", "t", "asi", "Basil", "zz"})
        out << ProductRepository::countOf(ex, std::nullopt, false, text);
    return out;
}

// Runs a script through the SQLite library alone, as another program would: a connection
// with no function of this app, with SQLite's own default settings.
void plainSqlite(const QString& path, const QString& script) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(db, "SELECT search_terms('a', NULL)", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << script.toStdString();
    sqlite3_free(error);
    sqlite3_close(db);
}

QList<qint64> found(Executor& ex, const char* text) {
    return ProductRepository::idsOf(ex, std::nullopt, QString::fromUtf8(text));
}

}  // namespace

// Another program adds, renames and deletes products in a file the app made, with nothing
// of the app's but the file; the app finds what it did, at its next start and, while it
// runs, from its next write of a product on.
TEST(SearchIndex, ProductsWrittenByAnotherProgramAreFound) {
    TempShop shop(TempShop::Start::emptyFolder);
    qint64 basil = 0, tamarind = 0;
    shop.sync([&](Executor& ex) {
        // Nothing stored in the file calls a function of the app.
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%search_terms%' OR sql LIKE "
                            "'%search_words%'")
                      .toInt(),
                  0);
        addProducts(ex, {"Basil Seeds", "Tamarind", "Old Rice"});
        basil = found(ex, "Basil").value(0);
        tamarind = found(ex, "Tamarind").value(0);
    });
    shop.db().close().waitForFinished();
    const QString edits =
        QStringLiteral("INSERT INTO products (name, name_ml, created_at, updated_at) VALUES ('Cardamom Pods', 'ഏലം', '', '');"
                       "UPDATE products SET name = 'Tulsi Seeds' WHERE id = %1;"
                       "UPDATE products SET is_favourite = 1 WHERE id = %2;"
                       "DELETE FROM products WHERE name = 'Old Rice';"
                       "INSERT OR REPLACE INTO products (id, name, created_at, updated_at) VALUES (%2, 'Kokum', '', '');")
            .arg(basil)
            .arg(tamarind);
    plainSqlite(shop.dbPath(), edits);
    shop.sync([&](Executor& ex) {
        EXPECT_EQ(found(ex, "Cardamom").size(), 1);
        EXPECT_EQ(found(ex, "ഏലം").size(), 1);
        EXPECT_EQ(found(ex, "card").size(), 1);
        EXPECT_EQ(found(ex, "Tulsi"), QList<qint64>{basil});
        EXPECT_TRUE(found(ex, "Basil").isEmpty());
        EXPECT_TRUE(found(ex, "Old Rice").isEmpty());
        EXPECT_EQ(found(ex, "Kokum"), QList<qint64>{tamarind});
        EXPECT_TRUE(found(ex, "Tamarind").isEmpty());
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM products_search_queue").toInt(), 0);
        ex.execute(QStringLiteral("INSERT INTO products_words(products_words) VALUES ('integrity-check')"));
        ex.execute(QStringLiteral("INSERT INTO products_fts(products_fts) VALUES ('integrity-check')"));
    });
    // While the app runs: its next product write takes up what the other program queued,
    // also in a transaction that moved the connection's temporary data (as a pull does).
    plainSqlite(shop.dbPath(), QStringLiteral("UPDATE products SET name = 'Green Cardamom' WHERE name = 'Cardamom Pods'"));
    shop.sync([&](Executor& ex) {
        ex.transactionInMemory([](Executor& tx) { addProducts(tx, {"Jaggery"}); });
        EXPECT_EQ(found(ex, "Green").size(), 1);
        EXPECT_EQ(found(ex, "Jaggery").size(), 1);
        EXPECT_TRUE(found(ex, "Pods").isEmpty());
    });
}

// A file of an earlier version, whose stored triggers call the app's function, is upgraded
// at open: those triggers go, nothing is lost, and another program can write products.
TEST(SearchIndex, AnEarlierFormIsReplacedAtOpen) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([&](Executor& ex) {
        addProducts(ex, {"Basil Seeds", "Tamarind"});
        // The earlier form: no queue, the terms kept by stored triggers calling search_terms.
        ex.executeScript(
            "DROP TRIGGER trg_products_search_replace; DROP TRIGGER trg_products_search_insert; "
            "DROP TRIGGER trg_products_search_update; DROP TRIGGER trg_products_search_delete; "
            "DROP TABLE products_search_queue; "
            "CREATE TRIGGER trg_products_search_insert AFTER INSERT ON products BEGIN INSERT INTO products_terms "
            "(term, rank, name, id) SELECT t.value, 1, NEW.name, NEW.id FROM json_each(search_terms(NEW.name, "
            "NEW.name_ml)) t; END");
        addProducts(ex, {"Cardamom"});
    });
    shop.db().close().waitForFinished();
    shop.sync([&](Executor& ex) {
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM sqlite_master WHERE sql LIKE '%search_terms%'").toInt(), 0);
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM products").toInt(), 3);
        for (const char* name : {"Basil", "Tamarind", "Cardamom"}) EXPECT_EQ(found(ex, name).size(), 1) << name;
    });
    shop.db().close().waitForFinished();
    plainSqlite(shop.dbPath(), "INSERT INTO products (name, created_at, updated_at) VALUES ('Kokum', '', '')");
    shop.sync([&](Executor& ex) { EXPECT_EQ(found(ex, "Kokum").size(), 1); });
}

TEST(SearchIndex, IsMadeAgainAtOpenWhenMissingAlteredOrOutOfStep) {
    TempShop shop(TempShop::Start::emptyFolder);
    const QList<int> expected = {1, 1, 1, 1, 1, 0};
    shop.sync([&](Executor& ex) {
        // Made at open beside the numbered schema, and known as derived.
        QStringList made;
        for (const Row& r : ex.query("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"))
            if (SearchIndex::isDerived(r["name"].toText())) made << r["name"].toText();
        for (const QString& table : SearchIndex::tables()) EXPECT_TRUE(made.contains(table)) << table.toStdString();
        for (const char* other : {"trg_products_search_insert", "trg_products_search_update", "trg_products_search_delete",
                                  "trg_products_search_replace", "idx_products_search_order",
                                  "idx_products_search_category"})
            EXPECT_TRUE(made.contains(other)) << other;
        EXPECT_FALSE(SearchIndex::isDerived("products"));
        addProducts(ex, {"Abc", "Basil", "Tab"});
        EXPECT_EQ(counts(ex), expected);
    });
    const auto reopenAfter = [&](const char* what, const QString& sql) {
        shop.db().close().waitForFinished();
        {
            auto raw = Executor::open(shop.dbPath());  // another tool: no triggers of its own settings
            raw->executeScript(sql);
        }
        shop.sync([&](Executor& ex) {
            EXPECT_EQ(counts(ex), expected) << what;
            EXPECT_EQ(ex.scalar("PRAGMA user_version").toInt(), Schema::version) << what;
        });
    };
    reopenAfter("a table dropped", "DROP TABLE products_words");
    reopenAfter("an earlier form's table left", "CREATE TABLE search_numbers (n INTEGER PRIMARY KEY)");
    reopenAfter("a trigger dropped, then a row added and one removed",
                "DROP TRIGGER trg_products_search_insert; INSERT INTO products (name, created_at, updated_at) "
                "VALUES ('zz top', '', ''); DELETE FROM products WHERE name = 'zz top'");
    reopenAfter("a trigger stored in another form",
                "DROP TRIGGER trg_products_search_delete; CREATE TRIGGER trg_products_search_delete AFTER DELETE ON "
                "products BEGIN SELECT 1; END");
    reopenAfter("a replace without delete triggers",
                "INSERT OR REPLACE INTO products (id, name, created_at, updated_at) SELECT id, name, created_at, "
                "updated_at FROM products WHERE name = 'Tab'; DELETE FROM products_fts_docsize WHERE rowid = 3");
    // Up to date: nothing is made again and nothing is journaled.
    shop.sync([&](Executor& ex) {
        startSync(ex);
        EXPECT_EQ(journalOps(ex).size(), 0);
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM products_fts_docsize").toInt(), 3);
    });
}
