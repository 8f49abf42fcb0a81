// Screenshots of the shop-wide screens in their states and of their danger sheets, at 420
// and 1400 px in light and dark, each asserting what it shows.
#include "backup_screens_fixture.h"
#include "screens/backup/backup_screen.h"
#include "screens/backup/reset_shop_screen.h"
#include "screens/backup/storage_screen.h"
#include "output/document_share.h"
#include "screens/common/file_handover.h"

#include <QImage>
#include <QSet>

namespace {

// Seeds one customer, three bills, a credit, a purchase, an expense and a product, with the bills
// a year apart from 2021. The tests below rest on these counts and on the dates being old enough
// for the storage screen to offer an archive.
void busyShop(Executor& ex) {
    const qint64 ravi = ArchiveSeed::customer(ex, QStringLiteral("Ravi Kumar"));
    // The loop index gives both number and year: i = 0 is B-1 on 2021-06-10, i = 2 is B-3 on
    // 2023-06-10.
    for (int i = 0; i < 3; ++i)
        ArchiveSeed::bill(ex, QStringLiteral("B-%1").arg(i + 1), QStringLiteral("202%1-06-10T10:00:00.000").arg(i + 1), 250,
                          200, QStringLiteral("completed"), ravi);
    ArchiveSeed::credit(ex, ravi, QStringLiteral("credit"), 50, QStringLiteral("2021-06-10T10:00:00.000"));
    ArchiveSeed::purchase(ex, ArchiveSeed::supplier(ex, QStringLiteral("Mehta Traders")),
                          QStringLiteral("2021-07-02T10:00:00.000"), 900);
    ArchiveSeed::expense(ex, QStringLiteral("2021-08-01T10:00:00.000"), 1200);
    ArchiveSeed::product(ex, QStringLiteral("Masala chai"), QStringLiteral("2021-01-01T10:00:00.000"));
}

}  // namespace

// Pictures are written first and then read back from disk by name, so a check here must follow the
// call that saves the picture and spell its name the same way.
class BackupScreenshotsTest : public BackupScreensTest {
protected:
    // The window's picture now is `width` wide and not blank.
    void expectDrawn(const QString& name, int width) {
        const QImage shot(screenshotPath(name));
        // A picture that was not saved loads as a null image. The assert leaves this helper only;
        // the calling test goes on.
        ASSERT_FALSE(shot.isNull()) << name.toStdString();
        EXPECT_EQ(shot.width(), width);
        // Drawn, not blank: texts and cards give many colours.
        QSet<QRgb> colours;
        // Sampling every seventh pixel both ways keeps this quick: a picture 420 wide gives 60
        // columns, one 1400 wide gives 200.
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20) << name.toStdString();
    }
    // Two safety copies and an archive file of the shop.
    void copyFiles() {
        const QString backups = BackupService::backupsDir(container->dataDir());
        const QString archives = BackupService::archivesDir(container->dataDir());
        // Each entry pairs a folder with a file name and a size in bytes. The content is filler,
        // enough for listing names and sizes; a test that restores makes a real copy with
        // keepLocalCopy instead.
        for (const auto& [folder, name, size] :
             {std::tuple{backups, "zarvel-shop-20250301-1000-before-reset.json", 48000},
              std::tuple{backups, "zarvel-shop-20250310-1815-before-delete.json", 52000},
              std::tuple{archives, "zarvel-archive-shop-before-2021-04-01.zip", 310000}}) {
            QFile f(QDir(folder).filePath(QString::fromLatin1(name)));
            // Opening for writing creates the file but not its folder, so both folders must exist
            // by this point.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'x'));
        }
    }
    // Saves the page at both widths in both themes, then checks the four files, for example
    // reset_shop_all_420_light.png. The prefix must hold no % place marks, or the later arg calls
    // would fill them.
    void allShots(ZPage* page, const QString& prefix) {
        screenshots(page, prefix);
        for (const char* theme : {"light", "dark"})
            for (const int width : {420, 1400}) expectDrawn(QStringLiteral("%1_%2_%3.png").arg(prefix).arg(width).arg(theme), width);
    }
};

TEST_F(BackupScreenshotsTest, ResetShopScreenAndItsSheet) {
    seed(busyShop);
    // The first entry carries the id syncWith gives this shop, so Counter 1 is this computer and
    // Kitchen is the other device. The screen's "All 2 devices" counts both.
    syncWith(nlohmann::ordered_json::array({device("aaaaaaaaaaaa", "Counter 1", "1.0.0"),
                                            device("bbbbbbbbbbbb", "Kitchen", "0.9.2")}));
    auto* page = push(new ResetShopScreen(*container, ResetScope::sales));
    ASSERT_TRUE(eventually([&] { return page->counts().has_value(); }));
    settle();
    EXPECT_TRUE(shownTexts(page).contains("All 2 devices of the shop"));
    allShots(page, QStringLiteral("reset_shop_sales"));
    page->setScope(ResetScope::all);
    settle();
    // The one product is the Masala chai from busyShop.
    EXPECT_TRUE(shownTexts(page).contains("1 product"));
    allShots(page, QStringLiteral("reset_shop_all"));

    navigator->resize(420, 900);
    // The flow stays unfinished while its sheet waits for an answer, so the future is kept and the
    // sheet is handled before waiting on it.
    QFuture<void> flow = page->reset();
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    EXPECT_TRUE(dangerLines().contains("Kitchen is cleared too, when it next syncs."));
    overlayShots(QStringLiteral("reset_shop_danger_sheet"));
    escape();
    // Escape must end the flow, and waiting for that keeps it from running on into the teardown of
    // the page it uses.
    ASSERT_TRUE(ended(flow));
}

TEST_F(BackupScreenshotsTest, StorageScreenStatesAndTheArchiveSheet) {
    // The empty state is pictured before anything is seeded. A second screen is pushed afterwards
    // so that it loads the seeded shop from the start.
    auto* empty = push(new StorageScreen(*container));
    ASSERT_TRUE(eventually([&] { return empty->loads() >= 1; }));
    settle();
    EXPECT_TRUE(shownTexts(empty).contains("Nothing old enough yet"));
    allShots(empty, QStringLiteral("storage_nothing_old"));

    seed(busyShop);
    copyFiles();
    auto* page = push(new StorageScreen(*container));
    // Both conditions are needed before the pictures: the load has run and the counts have a
    // value.
    ASSERT_TRUE(eventually([&] { return page->loads() >= 1 && page->counts().has_value(); }));
    settle();
    EXPECT_TRUE(page->archiveFilesCard()->isVisibleTo(page));
    EXPECT_TRUE(page->archiveButton()->isEnabled());
    allShots(page, QStringLiteral("storage_archive"));

    navigator->resize(420, 900);
    QFuture<void> flow = page->archive();
    ASSERT_TRUE(eventually([&] { return inOverlay<DangerForm>() != nullptr; }));
    // The lines are joined because contains on a list matches a whole line, while on one string it
    // finds part of a line.
    EXPECT_TRUE(dangerLines().join('|').contains("are saved to a file, then taken off this computer."));
    overlayShots(QStringLiteral("storage_archive_danger_sheet"));
    escape();
    ASSERT_TRUE(ended(flow));
}

TEST_F(BackupScreenshotsTest, BackupScreenJoinedAndNot) {
    seed(busyShop);
    copyFiles();
    auto* page = push(new BackupScreen(*container));
    ASSERT_TRUE(eventually([&] { return page->loads() >= 1; }));
    settle();
    EXPECT_TRUE(page->button(QStringLiteral("Use zarvel Cloud on this computer")));
    // copyFiles writes three files, but the archive lies in another folder and is not listed as a
    // copy.
    EXPECT_EQ(page->copyRows().size(), 2);
    allShots(page, QStringLiteral("backup_not_joined"));

    // Joining comes before the second screen is pushed, so that screen finds the shop id and the
    // token when it loads.
    joinStandIn();
    auto* joined = push(new BackupScreen(*container));
    ASSERT_TRUE(eventually([&] { return joined->loads() >= 1 && joined->joined(); }));
    settle();
    EXPECT_TRUE(joined->button(QStringLiteral("Back up now")));
    allShots(joined, QStringLiteral("backup_joined"));
}

TEST_F(BackupScreenshotsTest, TheSavedToastTheClearQuestionAndTheRestoreQuestion) {
    seed(busyShop);
    auto* page = push(new BackupScreen(*container));
    // This copy holds the shop as busyShop left it. Whatever is added further down is the
    // difference the restore question has to count.
    awaitFuture(backup().keepLocalCopy(QStringLiteral("before-reset")));
    ASSERT_TRUE(eventually([&] { return page->loads() >= 1; }));

    // The toast after an export, over the page that says where the backup went.
    saver.answer = QDir(dir.path()).filePath(QStringLiteral("zarvel-shop-20250314-1100"));
    QFuture<void> exported = page->exportFile();
    ASSERT_TRUE(ended(exported));
    // The picker's answer has no extension, yet the toast must name the file with .json, so the
    // name shown is that of the file written.
    ASSERT_TRUE(toastShows(QStringLiteral("Saved zarvel-shop-20250314-1100.json")));
    for (const char* theme : {"light", "dark"}) {
        for (const int width : {420, 1400}) {
            // The theme goes through QString so that its text is compared; two char pointers would
            // compare addresses.
            dark(QString::fromLatin1(theme) == "dark");
            navigator->resize(width, 900);
            // A fresh toast for each picture, so none has timed out.
            showSavedFile(page, opener, *saver.answer + QStringLiteral(".json"));
            settle();
            const QString name = QStringLiteral("backup_saved_toast_%1_%2.png").arg(width).arg(theme);
            const QImage shot = navigator->grab().toImage();
            ASSERT_TRUE(shot.save(screenshotPath(name)));
            expectDrawn(name, width);
            // The toast sits at the bottom in the success colours, its action beside the text.
            QWidget* toast = ZFeedback::currentToast(navigator.get());
            ASSERT_TRUE(toast);
            EXPECT_LE(toast->width(), 560);
            EXPECT_GT(toast->y(), 900 / 2);
            // Resolved inside the loop, after the theme is switched, so the expected fill belongs
            // to the theme in the picture.
            const QColor fill = ZToneColors::resolve(ZTone::success, ZTheme::colors()).background;
            // The point lies just inside the toast's top edge, in from the corner. Using widget
            // positions as pixels needs a picture at one pixel per unit, which the width check in
            // expectDrawn also demands.
            const QColor at = shot.pixelColor(toast->x() + 24, toast->y() + 4);
            // The three channel differences are added up: 4 off in each still passes, 13 off in
            // one fails.
            EXPECT_LE(std::abs(at.red() - fill.red()) + std::abs(at.green() - fill.green()) + std::abs(at.blue() - fill.blue()), 12)
                << name.toStdString();
            ASSERT_TRUE(toastAction());
            EXPECT_TRUE(toastAction()->isVisible());
        }
    }
    dark(false);
    navigator->resize(420, 900);

    // A long restore question: every kind of record added since the backup. Its buttons stay
    // whole in the window at either width.
    seed([](Executor& ex) {
        const QString at = QStringLiteral("2025-03-14T12:00:00.000");
        // B-1 was completed when the copy was made, so restoring brings it back: the "1 bill
        // cancelled since" of the question.
        ex.execute(QStringLiteral("UPDATE sales SET status = 'void' WHERE bill_no = 'B-1'"));
        // Numbers run from B-10 to B-21, clear of the B-1 to B-3 already there.
        for (int i = 0; i < 12; ++i) ArchiveSeed::bill(ex, QStringLiteral("B-%1").arg(10 + i), at);
        const qint64 meena = ArchiveSeed::customer(ex, QStringLiteral("Meena"), at);
        ArchiveSeed::credit(ex, meena, QStringLiteral("credit"), 750, at);
        ArchiveSeed::credit(ex, meena, QStringLiteral("payment"), 250, at);
        ArchiveSeed::saleReturn(ex, QStringLiteral("R-1"), at, std::nullopt);
        ArchiveSeed::expense(ex, at, 500);
        ArchiveSeed::product(ex, QStringLiteral("Filter coffee"), at);
        const qint64 metro = ArchiveSeed::supplier(ex, QStringLiteral("Metro"), at);
        ArchiveSeed::purchase(ex, metro, at, 900);
        ArchiveSeed::supplierEntry(ex, metro, QStringLiteral("payment"), 400, at);
        ArchiveSeed::purchaseReturn(ex, QStringLiteral("PR-1"), std::nullopt, at);
        ArchiveSeed::points(ex, meena, QStringLiteral("adjust"), 5, at);
    });
    // Only the copy from keepLocalCopy is listed; the exported file went to the test's own folder.
    ASSERT_EQ(page->copies().size(), 1);
    QFuture<void> restore = page->restoreCopy(page->copies().first());
    ASSERT_TRUE(eventually([&] { return overlayTexts().join('|').contains("this backup does not have."); }))
        << overlayTexts().join('|').toStdString();
    // The counts follow the seed above: 12 bills from the loop, 2 khata entries from Meena's
    // credit of 750 and payment of 250, 1 supplier entry from the payment of 400. Ravi Kumar and
    // Masala chai are in the copy and so are not counted.
    EXPECT_TRUE(overlayTexts().join('|').contains(
        "It takes away 1 product, 1 customer, 1 supplier, 12 bills, 1 return, 1 purchase, 1 return to a supplier, 1 "
        "expense, 2 khata entries, 1 entry in a supplier's account and 1 change of loyalty points this backup does not "
        "have. 1 bill cancelled since counts again."))
        << overlayTexts().join('|').toStdString();
    overlayShots(QStringLiteral("backup_restore_question"));
    for (const char* theme : {"light", "dark"})
        for (const int width : {420, 1400}) expectDrawn(QStringLiteral("backup_restore_question_%1_%2.png").arg(width).arg(theme), width);
    for (const int width : {420, 1400}) {
        navigator->resize(width, 900);
        settle();
        const QRect window = navigator->rect();
        for (const char* label : {"Restore", "Cancel"}) {
            ZButton* button = buttonLabelled(overlay(), QString::fromLatin1(label));
            ASSERT_TRUE(button) << label;
            // The button's position is mapped into the navigator so that it can be compared with
            // the navigator's own rectangle.
            const QRect at(button->mapTo(navigator.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(window.contains(at)) << label << " at " << width;
            // A button squeezed flat would still lie inside the window, so its height is held
            // against its size hint as well.
            EXPECT_GE(button->height(), button->sizeHint().height()) << label << " at " << width;
        }
    }
    navigator->resize(420, 900);

    // Restored: the toast names the copy of the shop as it was, wrapped inside the window.
    press(QStringLiteral("Restore"));
    ASSERT_TRUE(ended(restore));
    ASSERT_TRUE(QTest::qWaitFor([&] { return toastTitle() == "Restored"; }, kHungWaitMs));
    // Only the start is compared, as the rest of the copy's name is not known beforehand.
    EXPECT_TRUE(toastText().startsWith("What was on this computer before is kept in zarvel-shop-")) << toastText().toStdString();
    overlayShots(QStringLiteral("backup_restored_toast"));
    for (const char* theme : {"light", "dark"})
        for (const int width : {420, 1400}) {
            expectDrawn(QStringLiteral("backup_restored_toast_%1_%2.png").arg(width).arg(theme), width);
            navigator->resize(width, 900);
            settle();
            QWidget* toast = ZFeedback::currentToast(navigator.get());
            ASSERT_TRUE(toast);
            EXPECT_TRUE(navigator->rect().contains(toast->geometry())) << width;
            auto* message = toast->findChild<ZText*>(QStringLiteral("zToastMessage"));
            ASSERT_TRUE(message);
            // heightForWidth gives the height the wrapped text needs at its present width; a
            // smaller label would cut off lines.
            EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "the whole text shows at " << width;
        }
    navigator->resize(420, 900);

    // The question before the handover folder is cleared.
    const QString handover = DocumentShare::folderFor(container->dataDir());
    ASSERT_TRUE(QDir().mkpath(handover));
    for (const char* name : {"Bill-B-1.pdf", "Sales-2025-03.csv"}) {
        QFile f(QDir(handover).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Two files of 300 × 1024 bytes make the 600 KB in the question. Each file closes at the
        // end of its turn, so the full sizes are on disk before the screen reads them.
        f.write(QByteArray(300 * 1024, 'x'));
    }
    auto* storage = push(new StorageScreen(*container));
    ASSERT_TRUE(eventually([&] { return storage->loads() >= 1; }));
    QFuture<void> clearing = storage->clearShared();
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Delete 2 files, 600 KB?"); })) << overlayTexts().join('|').toStdString();
    EXPECT_TRUE(overlayTexts().contains("Backups are not in it."));
    overlayShots(QStringLiteral("storage_clear_question"));
    for (const char* theme : {"light", "dark"})
        for (const int width : {420, 1400}) expectDrawn(QStringLiteral("storage_clear_question_%1_%2.png").arg(width).arg(theme), width);
    press(QStringLiteral("Cancel"));
    ASSERT_TRUE(ended(clearing));
    // Cancelling must leave both files in place.
    EXPECT_EQ(QDir(handover).entryList(QDir::Files).size(), 2);
}
