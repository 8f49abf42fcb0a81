/*
 * Runs BackupService against temporary shops and checks what it writes, refuses, restores and
 * says. Most tests follow one path: a seeded shop is turned into a document or file, something is
 * changed or damaged, the file is inspected or restored, and a dump of the tables is compared with
 * one taken earlier. The service's calls return futures, so each result is awaited, or its failure
 * message read, before the next step. File names and recorded times come from the rig's clock,
 * which the tests move by hand. The later tests cover the question asked before a restore, first
 * against real changes and then as wording alone.
 */
#include "backup_rig.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "expenses/expense_repository.h"

#include "utils/formats/gzip.h"
#include "utils/futures.h"
#include "utils/iso_time.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using Json = nlohmann::ordered_json;

namespace {

// The mask keeps the permission bits and drops the file type, so a private folder reads as 0700.
// If the path cannot be read, the zeroed struct stays as it is and the result is 0, which matches
// none of the modes expected here.
mode_t backupModeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// The time is set through an open handle, which is why the file is opened first. The ASSERTs leave
// this helper alone, not the test that called it: the failure is recorded and the caller goes on.
void setModified(const QString& path, const QDateTime& t) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(t, QFileDevice::FileModificationTime));
}

// Members are built in the order they are declared, so shop has to stand before rig, which takes
// the shop and its storage. Each test gets a fresh fixture, and SetUp seeds it before the test
// body runs, so no rows, settings or copies carry over from one test to another.
struct BackupFiles : ::testing::Test {
    TempShop shop;
    BackupRig rig{shop, shop.container().storage()};
    void SetUp() override { seedBackupShop(shop, rig); }
    // Loads, changes one field and saves again, so the rest of the settings stay as they were. The
    // id becomes part of the names of copies made afterwards; copies already on disk keep theirs.
    void setShopId(const QString& id) {
        AppSettings s = rig.settings.loadSettings();
        s.profile.tenantId = id;
        rig.settings.saveSettings(s);
    }
    // Strips the folders but keeps the order in which localCopies() lists the files, so a
    // comparison with this list checks the order, newest first, as well as which files are there.
    QStringList copyNames() {
        QStringList names;
        for (const LocalCopy& c : rig.service.localCopies()) names.append(QFileInfo(c.file).fileName());
        return names;
    }
};

TEST(BackupNames, FileCopyAndCloudNamesFollowTheShopAndTheTime) {
    // The 59 seconds show that a name cuts the time down to the minute and does not round it:
    // 09:03:59 gives 0903, not 0904.
    const QDateTime at(QDate(2025, 1, 5), QTime(9, 3, 59));
    EXPECT_EQ(BackupService::fileName("", at), "zarvel-shop-20250105-0903.json");
    EXPECT_EQ(BackupService::fileName("shop-1_A", at), "zarvel-shop-1_A-20250105-0903.json");
    // Dots, slashes and spaces are dropped from the id, so "../ev il/x" leaves "evilx" and the
    // name cannot lead into another folder.
    EXPECT_EQ(BackupService::fileName("../ev il/x", at), "zarvel-evilx-20250105-0903.json");
    // Nothing of "/.." is left once those characters are dropped, so the name falls back to
    // "shop", just as it does for an empty id.
    EXPECT_EQ(BackupService::fileName("/..", at), "zarvel-shop-20250105-0903.json");
    // The tag goes in before the extension, so a tagged copy still ends in .json.
    EXPECT_EQ(BackupService::copyName("zarvel-shop-20250105-0903.json", "before-reset"),
              "zarvel-shop-20250105-0903-before-reset.json");
    // A cloud name carries the time but no shop id, and its .gz ending tells it from the plain
    // files.
    EXPECT_EQ(BackupService::cloudName(QDateTime(QDate(2025, 12, 31), QTime(23, 59))), "backup-20251231-2359.json.gz");

    // tagOf() reads the tag back out of a file name, and label() turns the tag into words. The
    // last three rows are the edges: a capital letter makes the ending no tag at all, an unknown
    // lower-case tag is kept but gets the general label, and a name of another form gives an empty
    // tag.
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
        // The path and the time are left empty, so the label can come from nothing but the tag.
        const LocalCopy copy{QString(), QDateTime(), 0, BackupService::tagOf(t.name)};
        EXPECT_EQ(copy.tag, t.tag) << t.name;
        EXPECT_EQ(copy.label(), t.label) << t.name;
    }
}

// The limit of three is applied when a new copy is kept, not when the copies are listed, which is
// why the first list below may hold four names.
TEST_F(BackupFiles, SafetyCopiesKeepTheNewestThreeWhateverTheirTag) {
    EXPECT_TRUE(rig.service.localCopies().isEmpty());
    const QDateTime base(QDate(2025, 1, 10), QTime(8, 0));
    const char* tags[] = {"before-reset", "before-sync", "before-delete"};
    for (int i = 0; i < 3; ++i) {
        // The rig's clock gives the copy its name, while the file system gives the file its
        // modification time. Both are set i minutes past 08:00, so the three copies have a known
        // order: 0800, 0801, 0802.
        rig.clock.now = base.addSecs(60 * i);
        const QString path = awaitFuture(rig.service.keepLocalCopy(tags[i]));
        setModified(path, base.addSecs(60 * i));
    }
    // A file put there by hand counts as a copy too.
    const QString hand = QDir(rig.service.backupsDir()).filePath("mine.json");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement, before its time is changed.
    QFile(hand).open(QIODevice::WriteOnly);
    // An hour before the base time is 07:00, which makes this the oldest of the four. Its name
    // holds no time, so its place at the end of the list has to come from the modification time.
    setModified(hand, base.addSecs(-3600));
    // A folder whose name ends in .json must be neither listed as a copy nor removed when old
    // copies are.
    QDir(rig.service.backupsDir()).mkdir("not-a-copy.json");
    EXPECT_EQ(copyNames(), QStringList({"zarvel-shop-20250110-0802-before-delete.json",
                                        "zarvel-shop-20250110-0801-before-sync.json",
                                        "zarvel-shop-20250110-0800-before-reset.json", "mine.json"}));
    EXPECT_EQ(rig.service.localCopies().last().label(), "Copy of the shop");

    // With this copy there are five files, and the newest three stay: mine.json, dated 07:00, and
    // the 0800 copy go. This copy keeps the modification time the system gave it, which is later
    // than the January 2025 dates set above.
    rig.clock.now = base.addSecs(180);
    awaitFuture(rig.service.keepLocalCopy("before-restore"));
    EXPECT_EQ(copyNames(), QStringList({"zarvel-shop-20250110-0803-before-restore.json",
                                        "zarvel-shop-20250110-0802-before-delete.json",
                                        "zarvel-shop-20250110-0801-before-sync.json"}));
    EXPECT_TRUE(QFileInfo(QDir(rig.service.backupsDir()).filePath("not-a-copy.json")).isDir());

    // The same tag in the same minute leaves one file, holding the later document.
    setShopId("shop-9");
    // 240 and 250 seconds past 08:00 are 08:04:00 and 08:04:10. Both names say 0804, so the second
    // copy is written over the first.
    rig.clock.now = base.addSecs(240);
    awaitFuture(rig.service.keepLocalCopy("before-reset"));
    rig.clock.now = base.addSecs(250);
    const QString again = awaitFuture(rig.service.keepLocalCopy("before-reset"));
    EXPECT_EQ(copyNames().count("zarvel-shop-9-20250110-0804-before-reset.json"), 1);
    // Copies named after the earlier shop id count towards the same three: 0804 under the new id,
    // with 0803 and 0802 under the old one.
    EXPECT_EQ(rig.service.localCopies().size(), 3);
    QFile f(again);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The seconds are lost in the name but kept in the document, so createdAt tells which of the
    // two writes is on disk.
    EXPECT_EQ(BackupDocument::decode(f.readAll())["createdAt"], "2025-01-10T08:04:10.000");

    // The copies hold the shop's whole data, so the folder and the files in it are open to their
    // owner alone.
    EXPECT_EQ(backupModeOf(rig.service.backupsDir()), 0700u);
    EXPECT_EQ(backupModeOf(again), 0600u);

    // Deleting never fails, and touches nothing outside the backups folder.
    const QString outside = QDir(shop.dataDir()).filePath("keep.json");
    QFile(outside).open(QIODevice::WriteOnly);
    rig.service.deleteLocalCopy({outside, {}, 0, {}});
    // This path lies inside the backups folder but no file is there; the call has to return
    // without a failure.
    rig.service.deleteLocalCopy({QDir(rig.service.backupsDir()).filePath("missing.json"), {}, 0, {}});
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// The target shop starts without products, so an empty products table after the failed restore
// shows that it stopped before any row was written, and a full one after the second restore shows
// that the rows arrived.
TEST_F(BackupFiles, AFailedSafetyCopyStopsTheRestoreAndPrunesNothing) {
    const Json doc = BackupDocument::decode(awaitFuture(rig.service.document()));
    TempShop other;
    BackupRig target{other, other.container().storage()};
    other.sync([](Executor& ex) { ex.execute("INSERT INTO meta (key, value) VALUES ('bill_seq', '5')"); });
    // The backups folder cannot be made: a file stands in its place.
    QFile(QDir(other.dataDir()).filePath("backups")).open(QIODevice::WriteOnly);
    // failureOf() waits for the future and hands back its message, so a refusal can be compared as
    // text. The message has to name the folder as the cause, or a failure for some other reason
    // would pass unnoticed.
    const QString failure = failureOf(target.service.restoreDocument(std::make_shared<const Json>(doc)));
    EXPECT_TRUE(failure.contains("not a plain folder")) << failure.toStdString();
    EXPECT_TRUE(backupTableDump(other, "products").isEmpty());

    // A caller that made its own copy goes on without one.
    awaitFuture(target.service.restoreDocument(std::make_shared<const Json>(doc), true));
    // The file still stands where the backups folder should be, so this restore could not have
    // gone through if it had tried to keep a copy first.
    EXPECT_EQ(backupTableDump(other, "products"), backupTableDump(shop, "products"));
}

// Two shops with different ids and settings meet here, so each value found after the restore can
// be traced to one of them: the rows and the business name to the document, the id and the printer
// to the target.
TEST_F(BackupFiles, RestoreKeepsACopyFirstAndThisShopsIdAndTakesTheDocumentsSettings) {
    AppSettings theirs;
    theirs.profile.tenantId = "their-shop";
    theirs.profile.businessName = "Their Stores";
    rig.settings.saveSettings(theirs);
    // The document has to be made after the settings are saved, or it would not carry "Their
    // Stores".
    const Json doc = BackupDocument::decode(awaitFuture(rig.service.document()));

    TempShop other;
    BackupRig target{other, other.container().storage()};
    AppSettings ours;
    ours.profile.tenantId = "our-shop";
    target.settings.saveSettings(ours);
    PrinterSettings printer = target.settings.loadPrinter();
    // A value set by hand, so that it can be recognised when the restore is done.
    printer.feedLines = 7;
    target.settings.savePrinter(printer);
    other.sync([](Executor& ex) {
        // This row marks the target as it was before the restore. It has to be gone from the
        // tables afterwards and present in the safety copy.
        ex.execute("INSERT INTO categories (id, name) VALUES (1, 'Ours')");
    });

    // The document is const, so the printer part is taken out of a copy. With no printer in the
    // document, the target's own printer settings have to stay.
    Json noPrinter = doc;
    noPrinter.erase("printer");
    awaitFuture(target.service.restoreDocument(std::make_shared<const Json>(noPrinter)));

    // The dumps are equal only if the target's own category is gone: a restore replaces the rows
    // and does not merge them.
    EXPECT_EQ(backupShopDump(other), backupShopDump(shop));
    const AppSettings after = target.settings.loadSettings();
    // The id says which shop this is, so it is kept even though the other profile field checked
    // here is taken from the document.
    EXPECT_EQ(after.profile.tenantId, "our-shop");
    EXPECT_EQ(after.profile.businessName, "Their Stores");
    EXPECT_EQ(target.settings.loadPrinter().feedLines, 7);

    // The copy made first holds the shop as it was before.
    const QList<LocalCopy> copies = target.service.localCopies();
    // An ASSERT and not an EXPECT, because copies[0] is read next and must exist.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].tag, "before-restore");
    QFile f(copies[0].file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json before = BackupDocument::decode(f.readAll());
    // The old id and the "Ours" category are both in the copy, so it was written before the
    // restore touched the rows or the settings.
    EXPECT_EQ(before["tenantId"], "our-shop");
    EXPECT_EQ(before["tables"]["categories"][0]["name"], "Ours");
}

// The record of the last backup is checked after a failed export, after a good one, after a safety
// copy is saved elsewhere, and after the folder is gone. It may change only when an export has
// really been written.
TEST_F(BackupFiles, ExportsGoWhereTheOwnerChoseAndTheBackupIsRememberedOnlyOnceWritten) {
    // The rig's clock stands at 10:00 on 15 January 2025 here, and the shop has no id, so the name
    // says "shop".
    EXPECT_EQ(rig.service.exportName(), "zarvel-shop-20250115-1000.json");
    const QString chosen = rig.docs.filePath("pen drive/zarvel-shop-20250115-1000.json");
    ASSERT_TRUE(QDir().mkpath(rig.docs.filePath("pen drive")));

    // A folder that cannot take the file: nothing written, nothing remembered.
    const QString nowhere = rig.docs.filePath("no such folder/backup.json");
    EXPECT_TRUE(failureOf(rig.service.exportTo(nowhere)).startsWith("The folder is not there any more, so the backup was not saved."));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    // Both values are optional and still empty: the failed export must not leave a time or a
    // folder behind.
    EXPECT_FALSE(rig.service.lastBackupAt());
    EXPECT_FALSE(rig.service.lastBackupFolder());

    // The clock moves to 10:01:30 so that the recorded time can be told from the one in the file
    // name. The file is still called 1000, since exportTo() writes to the path it is given.
    rig.clock.now = rig.clock.now.addSecs(90);
    EXPECT_EQ(awaitFuture(rig.service.exportTo(chosen)), chosen);
    // An export is private to its owner as well, even though it lies outside the backups folder.
    EXPECT_EQ(backupModeOf(chosen), 0600u);
    EXPECT_EQ(rig.service.lastBackupAt(), rig.clock.now);
    EXPECT_EQ(rig.service.lastBackupPlace(), BackupService::Place::file);
    EXPECT_EQ(rig.service.lastBackupFolder(), rig.docs.filePath("pen drive"));

    // The file on disk is the whole shop; inspecting it counts its rows.
    const auto info = awaitFuture(rig.service.inspectFile(chosen));
    // inspectFile() gives an empty optional for a file that is no backup, so this has to be
    // checked before info is read.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->products, 2);
    EXPECT_EQ(info->bills, 2);

    // A safety copy saved elsewhere is the same bytes, and records nothing.
    const LocalCopy copy{awaitFuture(rig.service.keepLocalCopy("before-sync")), {}, 0, "before-sync"};
    // Ten minutes are added so that a save that wrongly counted as a backup would show. The last
    // check on the time expects the value from 600 seconds earlier.
    rig.clock.now = rig.clock.now.addSecs(600);
    const QString kept = rig.docs.filePath("pen drive/copy.json");
    EXPECT_EQ(awaitFuture(rig.service.saveLocalCopyAs(copy, kept)), kept);
    // Compared byte for byte: the saved copy has to be the file itself and not a new document made
    // at the later time.
    QFile a(copy.file), b(kept);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(rig.service.lastBackupAt(), rig.clock.now.addSecs(-600));

    // The folder gone, the restore dialog no longer offers it.
    ASSERT_TRUE(QDir(rig.docs.filePath("pen drive")).removeRecursively());
    EXPECT_FALSE(rig.service.lastBackupFolder());
}

// There are two kinds of no. Inspecting a JSON object that does not look like a backup gives an
// empty optional, while an array or a missing file fails with a message. Restoring such an object
// fails too.
TEST_F(BackupFiles, FilesThatAreNoBackupAreRefusedWithASentence) {
    const QDir dir(rig.docs.path());
    // Returns the full path, so a call can stand directly in an argument. The QFile is local and
    // closes when the lambda returns, so the bytes are on disk before the service opens the file.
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
    // Both seeded products are still there, so the refused restore did not empty the tables first.
    EXPECT_EQ(backupTableDump(shop, "products").size(), 2);

    // A backup file restores.
    const QString good = write("good.json", awaitFuture(rig.service.document()));
    // Takes away the only bill line, so that the count of 1 at the end has to come from the
    // backup.
    shop.sync([](Executor& ex) { ex.execute("DELETE FROM sale_items"); });
    awaitFuture(rig.service.restoreFromFile(good));
    EXPECT_EQ(backupTableDump(shop, "sale_items").size(), 1);
}

// A backup with nothing to restore, or cut short, is refused when it is read, before the
// owner is asked anything and before a safety copy: the shop stays as it was.
TEST_F(BackupFiles, ABackupThatHoldsNothingOrIsCutShortIsRefusedBeforeAnyQuestion) {
    const QByteArray text = awaitFuture(rig.service.document());
    Json metaless = Json::parse(text.constBegin(), text.constEnd());
    // Products and bills stay in this document, so it is not empty. What it lacks is any word
    // about the shop itself: no meta rows, no settings and no printer. Leaving the settings in
    // would make it the older kind of backup that a later test restores.
    metaless["tables"]["meta"] = Json::array();
    metaless.erase("settings");
    metaless.erase("printer");
    const QByteArray packed = Gzip::compress(text);
    // The first half still starts as gzip does, so it is taken for a compressed backup and fails
    // only when it is unpacked.
    QByteArray cutLongTail = packed.left(packed.size() / 2);
    // A gzip file ends with the unpacked size in four bytes. Four times 0xff reads as 4294967295,
    // so the size found there cannot simply be believed and used to reserve memory.
    cutLongTail.append(4, char(0xff));  // its last bytes read as a length past the limit
    // Each row pairs the bytes of a file with the exact message expected. The second row has a
    // meta row and still counts as empty: a bill counter alone is nothing to restore. Its missing
    // version is not what it is refused for.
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
        // Each case writes to the same path, so the file is cut to nothing first; otherwise a
        // short case could keep the tail of a longer one.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // QFile holds written bytes back in a buffer. Without the close, the service could read a
        // file that is shorter than the case means it to be.
        f.close();
        EXPECT_EQ(failureOf(rig.service.inspectFile(path)), c.refusal);
        EXPECT_EQ(failureOf(rig.service.restoreFromFile(path)), c.refusal);
        // A decoded document, as a cloud backup comes, meets the same refusal.
        try {
            // The refusal may come at either of two points. Damaged bytes can already fail in
            // decode(), which throws and ends in the catch below; a document that decodes well has
            // to be refused by restoreDocument(). The message has to be the same both ways.
            const auto doc = std::make_shared<const Json>(BackupDocument::decode(c.bytes));
            EXPECT_EQ(failureOf(rig.service.restoreDocument(doc)), c.refusal);
        } catch (const UserError& e) {
            EXPECT_EQ(e.message(), c.refusal);
        }
    }
    // Taken after all the cases, so one comparison covers every refusal above. The empty list of
    // copies shows that each came before a safety copy was made.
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
    // The meta rows are emptied as in the refused case above, but the settings stay in, and they
    // alone make the difference between a refusal and a restore.
    older["tables"]["meta"] = Json::array();
    // Without settings in the document the restore would be refused for a reason this test is not
    // about, so it stops here.
    ASSERT_TRUE(older["settings"].is_object());
    const QString path = QDir(rig.docs.path()).filePath(QStringLiteral("older.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(older.dump()));
    f.close();
    const auto products = backupTableDump(shop, "products");
    // Two empty lists would be equal as well, so the comparison at the end means something only if
    // there are products now.
    ASSERT_FALSE(products.isEmpty());
    // With the products gone, the restore has to bring them back for the final comparison to hold.
    shop.sync([](Executor& ex) { ex.execute("DELETE FROM products"); });
    ASSERT_TRUE(awaitFuture(rig.service.inspectFile(path)).has_value());
    awaitFuture(rig.service.restoreFromFile(path));
    EXPECT_EQ(backupTableDump(shop, "products"), products);
}

}  // namespace

namespace {

// A bill of one line, paid in full unless `paid` says otherwise.
Sale questionBill(const char* at, double total, std::optional<qint64> customer = std::nullopt,
                  std::optional<double> paid = std::nullopt) {
    Sale s;
    // The result of parseIso() is used without a check, so the text passed in has to be a valid
    // time.
    s.createdAt = *parseIso(QString::fromLatin1(at));
    s.customerId = customer;
    s.subtotal = s.total = total;
    // A smaller `paid` leaves the rest due: a total of 30 with 10 paid leaves 20, and 12 with 4
    // paid leaves 8.
    s.paidAmount = s.cashAmount = paid.value_or(total);
    SaleItem line;
    line.name = QStringLiteral("Tea");
    // Product 10 is in the rig's seed, so the line refers to a product that exists.
    line.productId = 10;
    line.unitPrice = line.lineTotal = total;
    s.items = {line};
    return s;
}

// The shop as a backup restores it: its rows, with the number counters left out (a restore
// never takes a counter back).
std::map<std::string, std::vector<std::string>> restorableDump(TempShop& shop) {
    // A row is left out if "_seq" occurs anywhere in its text, so bill_seq goes and other meta
    // rows stay. Both sides of a comparison have to pass through here, or a counter that moved on
    // would make two equal shops differ.
    auto dump = backupShopDump(shop);
    std::erase_if(dump["meta"], [](const std::string& row) { return row.find("_seq") != std::string::npos; });
    return dump;
}

// Besides the rig's seed, a record of every other kind: a supplier with a purchase of
// product 10 (its supplier entries written with it), a bill with a return, a return to a
// supplier, a khata payment, points and a stock batch by hand, and a customer and a supplier
// with nothing on them.
void seedEveryKind(TempShop& shop) {
    // The ids are fixed because the cases below name them. The return belongs to bill 22, which
    // leaves bill 20 free to be edited, cancelled or paid without touching it. Customer 5 and
    // supplier 8 have no records of their own, so the cases that delete them remove the whole
    // record.
    shop.sync([](Executor& ex) {
        ex.executeScript(QStringLiteral(
            "INSERT INTO suppliers (id, name, phone, created_at) VALUES (7, 'Mehta', '9847000007', "
            "  '2025-01-01T00:00:00.000'), (8, 'Metro', '', '2025-01-01T00:00:00.000');"
            "INSERT INTO customers (id, name, phone, created_at) VALUES (5, 'Lakshmi', '', '2025-01-02T09:00:00.000');"
            "INSERT INTO sales (id, bill_no, created_at, subtotal, total, paid_amount, cash_amount, status, items_count) "
            "  VALUES (22, 'A0009', '2025-01-04T09:00:00.000', 5.0, 5.0, 5.0, 5.0, 'completed', 1);"
            "INSERT INTO sale_items (sale_id, product_id, name, unit_price, qty, line_total) VALUES "
            "  (22, 10, 'Masala tea', 5.0, 1.0, 5.0);"
            "INSERT INTO returns (id, return_no, sale_id, customer_id, created_at, total, items_count) VALUES "
            "  (80, 'R0001', 22, 4, '2025-01-04T10:00:00.000', 5.0, 1);"
            "INSERT INTO return_items (return_id, product_id, name, unit_price, qty, line_total) VALUES "
            "  (80, 10, 'Masala tea', 5.0, 1.0, 5.0);"
            "INSERT INTO purchase_returns (id, return_no, supplier_id, created_at, total, items_count) VALUES "
            "  (90, 'PR0001', 7, '2025-01-04T11:00:00.000', 20.0, 1);"
            "INSERT INTO purchase_return_items (purchase_return_id, product_id, name, qty, cost, line_total) VALUES "
            "  (90, 10, 'Masala tea', 4.0, 5.0, 20.0);"
            "INSERT INTO loyalty_entries (customer_id, kind, points, note, created_at) VALUES (4, 'adjust', 5, "
            "  'By hand', '2025-01-04T12:00:00.000');"
            "INSERT INTO stock_batches (product_id, batch_no, qty, received_at, created_at) VALUES (10, 'B1', 4.0, "
            "  '2025-01-04T12:00:00.000', '2025-01-04T12:00:00.000');"));
        // The purchase goes in through the repository and not as plain SQL, because the entries in
        // the supplier's account are written with it. It is given no id of its own; the cases
        // below find it as purchase 1.
        Purchase p;
        p.id.reset();
        p.supplierId = 7;
        p.billNo = QStringLiteral("M-1");
        p.billDate = p.createdAt = *parseIso(QStringLiteral("2025-01-04T09:00:00.000"));
        // 18 pieces at 5 make 90, and all of it is paid, so nothing is left owing to the supplier.
        p.total = p.paid = 90;
        PurchaseItem line;
        line.productId = 10;
        line.name = QStringLiteral("Masala tea");
        line.qty = 18;
        line.cost = 5;
        p.items = {line};
        PurchaseRepository::create(ex, p, false);
        CustomerRepository::addPayment(ex, 4, std::nullopt, 2.0);
    });
}

}  // namespace

// The restore's question is the difference between the shop and the backup, record by
// record: for each kind of record and each kind of change after a backup (and for a backup
// made in another shop folder), the words it asks with, the restored shop equal to the
// backup table by table, and the undo from the safety copy the restore kept, asked in the
// mirror's words, which puts the shop back as it was before the restore.
TEST_F(BackupFiles, TheRestoreQuestionNamesEveryRecordTheRestoreChanges) {
    seedEveryKind(shop);
    // exportTo() gives back the path it wrote to, and this one file is the backup for all the
    // cases but the last. The dump is taken before anything else changes, so it describes the same
    // state.
    const QString path = awaitFuture(rig.service.exportTo(QDir(rig.docs.path()).filePath(QStringLiteral("backup.json"))));
    const auto backedUp = restorableDump(shop);
    // Wraps a statement as the kind of function a case holds. The pointer is captured, not the
    // text, which works because string literals live as long as the program.
    const auto sql = [](const char* statement) {
        return [statement](Executor& ex) { ex.executeScript(QString::fromUtf8(statement)); };
    };
    // Another shop in a folder of its own: the rig's seed, each record with its own uid (the
    // open table has the same key and the same order), and a name of its own.
    TempShop other;
    // Both shops start from the same seed, yet their records do not match because the uids differ.
    // So the last case counts both sides: 3 bills go, two seeded and bill 22, and 2 come back. The
    // open table is matched by its key and is not mentioned.
    BackupRig otherRig{other, other.container().storage()};
    seedBackupShop(other, otherRig);
    // The name has to differ between the two shops, so that the question also speaks of the
    // settings.
    AppSettings named = otherRig.settings.loadSettings();
    named.profile.businessName = QStringLiteral("Other shop");
    otherRig.settings.saveSettings(named);
    const QString otherPath =
        awaitFuture(otherRig.service.exportTo(QDir(rig.docs.path()).filePath(QStringLiteral("other.json"))));

    // `asked` is compared after `made` has run, and `undone` after the restore, when the safety
    // copy takes the backup's place. The direction then turns round: what was taken away is
    // brought back, and "cancelled since" becomes "cancelled in the backup".
    struct Case {
        const char* change;
        std::function<void(Executor&)> made;  // after the backup
        const char* asked;                    // the restore's words
        const char* undone;                   // the undo's words
        const char* backup = nullptr;         // another shop's backup instead of this shop's
    };
    // Each case changes one thing, and its words show how changes are grouped. A bill's collected
    // due is a khata entry and a change of payments, not an edit. A bill made on khata is named as
    // a bill alone. A deleted product is "deleted since", while a deleted customer or supplier is
    // one this computer does not have. A counted stock is not mentioned: the words are those for
    // an unchanged shop.
    const Case cases[] = {
        {"a bill made on khata",
         [](Executor& ex) { SalesRepository::create(ex, questionBill("2025-02-01T10:00:00.000", 30, 4, 10.0), "A"); },
         "It takes away 1 bill this backup does not have.", "It brings back 1 bill this computer does not have."},
        {"a bill edited",
         [](Executor& ex) { SalesRepository::replace(ex, 20, questionBill("2025-01-03T10:00:00.000", 12, 4, 4.0), "A"); },
         "1 bill edited since goes back to before the edit.", "1 bill edited in the backup takes that edit again."},
        {"a bill cancelled", [](Executor& ex) { SalesRepository::voidIn(ex, 20); }, "1 bill cancelled since counts again.",
         "1 bill cancelled in the backup is cancelled again."},
        {"a bill edited, then cancelled",
         [](Executor& ex) {
             // The cancelling uses the id that replace() returns. Although the bill was edited and
             // then cancelled, it is counted once, as cancelled.
             SalesRepository::voidIn(ex, *SalesRepository::replace(ex, 20, questionBill("2025-01-03T10:00:00.000", 12, 4, 4.0), "A").id);
         },
         "1 bill cancelled since counts again.", "1 bill cancelled in the backup is cancelled again."},
        {"a bill's due collected", [](Executor& ex) { SalesRepository::collectPayment(ex, 20, 2.0); },
         "It takes away 1 khata entry this backup does not have. The payments of 1 bill go back to what they were in "
         "the backup.",
         "It brings back 1 khata entry this computer does not have. The payments of 1 bill go back to what they were in "
         "the backup."},
        {"a return",
         sql("INSERT INTO returns (return_no, sale_id, created_at, total) VALUES ('R0002', 20, "
             "'2025-02-01T10:00:00.000', 5.0)"),
         "It takes away 1 return this backup does not have.", "It brings back 1 return this computer does not have."},
        {"a return cancelled", [](Executor& ex) { ReturnRepository::voidIn(ex, 80); },
         "1 return cancelled since counts again.", "1 return cancelled in the backup is cancelled again."},
        {"a purchase",
         [](Executor& ex) {
             // Starts from purchase 1 to have a complete purchase at hand. Its id is cleared so
             // that create() adds a new one.
             Purchase p = *PurchaseRepository::byId(ex, 1);
             p.id.reset();
             p.billNo = QStringLiteral("M-2");
             // The lines carry ids of their own and that of their purchase. Both are cleared, or
             // the copied lines would still refer to purchase 1.
             for (PurchaseItem& line : p.items) line.id.reset(), line.purchaseId.reset();
             // The words for this case name one purchase and no entry in a supplier's account:
             // entries that come with a purchase are not counted a second time.
             PurchaseRepository::create(ex, p, false);
         },
         "It takes away 1 purchase this backup does not have.", "It brings back 1 purchase this computer does not have."},
        {"a purchase cancelled", [](Executor& ex) { PurchaseRepository::voidPurchase(ex, 1); },
         "1 purchase cancelled since counts again.", "1 purchase cancelled in the backup is cancelled again."},
        {"a return to a supplier",
         sql("INSERT INTO purchase_returns (return_no, supplier_id, created_at, total) VALUES ('PR0002', 7, "
             "'2025-02-01T10:00:00.000', 20.0)"),
         "It takes away 1 return to a supplier this backup does not have.",
         "It brings back 1 return to a supplier this computer does not have."},
        {"a return to a supplier cancelled", [](Executor& ex) { ReturnRepository::voidPurchaseReturn(ex, 90); },
         "1 return to a supplier cancelled since counts again.",
         "1 return to a supplier cancelled in the backup is cancelled again."},
        {"an expense",
         sql("INSERT INTO expenses (spent_on, category, amount, created_at) VALUES ('2025-02-01', 'Tea', 500.0, "
             "'2025-02-01T10:00:00.000')"),
         "It takes away 1 expense this backup does not have.", "It brings back 1 expense this computer does not have."},
        {"an expense's amount", sql("UPDATE expenses SET amount = 1600.0 WHERE id = 50"),
         "The details of 1 expense go back to what they were in the backup.",
         "The details of 1 expense go back to what they were in the backup."},
        {"an expense cancelled",
         [](Executor& ex) { ExpenseRepository::cancel(ex, Expense::fromMap(*ex.queryFirst("SELECT * FROM expenses WHERE id = 50"))); },
         "1 expense cancelled since counts again.", "1 expense cancelled in the backup is cancelled again."},
        {"a khata payment", [](Executor& ex) { CustomerRepository::addPayment(ex, 4, std::nullopt, 1.0); },
         "It takes away 1 khata entry this backup does not have.",
         "It brings back 1 khata entry this computer does not have."},
        {"a supplier paid", [](Executor& ex) { PurchaseRepository::pay(ex, 7, std::nullopt, 300); },
         "It takes away 1 entry in a supplier's account this backup does not have.",
         "It brings back 1 entry in a supplier's account this computer does not have."},
        {"a product",
         sql("INSERT INTO products (name, price, created_at, updated_at) VALUES ('Coffee', 8.0, "
             "'2025-02-01T10:00:00.000', '2025-02-01T10:00:00.000')"),
         "It takes away 1 product this backup does not have.", "It brings back 1 product this computer does not have."},
        {"a product's price", [](Executor& ex) { ProductRepository::setPrice(ex, 10, 6.0); },
         "The prices of 1 product go back to what they were in the backup.",
         "The prices of 1 product go back to what they were in the backup."},
        {"a product renamed", sql("UPDATE products SET name = 'Ginger tea' WHERE id = 10"),
         "The details of 1 product go back to what they were in the backup.",
         "The details of 1 product go back to what they were in the backup."},
        {"a product's stock counted", [](Executor& ex) { ProductRepository::adjustStock(ex, 10, 40); },
         "This computer holds the same records and settings as this backup.",
         "This computer holds the same records and settings as this backup."},
        {"a product deleted", [](Executor& ex) { ProductRepository::deleteOne(ex, 10); },
         "1 product deleted since comes back.", "1 product deleted in the backup is deleted again."},
        {"a customer",
         [](Executor& ex) {
             // With no id set, save() adds a new customer. The new supplier and the new category
             // below are made in the same way.
             Customer c;
             c.name = QStringLiteral("Meena");
             CustomerRepository::save(ex, c);
         },
         "It takes away 1 customer this backup does not have.", "It brings back 1 customer this computer does not have."},
        {"a customer's phone", sql("UPDATE customers SET phone = '9847099999' WHERE id = 4"),
         "The details of 1 customer go back to what they were in the backup.",
         "The details of 1 customer go back to what they were in the backup."},
        {"a customer deleted", [](Executor& ex) { CustomerRepository::deleteOne(ex, 5); },
         "It brings back 1 customer this computer does not have.", "It takes away 1 customer this backup does not have."},
        {"a supplier",
         [](Executor& ex) {
             Supplier s;
             s.name = QStringLiteral("Metro Cash");
             PurchaseRepository::saveSupplier(ex, s);
         },
         "It takes away 1 supplier this backup does not have.", "It brings back 1 supplier this computer does not have."},
        {"a supplier's phone", sql("UPDATE suppliers SET phone = '9847011111' WHERE id = 7"),
         "The details of 1 supplier go back to what they were in the backup.",
         "The details of 1 supplier go back to what they were in the backup."},
        {"a supplier deleted", [](Executor& ex) { PurchaseRepository::deleteSupplier(ex, 8); },
         "It brings back 1 supplier this computer does not have.", "It takes away 1 supplier this backup does not have."},
        {"a category",
         [](Executor& ex) {
             Category c;
             c.name = QStringLiteral("Snacks");
             ProductRepository::saveCategory(ex, c);
         },
         "It takes away 1 category this backup does not have.", "It brings back 1 category this computer does not have."},
        {"a category renamed", sql("UPDATE categories SET name = 'Hot drinks' WHERE id = 3"),
         "The details of 1 category go back to what they were in the backup.",
         "The details of 1 category go back to what they were in the backup."},
        {"a stock batch by hand",
         [](Executor& ex) { BatchRepository::addStock(ex, 10, QStringLiteral("B2"), QDate(2025, 6, 1), 4); },
         "It takes away 1 stock batch this backup does not have.",
         "It brings back 1 stock batch this computer does not have."},
        {"a stock batch's quantity", sql("UPDATE stock_batches SET qty = 3.0 WHERE batch_no = 'B1'"),
         "The details of 1 stock batch go back to what they were in the backup.",
         "The details of 1 stock batch go back to what they were in the backup."},
        {"loyalty points by hand",
         sql("INSERT INTO loyalty_entries (customer_id, kind, points, note, created_at) VALUES (4, 'adjust', 2, "
             "'By hand', '2025-02-01T10:00:00.000')"),
         "It takes away 1 change of loyalty points this backup does not have.",
         "It brings back 1 change of loyalty points this computer does not have."},
        {"an open table order",
         sql("INSERT INTO table_orders (table_key, label, lines, created_at, updated_at) VALUES ('t2', 'Table 2', "
             "'[]', '2025-02-01T10:00:00.000', '2025-02-01T10:00:00.000')"),
         "It takes away 1 open table order this backup does not have.",
         "It brings back 1 open table order this computer does not have."},
        {"an open table's order changed",
         sql("UPDATE table_orders SET lines = '[1]', updated_at = '2025-02-01T10:00:00.000' WHERE id = 60"),
         "The details of 1 open table order go back to what they were in the backup.",
         "The details of 1 open table order go back to what they were in the backup."},
        {"several at once",
         [](Executor& ex) {
             ex.executeScript(QStringLiteral("INSERT INTO products (name, price, created_at, updated_at) VALUES ('Coffee', "
                                             "8.0, '2025-02-01T10:00:00.000', '2025-02-01T10:00:00.000');"
                                             "UPDATE customers SET name = 'Ravi K' WHERE id = 4;"));
             // This bill has no customer and is paid in full, so no khata entry joins the words.
             SalesRepository::create(ex, questionBill("2025-02-01T11:00:00.000", 30), "A");
             SalesRepository::voidIn(ex, 20);
             ReturnRepository::voidIn(ex, 80);
             // A new price counts under "prices", and the customer's new name above under
             // "details". The two share one sentence because both go back to what the backup
             // holds.
             ProductRepository::setPrice(ex, 10, 6.0);
         },
         "It takes away 1 product and 1 bill this backup does not have. 1 bill and 1 return cancelled since count "
         "again. The prices of 1 product and the details of 1 customer go back to what they were in the backup.",
         "It brings back 1 product and 1 bill this computer does not have. 1 bill and 1 return cancelled in the backup "
         "are cancelled again. The prices of 1 product and the details of 1 customer go back to what they were in the "
         "backup."},
        {"nothing, a backup of another shop", [](Executor&) {},
         "It takes away 2 products, 2 customers, 2 suppliers, 1 category, 3 bills, 1 return, 1 purchase, 1 return to a "
         "supplier, 1 expense, 1 khata entry, 1 stock batch and 1 change of loyalty points this backup does not have. It "
         "brings back 2 products, 1 customer, 1 category, 2 bills and 1 expense this computer does not have. The settings "
         "go back to the backup's.",
         "It takes away 2 products, 1 customer, 1 category, 2 bills and 1 expense this backup does not have. It brings "
         "back 2 products, 2 customers, 2 suppliers, 1 category, 3 bills, 1 return, 1 purchase, 1 return to a supplier, 1 "
         "expense, 1 khata entry, 1 stock batch and 1 change of loyalty points this computer does not have. The settings "
         "go back to the backup's.",
         "other"},
    };
    // Goes the way of the restore dialog: inspect the file, work out the difference, put it into
    // words. An ASSERT cannot be used in a lambda that returns a value, so a file that is no
    // backup gives an empty text, which then fails the comparison in the caller.
    const auto asked = [&](const QString& file) {
        const auto info = awaitFuture(rig.service.inspectFile(file));
        EXPECT_TRUE(info.has_value());
        return info ? awaitFuture(rig.service.difference(*info)).told() : QString();
    };
    // The starting point: before any change, the shop and its own backup show no difference, so
    // what the cases report comes from their own change.
    EXPECT_EQ(asked(path), "This computer holds the same records and settings as this backup.");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        shop.sync(c.made);
        // Taken after the change and before the restore: this is the state the undo has to bring
        // back.
        const auto changed = restorableDump(shop);
        const AppSettings settingsBefore = rig.settings.loadSettings();
        const QString from = c.backup ? otherPath : path;
        EXPECT_EQ(asked(from).toStdString(), c.asked);
        const BackupService::Restored restored = awaitFuture(rig.service.restoreFromFile(from));
        // The question may leave something out, as it does for a counted stock, but the restore
        // may not: all the dumped tables have to equal those of the shop the backup came from.
        EXPECT_EQ(restorableDump(shop), c.backup ? restorableDump(other) : backedUp);
        EXPECT_EQ(asked(from), "This computer holds the same records and settings as this backup.");
        // The undo: the safety copy the restore kept.
        ASSERT_FALSE(restored.safetyCopy.isEmpty());
        // The clock does not move in this loop, so the safety copies of all the cases get the same
        // name and each replaces the one before. The copy therefore has to be used within its own
        // case.
        EXPECT_EQ(asked(restored.safetyCopy).toStdString(), c.undone);
        awaitFuture(rig.service.restoreFromFile(restored.safetyCopy, true));
        // The undo brings back the shop with the case's change in it, not the state of the backup.
        EXPECT_EQ(restorableDump(shop), changed);
        rig.settings.saveSettings(settingsBefore);
        // After the undo the change is still in the shop. Restoring the first backup clears it, or
        // the changes would pile up and a second new bill would be told as 2 bills where the next
        // case expects 1.
        awaitFuture(rig.service.restoreFromFile(path, true));
    }
}

// The question's words: a sentence for each kind of change, its kinds counted in the order
// a shopkeeper reads them, singular or plural as the counts say.
TEST(RestoreDifferenceWords, TellEachKindOfChangeWithItsCounts) {
    using K = RestoreDifference::Kind;
    using C = RestoreDifference::Change;
    // Counts are given as kind, kind of change and number, so the wording can be tested without a
    // shop or a file.
    struct Case {
        std::vector<std::tuple<K, C, int>> counts;
        bool settings;
        const char* told;
    };
    // Several rows give their counts in another order than the words use: a bill before 3 products
    // is still told as "3 products and 1 bill", and deleted customers given first come after the
    // cancelled expenses. The verb follows the total, so 1 return and 1 purchase together "count
    // again". Prices, payments and details share one sentence, and the settings come last.
    const Case cases[] = {
        {{}, false, "This computer holds the same records and settings as this backup."},
        {{}, true, "The settings go back to the backup's."},
        {{{K::bill, C::takenAway, 1}, {K::product, C::takenAway, 3}}, false,
         "It takes away 3 products and 1 bill this backup does not have."},
        {{{K::customerReturn, C::cancelledSince, 1}, {K::purchase, C::cancelledSince, 1}}, false,
         "1 return and 1 purchase cancelled since count again."},
        {{{K::product, C::prices, 4}, {K::customer, C::details, 2}}, false,
         "The prices of 4 products and the details of 2 customers go back to what they were in the backup."},
        {{{K::product, C::deletedSince, 2}}, false, "2 products deleted since come back."},
        {{{K::bill, C::editedSince, 2}, {K::bill, C::editedInBackup, 1}}, false,
         "2 bills edited since go back to before their edits. 1 bill edited in the backup takes that edit again."},
        {{{K::customer, C::deletedInBackup, 2}, {K::expense, C::cancelledInBackup, 3}}, false,
         "3 expenses cancelled in the backup are cancelled again. 2 customers deleted in the backup are deleted again."},
        {{{K::bill, C::payments, 2}, {K::product, C::details, 1}, {K::khataEntry, C::details, 1}}, true,
         "The payments of 2 bills and the details of 1 product and 1 khata entry go back to what they were in the backup. "
         "The settings go back to the backup's."},
        {{{K::category, C::broughtBack, 2},
          {K::supplierReturn, C::broughtBack, 2},
          {K::supplierEntry, C::broughtBack, 2},
          {K::batch, C::broughtBack, 2},
          {K::points, C::broughtBack, 2},
          {K::tableOrder, C::broughtBack, 2},
          {K::supplier, C::takenAway, 1}},
         false,
         "It takes away 1 supplier this backup does not have. It brings back 2 categories, 2 returns to suppliers, 2 "
         "entries in suppliers' accounts, 2 stock batches, 2 changes of loyalty points and 2 open table orders this "
         "computer does not have."},
    };
    for (const Case& c : cases) {
        RestoreDifference d;
        // Counts that are not set stay at zero and add no words; with none set and no settings,
        // the text says that both sides hold the same.
        for (const auto& [kind, change, n] : c.counts) d.at(kind, change) = n;
        d.settings = c.settings;
        EXPECT_EQ(d.told().toStdString(), c.told);
    }
}
