/*
 * Pins down the database schema and its upgrades. The constants spell out the expected tables,
 * columns, indexes and triggers in SchemaProbe's line format, and the first tests compare a newly
 * made file with them. Further tests insert rows to exercise uid triggers, unique keys and foreign
 * key actions. The upgrade tests write a file at an older version first and then call shop.sync,
 * whose open must bring it up to date before the lambda looks at it.
 */
#include "data/db/app_database.h"
#include "data/db/schema.h"
#include "schema_probe.h"
#include "support/legacy_marks.h"
#include "support/temp_shop.h"
#include "utils/json_read.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace SchemaProbe;

// Tables whose rows carry a uid. Each needs a uid column, a unique index idx_<table>_uid and a
// trigger trg_<table>_uid, and the tests build those names from this list. Line tables such as
// sale_items have no uid and stay out.
const QStringList kSynced = {"categories",     "products",  "customers",        "sales",
                             "credit_entries", "suppliers", "purchases",        "supplier_entries",
                             "returns",        "purchase_returns", "stock_batches", "expenses",
                             "loyalty_entries"};

// Every table of a current file with its columns in file order.
const QList<std::pair<QString, QStringList>> kTables = {
    {"meta", {"key TEXT pk", "value TEXT"}},
    {"categories",
     {"id INTEGER pk", "name TEXT nn", "sort_order INTEGER nn =0", "uid TEXT", "ver INTEGER nn =0",
      "ver_dev TEXT nn =''", "deleted INTEGER nn =0"}},
    {"products",
     {"id INTEGER pk", "name TEXT nn", "price REAL nn =0", "cost REAL", "unit TEXT nn ='pc'",
      "category_id INTEGER fk categories(id) SET NULL", "barcode TEXT", "gst_rate REAL nn =0", "hsn TEXT",
      "stock_qty REAL", "track_stock INTEGER nn =0", "is_active INTEGER nn =1", "is_favourite INTEGER nn =0",
      "created_at TEXT nn", "updated_at TEXT nn", "image_path TEXT", "uid TEXT", "ver INTEGER nn =0",
      "ver_dev TEXT nn =''", "wholesale_price REAL", "special_price REAL", "wholesale_min_qty REAL", "name_ml TEXT",
      "scale_code TEXT", "track_expiry INTEGER nn =0", "parent_id INTEGER", "variant TEXT",
      "track_serial INTEGER nn =0", "no_gst INTEGER nn =0"}},
    {"customers",
     {"id INTEGER pk", "name TEXT nn", "phone TEXT nn =''", "address TEXT", "notes TEXT", "created_at TEXT nn",
      "uid TEXT", "ver INTEGER nn =0", "ver_dev TEXT nn =''", "price_list TEXT nn ='retail'", "gstin TEXT",
      "deleted INTEGER nn =0"}},
    {"sales",
     {"id INTEGER pk", "bill_no TEXT nn", "created_at TEXT nn", "customer_id INTEGER fk customers(id) SET NULL",
      "customer_name TEXT", "customer_phone TEXT", "subtotal REAL nn =0", "discount REAL nn =0",
      "taxable_amount REAL nn =0", "tax_cgst REAL nn =0", "tax_sgst REAL nn =0", "round_off REAL nn =0",
      "total REAL nn =0", "paid_amount REAL nn =0", "payment_method TEXT nn ='cash'", "cash_amount REAL nn =0",
      "upi_amount REAL nn =0", "status TEXT nn ='completed'", "note TEXT", "gst_applied INTEGER nn =0",
      "prices_include_tax INTEGER nn =1", "items_count INTEGER nn =0", "uid TEXT", "device_id TEXT",
      "price_list TEXT nn ='retail'", "staff TEXT", "exchange_credit REAL nn =0", "exchange_ref TEXT",
      "customer_gstin TEXT", "table_label TEXT", "points_earned REAL nn =0", "points_used REAL nn =0",
      "edited_at TEXT", "replaced_by TEXT"}},
    {"sale_items",
     {"id INTEGER pk", "sale_id INTEGER nn fk sales(id) CASCADE", "product_id INTEGER fk products(id) SET NULL",
      "name TEXT nn", "unit_price REAL nn =0", "qty REAL nn =1", "unit TEXT nn ='pc'", "gst_rate REAL nn =0",
      "line_total REAL nn =0", "is_open_item INTEGER nn =0", "stock_delta REAL", "name_ml TEXT", "cost REAL",
      "serials TEXT"}},
    {"credit_entries",
     {"id INTEGER pk", "customer_id INTEGER nn fk customers(id) CASCADE", "sale_id INTEGER fk sales(id) SET NULL",
      "type TEXT nn", "amount REAL nn =0", "note TEXT", "created_at TEXT nn", "uid TEXT"}},
    {"sync_ops", {"seq INTEGER pk", "clock INTEGER nn", "type TEXT nn", "payload TEXT nn", "at TEXT nn"}},
    {"suppliers",
     {"id INTEGER pk", "uid TEXT", "name TEXT nn", "phone TEXT nn =''", "gstin TEXT", "address TEXT", "notes TEXT",
      "created_at TEXT nn", "ver INTEGER nn =0", "ver_dev TEXT nn =''", "deleted INTEGER nn =0"}},
    {"purchases",
     {"id INTEGER pk", "uid TEXT", "supplier_id INTEGER fk suppliers(id) SET NULL", "supplier_name TEXT",
      "bill_no TEXT nn =''", "bill_date TEXT nn", "created_at TEXT nn", "subtotal REAL nn =0", "tax REAL nn =0",
      "total REAL nn =0", "paid_amount REAL nn =0", "payment_method TEXT nn ='cash'", "note TEXT",
      "status TEXT nn ='completed'", "items_count INTEGER nn =0", "device_id TEXT"}},
    {"purchase_items",
     {"id INTEGER pk", "purchase_id INTEGER nn fk purchases(id) CASCADE",
      "product_id INTEGER fk products(id) SET NULL", "name TEXT nn", "qty REAL nn =1", "unit TEXT nn ='pc'",
      "cost REAL nn =0", "gst_rate REAL nn =0", "line_total REAL nn =0", "stock_delta REAL nn =0"}},
    {"supplier_entries",
     {"id INTEGER pk", "uid TEXT", "supplier_id INTEGER nn fk suppliers(id) CASCADE",
      "purchase_id INTEGER fk purchases(id) SET NULL", "type TEXT nn", "amount REAL nn =0", "note TEXT",
      "created_at TEXT nn"}},
    {"returns",
     {"id INTEGER pk", "uid TEXT", "return_no TEXT nn", "sale_id INTEGER fk sales(id) SET NULL", "bill_no TEXT",
      "customer_id INTEGER fk customers(id) SET NULL", "customer_name TEXT", "created_at TEXT nn",
      "subtotal REAL nn =0", "discount REAL nn =0", "taxable_amount REAL nn =0", "tax_cgst REAL nn =0",
      "tax_sgst REAL nn =0", "round_off REAL nn =0", "total REAL nn =0", "refund_method TEXT nn ='cash'",
      "reason TEXT", "gst_applied INTEGER nn =0", "prices_include_tax INTEGER nn =1", "status TEXT nn ='completed'",
      "items_count INTEGER nn =0", "exchange_sale_id INTEGER fk sales(id) SET NULL", "staff TEXT",
      "device_id TEXT"}},
    {"return_items",
     {"id INTEGER pk", "return_id INTEGER nn fk returns(id) CASCADE", "sale_line INTEGER",
      "product_id INTEGER fk products(id) SET NULL", "name TEXT nn", "name_ml TEXT", "unit_price REAL nn =0",
      "qty REAL nn =1", "unit TEXT nn ='pc'", "gst_rate REAL nn =0", "line_total REAL nn =0",
      "stock_delta REAL nn =0"}},
    {"purchase_returns",
     {"id INTEGER pk", "uid TEXT", "return_no TEXT nn", "purchase_id INTEGER fk purchases(id) SET NULL",
      "purchase_bill_no TEXT", "supplier_id INTEGER fk suppliers(id) SET NULL", "supplier_name TEXT",
      "created_at TEXT nn", "total REAL nn =0", "settle TEXT nn ='account'", "reason TEXT",
      "status TEXT nn ='completed'", "items_count INTEGER nn =0", "staff TEXT", "device_id TEXT"}},
    {"purchase_return_items",
     {"id INTEGER pk", "purchase_return_id INTEGER nn fk purchase_returns(id) CASCADE", "purchase_line INTEGER",
      "product_id INTEGER fk products(id) SET NULL", "name TEXT nn", "qty REAL nn =1", "unit TEXT nn ='pc'",
      "cost REAL nn =0", "line_total REAL nn =0", "stock_delta REAL nn =0"}},
    {"stock_batches",
     {"id INTEGER pk", "uid TEXT", "product_id INTEGER nn fk products(id) CASCADE", "batch_no TEXT", "expiry TEXT",
      "qty REAL nn =0", "received_at TEXT nn", "purchase_id INTEGER fk purchases(id) SET NULL",
      "status TEXT nn ='open'", "note TEXT", "created_at TEXT nn", "ver INTEGER nn =0", "ver_dev TEXT nn =''"}},
    {"table_orders",
     {"id INTEGER pk", "table_key TEXT nn", "label TEXT nn", "lines TEXT nn ='[]'", "note TEXT",
      "kot_count INTEGER nn =0", "created_at TEXT nn", "updated_at TEXT nn"}},
    {"wa_outbox",
     {"id INTEGER pk", "msg_key TEXT nn", "kind TEXT nn", "to_phone TEXT nn", "name TEXT", "payload TEXT nn",
      "status TEXT nn ='waiting'", "tries INTEGER nn =0", "error TEXT", "created_at TEXT nn", "sent_at TEXT"}},
    {"expenses",
     {"id INTEGER pk", "uid TEXT", "spent_on TEXT nn", "category TEXT nn", "amount REAL nn =0",
      "method TEXT nn ='cash'", "note TEXT", "staff TEXT", "status TEXT nn ='active'", "created_at TEXT nn",
      "ver INTEGER nn =0", "ver_dev TEXT nn =''"}},
    {"loyalty_entries",
     {"id INTEGER pk", "uid TEXT", "customer_id INTEGER nn fk customers(id) CASCADE",
      "sale_id INTEGER fk sales(id) SET NULL", "kind TEXT nn", "points REAL nn =0", "note TEXT", "created_at TEXT nn",
      "ver INTEGER nn =0", "ver_dev TEXT nn =''"}},
};

// Indexes besides the uid indexes.
const QStringList kIndexes = {
    "idx_products_name on products(name)",
    "idx_products_barcode on products(barcode)",
    "idx_customers_phone on customers(phone)",
    "idx_sales_created on sales(created_at)",
    "idx_sales_customer on sales(customer_id)",
    "idx_sales_bill on sales(bill_no)",
    "idx_sale_items_sale on sale_items(sale_id)",
    "idx_sale_items_product on sale_items(product_id)",
    "idx_credit_customer on credit_entries(customer_id, created_at)",
    "idx_purchases_date on purchases(bill_date)",
    "idx_purchases_supplier on purchases(supplier_id)",
    "idx_purchase_items_purchase on purchase_items(purchase_id)",
    "idx_supplier_entries on supplier_entries(supplier_id, created_at)",
    "idx_returns_created on returns(created_at)",
    "idx_returns_sale on returns(sale_id)",
    "idx_return_items_return on return_items(return_id)",
    "idx_purchase_returns_purchase on purchase_returns(purchase_id)",
    "idx_purchase_return_items on purchase_return_items(purchase_return_id)",
    "idx_batches_product on stock_batches(product_id)",
    "idx_batches_expiry on stock_batches(expiry)",
    "idx_table_orders_key on table_orders(table_key) unique",
    "idx_wa_outbox_key on wa_outbox(msg_key) unique",
    "idx_wa_outbox_status on wa_outbox(status, id)",
    "idx_expenses_on on expenses(spent_on)",
    "idx_loyalty_customer on loyalty_entries(customer_id)",
    "idx_products_parent on products(parent_id)",
    "idx_products_list on products(is_active, parent_id, is_favourite DESC, name NOCASE)",
    "idx_products_category on products(category_id, is_active, parent_id, is_favourite DESC, name NOCASE)",
    "idx_customers_name on customers(name NOCASE)",
    "idx_credit_sale on credit_entries(sale_id)",
    "idx_return_items_product on return_items(product_id)",
    "idx_purchase_items_product on purchase_items(product_id)",
    "idx_sales_customer_created on sales(customer_id, created_at)",
    "idx_products_scale_code on products(scale_code) partial",
};

// Sync's own bookkeeping, keyed by what it remembers (no row ids, no AUTOINCREMENT).
const QList<std::pair<QString, QStringList>> kKeyedTables = {
    {"sync_archived", {"uid  nn pk"}},
    {"sync_archived_points", {"bill  nn pk", "customer INTEGER nn", "points  nn", "cutoff INTEGER nn"}},
    {"sync_gone", {"uid  nn pk", "tbl TEXT nn pk", "clock INTEGER nn", "device TEXT nn", "reset INTEGER nn"}},
    {"sync_cancellations", {"uid  nn pk", "clock INTEGER nn", "device TEXT nn", "replaced_by ", "dead INTEGER nn"}},
    {"sync_kept_moves", {"bill  nn pk", "seq INTEGER nn pk", "product  nn", "delta  nn"}},
};

// Derived data made at open, outside the numbered steps: each customer's khata sums, each
// supplier's balance and the indexes of the large list queries.
const QList<std::pair<QString, QStringList>> kDerivedTables = {
    {"customer_khata", {"customer_id INTEGER pk", "balance  nn", "last_activity "}},
    {"supplier_balances", {"supplier_id INTEGER pk", "balance  nn"}},
};
// Added to kIndexes when the full index list is compared. The last one ends in amount, so a sum of
// amounts by type and date can be answered from the index without reading the table.
const QStringList kDerivedIndexes = {
    "idx_customer_khata_balance on customer_khata(balance)",
    "idx_customers_list on customers(name NOCASE, id, phone, address, notes, price_list, gstin, created_at, deleted)",
    "idx_credit_type_created on credit_entries(type, created_at, amount)",
};
// Most of these follow changes to the entry tables, but one sits on customers and one on
// suppliers, to react when the owner of the entries is deleted. The order here is free, as the
// test sorts before comparing.
const QStringList kDerivedTriggers = {
    "trg_khata_append on credit_entries", "trg_khata_insert on credit_entries", "trg_khata_delete on credit_entries",
    "trg_khata_update on credit_entries", "trg_khata_customer_delete on customers",
    "trg_supplier_balance_insert on supplier_entries", "trg_supplier_balance_delete on supplier_entries",
    "trg_supplier_balance_update on supplier_entries", "trg_supplier_balance_supplier_delete on suppliers",
};

// A table name cannot be bound as a parameter, so it is written into the SQL text, while the id is
// bound.
QString uidOf(Executor& ex, const QString& table, qint64 id) {
    return ex.scalar(QStringLiteral("SELECT uid FROM %1 WHERE id = ?").arg(table), {id}).toText();
}

// A generated uid is exactly 32 lowercase hex digits, the text form of 16 bytes. Uppercase digits
// or dashes do not match.
bool isUid(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{32}$"));
    return re.match(s).hasMatch();
}

// The fixed rowid order lets the upgrade test pair the rows before and after by their position in
// the list.
Rows allRows(Executor& ex, const QString& table) {
    return ex.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(table));
}

// A file at an older version, as that version of the app left it.
void writeOldFile(const QString& path, int version, const std::function<void(Executor&)>& fill) {
    // This must run before the first shop.sync on the same path, so that the shop opens an
    // existing old file instead of making a new one.
    auto ex = Executor::open(path);
    ex->execute("PRAGMA foreign_keys = ON");
    // createAll lays down the version 1 tables and migrate then applies the steps up to the wanted
    // version. For version 1 the range is 1 to 1, so the base tables stay as they are.
    Schema::createAll(*ex);
    Schema::migrate(*ex, 1, version);
    // The number is written into the file so that the next open knows which steps are still to
    // run.
    ex->execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
    // All rows are written in one transaction, so an exception in fill does not leave some of them
    // behind.
    ex->transaction([&](Executor& tx) { fill(tx); });
}

}  // namespace

TEST(Schema, FreshFileHasEveryTableWithItsColumnsInOrder) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([](Executor& ex) {
        EXPECT_EQ(ex.scalar("PRAGMA user_version").toInt(), Schema::version);
        QStringList expectedTables;
        // The column lists are compared as whole lists, so a missing, extra or moved column fails,
        // as does a changed type, default or foreign key action.
        for (const auto& [table, cols] : kTables) {
            expectedTables << table;
            EXPECT_EQ(columns(ex, table), cols) << table.toStdString();
            // Keys are never reused after deletes.
            if (table != "meta") {
                // table_info does not report AUTOINCREMENT, so the stored CREATE TABLE text is
                // searched for it. The meta table is left out because its key is TEXT, and SQLite
                // allows the keyword only on an INTEGER PRIMARY KEY.
                EXPECT_TRUE(ex.scalar("SELECT sql FROM sqlite_master WHERE name = ?", {table})
                                .toText()
                                .contains("AUTOINCREMENT"))
                    << table.toStdString();
            }
        }
        // These tables join the name list as well, but they are not asked for AUTOINCREMENT, since
        // they are keyed by uid or bill and not by a row number.
        for (const auto& [table, cols] : kKeyedTables) {
            expectedTables << table;
            EXPECT_EQ(columns(ex, table), cols) << table.toStdString();
        }
        for (const auto& [table, cols] : kDerivedTables) {
            expectedTables << table;
            EXPECT_EQ(columns(ex, table), cols) << table.toStdString();
        }
        // tables() returns names in sorted order, so the expected names are sorted too. Comparing
        // the complete lists also catches a table that was added to the schema but not to the
        // constants above.
        expectedTables.sort();
        EXPECT_EQ(tables(ex), expectedTables);
        // String defaults are SQL string literals, never identifiers in double quotes.
        EXPECT_EQ(ex.scalar("SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%DEFAULT \"%'").toInt(), 0);
    });
}

TEST(Schema, FreshFileHasTheIndexesAndUidTriggers) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([](Executor& ex) {
        // The expectation is put together from the fixed lists and one uid index and one uid
        // trigger for each synced table. For "products" the loop adds "idx_products_uid on
        // products(uid) unique" and "trg_products_uid on products".
        QStringList expectedIndexes = kIndexes + kDerivedIndexes;
        QStringList expectedTriggers = kDerivedTriggers;
        for (const QString& t : kSynced) {
            expectedIndexes << QStringLiteral("idx_%1_uid on %1(uid) unique").arg(t);
            expectedTriggers << QStringLiteral("trg_%1_uid on %1").arg(t);
        }
        // Both probes return sorted lists, while the loop appended the uid names at the end, so
        // the expected lists are sorted before the comparison.
        expectedIndexes.sort();
        expectedTriggers.sort();
        EXPECT_EQ(indexes(ex), expectedIndexes);
        EXPECT_EQ(triggers(ex), expectedTriggers);
    });
}

TEST(Schema, UidTriggerFillsMissingUidsAndKeepsGivenOnes) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([](Executor& ex) {
        for (const QString& t : kSynced) {
            SCOPED_TRACE(t.toStdString());
            // The uid column is nullable, so insertMinimal leaves it out and the trigger has to
            // supply it. Two rows are needed to show that it makes a new value for each and not a
            // constant.
            const qint64 a = insertMinimal(ex, t);
            const qint64 b = insertMinimal(ex, t);
            EXPECT_TRUE(isUid(uidOf(ex, t, a))) << uidOf(ex, t, a).toStdString();
            EXPECT_NE(uidOf(ex, t, a), uidOf(ex, t, b));

            // The given value is deliberately not in the generated form, so the trigger must go by
            // whether a uid is present and not by how it looks.
            const qint64 given = insertMinimal(ex, t, {{"uid", "given-uid"}});
            EXPECT_EQ(uidOf(ex, t, given), "given-uid");
            // The unique uid index refuses the second use. Each table has its own index, so the
            // same text can be used again in the next round of the loop.
            EXPECT_THROW(insertMinimal(ex, t, {{"uid", "given-uid"}}), SqlError);
        }
    });
}

TEST(Schema, DeviceLocalKeysAreUnique) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([](Executor& ex) {
        for (const auto& [table, key] : QList<std::pair<QString, QString>>{{"table_orders", "table_key"},
                                                                           {"wa_outbox", "msg_key"}}) {
            // The keys are given because insertMinimal fills a required TEXT column with the
            // column's own name: two rows left to it would both get "table_key" and clash at once.
            insertMinimal(ex, table, {{key, "k1"}});
            insertMinimal(ex, table, {{key, "k2"}});
            EXPECT_THROW(insertMinimal(ex, table, {{key, "k1"}}), SqlError) << table.toStdString();
            // The refused insert must leave no row behind, so only k1 and k2 are counted.
            EXPECT_EQ(ex.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 2);
        }
    });
}

TEST(Schema, ForeignKeysAreEnforced) {
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([](Executor& ex) {
        // No sale exists in the new file, so 999 names no parent. Because the value is given,
        // insertMinimal does not make a parent for that column, and SQLite must reject the row.
        EXPECT_THROW(insertMinimal(ex, "sale_items", {{"sale_id", 999}}), SqlError);
        // category_id may be NULL, but a value that is set is still checked.
        EXPECT_THROW(insertMinimal(ex, "products", {{"category_id", 999}}), SqlError);
        // parent_id of a variant and the returned line ids carry no foreign key.
        EXPECT_NO_THROW(insertMinimal(ex, "products", {{"parent_id", 999}}));
        // The required return_id gets a freshly made parent, so the only reference to nothing in
        // this row is sale_line.
        EXPECT_NO_THROW(insertMinimal(ex, "return_items", {{"sale_line", 999}}));
    });
}

TEST(Schema, DeletingAParentCascadesOrClearsItsReferences) {
    // One parent table, one child table and the child column that refers to it. In the rows below,
    // deletes is true exactly where that column is NOT NULL, since such a column could not be
    // cleared.
    struct Case {
        QString parent, child, column;
        bool deletes;  // else the child row stays with the column NULL
    };
    // There is one row for each foreign key in kTables, with returns listed twice under sales
    // because it refers to a sale through two columns. Nothing checks that this list is complete,
    // so a new foreign key needs its own row here.
    const QList<Case> cases = {
        {"customers", "credit_entries", "customer_id", true},
        {"customers", "loyalty_entries", "customer_id", true},
        {"customers", "sales", "customer_id", false},
        {"customers", "returns", "customer_id", false},
        {"categories", "products", "category_id", false},
        {"products", "sale_items", "product_id", false},
        {"products", "purchase_items", "product_id", false},
        {"products", "return_items", "product_id", false},
        {"products", "purchase_return_items", "product_id", false},
        {"products", "stock_batches", "product_id", true},
        {"suppliers", "supplier_entries", "supplier_id", true},
        {"suppliers", "purchases", "supplier_id", false},
        {"suppliers", "purchase_returns", "supplier_id", false},
        {"purchases", "purchase_items", "purchase_id", true},
        {"purchases", "supplier_entries", "purchase_id", false},
        {"purchases", "stock_batches", "purchase_id", false},
        {"purchases", "purchase_returns", "purchase_id", false},
        {"sales", "sale_items", "sale_id", true},
        {"sales", "credit_entries", "sale_id", false},
        {"sales", "loyalty_entries", "sale_id", false},
        {"sales", "returns", "sale_id", false},
        {"sales", "returns", "exchange_sale_id", false},
        {"returns", "return_items", "return_id", true},
        {"purchase_returns", "purchase_return_items", "purchase_return_id", true},
    };
    TempShop shop(TempShop::Start::emptyFolder);
    shop.sync([&](Executor& ex) {
        for (const Case& c : cases) {
            SCOPED_TRACE((c.parent + " -> " + c.child + "." + c.column).toStdString());
            // Two parents with one child each: the first pair shows what the delete does, the
            // second that it touches nothing else. Rows from earlier cases stay in the file, so
            // everything is found by the ids returned here.
            const qint64 parent = insertMinimal(ex, c.parent);
            const qint64 other = insertMinimal(ex, c.parent);
            const qint64 child = insertMinimal(ex, c.child, {{c.column, parent}});
            const qint64 sibling = insertMinimal(ex, c.child, {{c.column, other}});
            const QString select = QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(c.child);
            // The child is read before the delete, while it still exists, and the copy gets its
            // reference cleared. Comparing whole rows then shows whether any other column changed.
            // In cases where the child is deleted, this copy goes unused.
            Row expected = *ex.queryFirst(select, {child});
            expected.set(c.column, {});
            ex.remove(c.parent, "id = ?", {parent});

            const auto row = ex.queryFirst(select, {child});
            if (c.deletes)
                EXPECT_FALSE(row.has_value());
            else
                EXPECT_EQ(row, expected);  // only the reference is cleared
            // The sibling belongs to the other parent, so it must still be there with its
            // reference unchanged.
            const SqlValue untouched =
                ex.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(c.column, c.child), {sibling});
            EXPECT_EQ(untouched.toInt(), other);
        }
    });
}

TEST(Schema, OlderFilesUpgradeToTheFreshSchemaKeepingTheirRows) {
    TempShop fresh(TempShop::Start::emptyFolder);
    // The dump ends with the user_version line, so comparing against it later also checks that an
    // upgraded file carries the current version number.
    const QStringList freshSchema = fresh.sync([](Executor& ex) { return dump(ex); });

    // Columns added after the base tables, with what rows that predate them read.
    struct Added {
        // since is the version whose step adds the column, and value is what a row written before
        // that step reads afterwards. An empty value means NULL. The list does not name every
        // added column, but the schema comparison covers the presence of the rest.
        QString table, column;
        int since;
        SqlValue value;
    };
    const QList<Added> added = {
        {"products", "image_path", 2, {}},        {"categories", "ver", 3, 0},
        {"categories", "ver_dev", 3, ""},         {"products", "ver", 3, 0},
        {"products", "ver_dev", 3, ""},           {"customers", "ver", 3, 0},
        {"sales", "device_id", 3, {}},            {"sale_items", "stock_delta", 3, {}},
        {"products", "wholesale_price", 4, {}},   {"products", "special_price", 4, {}},
        {"customers", "price_list", 4, "retail"}, {"sales", "price_list", 4, "retail"},
        {"sales", "staff", 4, {}},                {"sales", "exchange_credit", 5, 0.0},
        {"sales", "exchange_ref", 5, {}},         {"products", "track_expiry", 6, 0},
        {"customers", "gstin", 6, {}},            {"sales", "customer_gstin", 6, {}},
        {"sales", "table_label", 6, {}},          {"products", "parent_id", 8, {}},
        {"products", "track_serial", 8, 0},       {"sale_items", "cost", 8, {}},
        {"sales", "points_earned", 8, 0.0},       {"sales", "points_used", 8, 0.0},
        {"sales", "edited_at", 9, {}},            {"sales", "replaced_by", 9, {}},
        {"products", "no_gst", 15, 0},
    };

    // Each round writes its own file and upgrades it to the current version in one open, so each
    // run passes through all the steps between, from 1 as well as from 10.
    for (int version = 1; version <= 10; ++version) {
        SCOPED_TRACE("from version " + std::to_string(version));
        TempShop shop(TempShop::Start::emptyFolder);
        // Filled inside the callback while the file is still old, and read again after the
        // upgrade.
        QHash<QString, Rows> before;
        writeOldFile(shop.dbPath(), version, [&](Executor& ex) {
            // Base rows with every original column set, then one row in every other table.
            ex.execute("INSERT INTO categories (name, sort_order) VALUES ('Grocery', 3)");
            // Only columns of the base tables are named, so the same statements work for each
            // version in the loop. Several values differ from the defaults, such as unit 'kg',
            // track_stock 1 and is_active 0, so an upgrade that fell back to defaults would show.
            // The category_id 1 relies on the category above being the first row of a new table.
            ex.execute("INSERT INTO products (name, price, cost, unit, category_id, barcode, gst_rate, hsn, "
                       "stock_qty, track_stock, is_active, is_favourite, created_at, updated_at) VALUES "
                       "('Rice 1kg', 62.5, 50, 'kg', 1, '8901', 5, '1006', 12.5, 1, 0, 1, "
                       "'2024-01-02T10:00:00.000', '2024-01-03T10:00:00.000')");
            ex.execute("INSERT INTO customers (name, phone, address, notes, created_at) VALUES "
                       "('Anu', '9876543210', 'Main Rd', 'regular', '2024-01-02T10:00:00.000')");
            // The amounts agree with each other: 125 less 5 discount is 120; 114.29 + 2.86 + 2.86
            // is 120.01, and the round-off of -0.01 brings it to 120. The payment is 60 + 40 =
            // 100.
            ex.execute("INSERT INTO sales (bill_no, created_at, customer_id, customer_name, customer_phone, subtotal, "
                       "discount, taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, payment_method, "
                       "cash_amount, upi_amount, status, note, gst_applied, prices_include_tax, items_count) VALUES "
                       "('B-7', '2024-01-04T09:05:00.000', 1, 'Anu', '9876543210', 125, 5, 114.29, 2.86, 2.86, "
                       "-0.01, 120, 100, 'split', 60, 40, 'completed', 'n', 1, 1, 2)");
            // The line total is 2 x 62.5 = 125, the subtotal of the sale. Both ids rely on the
            // sale and the product being the first rows of their tables.
            ex.execute("INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, unit, gst_rate, "
                       "line_total, is_open_item) VALUES (1, 1, 'Rice 1kg', 62.5, 2, 'kg', 5, 125, 0)");
            // The 20 is what the sale leaves unpaid, 120 - 100.
            ex.execute("INSERT INTO credit_entries (customer_id, sale_id, type, amount, note, created_at) VALUES "
                       "(1, 1, 'sale', 20, 'due', '2024-01-04T09:05:00.000')");
            // A second customer with only the required columns set, so the upgrade also meets rows
            // that hold NULLs and defaults.
            ex.execute("INSERT INTO customers (name, created_at) VALUES ('Babu', '2024-01-05T10:00:00.000')");
            // The table list comes from the file itself, so each version gets rows in just the
            // tables it has. Required parents are inserted on the way, which is why some tables
            // end up with more than one extra row.
            for (const QString& t : tables(ex))
                if (t != "meta") insertMinimal(ex, t);
            AppDatabase::setMeta(ex, "bill_seq", "7");
            // The snapshot comes last so that it includes the parent rows made by insertMinimal
            // and the meta key.
            for (const QString& t : tables(ex)) before.insert(t, allRows(ex, t));
        });

        shop.sync([&](Executor& ex) {
            // An upgraded file must match a new one down to the stored SQL text, so a step that
            // adds a column has to leave the same table definition that a new file gets.
            EXPECT_EQ(dump(ex), freshSchema);
            // Only tables and columns that the old file had are compared, so new ones cannot fail
            // here. The row counts must match too, which means that the upgrade may neither drop
            // rows from these tables nor add any, meta included.
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                const Rows after = allRows(ex, it.key());
                // ASSERT leaves the lambda on a mismatch, which keeps the loop below from indexing
                // past the end of the shorter list.
                ASSERT_EQ(after.size(), it.value().size()) << it.key().toStdString();
                for (qsizetype i = 0; i < after.size(); ++i)
                    for (const auto& [column, value] : it.value()[i])
                        EXPECT_EQ(after[i][column], value) << it.key().toStdString() << "." << column.toStdString();
            }
            for (const Added& a : added) {
                // A file that already had the column may hold other values in it and is covered by
                // the snapshot. From version 5, exchange_credit (5) is skipped and track_expiry
                // (6) is checked, while no_gst (15) is checked in every round.
                if (a.since <= version) continue;
                for (const Row& r : allRows(ex, a.table))
                    EXPECT_EQ(r[a.column], a.value) << a.table.toStdString() << "." << a.column.toStdString();
            }
            if (version < 3) {
                // Rows that predate uids each get their own.
                for (const QString t : {"categories", "products", "customers", "sales", "credit_entries"}) {
                    // As many different values as rows means that no two rows share a uid. An
                    // empty one would already have failed the isUid check.
                    QSet<QString> seen;
                    for (const Row& r : allRows(ex, t)) {
                        EXPECT_TRUE(isUid(r["uid"].toText())) << t.toStdString();
                        seen.insert(r["uid"].toText());
                    }
                    EXPECT_EQ(seen.size(), allRows(ex, t).size()) << t.toStdString();
                }
            }
            // Reads the key once more through getMeta, the way the app reads it, and not from the
            // raw rows.
            EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), QString("7"));
        });
    }
}

TEST(Schema, LastStepToleratesIndexesThatAlreadyExist) {
    TempShop shop(TempShop::Start::emptyFolder);
    // At version 9 the index must not exist yet, or this CREATE INDEX would throw. It has the same
    // name as one in kIndexes, so the upgrade meets it already in place and must carry on.
    writeOldFile(shop.dbPath(), 9, [](Executor& ex) {
        ex.execute("CREATE INDEX idx_customers_name ON customers(name COLLATE NOCASE)");
    });
    // A failed CREATE INDEX would stop the upgrade, so reaching the current version number shows
    // that the existing index was accepted.
    EXPECT_EQ(shop.sync([](Executor& ex) { return ex.scalar("PRAGMA user_version").toInt(); }), Schema::version);
}

// The replay's marks move from their meta keys into their tables in one step, each read
// as it was, the uids of 32 digits as 16-byte keys; other meta keys stay.
TEST(Schema, ReplayMarksMoveFromMetaKeysIntoTheirTablesReadingAlike) {
    TempShop shop(TempShop::Start::emptyFolder);
    writeOldFile(shop.dbPath(), 13, [](Executor& ex) {
        // Kept in a named variable because items() only refers to the JSON object; called on a
        // temporary, it would leave the loop reading a destroyed value.
        const nlohmann::ordered_json keys = LegacyMarks::metaKeys();
        for (const auto& [key, value] : keys.items())
            AppDatabase::setMeta(ex, QString::fromStdString(key), JsonRead::encode(value));
        AppDatabase::setMeta(ex, "sync_clock", "12");
        // This key begins like the table name sync_gone, so a move that matched keys by prefix
        // would carry it off by mistake.
        AppDatabase::setMeta(ex, "sync_goneish", "kept");
    });
    shop.sync([](Executor& ex) {
        // Compares the content of the marks after the move, whatever form their keys are stored
        // in; the storage form is checked separately below.
        EXPECT_EQ(LegacyMarks::readBack(ex), LegacyMarks::expected());
        QStringList meta;
        // The pattern finds each key that starts with "sync", so the two unrelated keys must be
        // the only ones left and the moved marks must be gone from meta.
        for (const Row& r : ex.query("SELECT key FROM meta WHERE key LIKE 'sync%' ORDER BY key")) meta << r["key"].toText();
        EXPECT_EQ(meta, (QStringList{"sync_clock", "sync_goneish"}));
        QStringList kinds;
        // Counts the rows of each table by the storage type of the key column, since a 16-byte key
        // and its text form would be hard to tell apart by content alone. The columns were
        // declared without a type, so SQLite keeps blob and text as they were written.
        for (const char* table : {"sync_gone", "sync_cancellations", "sync_kept_moves"})
            for (const Row& r : ex.query(QStringLiteral("SELECT typeof(%1) AS kind, COUNT(*) AS n FROM %2 GROUP BY 1 ORDER BY 1")
                                             .arg(QLatin1String(table == std::string_view("sync_kept_moves") ? "bill" : "uid"),
                                                  QLatin1String(table))))
                kinds << QStringLiteral("%1 %2 %3").arg(QLatin1String(table), r["kind"].toText()).arg(r["n"].toInt());
        // A uid of 32 hex digits packs into 16 bytes and counts as a blob; the single text row in
        // sync_gone is a uid that does not have that form. The 3 for sync_kept_moves counts rows
        // and not bills, as its key is bill and seq together.
        EXPECT_EQ(kinds, (QStringList{"sync_gone blob 1", "sync_gone text 1", "sync_cancellations blob 2",
                                      "sync_kept_moves blob 3"}));
    });
}
