// The backup screen over a real shop and the in-process stand-in: cloud backups made and
// restored, restores refused while syncing before anything is read, the safety copies
// and their sheet, a backup file picked from disk, and the friendly error texts.
#include "backup_screens_fixture.h"
#include "data/repositories/product_repository.h"
#include "providers/data_providers.h"
#include "screens/backup/backup_screen.h"
#include "utils/formats/gzip.h"
#include "widgets/whatsapp_code_form.h"

#include <QRegularExpression>

namespace {

void product(Executor& ex, const QString& name) { ArchiveSeed::product(ex, name, QStringLiteral("2025-01-01T10:00:00.000")); }

// Sorted by name, so a test can compare the whole list without depending on the order in which
// products were added.
QStringList productNames(Executor& ex) {
    QStringList out;
    for (const Row& r : ex.query(QStringLiteral("SELECT name FROM products ORDER BY name"))) out << r.value("name").toText();
    return out;
}

}  // namespace

class BackupScreenTest : public BackupScreensTest {
protected:
    // Returns once the page has loaded and settled, so callers can read its rows and copies
    // straight away. Whatever the page should find has to be in place before this call.
    BackupScreen* open(int width = 420) {
        auto* page = push(new BackupScreen(*container), width);
        EXPECT_TRUE(eventually([&] { return page->loads() >= 1; }));
        settle();
        return page;
    }
    // Runs the query against the shop's database through the fixture's seed(), which hands back
    // what the function returns.
    QStringList names() { return seed(productNames); }
    int copies(const QString& tag) {
        int n = 0;
        // The comparison counts as 1 or 0, so the sum is the number of copies with this tag.
        for (const LocalCopy& c : backup().localCopies()) n += c.tag == tag;
        return n;
    }
    QList<CloudFileInfo> cloudFiles() {
        return awaitFuture(container->read(cloudServiceProvider).listFiles(QStringLiteral("backup-")));
    }
    // A safety copy of the shop as it is now, made at `at`.
    void copyAt(const QTime& at, const QString& tag) {
        // The clock stays at this time afterwards, so a test that needs a later time for its next
        // step has to set it again.
        setNow(QDateTime(QDate(2025, 3, 14), at));
        awaitFuture(backup().keepLocalCopy(tag));
        QTest::qWait(15);  // each copy its own modification time
    }
    // The toast after a restore: done, and where the copy of the shop before it is.
    bool restoredToastShows() {
        const bool shown = QTest::qWaitFor([&] { return toastTitle() == "Restored"; }, kHungWaitMs);
        const QList<LocalCopy> kept = backup().localCopies();
        const auto copy = std::find_if(kept.begin(), kept.end(), [](const LocalCopy& c) { return c.tag == "before-restore"; });
        EXPECT_NE(copy, kept.end());
        if (copy == kept.end()) return false;
        EXPECT_EQ(toastText(), QStringLiteral("What was on this computer before is kept in ") + QFileInfo(copy->file).fileName() +
                                   QStringLiteral(": Backup & restore → Copies on this computer → Before restoring a copy."));
        return shown;
    }
    // Opens the copy row `index` and picks "Restore this copy".
    QFuture<void> restoreCopyRow(BackupScreen* page, int index) {
        const QList<ZListRow*> rows = page->copyRows();
        EXPECT_GT(rows.size(), index);
        // Called directly and not by a click on the row, because the call gives the future that
        // tells when the whole flow has ended.
        QFuture<void> flow = page->openCopy(page->copies().at(index));
        EXPECT_TRUE(eventually([&] { return overlayTexts().join('|').contains("Restore this copy") || overlay(); }));
        for (ZListRow* r : overlay()->findChildren<ZListRow*>())
            if (r->spec().title == "Restore this copy") click(r);
        settle();
        return flow;
    }
};

// Errors that mean no connection or no sign-in get one fixed sentence each, however they were
// worded. The messages of a CloudException or a UserError are otherwise shown as they are, while
// the text of an unknown error is replaced by a general one.
TEST_F(BackupScreenTest, FriendlyTextsFollowTheirRules) {
    struct Case {
        // An exception_ptr lets errors of different types stand in one table and keeps the type,
        // which the choice of text depends on.
        std::exception_ptr error;
        const char* text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::runtime_error("network is unreachable")), "No internet connection."},
        {std::make_exception_ptr(std::runtime_error("SocketException: refused")), "No internet connection."},
        {std::make_exception_ptr(std::runtime_error("Failed host lookup: zarvel")), "No internet connection."},
        {std::make_exception_ptr(CloudException(401, QStringLiteral("Sign in to zarvel Cloud again."))),
         "Sign in to zarvel Cloud again."},
        {std::make_exception_ptr(UserError(QStringLiteral("Not signed in"))), "Sign in to Google first."},
        {std::make_exception_ptr(std::runtime_error("sign_in_failed")), "Sign in to Google first."},
        {std::make_exception_ptr(std::runtime_error("Exception: the disk is full")), "Something unexpected went wrong, so nothing was changed. Try again; if it keeps happening, tell us in More → Help & contact."},
        {std::make_exception_ptr(UserError(QStringLiteral("The file is damaged."))), "The file is damaged."},
    };
    for (const Case& c : cases) EXPECT_EQ(BackupScreen::friendly(c.error), QString::fromUtf8(c.text)) << c.text;
    // Sizes are rounded to the nearest whole KB, with a half going up: 1536 bytes are 1.5 KB and
    // read as 2, 500 are about 0.49 and read as 0, and 512 are exactly 0.5 and read as 1.
    EXPECT_EQ(BackupScreen::kilobytes(1536), "2 KB");
    EXPECT_EQ(BackupScreen::kilobytes(500), "0 KB");
    EXPECT_EQ(BackupScreen::kilobytes(512), "1 KB");
}

TEST_F(BackupScreenTest, BackUpNowLeavesABackupInTheCloudWithEveryActionDisabledMeanwhile) {
    joinStandIn();
    BackupScreen* page = open();
    ASSERT_TRUE(page->joined());
    EXPECT_TRUE(shownTexts(page).contains("A backup every day when the app opens; the newest 30 kept"));
    EXPECT_FALSE(page->button(QStringLiteral("Use zarvel Cloud on this computer")));
    EXPECT_TRUE(page->row(QStringLiteral("Restore from a file")));
    EXPECT_FALSE(shownTexts(page).contains("Copies on this computer")) << "no copies, no section";

    // The slow answer keeps the backup running long enough for the disabled buttons to be seen.
    // Without it the page could be idle again before the checks below.
    standIn.server().inject(QStringLiteral("/api/v1/device/cloud/files"), standin::Fault::delay(600));
    click(page->button(QStringLiteral("Back up now")));
    ASSERT_TRUE(eventually([&] { return page->busy(); }));
    settle();
    EXPECT_FALSE(page->button(QStringLiteral("Back up now"))->isEnabled());
    EXPECT_FALSE(page->button(QStringLiteral("Restore"))->isEnabled());
    EXPECT_FALSE(page->row(QStringLiteral("Export backup file"))->isEnabled());
    EXPECT_FALSE(page->row(QStringLiteral("Restore from a file"))->isEnabled());
    EXPECT_TRUE(toastShows(QStringLiteral("Backed up to zarvel Cloud")));
    ASSERT_TRUE(eventually([&] { return !page->busy(); }));
    const QList<CloudFileInfo> files = cloudFiles();
    ASSERT_EQ(files.size(), 1);
    // The name holds eight digits and then four, as in backup-20250101-1000.json.gz. The prefix
    // matters as well, since cloudFiles() lists by it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^backup-\\d{8}-\\d{4}\\.json\\.gz$")).match(files.first().name).hasMatch())
        << files.first().name.toStdString();
    settle();
    EXPECT_TRUE(shownTexts(page).join('|').contains("Last cloud backup "));
}

TEST_F(BackupScreenTest, WhileSyncingEveryRestoreOnlyWarnsAndReadsNothing) {
    joinStandIn();
    syncWith(nlohmann::ordered_json::array({device("aaaaaaaaaaaa", "Counter 1", "1.0.0")}));
    // Gives the page a copy to try, so that the refusal below comes from syncing and not from
    // having nothing to restore.
    copyAt(QTime(10, 0), QStringLiteral("before-reset"));
    BackupScreen* page = open();
    EXPECT_FALSE(page->findChild<ZBanner*>(QStringLiteral("syncBanner"))) << "a syncing computer needs no pointer to sync";
    // Joining and loading the page have already sent requests. They are dropped here so that the
    // check at the end sees what was sent from the restore attempts on.
    standIn.server().clearRequests();
    const QString warning =
        QStringLiteral("This computer syncs with your other devices. Stop sync on it first (More → Sync devices), then restore.");

    // The three ways to restore are tried in turn: from the cloud, from a copy and from a file.
    // Each has to end with the warning before it lists, opens or asks for anything.
    click(page->button(QStringLiteral("Restore")));
    EXPECT_TRUE(toastShows(warning));
    QFuture<void> copy = page->restoreCopy(page->copies().first());
    ASSERT_TRUE(ended(copy));
    EXPECT_EQ(toastText(), warning);
    QFuture<void> file = page->restoreFromFile();
    ASSERT_TRUE(ended(file));
    EXPECT_EQ(overlay(), nullptr);
    // The file dialog was not opened, so the user is not made to pick a file that would then be
    // refused.
    EXPECT_EQ(picker.asked, 0);
    for (const standin::Request& r : standIn.server().requests())
        EXPECT_FALSE(r.path.contains("/cloud/files")) << r.method.constData() << ' ' << r.path.toStdString();
    EXPECT_EQ(copies(QStringLiteral("before-restore")), 0);
}

TEST_F(BackupScreenTest, ACloudRestoreReplacesTheShopKeepsACopyAndReloadsSettingsAndLists) {
    joinStandIn();
    // The backup is taken with Tea and the first business name in the shop. Coffee and the new
    // name come after it, so the restore has one product to remove and one setting to put back.
    seed([](Executor& ex) { product(ex, QStringLiteral("Tea")); });
    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Sharma Stores"); });
    awaitFuture(backup().backupToCloud());
    seed([](Executor& ex) { product(ex, QStringLiteral("Coffee")); });
    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Renamed"); });

    // Declared before the subscription, so it is destroyed after it and the callback has a living
    // receiver for as long as it is watched.
    QObject receiver;
    // Starts at -1, a count no shop can have, so that a missing first value is not mistaken for an
    // empty shop.
    int shownCount = -1;
    ProviderSubscription watching = container->watch(&receiver, productCountProvider, [&](const AsyncValue<int>& v) {
        if (v.hasValue()) shownCount = v.value();
    });
    // Waits for both products to be counted, so that the 1 expected at the end can come only from
    // the restored shop.
    ASSERT_TRUE(eventually([&] { return shownCount == 2; }));

    BackupScreen* page = open();
    QFuture<void> flow = page->restoreFromCloud();
    ASSERT_TRUE(eventually([&] { return overlay() && !overlay()->findChildren<ZListRow*>(QStringLiteral("cloudBackup")).isEmpty(); }));
    EXPECT_TRUE(overlayTexts().contains("Restore from zarvel Cloud"));
    click(overlay()->findChildren<ZListRow*>(QStringLiteral("cloudBackup")).first());
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Replace everything on this computer?"); }));
    // The backup holds one product and the shop two, so one is taken away. The question gives both
    // numbers before anything is replaced.
    EXPECT_TRUE(overlayTexts().join('|').contains(
        "1 product, 0 customers, 0 bills. It takes away 1 product this backup does not have. The settings go back to the "
        "backup's. Current data on this computer will be replaced. A copy of it is saved on this computer first."));
    press(QStringLiteral("Restore"));
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(restoredToastShows());
    EXPECT_EQ(names(), QStringList{"Tea"});
    EXPECT_EQ(copies(QStringLiteral("before-restore")), 1);
    // Reads the settings held by the running app, which have to be loaded again after the restore
    // and not merely be right on disk.
    EXPECT_EQ(settings().state().profile.businessName, "Sharma Stores");
    EXPECT_TRUE(eventually([&] { return shownCount == 1; })) << "the lists follow the restored shop";
}

TEST_F(BackupScreenTest, ACloudFileOfAnotherFormatIsRefused) {
    joinStandIn();
    seed([](Executor& ex) { product(ex, QStringLiteral("Tea")); });
    // Sound gzip around sound JSON, so the format field is what gets the file refused.
    const QByteArray other = Gzip::compress(R"({"format":"other-app","version":1,"tables":{}})");
    // Named as a real backup is, since a file without that prefix would not be offered in the
    // list.
    awaitFuture(container->read(cloudServiceProvider)
                    .putFile(QStringLiteral("backup-20250101-1000.json.gz"), other, QStringLiteral("application/gzip")));
    BackupScreen* page = open();
    QFuture<void> flow = page->restoreFromCloud();
    ASSERT_TRUE(eventually([&] { return overlay() && !overlay()->findChildren<ZListRow*>(QStringLiteral("cloudBackup")).isEmpty(); }));
    click(overlay()->findChildren<ZListRow*>(QStringLiteral("cloudBackup")).first());
    // The flow ends without an answer being pressed: the file is read and refused before the
    // question is asked, and so before a safety copy is made.
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(toastShows(QStringLiteral("That file is not a zarvel backup")));
    EXPECT_EQ(names(), QStringList{"Tea"});
    EXPECT_EQ(copies(QStringLiteral("before-restore")), 0);
}

TEST_F(BackupScreenTest, TheOldestOfThreeCopiesRestoresThoughPruningTakesItsFile) {
    // The copies hold one, two and three products: Old at 10:00, Old and Mid at 10:01, and all
    // three at 10:02.
    seed([](Executor& ex) { product(ex, QStringLiteral("Old")); });
    copyAt(QTime(10, 0), QStringLiteral("before-reset"));
    seed([](Executor& ex) { product(ex, QStringLiteral("Mid")); });
    copyAt(QTime(10, 1), QStringLiteral("before-delete"));
    seed([](Executor& ex) { product(ex, QStringLiteral("New")); });
    copyAt(QTime(10, 2), QStringLiteral("before-archive"));
    // Puts the restore after the three copies, so the one it makes of the present shop is the
    // newest.
    setNow(QDateTime(QDate(2025, 3, 14), QTime(10, 5)));

    BackupScreen* page = open();
    ASSERT_EQ(page->copyRows().size(), 3);
    EXPECT_TRUE(shownTexts(page).contains("Copies on this computer"));
    EXPECT_EQ(page->copyRows().last()->spec().title, "Before a reset");
    // The path is remembered now because the copy is gone from the page's list, and from the disk,
    // once the restore is done.
    const QString oldest = page->copies().last().file;

    QFuture<void> flow = restoreCopyRow(page, 2);
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Restore this copy?"); }));
    // The copy from 10:00 holds one product and the shop has three, which makes two to take away.
    EXPECT_TRUE(overlayTexts().join('|').contains(
        "1 product, 0 customers, 0 bills. It takes away 2 products this backup does not have. What is on this computer "
        "now is saved as another copy first."));
    press(QStringLiteral("Restore"));
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(restoredToastShows());
    EXPECT_EQ(names(), QStringList{"Old"});
    // Keeping the copy of the present shop makes four, and the rule of three then removes the one
    // from 10:00, the very file being restored. What it holds has to be secured before that, or
    // there would be nothing left to restore.
    EXPECT_FALSE(QFileInfo::exists(oldest)) << "pruned when the new copy was kept";
    EXPECT_EQ(copies(QStringLiteral("before-restore")), 1);
    EXPECT_EQ(backup().localCopies().size(), 3);
}

TEST_F(BackupScreenTest, ACopyThatIsNotJsonChangesNothingAndSizesReadInKb) {
    seed([](Executor& ex) { product(ex, QStringLiteral("Tea")); });
    const QString folder = BackupService::backupsDir(container->dataDir());
    // The names follow the pattern of real safety copies, so both files are listed, while neither
    // content can be parsed as JSON. The sizes are those whose rounding is checked below.
    for (const auto& [name, bytes] : {std::pair{"zarvel-shop-20250301-1000-before-reset.json", QByteArray(1536, 'x')},
                                      std::pair{"zarvel-shop-20250228-1000-before-delete.json", QByteArray(500, '{')}}) {
        QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    BackupScreen* page = open();
    ASSERT_EQ(page->copyRows().size(), 2);
    QStringList sizes;
    // The size is the last part of the subtitle, after the final separator, and a section index of
    // -1 picks that part.
    for (ZListRow* r : page->copyRows()) sizes << r->spec().subtitle.section(QStringLiteral(" · "), -1);
    sizes.sort();
    EXPECT_EQ(sizes, (QStringList{"0 KB", "2 KB"}));

    QFuture<void> flow = restoreCopyRow(page, 0);
    // Ends without Restore being pressed, which shows that an unreadable copy is refused before
    // the question.
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(toastShows(QStringLiteral("That copy cannot be read")));
    EXPECT_EQ(names(), QStringList{"Tea"});
    EXPECT_EQ(copies(QStringLiteral("before-restore")), 0);

    // "Delete this copy" removes its row without asking.
    QFuture<void> remove = page->openCopy(page->copies().first());
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    for (ZListRow* r : overlay()->findChildren<ZListRow*>())
        if (r->spec().title == "Delete this copy") click(r);
    ASSERT_TRUE(ended(remove));
    settle();
    EXPECT_EQ(page->copyRows().size(), 1);
}

TEST_F(BackupScreenTest, ABackupFilePickedFromDiskRestoresAfterTheQuestion) {
    // The restore's temporary files go to a folder of this test's own, so that other test
    // programs sharing the temporary folder leave none there.
    QTemporaryDir ownTemp;
    const bool tempWasSet = qEnvironmentVariableIsSet("TMPDIR");
    // Whether the variable was set is kept apart from its value, because qgetenv alone does not
    // tell an unset variable reliably from an empty one.
    const QByteArray tempBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", ownTemp.path().toLocal8Bit());
    // A failed ASSERT leaves the test early, and the guard still puts the variable back, so later
    // tests in this process do not use a folder that has been deleted.
    const auto restoreTemp = qScopeGuard([&] {
        if (tempWasSet)
            qputenv("TMPDIR", tempBefore);
        else
            qunsetenv("TMPDIR");
    });
    seed([](Executor& ex) { product(ex, QStringLiteral("Tea")); });
    // Taken while Tea is the only product, so a successful restore shows as Coffee having gone.
    const QByteArray document = awaitFuture(backup().document());
    seed([](Executor& ex) { product(ex, QStringLiteral("Coffee")); });
    BackupScreen* page = open();

    // Not a backup: refused, nothing changes.
    picker.next = PickedFile{QByteArray(R"({"hello":"world"})"), QStringLiteral("notes.json")};
    click(page->row(QStringLiteral("Restore from a file")));
    EXPECT_TRUE(toastShows(QStringLiteral("That file is not a zarvel backup")));
    EXPECT_EQ(picker.extensions, QStringList{"json"});
    EXPECT_EQ(names(), (QStringList{"Coffee", "Tea"}));

    // Cancelled in the dialog: nothing at all.
    picker.next.reset();
    QFuture<void> cancelled = page->restoreFromFile();
    ASSERT_TRUE(ended(cancelled));
    EXPECT_EQ(overlay(), nullptr);

    picker.next = PickedFile{document, QStringLiteral("zarvel-shop-20250314-1100.json")};
    QFuture<void> flow = page->restoreFromFile();
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Restore this file?"); }));
    press(QStringLiteral("Restore"));
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(restoredToastShows());
    EXPECT_EQ(names(), QStringList{"Tea"});
    EXPECT_EQ(copies(QStringLiteral("before-restore")), 1);
    // The restore may write temporary files while it works, and none may be left behind. Looking
    // in this test's own folder keeps the files of other programs out of the result.
    const QStringList leftovers = QDir(ownTemp.path()).entryList({QStringLiteral("zarvel-restore-*")});
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
}

TEST_F(BackupScreenTest, UsingZarvelCloudSignsInByTheCodeAndOffersTheCloudButtons) {
    setShop(kStandInShop);
    BackupScreen* page = open();
    ASSERT_FALSE(page->joined());
    click(page->button(QStringLiteral("Use zarvel Cloud on this computer")));
    ASSERT_TRUE(eventually([&] { return inOverlay<WhatsAppCodeForm>() != nullptr; }));
    static const QRegularExpression sent(QStringLiteral("cloud code (\\d+) for shop"));
    QString code;
    // Runs through the whole log without stopping at the first match, so the code from the latest
    // message is the one used.
    for (const QString& line : standIn.server().log())
        if (const auto m = sent.match(line); m.hasMatch()) code = m.captured(1);
    ASSERT_FALSE(code.isEmpty());
    WhatsAppCodeForm* form = inOverlay<WhatsAppCodeForm>();
    type(form->field(), code);
    click(form->verifyButton());
    // Checking the code takes a trip to the server. The page shows the cloud buttons once it has
    // joined, so the button's appearance marks the end.
    ASSERT_TRUE(eventually([&] { return page->button(QStringLiteral("Back up now")) != nullptr; }));
    EXPECT_TRUE(page->joined());
    EXPECT_TRUE(page->button(QStringLiteral("Restore")));
    EXPECT_FALSE(page->button(QStringLiteral("Use zarvel Cloud on this computer")));
}

TEST_F(BackupScreenTest, ExportAsksWhereAndTheCardAndTheRestoreDialogFollowTheFile) {
    seed([](Executor& ex) { product(ex, QStringLiteral("Tea")); });
    BackupScreen* page = open();

    // Cancelled: nothing written, nothing said, nothing remembered.
    saver.answer.reset();
    click(page->row(QStringLiteral("Export backup file")));
    ASSERT_TRUE(eventually([&] { return saver.asked == 1; }));
    settle();
    EXPECT_EQ(saver.title, "Save the backup file");
    // The suggested name carries the shop's clock, here 14 March 2025 at 11:00, so it can be
    // compared exactly.
    EXPECT_EQ(saver.suggestedName, "zarvel-shop-20250314-1100.json");
    EXPECT_EQ(saver.extensions, QStringList{"json"});
    EXPECT_EQ(toastText(), QString());
    EXPECT_FALSE(backup().lastBackupAt());

    const QString folder = QDir(dir.path()).filePath(QStringLiteral("pen drive"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder and the file both have a space in their names, and the file has no extension. The
    // export has to add .json itself, as the path checked below shows.
    saver.answer = QDir(folder).filePath(QStringLiteral("shop backup"));
    QFuture<void> flow = page->exportFile();
    ASSERT_TRUE(ended(flow));
    const QString saved = QDir(folder).filePath(QStringLiteral("shop backup.json"));
    // Reading the file back as a backup proves more than its presence: it has to be whole and to
    // hold the one product.
    const auto info = awaitFuture(backup().inspectFile(saved));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->products, 1);
    EXPECT_TRUE(toastShows(QStringLiteral("Saved shop backup.json")));
    EXPECT_EQ(toastAction() ? static_cast<ZTextAction*>(toastAction())->text() : QString(), "Show in folder");

    // The card says where it went, never under the Drive heading.
    settle();
    const QStringList texts = shownTexts(page);
    EXPECT_TRUE(texts.contains("Saved to a file on this computer · Just now")) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.join('|').contains("Last backup "));

    // "Show in folder" opens the folder; where nothing opens it, the toast says the folder.
    click(toastAction());
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first(), QUrl::fromLocalFile(folder));
    // Exports a second time to get a new toast whose action can be clicked, now with an opener
    // that reports failure.
    flow = page->exportFile();
    ASSERT_TRUE(ended(flow));
    ASSERT_TRUE(eventually([&] { return toastAction() != nullptr; }));
    opener.result = false;
    click(toastAction());
    EXPECT_TRUE(toastShows(QStringLiteral("shop backup.json is in ") + QDir::toNativeSeparators(folder)));

    // The restore dialog opens where the backup went.
    picker.next.reset();
    QFuture<void> restore = page->restoreFromFile();
    ASSERT_TRUE(ended(restore));
    // The file dialog is given the folder of the last export even though the user cancels it,
    // since the folder is passed when the dialog is asked for.
    EXPECT_EQ(picker.folder, folder);
}

// The settings cannot be stored once the shop is replaced: the page says the backup was
// restored and what did not follow, never that the restore failed.
TEST_F(BackupScreenTest, ARestoreWhoseSettingsCannotBeSavedAfterTheSwapIsToldAsRestored) {
    seed([](Executor& ex) { product(ex, QStringLiteral("Tea")); });
    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Sharma Stores"); });
    // The copy holds Tea and the first business name. The product and the name changed afterwards
    // show which half of the restore went through.
    copyAt(QTime(9, 30), QStringLiteral("before-reset"));
    seed([](Executor& ex) { product(ex, QStringLiteral("Coffee")); });
    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Renamed"); });
    BackupScreen* page = open();
    // Broken only now, because the updates above and the loading of the page still need a store
    // that works.
    breakSettingsStore();
    QFuture<void> flow = page->restoreCopy(page->copies().first());
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Restore this copy?"); }));
    press(QStringLiteral("Restore"));
    ASSERT_TRUE(ended(flow));
    // The file at fault is named, with what to do about it.
    const QString told = QStringLiteral(
        "The backup was restored, but its settings were not saved: a folder is at %1, where the settings file should be. "
        "This computer keeps the settings it had before the restore. Move or rename that folder, then restore the same "
        "backup again to bring its settings back. What was on this computer before is kept in ")
                             .arg(QDir::toNativeSeparators(container->storage().filePath()));
    // Compared by its beginning, because the text goes on with the name of the copy just made; the
    // check after it covers the ending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastText().startsWith(told); }, kHungWaitMs)) << toastText().toStdString();
    EXPECT_TRUE(toastText().endsWith("-before-restore.json: Backup & restore → Copies on this computer → Before restoring a "
                                     "copy."));
    EXPECT_TRUE(toastTitle().isEmpty()) << "not \"Restored\" alone, and no failure";
    EXPECT_EQ(names(), QStringList{"Tea"});
    // The products were replaced but the settings were not, so the app has to go on with the name
    // it had before the restore, as the message says.
    EXPECT_EQ(settings().state().profile.businessName, "Renamed");
    // A flow that ended in a partial success must also free the page, or its buttons would stay
    // disabled.
    EXPECT_FALSE(page->busy());
}

// The question before a restore names what it takes away, the bills made and edited since
// by whatever time they carry, and the bills cancelled since; the restore brings the shop
// back as the backup holds it and names the copy of the shop as it was.
TEST_F(BackupScreenTest, TheRestoreQuestionNamesWhatTheRestoreTakesAway) {
    seed([](Executor& ex) {
        product(ex, QStringLiteral("Tea"));
        ArchiveSeed::customer(ex, QStringLiteral("Ravi"));
        ArchiveSeed::bill(ex, QStringLiteral("B-0298"), QStringLiteral("2025-03-14T08:00:00.000"), 3493);
    });
    const QDateTime backedUpAt(QDate(2025, 3, 14), QTime(9, 30));
    setNow(backedUpAt);
    awaitFuture(backup().keepLocalCopy(QStringLiteral("before-reset")));
    // The sales rows as the copy holds them, to be compared in full once the restore is done.
    const QStringList salesBefore = seed([](Executor& ex) { return ArchiveSeed::dump(ex, "sales"); });
    seed([](Executor& ex) {
        // An edit: a new version with the bill's number and time, the old one void and replaced.
        const auto edit = [&](qint64 id, const QString& no, const QString& at, const QString& editedAt) {
            const qint64 next = ArchiveSeed::bill(ex, no, at, 240);
            ex.execute(QStringLiteral("UPDATE sales SET edited_at = ? WHERE id = ?"), {editedAt, next});
            ex.execute(QStringLiteral("UPDATE sales SET status = 'void', replaced_by = ? WHERE id = ?"),
                       {ArchiveSeed::uidOf(ex, "sales", next), id});
        };
        // Entered after the backup but dated 09:00, half an hour before it. A count that went by
        // the bill's own time would miss this one.
        const qint64 older = ArchiveSeed::bill(ex, QStringLiteral("B-0001"), QStringLiteral("2025-03-14T09:00:00.000"), 120);
        edit(older, QStringLiteral("B-0001"), QStringLiteral("2025-03-14T09:00:00.000"), QStringLiteral("2025-03-14T10:15:00.000"));
        ArchiveSeed::bill(ex, QStringLiteral("B-0002"), QStringLiteral("2025-03-14T10:00:00.000"));
        const qint64 fresh = ArchiveSeed::bill(ex, QStringLiteral("B-0003"), QStringLiteral("2025-03-14T10:30:00.000"));
        edit(fresh, QStringLiteral("B-0003"), QStringLiteral("2025-03-14T10:30:00.000"), QStringLiteral("2025-03-14T10:40:00.000"));
        // The older bill cancelled: no time of it is kept, the backup tells it.
        ex.execute(QStringLiteral("UPDATE sales SET status = 'void' WHERE bill_no = 'B-0298'"));
        // A customer with old dues and an expense.
        const qint64 meena = ArchiveSeed::customer(ex, QStringLiteral("Meena"), QStringLiteral("2025-03-14T10:50:00.000"));
        ArchiveSeed::credit(ex, meena, QStringLiteral("credit"), 750, QStringLiteral("2025-03-14T10:50:00.000"));
        ArchiveSeed::expense(ex, QStringLiteral("2025-03-14T10:55:00.000"), 500);
    });
    setNow(QDateTime(QDate(2025, 3, 14), QTime(11, 0)));
    BackupScreen* page = open();
    ASSERT_EQ(page->copies().size(), 1);
    QFuture<void> flow = page->restoreCopy(page->copies().first());
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Restore this copy?"); }));
    const QString question = overlayTexts().join('|');
    // The shop has gained five sales rows but three bills, since the two replaced versions do not
    // count: B-0001, B-0002 and B-0003. Meena, her dues and the expense make one each. B-0298 is
    // in the backup uncancelled, so it is told as counting again and not as taken away.
    EXPECT_TRUE(question.contains(
        QStringLiteral("From ") + ZFormat::date(backedUpAt) + u' ' + ZFormat::time(backedUpAt) +
        QStringLiteral(": 1 product, 1 customer, 1 bill. It takes away 1 customer, 3 bills, 1 expense and 1 khata entry "
                       "this backup does not have. 1 bill cancelled since counts again. What is on this computer now is "
                       "saved as another copy first.")))
        << question.toStdString();
    press(QStringLiteral("Restore"));
    ASSERT_TRUE(ended(flow));
    EXPECT_TRUE(restoredToastShows());
    // Comparing the whole table shows that the edits and the new bills are gone and that the
    // cancelled bill is back in its former state.
    EXPECT_EQ(seed([](Executor& ex) { return ArchiveSeed::dump(ex, "sales"); }), salesBefore);
    EXPECT_EQ(count(QStringLiteral("expenses")), 0);
    EXPECT_EQ(count(QStringLiteral("customers")), 1);
    // The copy the toast names is listed on the page.
    ASSERT_TRUE(eventually([&] { return page->copyRows().size() == 2; }));
    EXPECT_EQ(page->copyRows().first()->spec().title, "Before restoring a copy");
}
