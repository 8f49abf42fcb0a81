/*
 * Checks that putting off the upkeep of the search tables changes nothing a search can see. One
 * fixed set of rows is seeded, one fixed script of writes runs over it, and the answers are
 * flattened into lines of text that compare as a whole. The first test does this twice, once with
 * the search triggers firing on the writes and once with a DeferredSearch that catches up in
 * finish(), and expects equal lines. The second throws out of the transaction, after finish() and
 * before it, and expects the state from before.
 */
#include "data/db/app_database.h"
#include "data/db/text_search.h"
#include "data/repositories/product_repository.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace deferred_search_test {

// Products, customers and bills of every kind the search covers.
void seed(Executor& ex) {
    // The sale_items rows name their bills as 1, 2 and 3, so this relies on empty tables handing
    // out ids in insertion order. The NULLs are deliberate cases: a product without a category,
    // one without a barcode, a bill without a customer and an item without serials.
    ex.executeScript(QStringLiteral(
        "INSERT INTO categories (id, name) VALUES (1, 'Spices'), (2, 'Grains');"
        "INSERT INTO products (name, barcode, category_id, is_favourite, created_at, updated_at) VALUES "
        "('Basil Seeds', '8900001', 1, 1, '', ''), ('Tamarind', '8900002', 1, 0, '', ''), "
        "('Old Rice', '8900003', 2, 0, '', ''), ('Jaggery', '8900004', NULL, 0, '', ''), "
        "('Ragi Flour', NULL, 2, 0, '', '');"
        "INSERT INTO customers (name, phone, created_at) VALUES ('Ravi Kumar', '9847011111', ''), "
        "('Meena', '9847022222', ''), ('Anil', '9847033333', '');"
        "INSERT INTO sales (bill_no, created_at, customer_name, customer_phone) VALUES "
        "('INV-1', '', 'Ravi Kumar', '9847011111'), ('INV-2', '', 'Meena', '9847022222'), "
        "('INV-3', '', NULL, NULL);"
        "INSERT INTO sale_items (sale_id, name, serials) VALUES (1, 'Phone', 'IMEI-1111'), (1, 'Case', NULL), "
        "(2, 'Charger', 'SN-2222'), (3, 'Cable', 'SN-3333');"));
}

// Adds, edits and deletes searchable rows the ways a pull does, one row per statement.
void writes(Executor& ex) {
    // The order matters, as later statements build on earlier ones. Tamarind is renamed twice, so
    // a catch-up has to remove the words of the first name and add those of the last, never having
    // indexed Tamarind Paste. Short Lived comes and goes and must leave no trace. SN-3333 moves
    // from bill 3 to bill 2 before bill 3 is deleted, so it must be found under bill 2. Ids 3 and
    // 5 in the replacing inserts are the seeded Anil and Ragi Flour.
    ex.executeScript(QStringLiteral(
        "INSERT INTO products (name, barcode, category_id, is_favourite, created_at, updated_at) "
        "VALUES ('Cardamom Pods', '8900005', 1, 0, '', '');"
        "UPDATE products SET name = 'Tamarind Paste' WHERE name = 'Tamarind';"
        "UPDATE products SET name = 'Tamarind Block' WHERE name = 'Tamarind Paste';"
        "DELETE FROM products WHERE name = 'Old Rice';"
        "UPDATE products SET is_active = 0 WHERE name = 'Jaggery';"
        "UPDATE products SET is_favourite = 1, category_id = 2 WHERE name = 'Ragi Flour';"
        "UPDATE products SET stock_qty = 5 WHERE name = 'Basil Seeds';"
        "INSERT INTO products (name, created_at, updated_at) VALUES ('Short Lived', '', '');"
        "DELETE FROM products WHERE name = 'Short Lived';"
        "INSERT INTO customers (name, phone, created_at) VALUES ('Lakshmi Stores', '9847044444', '');"
        "UPDATE customers SET name = 'Ravi K', phone = '9847099999' WHERE name = 'Ravi Kumar';"
        "DELETE FROM customers WHERE name = 'Meena';"
        "INSERT INTO sales (bill_no, created_at, customer_name, customer_phone) "
        "VALUES ('INV-4', '', 'Lakshmi Stores', '9847044444');"
        "INSERT INTO sale_items (sale_id, name, serials) VALUES (4, 'Laptop', 'SN-4444');"
        "UPDATE sales SET bill_no = 'INV-1A', customer_name = 'Ravi K' WHERE bill_no = 'INV-1';"
        "INSERT INTO sale_items (sale_id, name, serials) VALUES (1, 'Watch', 'SN-5555');"
        "DELETE FROM sale_items WHERE serials = 'SN-2222';"
        "UPDATE sale_items SET sale_id = 2 WHERE serials = 'SN-3333';"
        "DELETE FROM sales WHERE bill_no = 'INV-3';"
        // Writes whose own conflict handling reaches the triggers they fire.
        "DELETE FROM categories WHERE id = 1;"
        "INSERT OR REPLACE INTO customers (id, name, phone, created_at) VALUES (3, 'Anil Traders', '9847055555', '');"
        "INSERT OR REPLACE INTO products (id, name, barcode, created_at, updated_at) "
        "VALUES (5, 'Ragi Malt', '8900006', '', '');"));
}

// Texts such as SN- and INV-1A hold a hyphen, which MATCH would read as query syntax if it were
// passed bare.
QString phrase(const char* text) { return TextSearch::phrase(QString::fromUtf8(text)); }

// Everything the search answers over these rows: the bill and customer search tables
// whole, and the product search for texts of every length, by category and favourite,
// and the barcode lookups.
QStringList answers(Executor& ex) {
    // Each line starts with the table, text or code it answers for, so when two lists differ the
    // line itself tells which search went wrong.
    QStringList out;
    for (const char* table : {"sales_search", "customers_search"})
        for (const Row& r : ex.query(QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(table))) {
            QString line = QLatin1String(table);
            for (const auto& [name, value] : r) line += QLatin1Char('|') + value.toText();
            out << line;
        }
    // A text that matches nothing still adds its line, so a lost match shows as a changed line and
    // not as a shorter list.
    for (const char* text : {"Ravi", "Lakshmi", "9847099999", "SN-", "IMEI", "INV-1A", "Anil"})
        for (const char* table : {"sales_search", "customers_search"})
            out << QStringLiteral("%1 %2: %3")
                       .arg(QLatin1String(table), QLatin1String(text))
                       .arg(ex.scalar(QStringLiteral("SELECT group_concat(rowid) FROM %1 WHERE %1 MATCH ?").arg(table),
                                      {phrase(text)})
                                .toText());
    // 13 texts, 3 category choices and 2 favourite choices make 78 lines. Some texts belong to
    // names the writes take away, such as Paste and Short, and must find nothing afterwards.
    for (const char* text : {"a", "Ta", "ri", "Tamarind", "Block", "Paste", "Rice", "Jaggery", "Cardamom", "Short", "Malt", "Ragi", ""})
        for (const std::optional<qint64> category : {std::optional<qint64>(), std::optional<qint64>(1), std::optional<qint64>(2)})
            for (const bool favourites : {false, true}) {
                QStringList ids;
                // idsOf() takes no favourite filter, so it is applied here product by product.
                // countOf() filters by itself, and its number stands in brackets beside the ids,
                // which puts both paths into the comparison.
                for (const qint64 id : ProductRepository::idsOf(ex, category, QString::fromUtf8(text)))
                    if (!favourites || ProductRepository::byId(ex, id)->isFavourite) ids << QString::number(id);
                // Category 0 in the label means no category filter; the seeded categories are 1
                // and 2, so the labels stay distinct.
                out << QStringLiteral("products %1 %2 %3: %4 (%5)")
                           .arg(QLatin1String(text))
                           .arg(category.value_or(0))
                           .arg(favourites)
                           .arg(ids.join(QLatin1Char(',')))
                           .arg(ProductRepository::countOf(ex, category, favourites, QString::fromUtf8(text)));
            }
    for (const char* code : {"8900001", "8900002", "8900003", "8900004", "8900005", "8900006"}) {
        const std::optional<Product> p = ProductRepository::byBarcode(ex, QString::fromLatin1(code));
        out << QStringLiteral("barcode %1: %2").arg(QLatin1String(code), p ? p->name : QStringLiteral("-"));
    }
    return out;
}

// Takes the full CREATE text and not just the names, so a trigger put back with another body
// counts as a difference. Sorting by name is needed because dropping and recreating triggers can
// change their order in the schema table.
QStringList storedTriggers(Executor& ex) {
    QStringList out;
    for (const Row& r : ex.query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name")))
        out << r["name"].toText() + QLatin1Char(' ') + r["sql"].toText();
    return out;
}

}  // namespace deferred_search_test

using namespace deferred_search_test;

// The same writes with the search triggers in place and with the upkeep put off give the
// same answers, and the file keeps the same triggers; a write after finish() is kept up as
// usual.
TEST(DeferredSearch, FindsAfterwardsWhatTheTriggersWouldHaveKept) {
    // Each call gets a shop of its own from an empty folder, so the two runs hand out the same ids
    // and differ in nothing but how the search is kept up.
    const auto run = [](bool deferred) {
        TempShop shop(TempShop::Start::emptyFolder);
        return shop.sync([&](Executor& ex) {
            seed(ex);
            const QStringList before = storedTriggers(ex);
            ex.transaction([&](Executor& tx) {
                if (deferred) {
                    DeferredSearch search(tx);
                    // Proves that the upkeep really is off. Were the trigger still there, both
                    // runs would take the same path and their equal answers would show nothing.
                    EXPECT_FALSE(storedTriggers(tx).join('\n').contains("trg_sales_search_insert"));
                    writes(tx);
                    search.finish();
                } else {
                    writes(tx);
                }
                // Still inside the transaction but after finish(), so in the deferred run these
                // two rows are found only if the triggers are already back. The customer shows up
                // in the dump of customers_search, the product under the text Cardamom.
                tx.execute(QStringLiteral("INSERT INTO customers (name, phone, created_at) VALUES ('After Finish', '1', '')"));
                tx.execute(QStringLiteral("INSERT INTO products (name, created_at, updated_at) VALUES ('Cardamom Dust', '', '')"));
            });
            EXPECT_EQ(storedTriggers(ex), before);
            // The contentless product tables hold no copy: a wrong delete would show here.
            ex.execute(QStringLiteral("INSERT INTO products_fts(products_fts) VALUES ('integrity-check')"));
            // This insert is a command to the search table and adds no row; the statement fails if
            // the index does not hold together, and the exception then fails the test.
            ex.execute(QStringLiteral("INSERT INTO products_words(products_words) VALUES ('integrity-check')"));
            ex.execute(QStringLiteral("INSERT INTO sales_search(sales_search) VALUES ('integrity-check')"));
            return answers(ex);
        });
    };
    const QStringList kept = run(false);
    const QStringList deferred = run(true);
    EXPECT_EQ(deferred, kept);
    // The answers do reach the changed rows.
    EXPECT_TRUE(kept.contains("barcode 8900003: -"));
    // Fixed expectations are needed beside the comparison, since two runs that both missed a
    // change would still be equal. This product exists only through the writes.
    EXPECT_TRUE(kept.contains("barcode 8900005: Cardamom Pods"));
    // Ravi Kumar was the first customer seeded, so has id 1, and the writes gave him this phone
    // number.
    EXPECT_TRUE(kept.contains("customers_search 9847099999: 1"));
}

// A transaction that fails after putting the upkeep off leaves the search and its triggers
// as they were, and the next write is found again.
TEST(DeferredSearch, ARollbackLeavesTheSearchAsItWas) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([&](Executor& ex) {
        seed(ex);
        const QStringList before = answers(ex);
        const QStringList triggersBefore = storedTriggers(ex);
        const auto temporary = [&] {
            // Temporary tables and triggers are listed apart from sqlite_master, so
            // storedTriggers() would not notice any left behind.
            return ex.scalar(QStringLiteral("SELECT group_concat(name) FROM sqlite_temp_master")).toText();
        };
        const QString temporaryBefore = temporary();
        // The first failure comes when the upkeep is already caught up, the second while it is
        // still put off and the DeferredSearch is destroyed by the exception. The second also
        // starts from whatever the first left.
        EXPECT_THROW(ex.transaction([&](Executor& tx) {
            DeferredSearch search(tx);
            writes(tx);
            search.finish();
            throw std::runtime_error("the pull failed");
        }),
                     std::runtime_error);
        EXPECT_THROW(ex.transaction([&](Executor& tx) {
            DeferredSearch search(tx);
            writes(tx);
            throw std::runtime_error("the pull failed before catching up");
        }),
                     std::runtime_error);
        EXPECT_EQ(answers(ex), before);
        EXPECT_EQ(storedTriggers(ex), triggersBefore);
        EXPECT_EQ(temporary(), temporaryBefore);
        ex.execute(QStringLiteral("INSERT INTO products (name, created_at, updated_at) VALUES ('Cardamom Pods', '', '')"));
        // Both failed transactions had inserted a product of this name, so exactly 1 shows that
        // neither copy survived in the index and that the new row was indexed.
        EXPECT_EQ(ProductRepository::countOf(ex, std::nullopt, false, QStringLiteral("Cardamom")), 1);
    });
}
