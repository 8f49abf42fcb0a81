#include "backup_rig.h"

#include "backup/backup_document.h"
#include "backup/backup_repository.h"
#include "backup/backup_stream.h"
#include "utils/formats/gzip.h"
#include "utils/user_error.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// The seeded shop with a few hundred generated rows more: texts with quotes, escapes and
// other scripts, nulls, reals, several bills of several lines.
void generateRows(TempShop& shop) {
    shop.sync([](Executor& ex) {
        ex.transaction([](Executor& tx) {
            for (int i = 0; i < 300; ++i) {
                tx.execute(QStringLiteral("INSERT INTO products (name, price, cost, barcode, unit, gst_rate, stock_qty, "
                                          "track_stock, created_at, updated_at) VALUES (?, ?, ?, ?, 'pc', 5, ?, 1, "
                                          "'2025-02-01T08:00:00.000', '2025-02-01T08:00:00.000')"),
                           {QStringLiteral("Chai \"%1\" \\ ചായ\t%2").arg(i).arg(QChar(0x2603)), 10.05 + i / 7.0,
                            i % 3 ? SqlValue(2.5 * i) : SqlValue(), QString::number(8900000000000LL + i), i * 0.125});
            }
            for (int n = 0; n < 120; ++n) {
                tx.execute(QStringLiteral("INSERT INTO sales (bill_no, created_at, subtotal, total, paid_amount, "
                                          "payment_method, status, items_count) VALUES (?, ?, 33.3, 33.3, 33.3, "
                                          "'cash', 'completed', 3)"),
                           {QStringLiteral("G%1").arg(n), QStringLiteral("2025-02-%1T10:00:00.000").arg(1 + n % 28, 2, 10, QChar('0'))});
                const qint64 sale = tx.lastInsertRowId();
                for (int l = 0; l < 3; ++l)
                    tx.execute(QStringLiteral("INSERT INTO sale_items (sale_id, name, unit_price, qty, line_total) "
                                              "VALUES (?, ?, 11.1, 1, 11.1)"),
                               {sale, QStringLiteral("Line %1/%2").arg(n).arg(l)});
            }
        });
    });
}

// One checksum per shop table of its dump (every row, every column, in rowid order).
std::map<std::string, QByteArray> tableChecksums(TempShop& shop) {
    std::map<std::string, QByteArray> out;
    for (const auto& [table, rows] : backupShopDump(shop)) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        for (const std::string& row : rows) hash.addData(QByteArrayView(row.data(), qsizetype(row.size()) + 1));
        out[table] = hash.result().toHex();
    }
    return out;
}

struct StreamedShop {
    TempShop shop;
    BackupRig rig{shop, shop.container().storage()};

    BackupRepository::Restored restore(const std::shared_ptr<const BackupStream>& stream) {
        const auto checked = std::make_shared<const BackupStream::Outline>(stream->check());
        return awaitFuture(BackupRepository::restore(shop.db(), rig.images, stream, checked));
    }
};

QString writeFile(const QDir& dir, const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// The document with its tables in the reverse of their order.
Json tablesReversed(const Json& doc) {
    Json reordered = doc;
    Json tables = Json::object();
    const QStringList order = BackupDocument::tables();
    for (qsizetype t = order.size() - 1; t >= 0; --t)
        tables[order.at(t).toStdString()] = doc.at("tables").at(order.at(t).toStdString());
    reordered["tables"] = tables;
    return reordered;
}

// The backup document of a seeded shop, with the generated rows when asked.
QByteArray seededDocument(TempShop& source, bool withRows) {
    BackupRig rig{source, source.container().storage()};
    seedBackupShop(source, rig);
    if (withRows) generateRows(source);
    return awaitFuture(rig.service.document());
}

QString failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const UserError& e) {
        return e.message();
    }
    return {};
}

// A restore read as a stream, from a plain file, a gzipped file or bytes, gives exactly the
// rows and photos the restore of the decoded document gives, table by table; so does a
// document whose tables come in another order.
TEST(BackupStreamRestore, GivesTheRowsOfTheWholeDocumentRestoreTableByTable) {
    TempShop source;
    const QByteArray text = seededDocument(source, true);
    const Json doc = Json::parse(text.constBegin(), text.constEnd());

    StreamedShop whole;
    awaitFuture(BackupRepository::restore(whole.shop.db(), whole.rig.images, std::make_shared<const Json>(doc)));
    const auto expected = tableChecksums(whole.shop);
    ASSERT_EQ(expected, tableChecksums(source));  // the reference restore is itself exact
    ASSERT_EQ(backupTableDump(whole.shop, "sale_items").size(), 361);

    const Json reordered = tablesReversed(doc);
    const QByteArray reorderedText = QByteArray::fromStdString(reordered.dump());

    const QTemporaryDir files;
    const struct {
        const char* what;
        std::function<std::shared_ptr<const BackupStream>()> stream;
    } cases[] = {
        {"a plain file", [&] { return BackupStream::file(writeFile(files.path(), "plain.json", text)); }},
        {"a gzipped file", [&] { return BackupStream::file(writeFile(files.path(), "packed.json", Gzip::compress(text))); }},
        {"bytes", [&] { return BackupStream::bytes(text); }},
        {"tables in another order", [&] { return BackupStream::file(writeFile(files.path(), "reordered.json", reorderedText)); }},
    };
    for (const auto& c : cases) {
        StreamedShop streamed;
        EXPECT_EQ(streamed.restore(c.stream()), BackupRepository::Restored{}) << c.what;
        EXPECT_EQ(tableChecksums(streamed.shop), expected) << c.what;
        EXPECT_EQ(streamed.rig.photos(), whole.rig.photos()) << c.what;
    }
}

// The stream's check refuses what the decoded document's check refuses, with the same
// sentence, and reads the same summary.
TEST(BackupStreamRestore, RefusesWhatTheDocumentCheckRefusesWithTheSameSentence) {
    TempShop source;
    const QByteArray text = seededDocument(source, false);
    const Json good = Json::parse(text.constBegin(), text.constEnd());
    const std::function<void(Json&)> edits[] = {
        [](Json& d) { d["tables"]["products"][0]["no_such_column"] = 1; },
        [](Json& d) { d["tables"]["sales"][0]["total"] = 1e300; },
        [](Json& d) { d["tables"]["customers"][0]["phone"] = Json::array({1}); },
        [](Json& d) { d["tables"]["customers"][0]["phone"] = Json::object({{"a", 1}}); },
        [](Json& d) { d["tables"]["sales"][0]["items_count"] = 18446744073709551615ull; },
        [](Json& d) { d["tables"]["products"][1]["id"] = -5; },
        [](Json& d) { d["tables"]["categories"][0]["id"] = "3"; },
        [](Json& d) { d["tables"]["customers"].push_back(5); },
        [](Json& d) { d["tables"]["customers"].push_back(Json::array({1, 2})); },
        [](Json& d) { d["tables"]["sale_items"] = "x"; },
        [](Json& d) { d["tables"]["sale_items"] = Json::object(); },
        [](Json& d) { d["tables"]["sale_items"] = nullptr; },
        [](Json& d) { d["tables"]["not_ours"] = "x"; },
        // A later table's fault and an earlier one's: the earlier table's is told.
        [](Json& d) {
            d["tables"]["meta"].push_back(7);
            d["tables"]["products"][0]["id"] = 0;
        },
        [](Json& d) {
            d["tables"]["products"][0]["id"] = 0;
            d["format"] = "other";
        },
        [](Json& d) { d["format"] = "zarvel-backup-2"; },
        [](Json& d) { d["tables"] = Json::object(); },
        [](Json& d) { d["tables"] = Json::array(); },
        [](Json& d) { d.erase("tables"); },
        [](Json& d) { d["tables"].erase("meta"); },
        [](Json& d) { d["tables"]["meta"].push_back({{"key", "sync_x"}, {"bogus", 1}}); },
        [](Json& d) { d["tables"]["sales"].push_back(d["tables"]["sales"][0]); },
        [](Json& d) {
            d["tables"]["customers"].push_back(d["tables"]["customers"][0]);
            d["tables"]["customers"].back()["id"] = 555;
        },
        [](Json&) {},
    };
    QList<QByteArray> texts;
    for (const auto& edit : edits) {
        Json doc = good;
        edit(doc);
        texts.append(QByteArray::fromStdString(doc.dump()));
    }
    // A figure past a double's range, which only text can carry.
    texts.append(QByteArray(text).replace("\"settings\":{", "\"settings\":{\"x\":[1e999],"));
    for (const QByteArray& bytes : texts) {
        const QString expected = failureOf([&] { BackupDocument::check(BackupDocument::decode(bytes)); });
        EXPECT_EQ(failureOf([&] { BackupStream::bytes(bytes)->check(); }), expected) << bytes.left(200).toStdString();
        if (expected == BackupDocument::notAnObjectMessage()) continue;
        const BackupStream::Outline outline = BackupStream::bytes(bytes)->outline();
        const QDateTime at(QDate(2025, 1, 1), QTime(0, 0));
        const std::optional<BackupInfo> streamed = BackupDocument::inspect(*outline.head, outline.tables, at);
        EXPECT_EQ(streamed, BackupDocument::inspect(BackupDocument::decode(bytes), at)) << bytes.left(200).toStdString();
    }
    // Texts that are no document: decode's sentence.
    const QString notAnObject = BackupDocument::notAnObjectMessage();
    for (const QByteArray& bytes : {QByteArray("[1]"), QByteArray("{\"a\":"), QByteArray("{} x"), QByteArray("7"),
                                     QByteArray(100, '[') + QByteArray(100, ']'), QByteArray("{\"a\":\"\xff\"}")})
        EXPECT_EQ(failureOf([&] { BackupStream::bytes(bytes)->check(); }), notAnObject) << bytes.toStdString();
    // A table given twice is refused: which one would count is not known while reading.
    QByteArray twice = text;
    twice.replace("\"tables\":{", "\"tables\":{\"sales\":[],");
    EXPECT_EQ(failureOf([&] { BackupStream::bytes(twice)->check(); }), BackupDocument::notABackupMessage());
}

// A scan hands each row that is an object flat, as the decoded document holds it (a list or
// object inside a row as null), its keys said new only where they differ from the last
// row's, every row counted; a scan of one table gives that table's rows alone.
TEST(BackupStreamScan, HandsEachRowFlatAsTheDecodedDocumentHoldsIt) {
    const Json sales = Json::array({
        {{"id", 1}, {"uid", std::string(32, 'a')}, {"total", 5.5}, {"status", "completed"}},
        {{"id", 2}, {"uid", std::string(32, 'b')}, {"total", 7}, {"status", "void"}},
        {{"id", 3}, {"status", "void"}, {"note", Json::array({1, {{"x", 2}}})}, {"paid", true}},
        7,
        {{"id", 4}, {"status", nullptr}, {"note", {{"a", 1}}}, {"paid", false}},
    });
    const Json doc = {{"format", "zarvel-backup"},
                      {"tables",
                       {{"products", Json::array({{{"id", 9}, {"name", "Tea"}}})},
                        {"customers", Json::array()},
                        {"sales", sales},
                        {"meta", Json::array()}}}};
    const auto stream = BackupStream::bytes(QByteArray::fromStdString(doc.dump()));
    const auto flat = [](const JsonScalar& v) -> Json {
        switch (v.kind) {
        case JsonScalar::Kind::null: return nullptr;
        case JsonScalar::Kind::boolean: return v.b;
        case JsonScalar::Kind::integer: return v.i;
        case JsonScalar::Kind::unsignedInteger: return v.u;
        case JsonScalar::Kind::real: return v.d;
        case JsonScalar::Kind::text: return v.s;
        }
        return {};
    };
    for (const int only : {-1, int(BackupDocument::tables().indexOf("sales"))}) {
        SCOPED_TRACE(only);
        Json rows = Json::array();
        std::vector<bool> newKeys;
        const BackupStream::Outline outline =
            stream->scan(only, [&](int table, qsizetype, const std::vector<std::string>& keys, bool fresh,
                                   const std::vector<JsonScalar>& values) {
                ASSERT_EQ(keys.size(), values.size());
                Json row = Json::object();
                for (size_t i = 0; i < keys.size(); ++i) row[keys[i]] = flat(values[i]);
                rows.push_back({BackupDocument::tables().at(table).toStdString(), row});
                newKeys.push_back(fresh);
            });
        Json expected = Json::array();
        if (only < 0) expected.push_back({"products", doc["tables"]["products"][0]});
        for (const Json& row : sales) {
            if (!row.is_object()) continue;
            Json plain = row;
            for (auto& [key, value] : plain.items())
                if (value.is_structured()) value = nullptr;
            expected.push_back({"sales", plain});
        }
        EXPECT_EQ(rows, expected);
        const std::vector<bool> expectedNew =
            only < 0 ? std::vector<bool>{true, true, false, true, false} : std::vector<bool>{true, false, true, false};
        EXPECT_EQ(newKeys, expectedNew);
        EXPECT_EQ(outline.tables->value("sales"), 5) << "every row still counts";
    }
}

// A file that changes between the check and the fill is refused, and the shop stays.
TEST(BackupStreamRestore, AFileChangedAfterItsCheckIsRefusedAndTheShopStays) {
    TempShop source;
    const QByteArray text = seededDocument(source, false);
    const QTemporaryDir files;
    const QString path = writeFile(files.path(), "backup.json", text);

    StreamedShop target;
    seedBackupShop(target.shop, target.rig);
    const auto before = backupShopDump(target.shop);
    const auto stream = BackupStream::file(path);
    const auto checked = std::make_shared<const BackupStream::Outline>(stream->check());
    QByteArray changed = text;
    changed.replace("Masala tea", "Masala tex");
    writeFile(files.path(), "backup.json", changed);
    EXPECT_EQ(failureOf([&] { awaitFuture(BackupRepository::restore(target.shop.db(), target.rig.images, stream, checked)); }),
              "The backup file changed while it was being restored. Nothing was changed.");
    EXPECT_EQ(backupShopDump(target.shop), before);
}

// A restore from a file reads it once: the rows its check passes are kept on a tape, and
// the fill inserts them from there. It gives the rows the restore of the decoded document
// gives, whatever the values (every kind, a text longer than the tape's buffer, rows a
// restore leaves out between others); it refuses what the two-pass restore refuses with
// the same sentence, naming the same row; a refusal or failure leaves the shop as it was.
TEST(BackupStreamRestore, ARestoreFromAFileFillsFromTheRowsItsCheckKept) {
    TempShop source;
    const QByteArray text = seededDocument(source, true);
    Json doc = Json::parse(text.constBegin(), text.constEnd());
    Json& products = doc["tables"]["products"];
    products[3]["image_path"] = std::string((1 << 20) + 100, 'x') + "\u00e9";  // past the tape's buffer
    products[4]["track_stock"] = true;
    products[5]["track_stock"] = false;
    products[6]["stock_qty"] = -0.0;
    products[7]["stock_qty"] = 4.9e-324;
    products[8]["hsn"] = std::string("a\0b", 3);
    products[9]["id"] = 9007199254740992ull;
    products[10].erase("cost");
    Json& meta = doc["tables"]["meta"];
    meta.insert(meta.begin() + 1, Json{{"key", "sync_mark"}, {"value", Json::object()}});
    const QByteArray edited = QByteArray::fromStdString(doc.dump());

    StreamedShop whole;
    awaitFuture(BackupRepository::restore(whole.shop.db(), whole.rig.images, std::make_shared<const Json>(doc)));
    const auto expected = tableChecksums(whole.shop);

    const Json reordered = tablesReversed(doc);
    const QTemporaryDir files;
    for (const auto& [name, bytes] : {std::pair{"plain.json", edited}, std::pair{"packed.json", Gzip::compress(edited)},
                                      std::pair{"reordered.json", QByteArray::fromStdString(reordered.dump())}}) {
        StreamedShop streamed;
        seedBackupShop(streamed.shop, streamed.rig);
        EXPECT_EQ(awaitFuture(streamed.rig.service.restoreFromFile(writeFile(files.path(), name, bytes))),
                  BackupRepository::Restored{})
            << name;
        EXPECT_EQ(tableChecksums(streamed.shop), expected) << name;
        EXPECT_EQ(streamed.rig.photos(), whole.rig.photos()) << name;
    }

    const std::function<void(Json&)> refused[] = {
        // Rows the shop file does not take.
        [](Json& d) { d["tables"]["sale_items"][5]["sale_id"] = 999999; },
        [](Json& d) { d["tables"]["products"][7].erase("name"); },
        // A row the check refuses comes before one the shop file does not take.
        [](Json& d) {
            d["tables"]["sale_items"][5]["sale_id"] = 999999;
            d["tables"]["meta"].push_back(7);
        },
        [](Json& d) { d["tables"]["expenses"][0]["no_such_column"] = 1; },
        [](Json& d) { d["format"] = "other"; },
    };
    for (const auto& edit : refused) {
        Json bad = doc;
        edit(bad);
        const QString path = writeFile(files.path(), "bad.json", QByteArray::fromStdString(bad.dump()));
        StreamedShop twoPass;
        const QString expectedRefusal = failureOf([&] { twoPass.restore(BackupStream::file(path)); });
        ASSERT_FALSE(expectedRefusal.isEmpty()) << bad.dump().substr(0, 200);

        StreamedShop streamed;
        seedBackupShop(streamed.shop, streamed.rig);
        const auto before = backupShopDump(streamed.shop);
        EXPECT_EQ(failureOf([&] { awaitFuture(streamed.rig.service.restoreFromFile(path)); }), expectedRefusal);
        EXPECT_EQ(backupShopDump(streamed.shop), before) << expectedRefusal.toStdString();
    }

    // The safety copy fails after the check: the shop stays.
    StreamedShop streamed;
    seedBackupShop(streamed.shop, streamed.rig);
    const auto before = backupShopDump(streamed.shop);
    QFile(QDir(streamed.shop.dataDir()).filePath("backups")).open(QIODevice::WriteOnly);
    const QString failure =
        failureOf([&] { awaitFuture(streamed.rig.service.restoreFromFile(writeFile(files.path(), "plain.json", edited))); });
    EXPECT_TRUE(failure.contains("not a plain folder")) << failure.toStdString();
    EXPECT_EQ(backupShopDump(streamed.shop), before);
}

}  // namespace
