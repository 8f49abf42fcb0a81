#include "data/db/app_database.h"
#include "data/db/schema.h"
#include "data/db/search_index.h"
#include "data/repositories/product_repository.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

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

}  // namespace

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
                                  "idx_products_search_order", "idx_products_search_category"})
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
