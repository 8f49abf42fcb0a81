// The online orders screen over a real shop and the stand-in service: the page's set-up,
// publish and open switch, the order tabs and sheets, and billing an order through the
// cart, which marks it done only once checkout has stored the bill.
#include "online/online_order_billing.h"
#include "providers/shell_providers.h"
#include "screens/more/more_screen.h"
#include "screens/online/online_orders_screen.h"
#include "screens/tables/table_flows.h"
#include "tables/table_repository.h"
#include "data/repositories/product_repository.h"
#include "ui/components/z_card.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_field.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"
#include "utils/z_format.h"
#include "constants/site_links.h"

#include "online_fixture.h"

namespace online_orders_screen_test {

// Helpers that work the screen as a user would, finding widgets by object name. Sheets and forms
// live in the overlay and are looked up afresh on each call, because one closes and another opens
// as a test goes on. The lookups give null when nothing is found, so tests assert on them before
// using the result.
class OnlineOrdersScreenTest : public OnlinePagesTest {
protected:
    // Builds the page through the route table, as the app's navigation does, then waits for the
    // first refresh to end. An error ends the wait too, so a test with a refusing service still
    // gets its page.
    OnlineOrdersScreen* open(int width = 420) {
        auto* page = push(static_cast<OnlineOrdersScreen*>(
                              container->read(screenRoutesProvider).page(*container, "OnlineOrdersScreen", "Online orders")),
                          width);
        eventually([&] { return orders().state().refreshedAt.has_value() || orders().state().error.has_value(); });
        settle();
        return page;
    }
    // Searches the cards of the tab being shown, so null also means the order is on the other tab.
    ZCard* card(OnlineOrdersScreen* page, const QString& no) {
        for (ZCard* c : page->orderCards())
            if (c->objectName() == QStringLiteral("order-") + no) return c;
        return nullptr;
    }
    // Null when the order has no card on the current tab or the sheet doesn't appear in time.
    OnlineOrderSheet* openSheet(OnlineOrdersScreen* page, const QString& no) {
        ZCard* c = card(page, no);
        if (!c) return nullptr;
        click(c);
        eventually([&] { return inOverlay<OnlineOrderSheet>() != nullptr; });
        return inOverlay<OnlineOrderSheet>();
    }
    // Looks for a button unless another widget type is named; null covers both no open sheet and
    // no such child, which lets a test check that a control is absent.
    template <class W = ZButton>
    W* inSheet(const QString& name) {
        OnlineOrderSheet* sheet = inOverlay<OnlineOrderSheet>();
        return sheet ? sheet->findChild<W*>(name) : nullptr;
    }
    OnlinePageForm* form() {
        eventually([&] { return inOverlay<OnlinePageForm>() != nullptr; });
        return inOverlay<OnlinePageForm>();
    }
};

// The first publish: the card begins as a set-up prompt and turns into the link card once the slug
// is saved in the settings.
TEST_F(OnlineOrdersScreenTest, SetUpCardThenTheLinkCardAfterAPublish) {
    addProduct("Idli", 30, QStringLiteral("a1"));
    OnlineOrdersScreen* page = open();
    EXPECT_EQ(page->spec().subtitle, "Your shop on the web");
    EXPECT_TRUE(shownTexts(page->pageCard()).contains("Set up your page"));

    click(page->pageCard()->findChild<ZButton*>("pageSetUp"));
    OnlinePageForm* f = form();
    ASSERT_TRUE(f);
    // Typed with spaces and capitals on purpose: the form trims and lowercases the slug, so this
    // becomes "green-leaf". The tagline is trimmed but keeps its capital.
    type(f->field("slug"), "  Green-Leaf ");
    type(f->field("tagline"), " Fresh every morning ");
    click(f->publishButton());
    // The slug starts empty, so a filled one shows that the publish came back and was saved.
    EXPECT_TRUE(eventually([&] { return !settings().state().onlinePage.slug.isEmpty(); }));
    EXPECT_EQ(checks.asked.last(), "publish the online page");
    const Json sent = standin::online::page(standIn.server(), kStandInShop);
    EXPECT_EQ(sent["page"]["tagline"], "Fresh every morning");
    EXPECT_TRUE(toastShows("Page published · 1 product"));

    const OnlinePageSettings saved = settings().state().onlinePage;
    EXPECT_EQ(saved.tagline, "Fresh every morning");
    // The app bar and the card show the address without its scheme, so the same prefix is cut off
    // here before comparing.
    const QString shown = saved.url().mid(QStringLiteral("https://").size());
    EXPECT_EQ(page->appBar()->subtitle(), shown);
    EXPECT_TRUE(shownTexts(page->pageCard()).contains(shown));
    EXPECT_TRUE(page->pageCard()->findChild<ZToggleRow*>("pageOpen"));
    EXPECT_TRUE(page->pageCard()->findChild<ZButton*>("pageUpdate"));
    screenshots(page, "online_orders_published");
}

// The page carries the shop's name and phone: without the name the card says so and leads to
// Shop details, and neither the set-up nor a publish goes ahead; with both, the set-up
// sheet shows them and the page goes up with them.
TEST_F(OnlineOrdersScreenTest, WithoutTheShopsNameThePageWaitsForIt) {
    addProduct("Idli", 30, QStringLiteral("a1"));
    update([](AppSettings& s) { s.profile.businessName.clear(); });
    OnlineOrdersScreen* page = open();
    auto* banner = page->pageCard()->findChild<ZBanner*>("shopDetailsMissing");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(shownTexts(banner).contains("Your shop's name is missing. Customers see it on the online page."));
    screenshots(page, "online_orders_no_shop_name");

    // The set-up button still responds without a name, but it opens a prompt that leads to Shop
    // details in place of the form.
    click(page->pageCard()->findChild<ZButton*>("pageSetUp"));
    ASSERT_TRUE(eventually([&] { return overlayTexts().contains("Add your shop's name first"); }));
    EXPECT_EQ(inOverlay<OnlinePageForm>(), nullptr);
    click(buttonLabelled(overlay(), "Open Shop details"));
    ASSERT_TRUE(eventually([&] { return topTitle() == "Shop details"; }));
    // Checked on the server's request log, since a publish that was sent and refused would leave
    // the settings looking the same.
    EXPECT_TRUE(standIn.server().requests("/api/v1/device/shop/publish").isEmpty());
    navigator->pop();
    settle();

    update([](AppSettings& s) { s.profile.businessName = QStringLiteral("Green Leaf"); });
    // The page stays open while the name is filled in, so the banner has to go by following the
    // settings.
    EXPECT_TRUE(eventually([&] { return !page->pageCard()->findChild<ZBanner*>("shopDetailsMissing"); }));
    click(page->pageCard()->findChild<ZButton*>("pageSetUp"));
    OnlinePageForm* f = form();
    ASSERT_TRUE(f);
    EXPECT_TRUE(overlayTexts().contains("Green Leaf · 9847012345"));
    type(f->field("slug"), "green-leaf");
    click(f->publishButton());
    EXPECT_TRUE(eventually([&] { return !settings().state().onlinePage.slug.isEmpty(); }));
    const Json sent = standin::online::page(standIn.server(), kStandInShop);
    EXPECT_EQ(sent["page"]["name"], "Green Leaf");
    EXPECT_EQ(sent["page"]["phone"], "9847012345");
}

// Works the form on its own, with no page or service behind it, so what is checked is its fields,
// its toggles and what edited() makes of them.
TEST_F(OnlineOrdersScreenTest, TheFormsRules) {
    OnlinePageSettings start;
    start.minOrder = 0;
    auto* f = new OnlinePageForm(start);
    show(f);
    // A minimum of 0 means none and shows as an empty field, not as "0".
    EXPECT_EQ(f->field("min")->text(), "");
    EXPECT_FALSE(f->field("note")->isVisibleTo(f));
    // An empty slug is previewed as "your-shop". The preview shows the text as typed, capitals
    // included; lowercasing happens in edited().
    EXPECT_TRUE(f->linkLine().endsWith("/s/your-shop"));
    type(f->field("slug"), "Corner");
    EXPECT_TRUE(f->linkLine().endsWith("/s/Corner"));

    // Pickup cannot go off while delivery is off.
    click(f->toggle("pickup"));
    // At least one of pickup and delivery has to stay on, so this click is turned back. The note
    // field goes with delivery and is shown only while that is on.
    EXPECT_TRUE(f->toggle("pickup")->value());
    click(f->toggle("delivery"));
    EXPECT_TRUE(f->field("note")->isVisibleTo(f));
    click(f->toggle("pickup"));
    EXPECT_FALSE(f->toggle("pickup")->value());
    // Delivery off turns pickup back on.
    click(f->toggle("delivery"));
    EXPECT_TRUE(f->toggle("pickup")->value());
    EXPECT_FALSE(f->field("note")->isVisibleTo(f));

    // Text that isn't a number reads as 0, that is no minimum, while " 150.5 " is trimmed and
    // keeps its fraction.
    type(f->field("min"), "abc");
    EXPECT_EQ(f->edited().minOrder, 0);
    type(f->field("min"), " 150.5 ");
    EXPECT_EQ(f->edited().minOrder, 150.5);
    type(f->field("slug"), "  Green-Leaf ");
    EXPECT_EQ(f->edited().slug, "green-leaf");

    OnlinePageSettings with;
    with.minOrder = 99.5;
    EXPECT_EQ(OnlinePageForm(with).field("min")->text(), "99.5");
}

// Settings follow the service and not the tap: a refused publish or switch leaves the slug and the
// open flag as they were. The slug is set before the page opens so that the card offers update and
// the switch instead of the set-up.
TEST_F(OnlineOrdersScreenTest, AFailedPublishOrSwitchKeepsTheSavedSettings) {
    update([](AppSettings& s) { s.onlinePage.slug = QStringLiteral("green-leaf"); });
    OnlineOrdersScreen* page = open();
    // The service refuses a shop it does not know.
    container->storage().saveString(QStringLiteral("tenant_id"), QString());
    click(page->pageCard()->findChild<ZButton*>("pageUpdate"));
    EXPECT_TRUE(eventually([&] { return !toastText().isEmpty(); }));
    EXPECT_EQ(settings().state().onlinePage.slug, "green-leaf");
    // The button has to leave its loading state after a failure, or the user could not try again.
    EXPECT_FALSE(page->pageCard()->findChild<ZButton*>("pageUpdate")->isLoading());

    auto* sw = page->pageCard()->findChild<ZToggleRow*>("pageOpen");
    ASSERT_TRUE(sw);
    EXPECT_TRUE(sw->value());
    click(sw);
    EXPECT_TRUE(eventually([&] { return !toastText().isEmpty(); }));
    settle();
    EXPECT_TRUE(settings().state().onlinePage.open);
    // The toggle is looked up again, so the check reads the one now on the card even if the card
    // was rebuilt.
    EXPECT_TRUE(page->pageCard()->findChild<ZToggleRow*>("pageOpen")->value());

    // With the shop known, the switch follows once the service took it.
    container->storage().saveString(QStringLiteral("tenant_id"), kStandInShop);
    click(page->pageCard()->findChild<ZToggleRow*>("pageOpen"));
    EXPECT_TRUE(eventually([&] { return !settings().state().onlinePage.open; }));
    settle();
    EXPECT_FALSE(page->pageCard()->findChild<ZToggleRow*>("pageOpen")->value());
    EXPECT_TRUE(shownTexts(page->pageCard()).contains("Closed for orders"));
}

// Takes one order from new through accepted, ready and done, then cancels another, checking the
// tab count, the badge and the cards along the way.
TEST_F(OnlineOrdersScreenTest, TabsCardsAndMovingAnOrderThroughToDone) {
    const QString a = place({{"customerName", "Ravi"}, {"customerPhone", "9847012345"}, {"items", Json::array({item("x", "Tea", 10, 2)})}, {"total", 20}});
    place({{"customerName", "Anu"}, {"items", Json::array({item("x", "Tea", 10, 1), item("y", "Vada", 15, 2)})}, {"total", 40}});
    place({{"customerName", "Joy"}, {"mode", "delivery"}, {"address", "MG Road"}, {"total", 5}});
    OnlineOrdersScreen* page = open();
    EXPECT_EQ(page->openTabText(), "Open · 3 new");
    EXPECT_EQ(page->orderCards().size(), 3);
    EXPECT_EQ(container->read(shopStatusProvider).newOnlineOrders(), 3);  // the More badge
    EXPECT_TRUE(shownTexts(card(page, a)).contains(a + " · Ravi"));
    // The count is of order lines, not quantities: two teas on one line read "1 item", and one tea
    // with two vadas reads "2 items". Joy's order is a delivery, so neither pattern matches it.
    EXPECT_TRUE(shownTexts(page).filter(QRegularExpression("^1 item · Pickup · ")).size() == 1);
    EXPECT_TRUE(shownTexts(page).filter(QRegularExpression("^2 items · Pickup · ")).size() == 1);
    screenshots(page, "online_orders_open");

    ASSERT_TRUE(openSheet(page, a));
    EXPECT_TRUE(inSheet("orderBill"));
    EXPECT_EQ(inSheet("orderMark")->label(), "Mark accepted");
    overlayShots("online_order_sheet");
    click(inSheet("orderMark"));
    EXPECT_TRUE(statusBecomes(a, OnlineStatus::accepted));
    EXPECT_TRUE(eventually([&] { return !overlay(); }));
    // An accepted order stays on the open tab but is no longer new, so 3 drops to 2 here and in
    // the badge.
    EXPECT_EQ(page->openTabText(), "Open · 2 new");
    EXPECT_EQ(container->read(shopStatusProvider).newOnlineOrders(), 2);
    ASSERT_TRUE(card(page, a)->findChild<ZPill*>());
    EXPECT_EQ(card(page, a)->findChild<ZPill*>()->accessibleText(), "Accepted");

    // The button names the next step from the order's current status, so the sheet is reopened for
    // each one.
    for (const auto& [label, next] : {std::pair{"Mark ready", OnlineStatus::ready}, {"Mark done", OnlineStatus::done}}) {
        ASSERT_TRUE(openSheet(page, a));
        EXPECT_EQ(inSheet("orderMark")->label(), label);
        click(inSheet("orderMark"));
        EXPECT_TRUE(statusBecomes(a, next));
        EXPECT_TRUE(eventually([&] { return !overlay(); }));
    }
    EXPECT_FALSE(card(page, a));  // off the open tab
    // The page changes its list on the chosen signal, so that is emitted by hand after the
    // selection is set.
    page->tabs()->setSelected(true);
    emit page->tabs()->chosen(true);
    settle();
    ASSERT_TRUE(card(page, a));
    ASSERT_TRUE(openSheet(page, a));
    EXPECT_EQ(inSheet<ZText>("orderClosed")->text(), "Done");
    escape();

    // Cancel goes at once, without a question.
    page->tabs()->setSelected(false);
    emit page->tabs()->chosen(false);
    settle();
    // Card names are "order-" plus the number; the prefix has six characters, so mid(6) leaves the
    // number.
    const QString joy = page->orderCards().last()->objectName().mid(6);
    ASSERT_TRUE(openSheet(page, joy));
    EXPECT_TRUE(inSheet<ZListRow>("orderCustomer"));
    click(inSheet("orderCancel"));
    EXPECT_TRUE(statusBecomes(joy, OnlineStatus::cancelled));
}

// The page opens with a good refresh and the shop id is blanked afterwards, so the banner comes
// from the later poll. The tabs still work under it, each with its own empty text.
TEST_F(OnlineOrdersScreenTest, EmptyTabsAndAFailedPoll) {
    OnlineOrdersScreen* page = open();
    EXPECT_TRUE(shownTexts(page).contains("No orders waiting"));
    screenshots(page, "online_orders_empty");
    container->storage().saveString(QStringLiteral("tenant_id"), QString());
    poll();
    ASSERT_TRUE(page->findChild<ZBanner*>("ordersError"));
    emit page->tabs()->chosen(true);
    settle();
    EXPECT_TRUE(shownTexts(page).contains("Nothing done in the last week"));
}

// Calling is offered for mobile numbers, while WhatsApp stays available for the landline too.
TEST_F(OnlineOrdersScreenTest, NoCallForANumberThatIsNoMobile) {
    const QString landline = place({{"customerName", "Office"}, {"customerPhone", "0484 2345678"}});
    const QString mobile = place({{"customerName", "Ravi"}, {"customerPhone", "+91 98470 12345"}});
    OnlineOrdersScreen* page = open();
    ASSERT_TRUE(openSheet(page, landline));
    EXPECT_FALSE(inSheet<ZIconButton>("orderCall"));
    EXPECT_TRUE(inSheet<ZIconButton>("orderWhatsApp"));
    escape();
    ASSERT_TRUE(openSheet(page, mobile));
    ASSERT_TRUE(inSheet<ZIconButton>("orderCall"));
    click(inSheet<ZIconButton>("orderCall"));
    ASSERT_FALSE(opener.opened.isEmpty());
    // The spaces are dropped and the country code is kept in the dialled number.
    EXPECT_EQ(opener.opened.last().toString(), "tel:+919847012345");
}

// Follows an order into the cart and out again. Starting the bill marks the order accepted; it
// becomes done when the checkout of that same cart is stored, and clearing the cart first breaks
// the link.
TEST_F(OnlineOrdersScreenTest, BillingWaitsForTheSavedBill) {
    addProduct("Masala Dosa", 60, QStringLiteral("d1"));
    addProduct("Old Vada", 15, QStringLiteral("v1"), std::nullopt, false);  // deleted since
    const qint64 p42 = addProduct("Tea", 12, std::nullopt);
    // The order's own prices add up to 2 x 55 + 15 + 10 = 135. The dosa now sells at 60, so the
    // cart will not match that total.
    const QString no = place({{"customerName", "Ravi"},
                              {"customerPhone", "9847012345"},
                              {"items", Json::array({item("d1", "Masala Dosa", 55, 2), item("v1", "Old Vada", 15, 1),
                                                     item(QStringLiteral("p%1").arg(p42), "Tea", 10, 1)})},
                              {"total", 135}});
    OnlineOrdersScreen* page = open();

    // A bill in progress comes first.
    cart().addOpenItem("Counter item", 5, 1);
    ASSERT_TRUE(openSheet(page, no));
    click(inSheet("orderBill"));
    EXPECT_TRUE(toastShows("Finish or clear the bill at New sale first"));
    // The refused order leaves the bill in progress untouched, with its one line.
    EXPECT_EQ(cart().state().lines.size(), 1);
    cart().clear();
    settle();

    // The sheet may still be open after the refusal; it is opened again only if it has gone.
    if (!overlay()) {
        ASSERT_TRUE(openSheet(page, no));
    }
    click(inSheet("orderBill"));
    EXPECT_TRUE(eventually([&] { return cart().state().lines.size() == 3; }));
    // The two are the inactive vada and the tea, whose "p" key matches no uid. Both become open
    // items, since there is no product to price them from.
    EXPECT_TRUE(toastShows("2 items are no longer in your products: added at the order price"));
    const QList<CartLine> lines = cart().state().lines;
    EXPECT_FALSE(lines[0].isOpenItem);
    EXPECT_EQ(lines[0].unitPrice, 60);  // priced as the product is now
    EXPECT_EQ(lines[0].qty, 2);
    EXPECT_TRUE(lines[1].isOpenItem);  // deleted product
    EXPECT_TRUE(lines[2].isOpenItem);  // "p42" finds no product by uid
    EXPECT_EQ(lines[2].unitPrice, 10);
    EXPECT_EQ(cart().state().note, "Online order " + no + " · Ravi 9847012345");
    EXPECT_TRUE(eventually([&] { return topTitle() == "New sale"; }));
    EXPECT_TRUE(statusBecomes(no, OnlineStatus::accepted));
    ASSERT_TRUE(container->read(onlineOrderBillingProvider).held());

    // Cleared, the cart forgets it: the order stays open to bill again.
    cart().clear();
    // Clearing drops the held order, so the unrelated sale that follows must not mark it done.
    EXPECT_FALSE(container->read(onlineOrderBillingProvider).held());
    cart().addOpenItem("x", 1, 1);
    awaitFuture(cart().checkout(PaymentMethod::cash, 1, 1, 0));
    settle();
    EXPECT_EQ(orderNo(no)->status, OnlineStatus::accepted);

    // Billed again and charged: done once the bill is stored.
    navigator->pop();
    settle();
    ASSERT_TRUE(openSheet(page, no));
    click(inSheet("orderBill"));
    EXPECT_TRUE(eventually([&] { return cart().state().lines.size() == 3; }));
    // A filled cart is not yet a bill, so the order is still only accepted here.
    EXPECT_EQ(orderNo(no)->status, OnlineStatus::accepted);
    // Read from the cart and not taken from the order's 135, because the dosa is charged at
    // today's price.
    const double total = cart().totals().total;
    awaitFuture(cart().checkout(PaymentMethod::cash, total, total, 0));
    EXPECT_TRUE(statusBecomes(no, OnlineStatus::done));
    // The status seen so far could be the controller's own; a fresh poll shows what the service
    // holds.
    poll();  // the stand-in agrees
    EXPECT_EQ(orderNo(no)->status, OnlineStatus::done);
}

// The table already has an open order, so the online one has to be merged into it without losing
// its line or its note.
TEST_F(OnlineOrdersScreenTest, ATableOrderMergesIntoItsTableAndSendsTheKot) {
    addProduct("Masala Dosa", 60, QStringLiteral("d1"));
    const std::optional<Product> dosa = awaitFuture(
        container->database().run([](Executor& ex) { return ProductRepository::byUid(ex, QStringLiteral("d1")); }));
    ASSERT_TRUE(dosa);
    TableOrder t4;
    t4.tableKey = QStringLiteral("t4");
    t4.label = QStringLiteral("Table 4");
    // One dosa is on the table already; the online order brings two more, which should raise this
    // line and not add another.
    t4.lines = {CartLine::fromProduct(*dosa, std::nullopt, 1, 5)};
    t4.note = QStringLiteral("window seat");
    awaitFuture(container->database().run([t4](Executor& ex) { TableRepository::save(ex, t4); }));
    // Table "4" in the order leads to the stored key "t4".
    const QString no = place({{"customerName", "Guest"},
                              {"mode", "table"},
                              {"table", "4"},
                              {"note", " less spicy "},
                              {"items", Json::array({item("d1", "Masala Dosa", 60, 2), item("zz", "Lime soda", 40, 1)})}});
    OnlineOrdersScreen* page = open();
    ASSERT_TRUE(openSheet(page, no));
    EXPECT_TRUE(inSheet("orderBill"));
    EXPECT_EQ(inSheet("orderBill")->label(), "Bill it now");
    ASSERT_TRUE(inSheet("orderToTable"));
    EXPECT_EQ(inSheet("orderToTable")->label(), "Add to Table 4 and send KOT");
    click(inSheet("orderToTable"));

    // No printer: the ticket is read out from the screen.
    ASSERT_TRUE(eventually([&] { return inOverlay<KotOnScreen>() != nullptr; }));
    // Read back from the database, so the check covers what was saved and not just what the screen
    // shows.
    const std::optional<TableOrder> stored =
        awaitFuture(container->database().run([](Executor& ex) { return TableRepository::byKey(ex, QStringLiteral("t4")); }));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->lines.size(), 2);
    // 1 on the table plus 2 ordered gives 3. The lime soda matches no product and goes in as an
    // open item on its own line.
    EXPECT_EQ(stored->lines[0].qty, 3);  // summed by key
    EXPECT_TRUE(stored->lines[1].isOpenItem);
    // The order's note is trimmed and joined after the table's own, so neither is lost.
    EXPECT_EQ(stored->note, "window seat · less spicy");
    EXPECT_TRUE(statusBecomes(no, OnlineStatus::accepted));
    click(inOverlay<KotOnScreen>()->toldButton());
    // The message comes after the on-screen ticket is confirmed, although the table and the
    // order's status were already updated.
    EXPECT_TRUE(toastShows("Added to Table 4"));
}

// The sale must not depend on the service: when the order can't be marked done, the bill is kept
// and the user gets a warning.
TEST_F(OnlineOrdersScreenTest, AFailedDoneIsAWarningAndTheBillStands) {
    const QString no = place({{"customerName", "Ravi"}, {"items", Json::array({item("zz", "Tea", 10, 1)})}});
    OnlineOrdersScreen* page = open();
    ASSERT_TRUE(openSheet(page, no));
    click(inSheet("orderBill"));
    EXPECT_TRUE(eventually([&] { return cart().state().lines.size() == 1; }));
    // Attached before checkout, because the warning can be emitted while checkout is still being
    // awaited.
    QSignalSpy warned(&container->read(onlineOrderBillingProvider), &OnlineOrderBilling::warning);
    // Blanked once the cart is filled, so the bill can still be stored locally while the service
    // refuses the status change.
    container->storage().saveString(QStringLiteral("tenant_id"), QString());
    const CheckoutResult result = awaitFuture(cart().checkout(PaymentMethod::cash, 10, 10, 0));
    EXPECT_TRUE(result.sale.id.has_value());
    // wait() notices only signals that arrive from now on; the second check covers a warning that
    // came during checkout.
    ASSERT_TRUE(warned.wait(kHungWaitMs) || !warned.isEmpty());
    // Only the start is compared, because the reason for the failure follows the colon.
    EXPECT_TRUE(warned.first().first().toString().startsWith("Bill saved. Order " + no + " is still open online: "));
}

// Polls before the hub is built, so both new orders are already counted. The tile is found by its
// badge of 2 and has to lead to the orders page.
TEST_F(OnlineOrdersScreenTest, TheMoreHubOpensItWithItsBadge) {
    place({{"customerName", "Ravi"}});
    place({{"customerName", "Anu"}});
    poll();
    auto* more = push(new MoreScreen(*container), 1400);
    EXPECT_TRUE(eventually([&] {
        for (ToolTile* t : more->findChildren<ToolTile*>())
            if (t->badge() == "2") return true;
        return false;
    }));
    for (ToolTile* t : more->findChildren<ToolTile*>())
        if (t->badge() == "2") click(t);
    EXPECT_TRUE(eventually([&] { return topTitle() == "Online orders"; }));
}

}  // namespace online_orders_screen_test
