#include "backup_rig.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/sales_repository.h"

#include "utils/formats/gzip.h"
#include "utils/futures.h"
#include "utils/iso_time.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

mode_t backupModeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

void setModified(const QString& path, const QDateTime& t) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
}

struct BackupFiles : ::testing::Test {
    TempShop shop;
    BackupRig rig{shop, shop.container().storage()};
    void SetUp() override { seedBackupShop(shop, rig); }
    void setShopId(const QString& id) {
        AppSettings s = rig.settings.loadSettings();
        s.profile.tenantId = id;
        rig.settings.saveSettings(s);
    }
    QStringList copyNames() {
        QStringList names;
        for (const LocalCopy& c : rig.service.localCopies()) names.append(QFileInfo(c.file).fileName());
        return names;
    }
};

TEST(BackupNames, FileCopyAndCloudNamesFollowTheShopAndTheTime) {
    const QDateTime at(QDate(2025, 1, 5), QTime(9, 3, 59));
    EXPECT_EQ(BackupService::fileName("", at), "zarvel-shop-20250105-0903.json");
    EXPECT_EQ(BackupService::fileName("shop-1_A", at), "zarvel-shop-1_A-20250105-0903.json");
    EXPECT_EQ(BackupService::fileName("../ev il/x", at), "zarvel-evilx-20250105-0903.json");
    EXPECT_EQ(BackupService::fileName("/..", at), "zarvel-shop-20250105-0903.json");
    EXPECT_EQ(BackupService::copyName("zarvel-shop-20250105-0903.json", "before-reset"),
              "zarvel-shop-20250105-0903-before-reset.json");
    EXPECT_EQ(BackupService::cloudName(QDateTime(QDate(2025, 12, 31), QTime(23, 59))), "backup-20251231-2359.json.gz");

    const struct {
        const char* name;
        const char* tag;
        const char* label;
    } tags[] = {
        {"zarvel-shop-20250105-0903-before-reset.json", "before-reset", "Before a reset"},
        {"zarvel-shop-20250105-0903-before-sync.json", "before-sync", "Before joining sync"},
        {"zarvel-shop-20250105-0903-before-delete.json", "before-delete", "Before deleting all"},
        {"zarvel-shop-20250105-0903-before-restore.json", "before-restore", "Before restoring a copy"},
        {"zarvel-shop-20250105-0903-before-archive.json", "before-archive", "Before archiving old bills"},
        {"zarvel-shop-20250105-0903-before-Reset.json", "", "Copy of the shop"},
        {"zarvel-shop-20250105-0903-before-lunch.json", "before-lunch", "Copy of the shop"},
        {"my own copy.json", "", "Copy of the shop"},
    };
    for (const auto& t : tags) {
        const LocalCopy copy{QString(), QDateTime(), 0, BackupService::tagOf(t.name)};
        EXPECT_EQ(copy.tag, t.tag) << t.name;
        EXPECT_EQ(copy.label(), t.label) << t.name;
    }
}

TEST_F(BackupFiles, SafetyCopiesKeepTheNewestThreeWhateverTheirTag) {
    EXPECT_TRUE(rig.service.localCopies().isEmpty());
    const QDateTime base(QDate(2025, 1, 10), QTime(8, 0));
    const char* tags[] = {"before-reset", "before-sync", "before-delete"};
    for (int i = 0; i < 3; ++i) {
        rig.clock.now = base.addSecs(60 * i);
        const QString path = awaitFuture(rig.service.keepLocalCopy(tags[i]));
        setModified(path, base.addSecs(60 * i));
    }
    // A file put there by hand counts as a copy too.
    const QString hand = QDir(rig.service.backupsDir()).filePath("mine.json");
    QFile(hand).open(QIODevice::WriteOnly);
    setModified(hand, base.addSecs(-3600));
    QDir(rig.service.backupsDir()).mkdir("not-a-copy.json");
    EXPECT_EQ(copyNames(), QStringList({"zarvel-shop-20250110-0802-before-delete.json",
                                        "zarvel-shop-20250110-0801-before-sync.json",
                                        "zarvel-shop-20250110-0800-before-reset.json", "mine.json"}));
    EXPECT_EQ(rig.service.localCopies().last().label(), "Copy of the shop");

    rig.clock.now = base.addSecs(180);
    awaitFuture(rig.service.keepLocalCopy("before-restore"));
    EXPECT_EQ(copyNames(), QStringList({"zarvel-shop-20250110-0803-before-restore.json",
                                        "zarvel-shop-20250110-0802-before-delete.json",
                                        "zarvel-shop-20250110-0801-before-sync.json"}));
    EXPECT_TRUE(QFileInfo(QDir(rig.service.backupsDir()).filePath("not-a-copy.json")).isDir());

    // The same tag in the same minute leaves one file, holding the later document.
    setShopId("shop-9");
    rig.clock.now = base.addSecs(240);
    awaitFuture(rig.service.keepLocalCopy("before-reset"));
    rig.clock.now = base.addSecs(250);
    const QString again = awaitFuture(rig.service.keepLocalCopy("before-reset"));
    EXPECT_EQ(copyNames().count("zarvel-shop-9-20250110-0804-before-reset.json"), 1);
    EXPECT_EQ(rig.service.localCopies().size(), 3);
    QFile f(again);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(BackupDocument::decode(f.readAll())["createdAt"], "2025-01-10T08:04:10.000");

    EXPECT_EQ(backupModeOf(rig.service.backupsDir()), 0700u);
    EXPECT_EQ(backupModeOf(again), 0600u);

    // Deleting never fails, and touches nothing outside the backups folder.
    const QString outside = QDir(shop.dataDir()).filePath("keep.json");
    QFile(outside).open(QIODevice::WriteOnly);
    rig.service.deleteLocalCopy({outside, {}, 0, {}});
    rig.service.deleteLocalCopy({QDir(rig.service.backupsDir()).filePath("missing.json"), {}, 0, {}});
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(BackupFiles, AFailedSafetyCopyStopsTheRestoreAndPrunesNothing) {
    const Json doc = BackupDocument::decode(awaitFuture(rig.service.document()));
    TempShop other;
    BackupRig target{other, other.container().storage()};
    other.sync([](Executor& ex) { ex.execute("INSERT INTO meta (key, value) VALUES ('bill_seq', '5')"); });
    // The backups folder cannot be made: a file stands in its place.
    QFile(QDir(other.dataDir()).filePath("backups")).open(QIODevice::WriteOnly);
    const QString failure = failureOf(target.service.restoreDocument(std::make_shared<const Json>(doc)));
    EXPECT_TRUE(failure.contains("not a plain folder")) << failure.toStdString();
    EXPECT_TRUE(backupTableDump(other, "products").isEmpty());

    // A caller that made its own copy goes on without one.
    awaitFuture(target.service.restoreDocument(std::make_shared<const Json>(doc), true));
    EXPECT_EQ(backupTableDump(other, "products"), backupTableDump(shop, "products"));
}

TEST_F(BackupFiles, RestoreKeepsACopyFirstAndThisShopsIdAndTakesTheDocumentsSettings) {
    AppSettings theirs;
    theirs.profile.tenantId = "their-shop";
    theirs.profile.businessName = "Their Stores";
    rig.settings.saveSettings(theirs);
    const Json doc = BackupDocument::decode(awaitFuture(rig.service.document()));

    TempShop other;
    BackupRig target{other, other.container().storage()};
    AppSettings ours;
    ours.profile.tenantId = "our-shop";
    target.settings.saveSettings(ours);
    PrinterSettings printer = target.settings.loadPrinter();
    printer.feedLines = 7;
    target.settings.savePrinter(printer);
    other.sync([](Executor& ex) {
        ex.execute("INSERT INTO categories (id, name) VALUES (1, 'Ours')");
    });

    Json noPrinter = doc;
    noPrinter.erase("printer");
    awaitFuture(target.service.restoreDocument(std::make_shared<const Json>(noPrinter)));

    EXPECT_EQ(backupShopDump(other), backupShopDump(shop));
    const AppSettings after = target.settings.loadSettings();
    EXPECT_EQ(after.profile.tenantId, "our-shop");
    EXPECT_EQ(after.profile.businessName, "Their Stores");
    EXPECT_EQ(target.settings.loadPrinter().feedLines, 7);

    // The copy made first holds the shop as it was before.
    const QList<LocalCopy> copies = target.service.localCopies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].tag, "before-restore");
    QFile f(copies[0].file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json before = BackupDocument::decode(f.readAll());
    EXPECT_EQ(before["tenantId"], "our-shop");
    EXPECT_EQ(before["tables"]["categories"][0]["name"], "Ours");
}

TEST_F(BackupFiles, ExportsGoWhereTheOwnerChoseAndTheBackupIsRememberedOnlyOnceWritten) {
    EXPECT_EQ(rig.service.exportName(), "zarvel-shop-20250115-1000.json");
    const QString chosen = rig.docs.filePath("pen drive/zarvel-shop-20250115-1000.json");
    ASSERT_TRUE(QDir().mkpath(rig.docs.filePath("pen drive")));

    // A folder that cannot take the file: nothing written, nothing remembered.
    const QString nowhere = rig.docs.filePath("no such folder/backup.json");
    EXPECT_TRUE(failureOf(rig.service.exportTo(nowhere)).startsWith("The folder is not there any more, so the backup was not saved."));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_FALSE(rig.service.lastBackupAt());
    EXPECT_FALSE(rig.service.lastBackupFolder());

    rig.clock.now = rig.clock.now.addSecs(90);
    EXPECT_EQ(awaitFuture(rig.service.exportTo(chosen)), chosen);
    EXPECT_EQ(backupModeOf(chosen), 0600u);
    EXPECT_EQ(rig.service.lastBackupAt(), rig.clock.now);
    EXPECT_EQ(rig.service.lastBackupPlace(), BackupService::Place::file);
    EXPECT_EQ(rig.service.lastBackupFolder(), rig.docs.filePath("pen drive"));

    // The file on disk is the whole shop; inspecting it counts its rows.
    const auto info = awaitFuture(rig.service.inspectFile(chosen));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->products, 2);
    EXPECT_EQ(info->bills, 2);

    // A safety copy saved elsewhere is the same bytes, and records nothing.
    const LocalCopy copy{awaitFuture(rig.service.keepLocalCopy("before-sync")), {}, 0, "before-sync"};
    rig.clock.now = rig.clock.now.addSecs(600);
    const QString kept = rig.docs.filePath("pen drive/copy.json");
    EXPECT_EQ(awaitFuture(rig.service.saveLocalCopyAs(copy, kept)), kept);
    QFile a(copy.file), b(kept);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(rig.service.lastBackupAt(), rig.clock.now.addSecs(-600));

    // The folder gone, the restore dialog no longer offers it.
    ASSERT_TRUE(QDir(rig.docs.filePath("pen drive")).removeRecursively());
    EXPECT_FALSE(rig.service.lastBackupFolder());
}

TEST_F(BackupFiles, FilesThatAreNoBackupAreRefusedWithASentence) {
    const QDir dir(rig.docs.path());
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return dir.filePath(name);
    };
    EXPECT_EQ(awaitFuture(rig.service.inspectFile(write("plain.json", R"({"a":1})"))), std::nullopt);
    EXPECT_FALSE(failureOf(rig.service.inspectFile(write("array.json", "[1]"))).isEmpty());
    EXPECT_FALSE(failureOf(rig.service.inspectFile(dir.filePath("missing.json"))).isEmpty());
    EXPECT_EQ(failureOf(rig.service.restoreFromFile(write("other.json", R"({"format":"x","tables":{}})"))),
              "Not a zarvel backup file");
    EXPECT_EQ(backupTableDump(shop, "products").size(), 2);

    // A backup file restores.
    const QString good = write("good.json", awaitFuture(rig.service.document()));
    shop.sync([](Executor& ex) { ex.execute("DELETE FROM sale_items"); });
    awaitFuture(rig.service.restoreFromFile(good));
    EXPECT_EQ(backupTableDump(shop, "sale_items").size(), 1);
}

// A backup with nothing to restore, or cut short, is refused when it is read, before the
// owner is asked anything and before a safety copy: the shop stays as it was.
TEST_F(BackupFiles, ABackupThatHoldsNothingOrIsCutShortIsRefusedBeforeAnyQuestion) {
    const QByteArray text = awaitFuture(rig.service.document());
    Json metaless = Json::parse(text.constBegin(), text.constEnd());
    metaless["tables"]["meta"] = Json::array();
    metaless.erase("settings");
    metaless.erase("printer");
    const QByteArray packed = Gzip::compress(text);
    QByteArray cutLongTail = packed.left(packed.size() / 2);
    cutLongTail.append(4, char(0xff));  // its last bytes read as a length past the limit
    const struct {
        const char* what;
        QByteArray bytes;
        QString refusal;
    } cases[] = {
        {"empty lists", R"({"format":"zarvel-backup","version":1,"tables":{"products":[],"customers":[],"sales":[],"meta":[]}})",
         BackupDocument::emptyMessage()},
        {"empty lists with shop details",
         R"({"format":"zarvel-backup","tables":{"products":[],"customers":[],"sales":[],"meta":[{"key":"bill_seq","value":"9"}]}})",
         BackupDocument::emptyMessage()},
        {"no meta rows", QByteArray::fromStdString(metaless.dump()), BackupDocument::noShopDetailsMessage()},
        {"gzip cut in half", packed.left(packed.size() / 2), BackupDocument::damagedMessage()},
        {"gzip cut short ending in a huge length", cutLongTail, BackupDocument::damagedMessage()},
    };
    const auto before = backupShopDump(shop);
    const QDir dir(rig.docs.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QStringLiteral("refused.json"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        EXPECT_EQ(failureOf(rig.service.inspectFile(path)), c.refusal);
        EXPECT_EQ(failureOf(rig.service.restoreFromFile(path)), c.refusal);
        // A decoded document, as a cloud backup comes, meets the same refusal.
        try {
            const auto doc = std::make_shared<const Json>(BackupDocument::decode(c.bytes));
            EXPECT_EQ(failureOf(rig.service.restoreDocument(doc)), c.refusal);
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
    }
    EXPECT_EQ(backupShopDump(shop), before);
    EXPECT_TRUE(copyNames().isEmpty());
}

// An older version wrote no meta rows for a shop that had made no bill; its backup carries
// the shop's settings and still restores.
TEST_F(BackupFiles, AnOlderBackupOfAShopWithoutBillsStillRestores) {
    shop.sync([](Executor& ex) {
        ex.execute("DELETE FROM sale_items");
        ex.execute("DELETE FROM sales");
    });
    const QByteArray text = awaitFuture(rig.service.document());
    Json older = Json::parse(text.constBegin(), text.constEnd());
    older["tables"]["meta"] = Json::array();
    ASSERT_TRUE(older["settings"].is_object());
    const QString path = QDir(rig.docs.path()).filePath(QStringLiteral("older.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(older.dump()));
    f.close();
    const auto products = backupTableDump(shop, "products");
    ASSERT_FALSE(products.isEmpty());
    shop.sync([](Executor& ex) { ex.execute("DELETE FROM products"); });
    ASSERT_TRUE(awaitFuture(rig.service.inspectFile(path)).has_value());
    awaitFuture(rig.service.restoreFromFile(path));
    EXPECT_EQ(backupTableDump(shop, "products"), products);
}

}  // namespace

namespace {

using MadeSince = BackupRepository::MadeSince;

// A bill of one line, paid in full.
Sale madeSinceBill(const char* at, double total, std::optional<qint64> customer = std::nullopt) {
    Sale s;
    s.createdAt = *parseIso(QString::fromLatin1(at));
    s.customerId = customer;
    s.subtotal = s.total = s.paidAmount = s.cashAmount = total;
    SaleItem line;
    line.name = QStringLiteral("Tea");
    line.unitPrice = line.lineTotal = total;
    s.items = {line};
    return s;
}

// The shop as a backup restores it: its rows, with the number counters left out (a restore
// never takes a counter back).
std::map<std::string, std::vector<std::string>> restorableDump(TempShop& shop) {
    auto dump = backupShopDump(shop);
    std::erase_if(dump["meta"], [](const std::string& row) { return row.find("_seq") != std::string::npos; });
    return dump;
}

}  // namespace

// Each kind of record made after a backup (at 2025-01-15 10:00, the rig's clock) is counted
// in what its restore takes away, with nothing else; the restore then gives back the shop
// exactly as the backup holds it.
TEST_F(BackupFiles, WhatARestoreTakesAwayIsEveryKindRecordedAfterTheBackup) {
    const QString path = awaitFuture(rig.service.exportTo(QDir(rig.docs.path()).filePath(QStringLiteral("backup.json"))));
    const auto backedUp = restorableDump(shop);
    const auto info = awaitFuture(rig.service.inspectFile(path));
    ASSERT_TRUE(info && info->liveBills);
    EXPECT_EQ(info->liveBills->size(), 1) << "bill 20; bill 21 was cancelled already";
    EXPECT_EQ(awaitFuture(rig.service.madeSince(*info)), MadeSince{}) << "nothing since";

    const char* after = "2025-02-01T10:00:00.000";
    const auto raw = [after](const char* sql) {
        return [sql, after](Executor& ex) { ex.execute(QString::fromLatin1(sql), {QString::fromLatin1(after)}); };
    };
    const auto editBill20 = [](Executor& ex) {
        return SalesRepository::replace(ex, 20, madeSinceBill("2025-01-03T10:00:00.000", 12, 4), QStringLiteral("A"));
    };
    struct Case {
        const char* kind;
        std::function<void(Executor&)> record;
        std::function<void(MadeSince&)> counted;
    };
    const Case cases[] = {
        {"a bill made", [](Executor& ex) { SalesRepository::create(ex, madeSinceBill("2025-02-01T10:00:00.000", 30), "A"); },
         [](MadeSince& m) { ++m.bills; }},
        {"an older bill edited", [&](Executor& ex) { editBill20(ex); }, [](MadeSince& m) { ++m.edited; }},
        {"an older bill cancelled", [](Executor& ex) { SalesRepository::voidIn(ex, 20); },
         [](MadeSince& m) { ++m.cancelled; }},
        {"an older bill edited, then cancelled", [&](Executor& ex) { SalesRepository::voidIn(ex, *editBill20(ex).id); },
         [](MadeSince& m) { ++m.cancelled; }},
        {"a return", raw("INSERT INTO returns (return_no, sale_id, created_at, total) VALUES ('R0001', 20, ?, 5.0)"),
         [](MadeSince& m) { ++m.returns; }},
        {"a khata payment", [](Executor& ex) { CustomerRepository::addPayment(ex, 4, std::nullopt, 2.0); },
         [](MadeSince& m) { ++m.payments; }},
        {"khata added without a bill", [](Executor& ex) { CustomerRepository::addCredit(ex, 4, QStringLiteral("Loan"), 500); },
         [](MadeSince& m) { ++m.khataAdded; }},
        {"a customer with old dues",
         [](Executor& ex) {
             Customer c;
             c.name = QStringLiteral("Meena");
             CustomerRepository::saveWithOpening(ex, c, 750);
         },
         [](MadeSince& m) { ++m.customers, ++m.khataAdded; }},
        {"a product",
         raw("INSERT INTO products (name, price, created_at, updated_at) VALUES ('Coffee', 8.0, ?1, ?1)"),
         [](MadeSince& m) { ++m.products; }},
        {"a purchase paid with it",
         [after](Executor& ex) {
             ex.execute("INSERT INTO suppliers (id, name, created_at) VALUES (7, 'Mehta', '2025-01-01T00:00:00.000')");
             ex.execute("INSERT INTO purchases (id, supplier_id, bill_date, created_at, total, paid_amount) "
                        "VALUES (70, 7, '2025-02-01', ?, 90.0, 90.0)",
                        {QString::fromLatin1(after)});
             ex.execute("INSERT INTO supplier_entries (supplier_id, purchase_id, type, amount, created_at) VALUES "
                        "(7, 70, 'purchase', 90.0, ?1), (7, 70, 'payment', 90.0, ?1)",
                        {QString::fromLatin1(after)});
         },
         [](MadeSince& m) { ++m.purchases; }},
        {"a return to a supplier",
         raw("INSERT INTO purchase_returns (return_no, created_at, total) VALUES ('PR0001', ?, 20.0)"),
         [](MadeSince& m) { ++m.supplierReturns; }},
        {"a new supplier paid",
         [](Executor& ex) {
             Supplier s;
             s.name = QStringLiteral("Metro");
             PurchaseRepository::pay(ex, PurchaseRepository::saveSupplier(ex, s), std::nullopt, 300);
         },
         [](MadeSince& m) { ++m.suppliers, ++m.supplierPayments; }},
        {"an expense",
         raw("INSERT INTO expenses (spent_on, category, amount, created_at) VALUES ('2025-02-01', 'Tea', 500.0, ?)"),
         [](MadeSince& m) { ++m.expenses; }},
        {"loyalty points by hand",
         raw("INSERT INTO loyalty_entries (customer_id, kind, points, note, created_at) VALUES (4, 'adjust', 5, 'By hand', ?)"),
         [](MadeSince& m) { ++m.points; }},
        {"a stock batch by hand",
         raw("INSERT INTO stock_batches (product_id, qty, received_at, created_at) VALUES (10, 4.0, ?1, ?1)"),
         [](MadeSince& m) { ++m.batches; }},
        {"an open table's order changed", raw("UPDATE table_orders SET lines = '[1]', updated_at = ? WHERE id = 60"),
         [](MadeSince& m) { ++m.tableOrders; }},
    };
    // A mix: every kind but the changes of bill 20 at once, and bill 20 cancelled.
    const auto ofBill20 = [](const Case& c) { return std::string_view(c.kind).starts_with("an older bill"); };
    MadeSince mix;
    mix.cancelled = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        shop.sync(c.record);
        MadeSince expected;
        c.counted(expected);
        EXPECT_EQ(awaitFuture(rig.service.madeSince(*info)), expected);
        awaitFuture(rig.service.restoreFromFile(path, true));
        EXPECT_EQ(restorableDump(shop), backedUp);
        if (!ofBill20(c)) c.counted(mix);
    }
    for (const Case& c : cases)
        if (!ofBill20(c)) shop.sync(c.record);
    shop.sync([](Executor& ex) { SalesRepository::voidIn(ex, 20); });
    EXPECT_EQ(awaitFuture(rig.service.madeSince(*info)), mix);
    awaitFuture(rig.service.restoreFromFile(path, true));
    EXPECT_EQ(restorableDump(shop), backedUp);
}

// Bills are counted once however often edited, an older bill edited after the backup is
// counted apart, and a bill made after the backup and cancelled is still one made.
TEST(BackupMadeSince, BillsOnceAndEditsOfOlderBillsApart) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const auto edit = [&](const Sale& saved, double total) {
            return SalesRepository::replace(ex, *saved.id, madeSinceBill("2025-01-01T00:00:00.000", total), QStringLiteral("B-"));
        };
        const Sale older = SalesRepository::create(ex, madeSinceBill("2025-03-01T10:00:00.000", 120), QStringLiteral("B-"));
        SalesRepository::create(ex, madeSinceBill("2025-03-01T11:00:00.000", 80), QStringLiteral("B-"));  // never changed
        edit(older, 240);  // edited now, long after every time below
        SalesRepository::create(ex, madeSinceBill("2025-03-12T09:00:00.000", 50), QStringLiteral("B-"));
        const Sale twice = SalesRepository::create(ex, madeSinceBill("2025-03-12T10:00:00.000", 60), QStringLiteral("B-"));
        SalesRepository::voidIn(ex, *edit(twice, 70).id);
    });
    struct Case {
        const char* since;
        int bills, edited;
    };
    const Case cases[] = {
        {"2025-02-01T00:00:00.000", 4, 0},  // every bill made after, an edited one once, a cancelled one too
        {"2025-03-10T17:37:00.000", 2, 1},  // the ₹120 bill of before, edited after
        {"2025-03-12T11:30:00.000", 0, 1},  // the later edit was cancelled: not an edit taken away
        {"2099-01-01T00:00:00.000", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        const MadeSince made = shop.sync([&](Executor& ex) { return BackupRepository::madeSince(ex, *parseIso(c.since)); });
        EXPECT_EQ(made.bills, c.bills);
        EXPECT_EQ(made.edited, c.edited);
        EXPECT_EQ(made.total(), c.bills + c.edited);
    }
}
