// The storage screen over a real shop: the sizes and their fallbacks, the clean-ups, the
// archive flow in its order (the file saved before anything is deleted), the count of the
// chip chosen last, and the devices that must update before an archive reaches them.
#include "backup_screens_fixture.h"
#include "screens/backup/storage_screen.h"
#include "support/await.h"
#include "support/file_size_limit.h"
#include "support/zip_read.h"

#include <QThread>

namespace {

// Bills in three past financial years (2021-22, 2022-23, 2023-24) and one this year.
void threeYears(Executor& ex) {
    // A financial year runs from 1 April to 31 March, so June 2021 falls in 2021-22. This is the
    // one bill older than 1 April 2022.
    ArchiveSeed::bill(ex, QStringLiteral("B-0001"), QStringLiteral("2021-06-10T10:00:00.000"));
    ArchiveSeed::bill(ex, QStringLiteral("B-0002"), QStringLiteral("2022-06-10T10:00:00.000"));
    // Newer than both cut-offs the screen offers, 1 April 2022 and 1 April 2023, so it stays
    // whichever is chosen.
    ArchiveSeed::bill(ex, QStringLiteral("B-0003"), QStringLiteral("2023-06-10T10:00:00.000"));
    ArchiveSeed::bill(ex, QStringLiteral("B-0004"), QStringLiteral("2025-02-10T10:00:00.000"));
}

// Midnight at the start of 1 April. An archive takes what is before its cut-off, so the new year's
// first day is not in it.
QDateTime april(int year) { return QDateTime(QDate(year, 4, 1), QTime(0, 0)); }

}  // namespace

// Adds what the storage tests repeat: opening the page with its first load finished, waiting for a
// later load, and placing safety copies with a chosen age.
class StorageScreenTest : public BackupScreensTest {
protected:
    StorageScreen* open(int width = 420) {
        auto* page = push(new StorageScreen(*container), width);
        // Counts exist just when there is a cut-off to choose. Comparing the two conditions lets a
        // shop with nothing old enough finish loading as well; waiting for counts alone would time
        // out there.
        EXPECT_TRUE(eventually([&] { return page->loads() >= 1 && page->counts().has_value() == !page->choices().isEmpty(); }));
        settle();
        return page;
    }
    // Waits for the load after `before` loads.
    bool reloaded(StorageScreen* page, int before) {
        // The caller must read loads() before it starts the load. Read afterwards, the number
        // might already include it, and this would wait for one that never comes.
        const bool done = eventually([&] { return page->loads() > before; });
        settle();
        return done;
    }
    QString archivesFolder() {
        // Gives the path without making the folder, so a test can also check that it does not
        // exist.
        return QDir(container->dataDir()).filePath(QStringLiteral("backups/archives"));
    }
    // A safety copy file of that minute.
    void copyAt(const QString& stamp, const QByteArray& bytes = "{}") {
        const QString folder = BackupService::backupsDir(container->dataDir());
        // The name carries the minute and the tag, in the form that localCopies is expected to
        // list.
        QFile f(QDir(folder).filePath(QStringLiteral("zarvel-shop-%1-before-reset.json").arg(stamp)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        // The file's time is set to match the minute in its name, so copies made within moments of
        // each other still have a clear order of age.
        const QDateTime at = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmm"));
        // Opened a second time because setFileTime needs an open file, and after the first close
        // so that the write cannot move the time again.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(at, QFileDevice::FileModificationTime);
    }
    int copies(const QString& tag) {
        int n = 0;
        for (const LocalCopy& c : backup().localCopies()) n += c.tag == tag;
        return n;
    }
};

TEST_F(StorageScreenTest, SizesReadAsTheShopkeeperExpectsAndMissingFoldersCountNothing) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    // The unit is chosen from the raw bytes and the number rounded afterwards. So 1536 is 1.5 KB
    // and reads "2 KB", while 1048575, one byte short of a megabyte, reads "1024 KB". Megabytes
    // show one decimal and gigabytes two.
    const Case cases[] = {{0, "0 B"},           {1023, "1023 B"},      {1024, "1 KB"},         {1536, "2 KB"},
                          {1048575, "1024 KB"}, {1048576, "1.0 MB"},   {1572864, "1.5 MB"},    {1073741823, "1024.0 MB"},
                          {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"}};
    for (const Case& c : cases) EXPECT_EQ(StorageMeasure::sizeText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;

    EXPECT_EQ(StorageScreen::compactedText(5000, 5000), "The database was already compact");
    // 5000 less 3976 frees 1024 bytes, still too little to announce. A file that grew, as on the
    // next line, reads the same instead of showing a negative size.
    EXPECT_EQ(StorageScreen::compactedText(5000, 3976), "The database was already compact");
    EXPECT_EQ(StorageScreen::compactedText(5000, 6000), "The database was already compact");
    // The difference is 1572864 bytes, which is 1.5 times 1048576.
    EXPECT_EQ(StorageScreen::compactedText(2000000, 2000000 - 1572864), "Freed 1.5 MB");

    // Nothing there, or a copy list that fails: each measurement falls back alone.
    StoragePlaces places;
    places.database = dir.filePath(QStringLiteral("none.db"));
    places.photos = dir.filePath(QStringLiteral("no-photos"));
    places.archives = dir.filePath(QStringLiteral("no-archives"));
    places.shared = dir.filePath(QStringLiteral("no-shared"));
    // The copy list throws, yet measure must return: the failure counts as no copies and does not
    // spoil the other sizes.
    places.copies = []() -> QList<LocalCopy> { throw std::runtime_error("unreadable"); };
    const StorageSizes none = StorageMeasure::measure(places);
    EXPECT_EQ(none.total(), 0);
    EXPECT_EQ(none.photoCount, 0);
    EXPECT_EQ(none.copyCount, 0);
    EXPECT_TRUE(none.archiveFiles.isEmpty());

    // The files of a folder, those of its sub-folders too; the direct ones counted as photos.
    QDir(dir.path()).mkpath(QStringLiteral("photos/thumbs"));
    for (const char* name : {"photos/a.jpg", "photos/b.jpg", "photos/thumbs/c.jpg"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    places.photos = dir.filePath(QStringLiteral("photos"));
    const StorageSizes some = StorageMeasure::measure(places);
    // Three files of 1000 bytes each: the one in thumbs adds to the size but not to the photo
    // count, which stays at 2.
    EXPECT_EQ(some.photos, 3000);
    EXPECT_EQ(some.photoCount, 2);

    // On the screen: no archive folder hides its row and section; an empty shared folder
    // reads 0 B without "Clear".
    StorageScreen* page = open();
    ASSERT_TRUE(page->sizes());
    // sizeRow gives null for a row that is not on the screen, which is how a missing row is
    // checked here and below.
    EXPECT_FALSE(page->sizeRow(QStringLiteral("Archive files")));
    EXPECT_FALSE(page->archiveFilesCard()->isVisibleTo(page));
    ZListRow* shared = page->sizeRow(QStringLiteral("Shared files"));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shownTexts(shared).contains("0 B"));
    EXPECT_FALSE(buttonLabelled(shared, QStringLiteral("Clear")));
    // Without bills from a past year there is no cut-off to choose, so this text takes the place
    // of the archive button.
    EXPECT_TRUE(shownTexts(page).contains("Nothing old enough yet"));
    EXPECT_FALSE(page->archiveButton()->isVisibleTo(page));
}

TEST_F(StorageScreenTest, CompactingAndClearingSharedFilesSayWhatTheyDid) {
    // Room to give back: a table filled, then emptied.
    seed([](Executor& ex) {
        // 400 rows of 8000 random bytes make about 3.2 MB. Dropping the table frees its pages
        // inside the file, and compacting then gives them back to the disk.
        ex.execute(QStringLiteral("CREATE TABLE filler (b BLOB)"));
        for (int i = 0; i < 400; ++i) ex.execute(QStringLiteral("INSERT INTO filler VALUES (randomblob(8000))"));
        ex.execute(QStringLiteral("DROP TABLE filler"));
    });
    const QString shared = DocumentShare::folderFor(container->dataDir());
    ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/pdf")));
    QFile doc(shared + QStringLiteral("/pdf/bill.pdf"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    // 2048 bytes, so both the row and the question read "2 KB".
    doc.write(QByteArray(2048, 'p'));
    doc.close();

    StorageScreen* page = open();
    const qint64 before = page->sizes()->database;
    click(buttonLabelled(page->sizeRow(QStringLiteral("Bills, products & khata")), QStringLiteral("Compact")));
    ASSERT_TRUE(eventually([&] { return toastText().startsWith("Freed "); })) << toastText().toStdString();
    // Asks for more than 1 MB freed out of the 3.2 MB or so, which leaves room for pages the
    // database keeps.
    EXPECT_LT(page->sizes()->database, before - 1024 * 1024);
    settle();
    // Called directly the second time, with nothing left to free, to reach the other wording.
    QFuture<void> again = page->compact();
    ASSERT_TRUE(ended(again));
    EXPECT_EQ(toastText(), "The database was already compact");

    settle();
    ZListRow* sharedRow = page->sizeRow(QStringLiteral("Shared files"));
    EXPECT_TRUE(shownTexts(sharedRow).contains("2 KB"));
    // A backup saved beside the shop's files and a safety copy: neither is the handover's.
    copyAt(QStringLiteral("20250301-1000"));
    const QString exported = QDir(dir.path()).filePath(QStringLiteral("zarvel-shop-20250301-1000.json"));
    QFile backupFile(exported);
    ASSERT_TRUE(backupFile.open(QIODevice::WriteOnly));
    backupFile.write("{}");
    backupFile.close();

    // Clear asks first, counting what goes; Cancel keeps it all.
    click(buttonLabelled(sharedRow, QStringLiteral("Clear")));
    // The question counts the file inside the pdf sub-folder, so the clean-up covers sub-folders
    // too.
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Delete 1 file, 2 KB?"); })) << overlayTexts().join('|').toStdString();
    EXPECT_TRUE(overlayTexts().contains("Backups are not in it."));
    press(QStringLiteral("Cancel"));
    // Lets pending work run first, so a delete that wrongly followed the Cancel would be seen.
    settle();
    EXPECT_TRUE(QFileInfo::exists(doc.fileName()));

    click(buttonLabelled(page->sizeRow(QStringLiteral("Shared files")), QStringLiteral("Clear")));
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Delete 1 file, 2 KB?"); }));
    press(QStringLiteral("Delete"));
    EXPECT_TRUE(toastShows(QStringLiteral("Cleared")));
    EXPECT_FALSE(QFileInfo::exists(doc.fileName()));
    EXPECT_EQ(page->sizes()->shared, 0);
    // The exported backup and the safety copy lie outside the shared folder and must outlive the
    // clean-up.
    EXPECT_TRUE(QFileInfo::exists(exported));
    EXPECT_EQ(backup().localCopies().size(), 1);
}

TEST_F(StorageScreenTest, KeepNewestAsksForTheOlderCopiesAndKeepsTheNewest) {
    copyAt(QStringLiteral("20250301-1000"));
    StorageScreen* page = open();
    // The button is offered from two copies on, as the newest always stays.
    EXPECT_FALSE(buttonLabelled(page->sizeRow(QStringLiteral("Safety copies")), QStringLiteral("Keep newest")))
        << "one copy: nothing to trim";

    copyAt(QStringLiteral("20250302-1000"));
    // The number of loads is noted before load() is called, as reloaded requires; the row shows
    // the new copy just after that load.
    int loads = page->loads();
    page->load();
    ASSERT_TRUE(reloaded(page, loads));
    click(buttonLabelled(page->sizeRow(QStringLiteral("Safety copies")), QStringLiteral("Keep newest")));
    EXPECT_TRUE(eventually([&] { return overlayTexts().contains("Delete 1 older copy?"); }));
    press(QStringLiteral("Cancel"));
    EXPECT_EQ(backup().localCopies().size(), 2);

    // With these there are five copies, so the question speaks of 4 older ones, in the plural this
    // time.
    for (const char* stamp : {"20250303-1000", "20250304-1000", "20250305-1000"}) copyAt(QString::fromLatin1(stamp));
    loads = page->loads();
    page->load();
    ASSERT_TRUE(reloaded(page, loads));
    QFuture<void> trim = page->trimCopies();
    EXPECT_TRUE(eventually([&] { return overlayTexts().contains("Delete 4 older copies?"); }));
    EXPECT_TRUE(overlayTexts().contains("The newest copy of your shop stays. Google Drive backups are not touched."));
    press(QStringLiteral("Delete"));
    ASSERT_TRUE(ended(trim));
    const QList<LocalCopy> left = backup().localCopies();
    ASSERT_EQ(left.size(), 1);
    // The copy kept is the one with the latest minute, 5 March, and not just any one of the five.
    EXPECT_TRUE(left.first().file.contains("20250305-1000"));
    // The page has measured again by the time the flow ends, so its count already matches the
    // folder.
    EXPECT_EQ(page->sizes()->copyCount, 1);
}

TEST_F(StorageScreenTest, ACancelledSaveArchivesNothingAndListsTheFile) {
    seed(threeYears);
    StorageScreen* page = open();
    // Newest cut-off first. 1 April 2024 is not offered, though a bill from June 2023 is older
    // than it.
    EXPECT_EQ(page->choices(), (QList<QDateTime>{april(2023), april(2022)}));
    ASSERT_EQ(page->selected(), april(2022)) << "the oldest cut-off, which archives the least";
    // A chip names the year that ends at its cut-off: 1 April 2023 closes FY 2022-23.
    EXPECT_EQ(page->chips()->options().first().label, "1 Apr 2023 · FY 2022-23 and older");
    // Before 1 April 2022 there is just B-0001.
    EXPECT_EQ(page->counts()->bills, 1);
    EXPECT_TRUE(page->archiveButton()->isEnabled());
    EXPECT_FALSE(page->updateBanner()->isVisibleTo(page)) << "sync off: no update banner";

    saver.answer.reset();  // the user cancels the save dialog
    QFuture<void> flow = page->archive();
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    EXPECT_TRUE(dangerLines().contains("1 bill are saved to a file, then taken off this computer."));
    // Sync is off, so the question must not mention other devices.
    EXPECT_FALSE(dangerLines().contains("On every device of the shop."));
    confirmWord(QStringLiteral("ARCHIVE"));
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(toastShows(QStringLiteral("Not saved, so nothing was archived. The file is also in Storage → Archive files.")));
    EXPECT_EQ(saver.asked, 1);
    EXPECT_EQ(saver.title, "Save the archive — keep it safe");
    EXPECT_EQ(saver.extensions, QStringList{"zip"});
    EXPECT_EQ(saver.suggestedName, ShopArchive::fileName(QString(), april(2022)));
    EXPECT_EQ(count("sales"), 4);
    // The safety copy is made after the owner has saved the archive, so a cancelled dialog leaves
    // none behind.
    EXPECT_EQ(copies(QStringLiteral("before-archive")), 0);
    // The archive file itself is written before the dialog opens. It stays on this computer, and
    // the section that was hidden now lists it.
    ASSERT_TRUE(eventually([&] { return page->archiveFilesCard()->isVisibleTo(page); }));
    EXPECT_TRUE(shownTexts(page->archiveFilesCard()).contains(saver.suggestedName));
    EXPECT_TRUE(page->sizeRow(QStringLiteral("Archive files")));

    // "Save a copy" offers the same dialog for the kept file.
    saver.answer = dir.filePath(QStringLiteral("again"));
    QFuture<void> again = page->shareArchive(page->sizes()->archiveFiles.first());
    ASSERT_TRUE(ended(again));
    EXPECT_EQ(saver.asked, 2);
    EXPECT_EQ(saver.suggestedName, ShopArchive::fileName(QString(), april(2022)));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("again.zip"))));
}

TEST_F(StorageScreenTest, TheWholeArchiveSavesTheFileKeepsACopyAndTakesTheBillsOff) {
    seed(threeYears);
    StorageScreen* page = open();
    // The oldest cut-off, 1 April 2022, is selected on opening, so this archive takes one bill of
    // the four.
    saver.answer = dir.filePath(QStringLiteral("kept"));
    QFuture<void> flow = page->archive();
    confirmWord(QStringLiteral("ARCHIVE"));
    ASSERT_TRUE(ended(flow));
    const QString date = ZFormat::date(april(2022));
    EXPECT_TRUE(toastShows(QStringLiteral("Archived everything before ") + date + QStringLiteral(". Keep the file safe.")))
        << toastText().toStdString();

    QFile kept(dir.filePath(QStringLiteral("kept.zip")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const std::vector<ZipEntry> entries = readZip(kept.readAll());
    // The order inside the file is checked as well: the workbook first, then the backup, then the
    // read-me.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, ShopArchive::workbookName(april(2022)));
    EXPECT_EQ(entries[1].name, ShopArchive::backupEntry);
    EXPECT_EQ(entries[2].name, ShopArchive::readMeEntry);
    EXPECT_EQ(copies(QStringLiteral("before-archive")), 1);
    EXPECT_EQ(count("sales"), 3);
    // The count above shows that one bill is gone; this shows that it is the bill of 2021 and not
    // another.
    EXPECT_EQ(seed([](Executor& ex) { return ex.scalar("SELECT COUNT(*) FROM sales WHERE bill_no = 'B-0001'").toInt(); }), 0);

    // The archived year is no longer offered; the choice falls back to what is left.
    EXPECT_EQ(page->choices(), QList<QDateTime>{april(2023)});
    // The cut-off just used is no longer among the choices, so the selection must move to one that
    // still exists.
    EXPECT_EQ(page->selected(), april(2023));
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("Archived before ") + date));
    EXPECT_EQ(page->sizes()->archiveFiles.size(), 1);
}

TEST_F(StorageScreenTest, WithSyncOnAndNoOtherDevicesReachedDecliningKeepsEverything) {
    // Both devices run 1.0.0 or later, so the unreachable cloud is what stops this flow, not an
    // old version.
    cloudDown = true;
    seed(threeYears);
    syncWith(nlohmann::ordered_json::array({device("aaaaaaaaaaaa", "Counter 1", "1.0.0"),
                                            device("bbbbbbbbbbbb", "Counter 2", "1.0.3")}));
    StorageScreen* page = open();
    QFuture<void> flow = page->archive();
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    EXPECT_TRUE(dangerLines().contains("On every device of the shop."));
    confirmWord(QStringLiteral("ARCHIVE"));
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Could not reach your other devices"); }));
    press(QStringLiteral("Cancel"));
    ASSERT_TRUE(ended(flow));
    EXPECT_EQ(count("sales"), 4);
    // The save dialog was not reached, and no archive file was made either: the question about the
    // other devices comes before both.
    EXPECT_EQ(saver.asked, 0);
    // The folder may be absent or present but empty; either way no file was left in it.
    EXPECT_FALSE(QFileInfo::exists(archivesFolder()) && !QDir(archivesFolder()).isEmpty());
}

TEST_F(StorageScreenTest, TheUpdateBannerNamesOtherDevicesOnOldOrUnknownVersions) {
    seed(threeYears);
    // Counter 1 is this computer, so it is not named despite its 0.5.0. Of the others, 0.9.2 is
    // below 1.0.0 and an empty version counts as old. 1.0.0 itself is enough, and so is "1.2" with
    // its missing third part.
    syncWith(nlohmann::ordered_json::array({device("aaaaaaaaaaaa", "Counter 1", "0.5.0"),
                                            device("bbbbbbbbbbbb", "Counter 2", "0.9.2"),
                                            device("cccccccccccc", "Counter 3", ""),
                                            device("dddddddddddd", "Counter 4", "1.0.0"),
                                            device("eeeeeeeeeeee", "Counter 5", "1.2")}));
    StorageScreen* page = open();
    ASSERT_TRUE(page->updateBanner()->isVisibleTo(page));
    const QStringList texts = shownTexts(page->updateBanner());
    EXPECT_TRUE(texts.contains("Update zarvel on Counter 2, Counter 3"));
    EXPECT_TRUE(texts.contains("Older versions keep the old bills until they are updated to 1.0.0 or later."));
}

TEST_F(StorageScreenTest, OnlyTheCountOfTheChipChosenLastIsShown) {
    seed(threeYears);
    StorageScreen* page = open();
    // The database thread is held, so that the first count answers after the second chip.
    const auto hold = [this](int ms) { return db().run([ms](Executor&) { QThread::msleep(ms); }); };
    QFuture<void> first = hold(200);
    // Picks the chip that is not selected, so that this is a real change and a count is asked for.
    page->choose(april(2022) == page->selected() ? april(2023) : april(2022));
    const QDateTime a = *page->selected();
    QFuture<void> second = hold(600);
    const QDateTime b = a == april(2023) ? april(2022) : april(2023);
    page->choose(b);
    // Choosing a chip drops the old count at once, so the screen does not show one chip's number
    // under another.
    EXPECT_FALSE(page->counts());
    // The first chip's count has answered while the database is still held.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isFinished(); }, kHungWaitMs));
    // Gives the first chip's count time to reach the page, while staying well within the 600 ms of
    // the second hold.
    QTest::qWait(150);
    // Guards the next check: had the second hold ended already, a count on the page could be the
    // right one and would prove nothing.
    ASSERT_FALSE(second.isFinished());
    EXPECT_FALSE(page->counts()) << "a late count for an earlier chip is dropped";
    ASSERT_TRUE(eventually([&] { return page->counts().has_value(); }));
    // The expected number is counted straight from the database for the same cut-off, so it does
    // not depend on what the page did.
    const ArchiveCounts expected = seed([b](Executor& ex) { return ShopArchive::counts(ex, b); });
    EXPECT_EQ(*page->counts(), expected);
    EXPECT_EQ(page->selected(), b);
}

TEST_F(StorageScreenTest, OnAFullDiskNothingIsArchivedAndTheToastSaysWhy) {
    seed(threeYears);
    StorageScreen* page = open();
    saver.answer = dir.filePath(QStringLiteral("kept"));
    // Optional, so that the limit can begin in the middle of a flow and be lifted before the files
    // are checked.
    std::optional<FileSizeLimit> full;
    const QString fullDisk = QStringLiteral(". Free some space on this computer and try again.");
    struct Case {
        const char* name;
        bool atTheArchiveFile;  // else at the owner's copy, once the dialog is answered
        QString toast;
    };
    const Case cases[] = {
        {"the archive file", true,
         "The disk is full, so the archive file was not saved and nothing was archived" + fullDisk},
        {"the owner's copy", false, "Nothing was archived. The disk is full, so kept.zip was not saved" + fullDisk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the toast of the previous case, so the check below cannot be met by an old one.
        delete ZFeedback::currentToast(navigator.get());
        // With the limit on from the start, the archive file itself cannot be written and the save
        // dialog is not reached.
        if (c.atTheArchiveFile) full.emplace(512);
        // Starts the limit when the dialog is asked for. By then the archive file is complete, so
        // the owner's copy is what fails.
        saver.whenAsked = [&] { full.emplace(512); };
        QFuture<void> flow = page->archive();
        confirmWord(QStringLiteral("ARCHIVE"));
        ASSERT_TRUE(ended(flow));
        full.reset();
        EXPECT_TRUE(toastShows(c.toast)) << toastText().toStdString();
        EXPECT_EQ(count("sales"), 4);
        // In both cases the flow stops before the safety copy, and so before any bill is deleted.
        EXPECT_EQ(copies(QStringLiteral("before-archive")), 0);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("kept.zip"))));
    }
    // The archive file made before the owner's copy failed stays for "Save a copy", whole.
    const QStringList made = QDir(archivesFolder()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(made, QStringList{ShopArchive::fileName(QString(), april(2022))});
    QFile file(QDir(archivesFolder()).filePath(made.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // All three entries can be read back, so the failed second write did not damage the kept file.
    EXPECT_EQ(readZip(file.readAll()).size(), 3u);
}
