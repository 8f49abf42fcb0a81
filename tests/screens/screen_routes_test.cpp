// Routes by name: arguments to builders, results back to openers, the screens still to
// come, and a walk through every place the shell opens a screen by name.
#include "app_shell_fixture.h"

#include "data/models/parties.h"
#include "data/repositories/sales_repository.h"
#include "screens/app/app_screens.h"
#include "screens/billing/sale_screen.h"
#include "screens/bills/bill_pages.h"
#include "screens/checkout/sale_complete_screen.h"
#include "screens/customers/customer_detail_screen.h"
#include "screens/customers/customers_screen.h"
#include "screens/more/more_screen.h"
#include "screens/products/product_editor.h"
#include "screens/tables/tables_screen.h"
#include "support/await.h"
#include "ui/components/z_list.h"
#include "ui/components/z_nav.h"
#include "ui/components/z_state.h"

#include <QLineEdit>

namespace {

// A page that a back step leaves with `result`.
ZPage* pageGivingBack(const QVariant& result) {
    ZPageSpec spec;
    spec.title = QStringLiteral("Pick one");
    spec.backResult = result;
    auto* field = new QLineEdit;
    // The field takes the focus, so keys sent to the focus widget start inside an input, the place
    // where Escape or Alt+Left could get lost.
    spec.autofocus = field;
    return new ZPage(field, spec);
}

}  // namespace

class ScreenRoutesTest : public AppShellTest {
protected:
    // Shows an empty page as the root, so that whatever a test pushes next lies at depth 2.
    void showRoot(int width = 420) {
        show(new ZPage(new QWidget, ZPageSpec{}), width);
        // Without an active window QApplication::focusWidget() is null, and the key events of
        // these tests would have no target.
        navigator->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    }
};

TEST_F(ScreenRoutesTest, AnArgumentReachesItsBuilderAndNamesAreAddedComingOrUnknown) {
    ScreenRoutes routes;
    QVariant seen;
    // Each call of the builder overwrites `seen`, so it shows the argument of the latest page
    // built.
    routes.addWith(QStringLiteral("CustomerDetailScreen"), [&](ProviderContainer&, const QVariant& argument) {
        seen = argument;
        return placeholderPage(QStringLiteral("Customer"));
    });
    routes.add(QStringLiteral("Plain"), [](ProviderContainer&) { return placeholderPage(QStringLiteral("Plain")); });
    routes.addComing(QStringLiteral("ReportsScreen"));
    routes.addComing(QStringLiteral("Plain"));  // an added name stays added

    Customer kavya;
    kavya.id = 7;
    kavya.name = QStringLiteral("Kavya");
    // page() hands over a widget without an owner, so the caller keeps it in a unique_ptr. The
    // third argument is a title for placeholders, the fourth the argument for the builder.
    std::unique_ptr<QWidget> page(routes.page(*container, QStringLiteral("CustomerDetailScreen"), kavya.name,
                                              QVariant::fromValue(kavya)));
    // routeResult gives a value only when the variant holds exactly the type asked for; a wrong
    // type and an invalid variant both come out empty.
    ASSERT_TRUE(routeResult<Customer>(seen));
    EXPECT_EQ(routeResult<Customer>(seen)->name, "Kavya");
    EXPECT_EQ(routeResult<Customer>(seen)->id, 7);
    EXPECT_FALSE(routeResult<int>(seen));  // another type is none
    EXPECT_FALSE(routeResult<Customer>(QVariant()));
    // The page without an argument gets an empty one.
    page.reset(routes.page(*container, QStringLiteral("CustomerDetailScreen"), QStringLiteral("Customer")));
    // `seen` still held Kavya from the first page, so an invalid value proves that the builder ran
    // again and got nothing.
    EXPECT_FALSE(seen.isValid());

    struct Case {
        const char* name;
        bool has;
        bool coming;
    };
    // Added and coming exclude each other, and an unknown name is neither. "Plain" was given to
    // both calls and counts as added.
    for (const Case& c : {Case{"CustomerDetailScreen", true, false}, Case{"Plain", true, false},
                          Case{"ReportsScreen", false, true}, Case{"NoSuchScreen", false, false}}) {
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(routes.has(name), c.has) << c.name;
        EXPECT_EQ(routes.isComing(name), c.coming) << c.name;
    }
    // A name registered again is refused: the first builder stays, and the name is kept.
    routes.add(QStringLiteral("Plain"), [](ProviderContainer&) { return placeholderPage(QStringLiteral("Second")); });
    routes.addWith(QStringLiteral("Plain"), [](ProviderContainer&, const QVariant&) { return placeholderPage(QStringLiteral("Third")); });
    std::unique_ptr<QWidget> plain(routes.page(*container, QStringLiteral("Plain"), QStringLiteral("Asked")));
    // The title comes from the first builder, not from the later ones and not from "Asked", which
    // an added page doesn't take over.
    EXPECT_EQ(qobject_cast<ZPage*>(plain.get())->spec().title, "Plain");
    // Two refused attempts leave one entry.
    EXPECT_EQ(routes.registeredTwice(), QStringList{QStringLiteral("Plain")});
    // Coming names are left out here, although page() answers for them.
    EXPECT_EQ(routes.names(), (QStringList{QStringLiteral("CustomerDetailScreen"), QStringLiteral("Plain")}));

    std::unique_ptr<QWidget> coming(routes.page(*container, QStringLiteral("ReportsScreen"), QStringLiteral("Reports")));
    EXPECT_EQ(coming->objectName(), "placeholder");
    EXPECT_EQ(qobject_cast<ZPage*>(coming.get())->spec().title, "Reports");
    // Asking for a coming screen gives a placeholder too, but it isn't recorded as an unknown
    // name.
    EXPECT_TRUE(routes.unknownAsked().isEmpty());
    // A name neither added nor coming: the placeholder with the caller's title, logged and kept.
    std::unique_ptr<QWidget> unknown(routes.page(*container, QStringLiteral("NoSuchScreen"), QStringLiteral("Nothing")));
    EXPECT_EQ(qobject_cast<ZPage*>(unknown.get())->spec().title, "Nothing");
    // Asked for a second time, to show that the list keeps each unknown name once.
    unknown.reset(routes.page(*container, QStringLiteral("NoSuchScreen"), QStringLiteral("Nothing")));
    EXPECT_EQ(routes.unknownAsked(), QStringList{"NoSuchScreen"});
}

// Opens the same page four times and leaves it in four ways. The three back steps must deliver the
// page's back result, while a pop with its own value delivers that value instead.
TEST_F(ScreenRoutesTest, TheBackResultReachesTheOpenerOnBackEscapeAndAltLeft) {
    showRoot();
    enum class Way { backButton, escape, altLeft, popWithValue };
    for (Way way : {Way::backButton, Way::escape, Way::altLeft, Way::popWithValue}) {
        ZPage* page = pageGivingBack(QVariant::fromValue(QStringLiteral("first")));
        QFuture<QVariant> result = navigator->push(page);
        // The page must be shown and its field focused before a key is sent.
        settle();
        // Set after the push, so "changed" arrives only if the result is read when the page is
        // left. A copy taken at the push would give "first".
        page->setBackResult(QVariant::fromValue(QStringLiteral("changed")));  // the page may change it
        switch (way) {
        case Way::backButton: QTest::mouseClick(page->appBar()->backButton(), Qt::LeftButton); break;
        case Way::escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
        case Way::altLeft: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier); break;
        case Way::popWithValue: navigator->pop(QVariant::fromValue(QStringLiteral("picked"))); break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.isFinished(); }, kHungWaitMs)) << int(way);
        EXPECT_EQ(routeResult<QString>(result.result()), way == Way::popWithValue ? "picked" : "changed") << int(way);
    }
    // A page without one gives nothing back.
    QFuture<QVariant> plain = navigator->push(placeholderPage(QStringLiteral("Plain")));
    settle();
    navigator->back();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.isFinished(); }, kHungWaitMs));
    // The future still finishes, with an invalid variant, so an opener is never left waiting.
    EXPECT_FALSE(plain.result().isValid());
}

// The app's own routes, as main() registers them.
class AppRoutesTest : public ScreenRoutesTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the routes are filled only once the shell fixture
        // is ready.
        ScreenRoutesTest::SetUp();
        registerAppScreens(routes());
    }
    // Stops at depth 1, so the root stays. Each pop settles before the depth is read again.
    void popAll() {
        while (navigator->depth() > 1) {
            navigator->pop();
            settle();
        }
    }
    // Clicks `target` in its middle, expects a page to open, then closes it.
    void tap(QWidget* target, const QString& what) {
        // The failed check leaves only this helper; the walk goes on with the next target.
        ASSERT_TRUE(target) << what.toStdString();
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
        settle();
        // Expects exactly one page above the root, so the caller must start at depth 1; popAll()
        // restores that for the next tap.
        EXPECT_EQ(navigator->depth(), 2) << what.toStdString() << " opened nothing";
        popAll();
    }
};

// Each name is registered once, and every registered name builds its own page (one opened
// on an argument gets an empty one here, and may answer with its placeholder).
TEST_F(AppRoutesTest, EveryRouteIsRegisteredOnceAndBuildsItsPage) {
    EXPECT_EQ(routes().registeredTwice(), QStringList());
    const QStringList names = routes().names();
    ASSERT_FALSE(names.isEmpty());
    // These show one record and can't build their real page without it, so only for them is a
    // placeholder accepted below.
    const QSet<QString> needArgument{QStringLiteral("CustomerDetailScreen"), QStringLiteral("BillDetailScreen"),
                                     QStringLiteral("ReturnDetailScreen"), QStringLiteral("PurchaseDetailScreen"),
                                     QStringLiteral("PurchaseReturnDetailScreen"), QStringLiteral("SupplierDetailScreen")};
    for (const QString& name : names) {
        std::unique_ptr<QWidget> page(routes().page(*container, name, QStringLiteral("Asked")));
        ASSERT_TRUE(page) << name.toStdString();
        if (!needArgument.contains(name))
            EXPECT_NE(page->objectName(), "placeholder") << name.toStdString() << " opens the placeholder";
        // Runs the page's pending work while it is still alive; the unique_ptr deletes it at the
        // end of the round.
        settle();
    }
    // Building a page must not ask for an unknown name on the way either.
    EXPECT_TRUE(routes().unknownAsked().isEmpty());
}

TEST_F(AppRoutesTest, EveryComingScreenIsComingAndNoneIsRegistered) {
    const QStringList coming = comingScreens();
    // A set drops duplicates, so the sizes differ as soon as a name is listed twice.
    EXPECT_EQ(coming.size(), QSet<QString>(coming.begin(), coming.end()).size());  // each once
    // An added name stops being coming, so registering a screen fails here until its name is taken
    // out of comingScreens().
    for (const QString& name : coming) EXPECT_TRUE(routes().isComing(name)) << name.toStdString() << " is registered";
}

TEST_F(AppRoutesTest, NewSaleOpensTheTablesByDefaultAndTheSaleWithoutThem) {
    auto* screen = show(new MainScreen(*container, 0), 1400, 800);
    settle();
    // At 1400 wide the shell has a side navigation; in the narrow layout the same action sits in
    // the bottom bar.
    ASSERT_TRUE(screen->sideNav());
    QTest::mouseClick(screen->sideNav()->newSaleButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(qobject_cast<TablesScreen*>(navigator->top()));
    // The tables page covers the shell, so it must close before "New sale" can be clicked again.
    popAll();
    // The same shell stays open, so the setting has to be read at the click and not when the shell
    // is built.
    update([](AppSettings& s) { s.tablesOnNewSale = false; });
    QTest::mouseClick(screen->sideNav()->newSaleButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(qobject_cast<SaleScreen*>(navigator->top()));
    EXPECT_TRUE(routes().unknownAsked().isEmpty());
}

// Walks the shell as owner and as cashier, narrow and wide, and opens whatever its navigation and
// More hub offer. The routes record each unknown name they are asked for, so that list must still
// be empty after each round.
TEST_F(AppRoutesTest, EveryNameTheShellOpensIsRegisteredOrComing) {
    const BillingUser owner{"owner", "Anand"};
    const BillingUser cashier{"a1b2c3d4", "Ravi"};
    // The cashier is on the staff list, so the shell lets them bill.
    update([](AppSettings& s) { s.staff = {{QStringLiteral("a1b2c3d4"), QStringLiteral("Ravi"), QString()}}; });
    for (const bool staff : {false, true}) {
        for (const int width : {420, 1400}) {
            SCOPED_TRACE((staff ? "staff " : "owner ") + std::to_string(width));
            checks.set(staff, staff ? cashier : owner, staff);
            auto* screen = show(new MainScreen(*container, 0), width, 800);
            navigator->activateWindow();
            settle();
            // Every slot of the navigation in use.
            const QList<ZNavItemButton*> items =
                screen->sideNav() ? screen->sideNav()->buttons() : screen->navBar()->buttons();
            ASSERT_FALSE(items.isEmpty());
            for (int i = 0; i < items.size(); ++i) {
                // Fetched again for every click, because a click may rebuild the navigation;
                // `items` serves only for the count.
                const QList<ZNavItemButton*> now =
                    screen->sideNav() ? screen->sideNav()->buttons() : screen->navBar()->buttons();
                QTest::mouseClick(now.at(i), Qt::LeftButton);
                settle();
            }
            // "New sale".
            QWidget* newSale = screen->sideNav() ? static_cast<QWidget*>(screen->sideNav()->newSaleButton())
                                                 : static_cast<QWidget*>(screen->navBar()->action());
            tap(newSale, QStringLiteral("New sale"));
            // Every tool and row of the More hub.
            screen->selectTab(4);
            settle();
            auto* more = qobject_cast<MoreScreen*>(screen->slotContent(4));
            ASSERT_TRUE(more);
            QStringList tools;
            // Labels are collected first and each tile is looked up again by its label, so no tile
            // pointer has to survive the pages opened in between.
            for (ToolTile* t : more->tools()) tools << t->label();
            ASSERT_FALSE(tools.isEmpty());
            for (const QString& label : tools) tap(more->tool(label), label);
            QStringList rows;
            // A toggle row is a list row as well, but it flips a setting and opens no page, so
            // tap() would fail on it.
            for (ZListRow* r : more->findChildren<ZListRow*>())
                if (!qobject_cast<ZToggleRow*>(r)) rows << r->spec().title;
            ASSERT_FALSE(rows.isEmpty());
            for (const QString& title : rows) tap(more->row(title), title);
            // Only the owner's round expects the shop card to open something.
            if (!staff) tap(more->shopCard(), QStringLiteral("the shop card"));
            // An unknown name still opens a placeholder, which satisfies the depth check in tap().
            // Only this list reveals it.
            EXPECT_EQ(routes().unknownAsked(), QStringList()) << tools.join(", ").toStdString() << " / "
                                                              << rows.join(", ").toStdString();
            // Destroys this shell, so the next round builds its own for the other width or user.
            navigator.reset();
        }
    }
}

TEST_F(AppRoutesTest, TheCustomerScreensOpenFromTheSlotTheHubAndABillsCustomer) {
    auto* screen = show(new MainScreen(*container, 0), 1400, 800);
    settle();
    screen->selectTab(6);
    settle();
    // The slot shows the customers inside the shell, without a push; the hub's tile below opens
    // them as a page on top.
    EXPECT_TRUE(qobject_cast<CustomersScreen*>(screen->slotContent(6)));
    screen->selectTab(4);
    settle();
    auto* more = qobject_cast<MoreScreen*>(screen->slotContent(4));
    ASSERT_TRUE(more);
    QTest::mouseClick(more->tool(QStringLiteral("Customers & khata")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(qobject_cast<CustomersScreen*>(navigator->top()));
    Customer kavya;
    kavya.id = 7;
    kavya.name = QStringLiteral("Kavya");
    // Built through the pages that bills use, not by a route name. The page comes back without an
    // owner, so the test holds it.
    std::unique_ptr<QWidget> page(container->read(billPagesProvider).customerDetail(kavya));
    auto* detail = qobject_cast<CustomerDetailScreen*>(page.get());
    // The cast fails on a placeholder, so this shows that the real page was built and that the
    // customer reached it as its argument.
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->customer().name, "Kavya");
}

// Builds the pages that bills link to, then follows two buttons that open something from deeper
// inside a screen. Unknown names are checked after each part.
TEST_F(AppRoutesTest, TheBillPagesTheSaleScreenAndSaleCompleteOpenOnlyKnownNames) {
    showRoot(1400);
    BillPages& pages = container->read(billPagesProvider);
    Customer kavya;
    kavya.name = QStringLiteral("Kavya");
    Sale bill;
    bill.billNo = QStringLiteral("INV-0001");
    // The list builds all six pages before the first check. The return editor appears twice, once
    // without a bill and once for a given one.
    for (QWidget* page : {pages.saleScreen(), pages.returnEditor(std::nullopt), pages.returnEditor(bill),
                          pages.customerDetail(kavya), pages.printerSettings(), pages.resetSales()}) {
        ASSERT_TRUE(page);
        // They were never pushed, so no navigator owns them.
        delete page;
    }
    EXPECT_TRUE(routes().unknownAsked().isEmpty()) << routes().unknownAsked().join(", ").toStdString();

    // The empty sale screen's "Add a product".
    navigator->push(routes().page(*container, QStringLiteral("SaleScreen"), QStringLiteral("New sale")));
    settle();
    ZButton* add = nullptr;
    // The button appears only after the screen has loaded, so the condition looks for it on each
    // poll and keeps it in `add`.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (add = buttonLabelled(navigator->top(), QStringLiteral("Add a product"))); }, kHungWaitMs));
    // Clicks the middle of the button's box() rather than of the widget, as the two areas need not
    // be the same.
    QTest::mouseClick(add, Qt::LeftButton, {}, add->box().center().toPoint());
    // The product editor opens as an overlay over the sale screen, not as a page of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::topOverlay(navigator.get()) &&
                                             ZFeedback::topOverlay(navigator.get())->findChild<ProductEditor*>(); }, kHungWaitMs));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ZFeedback::topOverlay(navigator.get()) == nullptr; }, kHungWaitMs));
    popAll();

    // Sale-complete's printer prompt when no printer is set up.
    Sale draft;
    SaleItem item;
    item.name = QStringLiteral("Sugar");
    // An open item needs no product in the database.
    item.isOpenItem = true;
    // One unit at a price of 1 with no tax or discount makes every amount 1, so the totals of the
    // draft agree with its line.
    item.unitPrice = item.lineTotal = item.qty = 1;
    draft.items << item;
    draft.subtotal = draft.taxableAmount = draft.total = draft.paidAmount = draft.cashAmount = 1;
    // Stored first, so that the sale-complete page gets a sale as the database returns it.
    const Sale stored = awaitFuture(
        container->database().run([draft](Executor& ex) { return SalesRepository::create(ex, draft, QStringLiteral("INV-")); }));
    navigator->push(new SaleCompleteScreen(*container, SaleOutcome{stored, false, std::nullopt, false, {}}));
    settle();
    ZButton* print = buttonLabelled(navigator->top(), QStringLiteral("Print"));
    ASSERT_TRUE(print);
    QTest::mouseClick(print, Qt::LeftButton, {}, print->box().center().toPoint());
    settle();
    // Print can't go ahead without a printer, so a prompt comes up instead; its button is the link
    // under test.
    QWidget* prompt = ZFeedback::topOverlay(navigator.get());
    ASSERT_TRUE(prompt);
    ZButton* setUp = buttonLabelled(prompt, QStringLiteral("Set up printer"));
    ASSERT_TRUE(setUp);
    QTest::mouseClick(setUp, Qt::LeftButton, {}, setUp->box().center().toPoint());
    // The prompt has to close before the page opens, so the title is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topTitle() == "Printer"; }, kHungWaitMs));
    // The title alone would also fit a placeholder, which carries the caller's title; the empty
    // list rules out an unknown name.
    EXPECT_TRUE(routes().unknownAsked().isEmpty()) << routes().unknownAsked().join(", ").toStdString();
}
