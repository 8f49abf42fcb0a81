/*
 * These tests check that a shop's sync snapshot can be exported, stored in the cloud folder and
 * imported by another device without loss. Each test builds shops in temporary databases, moves a
 * document between them either as parsed JSON or as text, and then compares rows, schema, derived
 * balances and sync state as plain lists of strings. The comparison helpers read the database with
 * their own SQL, so a mistake shared by export and import still shows. Further tests cover refused
 * documents, earlier document versions, when a snapshot is due, exporting while a bill is saved,
 * and trimming tables by reset marks.
 */
#include "data/journal/reset_marks.h"
#include "data/journal/sync_journal.h"
#include "data/journal/sync_marks.h"
#include "data/journal/sync_rows.h"
#include "data/repositories/customer_repository.h"
#include "data/models/sale.h"
#include "data/repositories/sales_repository.h"
#include "standin/cloud_files.h"
#include "support/cloud_support.h"
#include "support/legacy_marks.h"
#include "sync/sync_snapshot.h"
#include "utils/formats/gzip.h"
#include "utils/iso_time.h"
#include "utils/json_read.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <cstring>

using Json = nlohmann::ordered_json;

namespace sync_snapshot_test {

// The device ids of the two shops in the fixture: `a` runs as kA and `b` as kB. The rows and sync
// keys below spell the same ids out in their stamps, so a changed value here has to be changed in
// those texts too.
const QString kA = QStringLiteral("a1a1a1a1a1a1");
const QString kB = QStringLiteral("b2b2b2b2b2b2");

// One row in each of the 17 tables, with ids, uids and stamps a fresh shop would not
// make, a Malayalam name and a real that must come back to the same bits.
void fillEveryTable(Executor& ex) {
    // Parents come before the rows that refer to them, and no id is used twice in the whole
    // script, so a reference that lands in the wrong table or column shows up in a comparison.
    // Several tests rely on these figures: product 41, customer 5, sale 20 with bill number B0007,
    // and 17 rows in total. A new table needs a row here, and the tests that expect 17 need the
    // new count.
    ex.executeScript(QStringLiteral(
        "INSERT INTO categories (id, uid, name, sort_order, ver, ver_dev) VALUES (7, 'c7c7', 'Drinks', 2, 4, 'a1a1a1a1a1a1');"
        "INSERT INTO products (id, uid, name, name_ml, price, cost, category_id, image_path, stock_qty, track_stock, "
        "created_at, updated_at, ver, ver_dev) VALUES (41, 'p41', 'Tea', 'ചായ', 12.5, 0.1, 7, 'p_1.png', 3.25, 1, "
        "'2025-01-02T08:00:00.000', '2025-01-03T08:00:00.000', 9, 'b2b2b2b2b2b2');"
        "INSERT INTO customers (id, uid, name, phone, created_at, ver, ver_dev) VALUES (5, 'u5', 'Ravi', '9847012345', "
        "'2025-01-02T08:00:00.000', 3, 'a1a1a1a1a1a1');"
        "INSERT INTO sales (id, uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, items_count) "
        "VALUES (20, 's20', 'B0007', '2025-01-04T10:00:00.000', 5, 25, 25, 20, 1);"
        "INSERT INTO sale_items (id, sale_id, product_id, name, unit_price, qty, line_total) VALUES (60, 20, 41, 'Tea', "
        "12.5, 2, 25);"
        "INSERT INTO credit_entries (id, uid, customer_id, sale_id, type, amount, created_at) VALUES (3, 'ce3', 5, 20, "
        "'credit', 5, '2025-01-04T10:00:00.000');"
        "INSERT INTO suppliers (id, uid, name, created_at, ver, ver_dev) VALUES (8, 'su8', 'Metro', "
        "'2025-01-01T08:00:00.000', 2, 'a1a1a1a1a1a1');"
        "INSERT INTO purchases (id, uid, supplier_id, bill_no, bill_date, created_at, total, items_count) VALUES (11, "
        "'pu11', 8, 'M-1', '2025-01-03', '2025-01-03T09:00:00.000', 100, 1);"
        "INSERT INTO purchase_items (id, purchase_id, product_id, name, qty, cost, line_total) VALUES (12, 11, 41, 'Tea', "
        "10, 10, 100);"
        "INSERT INTO supplier_entries (id, uid, supplier_id, purchase_id, type, amount, created_at) VALUES (13, 'se13', "
        "8, 11, 'purchase', 100, '2025-01-03T09:00:00.000');"
        "INSERT INTO returns (id, uid, return_no, sale_id, created_at, total, items_count) VALUES (14, 'r14', 'R0001', "
        "20, '2025-01-05T09:00:00.000', 12.5, 1);"
        "INSERT INTO return_items (id, return_id, sale_line, product_id, name, unit_price, qty, line_total) VALUES (15, "
        "14, 60, 41, 'Tea', 12.5, 1, 12.5);"
        "INSERT INTO purchase_returns (id, uid, return_no, purchase_id, supplier_id, created_at, total, items_count) "
        "VALUES (16, 'pr16', 'PR0001', 11, 8, '2025-01-05T09:00:00.000', 10, 1);"
        "INSERT INTO purchase_return_items (id, purchase_return_id, purchase_line, product_id, name, qty, cost, "
        "line_total) VALUES (17, 16, 12, 41, 'Tea', 1, 10, 10);"
        "INSERT INTO stock_batches (id, uid, product_id, batch_no, expiry, qty, received_at, purchase_id, created_at, "
        "ver, ver_dev) VALUES (18, 'sb18', 41, 'L1', '2026-01-01', 9, '2025-01-03', 11, '2025-01-03T09:00:00.000', 5, "
        "'a1a1a1a1a1a1');"
        "INSERT INTO expenses (id, uid, spent_on, category, amount, created_at, ver, ver_dev) VALUES (19, 'ex19', "
        "'2025-01-04', 'Rent', 500, '2025-01-04T08:00:00.000', 6, 'a1a1a1a1a1a1');"
        "INSERT INTO loyalty_entries (id, uid, customer_id, sale_id, kind, points, created_at) VALUES (21, 'lo21', 5, "
        "20, 'earn', 2.5, '2025-01-04T10:00:00.000');"));
}

// Every row of the 17 tables as text, read on its own (not through the snapshot code).
QStringList everyRow(TempShop& shop) {
    // Gives one string per row, in the order of SyncSnapshot::tables() and then by id, so two
    // shops hold the same data exactly when their lists are equal. Selecting every column means a
    // newly added column is compared without a change here.
    return shop.sync([](Executor& ex) {
        QStringList out;
        for (const QString& table : SyncSnapshot::tables())
            for (const Row& row : ex.query(QStringLiteral("SELECT * FROM \"%1\" ORDER BY id").arg(table))) {
                QString line = table;
                for (const QString& col : row.columns()) {
                    const SqlValue v = row.value(col);
                    // The storage type goes in front of the value, because an integer and a real,
                    // or a null and the text "null", could otherwise print alike. Product 41 gives
                    // "products id=1:41 ... name=3:Tea", where 1 marks an integer and 3 a text;
                    // the patterns in later tests depend on this form.
                    line += QStringLiteral(" %1=%2:%3").arg(col).arg(int(v.type())).arg(v.isNull() ? "null" : v.toText());
                }
                out << line;
            }
        return out;
    });
}

// Holds the first table read it sees once armed (the read transaction is open by then,
// after the meta keys) until `go` is released: an export caught half-way.
struct ExportGate {
    // Cleared by the first matching statement through an atomic exchange, so one export is held
    // once and its remaining table reads run through.
    std::atomic<bool> armed{false};
    // Set on the thread that runs the export and polled by the test's own thread, hence atomic.
    // Once it is true, the export is inside its read and is about to wait on `go`.
    std::atomic<bool> entered{false};
    QSemaphore go;
};

// Has the signature sqlite3_trace_v2 expects. For SQLITE_TRACE_STMT events the last argument is
// the statement's SQL text, and the callback runs on the thread executing the statement, so
// blocking here blocks the export itself.
int holdExportRead(unsigned, void* p, void*, void* sql) {
    auto* gate = static_cast<ExportGate*>(p);
    // The text is compared before the exchange, so a statement that doesn't match, such as a read
    // of a meta key, leaves the gate armed. 13 is the length of "SELECT * FROM"; a table read
    // worded differently would never be caught.
    if (std::strncmp(static_cast<const char*>(sql), "SELECT * FROM", 13) == 0 && gate->armed.exchange(false)) {
        gate->entered = true;
        // The wait ends after 60 seconds even without a release, so a test that stops early can't
        // hang the reading thread for good. That is longer than the 30 seconds the test itself
        // waits for `entered`.
        gate->go.tryAcquire(1, 60000);
    }
    return 0;
}

// Every table, index and trigger with its SQL, the autoincrement records and the derived
// balances.
QStringList schemaAndBalances(TempShop& shop) {
    // An import may drop and recreate indexes and triggers, so their SQL is compared as text: one
    // left out or written differently changes the list. The table test_applied is skipped so that
    // a shop which has it can equal one which doesn't.
    return shop.sync([](Executor& ex) {
        QStringList out;
        for (const Row& row : ex.query("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name <> 'test_applied' "
                                       "ORDER BY type, name"))
            out << row.value("type").toText() + " " + row.value("name").toText() + " " + row.value("tbl_name").toText() +
                       " " + row.value("sql").toText();
        // SQLite keeps the highest id each AUTOINCREMENT table has used here, and deleting rows
        // doesn't lower it. Comparing it shows whether both ways of importing would hand out the
        // same next id.
        for (const Row& row : ex.query("SELECT name, seq FROM sqlite_sequence ORDER BY name"))
            out << QStringLiteral("seq %1 %2").arg(row.value("name").toText(), row.value("seq").toText());
        for (const Row& row : ex.query("SELECT customer_id, balance, last_activity FROM customer_khata ORDER BY 1"))
            out << QStringLiteral("khata %1 %2 %3")
                       .arg(row.value("customer_id").toText(), row.value("balance").toText(),
                            row.value("last_activity").toText());
        return out;
    });
}

// The import done the plain way, as a reference: every table emptied children first,
// then each row put in by INSERT OR REPLACE with this database's columns, every index
// and trigger kept up row by row.
void plainImport(Executor& ex, const Json& tables) {
    // Everything runs in one transaction, as a reference that favours plainness over speed. It
    // takes the tables object alone and leaves the sync keys in meta as they are, so it can vouch
    // for rows, schema and balances but not for sync state.
    ex.transaction([&](Executor& tx) {
        QStringList order = SyncSnapshot::tables();
        std::reverse(order.begin(), order.end());
        order.swapItemsAt(order.indexOf("customers"), order.indexOf("products"));
        for (const QString& table : order) tx.execute("DELETE FROM " + table);
        for (const QString& table : SyncSnapshot::tables()) {
            // The columns are asked of the database being filled, not taken from the document, so
            // a key it has no column for is dropped below instead of making the insert fail.
            const QSet<QString> columns = SyncSnapshot::columns(tx, table);
            for (const Json& row : JsonRead::field(tables, table.toStdString())) {
                Row values;
                for (const auto& [key, v] : row.items()) {
                    const QString column = QString::fromStdString(key);
                    if (!columns.contains(column)) continue;
                    // The order of these tests matters: is_number() is also true for a float, so
                    // testing it first would read 12.5 as the integer 12. A value that is neither
                    // text nor number is stored as null.
                    if (v.is_string()) values.set(column, QString::fromStdString(v.get<std::string>()));
                    else if (v.is_number_float()) values.set(column, v.get<double>());
                    else if (v.is_number()) values.set(column, v.get<qint64>());
                    else values.set(column, nullptr);
                }
                // With REPLACE, a row whose id or uid is already taken removes the earlier row.
                // SQLite also puts the column's default in place of a null in a NOT NULL column
                // that has one, which is how a null unit becomes 'pc'.
                tx.insert(table, values, Executor::OnConflict::replace);
            }
        }
    });
}

struct Snapshots : ::testing::Test, CloudPair {
    Snapshots() : CloudPair(kA, kB) {}

    // Decodes the stored bytes under the same size limit the engine sets for snapshots, so a file
    // past that limit fails here too.
    Json downloaded(const QString& name) {
        return SyncEngine::decode(storedBytes(name), SyncEngine::maxSnapshotBytes);
    }
    // A "snap-" file of another device, written `age` ago.
    void plantSnapshot(const QString& device, qint64 ageSeconds) {
        // The file is named after `device` but uploaded through b's connection, so it can stand
        // for a device that has no shop in the test. Its content is an empty object, as only its
        // name and age matter here.
        const QString name = SyncSnapshot::fileName(device);
        awaitFuture(b.cloud->putFile(name, SyncEngine::gzipJson(Json::object()), "application/gzip"));
        // The upload stamps the file with the present time, so the age has to be set afterwards. A
        // failed ASSERT leaves this helper only, not the calling test.
        ASSERT_TRUE(standin::cloudSetModifiedAt(standIn.server(), kStandInShop, name,
                                                QDateTime::currentDateTime().addSecs(-ageSeconds)));
    }
    // Takes the parsed document and so skips both compression and the reading of text; importText
    // below covers the way through text.
    void importInto(CloudDevice& d, const Json& doc) {
        d.shop.sync([doc](Executor& ex) { SyncSnapshot::importSnapshot(ex, doc); });
    }
};

// The sync state an import sets, as stored.
QStringList importedMeta(TempShop& shop) {
    // A missing key prints as "-", which keeps it apart from a key stored with an empty value. The
    // list covers the keys an import sets, not ones that belong to the device, such as its bill
    // counters.
    return shop.sync([](Executor& ex) {
        QStringList out;
        for (const char* key : {"sync_cursors", "sync_clock", "sync_pending", "sync_later", "sync_shop_ver",
                                "sync_reset_sales", "sync_reset_all"})
            out << QString::fromLatin1(key) + "=" + AppDatabase::getMeta(ex, QString::fromLatin1(key)).value_or("-");
        return out;
    });
}

// Runs the reader that works straight from JSON text and returns the document's other keys without
// "tables". A damaged text throws a SyncError, which comes out of sync() to the caller.
Json importText(TempShop& shop, const QByteArray& text) {
    return shop.sync([text](Executor& ex) { return SyncSnapshot::importSnapshotText(ex, text); });
}

// Covers the whole way: sync state and rows are set on `a`, a sync run writes the file, the stored
// file is checked key by key, and `b` imports it over data of its own.
TEST_F(Snapshots, ExportedShopImportsIntoAnEmptyShopRowByRow) {
    // The two waiting operations carry sequence numbers 9 and 10 of device kB, following the
    // cursor of 8 set below. One waits because it can't be applied yet, the other because its kind
    // is unknown, and they travel under separate keys.
    const Json pendingOp = SyncOp{kB, 9, 12, "sale.add", Json{{"u", "x"}}}.toJson();
    const Json laterOp = SyncOp{kB, 10, 13, "new.kind", Json::object()}.toJson();
    // Three operations journaled, then the journal emptied: the autoincrement record
    // still counts them.
    a.journal(3);
    // Read before the journal is emptied, because this figure is what the snapshot's vector must
    // later give for device kA.
    const qint64 lastSeq = a.shop.sync([](Executor& ex) { return SyncJournal::lastSeq(ex); });
    ASSERT_GE(lastSeq, 3);
    // With the rows gone and sync_pushed equal to lastSeq, the run has nothing of its own to
    // upload. The vector's entry for kA can then come only from the autoincrement record; counting
    // journal rows would give 0 and make a joining device ask for old operations.
    a.shop.sync([&](Executor& ex) {
        ex.execute("DELETE FROM sync_ops");
        AppDatabase::setMeta(ex, "sync_pushed", QString::number(lastSeq));
        fillEveryTable(ex);
        AppDatabase::setMeta(ex, "sync_cursors", JsonRead::encode(Json{{"b2b2b2b2b2b2", 8}}));
        AppDatabase::setMeta(ex, "sync_clock", "42");
        AppDatabase::setMeta(ex, "sync_pending", JsonRead::encode(Json::array({pendingOp})));
        AppDatabase::setMeta(ex, "sync_later", JsonRead::encode(Json::array({laterOp})));
        AppDatabase::setMeta(ex, "sync_shop_ver", R"({"c":5,"d":"a1a1a1a1a1a1"})");
        ResetMarks::setMark(ex, ResetScope::sales, {"2024-12-01T00:00:00.000", 3});
        // Marks the last snapshot as outdated, so the coming sync run writes a new one whatever
        // its age.
        AppDatabase::setMeta(ex, "sync_snapshot_stale", "1");
    });

    // Without this refusal the run could apply the waiting sale.add, which would empty
    // sync_pending and change the rows that the export is compared with.
    a.script.refuse = [](const SyncOp& op) { return op.t == QLatin1String("sale.add"); };  // stays pending
    a.sync();
    // A finished upload clears the stale key and records the time. Both are checked, since a stale
    // key left behind would make the next run upload again.
    EXPECT_EQ(a.meta("sync_snapshot_stale"), "");
    EXPECT_TRUE(parseIso(a.meta("sync_snapshot_at")));
    const std::optional<Json> file = storedFile(SyncSnapshot::fileName(kA));
    ASSERT_TRUE(file);
    EXPECT_EQ((*file)["mime"], "application/gzip");

    // Json here is the ordered kind, so the loop yields the keys in the order they were written.
    // The check therefore pins their order as well as their names, with "tables" last, after all
    // the keys of the head.
    const Json doc = downloaded(SyncSnapshot::fileName(kA));
    QStringList keys;
    for (const auto& [k, v] : doc.items()) keys << QString::fromStdString(k);
    EXPECT_EQ(keys, (QStringList{"format", "version", "device", "createdAt", "clock", "vector", "pending", "later",
                                 "shop", "shopVer", "resets", "marks", "archived", "archivedPoints", "tables"}));
    EXPECT_EQ(doc["format"], "zarvel-sync-snapshot");
    EXPECT_EQ(doc["device"], kA.toStdString());
    // The vector is the stored cursors plus the exporting device's own last sequence number. The
    // device ids come in this order because ordered JSON objects compare equal only when their
    // keys are in the same order.
    EXPECT_EQ(doc["vector"], (Json{{"b2b2b2b2b2b2", 8}, {"a1a1a1a1a1a1", lastSeq}}));
    EXPECT_EQ(doc["resets"]["all"], Json::object());

    // The second device keeps its own journal and counters but takes everything else.
    b.shop.sync([](Executor& ex) {
        // This expense must be gone after the import, while the bill counter set next must stay:
        // an import replaces the shop's rows but not the settings that belong to one device.
        ex.execute("INSERT INTO expenses (uid, spent_on, category, amount, created_at) VALUES ('old', '2025-01-01', "
                   "'Tea', 5, '2025-01-01T00:00:00.000')");
        AppDatabase::setMeta(ex, "bill_seq_B", "4");
    });
    importInto(b, doc);
    const QStringList rows = everyRow(a.shop);
    // Exactly 17 shows that each table brought its one row and that the sync run added none, so
    // the equality below can't pass on two empty lists.
    EXPECT_EQ(rows.size(), 17);
    EXPECT_EQ(everyRow(b.shop), rows);
    // The search tables are made again from the imported rows.
    EXPECT_EQ(b.shop.sync([](Executor& ex) {
        // The rowid in a search table is the id of the row it describes, so finding 20 shows both
        // that the bill was indexed and that it points to the right sale.
        return ex.scalar("SELECT rowid FROM sales_search WHERE sales_search MATCH '\"B0007\"'").toInt();
    }), 20);
    EXPECT_EQ(b.shop.sync([](Executor& ex) {
        return ex.scalar("SELECT rowid FROM customers_search WHERE customers_search MATCH '\"Ravi\"'").toInt();
    }), 5);
    // The whole vector becomes b's cursors, including a's entry of lastSeq. From then on `b` reads
    // a's operations only after that number, because the imported rows already hold the effect of
    // the earlier ones.
    EXPECT_EQ(JsonRead::decode(b.meta("sync_cursors")), doc["vector"]);
    EXPECT_EQ(b.meta("sync_clock"), "42");
    EXPECT_EQ(JsonRead::decode(b.meta("sync_pending")), Json::array({pendingOp}));
    EXPECT_EQ(JsonRead::decode(b.meta("sync_later")), Json::array({laterOp}));
    EXPECT_EQ(JsonRead::decode(b.meta("sync_shop_ver")), (Json{{"c", 5}, {"d", "a1a1a1a1a1a1"}}));
    EXPECT_EQ(JsonRead::decode(b.meta("sync_reset_sales")), (Json{{"at", "2024-12-01T00:00:00.000"}, {"clock", 3}}));
    EXPECT_EQ(b.meta("sync_reset_all"), "");
    EXPECT_EQ(b.meta("bill_seq_B"), "4");
    // The device id must not follow the snapshot: two devices signing operations with the same id
    // would share one run of sequence numbers.
    EXPECT_EQ(b.meta("sync_device"), kB);
}

// The import sets indexes and uid triggers aside while it fills and inserts before it
// replaces: the shop it leaves must be the one plain replacing inserts leave, on a shop
// that already holds rows (so pages come back from the free list), with rows that replace
// others by id and by uid, a row without a uid (its table keeps its trigger), a null that
// takes the column's default and khata entries that make balances.
TEST_F(Snapshots, ImportLeavesTheShopThatPlainReplacingInsertsLeave) {
    // The 300 rounds give the import enough rows to fill many pages, and mix products with and
    // without a parent, bills, lines and khata entries. Ids continue from the fixture, so the
    // products become 42 to 341.
    a.shop.sync([](Executor& ex) {
        fillEveryTable(ex);
        for (int i = 0; i < 300; ++i) {
            ex.execute("INSERT INTO products (name, price, parent_id, barcode, created_at, updated_at) VALUES (?, ?, ?, ?, "
                       "'2025-01-02T08:00:00.000', '2025-01-02T08:00:00.000')",
                       {QStringLiteral("Item %1").arg(i), 5.0 + i, i % 7 == 0 ? SqlValue(41) : SqlValue(), QString::number(890000 + i)});
            ex.execute("INSERT INTO sales (bill_no, created_at, customer_id, subtotal, total, paid_amount, items_count) "
                       "VALUES (?, '2025-01-06T10:00:00.000', 5, 10, 10, 4, 1)",
                       {QStringLiteral("B%1").arg(1000 + i)});
            const qint64 sale = ex.lastInsertRowId();
            ex.execute("INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total) VALUES (?, 41, "
                       "'Tea', 10, 1, 10)",
                       {sale});
            // Each bill of 10 has 4 paid, and the entry carries the remaining 6. Every third one
            // is a payment instead of a credit, so the balance depends on both types. The minute
            // is padded to two digits, 5 giving "05", so that the stamps sort as text.
            ex.execute("INSERT INTO credit_entries (customer_id, sale_id, type, amount, created_at) VALUES (5, ?, ?, 6, ?)",
                       {sale, i % 3 ? "credit" : "payment", QStringLiteral("2025-01-06T10:%1:00.000").arg(i % 60, 2, 10, QChar('0'))});
        }
    });
    Json tables = a.shop.sync([](Executor& ex) { return SyncSnapshot::readTables(ex); });
    Json& products = tables["products"];
    // Same id and same uid as product 41 but another name. It comes later in the list, so it must
    // win over the first.
    Json again = products[0];
    again["name"] = "Tea, same id";
    products.push_back(again);
    // Takes the uid of the sixth product, id 46, under the new id 9001. Replacing has to work
    // through the uid as well: 46 must disappear and 9001 stay.
    Json sameUid = products[5];
    sameUid["id"] = 9001;
    products.push_back(sameUid);
    // A null uid makes the table's trigger invent one, and a null unit must end as the default
    // 'pc'. The barcode has seven digits while those from the loop have six, 890000 to 890299, so
    // a search for it can match this row alone.
    Json noUid = products[6];
    noUid["id"] = 9002;
    noUid["uid"] = nullptr;
    noUid["unit"] = nullptr;
    noUid["barcode"] = "8900001";
    products.push_back(noUid);
    // Here the uid key is missing altogether, where the product above has it as null. Both forms
    // must lead to a made uid.
    Json customer = tables["customers"][0];
    customer["id"] = 6;
    customer.erase("uid");
    tables["customers"].push_back(customer);
    // Only "clock" and "tables" are given; the import accepts a document without the remaining
    // keys.
    const Json doc{{"clock", 3}, {"tables", tables}};

    TempShop plain;
    TempShop text;  // the same document read from its text in one pass
    // All three shops start with the same old rows, so any difference afterwards comes from the
    // way of importing. Product 9500 raises the autoincrement record above every imported id, and
    // the entry of 99 would distort customer 5's balance if it survived.
    for (TempShop* shop : {&b.shop, &plain, &text}) shop->sync([](Executor& ex) {
        fillEveryTable(ex);
        ex.execute("INSERT INTO products (id, name, price, created_at, updated_at) VALUES (9500, 'Old', 1, 'x', 'x')");
        ex.execute("INSERT INTO credit_entries (customer_id, type, amount, created_at) VALUES (5, 'credit', 99, 'x')");
    });
    importInto(b, doc);
    importText(text, JsonRead::encode(doc).toUtf8());
    plain.sync([&](Executor& ex) { plainImport(ex, tables); });
    // The uids made for rows without one are random: each must be there, then all are set alike.
    for (TempShop* shop : {&b.shop, &plain, &text})
        shop->sync([](Executor& ex) {
            // One WHERE clause serves both tables: products has 9002 but no 6, and customers has 6
            // but no 9002, so each query finds the one row whose uid was made.
            for (const QString& table : {QStringLiteral("products"), QStringLiteral("customers")}) {
                const QString uid = ex.scalar("SELECT uid FROM " + table + " WHERE id IN (9002, 6)").toText();
                EXPECT_EQ(uid.size(), 32) << table.toStdString();
                ex.execute("UPDATE " + table + " SET uid = 'made' WHERE id IN (9002, 6)");
            }
        });
    const QStringList rows = everyRow(plain);
    EXPECT_EQ(everyRow(b.shop).join('\n').toStdString(), rows.join('\n').toStdString());
    EXPECT_EQ(everyRow(text).join('\n').toStdString(), rows.join('\n').toStdString());
    EXPECT_EQ(schemaAndBalances(text).join('\n').toStdString(), schemaAndBalances(plain).join('\n').toStdString());
    // The autoincrement record keeps the emptied shop's highest product id.
    EXPECT_TRUE(schemaAndBalances(plain).contains("seq products 9500"));
    // Matching a pattern against a QStringList needs the whole entry to match, so each pattern
    // ends in ".*". A result of -1 means that no such row exists, which is what the check on id 46
    // expects.
    EXPECT_GE(rows.indexOf(QRegularExpression("^products id=1:41 .*name=3:Tea, same id .*")), 0);
    EXPECT_GE(rows.indexOf(QRegularExpression("^products id=1:9002 .*unit=3:pc .*")), 0);
    EXPECT_LT(rows.indexOf(QRegularExpression("^products id=1:46 .*")), 0);  // replaced by 9001, its uid
    EXPECT_EQ(schemaAndBalances(b.shop).join('\n').toStdString(), schemaAndBalances(plain).join('\n').toStdString());
    // Packs two answers into one number: the units digit counts sales found through the search
    // table, the tens digit products found by barcode. 11 means one of each; 1 would mean that the
    // barcode is missing, and 10 that the bill can't be searched.
    const auto searched = [](Executor& ex) {
        return ex.query("SELECT rowid FROM sales_search WHERE sales_search MATCH '\"B1042\"'").size() +
               10 * ex.query("SELECT id FROM products WHERE barcode = '8900001'").size();
    };
    EXPECT_EQ(b.shop.sync(searched), 11);
    EXPECT_EQ(plain.sync(searched), 11);
    EXPECT_EQ(text.sync(searched), 11);
}

// The text is read in one pass when its tables come in export order; any other layout of
// the same document (tables in another order, "tables" before the other keys, escaped
// keys, whitespace, tables and columns this database lacks holding nested values) must
// leave the same shop, sync state and other keys as the parsed document.
TEST_F(Snapshots, EveryLayoutOfTheTextImportsAlike) {
    a.shop.sync([](Executor& ex) {
        fillEveryTable(ex);
        AppDatabase::setMeta(ex, "sync_cursors", JsonRead::encode(Json{{"b2b2b2b2b2b2", 8}}));
        AppDatabase::setMeta(ex, "sync_clock", "42");
        AppDatabase::setMeta(ex, "sync_shop_ver", R"({"c":5,"d":"a1a1a1a1a1a1"})");
        ResetMarks::setMark(ex, ResetScope::sales, {"2024-12-01T00:00:00.000", 3});
    });
    // Exports with a shop name in the head, so that the cases can also check that keys the import
    // doesn't store come back to the caller.
    const Json doc = a.shop.sync([](Executor& ex) {
        return SyncSnapshot::exportSnapshot(ex, kA, Json{{"name", "Ravi Stores"}}, "2025-01-05T09:05:00.000");
    });
    // The reference is a shop filled from the parsed document, not the exporting shop. The cases
    // thus compare two ways of reading the same document, separately from whether the export
    // itself is faithful.
    TempShop parsed;
    parsed.sync([&](Executor& ex) { SyncSnapshot::importSnapshot(ex, doc); });
    const QStringList rows = everyRow(parsed);
    const QStringList schema = schemaAndBalances(parsed);
    const QStringList meta = importedMeta(parsed);
    ASSERT_EQ(rows.size(), 17);

    const std::string compact = doc.dump();
    // Resetting "tables" to an empty object keeps its place among the keys, and filling it from
    // the end of the list puts children ahead of their parents. Ordered JSON writes them out just
    // so.
    Json reversed = doc;
    reversed["tables"] = Json::object();
    const QStringList names = SyncSnapshot::tables();
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        reversed["tables"][name->toStdString()] = doc["tables"][name->toStdString()];
    // With the rows ahead of the head, a reader meets "tables" before it has seen the version,
    // clock or marks, and must still end up with the same sync state.
    Json tablesFirst{{"tables", doc["tables"]}};
    for (const auto& [key, value] : doc.items())
        if (key != "tables") tablesFirst[key] = value;
    Json extra = doc;
    // The unknown column holds an object with a list inside, so dropping it means stepping over a
    // nested value of any depth, not just one text or number.
    extra["tables"]["sales"][0]["colour"] = Json{{"deep", Json::array({1, Json{{"x", nullptr}}})}};
    Json extraTables{{"later", doc["later"]}};
    // "meta" exists in the database but isn't among the snapshot's tables, and its rows must not
    // be written. "wa_outbox" further down isn't even a list; since the table isn't taken, its
    // shape must not lead to a refusal.
    extraTables["tables"] = Json{{"meta", Json::array({{{"key", Json::array({Json::object()})}}})}};
    for (const auto& [key, value] : doc["tables"].items()) extraTables["tables"][key] = value;
    extraTables["tables"]["wa_outbox"] = Json{{"not", "a list"}};
    for (const auto& [key, value] : doc.items())
        if (key != "tables" && key != "later") extraTables[key] = value;
    std::string escaped = compact;
    escaped.replace(escaped.find("\"sales\":["), 9, "\"s\\u0061les\":[");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"as exported", compact},
        {"with whitespace", doc.dump(2)},
        {"tables in reverse order", reversed.dump()},
        {"tables before the other keys", tablesFirst.dump()},
        {"an escaped table name", escaped},
        {"a column this database lacks holding an object", extra.dump()},
        {"tables this database does not take, holding anything", extraTables.dump()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempShop shop;
        shop.sync([](Executor& ex) {
            ex.execute("INSERT INTO expenses (uid, spent_on, category, amount, created_at) VALUES ('old', "
                       "'2025-01-01', 'Tea', 5, '2025-01-01T00:00:00.000')");
        });
        // The old expense put in above must be gone in every case, which the comparison of rows
        // covers, since the reference shop never had it.
        const Json head = importText(shop, QByteArray::fromStdString(c.text));
        EXPECT_EQ(everyRow(shop), rows);
        EXPECT_EQ(schemaAndBalances(shop), schema);
        EXPECT_EQ(importedMeta(shop), meta);
        EXPECT_EQ(head["shop"], (Json{{"name", "Ravi Stores"}}));
        EXPECT_EQ(head["device"], kA.toStdString());
        // The head comes back without the rows, so a caller who wants the shop's name doesn't have
        // to hold the whole data in memory a second time.
        EXPECT_FALSE(head.contains("tables"));
    }
}

// The one-pass reading takes exactly the texts the whole-document parser takes, with the
// same values: each row below goes in alike both ways, or is refused both ways with
// nothing changed.
TEST_F(Snapshots, OnePassReadingTakesWhatTheParserTakes) {
    // The three fields are raw JSON text, pasted into the document unchanged, so they can hold
    // things a JSON library would never write. No case states whether it should be accepted: the
    // whole-document parser decides, and the one-pass reader must agree.
    const struct {
        const char* what;
        std::string name;   // JSON text of the product's name
        std::string price;  // of its price (REAL)
        std::string ver;    // of its version (INTEGER)
    } cases[] = {
        {"plain", R"("Tea")", "12.5", "3"},
        {"escapes", R"("a\"b\\c\/d\b\f\n\r\t")", "0", "0"},
        {"unicode escapes and a surrogate pair", R"("\u00e9\u0D1A\ud83d\ude00")", "-0", "-0"},
        {"raw UTF-8 of two to four bytes", "\"\xc3\xa9\xe0\xb4\x9a\xf0\x9f\x98\x80\x7f\"", "1E2", "1e0"},
        {"a NUL by escape", R"("a\u0000b")", "1.5e-3", "9223372036854775807"},
        {"whitespace everywhere", " \"Tea\" \t\r\n", " 12 ", "\n-9223372036854775808 "},
        {"a whole number past 64 bits", R"("Tea")", "2", "18446744073709551616"},
        {"the lowest signed number less one", R"("Tea")", "2", "-9223372036854775809"},
        {"a figure too small for a double", R"("Tea")", "1e-400", "1"},
        {"true and false", "true", "false", "true"},
        {"a lone high surrogate", R"("\ud800x")", "1", "1"},
        {"a lone low surrogate", R"("\udc00")", "1", "1"},
        {"a surrogate pair the wrong way", R"("\udc00\ud800")", "1", "1"},
        {"a bad escape", R"("\x41")", "1", "1"},
        {"short hex", R"("\u12")", "1", "1"},
        {"an overlong UTF-8 form", "\"\xc0\xaf\"", "1", "1"},
        {"a surrogate in UTF-8", "\"\xed\xa0\x80\"", "1", "1"},
        {"past U+10FFFF", "\"\xf4\x90\x80\x80\"", "1", "1"},
        {"a cut UTF-8 sequence", "\"\xe0\xa0\"", "1", "1"},
        {"a raw control character", "\"a\x01\"", "1", "1"},
        {"a leading zero", R"("Tea")", "01", "1"},
        {"a bare point", R"("Tea")", "1.", "1"},
        {"no leading digit", R"("Tea")", ".5", "1"},
        {"a plus sign", R"("Tea")", "+1", "1"},
        {"a bare minus", R"("Tea")", "-", "1"},
        {"an empty exponent", R"("Tea")", "1e+", "1"},
        {"a figure past a double", R"("Tea")", "1e400", "1"},
        {"a cut literal", "nul", "1", "1"},
        {"an unsigned number past 63 bits", R"("Tea")", "1", "9223372036854775808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Name, price and version are a text, a real and an integer column, so each case tries a
        // value against all three kinds of storage. With the first case the row reads
        // "name":"Tea","price":12.5,...,"ver":3.
        const std::string text = R"({"clock":1,"tables":{"products":[{"id":5,"uid":"p5","name":)" + c.name + R"(,"price":)" + c.price +
                                 R"(,"created_at":"x","updated_at":"x","ver":)" + c.ver + "}]}}";
        const QByteArray bytes = QByteArray::fromStdString(text);
        TempShop parsed;
        TempShop streamed;
        // Both shops hold rows beforehand, so a refusal can be told from an import of nothing:
        // after a refusal the old rows are still there.
        for (TempShop* shop : {&parsed, &streamed}) shop->sync([](Executor& ex) { fillEveryTable(ex); });
        const QStringList before = everyRow(streamed);
        bool parsedTook = true;
        try {
            parsed.sync([bytes](Executor& ex) {
                const Json doc = JsonRead::decodeUtf8(bytes);
                // The parser reports unreadable text by returning something other than an object.
                // Turning that into a SyncError here lets both ways signal a refusal alike.
                if (!doc.is_object()) throw SyncError(SyncSnapshot::damagedMessage());
                SyncSnapshot::importSnapshot(ex, doc);
            });
        } catch (const SyncError&) {
            parsedTook = false;
        }
        bool streamedTook = true;
        try {
            importText(streamed, bytes);
        } catch (const SyncError& e) {
            // Only the message for a damaged file will do. Any other kind of exception isn't
            // caught and fails the test.
            EXPECT_EQ(e.message(), SyncSnapshot::damagedMessage());
            streamedTook = false;
        }
        EXPECT_EQ(streamedTook, parsedTook);
        // An accepted case must match the parsed shop value by value, so a number rounded
        // differently fails too. A refused one must match the rows from before, which shows that a
        // partly read text was undone.
        EXPECT_EQ(everyRow(streamed).join('\n').toStdString(),
                  (parsedTook ? everyRow(parsed) : before).join('\n').toStdString());
    }
}

// Imports a small document with unknown columns, foreign tables, a lower clock and empty marks,
// and checks what is taken, what is ignored and what falls back to a default.
TEST_F(Snapshots, ImportTakesOnlyTheFixedTablesAndThisDatabasesColumns) {
    b.shop.sync([](Executor& ex) {
        fillEveryTable(ex);
        AppDatabase::setMeta(ex, "sync_clock", "50");
        ResetMarks::setMark(ex, ResetScope::all, {"2024-11-01T00:00:00.000", 2});
    });
    // The clock of 7 is below b's 50, both reset marks are empty, and neither "vector" nor
    // "pending" is given. The single product leaves out its uid and unit as well as most other
    // columns.
    const Json doc{
        {"clock", 7},
        {"shopVer", Json::object()},
        {"resets", {{"sales", Json::object()}, {"all", Json::object()}}},
        {"tables",
         {{"products",
           Json::array({{{"id", 5},
                         {"name", "Soap"},
                         {"created_at", "2025-01-01T00:00:00.000"},
                         {"updated_at", "2025-01-01T00:00:00.000"},
                         {"colour", "red"},
                         {"price", 30.0}}})},
          {"meta", Json::array({{{"key", "bill_seq"}, {"value", "999"}}})},
          {"wa_outbox", Json::array({{{"id", 1}}})}}}};
    importInto(b, doc);
    // A table the document doesn't mention is still emptied: a snapshot stands for the whole shop,
    // and old rows left behind would mix two shops.
    EXPECT_EQ(b.shop.sync([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM expenses").toInt(); }), 0);
    EXPECT_EQ(b.shop.sync([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM sales").toInt(); }), 0);
    const Row soap = b.shop.sync([](Executor& ex) { return *ex.queryFirst("SELECT * FROM products"); });
    EXPECT_EQ(soap.value("id").toInt(), 5);
    EXPECT_EQ(soap.value("name").toText(), "Soap");
    EXPECT_EQ(soap.value("unit").toText(), "pc");  // the schema's default
    EXPECT_FALSE(soap.columns().contains("colour"));
    // Taking rows for meta from a document would let it overwrite the device's own counters, and
    // with them the next bill number.
    EXPECT_NE(b.meta("bill_seq"), "999");
    EXPECT_EQ(b.meta("sync_clock"), "50");  // a lower clock never moves it back
    EXPECT_EQ(b.meta("sync_shop_ver"), "{}");
    EXPECT_EQ(JsonRead::decode(b.meta("sync_reset_all"))["at"], "2024-11-01T00:00:00.000");  // {} leaves it
    // Keys missing from the document are stored as empty, an object for the cursors and a list for
    // the pending operations, so no earlier value stays beside the new rows.
    EXPECT_EQ(b.meta("sync_cursors"), "{}");
    EXPECT_EQ(b.meta("sync_pending"), "[]");
}

// Lines as a document carries them: base64 of their gzip.
std::string packedLines(const QString& lines) { return Gzip::compress(lines.toUtf8()).toBase64().toStdString(); }

// All refusals run against the same shop, `b`, one after another. That works only because each
// must leave it exactly as it was; the first that doesn't will make later cases fail as well.
TEST_F(Snapshots, MalformedDocumentThrowsAndChangesNothing) {
    b.shop.sync([](Executor& ex) { fillEveryTable(ex); });
    // A recognisable cursor that occurs in none of the documents. If a refused import had written
    // its sync state, this value would be lost.
    b.setMeta("sync_cursors", R"({"c3c3c3c3c3c3":4})");
    const QStringList before = everyRow(b.shop);
    const QStringList schema = schemaAndBalances(b.shop);
    // A row that would be accepted by itself. The faulty rows are made from it by changing one
    // value, so that value alone can be the reason for the refusal.
    const Json product{{"id", 2}, {"name", "Oil"}, {"created_at", "x"}, {"updated_at", "x"}};
    Json withPrice = product;
    withPrice["price"] = 1e12;
    Json withObject = product;
    withObject["name"] = Json{{"a", 1}};
    // The version decides which form "marks" must have: an object for 1, a compressed text for 2
    // and later. From version 4 that text holds tab-separated lines starting with a letter for
    // their kind, and each faulty line below breaks one field. The last case fails only at the
    // expenses, after a good product row, so it needs a real rollback.
    const struct {
        const char* what;
        Json doc;
    } cases[] = {
        {"no tables", Json{{"clock", 1}}},
        {"tables not an object", Json{{"tables", Json::array()}}},
        {"a table not an array", Json{{"tables", {{"products", "rows"}}}}},
        {"a row not an object", Json{{"tables", {{"products", Json::array({product, 5})}}}}},
        {"vector not an object", Json{{"tables", Json::object()}, {"vector", Json::array()}}},
        {"resets not an object", Json{{"tables", Json::object()}, {"resets", "none"}}},
        {"clock not a number", Json{{"tables", Json::object()}, {"clock", "9"}}},
        {"a price past what a shop stores", Json{{"tables", {{"products", Json::array({withPrice})}}}}},
        {"an object as a value", Json{{"tables", {{"products", Json::array({withObject})}}}}},
        {"another format", Json{{"format", "zarvel-backup"}, {"version", 1}, {"tables", Json::object()}}},
        {"a version that is no whole number", Json{{"version", "2"}, {"tables", Json::object()}}},
        {"version 1 marks as a text", Json{{"version", 1}, {"marks", "H4sI"}, {"tables", Json::object()}}},
        {"version 2 marks as an object", Json{{"version", 2}, {"marks", Json::object()}, {"tables", Json::object()}}},
        {"version 2 marks that are no compressed text", Json{{"version", 2}, {"marks", "zarvel"}, {"tables", Json::object()}}},
        {"version 3 archived uids that are no text", Json{{"version", 3}, {"archived", Json::array()}, {"tables", Json::object()}}},
        {"version 3 archived uids that are no compressed text", Json{{"version", 3}, {"archived", "zarvel"}, {"tables", Json::object()}}},
        {"version 4 marks as an object", Json{{"version", 4}, {"marks", Json::object()}, {"tables", Json::object()}}},
        {"version 4 marks of no kind", Json{{"version", 4}, {"marks", packedLines("x\tu1\t3")}, {"tables", Json::object()}}},
        {"version 4 gone mark without its clock",
         Json{{"version", 4}, {"marks", packedLines("g\tcustomers\tu1\t\ta1\t0")}, {"tables", Json::object()}}},
        {"version 4 cancellation of a flag that is no 0 or 1",
         Json{{"version", 4}, {"marks", packedLines("c\tu1\t3\ta1\t\tyes")}, {"tables", Json::object()}}},
        {"version 4 kept move past what a shop stores",
         Json{{"version", 4}, {"marks", packedLines("m\tu1\tp1\t1e300")}, {"tables", Json::object()}}},
        {"a bad figure in a late table, once the rows before it are in",
         Json{{"tables",
               {{"products", Json::array({product})},
                {"expenses", Json::array({{{"id", 3}, {"uid", "e3"}, {"amount", -1e13}, {"created_at", "x"}}})}}}}},
    };
    // Runs one import and expects it to throw a SyncError with the given message, by default the
    // one for a damaged file. It then compares rows, schema and cursors, since indexes and
    // triggers set aside for the import have to be back after a failure too.
    const auto refused = [&](const std::function<void()>& import, const QString& message = SyncSnapshot::damagedMessage()) {
        try {
            import();
            ADD_FAILURE() << "imported";
        } catch (const SyncError& e) {
            EXPECT_EQ(e.message(), message);
        }
        EXPECT_EQ(everyRow(b.shop), before);
        EXPECT_EQ(schemaAndBalances(b.shop), schema);
        EXPECT_EQ(b.meta("sync_cursors"), R"({"c3c3c3c3c3c3":4})");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refused([&] { importInto(b, c.doc); });
        // Adds a second trace to the one above, so a failure in the text import shows both the
        // case and the way it was read.
        SCOPED_TRACE("from its text");
        refused([&] { importText(b.shop, JsonRead::encode(c.doc).toUtf8()); });
    }
    // A valid document ending in "}]}}". Cutting the last 3 characters leaves the list and both
    // objects open; cutting only the last one allows another key to be added after "tables".
    const std::string row = Json{{"tables", {{"products", Json::array({product})}}}}.dump();
    // These faults exist only in text, as a Json value can't hold them, so they go through
    // importText alone. In the last two, the bad key comes after the rows, so a one-pass reader
    // finds it when the products are already inserted and has to undo them.
    const struct {
        const char* what;
        std::string text;
    } texts[] = {
        {"cut short", row.substr(0, row.size() - 3)},
        {"something after the document", row + " {}"},
        {"a list at the top", "[" + row + "]"},
        {"not JSON", "zarvel"},
        {"invalid UTF-8 in a text", R"({"tables":{"products":[{"id":2,"name":"Oi)" + std::string("\xff") +
                                        R"(l","created_at":"x","updated_at":"x"}]}})"},
        {"nested past the limit in a top key", R"({"tables":{},"x":)" + std::string(70, '[') + std::string(70, ']') + "}"},
        {"nested past the limit in a row", R"({"tables":{"products":[{"id":2,"x":)" + std::string(70, '[') +
                                               std::string(70, ']') + "}]}}"},
        {"a clock that is no number, after the rows went in", row.substr(0, row.size() - 1) + R"(,"clock":"9"})"},
        {"vector not an object, after the rows went in", row.substr(0, row.size() - 1) + R"(,"vector":[]})"},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.what);
        refused([&] { importText(b.shop, QByteArray::fromStdString(c.text)); });
    }
    // A later version is refused before anything changes, saying what to do.
    const Json later{{"format", "zarvel-sync-snapshot"}, {"version", SyncSnapshot::version + 1}, {"marks", Json::array()},
                     {"tables", {{"products", Json::array({product})}}}};
    // The marks are a list, a form no version here accepts, yet the message must be the one about
    // a newer version. So the version has to be judged before the rest of the head; otherwise the
    // user would be told that the file is damaged.
    refused([&] { importInto(b, later); }, SyncSnapshot::newerMessage());
    refused([&] { importText(b.shop, JsonRead::encode(later).toUtf8()); }, SyncSnapshot::newerMessage());
}

// A deleted customer stays a tombstone while sync is on, with its gone mark: both travel in
// the snapshot. The released reader (version 1) drops columns it lacks, so it would take a
// tombstone for a live row; it refuses a head whose "marks" is neither an object nor
// missing before it writes anything, and version 2 carries its marks as a compressed text.
TEST_F(Snapshots, VersionTwoKeepsTombstonesAndIsRefusedByTheReleasedReaderWhileVersionOneStillImports) {
    // Saving returns the new id, which is deleted at once, so Ravi becomes a tombstone with a gone
    // mark while Anu stays a live row.
    a.shop.sync([](Executor& ex) {
        Customer gone;
        gone.name = QStringLiteral("Ravi");
        CustomerRepository::deleteMany(ex, {CustomerRepository::save(ex, gone)});
        Customer kept;
        kept.name = QStringLiteral("Anu");
        CustomerRepository::save(ex, kept);
    });
    // No snapshot has been written so far, which makes one due, so this run uploads it without the
    // stale key being set.
    a.sync();
    const Json doc = downloaded(SyncSnapshot::fileName(kA));
    EXPECT_EQ(doc["version"], SyncSnapshot::version);
    ASSERT_TRUE(doc["marks"].is_string());
    // Repeats the one check of the released reader that matters here: marks that are missing or an
    // object pass, and a text does not.
    const auto releasedReaderTakesHead = [](const Json& head) { return head["marks"].is_null() || head["marks"].is_object(); };
    EXPECT_FALSE(releasedReaderTakesHead(doc));

    const auto customers = [](TempShop& shop) {
        return shop.sync([](Executor& ex) {
            QStringList out;
            for (const Row& r : ex.query("SELECT name, deleted FROM customers ORDER BY name"))
                out << r["name"].toText() + "=" + QString::number(r["deleted"].toInt());
            return out;
        });
    };
    const auto goneMarks = [](TempShop& shop) {
        return shop.sync([](Executor& ex) { return int(SyncMarks::allGone(ex).size()); });
    };
    importText(b.shop, SyncEngine::inflateFile(storedBytes(SyncSnapshot::fileName(kA)), SyncEngine::maxSnapshotBytes));
    EXPECT_EQ(customers(b.shop), (QStringList{"Anu=0", "Ravi=1"}));
    EXPECT_EQ(goneMarks(b.shop), 1);
    // The table holds two rows, but the repository lists only Anu. The tombstone has arrived as a
    // tombstone and not as a customer the shop would show.
    EXPECT_EQ(b.shop.sync([](Executor& ex) { return CustomerRepository::list(ex).size(); }), 1);

    // The same shop as a version 1 document (its marks an object) imports alike: a device
    // joins from a snapshot that a device not yet updated wrote.
    TempShop c;
    // Starts from the same document, so the rows are identical and only the version and the form
    // of the marks differ.
    Json v1 = doc;
    v1["version"] = 1;
    Json legacy = Json::object();  // the marks as meta keys, as version 1 carried them
    // Rebuilds each mark as a key made of "sync_gone_", the table and the uid, with the clock
    // under "c" and the device under "d". They are read from `b`, which has just been shown to
    // hold the one mark.
    for (const SyncMarks::GoneMark& g : b.shop.sync([](Executor& ex) { return SyncMarks::allGone(ex); }))
        legacy[("sync_gone_" + g.table + "_" + g.uid).toStdString()] = Json{{"c", g.stamp.clock}, {"d", g.stamp.device.toStdString()}};
    v1["marks"] = legacy;
    EXPECT_TRUE(releasedReaderTakesHead(v1));
    importText(c, JsonRead::encode(v1).toUtf8());
    EXPECT_EQ(customers(c), customers(b.shop));
    EXPECT_EQ(goneMarks(c), 1);
}

// The uids an archive took off travel as one compressed text of their own since version 3;
// a version 2 document, which carried them among the marks, still gives them.
TEST_F(Snapshots, VersionThreeCarriesTheArchivedUidsThatVersionTwoKeptAmongTheMarks) {
    // The uids differ in length and form: two of 32 hex characters, one longer with a prefix, and
    // a short one with an underscore. A packed form that fits only 32 hex digits would lose or
    // change the last two.
    const QStringList uids{QString(32, QLatin1Char('a')), QStringLiteral("0123456789abcdef0123456789abcdef"),
                           QStringLiteral("bf20250401000000000") + QString(32, QLatin1Char('c')), QStringLiteral("legacy_1")};
    const QString bill = QString(32, QLatin1Char('d'));
    a.shop.sync([&](Executor& ex) {
        SyncMarks::setArchived(ex, uids);
        Customer asha;
        asha.name = QStringLiteral("Asha");
        const QString party = *SyncRows::uidOf(ex, "customers", CustomerRepository::save(ex, asha));
        SyncMarks::addArchivedPoints(ex, bill, {party, 7.5, "2025-04-01T00:00:00.000"});
        AppDatabase::setMeta(ex, "sync_snapshot_stale", "1");
    });
    a.sync();
    const Json doc = downloaded(SyncSnapshot::fileName(kA));
    ASSERT_TRUE(doc["archived"].is_string());
    const auto archived = [](TempShop& shop) { return shop.sync([](Executor& ex) { return SyncMarks::allArchived(ex); }); };
    // The order in which marks are read back needn't be the order they were given in, so the first
    // comparison uses sets. After that, `b` and the third shop are compared with this list
    // directly, order included.
    QStringList sorted = archived(a.shop);
    EXPECT_EQ(QSet<QString>(sorted.begin(), sorted.end()), QSet<QString>(uids.begin(), uids.end()));
    importText(b.shop, SyncEngine::inflateFile(storedBytes(SyncSnapshot::fileName(kA)), SyncEngine::maxSnapshotBytes));
    EXPECT_EQ(archived(b.shop), sorted);
    // Also checks the lookup of a single uid, with one that is there and one that isn't, since the
    // list alone wouldn't show a lookup that answers yes to everything.
    EXPECT_TRUE(b.shop.sync([&](Executor& ex) { return SyncMarks::archived(ex, uids[1]) && !SyncMarks::archived(ex, "x"); }));
    const auto points = [&](TempShop& shop) {
        return shop.sync([&](Executor& ex) {
            const auto p = SyncMarks::archivedPoints(ex, bill);
            // Gives an empty string when the bill has no points kept. The check on a's own value
            // below is therefore needed: without it, two empty strings would count as equal.
            return p ? QStringLiteral("%1 %2 %3").arg(p->party).arg(p->points).arg(p->cutoff) : QString();
        });
    };
    EXPECT_TRUE(points(a.shop).endsWith(" 7.5 2025-04-01T00:00:00.000"));
    EXPECT_EQ(points(b.shop), points(a.shop));

    TempShop c;
    Json v2 = doc;
    // Builds the earlier form: no "archived" key, and each uid as a key "sync_arch_" plus uid with
    // an empty object among the marks, which are then compressed and written as base64.
    v2["version"] = 2;
    v2.erase("archived");
    Json marks = Json::object();
    for (const QString& uid : uids) marks["sync_arch_" + uid.toStdString()] = Json::object();
    v2["marks"] = Gzip::compress(QByteArray::fromStdString(marks.dump())).toBase64().toStdString();
    importText(c, JsonRead::encode(v2).toUtf8());
    EXPECT_EQ(archived(c), sorted);
    // The old keys are only a way of carrying the uids. They must be turned into the present
    // storage and not be left in meta as well, where they would be a second copy.
    EXPECT_EQ(c.sync([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM meta WHERE key LIKE 'sync_arch_%'").toInt(); }), 0);
}

// Since version 4 the replay's marks travel a line each in one compressed text, and come
// back from it as they were; a version 3 document, which carried them as meta keys in a
// compressed JSON object, gives the same marks.
TEST_F(Snapshots, VersionFourCarriesTheReplaysMarksThatVersionThreeKeptAsMetaKeys) {
    // One set of marks in the old form serves twice: it fills the first shop here, and further
    // down it becomes the marks of a version 3 document.
    const Json legacy = LegacyMarks::metaKeys();
    a.shop.sync([&](Executor& ex) {
        SyncMarks::importAll(ex, legacy);
        AppDatabase::setMeta(ex, "sync_snapshot_stale", "1");
    });
    const auto readBack = [](TempShop& shop) { return shop.sync([](Executor& ex) { return LegacyMarks::readBack(ex); }); };
    // Checked on the source shop first, so that a failure further down points to the snapshot and
    // not to this way of setting up the marks.
    EXPECT_EQ(readBack(a.shop), LegacyMarks::expected());
    a.sync();
    const Json doc = downloaded(SyncSnapshot::fileName(kA));
    EXPECT_EQ(doc["version"], 4);
    ASSERT_TRUE(doc["marks"].is_string());
    // Undoes the steps of the export in reverse, base64 first and then gzip, with a limit of 1 MiB
    // on the inflated size.
    const QByteArray lines = Gzip::inflate(QByteArray::fromBase64(QByteArray::fromStdString(doc["marks"].get<std::string>())), 1 << 20);
    // Lines are separated by a newline with none after the last, so 6 newlines mean 7 marks. On a
    // failure the lines themselves are printed.
    EXPECT_EQ(lines.count('\n') + 1, 7) << lines.toStdString();
    importText(b.shop, SyncEngine::inflateFile(storedBytes(SyncSnapshot::fileName(kA)), SyncEngine::maxSnapshotBytes));
    EXPECT_EQ(readBack(b.shop), LegacyMarks::expected());

    TempShop c;
    Json v3 = doc;
    v3["version"] = 3;
    v3["marks"] = Gzip::compress(QByteArray::fromStdString(legacy.dump())).toBase64().toStdString();
    importText(c, JsonRead::encode(v3).toUtf8());
    EXPECT_EQ(readBack(c), LegacyMarks::expected());
    // No mark may stay behind under its old meta key. The first 10 or 11 characters are compared
    // as they stand, because in a LIKE pattern each underscore would match any character.
    EXPECT_EQ(c.sync([](Executor& ex) {
        return ex.scalar("SELECT COUNT(*) FROM meta WHERE substr(key, 1, 10) IN ('sync_gone_', 'sync_fate_') "
                         "OR substr(key, 1, 11) = 'sync_moves_'").toInt();
    }), 0);
}

// Decides from the two ages whether a snapshot is due: a recent one of this device's own is
// enough, and otherwise the newest file in the folder counts. The cases at 6 and 8 days lie on
// either side of the limit.
TEST_F(Snapshots, DueByOwnAgeElseByTheNewestFileInTheFolder) {
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 day = 24 * 3600;
    const struct {
        const char* what;
        std::optional<qint64> ownAge;  // none: no local time
        std::optional<qint64> newestFileAge;  // none: no snapshot file
        bool due;
    } cases[] = {
        {"own 6 days old, folder empty", 6 * day, std::nullopt, false},
        {"own 8 days old, file 6 days old", 8 * day, 6 * day, false},
        {"no own time, file 6 days old", std::nullopt, 6 * day, false},
        {"no own time, file 8 days old", std::nullopt, 8 * day, true},
        {"no own time, folder empty", std::nullopt, std::nullopt, true},
        {"own 8 days old, file 8 days old", 8 * day, 8 * day, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cloud folder outlives each case, so it is emptied first; a file from the case before
        // would otherwise count as the newest one.
        for (const Json& f : standin::cloudFiles(standIn.server(), kStandInShop))
            awaitFuture(b.cloud->deleteFile(QString::fromStdString(f["id"])));
        a.setMeta("sync_snapshot_at", c.ownAge ? isoString(now.addSecs(-*c.ownAge)) : QString());
        if (c.newestFileAge) {
            // A second file, 30 days old, lies beside the one under test. Taking the oldest file,
            // or whichever comes first, would give a different answer in the cases with a file 6
            // days old.
            plantSnapshot(QStringLiteral("c3c3c3c3c3c3"), 30 * day);
            plantSnapshot(kA, *c.newestFileAge);  // this device's own file counts as well
        }
        EXPECT_EQ(awaitFuture(a.engine->snapshotDue()), c.due);
    }
    // A time that can't be read counts as no time. The folder still holds the files of the last
    // case, 30 and 8 days old, so neither makes up for it and a snapshot is due.
    a.setMeta("sync_snapshot_at", "not a time");
    EXPECT_TRUE(awaitFuture(a.engine->snapshotDue()));
}

// Goes through three runs on one shop: nothing to do, a stale key that forces a snapshot, and an
// upload that fails.
TEST_F(Snapshots, RunWritesOnlyWhenStaleOrDue) {
    const QString name = SyncSnapshot::fileName(kA);
    const QString hourAgo = isoString(QDateTime::currentDateTime().addSecs(-3600));
    // An hour is well within the limit, so the run must upload nothing and leave the recorded time
    // as it is.
    a.setMeta("sync_snapshot_at", hourAgo);
    a.sync();
    EXPECT_FALSE(storedFile(name));
    EXPECT_EQ(a.meta("sync_snapshot_at"), hourAgo);

    a.setMeta("sync_snapshot_stale", "1");  // a reset an hour after the last snapshot
    a.sync();
    EXPECT_TRUE(storedFile(name));
    EXPECT_NE(a.meta("sync_snapshot_at"), hourAgo);
    EXPECT_EQ(a.meta("sync_snapshot_stale"), "");

    // A failed upload leaves both keys for the next run.
    a.setMeta("sync_snapshot_stale", "1");
    const QString at = a.meta("sync_snapshot_at");
    // Works with the same device and tokens as `a` but points to a local port nobody listens on,
    // so the upload fails quickly. The short timeouts bound the wait should the connection not be
    // refused at once.
    CloudService offlineCloud(a.storage, a.device, a.tokens,
                              ServiceClient(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort()))),
                              ServiceTimeouts::both(std::chrono::seconds(3)));
    CloudSyncStore offlineStore(offlineCloud);
    // A second engine on the same database, so what it does to the meta keys can be read through
    // `a`. Its applier factory returns null, as writeSnapshot is the only call made on it.
    SyncEngine offline(a.shop.db(), offlineStore, kStandInShop, a.settings,
                       [](Executor&) -> std::unique_ptr<SyncApplier> { return nullptr; }, "2.3.0");
    EXPECT_ANY_THROW(awaitFuture(offline.writeSnapshot()));
    // The stale key may be cleared only once the upload has succeeded. Clearing it earlier would
    // lose the request for a new snapshot, and the next run would see no reason to write one.
    EXPECT_EQ(a.meta("sync_snapshot_stale"), "1");
    EXPECT_EQ(a.meta("sync_snapshot_at"), at);
}

// Stops an export at its first table read, saves a bill meanwhile and lets the export go on. This
// shows that reading doesn't block the till, and that the file holds one consistent moment.
TEST_F(Snapshots, BillSavesWhileTheExportReadsAndTheSnapshotKeepsItsMoment) {
    a.shop.sync([](Executor& ex) { fillEveryTable(ex); });
    ExportGate gate;
    // A trace callback belongs to one connection, so it is set from within read(), on the
    // connection the export is expected to use. Arming follows only afterwards, so no earlier
    // statement can spring the gate.
    awaitFuture(a.shop.db().read([&gate](Executor& ex) { sqlite3_trace_v2(ex.handle(), SQLITE_TRACE_STMT, holdExportRead, &gate); }));
    gate.armed = true;
    const QFuture<void> written = a.engine->writeSnapshot();
    QElapsedTimer waited;
    waited.start();
    // Events are processed while waiting, because work the engine hands back to this thread would
    // otherwise stand still. The loop also ends if the export finishes without being caught, or
    // after 30 seconds.
    while (!gate.entered && !written.isFinished() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(gate.entered) << "the export did not run on the reading connection";

    Sale bill;
    bill.createdAt = QDateTime::currentDateTime();
    SaleItem line;
    line.name = QStringLiteral("Tea");
    // An open item has no product behind it, so the bill needs nothing from the product table and
    // changes no stock.
    line.isOpenItem = true;
    line.unitPrice = 12;
    line.qty = 1;
    line.lineTotal = 12;
    bill.items = {line};
    bill.itemsCount = 1;
    bill.subtotal = bill.total = bill.paidAmount = bill.cashAmount = 12;
    // Saved through run() while the export is held inside its read transaction. If both shared one
    // connection, this call would have to wait for the export, which is itself waiting for the
    // release below.
    const Sale saved = awaitFuture(
        a.shop.db().run([bill](Executor& ex) { return SalesRepository::create(ex, bill, QStringLiteral("INV-")); }));
    ASSERT_TRUE(saved.id);
    // Shows that the bill really was saved during the export, not after it; without this check the
    // test could pass with the two simply running one after the other.
    EXPECT_FALSE(written.isFinished());

    gate.go.release();
    awaitFuture(written);
    // Removes the callback on the same connection it was set on. It holds a pointer to `gate`,
    // which ends with this test, while the connection lives on in the fixture.
    awaitFuture(a.shop.db().read([](Executor& ex) { sqlite3_trace_v2(ex.handle(), 0, nullptr, nullptr); }));
    // The snapshot is the shop as it stood when the export began.
    const Json doc = downloaded(SyncSnapshot::fileName(kA));
    // The export opened its read transaction before the bill was saved, so it sees only sale 20,
    // although the shop itself now has two sales.
    ASSERT_EQ(doc["tables"]["sales"].size(), 1u);
    EXPECT_EQ(doc["tables"]["sales"][0]["id"], 20);
    EXPECT_EQ(a.shop.sync([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM sales").toInt(); }), 2);
}

// Checks how tables are trimmed by this device's own reset marks: the sales mark cuts bills, and
// the mark for everything moves forward the dates of customers that are older.
TEST_F(Snapshots, SinceResetsCutsDocumentsAndRedatesMasters) {
    const Json tables{
        {"sales",
         Json::array({{{"id", 1}, {"created_at", "2025-02-01T10:00:00.000"}},
                      {{"id", 2}, {"created_at", "2025-02-01T09:59:59.000"}},
                      {{"id", 3}, {"created_at", nullptr}}})},
        {"sale_items", Json::array({{{"id", 9}, {"sale_id", 2}}})},
        {"customers",
         Json::array({{{"id", 4}, {"created_at", "2024-12-31T00:00:00.000"}},
                      {{"id", 5}, {"created_at", "2025-01-20T00:00:00.000"}}})}};
    const auto cut = [&](CloudDevice& d) { return d.shop.sync([&](Executor& ex) { return SyncSnapshot::sinceResets(ex, tables); }); };

    b.shop.sync([](Executor& ex) { ResetMarks::setMark(ex, ResetScope::all, {"2025-01-10T00:00:00.000", 2}); });
    // Makes sure there is no sales mark, whatever setting the mark for everything may have stored
    // along with it.
    b.shop.sync([](Executor& ex) { ex.execute("DELETE FROM meta WHERE key = 'sync_reset_sales'"); });
    EXPECT_EQ(cut(b), tables);  // no sales mark: unchanged, even with an all mark

    a.shop.sync([](Executor& ex) {
        ResetMarks::setMark(ex, ResetScope::all, {"2025-01-10T00:00:00.000", 2});
        ResetMarks::setMark(ex, ResetScope::sales, {"2025-02-01T10:00:00.000", 3});
    });
    const Json out = cut(a);
    // Sale 1 is dated exactly at the mark and stays, sale 2 is one second earlier and goes, and
    // sale 3 has no date and goes as well. The line of sale 2 is still there below: lines aren't
    // cut together with their bills.
    EXPECT_EQ(out["sales"], Json::array({{{"id", 1}, {"created_at", "2025-02-01T10:00:00.000"}}}));
    EXPECT_EQ(out["sale_items"], tables["sale_items"]);
    // Customers are kept, but none stays dated before the mark for everything: 2024-12-31 becomes
    // 2025-01-10, and 2025-01-20 is already later. The sales mark of 2025-02-01 plays no part, or
    // both dates would have changed.
    EXPECT_EQ(out["customers"], Json::array({{{"id", 4}, {"created_at", "2025-01-10T00:00:00.000"}},
                                             {{"id", 5}, {"created_at", "2025-01-20T00:00:00.000"}}}));
}

}  // namespace sync_snapshot_test
