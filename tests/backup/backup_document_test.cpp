/*
 * Tests the whole life of a backup: writing a shop as a JSON document, recognising and decoding
 * such a document, restoring it into a shop, and wiping a shop. The restore tests mostly take a
 * document from the seeded shop of BackupShop, alter it as needed and feed it to an OtherShop.
 * OtherShop starts with content of its own, so anything a restore fails to clear, or a failed
 * restore fails to keep, shows up. Results are judged through database dumps, counts, meta values
 * and the files in the photo folder. Asynchronous calls are awaited before anything is checked.
 */
#include "backup_rig.h"

#include "backup/backup_document.h"
#include "backup/backup_repository.h"
#include "data/db/schema.h"
#include "data/models/catalogue.h"
#include "data/repositories/product_repository.h"
#include "utils/formats/gzip.h"
#include "utils/user_error.h"

#include <QFileInfo>
#include <QtEndian>
#include <limits>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

// Supplies the source shop of a test, seeded afresh for each one. The numbers the tests expect,
// such as product 10, customer 4, sale 21 and bill_seq 8, come from that seeding.
struct BackupShop : ::testing::Test {
    TempShop shop;
    // The rig is built from the shop's container, so it has to be declared after the shop: members
    // are constructed in order of declaration and destroyed in reverse.
    BackupRig rig{shop, shop.container().storage()};

    void SetUp() override { seedBackupShop(shop, rig); }

    Json exported() {
        // The parse goes through ordered_json, which keeps members in the order they were written.
        // With the default json type the keys would come out sorted and the order checks below
        // would prove nothing.
        const QByteArray text = awaitFuture(rig.service.document());
        return Json::parse(text.constBegin(), text.constEnd());
    }
};

// A second shop with rows, photos, journal and outbox of its own.
struct OtherShop {
    TempShop shop;
    BackupRig rig{shop, shop.container().storage()};
    OtherShop() {
        rig.writePhoto("old.png", "old photo");
        // These values are chosen to differ from the seeded shop: product 99 must vanish in a
        // restore, the counter 120 must outlive the backup's 8, and the one journal row and one
        // outbox row show whether those tables were emptied or kept.
        shop.sync([](Executor& ex) {
            ex.executeScript(QStringLiteral(
                "INSERT INTO products (id, name, price, created_at, updated_at) VALUES (99, 'Soap', 30.0, "
                "  '2024-01-01T08:00:00.000', '2024-01-01T08:00:00.000');"
                "INSERT INTO meta (key, value) VALUES ('bill_seq', '120'), ('sync_enabled', '1');"
                "INSERT INTO sync_ops (clock, type, payload, at) VALUES (1, 'x', '{}', '2024-01-01T00:00:00.000');"
                "INSERT INTO wa_outbox (msg_key, kind, to_phone, payload, created_at) VALUES ('k', 'bill', '1', "
                "  '{}', '2024-01-01T00:00:00.000');"));
        });
    }
    // The document is copied into a shared pointer, so the restore works on its own immutable copy
    // and the caller may go on editing the original, as the GST test does between two restores. A
    // failure comes out of awaitFuture as an exception.
    BackupRepository::Restored restore(const Json& doc, BackupRepository::RestoreHooks hooks = {}) {
        return awaitFuture(BackupRepository::restore(shop.db(), rig.images, std::make_shared<const Json>(doc), hooks));
    }
    // Turns a failed restore into its message. A restore that succeeds gives an empty string,
    // which contains none of the expected messages, so an unexpected success fails the caller's
    // check.
    QString restoreFailure(const Json& doc, BackupRepository::RestoreHooks hooks = {}) {
        try {
            restore(doc, std::move(hooks));
        } catch (const UserError& e) {
            // UserError is caught before std::exception so that its text is taken from message()
            // and not from what().
            return e.message();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    QString meta(const QString& key) {
        return shop.sync([key](Executor& ex) { return AppDatabase::getMeta(ex, key).value_or("<none>"); });
    }
    // The table name is joined into the SQL, since a name cannot be a bound parameter. Pass fixed
    // names only.
    qint64 count(const QString& table) {
        return shop.sync([table](Executor& ex) { return ex.scalar("SELECT count(*) FROM " + table).toInt(); });
    }
};

TEST_F(BackupShop, ExportWritesTheMembersAndTablesInOrderWithoutSyncStateAndOnlyPhotosThatExist) {
    // The tenant id is saved in the settings first because the export is expected to show it
    // twice: at the top level of the document and inside the settings.
    rig.settings.saveSettings([] {
        AppSettings s;
        s.profile.tenantId = "shop-1";
        return s;
    }());
    const Json doc = exported();

    QStringList members;
    for (const auto& [key, value] : doc.items()) members.append(QString::fromStdString(key));
    EXPECT_EQ(members, QStringList({"format", "version", "createdAt", "tenantId", "app", "settings", "printer",
                                    "tables", "images"}));
    EXPECT_EQ(doc["format"], "zarvel-backup");
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["createdAt"], "2025-01-15T10:00:00.000");
    EXPECT_EQ(doc["tenantId"], "shop-1");
    EXPECT_EQ(doc["app"], "2.3.0");
    EXPECT_EQ(doc["settings"]["profile"]["tenantId"], "shop-1");
    EXPECT_TRUE(doc["printer"].is_object());

    QStringList tables;
    for (const auto& [key, value] : doc["tables"].items()) tables.append(QString::fromStdString(key));
    // Compares names and order together, so a table added to or moved in BackupDocument::tables()
    // must appear at the same place in the written document.
    EXPECT_EQ(tables, BackupDocument::tables());

    // Stored types survive: a real 5.0 stays a real, texts keep quotes, newlines and Malayalam.
    const Json& tea = doc["tables"]["products"][0];
    // The JSON type is checked as well as the value, because 5 and 5.0 compare equal as numbers
    // and a lost type would pass unnoticed.
    EXPECT_TRUE(tea["price"].is_number_float());
    EXPECT_EQ(tea["price"].get<double>(), 5.0);
    EXPECT_TRUE(tea["id"].is_number_integer());
    EXPECT_EQ(doc["tables"]["products"][1]["name"], "Old \"quoted\" biscuit\nline");
    EXPECT_EQ(doc["tables"]["products"][1]["price"].get<double>(), 0.1);
    EXPECT_EQ(doc["tables"]["customers"][0]["name"], "Ravi ശ");
    EXPECT_TRUE(doc["tables"]["products"][1]["barcode"].is_null());
    EXPECT_EQ(doc["tables"]["sales"].size(), 2u);

    // Meta ends with the row that marks a document this app wrote; a restore leaves it out.
    EXPECT_EQ(doc["tables"]["meta"], (Json::array({{{"key", "bill_seq"}, {"value", "8"}},
                                                   {{"key", "backup_schema"}, {"value", std::to_string(Schema::version)}}})));
    EXPECT_FALSE(doc["tables"].contains("sync_ops"));
    EXPECT_FALSE(doc["tables"].contains("wa_outbox"));

    // Only the product photo that exists; a file no product names stays out.
    EXPECT_EQ(doc["images"], (Json{{"tea.jpg", backupPicture(Qt::darkGreen).toBase64().toStdString()}}));

    // The info holds the creation time, then the numbers of products, customers and sales: here 2,
    // 1 and 2.
    const auto info = BackupRepository::inspect(doc);
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, (BackupInfo{QDateTime(QDate(2025, 1, 15), QTime(10, 0)), 2, 1, 2, {}, {}}));
}

// Every value is written with its stored type and these exact bytes: texts escaped as JSON
// with invalid UTF-8 replaced, reals in their shortest form that reads back to the same
// bits (a whole real keeps ".0"), endless reals as null, blobs as their bytes taken as text.
TEST(BackupWrite, WritesEveryStoredValueAsTheseExactBytes) {
    // One value to store. The kind decides which field counts: i for integer, d for real, bytes
    // for text and blob, and none of them for null.
    struct Value {
        enum Kind { integer, real, text, blob, null } kind;
        qint64 i = 0;
        double d = 0;
        std::string bytes = {};
    };
    const auto real = [](double d) { return Value{Value::real, 0, d}; };
    const auto text = [](std::string b) { return Value{Value::text, 0, 0, std::move(b)}; };
    struct Case {
        const char* column;  // "amount" (REAL), "note" (TEXT) or "ver" (INTEGER)
        Value value;
        const char* expected;
    };
    // Reals take the shorter notation: 100000 needs six characters and 1e+05 five, so the exponent
    // wins, while 9007199254740992 stays plain because its exponent form is longer. In the broken
    // texts each bad byte becomes one replacement character, so the cut two-byte sequence gives
    // two and the surrogate three. Texts holding a zero byte are given with their length, since a
    // plain literal would end there.
    const Case cases[] = {
        {"amount", real(5.0), "5.0"},
        {"amount", real(0.1), "0.1"},
        {"amount", real(-0.0), "0.0"},  // SQLite stores a whole real as an integer: no sign on zero
        {"amount", real(1e300), "1e+300"},
        {"amount", real(100000.0), "1e+05"},
        {"amount", real(123456.789), "123456.789"},
        {"amount", real(1e-7), "1e-07"},
        {"amount", real(0.1 + 0.2), "0.30000000000000004"},
        {"amount", real(9007199254740992.0), "9007199254740992.0"},
        {"amount", real(-1.5), "-1.5"},
        {"amount", real(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
        {"amount", real(std::numeric_limits<double>::denorm_min()), "5e-324"},
        {"amount", real(std::numeric_limits<double>::infinity()), "null"},
        {"amount", real(-std::numeric_limits<double>::infinity()), "null"},
        {"amount", Value{Value::integer, 7}, "7.0"},  // the column's affinity makes it a real
        {"amount", text("12 rupees"), "\"12 rupees\""},
        {"ver", Value{Value::integer, 0}, "0"},
        {"ver", Value{Value::integer, -42}, "-42"},
        {"ver", Value{Value::integer, std::numeric_limits<qint64>::max()}, "9223372036854775807"},
        {"ver", Value{Value::integer, std::numeric_limits<qint64>::min()}, "-9223372036854775808"},
        {"note", Value{Value::null}, "null"},
        {"note", text(""), "\"\""},
        {"note", text("Old \"quoted\" biscuit"), R"("Old \"quoted\" biscuit")"},
        {"note", text("C:\\shop\\bills"), R"("C:\\shop\\bills")"},
        {"note", text("a\nb\rc\td\be\ff"), R"("a\nb\rc\td\be\ff")"},
        {"note", text(std::string("nul\0\x01\x1f\x7f end", 11)), "\"nul\\u0000\\u0001\\u001f\x7f end\""},
        {"note", text("Ravi ശ ₹ 😀"), "\"Ravi ശ ₹ 😀\""},
        {"note", text("bad \xff lead"), "\"bad \xEF\xBF\xBD lead\""},
        {"note", text("cut \xE0\xB4"), "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"note", text("surrogate \xED\xA0\x80"), "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"note", text("overlong \xC0\xAF"), "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"note", text("beyond \xF4\x90\x80\x80"), "\"beyond \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"note", Value{Value::blob, 0, 0, std::string("\0\xff" "A\"", 4)}, "\"\\u0000\xEF\xBF\xBD" "A\\\"\""},
        {"note", text(std::string(700000, 'x') + "\"" + std::string(700000, 'y')),
         nullptr},  // longer than a buffer of the written file: checked against a built text below
    };
    TempShop shop;
    const BackupHeader header{"2.3.0", {}, {}, "shop-1", QDateTime(QDate(2025, 1, 15), QTime(10, 0))};
    // A QHash has no order of its own, so the fixed ending expected below holds only if the writer
    // sorts the photos by name.
    const QHash<QString, QString> images{{"b.jpg", "QkI="}, {"a.jpg", "QUE="}};
    const QByteArray doc = shop.sync([&](Executor& ex) {
        int id = 0;
        for (const Case& c : cases) {
            // Ids count up from 1 in the order of the cases. The check below numbers its expected
            // rows the same way and relies on the table being written in that order.
            ++id;
            sqlite3_stmt* st = nullptr;
            // Just the column under test is named here, so the other two keep their schema
            // defaults. The column name is joined into the text because it cannot be bound; the
            // value is bound as the third parameter.
            const std::string sql =
                std::string("INSERT INTO expenses (id, uid, spent_on, category, created_at, ") + c.column +
                ") VALUES (?, ?, '2025-01-01', 'c', '2025-01-01T08:00:00.000', ?)";
            EXPECT_EQ(sqlite3_prepare_v2(ex.handle(), sql.c_str(), -1, &st, nullptr), SQLITE_OK);
            sqlite3_bind_int(st, 1, id);
            // The string is a temporary that dies at the end of this statement, before the step
            // runs. SQLITE_TRANSIENT makes SQLite take its own copy.
            sqlite3_bind_text(st, 2, ("e" + std::to_string(id)).c_str(), -1, SQLITE_TRANSIENT);
            const Value& v = c.value;
            // Binding through the C interface picks the storage class exactly and passes the bytes
            // untouched. Going through QString would already have replaced the invalid UTF-8 that
            // these cases are about.
            switch (v.kind) {
            case Value::integer: sqlite3_bind_int64(st, 3, v.i); break;
            case Value::real: sqlite3_bind_double(st, 3, v.d); break;
            // The explicit length lets zero bytes into the stored text; with -1 SQLite would stop
            // at the first one.
            case Value::text: sqlite3_bind_text(st, 3, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT); break;
            case Value::blob: sqlite3_bind_blob(st, 3, v.bytes.data(), int(v.bytes.size()), SQLITE_TRANSIENT); break;
            case Value::null: sqlite3_bind_null(st, 3); break;
            }
            EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(ex.handle());
            sqlite3_finalize(st);
        }
        return BackupDocument::write(ex, header, images);
    });

    // The empty settings and printer texts of the header are expected as empty objects, and a
    // table without rows as an empty list, so the document keeps its full set of members.
    const QByteArray start = R"({"format":"zarvel-backup","version":1,"createdAt":"2025-01-15T10:00:00.000",)"
                             R"("tenantId":"shop-1","app":"2.3.0","settings":{},"printer":{},"tables":{"categories":[],)";
    EXPECT_TRUE(doc.startsWith(start)) << doc.left(300).toStdString();
    EXPECT_TRUE(doc.endsWith(R"("images":{"a.jpg":"QUE=","b.jpg":"QkI="}})")) << doc.right(100).toStdString();
    const qsizetype from = doc.indexOf("\"expenses\":[");
    ASSERT_GE(from, 0);
    // Skips the 12 characters of "expenses":[ so that rest begins at the first row.
    QByteArray rest = doc.mid(from + 12);
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        // The long case is built here: the one quote between the two runs of 700000 letters gains
        // a backslash, and both runs must come through without a gap or a repeat where one buffer
        // ends and the next begins.
        const std::string expected = c.expected ? std::string(c.expected)
                                                : "\"" + std::string(700000, 'x') + "\\\"" + std::string(700000, 'y') + "\"";
        const std::string column = c.column;
        // Spells out the whole row in column order. Columns not under test must show what the
        // schema gives them: 0.0 for amount, null for note and 0 for ver. The last row closes the
        // list with a bracket in place of a comma.
        const std::string row = "{\"id\":" + std::to_string(id) + ",\"uid\":\"e" + std::to_string(id) +
                                R"(","spent_on":"2025-01-01","category":"c","amount":)" +
                                (column == "amount" ? expected : "0.0") + R"(,"method":"cash","note":)" +
                                (column == "note" ? expected : "null") +
                                R"(,"staff":null,"status":"active","created_at":"2025-01-01T08:00:00.000","ver":)" +
                                (column == "ver" ? expected : "0") + R"(,"ver_dev":""})" +
                                (id == int(std::size(cases)) ? "]" : ",");
        // This stops the test at the first wrong row, since every later row would be looked for at
        // the wrong place and fail as well.
        ASSERT_TRUE(rest.startsWith(QByteArray::fromStdString(row)))
            << "row " << id << "\nexpected " << row.substr(0, 400) << "\nwritten  " << rest.left(400).toStdString();
        // Cuts off the row just matched, so the next one must follow directly and no extra bytes
        // can hide between rows.
        rest = rest.mid(qsizetype(row.size()));
    }
    EXPECT_TRUE(rest.startsWith(R"(,"loyalty_entries":[],"table_orders":[],"meta":[)")) << rest.left(100).toStdString();

    // Written to a file as it is made, a buffer at a time: the same bytes.
    QTemporaryDir dir;
    QFile file(dir.filePath("backup.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This overload sends the document to a device and returns nothing, so the file has to be
    // closed and opened again to read back what was written.
    shop.sync([&](Executor& ex) { BackupDocument::write(ex, header, images, file); });
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two documents of more than a
    // megabyte each.
    EXPECT_TRUE(file.readAll() == doc);

    // A disk that takes nothing more.
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QString refusal = shop.sync([&](Executor& ex) {
        try {
            BackupDocument::write(ex, header, images, full);
        } catch (const UserError& e) {
            return e.message();
        }
        // No exception gives an empty string, which fails the check on the start of the message.
        return QString();
    });
    EXPECT_TRUE(refusal.startsWith("The backup could not be written: ")) << refusal.toStdString();
}

TEST(BackupInspect, RecognisesABackupByItsFormatAndCoreTables) {
    // Passed as the fallback time: the second case has no createdAt and is expected to carry this
    // value.
    const QDateTime now(QDate(2025, 3, 1), QTime(9, 30));
    struct Case {
        const char* doc;
        std::optional<BackupInfo> info;
    };
    // The first case has a higher version number and is still recognised, and its microseconds are
    // cut to milliseconds: .123456 becomes 123. The second shows that list entries are counted
    // without looking at them, so [1,2] counts as two products. The format name must match in case
    // too.
    const Case cases[] = {
        {R"({"format":"zarvel-backup","version":7,"createdAt":"2025-01-05T14:03:07.123456",)"
         R"("tables":{"products":[],"customers":[],"sales":[],"meta":[]}})",
         BackupInfo{QDateTime(QDate(2025, 1, 5), QTime(14, 3, 7, 123)), 0, 0, 0, {}, {}}},
        {R"({"format":"zarvel-backup","tables":{"products":[1,2],"sales":[],"customers":[{}],"meta":[]}})",
         BackupInfo{now, 2, 1, 0, {}, {}}},
        // Without one of the core tables as a list, it is no backup: a restore would empty the shop.
        {R"({"format":"zarvel-backup","tables":{}})", std::nullopt},
        {R"({"format":"zarvel-backup","tables":{"products":[],"customers":[],"sales":{},"meta":[]}})", std::nullopt},
        {R"({"format":"zarvel-backup","tables":{"products":[],"customers":[],"sales":[]}})", std::nullopt},
        {R"({"format":"zarvel-backup","tables":[]})", std::nullopt},
        {R"({"format":"Zarvel-backup","tables":{"products":[],"customers":[],"sales":[],"meta":[]}})", std::nullopt},
        {R"({"tables":{"products":[],"customers":[],"sales":[],"meta":[]}})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupRepository::inspect(Json::parse(c.doc), now), c.info) << c.doc;
}

TEST(BackupDecode, TakesPlainOrGzippedJsonObjectsAndRefusesTheRest) {
    // The empty tables object is enough here: decoding asks for a JSON object, while the check for
    // the core tables belongs to inspect.
    const QByteArray doc = R"({"format":"zarvel-backup","tables":{}})";
    EXPECT_EQ(BackupDocument::decode(doc)["format"], "zarvel-backup");
    EXPECT_EQ(BackupDocument::decode(Gzip::compress(doc))["format"], "zarvel-backup");

    const QByteArray refused[] = {
        "[1,2]",
        "not json",
        QByteArray("\x1f\x8b", 2),  // too short to be gzip, and not JSON
        Gzip::compress(doc).left(20),  // a gzip stream cut short
        QByteArray(200, '[') + QByteArray(200, ']'),  // nested too deep
        "{\"a\":\"\xff\"}",  // invalid UTF-8
        R"({"format":"zarvel-backup","tables":{"sales":[{"total":1e999}]}})",  // a figure past any double
    };
    for (const QByteArray& bytes : refused) EXPECT_THROW(BackupDocument::decode(bytes), UserError) << bytes.left(30).toStdString();

    // A stream whose stated length passes the limit is counted, never held: stated wrongly
    // (the stream cut short or altered) it is damaged, not too large.
    QByteArray lying = Gzip::compress(doc);
    // The last four bytes of a gzip stream hold the length of the unpacked data, little-endian.
    // Writing maxBytes + 1 there claims a size just past the limit, while the real content stays a
    // few dozen bytes.
    qToLittleEndian<quint32>(quint32(BackupDocument::maxBytes + 1), lying.data() + lying.size() - 4);
    try {
        BackupDocument::decode(lying);
        // Reached only if decode accepts the stream; without it the test would pass when nothing
        // is thrown.
        ADD_FAILURE() << "a stream with a wrong length was taken";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), BackupDocument::damagedMessage());
    }
}

TEST_F(BackupShop, RestoreIntoAnotherShopGivesTheSameRowsAndPhotosAndEmptiesJournalAndOutbox) {
    const Json doc = exported();
    OtherShop other;
    other.restore(doc);

    // The meta rows are taken out of both dumps before comparing, because they rightly differ: the
    // target keeps its counter of 120 where the source has 8. Everything left must be identical.
    auto restored = backupShopDump(other.shop);
    auto original = backupShopDump(shop);
    EXPECT_EQ(restored.extract("meta").mapped(), std::vector<std::string>({"key=t:bill_seq|value=t:120"}));
    EXPECT_EQ(original.extract("meta").mapped(), std::vector<std::string>({"key=t:bill_seq|value=t:8"}));
    EXPECT_EQ(restored, original);
    EXPECT_EQ(other.count("sync_ops"), 0);
    EXPECT_EQ(other.count("wa_outbox"), 0);
    EXPECT_EQ(other.meta("sync_enabled"), "<none>");
    EXPECT_EQ(other.meta("sync_device"), "<none>");
    // The counter of the device (120) is higher than the backup's (8): it is carried over.
    EXPECT_EQ(other.meta("bill_seq"), "120");
    // An exact map, so it also proves that old.png, the target's own photo, is gone.
    EXPECT_EQ(other.rig.photos(), (QMap<QString, QByteArray>{{"tea.jpg", backupPicture(Qt::darkGreen)}}));
    // No staging or replaced folder is left beside the photos.
    EXPECT_EQ(QDir(other.shop.dataDir()).entryList({"product_images*"}, QDir::Dirs), QStringList({"product_images"}));

    // The restored shop works on: its search index and khata follow the restored rows.
    EXPECT_EQ(other.shop.sync([](Executor& ex) {
        // The balance is read from the restored database and not from the document, so it shows
        // that the figure agrees with the rows that were put in.
        return ex.scalar("SELECT balance FROM customer_khata WHERE customer_id = 4").toReal();
    }), 6.0);
    other.shop.sync([](Executor& ex) {
        // Product 10 must be found by a word of its name, and Soap, the target's former product,
        // must no longer be found. An empty queue means no product is still waiting to be indexed.
        EXPECT_EQ(ProductRepository::idsOf(ex, std::nullopt, QStringLiteral("masala")), QList<qint64>{10});
        EXPECT_TRUE(ProductRepository::idsOf(ex, std::nullopt, QStringLiteral("Soap")).isEmpty());
        EXPECT_EQ(ex.scalar("SELECT count(*) FROM products_search_queue").toInt(), 0);
        // The bills' and customers' search tables hold the restored rows.
        EXPECT_EQ(ex.scalar("SELECT group_concat(rowid) FROM sales_search WHERE sales_search MATCH '\"A0008\"'").toText(), "21");
        EXPECT_EQ(ex.scalar("SELECT group_concat(rowid) FROM customers_search WHERE customers_search MATCH '\"9847012345\"'").toText(), "4");
    });
    // The rows went in with the plain indexes and the search triggers put off: the file has
    // every index and trigger again, each as the schema makes it.
    const auto schemaOf = [](TempShop& s) {
        // Ordered by name, so the lists can be compared whatever order the indexes and triggers
        // were made in. The SQL text is included, so one rebuilt with a different definition is
        // noticed too.
        return s.sync([](Executor& ex) {
            QStringList out;
            for (const Row& row : ex.query("SELECT type, name, sql FROM sqlite_master WHERE type IN ('index', 'trigger') ORDER BY name"))
                out << row.valueAt(0).toText() + " " + row.valueAt(1).toText() + ": " + row.valueAt(2).toText();
            return out;
        });
    };
    EXPECT_EQ(schemaOf(other.shop), schemaOf(shop));
    // Guards the comparison above, which would also hold for two empty lists.
    EXPECT_GT(schemaOf(shop).size(), 50);
}

TEST_F(BackupShop, AProductWithoutGstComesBackSoAndAnOlderBackupsZeroIsTheShopDefault) {
    // Masala tea carries no GST of its own, the biscuit the shop's default.
    shop.sync([](Executor& ex) { ex.execute("UPDATE products SET gst_rate = 0, no_gst = (id = 10)"); });
    Json doc = exported();
    // Reads the rates through Product::gstRateOf, ordered by id: 0.0 means the product has no GST,
    // and an empty optional means the shop's default applies.
    const auto rates = [](TempShop& s) {
        return s.sync([](Executor& ex) {
            QList<std::optional<double>> out;
            for (const Row& r : ex.query("SELECT gst_rate, no_gst FROM products ORDER BY id")) out.append(Product::gstRateOf(r));
            return out;
        });
    };
    OtherShop other;
    other.restore(doc);
    EXPECT_EQ(rates(other.shop), (QList<std::optional<double>>{0.0, std::nullopt}));

    // A backup written before products could be without GST has no such column: its 0 is the default.
    for (Json& row : doc["tables"]["products"]) row.erase("no_gst");
    // A second restore into the same shop. The tea's no_gst of 1 from the first restore must not
    // survive, so the missing column has to fall back to its default and the tea now reads as the
    // default too.
    other.restore(doc);
    EXPECT_EQ(rates(other.shop), (QList<std::optional<double>>{std::nullopt, std::nullopt}));
}

// The higher of the device's and the backup's number wins: 120 against 80 stays 120, and 120
// against 150 becomes 150. A lower counter would hand out numbers already used on bills or
// returns. The rule covers the plain keys and those with a suffix such as _B.
TEST(BackupRestore, NumberCountersNeverGoBack) {
    struct Case {
        QString key;
        std::optional<QString> device;  // before the restore
        std::optional<QString> backup;  // in the document
        QString expected;
    };
    const QList<Case> cases = {
        {"bill_seq", "120", "80", "120"},
        {"bill_seq", "120", "150", "150"},
        {"bill_seq", "120", std::nullopt, "120"},
        {"bill_seq_B", "120", "80", "120"},
        {"bill_seq_B", "120", std::nullopt, "120"},
        {"return_seq", "12", "3", "12"},
        {"return_seq_B", "12", "30", "30"},
        {"purchase_return_seq", "7", std::nullopt, "7"},
        {"purchase_return_seq_K", "7", "2", "7"},
        {"bill_seq", "abc", "5", "5"},  // an old value that is no number is not carried
        {"bill_seq", "abc", std::nullopt, "<none>"},
        {"bill_seq", "120", "x9", "120"},  // a restored value that is no number counts as 0
    };
    for (const Case& c : cases) {
        OtherShop target;
        target.shop.sync([&](Executor& ex) {
            // The constructor of OtherShop has set bill_seq to 120. It is removed so that the
            // device holds just the value of this case, or none.
            ex.execute("DELETE FROM meta WHERE key = 'bill_seq'");
            if (c.device) AppDatabase::setMeta(ex, c.key, *c.device);
        });
        Json meta = Json::array();
        if (c.backup) meta.push_back({{"key", c.key.toStdString()}, {"value", c.backup->toStdString()}});
        // A sync_device in the document must not reach the shop; the check below expects it to be
        // absent.
        meta.push_back({{"key", "sync_device"}, {"value", "other"}});
        const Json product = {{"id", 1}, {"name", "Tea"}, {"price", 5.0}, {"created_at", "2025-02-01T08:00:00.000"},
                              {"updated_at", "2025-02-01T08:00:00.000"}};
        // Just the core tables are given, the least that counts as a backup. The outbox entry is
        // no valid row, yet the restore succeeds, which shows that a table outside the backup's
        // set is ignored and not checked.
        target.restore({{"format", "zarvel-backup"},
                        {"tables",
                         {{"products", Json::array({product})},
                          {"customers", Json::array()},
                          {"sales", Json::array()},
                          {"meta", meta},
                          {"wa_outbox", Json::array({1})}}}});
        EXPECT_EQ(target.meta(c.key), c.expected) << c.key.toStdString() << " " << c.device.value_or("-").toStdString()
                                                   << " " << c.backup.value_or("-").toStdString();
        EXPECT_EQ(target.meta("sync_device"), "<none>");
        EXPECT_EQ(target.count("products"), 1);
        EXPECT_TRUE(target.rig.photos().isEmpty());  // a document without "images" empties the photos
    }
}

// Every hostile document is refused with a sentence naming what is wrong and where, and the
// shop (rows, journal, outbox, photos, the file itself where the check comes first) stays.
TEST_F(BackupShop, ARestoreThatFailsLeavesTheShopsDatabaseAndPhotosAsTheyWere) {
    const Json good = exported();
    // One damaged document or forced failure: edit alters a fresh copy of the good document, and
    // hooks can break a restore of a valid one partway.
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        // The first hook runs while photos are unpacked, the second just before the commit.
        BackupRepository::RestoreHooks hooks;
        QString message;  // contained in the failure
        bool checkedFirst;  // refused before the database file is touched
    };
    // Makes a hook that throws the given message. It takes any arguments, so one lambda fits both
    // hooks.
    const auto failing = [](const char* why) { return [why](auto&&...) { throw UserError(why); }; };
    const auto refused = [](const char* why) {
        return QStringLiteral("This backup cannot be restored: %1 Nothing was changed.").arg(QLatin1String(why));
    };
    // The refusal of a row added at the end of a table that repeats its first row's key.
    const auto refusedRow = [&](const char* table, const char* key) {
        // Rows are numbered from 1, so a row added at the end has the number size + 1. With one
        // customer in the good document, the repeated uid is reported for row 2.
        return QStringLiteral("This backup cannot be restored: row %1 of the table %2 has the same \"%3\" as row 1. "
                              "Nothing was changed.")
            .arg(good["tables"][table].size() + 1)
            .arg(QLatin1String(table), QLatin1String(key));
    };
    const QList<Case> cases = {
        {"a row without a value its table needs",
         [](Json& d) { d["tables"]["sale_items"].push_back({{"id", 31}, {"sale_id", 20}}); }, {},
         refused("row 2 of the table sale_items has no value in \"name\"."), false},
        {"a line of a bill that is not there",
         [](Json& d) { d["tables"]["sale_items"].push_back({{"id", 32}, {"sale_id", 999}, {"name", "x"}}); }, {},
         refused("row 2 of the table sale_items belongs to a row that is not in the backup."), false},
        {"a failure while unpacking photos", [](Json&) {}, {failing("disk full"), {}}, "disk full", false},
        {"a failure before the commit", [](Json&) {}, {{}, failing("power cut")}, "power cut", false},
        {"a column key holding SQL",
         [](Json& d) {
             // Joined into an INSERT, this key would close the quoted column name and start a
             // statement of its own. It must be turned away as an unknown column.
             d["tables"]["products"][0]["name\") VALUES (1); DROP TABLE sales; --"] = 1;
         },
         {}, "has no column", true},
        {"a key of a column of another table",
         [](Json& d) { d["tables"]["categories"][0]["bill_no"] = "A1"; }, {}, "has no column", true},
        {"a figure beyond any shop's", [](Json& d) { d["tables"]["sales"][0]["total"] = 1e300; }, {}, "unusable", true},
        {"a nested value", [](Json& d) { d["tables"]["customers"][0]["phone"] = Json::array({1}); }, {}, "unusable",
         true},
        {"a number beyond 64 bits", [](Json& d) { d["tables"]["sales"][0]["items_count"] = 18446744073709551615ull; },
         {}, refused("row 1 of the table sales has an unusable value in \"items_count\"."), true},
        {"a whole number past 64 bits, which reads as a real",
         [](Json& d) { d["tables"]["sales"][0]["items_count"] = Json::parse("100000000000000000000"); }, {},
         refused("row 1 of the table sales has an unusable value in \"items_count\"."), true},
        {"the largest row id", [](Json& d) { d["tables"]["customers"][0]["id"] = 9223372036854775807LL; }, {},
         refused("row 1 of the table customers has an id zarvel cannot use."), true},
        {"a negative row id", [](Json& d) { d["tables"]["products"][1]["id"] = -5; }, {},
         refused("row 2 of the table products has an id zarvel cannot use."), true},
        {"a row id that is text", [](Json& d) { d["tables"]["categories"][0]["id"] = "3"; }, {},
         refused("row 1 of the table categories has an id zarvel cannot use."), true},
        {"a row that is not an object", [](Json& d) { d["tables"]["customers"].push_back(5); }, {},
         refused("row 2 of the table customers is not a row."), true},
        {"a table that is not a list", [](Json& d) { d["tables"]["sale_items"] = "x"; }, {},
         refused("the table sale_items is not a list of rows."), true},
        {"an endless figure in the settings",
         [](Json& d) { d["settings"]["defaultGstRate"] = std::numeric_limits<double>::infinity(); }, {}, "its settings hold",
         true},
        {"not a backup", [](Json& d) { d["format"] = "zarvel-backup-2"; }, {}, "Not a zarvel backup file", true},
        {"no tables at all", [](Json& d) { d["tables"] = Json::object(); }, {}, "Not a zarvel backup file", true},
        {"no meta", [](Json& d) { d["tables"].erase("meta"); }, {}, "Not a zarvel backup file", true},
        // Two rows with one key would be one row after the restore, the later in place of the earlier.
        {"a bill given twice", [](Json& d) { d["tables"]["sales"].push_back(d["tables"]["sales"][0]); }, {},
         refusedRow("sales", "id"), true},
        {"a customer's uid on a second row",
         [](Json& d) {
             Json copy = d["tables"]["customers"][0];
             // A new id leaves the uid as the only repeated key, so the refusal must name uid and
             // not id.
             copy["id"] = 777;
             d["tables"]["customers"].push_back(copy);
         },
         {}, refusedRow("customers", "uid"), true},
        {"a meta key twice",
         [](Json& d) { d["tables"]["meta"].push_back({{"key", "bill_seq"}, {"value", "7"}}); }, {},
         "the table meta has the same \"key\" as row", true},
    };
    OtherShop target;
    // Taken once for all cases. They share one target, so a change left behind by one case also
    // fails those after it.
    const auto before = backupShopDump(target.shop);
    const auto photosBefore = target.rig.photos();
    struct stat st {};
    // Proves once that the path can be read, since the later calls to stat do not check their
    // result.
    ASSERT_EQ(::stat(target.shop.dbPath().toLocal8Bit().constData(), &st), 0);
    for (const Case& c : cases) {
        Json doc = good;
        c.edit(doc);
        // Read anew for each case, because a case that is not checked first may have replaced the
        // file with an equal one, giving it another inode.
        const ino_t inode = [&] {
            struct stat s {};
            ::stat(target.shop.dbPath().toLocal8Bit().constData(), &s);
            return s.st_ino;
        }();
        const QString failure = target.restoreFailure(doc, c.hooks);
        EXPECT_TRUE(failure.contains(c.message)) << c.what << ": " << failure.toStdString();
        EXPECT_EQ(backupShopDump(target.shop), before) << c.what;
        // OtherShop put one row in each of these two tables, which a backup does not carry. A
        // failed restore must not have emptied them.
        EXPECT_EQ(target.count("sync_ops"), 1) << c.what;
        EXPECT_EQ(target.count("wa_outbox"), 1) << c.what;
        EXPECT_EQ(target.rig.photos(), photosBefore) << c.what;
        // Looks for leftovers: a staging or replaced photo folder, or a copy of the database with
        // an added extension. The dot in the second pattern keeps SQLite's own "-wal" and "-shm"
        // files out of the search.
        EXPECT_EQ(QDir(target.shop.dataDir()).entryList({"product_images*", "zarvel.db.*"}, QDir::AllEntries),
                  QStringList({"product_images"}))
            << c.what;
        if (c.checkedFirst) {
            struct stat s {};
            ::stat(target.shop.dbPath().toLocal8Bit().constData(), &s);
            // A file renamed into place brings its own inode, so an unchanged number shows that
            // the refusal came before any swap, even where the contents would be equal.
            EXPECT_EQ(s.st_ino, inode) << c.what << ": the database file was replaced";
        }
    }
    // The shop is untouched by all of it and still takes a good restore.
    target.restore(good);
    EXPECT_EQ(backupShopDump(target.shop)["products"], backupShopDump(shop)["products"]);
}

// A photo the shop cannot keep is left out and counted; the rest of the shop is restored.
TEST_F(BackupShop, PhotosThatCannotBeKeptAreSkippedAndCountedAndNothingIsWrittenOutsideThePhotoFolder) {
    Json doc = exported();
    const auto base64 = [](const QByteArray& bytes) { return bytes.toBase64().toStdString(); };
    const QByteArray picture = backupPicture(Qt::red);
    // The first three names contain a path, with either kind of slash. They must be skipped as a
    // whole, not shortened to their last part and stored.
    doc["images"]["../x"] = base64(picture);
    doc["images"]["..\\y"] = base64(picture);
    doc["images"]["sub/z.jpg"] = base64(picture);
    doc["images"]["bad.jpg"] = "not base64!";
    doc["images"]["spaced.jpg"] = "aGVs bG8=";
    // A number in place of a text must count as one skipped photo and not make the whole restore
    // fail.
    doc["images"]["num.jpg"] = 12;
    doc["images"]["text.jpg"] = base64("a page of text, not a picture");
    doc["images"]["empty.jpg"] = "";
    // Starts as a real picture but exceeds the limit by the picture's own length, so the size
    // alone is the reason to skip it.
    doc["images"]["large.png"] = base64(picture + QByteArray(ProductImages::maxPhotoBytes, '\0'));
    doc["images"][std::string(300, 'n') + ".png"] = base64(picture);  // past any file name's length
    doc["images"]["ok.png"] = base64(picture);
    OtherShop target;
    const BackupRepository::Restored restored = target.restore(doc);
    // The ten are the three names with a path, bad, spaced, num, text, empty, large and the
    // overlong name. Add a case above and this number must change with it.
    EXPECT_EQ(restored.photosSkipped, 10);
    EXPECT_EQ(target.rig.photos().keys(), QStringList({"ok.png", "tea.jpg"}));
    EXPECT_EQ(target.count("products"), 2);
    const QDir data(target.shop.dataDir());
    // Followed from the photo folder, "../x" would land in the data folder. The checks cover that
    // place, the one above it, and the shortened names inside the photo folder.
    EXPECT_FALSE(QFileInfo::exists(data.filePath("x")));
    EXPECT_FALSE(QFileInfo::exists(data.filePath("../x")));
    EXPECT_FALSE(QFileInfo::exists(data.filePath("product_images/x")));
    EXPECT_FALSE(QFileInfo::exists(data.filePath("product_images/z.jpg")));
}

TEST_F(BackupShop, WipeLeavesAnEmptyShopWithoutPhotosButKeepsTheSettings) {
    // The settings are saved before the wipe and read back after it, so the business name shows
    // whether they were kept.
    AppSettings s;
    s.profile.businessName = "Ravi Stores";
    rig.settings.saveSettings(s);
    awaitFuture(BackupRepository::wipe(shop.db(), rig.images));
    // Goes through the list the backup itself uses, so a table added there is checked here too.
    // The meta table is left out of the check, so this test says nothing about its rows.
    for (const QString& table : BackupDocument::tables())
        if (table != "meta") {
            EXPECT_TRUE(backupTableDump(shop, table).isEmpty()) << table.toStdString();
        }
    EXPECT_TRUE(rig.photos().isEmpty());
    EXPECT_EQ(rig.settings.loadSettings().profile.businessName, "Ravi Stores");
}

}  // namespace
