#include "cloud/cloud_service.h"
#include "data/journal/sync_rows.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "standin/cloud_files.h"
#include "support/cloud_support.h"
#include "support/sync_support.h"
#include "sync/shop_settings_adapter.h"
#include "sync/sync_device.h"
#include "sync/sync_replay_applier.h"
#include "sync/sync_snapshot.h"
#include "utils/futures.h"
#include "utils/json_read.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace sync_setup_test {

// Carries its own SQL quotes, so it is spliced into the scripts as a finished literal.
const QString kCreated = QStringLiteral("'2025-02-01T09:00:00.000'");

// The server fixture is declared before the devices because they are built on it and must be gone
// before it is. Members are destroyed in reverse order, so adapters would go before the devices
// whose engines were given them; the destructor deals with that.
struct SyncSetup : ::testing::Test {
    StandInFixture standIn;
    CloudDevice a{standIn, "a1a1a1a1a1a1", 1};
    CloudDevice b{standIn, "b2b2b2b2b2b2", 2};
    CloudDevice c{standIn, "c3c3c3c3c3c3", 3};

    // Engines that replay for real and hand the shop's settings to the device's own
    // settings controller (useRealSettings).
    std::vector<std::unique_ptr<ShopSettingsAdapter>> adapters;

    void SetUp() override {
        for (CloudDevice* d : {&a, &b, &c}) {
            d->signIn();
            d->useStandardSteps();
        }
    }
    // Drops the engines while the adapters still exist. Without this the adapters, declared last,
    // would be destroyed first and an engine could outlive the settings adapter it was built with.
    ~SyncSetup() override {
        for (CloudDevice* d : {&a, &b, &c}) d->engine.reset();
    }
    // Swaps the device's engine for one built on the real replay factory and a real settings
    // adapter. Call it before the device starts or joins, because the engine prepared in SetUp is
    // thrown away; that is also why the standard steps are set up again afterwards. The adapters
    // are held by pointer, so their addresses stay put when the vector grows for a second device.
    void useRealSettings(CloudDevice& d) {
        adapters.push_back(std::make_unique<ShopSettingsAdapter>(settingsOf(d)));
        d.engine = std::make_unique<SyncEngine>(d.shop.db(), *d.store, kStandInShop, *adapters.back(),
                                                SyncReplayApplier::factory(), QStringLiteral("2.3.0"));
        d.useStandardSteps();
    }
    static SettingsController& settingsOf(CloudDevice& d) { return d.shop.container().read(settingsProvider); }
    Json files() { return standin::cloudFiles(standIn.server(), kStandInShop); }
    QStringList fileNames() {
        QStringList out;
        for (const Json& f : files()) out << QString::fromStdString(f["name"]);
        return out;
    }
    // Finds the file by name in a fresh listing and then reads it by id. A missing name gives
    // empty bytes, not an error, so a caller that decodes the result depends on the file being
    // there.
    QByteArray fileBytes(const QString& name) {
        for (const Json& f : files())
            if (f["name"] == name.toStdString())
                return standin::cloudFileBytes(standIn.server(), kStandInShop, QString::fromStdString(f["id"]));
        return {};
    }
    // Puts a file into the shop's folder as if some other device had left it there. It goes
    // through A's cloud client, which works before A has started syncing because SetUp has already
    // signed it in.
    void plant(const QString& name, const QByteArray& bytes) {
        awaitFuture(a.cloud->putFile(name, bytes, "application/octet-stream"));
    }
    static void sql(CloudDevice& d, const QString& script) {
        d.shop.sync([script](Executor& ex) { ex.executeScript(script); });
    }
    static Json tables(CloudDevice& d) {
        return d.shop.sync([](Executor& ex) { return SyncSnapshot::readTables(ex); });
    }
    // Returns the first column of each row as text, in query order. SQL NULL becomes the word
    // "null", which lets a test tell a bill without a device from a query that found no rows.
    static QStringList column(CloudDevice& d, const QString& query) {
        return d.shop.sync([query](Executor& ex) {
            QStringList out;
            for (const Row& r : ex.query(query)) out << (r.valueAt(0).isNull() ? QStringLiteral("null") : r.valueAt(0).toText());
            return out;
        });
    }
    static QList<JournalOp> journal(CloudDevice& d) {
        return d.shop.sync([](Executor& ex) { return journalOps(ex); });
    }
    // A's shop: a customer, a phone-less customer, a product with stock and a category.
    void fillShop() {
        // The product's category_id 1 relies on Grocery being the first category of an empty
        // table. The customers cover the matching cases of a join: one with a punctuated phone,
        // one without a phone, and one whose phone keeps a same-named customer apart.
        sql(a, "INSERT INTO categories (uid, name) VALUES ('cat-a', 'Grocery');"
               "INSERT INTO customers (uid, name, phone, created_at) VALUES ('cu-asha', 'Asha', '91234-56789', " + kCreated +
                   "), ('cu-neha', 'Neha', '', " + kCreated + "), ('cu-ravi', 'Ravi', '9000000001', " + kCreated + ");"
               "INSERT INTO products (uid, name, unit, stock_qty, category_id, created_at, updated_at) VALUES "
               "('pr-sugar', 'Sugar', 'kg', 50, 1, " + kCreated + ", " + kCreated + ");"
               "INSERT INTO sales (uid, bill_no, created_at, subtotal, total, paid_amount, items_count) VALUES "
               "('sa-a1', '0001', " + kCreated + ", 10, 10, 10, 0), ('sa-a2', '0002', " + kCreated + ", 5, 5, 5, 0);");
    }
    // Fills the shop before starting, so that the first snapshot already holds the rows, and
    // returns the id the start gave the device.
    QString startA() {
        fillShop();
        awaitFuture(a.engine->startAsFirst("Counter A"));
        return a.meta("sync_device");
    }
};

TEST_F(SyncSetup, FirstDeviceStartsAndOthersJoinReplacingTheirData) {
    const QString idA = startA();
    ASSERT_EQ(idA.size(), 12);
    // The id used for syncing is made by the start; it is not the one the fixture gave the device.
    EXPECT_NE(idA, a.syncId);
    const Json shop = JsonRead::decodeUtf8(fileBytes("shop.json"));
    // Both sides are encoded as four-element arrays, so one comparison covers the values, their
    // order and their JSON types: version must be the number 1, not the text "1".
    EXPECT_EQ(JsonRead::encode(Json{shop["format"], shop["version"], shop["tenantId"], shop["createdBy"]}),
              JsonRead::encode(Json{"zarvel-sync", 1, kStandInShop.toStdString(), idA.toStdString()}));
    EXPECT_TRUE(fileNames().contains(SyncSnapshot::fileName(idA)));
    EXPECT_TRUE(fileNames().contains(SyncDevice::fileName(idA)));
    // The bills were inserted without a device, so the start has stamped the existing ones with
    // its new id.
    EXPECT_EQ(column(a, "SELECT DISTINCT device_id FROM sales"), QStringList{idA});
    EXPECT_EQ(a.meta("sync_enabled"), "1");
    EXPECT_FALSE(a.meta("sync_last_ok").isEmpty());
    // The first device gets no series letter and goes on with plain bill numbers; letters begin
    // with the first device that joins.
    EXPECT_TRUE(a.meta("bill_series").isEmpty());

    const SyncRemoteInfo info = awaitFuture(b.engine->inspect());
    EXPECT_TRUE(info.othersActive);
    EXPECT_TRUE(info.hasSnapshot);
    ASSERT_EQ(info.devices.size(), 1);
    EXPECT_EQ(info.devices[0].label, "Counter A");

    // A newer snapshot of a device without a record is passed over (it is damaged, so a
    // join that took it would fail).
    plant(SyncSnapshot::fileName("dddddddddddd"), "not a snapshot");
    // This customer must vanish, since the join below does not keep own data. The two counters
    // must survive, because they belong to the device and not to the shop's tables.
    sql(b, "INSERT INTO customers (uid, name, phone, created_at) VALUES ('cu-b', 'Own', '', " + kCreated + ");"
           "INSERT INTO meta (key, value) VALUES ('bill_seq', '12'), ('return_seq', '3');");
    awaitFuture(b.engine->join("Counter B", false));
    // Whole-table equality proves both halves of the replacement: A's rows came in and B's own
    // customer is gone.
    EXPECT_EQ(JsonRead::encode(tables(b)), JsonRead::encode(tables(a)));
    EXPECT_EQ(b.meta("bill_series"), "B");
    EXPECT_EQ(column(b, "PRAGMA temp_store"), QStringList{"0"});  // the join's setting does not outlast it
    // The counters move to keys that end in the new letter: bill_seq 12 becomes bill_seq_B 12, so
    // numbering goes on from where the device had got to.
    EXPECT_EQ(b.meta("bill_seq_B"), "12");
    EXPECT_EQ(b.meta("return_seq_B"), "3");
    const QString idB = b.meta("sync_device");
    EXPECT_NE(idB, idA);
    EXPECT_EQ(b.meta("sync_label"), "Counter B");
    const SyncDevice recordB = SyncDevice::fromJson(JsonRead::decodeUtf8(fileBytes(SyncDevice::fileName(idB))));
    EXPECT_EQ(recordB.series, "B");

    awaitFuture(c.engine->join("Counter C", false));
    EXPECT_EQ(c.meta("bill_series"), "C");

    awaitFuture(b.engine->rename("Till 2"));
    // The rename rewrites the record under the same file name, since that name is built from the
    // id and not from the label.
    EXPECT_EQ(SyncDevice::fromJson(JsonRead::decodeUtf8(fileBytes(SyncDevice::fileName(idB)))).label, "Till 2");
}

TEST_F(SyncSetup, JoinKeepingOwnDataMergesMatchesAndJournalsTheRest) {
    startA();
    // Explicit ids that differ from the shop's, such as category 4 against 1 and product 8 against
    // 1, make a reference that is not remapped show up. "+91 91234 56789" and "91234-56789" share
    // their last ten digits, so those customers are one. "12345" is too short to match by, ' neha'
    // matches the phone-less Neha once trimmed and lowercased, and the phone-less Ravi stays apart
    // from the Ravi who has a phone.
    sql(b, "INSERT INTO categories (id, uid, name) VALUES (4, 'cat-b', ' grocery ');"
           "INSERT INTO customers (id, uid, name, phone, created_at) VALUES "
           "(1, 'b-asha', 'Asha B', '+91 91234 56789', " + kCreated + "), (2, 'b-short', 'Short', '12345', " + kCreated + "),"
           "(3, 'b-neha', ' neha', '', " + kCreated + "), (4, 'b-ravi', 'Ravi', '', " + kCreated + ");"
           "INSERT INTO products (id, uid, name, unit, stock_qty, category_id, created_at, updated_at) VALUES "
           "(8, 'b-sugar', 'SUGAR ', 'kg', 3, 4, " + kCreated + ", " + kCreated + "),"
           "(9, 'b-sugar-pc', 'Sugar', 'pc', 0, NULL, " + kCreated + ", " + kCreated + "),"
           "(10, 'b-salt', 'Salt', 'kg', 7, 4, " + kCreated + ", " + kCreated + ");"
           "INSERT INTO products (id, uid, name, unit, stock_qty, parent_id, created_at, updated_at) VALUES "
           "(11, 'b-salt-1', 'Salt 1 kg', 'pc', 0, 10, " + kCreated + ", " + kCreated + ");"
           "INSERT INTO sales (id, uid, bill_no, created_at, customer_id, subtotal, total, paid_amount, items_count) "
           "VALUES (30, 'b-bill', '0009', " + kCreated + ", 1, 40, 40, 30, 1);"
           "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total, stock_delta) VALUES "
           "(30, 8, 'Sugar', 40, 1, 40, -1);"
           "INSERT INTO credit_entries (uid, customer_id, sale_id, type, amount, created_at) VALUES "
           "('b-credit', 1, 30, 'credit', 10, " + kCreated + ");");
    awaitFuture(b.engine->join("Counter B", true));

    // Row ids are settled by the join, so expected references are looked up by uid. The cases
    // below call this while the array is being built, which is why the array has to come after the
    // join.
    const auto idOf = [this](const QString& table, const QString& uid) {
        const QStringList ids = column(b, QStringLiteral("SELECT id FROM %1 WHERE uid = '%2'").arg(table, uid));
        return ids.value(0);
    };
    const struct {
        const char* what;
        QString query;
        QStringList want;
    } cases[] = {
        {"customers: phone tail merges, 5 digits and a phone-owner's name do not, phone-less by name",
         "SELECT name FROM customers ORDER BY id", {"Asha", "Neha", "Ravi", "Short", "Ravi"}},
        {"categories merge by name", "SELECT name FROM categories", {"Grocery"}},
        {"products: name and unit merge, keeping the shop's stock", "SELECT name || '/' || unit || '/' || stock_qty FROM products ORDER BY id",
         {"Sugar/kg/50.0", "Sugar/pc/0.0", "Salt/kg/7.0", "Salt 1 kg/pc/0.0"}},
        {"a variant keeps its own parent", "SELECT parent_id FROM products WHERE uid = 'b-salt-1'", {idOf("products", "b-salt")}},
        {"a new product takes the merged category", "SELECT category_id FROM products WHERE uid = 'b-salt'", {idOf("categories", "cat-a")}},
        {"the bill points at the merged customer", "SELECT customer_id FROM sales WHERE uid = 'b-bill'", {idOf("customers", "cu-asha")}},
        {"its line at the merged product, moving no stock",
         "SELECT product_id || '/' || stock_delta FROM sale_items", {idOf("products", "pr-sugar") + "/0.0"}},
        {"its khata entry follows", "SELECT customer_id || '/' || sale_id FROM credit_entries",
         {idOf("customers", "cu-asha") + "/" + idOf("sales", "b-bill")}},
        {"own bills carry the new device", "SELECT device_id FROM sales WHERE uid = 'b-bill'", {b.meta("sync_device")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows are joined into one string so that a mismatch prints both full lists.
        EXPECT_EQ(column(b, c.query).join("|").toStdString(), c.want.join("|").toStdString());
    }

    QStringList types;
    Json stock;
    for (const JournalOp& op : journal(b)) {
        types << op.type;
        if (op.type == "stock") stock = op.payload;
    }
    // Only rows new to the shop are journaled; the merged Asha, Neha, Grocery and Sugar/kg leave
    // nothing. Sugar/pc and Salt give two prod.put, Salt's quantity of 7 gives the stock op, and
    // the variant follows its parent. Then come Short and the second Ravi, and last the bill and
    // its credit entry, after the rows they refer to. Products with no stock get no stock op.
    EXPECT_EQ(types.join(" ").toStdString(), "prod.put prod.put stock prod.put cust.put cust.put sale.add credit.add");
    EXPECT_EQ(JsonRead::encode(stock), R"({"u":"b-salt","d":7.0})");
    // The first run after the join took them to the shop's folder.
    EXPECT_EQ(b.journalCount(), 8);
    const QString log = SyncEngine::logName(b.meta("sync_device"), 1);
    ASSERT_TRUE(fileNames().contains(log)) << fileNames().join(" ").toStdString();
    Json uploaded = SyncEngine::decode(fileBytes(log));
    ASSERT_EQ(uploaded["ops"].size(), 8u);
    // Index 2 is the stock op again, so the uploaded log keeps the journal's order. The quantity
    // sits under the payload key "p".
    EXPECT_EQ(uploaded["ops"][2]["p"]["d"], 7.0);
}

// Found by the sync simulation (seeds 10, 12): a device that joins with its own bills keeps
// the numbers they were printed with, which repeat the first device's. They stay under the
// device that printed them, so within one device of origin no number repeats, and the
// joined device numbers on in its own series.
TEST_F(SyncSetup, OwnBillsKeepTheirPrintedNumbersUnderTheirOwnDevice) {
    startA();
    // B's numbers 0001 and 0002 repeat A's on purpose, while the totals 7 and 8 against 10 and 5
    // tell the four bills apart in the checks.
    sql(b, "INSERT INTO sales (uid, bill_no, created_at, subtotal, total, paid_amount, items_count) VALUES "
           "('b-1', '0001', " + kCreated + ", 7, 7, 7, 0), ('b-2', '0002', " + kCreated + ", 8, 8, 8, 0);"
           "INSERT INTO meta (key, value) VALUES ('bill_seq', '2');");
    awaitFuture(b.engine->join("Counter B", true));
    // A must apply B's changes to its tables here, because the queries below run on both devices.
    // The join has already sent B's bills, so one sync of A is enough.
    a.replayForReal();
    a.sync();
    const QString idA = a.meta("sync_device"), idB = b.meta("sync_device");
    for (CloudDevice* d : {&a, &b}) {
        SCOPED_TRACE(d->syncId.toStdString());
        // Sorting by number and then total fixes the order: 0001 with 7 from B and 10 from A, then
        // 0002 with 5 from A and 8 from B. Both devices must give the same list.
        EXPECT_EQ(column(*d, "SELECT bill_no || ' ' || total || ' ' || device_id FROM sales ORDER BY bill_no, total")
                      .join(", ")
                      .toStdString(),
                  QStringList({"0001 7.0 " + idB, "0001 10.0 " + idA, "0002 5.0 " + idA, "0002 8.0 " + idB})
                      .join(", ")
                      .toStdString());
        EXPECT_EQ(column(*d, "SELECT bill_no FROM sales GROUP BY device_id, bill_no HAVING COUNT(*) > 1"), QStringList());
    }
    EXPECT_EQ(b.meta("bill_seq_B"), "2");

    // B edits A's bill 0002: the new version keeps the number, and A as its device.
    b.shop.sync([](Executor& ex) {
        // Looks the bill up by uid because A's bill may have another row id on B. The result is
        // dereferenced at once, so the bill must have arrived with the join.
        const qint64 id = *SyncRows::idOf(ex, QStringLiteral("sales"), QStringLiteral("sa-a2"));
        SalesRepository::replace(
            ex, id, SalesSeed::billDraft({SalesSeed::billLine(std::nullopt, QStringLiteral("Salt"), 6, 1)}), "INV-");
    });
    // B goes first: its sync uploads the edit, and A's sync then fetches it. The other way round,
    // A would still show the old total of 5.
    b.sync();
    a.sync();
    for (CloudDevice* d : {&a, &b}) {
        SCOPED_TRACE(d->syncId.toStdString());
        // Replaced and void rows are filtered out, leaving the live bills numbered 0002: the
        // edited one at 6 (one Salt at 6), still under A although B made the edit, and B's own at
        // 8.
        EXPECT_EQ(column(*d, "SELECT bill_no || ' ' || total || ' ' || device_id FROM sales WHERE replaced_by IS NULL AND "
                             "status <> 'void' AND bill_no = '0002' ORDER BY total")
                      .join(", ")
                      .toStdString(),
                  ("0002 6.0 " + idA + ", 0002 8.0 " + idB).toStdString());
        // The replaced version keeps its number and device too, so it has to be left out or it
        // would count as a duplicate of the edited bill.
        EXPECT_EQ(column(*d, "SELECT bill_no FROM sales WHERE replaced_by IS NULL GROUP BY device_id, bill_no "
                             "HAVING COUNT(*) > 1"),
                  QStringList());
    }
}

TEST_F(SyncSetup, StartRefusesBeforeChangingAnything) {
    fillShop();
    SyncDevice other;
    other.id = "e5e5e5e5e5e5";
    // Three days is well inside the 14 days for which a record counts as active, so the start must
    // refuse.
    other.lastSeen = QDateTime::currentDateTime().addDays(-3);
    plant(SyncDevice::fileName(other.id), JsonRead::encode(other.toJson()).toUtf8());
    EXPECT_EQ(failureOf(a.engine->startAsFirst("Counter A")), SyncEngine::othersActiveMessage());
    EXPECT_TRUE(a.meta("sync_enabled").isEmpty());
    EXPECT_FALSE(fileNames().contains("shop.json"));
    // The bills still have no device, so the refusal came before the stamping that a successful
    // start does.
    EXPECT_EQ(column(a, "SELECT DISTINCT device_id FROM sales"), QStringList{"null"});

    // A record older than 14 days is no longer active; the snapshot upload then fails.
    other.lastSeen = QDateTime::currentDateTime().addDays(-15);
    plant(SyncDevice::fileName(other.id), JsonRead::encode(other.toJson()).toUtf8());
    EXPECT_FALSE(awaitFuture(a.engine->inspect()).othersActive);
    // A delay of zero lets the request through unchanged. It uses up the first PUT, so the
    // refusing fault injected after it meets the second one; swapping the two would fail the claim
    // itself and test another path.
    standin::Fault pass = standin::Fault::delay(0);
    pass.method = "PUT";
    pass.times = 1;  // shop.json goes up
    standin::Fault refuse;
    refuse.reply = standin::Reply::json(500, Json{{"error", "disk full"}});
    refuse.method = "PUT";
    standIn.server().inject("/api/v1/device/cloud/files", pass);
    standIn.server().inject("/api/v1/device/cloud/files", refuse);
    EXPECT_FALSE(failureOf(a.engine->startAsFirst("Counter A")).isEmpty());
    standIn.server().clearFaults();
    // The claim stays in the folder after the failed start, but the device keeps no trace of it:
    // syncing is off, there is no id and the bills are unstamped.
    EXPECT_TRUE(fileNames().contains("shop.json"));
    EXPECT_TRUE(a.meta("sync_enabled").isEmpty());
    EXPECT_TRUE(a.meta("sync_device").isEmpty());
    EXPECT_EQ(column(a, "SELECT DISTINCT device_id FROM sales"), QStringList{"null"});
}

// The first device claims the folder by making "shop.json" only when none is there: another
// device's claim stands unless it is older than a start takes and nobody was seen since; the
// claim of this device's own failed start gives way to its next try.
TEST_F(SyncSetup, AnotherDevicesClaimOfTheFolderStandsUntilItIsStale) {
    fillShop();
    // Only a claim is planted, with no device record beside it, so the refusal below rests on
    // shop.json alone.
    plant("shop.json", R"({"format":"zarvel-sync","version":1,"createdBy":"e5e5e5e5e5e5"})");
    EXPECT_EQ(failureOf(a.engine->startAsFirst("Counter A")), SyncEngine::othersActiveMessage());
    EXPECT_TRUE(a.meta("sync_enabled").isEmpty());
    EXPECT_EQ(column(a, "SELECT DISTINCT device_id FROM sales"), QStringList{"null"});
    EXPECT_EQ(JsonRead::decodeUtf8(fileBytes("shop.json"))["createdBy"], "e5e5e5e5e5e5");

    // Backdates the claim to 60 seconds past the limit. The margin keeps the result independent of
    // how long the test takes to reach the start.
    ASSERT_TRUE(standin::cloudSetModifiedAt(standIn.server(), kStandInShop, "shop.json",
                                            QDateTime::currentDateTime().addSecs(-SyncEngine::claimStaleSeconds - 60)));
    standin::Fault pass = standin::Fault::delay(0);
    pass.method = "PUT";
    pass.times = 1;  // shop.json goes up
    standin::Fault refuse;
    refuse.reply = standin::Reply::json(500, Json{{"error", "disk full"}});
    refuse.method = "PUT";
    standIn.server().inject("/api/v1/device/cloud/files", pass);
    standIn.server().inject("/api/v1/device/cloud/files", refuse);
    EXPECT_FALSE(failureOf(a.engine->startAsFirst("Counter A")).isEmpty());
    standIn.server().clearFaults();
    EXPECT_TRUE(a.meta("sync_enabled").isEmpty());
    // The stale claim was taken over before the snapshot upload failed, so the file now names this
    // device's failed attempt.
    EXPECT_NE(JsonRead::decodeUtf8(fileBytes("shop.json"))["createdBy"], "e5e5e5e5e5e5");
    // The claim is now fresh, yet the retry gets through because it is this device's own. An empty
    // string from failureOf means that the call succeeded.
    EXPECT_EQ(failureOf(a.engine->startAsFirst("Counter A")), QString());
    EXPECT_EQ(a.meta("sync_enabled"), "1");
    EXPECT_EQ(JsonRead::decodeUtf8(fileBytes("shop.json"))["createdBy"], a.meta("sync_device").toStdString());
    EXPECT_EQ(fileNames().count("shop.json"), 1);

    // The service itself refuses a second create of the name.
    try {
        // createFile, unlike the putFile behind plant, must not replace an existing file. Starting
        // relies on this refusal when two devices claim the folder at once.
        awaitFuture(b.cloud->createFile("shop.json", "{}", "application/json"));
        ADD_FAILURE() << "created";
    } catch (const CloudException& e) {
        EXPECT_EQ(e.status(), CloudService::nameTaken);
    }
    EXPECT_EQ(JsonRead::decodeUtf8(fileBytes("shop.json"))["createdBy"], a.meta("sync_device").toStdString());
}

TEST_F(SyncSetup, JoinRefusalsLeaveTheDeviceAsItWas) {
    sql(b, "INSERT INTO customers (uid, name, phone, created_at) VALUES ('cu-b', 'Own', '', " + kCreated + ");"
           "INSERT INTO meta (key, value) VALUES ('bill_seq', '12');");
    // Taken after B's rows go in, as the reference that each later refusal is compared with.
    const Json before = tables(b);
    // The folder is still empty, so there is no shop to join. This has to run before startA.
    EXPECT_EQ(failureOf(b.engine->join("Counter B", true)), SyncEngine::noShopDataMessage());

    startA();
    // Every letter taken.
    for (const QString& letter : SyncEngine::billLetters()) {
        SyncDevice d;
        // Repeats the lowercased letter twelve times, so letter B gives the id "bbbbbbbbbbbb": the
        // usual length, and a different file for each letter.
        d.id = QString(12, letter.toLower()[0]);
        d.series = letter;
        plant(SyncDevice::fileName(d.id), JsonRead::encode(d.toJson()).toUtf8());
    }
    EXPECT_EQ(failureOf(b.engine->join("Counter B", true)), SyncEngine::lettersUsedMessage());
    EXPECT_EQ(JsonRead::encode(tables(b)), JsonRead::encode(before));
    EXPECT_TRUE(b.meta("sync_enabled").isEmpty());
    EXPECT_TRUE(b.meta("bill_series").isEmpty());

    // A's snapshot replaced by one whose rows cannot go in: the transaction rolls back.
    const QString idA = a.meta("sync_device");
    Json doc = SyncEngine::decode(fileBytes(SyncSnapshot::fileName(idA)), SyncEngine::maxSnapshotBytes);
    // An array cannot be stored in a column. The file itself stays valid gzip and JSON, so the
    // join gets past reading it and fails only while inserting rows, when the transaction is
    // already open.
    doc["tables"]["products"] = Json::array({Json{{"name", "x"}, {"price", Json::array()}}});
    plant(SyncSnapshot::fileName(idA), SyncEngine::gzipJson(doc));
    // Frees the letters after the first five. With all of them taken the join would stop at the
    // letter check and never reach the damaged snapshot.
    for (const QString& letter : SyncEngine::billLetters().mid(5)) {
        const QString id(12, letter.toLower()[0]);
        awaitFuture(chainHere(a.store->find(SyncDevice::fileName(id)),
                              [this](const std::optional<RemoteFile>& f) { return a.store->remove(f->id); }));
    }
    EXPECT_EQ(failureOf(b.engine->join("Counter B", true)), SyncSnapshot::damagedMessage());
    EXPECT_EQ(JsonRead::encode(tables(b)), JsonRead::encode(before));
    // The temp_store setting has to be put back on the failing path as well; it belongs to the
    // connection, so a rollback does not restore it.
    EXPECT_EQ(column(b, "PRAGMA temp_store"), QStringList{"0"});
    EXPECT_TRUE(b.meta("sync_enabled").isEmpty());
    EXPECT_TRUE(b.meta("bill_series").isEmpty());
    EXPECT_EQ(b.meta("bill_seq"), "12");
}

TEST_F(SyncSetup, LeaveDeletesOnlyItsFilesAndAlwaysForgetsTheState) {
    const QString idA = startA();
    awaitFuture(b.engine->join("Counter B", false));
    const QString idB = b.meta("sync_device");
    // Gives B a snapshot of its own, and the two journaled changes give it a log, so that the
    // leave has both kinds of file to deal with.
    awaitFuture(b.engine->writeSnapshot());
    b.journal(2);
    b.sync();
    ASSERT_TRUE(fileNames().contains(SyncSnapshot::fileName(idB)));
    awaitFuture(b.engine->leave());
    QStringList left = fileNames();
    left.sort();
    // B's record and snapshot are gone, while its log stays, so the changes in it can still be
    // read by the others. The expected names are written in sorted order to match the sorted
    // listing.
    EXPECT_EQ(left, (QStringList{SyncDevice::fileName(idA), SyncEngine::logName(idB, 1), "shop.json",
                                 SyncSnapshot::fileName(idA)}));
    EXPECT_TRUE(b.meta("sync_enabled").isEmpty());
    EXPECT_TRUE(b.meta("sync_device").isEmpty());
    // The letter outlives the leave, so later bills do not fall back to the plain numbers that A
    // uses.
    EXPECT_EQ(b.meta("bill_series"), "B");

    standin::Fault offline = standin::Fault::drop();
    standIn.server().inject("", offline);
    // awaitFuture would pass on a failure, so this line also checks that leaving succeeds without
    // a connection. The local state goes, but A's record stays on the server because the delete
    // never got there.
    awaitFuture(a.engine->leave());
    standIn.server().clearFaults();
    EXPECT_TRUE(a.meta("sync_enabled").isEmpty());
    EXPECT_TRUE(a.meta("sync_device").isEmpty());
    EXPECT_TRUE(fileNames().contains(SyncDevice::fileName(idA)));
}

TEST_F(SyncSetup, StartUploadsThePhotosAndASecondFirstDeviceIsToldToJoin) {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 90));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    image.save(&png, "PNG");
    {
        // The inner scope closes the file, which flushes it to disk before the start reads it.
        QFile f(QDir(a.photoFolder()).filePath("sugar.png"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png.data());
    }
    sql(a, "INSERT INTO products (uid, name, image_path, created_at, updated_at) VALUES "
           "('pr-photo', 'Sugar', 'sugar.png', " + kCreated + ", " + kCreated + ");");
    const QString idA = startA();
    // The photo goes up byte for byte under "img-" plus its file name. The meta key checked next
    // lists the names already uploaded.
    EXPECT_EQ(fileBytes("img-sugar.png"), png.data());
    EXPECT_EQ(a.meta("sync_images_up"), R"(["sugar.png"])");

    // B started at the same moment: when it looked, the folder was still empty (the
    // listings of its check, each by prefix and then whole, answer with nothing). Its claim
    // of the folder finds A's: it is told to join, and nothing of its start stays.
    standin::Fault empty;
    empty.reply = standin::Reply::ok(Json::array());
    empty.method = "GET";
    // The count has to match the listings of the check exactly. With fewer, the check itself would
    // see A and refuse early; with more, later listings would be empty as well.
    empty.times = 4;
    standIn.server().inject("/api/v1/device/cloud/files", empty);
    EXPECT_EQ(failureOf(b.engine->startAsFirst("Counter B")), SyncEngine::othersActiveMessage());
    standIn.server().clearFaults();
    EXPECT_TRUE(b.meta("sync_enabled").isEmpty());
    EXPECT_TRUE(b.meta("sync_device").isEmpty());
    QStringList snapshots = fileNames().filter(QRegularExpression("^snap-"));
    EXPECT_EQ(snapshots, QStringList{SyncSnapshot::fileName(idA)});
    EXPECT_EQ(JsonRead::decodeUtf8(fileBytes("shop.json"))["createdBy"], idA.toStdString());
    // It joins instead.
    awaitFuture(b.engine->join("Counter B", false));
    EXPECT_EQ(b.meta("sync_enabled"), "1");
    EXPECT_EQ(b.meta("bill_series"), "B");
    // A device that starts alone afterwards is refused before anything changes.
    EXPECT_EQ(failureOf(c.engine->startAsFirst("Counter C")), SyncEngine::othersActiveMessage());
    EXPECT_TRUE(c.meta("sync_enabled").isEmpty());
}

TEST_F(SyncSetup, JoinedDeviceTakesTheShopsSettingsAndKeepsItsOwn) {
    // Both engines are replaced before anything is started, since the settings travel through the
    // adapter that each engine is built with.
    useRealSettings(a);
    useRealSettings(b);
    awaitFuture(settingsOf(a).update([](AppSettings s) {
        s.profile.businessName = "Anand Stores";
        s.gstEnabled = true;
        s.invoicePrefix = "AS-";
        return s;
    }));
    // The business name belongs to the shop and must be overwritten; the tenant id and the
    // quick-sale switch belong to the device and must survive. They are set to recognisable values
    // so that a lost one shows.
    awaitFuture(settingsOf(b).update([](AppSettings s) {
        s.profile.businessName = "Old name";
        s.profile.tenantId = "tenant-b";
        s.quickSaleEnabled = false;
        return s;
    }));
    startA();
    awaitFuture(b.engine->join("Counter B", false));
    const AppSettings& got = settingsOf(b).state();
    EXPECT_EQ(got.profile.businessName, "Anand Stores");
    EXPECT_TRUE(got.gstEnabled);
    EXPECT_EQ(got.invoicePrefix, "AS-");
    // What stays with the device stays.
    EXPECT_FALSE(got.quickSaleEnabled);
    EXPECT_EQ(got.profile.tenantId, "tenant-b");
    // Stored, not only held: a restart reads the shop's name.
    settingsOf(b).restore();
    EXPECT_EQ(settingsOf(b).state().profile.businessName, "Anand Stores");
    // Taken in, not sent back to the shop as a change of this device's.
    for (const JournalOp& op : journal(b)) EXPECT_NE(op.type, "shop.put");
}

}  // namespace sync_setup_test
