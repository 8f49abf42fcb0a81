// The shop-wide screens as a user reaches them: the More hub's rows behind the owner check,
// and the bills menu's "Clear all bills", each opening its screen by route name.
#include "backup_screens_fixture.h"
#include "screens/backup/backup_screen.h"
#include "screens/backup/reset_shop_screen.h"
#include "screens/backup/storage_screen.h"
#include "screens/bills/sales_history_screen.h"
#include "screens/more/more_screen.h"

class BackupRoutesTest : public BackupScreensTest {};

TEST_F(BackupRoutesTest, TheMoreHubOpensEachScreenAfterTheOwnerCheck) {
    auto* more = show(new MoreScreen(*container));
    struct Case {
        const char* row;
        const char* reason;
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
        checks.asked.clear();
        ZListRow* row = more->row(QString::fromUtf8(c.row));
        ASSERT_TRUE(row);
        click(row);
        settle();
        EXPECT_EQ(checks.asked, QStringList{QString::fromUtf8(c.reason)});
        ASSERT_EQ(navigator->depth(), 2);
        EXPECT_TRUE(c.is(top()));
        navigator->pop();
        settle();
    }
    EXPECT_TRUE(container->read(screenRoutesProvider).unknownAsked().isEmpty());
}

TEST_F(BackupRoutesTest, ClearAllBillsOpensTheResetOfTheBills) {
    auto* bills = show(new SalesHistoryScreen(*container));
    bills->openMenu();
    ASSERT_TRUE(eventually([&] { return overlay() != nullptr; }));
    ZListRow* clear = nullptr;
    for (ZListRow* r : overlay()->findChildren<ZListRow*>())
        if (r->spec().title == "Clear all bills") clear = r;
    ASSERT_TRUE(clear);
    click(clear);
    ASSERT_TRUE(eventually([&] { return qobject_cast<ResetShopScreen*>(top()) != nullptr; }));
    auto* reset = qobject_cast<ResetShopScreen*>(top());
    EXPECT_EQ(reset->scope(), ResetScope::sales);
    EXPECT_TRUE(reset->option(ResetScope::sales)->isSelected());
    EXPECT_EQ(topTitle(), "Reset shop data");
}

TEST_F(BackupRoutesTest, OpenSyncDevicesPushesTheSyncRouteByName) {
    auto* page = push(new BackupScreen(*container));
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
