// The shop-wide screens as a user reaches them: the More hub's rows behind the owner check,
// and the bills menu's "Clear all bills", each opening its screen by route name.
#include "backup_screens_fixture.h"
#include "screens/backup/backup_screen.h"
#include "screens/backup/reset_shop_screen.h"
#include "screens/backup/storage_screen.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/more/more_screen.h"

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class BackupRoutesTest : public BackupScreensTest {};

// Each row has to ask for the owner once, with its own reason, and then put exactly one screen on
// top of the hub.
TEST_F(BackupRoutesTest, TheMoreHubOpensEachScreenAfterTheOwnerCheck) {
    auto* more = show(new MoreScreen(*container));
    struct Case {
        const char* row;
        const char* reason;
        // A check per row, because the type to cast to cannot be kept as data. The reset row also
        // checks the scope it was opened with, which the type alone would not tell.
        std::function<bool(QWidget*)> is;
    };
    const Case cases[] = {
        {"Backup & restore", "open backups", [](QWidget* w) { return qobject_cast<BackupScreen*>(w) != nullptr; }},
        {"Storage & old bills", "archive old bills", [](QWidget* w) { return qobject_cast<StorageScreen*>(w) != nullptr; }},
        {"Reset shop data", "reset the shop",
         [](QWidget* w) {
             auto* reset = qobject_cast<ResetShopScreen*>(w);
             return reset && reset->scope() == ResetScope::sales;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Without this the list would still hold the reasons of earlier rows, and the comparison
        // with a single reason would fail from the second row on.
        checks.asked.clear();
        ZListRow* row = more->row(QString::fromUtf8(c.row));
        ASSERT_TRUE(row);
        click(row);
        settle();
        EXPECT_EQ(checks.asked, QStringList{QString::fromUtf8(c.reason)});
        ASSERT_EQ(navigator->depth(), 2);
        EXPECT_TRUE(c.is(top()));
        // Goes back to the hub, so the next row starts from a depth of one and the check for two
        // holds again.
        navigator->pop();
        settle();
    }
    EXPECT_TRUE(container->read(screenRoutesProvider).unknownAsked().isEmpty());
}

TEST_F(BackupRoutesTest, ClearAllBillsOpensTheResetOfTheBills) {
    auto* bills = show(new SalesHistoryScreen(*container));
    bills->openMenu();
    // The menu is looked into only once its overlay exists, since the row is searched for among
    // the overlay's children.
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    ZListRow* clear = nullptr;
    for (ZListRow* r : overlay()->findChildren<ZListRow*>())
        if (r->spec().title == "Clear all bills") clear = r;
    ASSERT_TRUE(clear);
    click(clear);
    ASSERT_TRUE(eventually([&] { return qobject_cast<ResetShopScreen*>(top()) != nullptr; }));
    auto* reset = qobject_cast<ResetShopScreen*>(top());
    EXPECT_EQ(reset->scope(), ResetScope::sales);
    // The scope the screen was given and the option it shows as selected are separate facts, and a
    // user acts on the second.
    EXPECT_TRUE(reset->option(ResetScope::sales)->isSelected());
    EXPECT_EQ(topTitle(), "Reset shop data");
}

TEST_F(BackupRoutesTest, OpenSyncDevicesPushesTheSyncRouteByName) {
    auto* page = push(new BackupScreen(*container));
    // The banner is looked for after the first load has finished, so that the page has its
    // contents.
    ASSERT_TRUE(eventually([&] { return page->loads() >= 1; }));
    settle();
    auto* banner = page->findChild<ZBanner*>(QStringLiteral("syncBanner"));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(shownTexts(banner).contains("Using zarvel on more than one device?"));
    click(banner->actionButton());
    ASSERT_TRUE(eventually([&] { return top() != page; }));
    EXPECT_EQ(topTitle(), "Sync devices");
    EXPECT_TRUE(container->read(screenRoutesProvider).unknownAsked().isEmpty());
}

// Backup & restore opened from More names, above its copies, every kind of copy it lists,
// and keeps the newest three whatever their kind.
TEST_F(BackupRoutesTest, TheCopiesHeaderNamesEveryKindOfCopyItLists) {
    auto* more = show(new MoreScreen(*container));
    int minute = 0;
    // Makes one safety copy a minute, at 10:00, 10:01 and so on. The clock is moved before the
    // copy is made, and the same time is then put on the file, so the order of the copies is
    // certain.
    const auto copy = [&](const QString& tag) {
        const QDateTime at(QDate(2025, 3, 14), QTime(10, minute++));
        setNow(at);
        // Each copy its own modification time, in the order made.
        QFile made(awaitFuture(container->read(backupServiceProvider).keepLocalCopy(tag)));
        ASSERT_TRUE(made.open(QIODevice::ReadWrite));
        ASSERT_TRUE(made.setFileTime(at, QFileDevice::FileModificationTime));
    };
    // The header and the rows' titles of the screen as More opens it.
    const auto shown = [&] {
        click(more->row(QStringLiteral("Backup & restore")));
        BackupScreen* page = nullptr;
        EXPECT_TRUE(eventually([&] {
            page = qobject_cast<BackupScreen*>(top());
            return page && page->loads() >= 1;
        }));
        settle();
        QStringList out;
        if (!page) return out;
        auto* header = page->findChild<ZSectionHeader*>(QStringLiteral("copiesHeader"));
        out << (header ? header->title() + " | " + header->subtitle() : QStringLiteral("no header"));
        for (ZListRow* row : page->copyRows()) out << row->spec().title;
        navigator->pop();
        settle();
        EXPECT_EQ(top(), more);
        return out;
    };

    copy(QStringLiteral("before-reset"));
    copy(QStringLiteral("before-delete"));
    copy(QStringLiteral("before-restore"));
    // The newest copy is listed first, while the header names the kinds in an order of its own.
    EXPECT_EQ(shown(), (QStringList{"Copies on this computer | Saved before a restore, a reset or a \"delete all\" · the newest 3 kept",
                                    "Before restoring a copy", "Before deleting all", "Before a reset"}));

    copy(QStringLiteral("before-archive"));
    copy(QStringLiteral("before-sync"));
    // Five copies have been made by now and the three from 10:02 to 10:04 remain. The reset and
    // delete copies are gone, so the header has to stop naming their kinds.
    EXPECT_EQ(shown(), (QStringList{"Copies on this computer | Saved before a restore, archiving old bills or joining sync · "
                                    "the newest 3 kept",
                                    "Before joining sync", "Before archiving old bills", "Before restoring a copy"}));

    // A copy put in the folder by hand is listed as a copy of the shop.
    BackupService& backup = container->read(backupServiceProvider);
    const QList<LocalCopy> kept = backup.localCopies();
    // Starts at 1 to keep the newest copy. The list was taken beforehand, so deleting files does
    // not shift the positions being walked.
    for (int i = 1; i < kept.size(); ++i) backup.deleteLocalCopy(kept.at(i));
    // The contents are those of a real copy; the file name, which carries no tag, is what makes it
    // a copy put there by hand.
    ASSERT_TRUE(QFile::copy(kept.first().file, QDir(backup.backupsDir()).filePath(QStringLiteral("from-the-old-computer.json"))));
    EXPECT_EQ(shown(), (QStringList{"Copies on this computer | Saved before joining sync, or put in the folder by hand · the "
                                    "newest 3 kept",
                                    "Copy of the shop", "Before joining sync"}));
}
