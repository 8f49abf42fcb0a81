#include "app_shell_fixture.h"

#include "online/online_orders_controller.h"
#include "online/online_providers.h"
#include "online/online_shop_service.h"
#include "screens/shell/update_gate_screen.h"
#include "screens/staff/who_is_billing_screen.h"
#include "settings/settings_controller.h"
#include "staff/pin_hash.h"
#include "standin/routes_online.h"
#include "support/await.h"
#include "ui/components/z_field.h"
#include "widgets/selection.h"

#include <QLineEdit>
#include <QStackedWidget>

namespace {

using Json = nlohmann::ordered_json;
const QString kHeartbeatPath = QStringLiteral("/api/v1/device/heartbeat");

QStringList navLabels(const QList<ZNavItemButton*>& buttons) {
    QStringList out;
    for (ZNavItemButton* b : buttons) out << b->item().label;
    return out;
}

}  // namespace

class MainScreenTest : public AppShellTest {
protected:
    MainScreen* open(int width = 420, int height = 800) {
        screen = show(new MainScreen(*container, 0), width, height);
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        settle();
        return screen;
    }
    void resize(int width) {
        navigator->resize(width, 800);
        settle();
    }
    QString placeholderTitle(int slot) const {
        auto* page = qobject_cast<ZPage*>(screen->slotContent(slot));
        return page ? page->spec().title : QString();
    }
    void clickItem(const QString& label) { clickNavItem(screen, label); }
    void back() {
        navigator->back();
        settle();
    }

    MainScreen* screen = nullptr;
};

TEST_F(MainScreenTest, TheNavigationFollowsTheWindowWidth) {
    struct Case {
        int width;
        bool staffOnly;
        bool bar;
        bool menu;
        QStringList items;
    };
    const QStringList compact{"Home", "Products", "Reports", "More"};
    const QStringList full{"Home", "Products", "Bills", "Customers & khata", "Reports", "More"};
    // The rail lists what the menu lists; only the bottom bar has four items.
    const QList<Case> cases{
        {899, false, true, false, compact},
        {900, false, false, false, full},
        {1199, false, false, false, full},
        {1200, false, false, true, full},
        {1000, true, false, false, {"Home", "Products", "Bills", "Customers & khata", "More"}},
        {1200, true, false, true, {"Home", "Products", "Bills", "Customers & khata", "More"}},
        {899, true, true, false, {"Home", "Products", "Bills", "More"}},
    };
    open(899);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        checks.set(false, std::nullopt, c.staffOnly);
        resize(c.width);
        ASSERT_EQ(screen->navBar() != nullptr, c.bar);
        ASSERT_EQ(screen->sideNav() != nullptr, !c.bar);
        EXPECT_TRUE(screen->saleShortcutOn());  // F2 on every width
        if (c.bar) {
            EXPECT_TRUE(screen->navBar()->isVisible());
            EXPECT_EQ(navLabels(screen->navBar()->buttons()), c.items);
        } else {
            EXPECT_EQ(screen->sideNav()->isFullMenu(), c.menu);
            EXPECT_EQ(navLabels(screen->sideNav()->buttons()), c.items);
        }
    }
}

// With staff logins on, the side navigation names the person billing.
TEST_F(MainScreenTest, TheSideNavigationShowsWhoIsBilling) {
    open(1000);
    const auto billerShown = [&] {
        QWidget* biller = screen->sideNav() ? screen->sideNav()->findChild<QWidget*>(QStringLiteral("sideNavBiller")) : nullptr;
        if (!biller || !biller->isVisible()) return QString();
        QStringList texts;
        for (ZText* t : biller->findChildren<ZText*>()) texts << t->text();
        return texts.join(u' ');
    };
    EXPECT_EQ(billerShown(), QString());
    checks.set(true, BillingUser{QString::fromLatin1(BillingUser::ownerId), QStringLiteral("Anand")}, false);
    settle();
    for (const int width : {1000, 1400}) {
        resize(width);
        EXPECT_EQ(billerShown(), QStringLiteral("Anand")) << width;
    }
    checks.set(false, BillingUser{QString::fromLatin1(BillingUser::ownerId), QStringLiteral("Anand")}, false);
    settle();
    EXPECT_EQ(billerShown(), QString());
}

TEST_F(MainScreenTest, F2OpensASaleOnEveryWidthAndClosingItRebuildsTheSlot) {
    update([](AppSettings& s) { s.tablesOnNewSale = false; });
    open(899);
    QTest::keyClick(navigator.get(), Qt::Key_F2);
    settle();
    EXPECT_EQ(navigator->depth(), 2);
    navigator->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visits(0) == 1; }, kHungWaitMs));

    resize(1000);
    QTest::keyClick(navigator.get(), Qt::Key_F2);
    settle();
    ASSERT_EQ(navigator->depth(), 2);
    EXPECT_EQ(topTitle(), "New sale");
    // F2 on the sale page is the sale's own; the main screen opens nothing more.
    QTest::keyClick(navigator.get(), Qt::Key_F2);
    settle();
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(screen->visits(0), 1);
    navigator->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->visits(0) == 2; }, kHungWaitMs));
    EXPECT_EQ(screen->builtKey(0), "tab0-2");

    // Tables on (as a new shop has it): the new-sale action opens the tables.
    routes().add(QStringLiteral("TablesScreen"), [](ProviderContainer&) {
        return placeholderPage(QStringLiteral("Tables & KOT"));
    });
    update([](AppSettings& s) { s.tablesOnNewSale = true; });
    QTest::mouseClick(screen->sideNav()->newSaleButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(topTitle(), "Tables & KOT");
}

TEST_F(MainScreenTest, SlotsAreBuiltByKeyAndReportsAskTheOwner) {
    open(1280);
    // Slots 5 and 6 stay empty until first chosen; the others hold their pages.
    for (int slot : {5, 6}) EXPECT_TRUE(screen->builtKey(slot).isEmpty());
    EXPECT_EQ(placeholderTitle(0), "Home");
    EXPECT_EQ(placeholderTitle(4), "More");
    clickItem("Customers & khata");
    EXPECT_EQ(screen->current(), 6);
    EXPECT_EQ(screen->builtKey(6), "tab6-1");
    EXPECT_EQ(placeholderTitle(6), "Customers & khata");
    EXPECT_TRUE(screen->builtKey(5).isEmpty());

    // Every choice of a slot, the one on show included, builds it afresh; the others
    // keep their pages.
    QPointer<QWidget> products = screen->slotContent(1);
    QPointer<QWidget> customers = screen->slotContent(6);
    clickItem("Products");
    EXPECT_EQ(screen->builtKey(1), "tab1-1");
    EXPECT_FALSE(products);
    products = screen->slotContent(1);
    clickItem("Products");
    EXPECT_EQ(screen->builtKey(1), "tab1-2");
    EXPECT_NE(screen->slotContent(1), products.data());
    EXPECT_EQ(screen->slotContent(6), customers.data());

    // Reports with a staff member signed in asks "see reports"; a refusal stays.
    checks.set(true, BillingUser{"a1b2c3d4", "Ravi"}, false);
    update([](AppSettings& s) { s.staff = {StaffMember{"a1b2c3d4", "Ravi", {}}}; });
    settle();
    checks.answer = false;
    clickItem("Reports");
    EXPECT_EQ(checks.asked, QStringList{"see reports"});
    EXPECT_EQ(screen->current(), 1);
    checks.answer = true;
    clickItem("Reports");
    EXPECT_EQ(screen->current(), 3);
    EXPECT_EQ(screen->builtKey(3), "tab3-1");
    // Again on Reports: no question, a fresh page.
    clickItem("Reports");
    EXPECT_EQ(checks.asked.size(), 2);
    EXPECT_EQ(screen->builtKey(3), "tab3-2");

    // On a staff phone slot 3 is the bills, keyed apart, and asks nothing.
    checks.set(true, BillingUser{"a1b2c3d4", "Ravi"}, true);
    settle();
    EXPECT_EQ(screen->builtKey(3), "tab3-2-bills");
    EXPECT_EQ(placeholderTitle(3), "Bills");
    clickItem("Home");
    clickItem("Bills");
    EXPECT_EQ(checks.asked.size(), 2);
    EXPECT_EQ(screen->current(), 3);
}

TEST_F(MainScreenTest, RegisteredScreensFillTheSlotsAndAThrowingOneToasts) {
    routes().add(QStringLiteral("ProductsScreen"), [](ProviderContainer&) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("realProducts"));
        return page;
    });
    bool fail = false;
    routes().add(QStringLiteral("DashboardScreen"), [&fail](ProviderContainer&) -> QWidget* {
        if (fail) throw std::runtime_error("dashboard figures are unreadable");
        return new QWidget;
    });
    open(420);
    EXPECT_EQ(screen->slotContent(1)->objectName(), "realProducts");
    fail = true;
    clickItem("Home");  // Home again: rebuilt, and the builder throws
    EXPECT_EQ(toastText(), "Something unexpected went wrong, so nothing was changed. Try again; if it keeps happening, tell us in More → Help & contact.");
    EXPECT_TRUE(screen->isVisible());
    fail = false;
    clickItem("Home");
    EXPECT_EQ(screen->builtKey(0), "tab0-2");
}

TEST_F(MainScreenTest, TheBackChain) {
    open(420);
    // A list in selection mode only ends its selection.
    QObject list;
    bool stopped = false;
    SelectionScope::of(screen)->hold(&list, [&] { stopped = true; });
    settle();
    EXPECT_FALSE(screen->navBar()->isVisible());
    clickItem("More");  // the bar is hidden: nothing is chosen
    screen->selectTab(4);
    back();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(screen->current(), 4);
    SelectionScope::of(screen)->release(&list);
    settle();
    EXPECT_TRUE(screen->navBar()->isVisible());

    // Another slot goes Home; on Home back does nothing more: the app never closes by it.
    back();
    EXPECT_EQ(screen->current(), 0);
    for (int i = 0; i < 3; ++i) back();
    EXPECT_EQ(platform.quits, 0);
    EXPECT_TRUE(toastText().isEmpty());
    // Escape twice on Home leaves the app running.
    screen->setFocus();
    QTest::keyClick(navigator.get(), Qt::Key_Escape);
    QTest::keyClick(navigator.get(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(platform.quits, 0);
    EXPECT_TRUE(navigator->isVisible());

    // Escape from a text field on Home keeps the app running and the field its focus.
    auto* field = new QLineEdit(screen->slotContent(0));
    field->show();
    field->setFocus();
    settle();
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_Escape);
    settle();
    EXPECT_EQ(platform.quits, 0);
    EXPECT_TRUE(field->hasFocus());
    screen->selectTab(1);
    screen->setFocus();
    QTest::keyClick(navigator.get(), Qt::Key_Left, Qt::AltModifier);
    settle();
    EXPECT_EQ(screen->current(), 0);
}

// Owner checks that sign out like the real session: the biller goes and the pages close.
class SigningOutChecks : public FakeOwnerChecks {
public:
    void switchUser(QWidget* context) override {
        ++switches;
        if (ZNavigator* nav = ZNavigator::of(context))
            while (nav->pop()) {
            }
        user.reset();
        emit changed();
    }
};

TEST_F(MainScreenTest, TheLockFaceAndTheAwayLock) {
    SigningOutChecks session;
    container->overrideProvider<OwnerChecks>(ownerChecksProvider, [&](ProviderContainer&) {
        return std::shared_ptr<OwnerChecks>(&session, [](OwnerChecks*) {});
    });
    update([](AppSettings& s) {
        s.ownerPin = PinHash::of(QStringLiteral("owner"), QStringLiteral("4821"));
        s.staff = {StaffMember{"a1b2c3d4", "Ravi", {}}};
    });
    session.set(true, std::nullopt, false);
    open(420);
    ASSERT_TRUE(screen->lockShown());
    EXPECT_TRUE(screen->lockFace()->isVisible());

    // Signing in shows the normal face.
    session.set(true, BillingUser{"a1b2c3d4", "Ravi"}, false);
    settle();
    EXPECT_FALSE(screen->lockShown());
    screen->selectTab(3);
    settle();
    ASSERT_EQ(screen->current(), 3);

    // Away 29:59 keeps the biller; 30:00 closes the pages above, signs out, slot 3 to 0.
    navigator->push(placeholderPage(QStringLiteral("Expenses")));
    settle();
    screen->appHidden();
    platform.advance(std::chrono::minutes(29) + std::chrono::seconds(59));
    screen->appShown();
    settle();
    EXPECT_EQ(session.switches, 0);
    EXPECT_EQ(navigator->depth(), 2);
    screen->appHidden();
    platform.advance(std::chrono::minutes(30));
    screen->appShown();
    settle();
    EXPECT_EQ(session.switches, 1);
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(screen->lockShown());
    EXPECT_EQ(screen->current(), 0);
    // Shown again without having been hidden: nothing.
    screen->appShown();
    EXPECT_EQ(session.switches, 1);

    // A member deleted from the staff list while signed in sees the lock face.
    session.set(true, BillingUser{"a1b2c3d4", "Ravi"}, false);
    settle();
    EXPECT_FALSE(screen->lockShown());
    update([](AppSettings& s) { s.staff.clear(); });
    settle();
    EXPECT_TRUE(screen->lockShown());
    dark(false);
    screen->lockFace()->grab().save(screenshotPath(QStringLiteral("main_lock_face_420_light.png")));
}

TEST_F(MainScreenTest, ChoresOfferUpdatesOnceAndAMandatoryOneGatesTheApp) {
    setShop(kStandInShop);
    auto reply = [&](const Json& update) {
        standIn.server().state().write("heartbeat.json", Json{{"update", update}});
        container->storage().remove(QStringLiteral("last_heartbeat_at"));
    };
    auto calls = [&] { return int(standIn.server().requests(kHeartbeatPath).size()); };
    routes().setUpdateGate([](ProviderContainer& c, const UpdateCheckResult& u) { return new UpdateGateScreen(c, u); });

    // An optional update is offered once per version; the backup runs after the reply.
    reply(Json{{"status", "optional"}, {"latestVersion", "2.4.0"}, {"downloadUrl", "https://zarvel.app/get/2.4.0"},
               {"releaseNotes", "Faster search"}});
    open(420);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::topOverlay(navigator.get()) != nullptr; }, kHungWaitMs));
    EXPECT_EQ(hooks->syncStarts, 1);
    EXPECT_EQ(hooks->orderStarts, 1);
    QWidget* dialog = ZFeedback::topOverlay(navigator.get());
    QStringList texts;
    for (ZText* t : dialog->findChildren<ZText*>()) texts << t->text();
    EXPECT_TRUE(texts.contains("Update available"));
    EXPECT_TRUE(texts.contains("A newer version of zarvel is available.\n\nFaster search")) << texts.join("|").toStdString();
    QTest::mouseClick(buttonLabelled(dialog, "Later"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks->backups == 1; }, kHungWaitMs));
    EXPECT_EQ(calls(), 1);

    // The same version again is not offered; a made backup says so.
    navigator.reset();
    container->storage().remove(QStringLiteral("last_heartbeat_at"));
    hooks->backupMade = true;
    open(420);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks->backups == 2; }, kHungWaitMs));
    settle();
    EXPECT_EQ(calls(), 2);
    EXPECT_EQ(ZFeedback::topOverlay(navigator.get()), nullptr);
    EXPECT_EQ(toastText(), "Backed up to Google Drive");

    // A failing status call is swallowed and the chores go on.
    navigator.reset();
    container->storage().remove(QStringLiteral("last_heartbeat_at"));
    standIn.server().inject(kHeartbeatPath, standin::Fault::status(503, "down"));
    hooks->backupMade = false;
    open(420);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hooks->backups == 3; }, kHungWaitMs));
    EXPECT_TRUE(toastText().isEmpty());
    standIn.server().clearFaults();

    // A mandatory update with a link replaces everything; back stays on it.
    // The reply is held back a second, so the page is pushed before it arrives.
    navigator.reset();
    reply(Json{{"status", "mandatory"}, {"latestVersion", "3.0"}, {"downloadUrl", "https://zarvel.app/get/3.0"}});
    standIn.server().inject(kHeartbeatPath, standin::Fault::delay(1000));
    open(420);
    navigator->push(placeholderPage(QStringLiteral("Expenses")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<UpdateGateScreen*>(navigator->root()) != nullptr; }, kHungWaitMs));
    standIn.server().clearFaults();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(hooks->backups, 3);  // the page went: no backup from it
    navigator->back();
    settle();
    EXPECT_EQ(platform.quits, 0);
    EXPECT_TRUE(qobject_cast<UpdateGateScreen*>(navigator->root()));
}

TEST_F(MainScreenTest, ArrivingOnlineOrdersAreAnnounced) {
    open(420);
    hooks->arrive({"A12"});
    EXPECT_EQ(toastText(), "New online order A12");
    hooks->arrive({"A13", "A14", "A15"});
    EXPECT_EQ(toastText(), "3 new online orders");
}

TEST_F(MainScreenTest, Screenshots) {
    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Anand Stores"); });
    open(420, 900);
    for (const bool isDark : {false, true}) {
        dark(isDark);
        for (const int width : {420, 1000, 1400}) {
            navigator->resize(width, 900);
            settle(30);
            const QString name = QStringLiteral("main_screen_%1_%2").arg(width).arg(isDark ? "dark" : "light");
            const QImage image = Drawn::save(navigator.get(), name);
            EXPECT_EQ(image.size(), QSize(width, 900)) << qPrintable(name);
            Drawn::expectBrightness(image, isDark, name);
            // Narrow windows keep the tab bar at the foot; wide ones show the side navigation.
            const QWidget* side = nullptr;
            for (const QWidget* w : navigator->findChildren<QWidget*>(QStringLiteral("sideNav")))
                if (w->isVisible()) side = w;
            if (width >= 1000) {
                Drawn::expectPainted(image, side, name + QStringLiteral(": side navigation"));
            } else {
                EXPECT_EQ(side, nullptr) << qPrintable(name);
            }
        }
    }
    dark(false);
}

TEST_F(MainScreenTest, OrdersFromTheOnlinePageAreAnnouncedOncePerPoll) {
    container->overrideProvider<ShellHooks>(shellHooksProvider, [](ProviderContainer& c) {
        return std::make_shared<ShellHooks>(c);
    });
    container->overrideProvider<OnlineShopService>(onlineShopServiceProvider, [this](ProviderContainer& c) {
        return std::make_shared<OnlineShopService>(c.database(), c.storage(), c.read(deviceServiceProvider),
                                                   standIn.client());
    });
    setShop(kStandInShop);
    auto place = [&] {
        return QString::fromStdString(
            standin::online::addOrder(standIn.server(), kStandInShop, Json{{"customerName", "Asha"}})["orderNo"].get<std::string>());
    };
    OnlineOrdersController& orders = container->read(onlineOrdersProvider);
    QSignalSpy arrived(&container->read(shellHooksProvider), &ShellHooks::onlineOrdersArrived);

    // Orders waiting before the first poll are not announced.
    place();
    open(420);
    ASSERT_TRUE(QTest::qWaitFor([&] { return orders.state().refreshedAt.has_value(); }, kHungWaitMs));
    settle();
    EXPECT_EQ(arrived.count(), 0);

    const QString one = place();
    awaitFuture(orders.refresh());
    settle();
    ASSERT_EQ(arrived.count(), 1);
    EXPECT_EQ(toastText(), "New online order " + one);

    place();
    place();
    place();
    awaitFuture(orders.refresh());
    settle();
    EXPECT_EQ(toastText(), "3 new online orders");
    // A poll with nothing new is quiet.
    awaitFuture(orders.refresh());
    settle();
    EXPECT_EQ(arrived.count(), 2);
}
