/*
 * Drives the bottom bar and the side navigation as a user would, with clicks, keys and window
 * resizes, and checks geometry, signals, haptics and accessible state. Most tests build a Chrome,
 * which shows a real window and holds whichever navigation suits its width. The tests then act on
 * that widget and read back its buttons, signal spies and the recorded haptics. The recorded
 * haptics are shared static state, so they are cleared before a click whose feedback is checked.
 */
#include "kit_support.h"
#include "platform/haptics.h"
#include "support/screenshots.h"
#include "ui/components/z_avatar.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_nav.h"
#include "ui/components/z_text.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// The ids skip 2, the slot of the new-sale action, so from the third item on an id differs from
// its list index: "Bills" is index 2 with id 3. Signals and the current selection use ids,
// buttons() uses indexes.
QList<ZNavItem> navItems() {
    return {{0, QStringLiteral("Home"), ZIcon("home"), ZIcon("home")},
            {1, QStringLiteral("Products"), ZIcon("inventory_2"), ZIcon("inventory_2")},
            {3, QStringLiteral("Bills"), ZIcon("receipt_long"), ZIcon("receipt_long")},
            {4, QStringLiteral("More"), ZIcon("apps"), ZIcon("apps")}};
}

// A main-screen stand-in: the side navigation beside the content on wide windows, the
// bottom bar under it otherwise, as the main screen chooses.
struct Chrome {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Exactly one of these two is set, the other stays null. Both point to widgets that the window
    // owns and deletes.
    ZNavBar* bar = nullptr;
    ZSideNav* side = nullptr;

    // The choice between bar and side navigation is made once, from the starting width. A later
    // resize can turn the rail into the menu but never swaps the bar for the side navigation.
    Chrome(int width, const QString& shopName = QStringLiteral("City Fresh Mart"), int current = 0) {
        window->resize(width, 760);
        auto* content = new QWidget;
        auto* text = new QVBoxLayout(content);
        text->setContentsMargins(24, 24, 24, 24);
        text->addWidget(new ZText(QStringLiteral("Dashboard"), ZTextKind::h1));
        text->addStretch(1);
        if (ZSideNav::wide(double(width))) {
            auto* row = new QHBoxLayout(window.get());
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            side = new ZSideNav(shopName, new ZPill(QStringLiteral("Printer ready"), ZTone::success), navItems(), current,
                                ZIcon("point_of_sale"), QStringLiteral("New sale"));
            row->addWidget(side);
            row->addWidget(content, 1);
        } else {
            auto* column = new QVBoxLayout(window.get());
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(content, 1);
            bar = new ZNavBar(navItems(), current, ZIcon("point_of_sale"), QStringLiteral("New sale"));
            column->addWidget(bar);
        }
        window->show();
        // EXPECT and not ASSERT, because a fatal assertion returns from the function in a way a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
};

// A widget without an accessible interface counts as unchecked.
bool accessibleChecked(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface && iface->state().checked;
}

class NavTest : public KitTest {};

TEST_F(NavTest, ChromeFollowsTheWindowWidth) {
    struct Case {
        int width;
        const char* kind;
    };
    for (const bool dark : {false, true}) {
        ZTheme::instance()->apply(dark ? ZColors::tealDark() : ZColors::tealLight(), false);
        // Each pair of widths straddles a limit: 899 and 900 for bar to rail, 1199 and 1200 for
        // rail to menu.
        for (const Case c : {Case{899, "bar"}, {900, "rail"}, {1199, "rail"}, {1200, "menu"}}) {
            Chrome chrome(c.width);
            // The bar is tested first because side is null whenever there is a bar.
            const QString kind = chrome.bar ? QStringLiteral("bar")
                                 : chrome.side->isFullMenu() ? QStringLiteral("menu")
                                                             : QStringLiteral("rail");
            EXPECT_EQ(kind, QString::fromLatin1(c.kind)) << c.width;
            if (chrome.side) {
                EXPECT_EQ(chrome.side->width(), chrome.side->isFullMenu() ? ZSideNav::menuWidth : ZSideNav::railWidth);
            }
            QTest::qWait(10);
            chrome.window->grab().save(
                screenshotPath(QStringLiteral("chrome_%1_%2.png").arg(c.width).arg(dark ? "dark" : "light")));
        }
    }
    // The side navigation follows its window across the 1,200-px line.
    Chrome chrome(1000);
    EXPECT_FALSE(chrome.side->isFullMenu());
    chrome.window->resize(1300, 760);
    // No events are processed between the resize and these checks, so the switch to the menu has
    // to happen within the resize itself.
    EXPECT_TRUE(chrome.side->isFullMenu());
    EXPECT_EQ(chrome.side->width(), ZSideNav::menuWidth);
}

TEST_F(NavTest, BarPillTabsAndAction) {
    Chrome chrome(600, {}, 3);  // "Bills", the third item
    ZNavBar* bar = chrome.bar;
    // Five equal slots: four items and the action. At 600 px the bar is 600 - 2 * 16 = 568 wide,
    // so a slot is 113.6. Slot 3 has its centre at 3.5 * 113.6 = 397.6, and the 48-px pill starts
    // 24 px before that, at 373.6.
    const double x = bar->barRect().width() / 5;
    EXPECT_EQ(bar->selectedSlot(), 3);
    EXPECT_NEAR(bar->pillRect().left(), 3.5 * x - 24, 0.01);
    EXPECT_EQ(bar->pillRect().size(), QSizeF(48, 32));
    // The bar stands 16 px in from the sides, 12 px above the window's bottom edge.
    const QRect inWindow = QRect(bar->mapTo(chrome.window.get(), bar->barRect().toRect().topLeft()),
                                 bar->barRect().toRect().size());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get the edge.
    EXPECT_EQ(chrome.window->height() - (inWindow.bottom() + 1), 12);
    EXPECT_EQ(inWindow.left(), 16);
    bar->setBottomInset(34);
    EXPECT_DOUBLE_EQ(bar->gap(), 25);

    // A slot that matches no item (the new-sale slot): no pill, nothing selected.
    bar->setCurrent(2);
    EXPECT_TRUE(bar->pillRect().isNull());
    for (ZNavItemButton* b : bar->buttons()) {
        EXPECT_FALSE(b->isSelected());
        EXPECT_FALSE(accessibleChecked(b));
    }
    // Home is selected again here so that the first click below lands on the tab that is already
    // current.
    bar->setCurrent(0);
    EXPECT_TRUE(accessibleChecked(bar->buttons()[0]));

    // The selected tab calls back without a haptic; another tab with a selection click.
    QSignalSpy selected(bar, &ZNavBar::selected);
    QSignalSpy action(bar, &ZNavBar::actionTriggered);
    Haptics::clearRecorded();
    QTest::mouseClick(bar->buttons()[0], Qt::LeftButton);
    EXPECT_TRUE(Haptics::recorded().isEmpty());
    QTest::mouseClick(bar->buttons()[3], Qt::LeftButton);
    EXPECT_EQ(Haptics::recorded(), QList<Haptics::Kind>{Haptics::Kind::selectionClick});
    // Both clicks are reported, the one on the current tab too. The argument is the item's id, so
    // the button at index 3 gives 4.
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0][0].toInt(), 0);
    EXPECT_EQ(selected[1][0].toInt(), 4);
    Haptics::clearRecorded();
    QTest::mouseClick(bar->action(), Qt::LeftButton, {}, QPoint(bar->action()->width() / 2, 30));
    EXPECT_EQ(action.size(), 1);
    EXPECT_EQ(Haptics::recorded(), QList<Haptics::Kind>{Haptics::Kind::mediumImpact});
    Haptics::clearRecorded();
}

TEST_F(NavTest, SideNavigationItemsAndKeys) {
    // A name made only of spaces counts as no name. 1280 px is wide enough for the full menu.
    Chrome chrome(1280, QStringLiteral("   "), 1);
    ZSideNav* side = chrome.side;
    ASSERT_TRUE(side->isFullMenu());
    // No shop name: the storefront avatar and "zarvel".
    EXPECT_EQ(side->shownName(), "zarvel");
    auto* name = side->findChild<ZText*>(QStringLiteral("shopName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "zarvel");
    ASSERT_TRUE(side->avatar());
    EXPECT_TRUE(side->avatar()->isVisible());

    const QList<ZNavItemButton*> items = side->buttons();
    ASSERT_EQ(items.size(), 4);
    EXPECT_TRUE(items[1]->isSelected());
    EXPECT_TRUE(accessibleChecked(items[1]));
    EXPECT_FALSE(accessibleChecked(items[0]));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(items[2])->role(), QAccessible::Button);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(items[2])->text(QAccessible::Name), "Bills");

    // Up and Down move between items; Enter chooses.
    QSignalSpy selected(side, &ZSideNav::selected);
    QSignalSpy newSale(side, &ZSideNav::newSaleTriggered);
    // Qt reports a focus widget only while the application has an active window, so the key checks
    // depend on this.
    chrome.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(chrome.window.get()));
    items[0]->setFocus();
    QTest::keyClick(items[0], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), items[1]);
    QTest::keyClick(items[1], Qt::Key_Down);
    QTest::keyClick(items[2], Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), items[3]);
    QTest::keyClick(items[3], Qt::Key_Down);  // stays on the last
    EXPECT_EQ(QApplication::focusWidget(), items[3]);
    QTest::keyClick(items[3], Qt::Key_Up);
    QTest::keyClick(items[2], Qt::Key_Return);
    // One signal after four arrow presses and one Return: moving the focus does not select
    // anything. The value is the id of items[2], which is 3.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0][0].toInt(), 3);
    QTest::mouseClick(side->newSaleButton(), Qt::LeftButton);
    EXPECT_EQ(newSale.size(), 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(side->newSaleButton())->text(QAccessible::Name), "New sale");

    // The rail lists the same items, the selection kept.
    chrome.window->resize(1000, 760);
    ASSERT_FALSE(side->isFullMenu());
    // The buttons are asked for again instead of using items, which was read while the menu was
    // showing.
    ASSERT_EQ(side->buttons().size(), 4);
    EXPECT_TRUE(side->buttons()[1]->isSelected());
    EXPECT_EQ(side->avatar(), nullptr);
}

// The person billing stands at the foot of the rail and of the menu; nobody shows none.
TEST_F(NavTest, SideNavigationShowsWhoIsBilling) {
    // One width for the rail and one for the menu; both are wide enough for chrome.side to be set.
    for (const int width : {1000, 1280}) {
        Chrome chrome(width);
        ZSideNav* side = chrome.side;
        EXPECT_EQ(side->findChild<QWidget*>(QStringLiteral("sideNavBiller")), nullptr);
        side->setBiller(QStringLiteral("Ramesh"));
        // Lets pending layout work run, so that visibility and positions below are the final ones.
        QCoreApplication::processEvents();
        QWidget* biller = side->findChild<QWidget*>(QStringLiteral("sideNavBiller"));
        ASSERT_NE(biller, nullptr) << width;
        EXPECT_TRUE(biller->isVisible());
        EXPECT_EQ(biller->accessibleName(), "Billing: Ramesh");
        QStringList texts;
        for (ZText* t : biller->findChildren<ZText*>()) texts << t->text();
        // The name is the only text shown; the "Billing: " prefix exists just in the accessible
        // name.
        EXPECT_EQ(texts, QStringList{QStringLiteral("Ramesh")});
        // Below the items, inside the navigation.
        EXPECT_GT(biller->mapTo(side, QPoint(0, 0)).y(), side->buttons().last()->mapTo(side, QPoint(0, 0)).y());
        // The mapped point lies one row past the biller's last, so equality means it ends flush
        // with the navigation's bottom edge.
        EXPECT_LE(biller->mapTo(side, QPoint(0, biller->height())).y(), side->height());
        side->setBiller(QString());
        // Checked without running the event loop: a widget merely waiting for deleteLater would
        // still be found as a child.
        EXPECT_EQ(side->findChild<QWidget*>(QStringLiteral("sideNavBiller")), nullptr);
    }
    // A long label has a short form for the rail.
    QList<ZNavItem> items = navItems();
    items << ZNavItem{6, QStringLiteral("Customers & khata"), ZIcon("people"), ZIcon("people"), QStringLiteral("Customers")};
    auto window = KitTest::window(QSize(1000, 760));
    // Built without Chrome in order to pass its own item list, and with no status pill. No layout
    // manages it here, so its height is fixed by hand.
    auto* rail = new ZSideNav(QString(), nullptr, items, 0, ZIcon("point_of_sale"), QStringLiteral("New sale"), window.get());
    rail->setFixedHeight(760);
    rail->show();
    ASSERT_FALSE(rail->isFullMenu());
    EXPECT_EQ(rail->buttons().size(), 5);
    // The accessible name keeps the full label even in the rail.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rail->buttons().last())->text(QAccessible::Name), "Customers & khata");
    KitTest::shot(rail, QStringLiteral("nav_rail_short_label"));
}

}  // namespace
