// The shop's files on a full disk: every write the app makes (settings, printer settings,
// backup export, safety copies, the handover file and the save dialog's writes and copies,
// the archive file) fails with the sentence of a full disk, leaves the earlier file as it was
// and leaves no empty or temporary file; a restore whose safety copy cannot be written
// changes nothing.
#include "backup/archive_service.h"
#include "backup_rig.h"
#include "output/document_share.h"
#include "settings/settings_controller.h"
#include "support/fake_files.h"
#include "support/file_size_limit.h"
#include "utils/futures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Small enough that none of the files below fits.
constexpr qint64 kFull = 512;

// Builds the whole expected sentence around what was not done. The text in after is joined on as
// it stands, so it must bring its own leading space: "the safety copy was not saved" with " and
// nothing was changed" gives "The disk is full, so the safety copy was not saved and nothing was
// changed. Free some space...".
QString fullDisk(const QString& what, const QString& after = {}) {
    return QStringLiteral("The disk is full, so ") + what + after +
           QStringLiteral(". Free some space on this computer and try again.");
}

// A missing file and an empty one both come back as empty bytes. The listings of filesUnder() tell
// the two apart.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this helper, and
// the test that called it goes on.
void put(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Every file under the folder, with its size.
QMap<QString, qint64> filesUnder(const QString& folder) {
    QMap<QString, qint64> out;
    // Hidden files are listed too, so a leftover temporary file with a dot name is seen. Folders
    // are not listed, so a folder made on the way to a failed write does not count as a
    // difference.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(QDir(folder).relativeFilePath(path), QFileInfo(path).size());
    }
    return out;
}

// DocumentShare takes a sink when it is built, but the test only calls its write(), so sharing is
// answered with a future that is already done.
class NoShareSink : public ShareSink {
public:
    QFuture<void> shareFile(const SharedFile&, const QString&, const QString&) override { return readyFuture(); }
};

// The order of the members matters: the rig is built from the shop, and both controllers from the
// rig's settings, so each must be declared after what it uses.
struct FullDisk : ::testing::Test {
    TempShop shop;
    BackupRig rig{shop, shop.container().storage()};
    SettingsController settings{rig.settings, shop.db()};
    PrinterSettingsController printer{rig.settings};
    FakeFileSaver saver;
    NoShareSink sink;
    // The shop is seeded before the controllers are restored, so that they start from the seeded
    // shop.
    void SetUp() override {
        seedBackupShop(shop, rig);
        settings.restore();
        printer.restore();
    }
    QString data(const QString& name) const { return QDir(shop.dataDir()).filePath(name); }
    qint64 rows(const QString& table) {
        // The table name is put into the SQL as it stands, so pass a fixed name.
        return shop.sync([table](Executor& ex) { return qint64(ex.scalar("SELECT COUNT(*) FROM " + table).toInt()); });
    }
};

TEST_F(FullDisk, EveryWriteFailsWithTheSentenceAndTheEarlierFileStays) {
    // Saved while there is still room. The first row below then tries to turn the same setting on,
    // so a change held in memory after the failed save would show at the end.
    awaitFuture(settings.update([](AppSettings s) {
        s.khataEnabled = false;
        return s;
    }));
    const PrinterSettings printerBefore = printer.state();
    const QString prefs = rig.storage.filePath();
    const QString exported = rig.docs.filePath("pen drive/zarvel-shop.json");
    const QString chosen = rig.docs.filePath("customers.xlsx");
    const QString copyTarget = rig.docs.filePath("sales.csv");
    const QString report = rig.docs.filePath("report source.csv");
    // The source of the save dialog's copy, written before any limit is set. Its 8000 bytes are
    // well over the 512 allowed.
    put(report, QByteArray(8000, 'r'));
    const DocumentShare documents(sink, DocumentShare::folderFor(shop.dataDir()));
    const QDateTime cutoff(QDate(2025, 4, 1), QTime(0, 0));
    const ArchiveService::ArchiveFileFor archiveShop{shop.dataDir(), QString(), QStringLiteral("Anand Stores"),
                                                     QDate(2026, 12, 13)};
    // The path is worked out from the same data folder and cutoff that makeFile() is given, so
    // that an earlier file can be put where the archive would go.
    const QString archive = QDir(BackupService::archivesDir(shop.dataDir())).filePath(ShopArchive::fileName({}, cutoff));

    // One write to try. The failure is a function, not a value, because it must run later, inside
    // the limit. An empty earlier path means there is no single file to compare, and only the
    // folder listings are checked.
    struct Write {
        const char* name;
        QString earlier;  // a file there before, that must stay as it was
        std::function<QString()> failure;  // the sentence the write fails with
        QString sentence;
    };
    const std::vector<Write> writes = {
        {"settings", prefs,
         [&] {
             return failureOf(settings.update([](AppSettings s) {
                 s.khataEnabled = true;
                 s.invoicePrefix = QStringLiteral("NEVER-");
                 return s;
             }));
         },
         fullDisk("the settings were not saved")},
        {"printer settings", prefs,
         [&] {
             // The update is followed by a future that is already done, so a failure here can only
             // come from the update itself.
             return failureOf(futureFrom([&] {
                 printer.update([](PrinterSettings p) {
                     p.feedLines = 6;
                     return p;
                 });
                 return readyFuture();
             }));
         },
         fullDisk("the settings were not saved")},
        {"backup export", exported, [&] { return failureOf(rig.service.exportTo(exported)); },
         fullDisk("the backup was not saved")},
        {"safety copy", QString(), [&] { return failureOf(rig.service.keepLocalCopy(QStringLiteral("before-reset"))); },
         fullDisk("the safety copy was not saved", " and nothing was changed")},
        {"export through the save dialog", chosen,
         [&] {
             // The path the fake dialog answers with. The saver is shared with the next row, so
             // each row sets its own before it saves.
             saver.answer = chosen;
             return failureOf(saver.save(QStringLiteral("Save the Excel file"), QStringLiteral("customers.xlsx"), {"xlsx"},
                                         QByteArray(6000, 'x')));
         },
         fullDisk("customers.xlsx was not saved")},
        {"copy through the save dialog", copyTarget,
         [&] {
             saver.answer = copyTarget;
             return failureOf(
                 saver.saveCopy(QStringLiteral("Save the CSV file"), QStringLiteral("sales.csv"), {"csv"}, report));
         },
         fullDisk("sales.csv was not saved")},
        {"handover file", DocumentShare::folderFor(shop.dataDir()) + "/Sales-2025-04.csv",
         [&] {
             return failureOf(futureFrom([&] {
                 documents.write(QStringLiteral("Sales-2025-04.csv"), QByteArray(6000, 's'));
                 return readyFuture();
             }));
         },
         fullDisk("Sales-2025-04.csv was not saved")},
        {"archive file", archive, [&] { return failureOf(ArchiveService::makeFile(shop.db(), rig.service, cutoff, archiveShop)); },
         fullDisk("the archive file was not saved", " and nothing was archived")},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.name);
        // The settings file is left alone: it exists already, and this text would replace the
        // shop's real settings.
        if (!w.earlier.isEmpty() && w.earlier != prefs) put(w.earlier, "the earlier file");
        const QByteArray before = w.earlier.isEmpty() ? QByteArray() : readAll(w.earlier);
        // Both listings are taken after the earlier file is put there and before the limit, so any
        // difference later comes from the failed write.
        const QMap<QString, qint64> shopFiles = filesUnder(shop.dataDir());
        const QMap<QString, qint64> ownerFiles = filesUnder(rig.docs.path());
        QString failure;
        {
            // The limit lasts only for this block. It must be gone before the next row puts its
            // earlier file.
            FileSizeLimit full(kFull);
            failure = w.failure();
        }
        EXPECT_EQ(failure, w.sentence);
        // Compares the bytes, since the listings would miss a change that keeps the size.
        if (!w.earlier.isEmpty()) EXPECT_EQ(readAll(w.earlier), before);
        EXPECT_EQ(filesUnder(shop.dataDir()), shopFiles);
        EXPECT_EQ(filesUnder(rig.docs.path()), ownerFiles);
    }
    // What could not be stored is not held either.
    EXPECT_FALSE(settings.state().khataEnabled);
    EXPECT_EQ(printer.state(), printerBefore);
    // A failed export must not be recorded as a backup.
    EXPECT_FALSE(rig.service.lastBackupAt());
}

TEST_F(FullDisk, ARestoreWhoseSafetyCopyCannotBeWrittenChangesNothing) {
    // The backup is read into memory while there is room, so the restore below needs no backup
    // file.
    const auto doc = std::make_shared<const Json>(Json::parse(awaitFuture(rig.service.document()).toStdString()));
    // Makes the shop differ from the backup, so that a restore that went through could be noticed.
    // The counts are taken after this, with expenses at 0.
    shop.sync([](Executor& ex) { ex.execute("DELETE FROM expenses"); });
    const qint64 sales = rows("sales"), customers = rows("customers"), expenses = rows("expenses");
    const QByteArray prefs = readAll(rig.storage.filePath());
    QString failure;
    {
        FileSizeLimit full(kFull);
        failure = failureOf(rig.service.restoreDocument(doc));
    }
    // The sentence is the safety copy's, which shows that the restore stopped there, before the
    // shop was replaced.
    EXPECT_EQ(failure, fullDisk("the safety copy was not saved", " and nothing was changed"));
    EXPECT_EQ(rows("sales"), sales);
    EXPECT_EQ(rows("customers"), customers);
    EXPECT_EQ(rows("expenses"), expenses);
    EXPECT_EQ(readAll(rig.storage.filePath()), prefs);
    EXPECT_TRUE(rig.service.localCopies().isEmpty());
}

// The disk fills once the shop is replaced, as the backup's settings are stored: the restore
// stands, and what did not follow is told as that, never as a failed restore.
TEST_F(FullDisk, ARestoreWhoseSettingsCannotBeSavedAfterTheSwapIsRestoredAndSaysSo) {
    // Settings larger than anything else the restore writes, so that the full disk meets them alone.
    AppSettings big = rig.settings.loadSettings();
    // 5 << 19 is 2,621,440 characters, which cannot fit in the 2 << 20 = 2,097,152 bytes allowed
    // below.
    big.profile.businessName = QString(5 << 19, u'S');
    rig.settings.saveSettings(big);
    // Exported while the big settings are stored, so the backup carries them. The small ones saved
    // next are what this computer must keep.
    const QString path = awaitFuture(rig.service.exportTo(rig.docs.filePath("backup.json")));
    const auto backedUp = backupShopDump(shop);
    AppSettings small = big;
    small.profile.businessName = QStringLiteral("Anand Stores");
    rig.settings.saveSettings(small);
    // A product the backup does not have: the dumps can only match again once the shop is really
    // replaced.
    shop.sync([](Executor& ex) {
        ex.execute("INSERT INTO products (name, price, created_at, updated_at) VALUES ('Coffee', 8.0, "
                   "'2025-02-01T10:00:00.000', '2025-02-01T10:00:00.000')");
    });
    const QByteArray prefs = readAll(rig.storage.filePath());
    BackupService::Restored restored;
    {
        FileSizeLimit full(2 << 20);
        // Awaited as a success: the restore does not fail, and the settings' trouble is told in
        // notFollowed.
        restored = awaitFuture(rig.service.restoreFromFile(path));
    }
    EXPECT_EQ(backupShopDump(shop), backedUp) << "the shop is the backup's";
    EXPECT_EQ(restored.notFollowed,
              "The backup was restored, but its settings were not saved: the disk is full. This computer keeps the "
              "settings it had before the restore. Free some space on this computer, then restore the same backup again "
              "to bring its settings back.");
    EXPECT_EQ(readAll(rig.storage.filePath()), prefs);
    EXPECT_EQ(rig.settings.loadSettings().profile.businessName, "Anand Stores");
    // The copy of the shop as it was is kept, and named.
    EXPECT_EQ(BackupService::tagOf(QFileInfo(restored.safetyCopy).fileName()), "before-restore");
    EXPECT_EQ(rig.service.localCopies().size(), 1);
    EXPECT_EQ(rig.service.localCopies().first().file, restored.safetyCopy);

    // With room again, the same backup brings its settings too.
    restored = awaitFuture(rig.service.restoreFromFile(path));
    EXPECT_EQ(restored.notFollowed, QString());
    // The long name is back, so the settings came from the backup and not from what this computer
    // had kept.
    EXPECT_EQ(rig.settings.loadSettings().profile.businessName, big.profile.businessName);
}

}  // namespace
