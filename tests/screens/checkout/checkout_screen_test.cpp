/*
 * Takes the payment page from a filled cart to the stored bill through its own widgets: cash, UPI,
 * card and khata, refusals, discounts, customers and offers, and the edit of a saved bill.
 * Expected amounts are compared on the screen and, where a bill is saved, in the shop's tables.
 * The cart lives in the container and not in the page, so it can be filled before or after the
 * page opens, and it outlives the window. Tests that loop over cases therefore need an empty cart
 * at the start of each one.
 */
#include "checkout_fixture.h"

#include "data/repositories/sales_repository.h"
#include "screens/checkout/confirm_bill.h"
#include "screens/customers/customer_sheets.h"
#include "screens/billing/code_match_sheets.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_stat.h"
#include "ui/feedback/z_prompt.h"
#include "utils/z_format.h"

#include <QListView>

namespace {

// Rice at ₹120 (barcode 8901000000011) and dal at ₹95.
class CheckoutRoad : public CheckoutUi {
protected:
    Product rice, dal;
    // The base SetUp has to run first, as product() writes into the shop it creates.
    void SetUp() override {
        CheckoutUi::SetUp();
        rice = product(QStringLiteral("Rice 1 kg"), 120, QStringLiteral("8901000000011"));
        dal = product(QStringLiteral("Toor dal"), 95);
    }
    // The headline figure on show (a replaced one lingers hidden until deleted).
    static ZHeroMetric* hero(QWidget* page) {
        for (ZHeroMetric* h : page->findChildren<ZHeroMetric*>(QStringLiteral("checkoutHero")))
            if (h->isVisibleTo(page)) return h;
        return nullptr;
    }
    // A bill of ₹347.50: 2 × rice and an open item of ₹107.50.
    void bill34750() {
        // 2 × 120 + 107.50 = 347.50. The lines are added to whatever the cart holds, so the sum is
        // right only if it was empty.
        cart().addProduct(rice, 2);
        cart().addOpenItem(QStringLiteral("Loose sugar"), 107.5, 1, 0);
    }
};

}  // namespace

// Two bills in one shop: the first paid in cash with change, the second paid short and put on
// khata. The second builds on the first, which must have left the cart empty.
TEST_F(CheckoutRoad, ScanPayAndStartAgain) {
    // Written before the sale, as the check on sync_ops further down expects the save to have
    // queued one sale.add.
    shop->sync([](Executor& ex) {
        ex.execute(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES ('sync_enabled', '1'), ('sync_device', 'till-1')"));
    });
    settings([](AppSettings& s) { s.confirmBeforeSave = true; });
    // Opened on an empty cart, so the figures checked below also show that the page follows the
    // cart while it is open.
    CheckoutScreen* page = openCheckout();
    // What the counter does before F12: a scanned code through the one matcher, a tile.
    const CodeMatch match = awaitFuture(matchBarcode(navigator.get(), container(), QStringLiteral("8901000000011")));
    ASSERT_TRUE(match.product);
    cart().addProduct(*match.product);
    cart().addProduct(dal);
    cart().addProduct(dal);
    ASSERT_NE(page, nullptr);
    // One rice and two dal: 120 + 2 × 95 = 310.
    EXPECT_EQ(page->figures().collect, 310);

    type(QStringLiteral("cashField"), QStringLiteral("500"));
    EXPECT_EQ(find<ZDetailRow>(page, QStringLiteral("changeDetail")) != nullptr, true);
    enter(QStringLiteral("cashField"));
    // The sheet takes the keyboard once it is up: Enter saves.
    ASSERT_TRUE(spinUntil(
        [&] {
            // Waiting for the sheet alone would not do. The next key goes to whichever widget has
            // the focus, and until that is inside the sheet it could still be the page's cash
            // field. With no focus at all isAncestorOf gives false and the wait goes on.
            ConfirmBill* sheet = overlay() ? overlay()->findChild<ConfirmBill*>() : nullptr;
            return sheet && sheet->isAncestorOf(QApplication::focusWidget());
        }));
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Save this bill?"))) << overlayText().toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    SaleCompleteScreen* done = waitForComplete();
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(textOf(QStringLiteral("saleHeadline")), "Bill saved");
    EXPECT_EQ(textOf(QStringLiteral("saleLine")), "INV-0001 · ₹310.00 · Cash");

    EXPECT_EQ(count(QStringLiteral("sales")), 1);
    // paid_amount is what the bill took, ₹310, while cash_amount is the ₹500 handed over; the
    // difference is the ₹190 of change.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT paid_amount FROM sales")), 310);
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT cash_amount FROM sales")), 500);
    EXPECT_EQ(text(QStringLiteral("SELECT payment_method FROM sales")), "cash");
    // The dal was added twice but is one line of quantity 2, so a single row takes 2 from the
    // stock. Two rows of 1 would fail here, as the query reads the first row's value.
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT stock_delta FROM sale_items WHERE name = 'Rice 1 kg'")), -1);
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT stock_delta FROM sale_items WHERE name = 'Toor dal'")), -2);
    EXPECT_EQ(count(QStringLiteral("credit_entries")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_ops WHERE type = 'sale.add'")).toInt(), 1);
    EXPECT_EQ(whatsapp.size(), 1);

    ASSERT_TRUE(click(buttonLabelled(done, QStringLiteral("New sale"))));
    ASSERT_TRUE(spinUntil([&] { return navigator->depth() == 1; }));
    EXPECT_EQ(navigator->top()->objectName(), "newSaleStandIn");
    EXPECT_TRUE(cart().state().isEmpty());

    // Short cash with a customer: the rest goes on khata after one question.
    bill34750();
    cart().setCustomer(customer());
    openCheckout();
    type(QStringLiteral("cashField"), QStringLiteral("300"));
    enter(QStringLiteral("cashField"));
    ASSERT_TRUE(spinUntil([&] { return overlayText().contains(QStringLiteral("Put ₹47.50 on khata?")); }));
    EXPECT_TRUE(overlayText().contains(QStringLiteral("Kavya paid ₹300.00 of ₹347.50.")));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Yes, khata")));
    ASSERT_NE(waitForComplete(), nullptr);  // no confirm sheet after the question
    // The first bill is still in the table, so the newest row is picked by id. credit_entries
    // needs no such filter: the first bill was paid in full and left it empty, as checked above.
    EXPECT_EQ(text(QStringLiteral("SELECT payment_method FROM sales ORDER BY id DESC LIMIT 1")), "credit");
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT paid_amount FROM sales ORDER BY id DESC LIMIT 1")), 300);
    EXPECT_EQ(text(QStringLiteral("SELECT type FROM credit_entries")), "credit");
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT amount FROM credit_entries")), 47.5);
    EXPECT_TRUE(textOf(QStringLiteral("saleLine")).endsWith(QStringLiteral("Khata")));
}

// Each row is a bill of ₹347.50 taken through the page in a narrow window. A row with a refusal
// must leave the page open and the number of sales unchanged; the others must reach the
// sale-complete page and store the method and amounts given.
TEST_F(CheckoutRoad, EachPaymentIsSavedAsSetUpAndRefusalsWriteNothing) {
    using M = PaymentMethod;
    struct Case {
        const char* what;
        M method;
        bool withCustomer;
        QString cash;
        bool partPay;
        QString paidNow;
        QString refusal;  // empty: saved
        // The method as the table stores it, next to the one chosen on the page. Refused rows
        // leave it and the amounts at their defaults, since those are not compared for them.
        QString method_ = {};
        double paid = 0, cashAmount = 0, upi = 0;
    };
    // Cash left empty counts as the exact amount, 347.50. Card money shows in paid_amount alone,
    // with cash and UPI at 0. The ₹2000 typed on a khata bill is cut to the 347.50 it comes to,
    // and the method stays credit although nothing is left to pay.
    const Case cases[] = {
        {"khata without a customer", M::credit, false, "", false, "", "Choose a customer to put this bill on khata"},
        {"short cash without a customer", M::cash, false, "300", false, "",
         "Received amount is less than the total. Choose a customer to use khata."},
        {"UPI", M::upi, false, "", false, "", "", "upi", 347.5, 0, 347.5},
        {"card", M::card, false, "", false, "", "", "card", 347.5, 0, 0},
        {"cash left empty", M::cash, false, "", false, "", "", "cash", 347.5, 347.5, 0},
        {"khata, part paid beyond the bill", M::credit, true, "", true, "2000", "", "credit", 347.5, 347.5, 0},
        {"khata, part paid", M::credit, true, "", true, "100", "", "credit", 100, 100, 0},
    };
    // Number of bills that should be in the table so far. It is compared after a refusal too, so a
    // refused bill that was written all the same is caught.
    qint64 saved = 0;
    for (const Case& c : cases) {
        bill34750();
        if (c.withCustomer) cart().setCustomer(customer());
        CheckoutScreen* page = openCheckout(420);
        ASSERT_NE(page, nullptr);
        auto* chips = find<ZFilterChips>(page, QStringLiteral("methodChips"));
        ASSERT_NE(chips, nullptr);
        // The signal is emitted in place of a click on the chip and carries the payment method as
        // an int.
        emit chips->chosen(int(c.method));
        if (c.partPay) {
            ASSERT_TRUE(click(find<ZToggleRow>(page, QStringLiteral("partPay"))));
            type(QStringLiteral("paidNowField"), c.paidNow);
        }
        if (!c.cash.isEmpty()) type(QStringLiteral("cashField"), c.cash);
        ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
        if (!c.refusal.isEmpty()) {
            // Read straight after the click with no wait, so the refusal has to be on show as soon
            // as the click is handled.
            EXPECT_EQ(toastText(), c.refusal) << c.what;
            EXPECT_EQ(count(QStringLiteral("sales")), saved) << c.what;
            EXPECT_EQ(navigator->top(), page) << c.what;
            // The refused bill would otherwise still be in the cart, and the next case would come
            // to 2 × 347.50 = ₹695.00.
            cart().clear();
            continue;
        }
        ASSERT_NE(waitForComplete(), nullptr) << c.what;
        ++saved;
        const QString last = QStringLiteral(" FROM sales ORDER BY id DESC LIMIT 1");
        EXPECT_EQ(count(QStringLiteral("sales")), saved) << c.what;
        EXPECT_EQ(text(QStringLiteral("SELECT payment_method") + last), c.method_) << c.what;
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT paid_amount") + last), c.paid) << c.what;
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT cash_amount") + last), c.cashAmount) << c.what;
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT upi_amount") + last), c.upi) << c.what;
    }
}

// Storing the bill and removing the table's order can come apart. When the removal fails, the bill
// must stay, and stay single, the cart must be emptied so that the same goods are not billed
// again, and the sale-complete page must carry the warning.
TEST_F(CheckoutRoad, AFailureAfterTheBillIsStoredKeepsOneBillAndSaysSo) {
    // The table's open order cannot be removed once the bill is stored.
    shop->sync([](Executor& ex) {
        // The order has to be there: a SQLite trigger runs for each row deleted, so with no
        // matching row the delete would pass and nothing would fail.
        ex.insert(QStringLiteral("table_orders"),
                  Row{{"table_key", QStringLiteral("t4")}, {"label", QStringLiteral("Table 4")}, {"lines", QStringLiteral("{}")},
                      {"created_at", QStringLiteral("2025-01-05T09:00:00.000")},
                      {"updated_at", QStringLiteral("2025-01-05T09:00:00.000")}});
        // RAISE(ABORT) makes the delete fail with an error and undoes that statement, for
        // whichever order is being removed.
        ex.execute(QStringLiteral("CREATE TRIGGER keep_orders BEFORE DELETE ON table_orders "
                                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"));
    });
    // The key is that of the row inserted above, which ties this bill to the order that cannot be
    // deleted.
    cart().openTable(QStringLiteral("t4"), QStringLiteral("Table 4"), {CartLine::fromProduct(dal, std::nullopt, 2)});
    CheckoutScreen* page = openCheckout();
    ASSERT_NE(page, nullptr);
    // Two Enters at once: one save.
    ZTextField* cash = field(QStringLiteral("cashField"));
    cash->lineEdit()->setFocus();
    QTest::keyClick(cash->lineEdit(), Qt::Key_Return);
    QTest::keyClick(cash->lineEdit(), Qt::Key_Return);
    // A third request that does not come through the cash field. Together with the two Enters it
    // may leave one row in sales.
    page->complete();
    SaleCompleteScreen* done = waitForComplete();
    ASSERT_NE(done, nullptr) << toastText().toStdString() << " bills: " << count(QStringLiteral("sales"));
    EXPECT_EQ(count(QStringLiteral("sales")), 1);
    EXPECT_TRUE(cart().state().isEmpty());
    auto* warning = find<ZBanner>(done, QStringLiteral("saleWarning"));
    ASSERT_NE(warning, nullptr);
    QStringList texts;
    // The texts are joined first, so the check does not depend on how the banner divides its
    // sentence among widgets. Only the opening words are compared; the reason that follows is left
    // open.
    for (ZText* t : warning->findChildren<ZText*>()) texts << t->text();
    EXPECT_TRUE(texts.join(' ').startsWith(QStringLiteral("Bill saved, but "))) << texts.join(' ').toStdString();
}

// Text goes in key by key, so the fields judge every state in between, as they would at the
// counter. The discount typed first stays on the bill and sets the amount the quick cash button is
// for.
TEST_F(CheckoutRoad, TheFieldsKeepOnlyAmounts) {
    bill34750();
    CheckoutScreen* page = openCheckout();
    ASSERT_NE(page, nullptr);
    type(QStringLiteral("discountField"), QStringLiteral("12.345"));
    // The third decimal is refused while the rest stays. The cart follows the field, so ₹347.50 −
    // ₹12.34 = ₹335.16 is left to pay.
    EXPECT_EQ(field(QStringLiteral("discountField"))->text(), "12.34");
    EXPECT_DOUBLE_EQ(cart().state().discount, 12.34);
    type(QStringLiteral("cashField"), QStringLiteral("12a"));
    // The 12 does not stay behind when a letter follows it: the field is expected to be empty, and
    // with no cash entered there is no change to show.
    EXPECT_EQ(field(QStringLiteral("cashField"))->text(), "");
    EXPECT_FALSE(visible(page, QStringLiteral("changeDetail")));
    ASSERT_TRUE(click(buttonLabelled(page, QStringLiteral("₹500"))));  // quick cash for ₹335.16
    EXPECT_EQ(field(QStringLiteral("cashField"))->text(), "500");
    // 500 − 335.16 leaves ₹164.84 to hand back, so the row is there now.
    EXPECT_TRUE(visible(page, QStringLiteral("changeDetail")));

    // Percent: the field and the discount clear, the choice is kept for the next checkout.
    auto* unit = find<ZSegmented>(page, QStringLiteral("discountUnit"));
    emit unit->chosen(true);
    EXPECT_EQ(field(QStringLiteral("discountField"))->text(), "");
    EXPECT_DOUBLE_EQ(cart().state().discountAmount(), 0);
    EXPECT_EQ(container().storage().getBool(QStringLiteral("discount_in_percent")), true);
    type(QStringLiteral("discountField"), QStringLiteral("100.5"));
    // A percentage ends at 100. The point after 100 is still taken, but the 5 would make it 100.5
    // and is refused.
    EXPECT_EQ(field(QStringLiteral("discountField"))->text(), "100.");
    // Three presses take "100." to "100", "10" and "1".
    QTest::keyClick(field(QStringLiteral("discountField"))->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(field(QStringLiteral("discountField"))->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(field(QStringLiteral("discountField"))->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(field(QStringLiteral("discountField"))->text(), "1");
    // 1% of 347.50 is 3.475, which becomes 3.48 in the cart and in the caption alike.
    EXPECT_DOUBLE_EQ(cart().state().discountAmount(), 3.48);  // 1 % of ₹347.50
    EXPECT_EQ(textOf(QStringLiteral("percentCaption")), "1% of ₹347.50 = ₹3.48 off");

    // With the old page gone and the discount back at 0, the label on the new page shows that the
    // stored choice of unit was read.
    navigator.reset();
    cart().setDiscount(0);
    openCheckout();
    EXPECT_EQ(field(QStringLiteral("discountField"))->label(), "Discount (%)");
}

// The earlier bill is written through SalesRepository, without the payment page: ₹500 in all, ₹200
// paid in cash, ₹300 on khata. Its sums are set by hand and have to agree, as nothing in this test
// works them out.
TEST_F(CheckoutRoad, AnEditedKhataBillOpensWithWhatWasPaidAtTheCounter) {
    const Customer kavya = customer();
    Sale bill;
    bill.customerId = kavya.id;
    bill.customerName = kavya.name;
    bill.paymentMethod = PaymentMethod::credit;
    SaleItem item;
    item.productId = rice.id;
    item.name = rice.name;
    // The bill's own price, not the ₹120 that rice is sold at now. An edit has to keep it: at 120
    // the bill would be ₹240 and the figures below would not hold.
    item.unitPrice = 250;
    item.qty = 2;
    item.lineTotal = 500;
    bill.items << item;
    bill.subtotal = 500;
    bill.taxableAmount = 500;
    bill.total = 500;
    bill.paidAmount = 200;
    bill.cashAmount = 200;
    const Sale stored = shop->sync([&](Executor& ex) { return SalesRepository::create(ex, bill, QStringLiteral("INV-")); });
    awaitFuture(cart().startEdit(stored));
    CheckoutScreen* page = openCheckout();
    // What was paid is "Paid before", not typed again as paid now: it would count twice.
    ASSERT_TRUE(spinUntil([&] { return page->figures().before.paid == 200; }));
    // 500 − 200 = 300 is still open. The figure shows it as the amount to collect even though the
    // button offers to save the bill on khata.
    EXPECT_DOUBLE_EQ(page->figures().collect, 300);
    ASSERT_NE(hero(page), nullptr);
    EXPECT_EQ(hero(page)->caption(), "bill ₹500.00 · Paid before ₹200.00");
    EXPECT_FALSE(find<ZToggleRow>(page, QStringLiteral("partPay"))->value());
    EXPECT_TRUE(field(QStringLiteral("paidNowField"))->text().isEmpty());
    EXPECT_EQ(page->figures().method, PaymentMethod::credit);
    EXPECT_EQ(find<ZButton>(page, QStringLiteral("completeButton"))->label(), "Save changes on khata");
}

// One page stays open while the bill goes from no customer to a wholesale one, back to none, and
// then to a new one. The steps build on each other: the discount from the offer is still on the
// bill when the customer is cleared.
TEST_F(CheckoutRoad, CustomerOfferAndPoints) {
    settings([](AppSettings& s) {
        s.askCustomerOnSale = true;
        Offer festive;
        festive.id = QStringLiteral("o1");
        festive.name = QStringLiteral("Festive");
        festive.v = 10;
        s.loyalty.offers << festive;
    });
    shop->sync([](Executor& ex) {
        ex.insert(QStringLiteral("customers"), Row{{"name", QStringLiteral("Ravi Traders")},
                                                   {"phone", QStringLiteral("9847000001")},
                                                   {"price_list", QStringLiteral("wholesale")},
                                                   {"created_at", QStringLiteral("2025-01-05T09:00:00.000")}});
    });
    // The wholesale rate is set on the copy given to the cart; the stored product has none. Two
    // pieces come to 2 × 120 = 240 at retail and 2 × 100 = 200 at wholesale.
    Product bulk = rice;
    bulk.wholesalePrice = 100;
    cart().addProduct(bulk, 2);
    CheckoutScreen* page = openCheckout();
    ASSERT_NE(page, nullptr);

    // The picker opens by itself; a search finds the wholesale customer.
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<CustomerPicker*>(); }));
    CustomerPicker* picker = overlay()->findChild<CustomerPicker*>();
    picker->searchField()->lineEdit()->setFocus();
    QTest::keyClicks(picker->searchField()->lineEdit(), QStringLiteral("ravi"));
    // The shop has a single customer, so a list of one row proves nothing about the search. The
    // query on show tells that the rows are the answer to "ravi".
    ASSERT_TRUE(spinUntil([&] { return picker->shownQuery() == "ravi" && picker->shownRows().size() == 1; }));
    EXPECT_EQ(picker->shownRows().first().customer.name, "Ravi Traders");
    QListView* list = picker->listView();
    // The rows of a QListView are drawn from the model and are not widgets, so the click goes to
    // the viewport, in the middle of the first row's rectangle.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(spinUntil([&] { return cart().state().customer.has_value(); }));
    EXPECT_EQ(toastText(), "Ravi Traders buys at wholesale rates — prices updated");
    EXPECT_DOUBLE_EQ(cart().totals().total, 200);
    EXPECT_TRUE(visible(page, QStringLiteral("pointsRow")));
    EXPECT_EQ(find<ZToggleRow>(page, QStringLiteral("pointsRow"))->spec().subtitle, "No points yet · this bill earns 2");

    // The offer, judged on the bill before discounts, fills the rupee field and goes.
    ZButton* offer = find<ZButton>(page, QStringLiteral("offerButton"));
    // ₹20 is a tenth of the ₹200 at wholesale rates. The sign in the label is the minus sign
    // U+2212, which does not compare equal to a hyphen.
    EXPECT_EQ(offer->label(), "Offer: Festive · \u2212₹20.00");
    ASSERT_TRUE(click(offer));
    EXPECT_EQ(field(QStringLiteral("discountField"))->text(), "20");
    EXPECT_DOUBLE_EQ(cart().state().discount, 20);
    EXPECT_FALSE(offer->isVisibleTo(page));

    // Clearing the customer goes back to retail rates.
    ASSERT_TRUE(click(find<QWidget>(page, QStringLiteral("clearCustomer"))));
    EXPECT_EQ(toastText(), "Back to retail rates — prices updated");
    // 2 × 120 − 20 = 220. The discount stays the rupee amount that the offer filled in; a tenth of
    // the new ₹240 would be 24 and give 216.
    EXPECT_DOUBLE_EQ(cart().totals().total, 220);

    // A new customer added from the picker is saved and put on the bill.
    QWidget* row = nullptr;
    // Rows that were replaced can still be among the page's children, so a shown one is taken. If
    // there is none, row stays null and click() returns false.
    for (ZListRow* r : page->findChildren<ZListRow*>(QStringLiteral("customerRow")))
        if (r->isVisibleTo(page)) row = r;
    ASSERT_TRUE(click(row));
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<CustomerPicker*>(); }));
    ASSERT_TRUE(click(overlay()->findChild<CustomerPicker*>()->addButton()));
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<PartyForm*>(); }));
    PartyForm* form = overlay()->findChild<PartyForm*>();
    form->nameField()->lineEdit()->setFocus();
    QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral("Meena"));
    QTest::keyClicks(form->phoneField()->lineEdit(), QStringLiteral("98470a12345"));  // digits only
    form->save();
    ASSERT_TRUE(spinUntil([&] { return cart().state().customer && cart().state().customer->name == QStringLiteral("Meena"); }));
    EXPECT_EQ(text(QStringLiteral("SELECT phone FROM customers WHERE name = 'Meena'")), "9847012345");
    // With an id the customer on the bill is the stored one, not just a name typed into the form.
    EXPECT_TRUE(cart().state().customer->id.has_value());
}

// The customer row is built again whenever the customer changes; the keyboard stays on
// it, whether the change comes while the row has the focus or while the picker is up.
TEST_F(CheckoutRoad, TheKeyboardStaysOnTheCustomerRowBuiltAgain) {
    // Otherwise the picker could open along with the page and take the focus that the first half
    // of the test is about.
    settings([](AppSettings& s) { s.askCustomerOnSale = false; });
    shop->sync([](Executor& ex) {
        ex.insert(QStringLiteral("customers"), Row{{"name", QStringLiteral("Kavya Nair")},
                                                   {"phone", QStringLiteral("9847012345")},
                                                   {"created_at", QStringLiteral("2025-01-05T09:00:00.000")}});
    });
    cart().addProduct(rice);
    CheckoutScreen* page = openCheckout();
    ASSERT_NE(page, nullptr);
    // Searched again at every use, as a change of customer puts a new row in place and a kept
    // pointer would lead to the old one.
    const auto shownRow = [&]() -> QWidget* {
        for (ZListRow* r : page->findChildren<ZListRow*>(QStringLiteral("customerRow")))
            if (r->isVisible()) return r;
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return shownRow() != nullptr; }));
    shownRow()->setFocus(Qt::TabFocusReason);

    // Changed under the focus: the new row takes it.
    Customer walkIn;
    // Not stored and without an id. The title is enough to recognise the row built for this
    // customer.
    walkIn.name = QStringLiteral("Walk-in Ravi");
    cart().setCustomer(walkIn);
    // The old row can still be on show just after the cart has changed, so the wait is for the new
    // title. Only then does comparing the focus with the shown row say anything about the new one.
    ASSERT_TRUE(spinUntil([&] { return shownRow() && static_cast<ZListRow*>(shownRow())->spec().title == walkIn.name; }));
    EXPECT_EQ(QApplication::focusWidget(), shownRow());

    // Changed while the picker is up: closing it gives the focus to the row that replaced
    // the one it was opened from, never to the hidden one on its way out.
    QTest::keyClick(shownRow(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<CustomerPicker*>(); }));
    CustomerPicker* picker = overlay()->findChild<CustomerPicker*>();
    // Replaces the row beneath the open picker, so the one it was opened from is no longer the one
    // on show when it closes.
    cart().setCustomer(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !picker->shownRows().isEmpty(); }));
    // Enter in the search field takes the first row, and Kavya Nair is the one customer stored.
    QTest::keyClick(picker->searchField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !overlay() && cart().state().customer && cart().state().customer->name == "Kavya Nair"; }));
    ASSERT_TRUE(spinUntil([&] { return shownRow() && static_cast<ZListRow*>(shownRow())->spec().title == "Kavya Nair"; }));
    // Carries out the deletions still queued by deleteLater(), so the check runs with the old rows
    // gone. Focus left on one of them would be lost at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QApplication::focusWidget(), shownRow());
}

// An edit shows what the earlier version took at the counter, collects only the difference
// (or gives it back), and saves what the two payments make together.
TEST_F(CheckoutRoad, AnEditCollectsOrGivesBackTheDifferenceAndSavesBothPayments) {
    using M = PaymentMethod;
    enum class Change { up, equal, down, wayDown };
    // Each row saves a bill for the ₹301 thali, opens it for editing, changes it and saves it
    // again. The label, value and button are compared on the page before the second save; the
    // method and amounts come from the tables after it. onKhata is the sum of the new bill's
    // credit entries.
    struct Case {
        const char* what;
        M method;  // of the saved bill, paid in full unless paidBefore says less
        double paidBefore;
        Change change;  // ₹301 to ₹411, ₹301, ₹200 or ₹50
        std::optional<M> chosen;
        const char* heroLabel;
        const char* heroValue;
        const char* button;
        const char* savedMethod;
        double paid, cash, upi, onKhata;
    };
    // With the rest by UPI, 411 − 301 = 110 joins the 301 in cash and the bill becomes mixed.
    // Khata raised to 411 with 100 paid leaves 311 owing. Khata lowered to 50 is less than the 100
    // paid, so 50 goes back and the bill is stored as cash, paid in full, with nothing on khata.
    const Case cases[] = {
        {"cash, up", M::cash, 301, Change::up, {}, "Amount to collect", "₹110.00", "Save changes · ₹110.00", "cash", 411,
         411, 0, 0},
        {"cash, up, the rest by UPI", M::cash, 301, Change::up, M::upi, "Amount to collect", "₹110.00",
         "Save changes · ₹110.00", "mixed", 411, 301, 110, 0},
        {"cash, equal", M::cash, 301, Change::equal, {}, "Amount to collect", "₹0.00", "Save changes", "cash", 301, 301, 0,
         0},
        {"cash, down", M::cash, 301, Change::down, {}, "To give back", "₹101.00", "Give back ₹101.00 · Save changes",
         "cash", 200, 200, 0, 0},
        {"UPI, up", M::upi, 301, Change::up, {}, "Amount to collect", "₹110.00", "Save changes · ₹110.00", "upi", 411, 0,
         411, 0},
        {"UPI, equal", M::upi, 301, Change::equal, {}, "Amount to collect", "₹0.00", "Save changes", "upi", 301, 0, 301, 0},
        {"UPI, down, given back by UPI", M::upi, 301, Change::down, {}, "To give back", "₹101.00",
         "Give back ₹101.00 · Save changes", "upi", 200, 0, 200, 0},
        {"part-paid khata, up", M::credit, 100, Change::up, {}, "Amount to collect", "₹311.00", "Save changes on khata",
         "credit", 100, 100, 0, 311},
        {"part-paid khata, equal", M::credit, 100, Change::equal, {}, "Amount to collect", "₹201.00",
         "Save changes on khata", "credit", 100, 100, 0, 201},
        {"part-paid khata, down", M::credit, 100, Change::down, {}, "Amount to collect", "₹100.00",
         "Save changes on khata", "credit", 100, 100, 0, 100},
        {"part-paid khata, down below what was paid", M::credit, 100, Change::wayDown, {}, "To give back", "₹50.00",
         "Give back ₹50.00 · Save changes", "cash", 50, 50, 0, 0},
    };
    const Customer kavya = customer();
    const Product thali = product(QStringLiteral("Thali"), 301);
    const Product juice = product(QStringLiteral("Juice"), 110);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cart().addProduct(thali);
        cart().setCustomer(kavya);
        // What is paid on a khata bill counts as cash: those cases start with 100 in cash, 0 by
        // UPI and 201 owing.
        const double cashBefore = c.method == M::cash || c.method == M::credit ? c.paidBefore : 0;
        const double upiBefore = c.method == M::upi ? c.paidBefore : 0;
        // The first version is saved through the cart, without the page. It is awaited because the
        // edit needs the stored sale with its id.
        const Sale old = awaitFuture(cart().checkout(c.method, cashBefore, c.paidBefore, upiBefore)).sale;
        ASSERT_TRUE(old.id);

        awaitFuture(cart().startEdit(old));
        if (c.change == Change::up) cart().addProduct(juice);
        // The cart addresses a product's line as p followed by the product's id. Changing the
        // price of that one line sets the whole bill, to 200 or to 50.
        if (c.change == Change::down || c.change == Change::wayDown)
            cart().setPrice(QStringLiteral("p%1").arg(*thali.id), c.change == Change::down ? 200 : 50);
        CheckoutScreen* page = openCheckout();
        ASSERT_NE(page, nullptr);
        // Looks for the figure on show at each use, as the page can put a new one in place of the
        // old when its figures change.
        const auto shown = [&] { return hero(page); };
        const QString caption = QStringLiteral("bill %1 · Paid before %2")
                                    .arg(ZFormat::money(cart().totals().total), ZFormat::money(c.paidBefore));
        // The caption holds the edited total and the earlier payment, so a match means that the
        // page has read both. Label and amount are compared only after that.
        ASSERT_TRUE(spinUntil([&] { return shown() && shown()->caption() == caption; }))
            << (shown() ? shown()->caption().toStdString() : std::string("no hero"));
        // Rows without a chosen method leave the page on the one it opened the edit with.
        if (c.chosen) emit find<ZFilterChips>(page, QStringLiteral("methodChips"))->chosen(int(*c.chosen));
        ASSERT_TRUE(spinUntil([&] { return shown() && shown()->figureText() == QString::fromUtf8(c.heroValue); }))
            << shown()->figureText().toStdString();
        EXPECT_EQ(shown()->label(), QString::fromUtf8(c.heroLabel));
        auto* complete = find<ZButton>(page, QStringLiteral("completeButton"));
        EXPECT_EQ(complete->label(), QString::fromUtf8(c.button));
        // The earlier payment must not appear as cash received now, or it would be counted again.
        EXPECT_TRUE(field(QStringLiteral("cashField"))->text().isEmpty());
        // The first and the fourth row, cash up and cash down, are recognised by their place in
        // the table; this works because c is a reference into it. A row inserted before them would
        // move the pictures and the confirm sheet to other cases, while the sheet's expected texts
        // are written for cash down.
        if (&c == &cases[0] || &c == &cases[3]) {
            screenshots(&c == &cases[0] ? QStringLiteral("checkout_edit_collect") : QStringLiteral("checkout_edit_give_back"));
            // The screenshots changed the width and the theme, so the figure is looked up and
            // compared once more.
            ASSERT_NE(shown(), nullptr);
            EXPECT_EQ(shown()->caption(), caption);
        }

        // The confirm sheet, where it is on, says the same.
        const bool confirmFirst = &c == &cases[3];
        if (confirmFirst) settings([](AppSettings& s) { s.confirmBeforeSave = true; });
        ASSERT_TRUE(click(complete));
        if (confirmFirst) {
            ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<ConfirmBill*>(); }));
            QStringList rows;
            for (ZDetailRow* r : overlay()->findChildren<ZDetailRow*>()) rows << r->label() + QLatin1Char(' ') + r->value();
            // The bill went from 301, all paid, to 200, so 101 goes back in cash.
            for (const char* row : {"Total ₹200.00", "Paid before ₹301.00", "Give back (Cash) ₹101.00"})
                EXPECT_TRUE(rows.contains(QString::fromUtf8(row))) << row << "\n" << rows.join('\n').toStdString();
            // Money only goes out in this case, so the sheet may not list a new payment.
            EXPECT_FALSE(rows.join(QLatin1Char('\n')).contains(QStringLiteral("Paid by")));
            ASSERT_TRUE(clickInOverlay(QStringLiteral("Save bill")));
            // Off again, because the cases after this one expect the click on Complete to save at
            // once.
            settings([](AppSettings& s) { s.confirmBeforeSave = false; });
        }
        ASSERT_NE(waitForComplete(), nullptr);
        // Void rows are passed over, so the query reads the newest bill that still stands.
        const QString last = QStringLiteral(" FROM sales WHERE status != 'void' ORDER BY id DESC LIMIT 1");
        EXPECT_EQ(text(QStringLiteral("SELECT payment_method") + last), QString::fromUtf8(c.savedMethod));
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT paid_amount") + last), c.paid);
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT cash_amount") + last), c.cash);
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT upi_amount") + last), c.upi);
        // Limited to this bill's own entries, since the same customer gathers khata from several
        // cases. COALESCE turns the empty sum of a fully paid bill into 0, where SQL would give
        // null.
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT COALESCE(SUM(amount), 0) FROM credit_entries WHERE type = 'credit' "
                                             "AND sale_id = (SELECT id") + last + QLatin1Char(')')),
                         c.onKhata);
        // The window goes before the cart is emptied, and the next case begins with a new page and
        // a new bill.
        navigator.reset();
        cart().clear();
    }
}

// The payment page's bill, and the same page for an edit, and the confirm sheet list a
// bill's figures as they add up: with prices that include GST it follows the total as
// "GST included"; added on top, it is a term above the total; the round-off is on all.
TEST_F(CheckoutRoad, TheBillsFiguresAddUpAsWritten) {
    // The labels come in the order in which findChildren meets the rows, and that order is part of
    // what is compared below.
    const auto shownRows = [](QWidget* root) {
        QStringList rows;
        for (ZDetailRow* r : root->findChildren<ZDetailRow*>())
            if (r->isVisibleTo(root)) rows << r->label();
        return rows;
    };
    // An empty text stands for a row that is not shown, so a missing row fails the comparison by
    // its value.
    const auto rowValue = [](QWidget* root, const QString& label) {
        for (ZDetailRow* r : root->findChildren<ZDetailRow*>())
            if (r->isVisibleTo(root) && r->label() == label) return r->value();
        return QString();
    };
    for (const bool included : {true, false}) {
        SCOPED_TRACE(included ? "prices include GST" : "GST on top");
        settings([included](AppSettings& s) {
            s.gstEnabled = true;
            s.pricesIncludeTax = included;
            s.roundOffTotals = true;
            s.confirmBeforeSave = true;
        });
        // 2 × 291.08 = 582.16, a sum with paise, so that there is something to round off. The tax
        // settings are already in place when the item goes into the cart.
        cart().addOpenItem(QStringLiteral("Basmati rice 5 kg"), 291.08, 2, 5);
        const SaleTotals t = cart().totals();
        // Both lists of figures expect a Round off row, so the test stops here if the amount is
        // too small to be shown.
        ASSERT_TRUE(shownAmount(std::fabs(t.roundOff)));
        const QStringList figures = included ? QStringList{"Items", "Round off", "Total", "GST included"}
                                             : QStringList{"Items", "GST", "Round off", "Total"};
        // The two halves of the tax are added and then rounded, as page and sheet show them in one
        // row.
        const QString gst = ZFormat::money(r2(t.cgst + t.sgst)), roundOff = ZFormat::money(t.roundOff, true, true);

        // The second pass opens the bill saved by the first and changes nothing on it, so the same
        // figures and values must come out again.
        for (const bool edit : {false, true}) {
            SCOPED_TRACE(edit ? "the edit" : "the new bill");
            CheckoutScreen* page = openCheckout();
            ASSERT_NE(page, nullptr);
            QWidget* summary = nullptr;
            ASSERT_TRUE(spinUntil([&] {
                // The widget around the Items row is taken as the summary. This keeps detail rows
                // from other parts of the page out of the comparison.
                for (ZDetailRow* r : page->findChildren<ZDetailRow*>())
                    if (r->isVisibleTo(page) && r->label() == QLatin1String("Items")) summary = r->parentWidget();
                return summary != nullptr;
            }));
            // An edit's page settles once it has read what was paid before.
            if (edit)
                ASSERT_TRUE(spinUntil([&] { return hero(page) && hero(page)->caption().contains(QStringLiteral("Paid before")); }));
            // Runs from Items to the end of the summary, so an extra row after the last figure
            // fails just as a missing or misplaced one does.
            EXPECT_EQ(shownRows(summary).mid(shownRows(summary).indexOf(QStringLiteral("Items"))), figures);
            EXPECT_EQ(rowValue(summary, QStringLiteral("Round off")), roundOff);
            EXPECT_EQ(rowValue(summary, included ? QStringLiteral("GST included") : QStringLiteral("GST")), gst);
            if (included && !edit) screenshots(QStringLiteral("checkout_gst_included"));

            ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
            ASSERT_TRUE(spinUntil([&] { return overlay() && overlay()->findChild<ConfirmBill*>(); }))
                << toastText().toStdString() << overlayText().toStdString();
            // After the bill's one line, the figures without the lines' sum.
            const QStringList sheet = shownRows(overlay());
            const QStringList sheetFigures = figures.mid(1);
            // The sheet's first row is the bill's own line and is skipped. The next three must be
            // the figures after Items; rows that come later are not compared here.
            EXPECT_EQ(sheet.mid(1, sheetFigures.size()), sheetFigures) << sheet.join('|').toStdString();
            EXPECT_EQ(rowValue(overlay(), QStringLiteral("Round off")), roundOff);
            if (included && !edit) screenshots(QStringLiteral("checkout_confirm_gst_included"));
            ASSERT_TRUE(clickInOverlay(QStringLiteral("Save bill")));
            ASSERT_NE(waitForComplete(), nullptr);
            // Nothing is left to prepare after the edit. After the new bill, the sale with the
            // highest id is the one just saved; it is read back whole and loaded into the cart for
            // the second pass.
            if (edit) continue;
            const qint64 id = scalar(QStringLiteral("SELECT MAX(id) FROM sales")).toInt();
            const std::optional<Sale> saved = shop->sync([id](Executor& ex) { return SalesRepository::byId(ex, id); });
            ASSERT_TRUE(saved);
            awaitFuture(cart().startEdit(*saved));
        }
        // The next round runs under the other tax setting and adds its item again, so neither the
        // old page nor a line in the cart may be left.
        navigator.reset();
        cart().clear();
    }
}
