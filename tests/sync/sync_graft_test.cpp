/*
 * Checks how the tables of one shop database are grafted into another that may already hold
 * matching records. The tests fill temporary databases with SQL, read the joining side whole as
 * JSON, and graft it into the other side inside one transaction. Results are judged twice: from
 * the rows now in the receiving database, flattened to short strings, and from the journal of
 * operations the graft left for other devices. Seeding has to come before the graft helper, which
 * also starts sync, because the expected journals hold the graft's operations and none for the
 * seeded rows.
 */
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "sync/sync_snapshot.h"
#include "utils/json_read.h"

#include <QHash>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace sync_graft_test {

// The device id given to both startSync and the graft. Expected values use it wherever a grafted
// row arrived without a device of its own, and as the stamp in ver_dev.
const QString kDevice = QStringLiteral("b2b2b2b2b2b2");
// The single quotes are part of the value, so it can be spliced into a script as a complete SQL
// literal. The JSON rows built by hand further down need the same time without them.
const QString kAt = QStringLiteral("'2025-03-01T10:00:00.000'");

// A shop that has just taken the shop's rows, and the joining device's own rows
// grafted into it.
struct SyncGraft : ::testing::Test {
    TempShop shop;
    // Read once through tables() and never written by the graft, which sees the JSON copy and not
    // this database. A test can therefore edit that copy to build states the schema might refuse.
    TempShop own;

    static void sql(TempShop& s, const QString& script) {
        s.sync([script](Executor& ex) { ex.executeScript(script); });
    }
    static Json tables(TempShop& s) {
        return s.sync([](Executor& ex) { return SyncSnapshot::readTables(ex); });
    }
    // Starts sync first, outside the transaction, then runs the whole graft in a single one. The
    // tables are captured by reference, which relies on sync() running the lambda before it
    // returns.
    void graft(const Json& ownTables) {
        shop.sync([&ownTables](Executor& ex) {
            startSync(ex, kDevice);
            ex.transaction([&](Executor& tx) { SyncSnapshot::graft(tx, ownTables, kDevice); });
        });
    }
    // Flattens a result so that one string comparison covers a whole query: cells are joined with
    // '/' and rows with '|'. Two rows of two cells read "a/b|c/d", and no rows give an empty
    // string. Queries returning several rows need an ORDER BY to compare reliably.
    QString one(const QString& query) {
        return shop.sync([query](Executor& ex) {
            QStringList out;
            for (const Row& r : ex.query(query)) {
                QStringList cells;
                // NULL is spelled out so that it differs from an empty text cell, which prints as
                // nothing. The expected "ex-shared/" below thus means an empty ver_dev, not a NULL
                // one.
                for (qsizetype i = 0; i < r.size(); ++i) cells << (r.valueAt(i).isNull() ? QStringLiteral("null") : r.valueAt(i).toText());
                out << cells.join('/');
            }
            return out.join('|');
        });
    }
    // Gives the id as text, ready to be joined into an expected string. It is empty when no row
    // has that uid, so it must be called after the graft for records the graft brings in.
    QString idOf(const char* table, const char* uid) {
        return one(QStringLiteral("SELECT id FROM %1 WHERE uid = '%2'").arg(QLatin1String(table), QLatin1String(uid)));
    }
    QList<JournalOp> journal() {
        return shop.sync([](Executor& ex) { return journalOps(ex); });
    }
};

// Purchases with their lines, supplier ledger, returns of both kinds, batches, expenses and
// loyalty points of the joining device, against a shop that already knows some of its
// suppliers, a product, a customer and an expense.
TEST_F(SyncGraft, DocumentsLedgersAndBatchesFollowTheMergedRecords) {
    // Each pair can meet in one way only. Kumar and Asha have different names on the two sides but
    // the same last ten digits (98470-22222 and +91 98470 22222); Metro has no phone here, so its
    // trimmed, case-blind name must match; sh-same has another name there and shares just the uid.
    // New Agency matches on none of these, and Sugar differs only in case.
    sql(shop, "INSERT INTO suppliers (uid, name, phone, created_at) VALUES "
              "('sh-kumar', 'Kumar Traders', '98470-22222', " + kAt + "), ('sh-metro', 'Metro Wholesale', '', " + kAt + "),"
              "('sh-same', 'Known by uid', '', " + kAt + ");"
              "INSERT INTO products (uid, name, unit, stock_qty, created_at, updated_at) VALUES "
              "('sh-sugar', 'Sugar', 'kg', 50, " + kAt + ", " + kAt + ");"
              "INSERT INTO customers (uid, name, phone, created_at) VALUES ('sh-asha', 'Asha', '91234 56789', " + kAt + ");"
              "INSERT INTO expenses (uid, spent_on, category, amount, created_at) VALUES "
              "('ex-shared', '2025-03-01', 'Rent', 9000, " + kAt + ");");
    // Own ids chosen apart from the shop's, so that an id copied unmapped shows.
    sql(own, "INSERT INTO suppliers (id, uid, name, phone, created_at) VALUES "
             "(21, 'own-kumar', 'Kumar', '+91 98470 22222', " + kAt + "),"
             "(22, 'own-metro', ' METRO wholesale ', '9000000009', " + kAt + "),"
             "(23, 'own-new', 'New Agency', '12345', " + kAt + "),"
             "(24, 'sh-same', 'Renamed here', '', " + kAt + ");"
             "INSERT INTO products (id, uid, name, unit, stock_qty, created_at, updated_at) VALUES "
             "(35, 'own-sugar', 'sugar', 'kg', 3, " + kAt + ", " + kAt + "),"
             "(36, 'own-salt', 'Salt', 'kg', 4, " + kAt + ", " + kAt + ");"
             "INSERT INTO customers (id, uid, name, phone, created_at) VALUES (47, 'own-asha', 'Asha K', '9123456789', " + kAt + ");"
             "INSERT INTO sales (id, uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, items_count, device_id) "
             "VALUES (60, 'own-bill', 'B-0003', " + kAt + ", 47, 90, 90, 90, 2, NULL);"
             "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, stock_delta) VALUES "
             "(60, 35, 'Sugar', 40, 1, 40, -1), (60, 36, 'Salt', 25, 2, 50, -2);"
             "INSERT INTO purchases (id, uid, supplier_id, bill_no, bill_date, created_at, total, items_count, device_id) VALUES "
             "(70, 'own-p1', 21, 'KT-9', '2025-03-01', " + kAt + ", 530, 2, 'ffffffffffff'),"
             "(71, 'own-p2', 23, 'NA-1', '2025-03-01', " + kAt + ", 0, 0, NULL);"
             "INSERT INTO purchase_items (purchase_id, product_id, name, qty, cost, line_total, stock_delta) VALUES "
             "(70, 35, 'Sugar', 10, 38, 380, 10), (70, 36, 'Salt', 5, 30, 150, 5);"
             "INSERT INTO supplier_entries (uid, supplier_id, purchase_id, type, amount, created_at) VALUES "
             "('own-se', 21, 70, 'payment', 200, " + kAt + ");"
             "INSERT INTO returns (id, uid, return_no, sale_id, customer_id, created_at, total, items_count) VALUES "
             "(80, 'own-ret', 'R-1', 60, 47, " + kAt + ", 65, 2);"
             "INSERT INTO return_items (return_id, sale_line, product_id, name, unit_price, qty, line_total, stock_delta) "
             "VALUES (80, 1, 36, 'Salt', 25, 1, 25, 1), (80, 0, 35, 'Sugar', 40, 1, 40, 1);"
             "INSERT INTO purchase_returns (id, uid, return_no, purchase_id, supplier_id, created_at, total, items_count) "
             "VALUES (90, 'own-pret', 'PR-1', 70, 21, " + kAt + ", 60, 1);"
             "INSERT INTO purchase_return_items (purchase_return_id, purchase_line, product_id, name, qty, cost, line_total, "
             "stock_delta) VALUES (90, 1, 36, 'Salt', 2, 30, 60, -2);"
             "INSERT INTO stock_batches (uid, product_id, batch_no, qty, received_at, purchase_id, created_at) VALUES "
             "('own-batch', 36, 'L7', 5, '2025-03-01', 70, " + kAt + ");"
             "INSERT INTO expenses (uid, spent_on, category, amount, created_at) VALUES "
             "('own-exp', '2025-03-01', 'Tea', 40, " + kAt + "), ('ex-shared', '2025-03-01', 'Rent', 9000, " + kAt + ");"
             "INSERT INTO loyalty_entries (uid, customer_id, sale_id, kind, points, created_at) VALUES "
             "('own-loy', 47, 60, 'earn', 9, " + kAt + ");");
    graft(tables(own));

    // The shop assigns its own ids to grafted rows, so expected strings are built from ids looked
    // up by uid after the graft. A leftover 21, 36 or 70 from the joining side would then show as
    // a mismatch.
    const QString kumar = idOf("suppliers", "sh-kumar");
    const QString agency = idOf("suppliers", "own-new");
    const QString sugar = idOf("products", "sh-sugar");
    const QString salt = idOf("products", "own-salt");
    const QString bill = idOf("sales", "own-bill");
    const QString p1 = idOf("purchases", "own-p1");
    // Some expected strings run idOf() while this array is being built, so it has to stay below
    // the graft. The last case guards against counting stock twice: applying the line deltas would
    // turn sugar into 50 - 1 + 10 + 1 = 60 and salt into 4 - 2 + 5 + 1 - 2 = 6, and adding the
    // joining side's sugar would give 53.
    const struct {
        const char* what;
        QString query;
        QString want;
    } cases[] = {
        {"suppliers: phone tail, then name, then uid merge; 5 digits come in new",
         "SELECT name FROM suppliers ORDER BY id", "Kumar Traders|Metro Wholesale|Known by uid|New Agency"},
        {"purchases point at the merged and the new supplier; a missing device is this one",
         "SELECT uid, supplier_id, device_id FROM purchases ORDER BY id",
         "own-p1/" + kumar + "/ffffffffffff|own-p2/" + agency + "/" + kDevice},
        {"purchase lines follow their purchase and the mapped products, moving no stock",
         "SELECT purchase_id, product_id, name, stock_delta FROM purchase_items ORDER BY id",
         p1 + "/" + sugar + "/Sugar/0|" + p1 + "/" + salt + "/Salt/0"},
        {"the supplier ledger names the merged supplier and the new purchase",
         "SELECT supplier_id, purchase_id, amount FROM supplier_entries", kumar + "/" + p1 + "/200"},
        {"the return names the grafted bill and the merged customer",
         "SELECT sale_id, customer_id, device_id FROM returns", bill + "/" + idOf("customers", "sh-asha") + "/" + kDevice},
        {"return lines keep their positions on the bill",
         "SELECT sale_line, product_id, stock_delta FROM return_items ORDER BY id",
         "1/" + salt + "/0|0/" + sugar + "/0"},
        {"the purchase return names the new purchase and the merged supplier",
         "SELECT purchase_id, supplier_id, device_id FROM purchase_returns", p1 + "/" + kumar + "/" + kDevice},
        {"its line keeps its position on the purchase",
         "SELECT purchase_line, product_id, stock_delta FROM purchase_return_items", "1/" + salt + "/0"},
        {"the batch follows the new product and purchase, stamped by this device",
         "SELECT product_id, purchase_id, batch_no, ver > 0, ver_dev FROM stock_batches", salt + "/" + p1 + "/L7/1/" + kDevice},
        {"an expense the shop has is not taken twice",
         "SELECT uid, ver_dev FROM expenses ORDER BY id", "ex-shared/|own-exp/" + kDevice},
        {"loyalty points follow the merged customer and the grafted bill",
         "SELECT customer_id, sale_id, points FROM loyalty_entries", idOf("customers", "sh-asha") + "/" + bill + "/9"},
        {"the documents moved no stock: the merged product keeps the shop's, the new one its own",
         "SELECT uid, stock_qty FROM products ORDER BY id", "sh-sugar/50|own-salt/4"},
    };
    // The expectations do not stop the test, so one run reports every case that differs, each
    // labelled by its trace.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(one(c.query).toStdString(), c.want.toStdString());
    }

    QStringList types;
    QHash<QString, Json> payloads;
    for (const JournalOp& op : journal()) {
        types << op.type;
        // Inserting under an existing key replaces the payload, so a type that occurs more than
        // once keeps its last operation. Only the list of types shows how many there were.
        payloads.insert(op.type, op.payload);
    }
    // Order matters here: a record precedes the documents that name it, so a device replaying the
    // journal finds each parent already present. Merged records add nothing, which is why there is
    // no cust.put for Asha and a single sup.put, for New Agency. The one stock operation goes with
    // the new product.
    EXPECT_EQ(types.join(' ').toStdString(),
              "prod.put stock sale.add sup.put purch.add purch.add supe.add ret.add pret.add batch.put exp.put loy.add");
    // What the other devices receive names the shop's records by uid.
    const Json& purchase = payloads["purch.add"];  // the last: own-p2
    EXPECT_EQ(purchase["sup"], "own-new");
    const Json& ret = payloads["ret.add"];
    EXPECT_EQ(JsonRead::encode(Json{ret["sale"], ret["cust"], ret["items"][0]["line"], ret["items"][0]["p"],
                                    ret["items"][1]["line"], ret["items"][1]["p"], ret["items"][0]["sd"]}),
              R"(["own-bill","sh-asha",1,"own-salt",0,"sh-sugar",0.0])");
    const Json& pret = payloads["pret.add"];
    EXPECT_EQ(JsonRead::encode(Json{pret["purch"], pret["sup"], pret["items"][0]["line"]}), R"(["own-p1","sh-kumar",1])");
    EXPECT_EQ(JsonRead::encode(Json{payloads["supe.add"]["sup"], payloads["supe.add"]["purch"]}), R"(["sh-kumar","own-p1"])");
    EXPECT_EQ(JsonRead::encode(Json{payloads["batch.put"]["p"], payloads["batch.put"]["purch"]}), R"(["own-salt","own-p1"])");
    EXPECT_EQ(JsonRead::encode(Json{payloads["loy.add"]["c"], payloads["loy.add"]["s"]}), R"(["sh-asha","own-bill"])");
}

// Rows whose required parent did not come across are left out whole: no row, no line,
// no operation; the rest of the graft goes on.
TEST_F(SyncGraft, RowsWithoutTheirRequiredParentAreLeftOut) {
    // The shop stays empty in this test, so these three parents come in as new records and nothing
    // can merge.
    sql(own, "INSERT INTO customers (id, uid, name, phone, created_at) VALUES (5, 'own-cust', 'Meera', '9000000005', " + kAt + ");"
             "INSERT INTO suppliers (id, uid, name, created_at) VALUES (6, 'own-sup', 'Agency', " + kAt + ");"
             "INSERT INTO products (id, uid, name, created_at, updated_at) VALUES (7, 'own-prod', 'Soap', " + kAt + ", " + kAt + ");");
    Json ownTables = tables(own);
    // Rows that name an own record this device no longer has (a parent the graft never saw).
    const struct {
        // The parent column is left out of each sample row and filled in by the loop below, so the
        // same row serves as orphan and as valid entry.
        const char* table;
        const char* parent;
        Json row;
    } orphans[] = {
        {"credit_entries", "customer_id",
         Json{{"id", 1}, {"uid", "orphan-credit"}, {"type", "credit"}, {"amount", 10}, {"created_at", "2025-03-01T10:00:00.000"}}},
        {"supplier_entries", "supplier_id",
         Json{{"id", 1}, {"uid", "orphan-supe"}, {"type", "payment"}, {"amount", 10}, {"created_at", "2025-03-01T10:00:00.000"}}},
        {"stock_batches", "product_id",
         Json{{"id", 1}, {"uid", "orphan-batch"}, {"qty", 2}, {"received_at", "2025-03-01"}, {"created_at", "2025-03-01T10:00:00.000"}}},
        {"loyalty_entries", "customer_id",
         Json{{"id", 1}, {"uid", "orphan-loy"}, {"kind", "earn"}, {"points", 3}, {"created_at", "2025-03-01T10:00:00.000"}}},
    };
    for (const auto& o : orphans) {
        // Covers both ways a parent can be absent: an id that matches no row in the tables, and a
        // null.
        for (const Json& parent : {Json(99), Json()}) {
            Json row = o.row;
            row[o.parent] = parent;
            // The orphans go in ahead of the valid row, so a graft that gave up on a table at its
            // first bad row would lose the valid one too.
            ownTables[o.table].push_back(row);
        }
        // The same row with its parent present comes in.
        Json kept = o.row;
        kept["uid"] = std::string("kept-") + o.table;
        // The ids are those seeded above: product 7, supplier 6, customer 5. The column names are
        // wrapped in std::string because comparing bare char pointers would compare addresses.
        kept[o.parent] = std::string(o.parent) == "product_id" ? 7 : (std::string(o.parent) == "supplier_id" ? 6 : 5);
        ownTables[o.table].push_back(kept);
    }
    graft(ownTables);

    for (const auto& o : orphans) {
        SCOPED_TRACE(o.table);
        // The query has no filter, so an orphan that slipped in would appear as an extra '|' entry
        // beside the kept uid.
        EXPECT_EQ(one(QStringLiteral("SELECT uid FROM %1").arg(QLatin1String(o.table))).toStdString(),
                  (QStringLiteral("kept-") + QLatin1String(o.table)).toStdString());
    }
    QStringList types;
    for (const JournalOp& op : journal()) {
        types << op.type;
        // Searching the encoded payload finds an orphan's uid in whatever field it might sit.
        EXPECT_FALSE(JsonRead::encode(op.payload).contains("orphan")) << op.type.toStdString();
    }
    // Exactly one operation for each parent and each kept row. Soap was seeded without a stock
    // quantity, and unlike Salt in the first test it brings no stock operation.
    EXPECT_EQ(types.join(' ').toStdString(), "prod.put cust.put credit.add sup.put supe.add batch.put loy.add");
}

// A record is found by its own name or phone however they are written: capitals beyond
// ASCII, tabs around a name, a phone with brackets or dots, "no phone" written as text.
TEST_F(SyncGraft, IdenticalNamesAndPhonesAlwaysMatch) {
    // Both sides are built from this one template and differ only in the uid prefix, so a match
    // cannot come from the uid. The name before Rice starts with a literal tab; an editor that
    // turns tabs into spaces would quietly drop that case.
    const QString rows =
        "INSERT INTO categories (uid, name) VALUES ('%1-cat', 'ÉPICES');"
        "INSERT INTO products (uid, name, unit, created_at, updated_at) VALUES ('%1-ghee', 'ÑANDU GHEE', 'kg', " + kAt + ", " + kAt +
        "), ('%1-tab', '	Rice ', 'kg', " + kAt + ", " + kAt + ");"
        "INSERT INTO customers (uid, name, phone, created_at) VALUES ('%1-anil', 'Anil', '(98470) 12345', " + kAt + "),"
        "('%1-walkin', 'Walk-in', 'N/A', " + kAt + ");"
        "INSERT INTO suppliers (uid, name, phone, created_at) VALUES ('%1-dist', 'Distributor', '0484.234.5678', " + kAt + ");";
    // arg() replaces every %1 in the script at once, so a single call prefixes all the uids.
    sql(shop, rows.arg("shop"));
    sql(own, rows.arg("own"));
    graft(tables(own));
    for (const char* table : {"categories", "products", "customers", "suppliers"}) {
        SCOPED_TRACE(table);
        // The percent sign in the LIKE pattern survives arg() because no digit follows it. A count
        // of 0 means every joining record merged into an existing one.
        EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM %1 WHERE uid LIKE 'own-%'").arg(QLatin1String(table))), "0");
    }
    // Merging alone must not be announced: with no new record taken in, other devices have nothing
    // to receive.
    EXPECT_TRUE(journal().isEmpty());
}

}  // namespace sync_graft_test
