#include "checkout_fixture.h"

#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_repository.h"
#include "providers/data_providers.h"
#include "screens/checkout/confirm_bill.h"
#include "ui/components/z_chip.h"
#include "ui/components/z_list.h"
#include "ui/components/z_small.h"

namespace {

// What a bill leaves on khata, as the payment page says it, as the confirm sheet shows
// it and as the shop stores it.
class KhataOnTheBill : public CheckoutUi {
protected:
    void SetUp() override {
        CheckoutUi::SetUp();
        settings([](AppSettings& s) {
            s.khataEnabled = true;
            s.confirmBeforeSave = true;
        });
        soap = product(QStringLiteral("Soap"), 106);
        kavya = customer();
        // She owes ₹157 from before.
        shop->sync([&](Executor& ex) {
            CustomerRepository::addCredit(ex, *kavya.id, QStringLiteral("Old dues"), 157);
        });
    }
    double balance() {
        return shop->sync([&](Executor& ex) { return CustomerRepository::balance(ex, *kavya.id); });
    }
    // The "On khata" figure of the open confirm sheet, or "" without one.
    QString confirmedOnKhata() {
        spinUntil([&] { return overlay() && overlay()->findChild<ConfirmBill*>(); });
        QWidget* sheet = overlay();
        if (!sheet) return QStringLiteral("no sheet");
        for (ZDetailRow* row : sheet->findChildren<ZDetailRow*>())
            if (row->label() == QLatin1String("On khata")) return row->value();
        return {};
    }

    // The visible customer row's subtitle on the payment page.
    static QString customerRow(CheckoutScreen* page) {
        for (ZListRow* r : page->findChildren<ZListRow*>(QStringLiteral("customerRow")))
            if (r->isVisibleTo(page)) return r->spec().subtitle;
        return {};
    }
    // Waits for the khata card's sentence and then for the customer row.
    void expectKhataAndRow(CheckoutScreen* page, const QString& sentence, const QString& row) {
        ASSERT_TRUE(spinUntil([&] { return textOf(QStringLiteral("khataText")) == sentence; }))
            << textOf(QStringLiteral("khataText")).toStdString();
        EXPECT_TRUE(spinUntil([&] { return customerRow(page) == row; })) << customerRow(page).toStdString();
    }

    Product soap;
    Customer kavya;
};

}  // namespace

TEST_F(KhataOnTheBill, TheSentenceTheConfirmationAndTheEntryAgree) {
    struct Case {
        const char* what;
        bool partPay;
        QString paidNow;
        QString sentence;
        QString onKhata;  // "" when nothing goes on khata
        double entry;     // the stored credit entry, 0 for none
    };
    const Case cases[] = {
        // One after the other: each bill's due stays on her khata for the next.
        {"part-pay", true, "50", "₹56.00 will be added to Kavya's khata. They will owe ₹213.00 in all.", "₹56.00", 56},
        {"pay nothing", false, "", "₹106.00 will be added to Kavya's khata. They will owe ₹319.00 in all.", "₹106.00", 106},
        {"overpay", true, "500", "Paid in full now: nothing goes on Kavya's khata.", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double before = balance();
        cart().addProduct(soap);
        cart().setCustomer(kavya);
        CheckoutScreen* page = openCheckout();
        ASSERT_NE(page, nullptr);
        emit find<ZFilterChips>(page, QStringLiteral("methodChips"))->chosen(int(PaymentMethod::credit));
        if (c.partPay) {
            ASSERT_TRUE(click(find<ZToggleRow>(page, QStringLiteral("partPay"))));
            type(QStringLiteral("paidNowField"), c.paidNow);
        }
        ASSERT_TRUE(spinUntil([&] { return textOf(QStringLiteral("khataText")) == c.sentence; }))
            << textOf(QStringLiteral("khataText")).toStdString();
        ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
        EXPECT_EQ(confirmedOnKhata(), c.onKhata);
        ASSERT_TRUE(clickInOverlay(QStringLiteral("Save bill")));
        ASSERT_NE(waitForComplete(), nullptr);
        const QString last = QStringLiteral(" FROM credit_entries WHERE type = 'credit' AND sale_id = "
                                            "(SELECT MAX(id) FROM sales)");
        EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT COALESCE(SUM(amount), 0)") + last), c.entry);
        EXPECT_NEAR(balance(), before + c.entry, 0.001);
        navigator.reset();
    }
}

// An edit takes its bill's own due off first: the old due is not counted twice.
TEST_F(KhataOnTheBill, AnEditOfAPartPaidBillCountsItsOldDueOnce) {
    cart().addProduct(soap);
    cart().setCustomer(kavya);
    const Sale first = awaitFuture(cart().checkout(PaymentMethod::credit, 50, 50, 0)).sale;
    ASSERT_NEAR(balance(), 157 + 56, 0.001);

    awaitFuture(cart().startEdit(first));
    cart().addProduct(soap);  // now 2 × ₹106
    CheckoutScreen* page = openCheckout();
    ASSERT_TRUE(spinUntil([&] { return page->figures().before.paid == 50; }));
    const QString sentence = QStringLiteral(
        "₹162.00 will be added to Kavya's khata in place of the ₹56.00 this bill added before. They will owe ₹319.00 in all.");
    ASSERT_TRUE(spinUntil([&] { return textOf(QStringLiteral("khataText")) == sentence; }))
        << textOf(QStringLiteral("khataText")).toStdString();
    ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
    EXPECT_EQ(confirmedOnKhata(), QStringLiteral("₹162.00"));
    ASSERT_TRUE(clickInOverlay(QStringLiteral("Save bill")));
    ASSERT_NE(waitForComplete(), nullptr);
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT amount FROM credit_entries WHERE type = 'credit' AND sale_id = "
                                         "(SELECT MAX(id) FROM sales)")),
                     162);
    EXPECT_NEAR(balance(), 319, 0.001);
}

// A tax invoice edited while the shop's GST is off stays a tax invoice, with its tax.
TEST_F(KhataOnTheBill, AnEditedTaxInvoiceStaysATaxInvoice) {
    settings([](AppSettings& s) {
        s.gstEnabled = true;
        s.pricesIncludeTax = true;
        s.confirmBeforeSave = false;
    });
    Product oil = product(QStringLiteral("Coconut oil"), 236);
    shop->sync([&](Executor& ex) { ex.execute(QStringLiteral("UPDATE products SET gst_rate = 18 WHERE id = ?"), {*oil.id}); });
    oil.gstRate = 18;
    cart().addProduct(oil);
    const Sale invoice = awaitFuture(cart().checkout(PaymentMethod::cash, 236, 236, 0)).sale;
    ASSERT_TRUE(invoice.gstApplied);
    ASSERT_NEAR(invoice.taxCgst + invoice.taxSgst, 36, 0.001);

    settings([](AppSettings& s) { s.gstEnabled = false; });
    awaitFuture(cart().startEdit(invoice));
    cart().addProduct(oil);  // 2 × ₹236
    EXPECT_NEAR(cart().totals().cgst + cart().totals().sgst, 72, 0.001);  // the page shows the tax it will keep
    CheckoutScreen* page = openCheckout();
    ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
    ASSERT_NE(waitForComplete(), nullptr);
    const QString last = QStringLiteral(" FROM sales ORDER BY id DESC LIMIT 1");
    EXPECT_EQ(text(QStringLiteral("SELECT bill_no") + last), invoice.billNo);
    EXPECT_EQ(scalar(QStringLiteral("SELECT gst_applied") + last).toInt(), 1);
    EXPECT_NEAR(real(QStringLiteral("SELECT tax_cgst + tax_sgst") + last), 72, 0.001);
    EXPECT_DOUBLE_EQ(real(QStringLiteral("SELECT total") + last), 472);

    // A retail bill edited after GST was turned on stays a retail bill.
    settings([](AppSettings& s) { s.gstEnabled = false; });
    cart().addProduct(oil);
    const Sale retail = awaitFuture(cart().checkout(PaymentMethod::cash, 236, 236, 0)).sale;
    ASSERT_FALSE(retail.gstApplied);
    settings([](AppSettings& s) { s.gstEnabled = true; });
    awaitFuture(cart().startEdit(retail));
    const Sale edited = awaitFuture(cart().checkout(PaymentMethod::cash, 236, 236, 0)).sale;
    EXPECT_FALSE(edited.gstApplied);
    EXPECT_DOUBLE_EQ(edited.taxCgst + edited.taxSgst, 0);
}

// The page of an edit of a part-paid khata bill: the customer row names her balance now,
// and the khata card what the edit takes off it and adds, so that balance - taken off +
// added = what they will owe, as the bill is saved.
TEST_F(KhataOnTheBill, AnEditsOldBalanceAddedAndOwedAddUp) {
    const Product rice = product(QStringLiteral("Rice"), 169);
    const Product dal = product(QStringLiteral("Dal"), 110);
    struct Case {
        const char* what;
        std::function<void(CartController&)> edit;
        QString row;       // the customer row's subtitle
        QString sentence;  // the khata card
        double owes;       // her balance once saved
    };
    const Case cases[] = {
        {"up by ₹110", [&](CartController& c) { c.addProduct(dal); }, "9847012345 · Owes ₹214.00 now",
         "₹289.00 will be added to Kavya's khata in place of the ₹179.00 this bill added before. They will owe ₹324.00 in all.",
         324},
        {"unchanged", [](CartController&) {}, "9847012345 · Owes ₹214.00 now",
         "₹179.00 will be added to Kavya's khata in place of the ₹179.00 this bill added before. They will owe ₹214.00 in all.",
         214},
        {"down by ₹169", [&](CartController& c) { c.remove(c.state().lines.first().key()); },
         "9847012345 · Owes ₹214.00 now",
         "₹10.00 will be added to Kavya's khata in place of the ₹179.00 this bill added before. They will owe ₹45.00 in all.",
         45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // She owes ₹35 before a bill of ₹279 with ₹100 paid and ₹179 on khata.
        shop->sync([&](Executor& ex) {
            const double over = CustomerRepository::balance(ex, *kavya.id) - 35;
            if (over > 0.004) CustomerRepository::addPayment(ex, *kavya.id, QStringLiteral("Paid"), over);
        });
        ASSERT_NEAR(balance(), 35, 0.001);
        cart().addProduct(rice);
        cart().addProduct(dal);
        cart().setCustomer(kavya);
        const Sale bill = awaitFuture(cart().checkout(PaymentMethod::credit, 100, 100, 0)).sale;
        ASSERT_NEAR(balance(), 214, 0.001);

        awaitFuture(cart().startEdit(bill));
        c.edit(cart());
        CheckoutScreen* page = openCheckout();
        ASSERT_NE(page, nullptr);
        expectKhataAndRow(page, c.sentence, c.row);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
        ASSERT_TRUE(clickInOverlay(QStringLiteral("Save bill")));
        ASSERT_NE(waitForComplete(), nullptr);
        EXPECT_NEAR(balance(), c.owes, 0.001);
        navigator.reset();
    }
}

// Editing the oldest khata bill of a customer who owes, and of one paid ahead: the customer
// row names the balance as the bill's page does, with its sign, and the khata card's "in
// all" is that balance less what the bill added before plus what it adds now; the page
// after the save says the same of what they owe in all.
TEST_F(KhataOnTheBill, AnEditNamesTheBalanceAsItIsAndAddsUpToIt) {
    const Product lamp = product(QStringLiteral("Lamp"), 200);
    const Product bulb = product(QStringLiteral("Bulb"), 50);
    const Product fan = product(QStringLiteral("Fan"), 150);
    struct Case {
        const char* what;
        double before;     // on the khata before the bill: old dues (above 0) or an advance (below)
        double paidAfter;  // paid on the customer's page after the bills
        const Product* added;
        QString row;
        QString sentence;
        QString pill;  // the saved page's "owes … in all", "" for none
        double owes;
    };
    const Case cases[] = {
        {"owes ₹100", 0, 100, &bulb, "9847000001 · Owes ₹100.00 now",
         "₹250.00 will be added to Asha Nair's khata in place of the ₹200.00 this bill added before. They will owe "
         "₹150.00 in all.",
         "", 150},
        {"old dues, then paid", 100, 200, &bulb, "9847000001 · Owes ₹100.00 now",
         "₹250.00 will be added to Asha Nair's khata in place of the ₹200.00 this bill added before. They will owe "
         "₹150.00 in all.",
         "Asha Nair owes ₹150.00 in all", 150},
        {"₹100 paid ahead", -300, 0, &fan, "9847000001 · ₹100.00 paid ahead",
         "₹350.00 will be added to Asha Nair's khata in place of the ₹200.00 this bill added before. They will owe "
         "₹50.00 in all.",
         "Asha Nair owes ₹50.00 in all", 50},
        {"₹100 paid ahead, the edit leaves an advance", -300, 0, &bulb, "9847000001 · ₹100.00 paid ahead",
         "₹250.00 will be added to Asha Nair's khata in place of the ₹200.00 this bill added before. They will have "
         "₹50.00 paid ahead.",
         "", -50},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Customer asha = customer(QStringLiteral("Asha Nair"), QStringLiteral("9847000001"));
        const auto entry = [&](double amount, const QDateTime& at) {
            CreditEntry e;
            e.customerId = *asha.id;
            e.type = amount > 0 ? QStringLiteral("credit") : QStringLiteral("payment");
            e.amount = std::fabs(amount);
            e.createdAt = at;
            shop->sync([&](Executor& ex) { CustomerRepository::addEntry(ex, e); });
        };
        const QDateTime now = QDateTime::currentDateTime();
        if (c.before != 0) entry(c.before, now.addDays(-30));
        cart().addProduct(lamp);
        cart().setCustomer(asha);
        const Sale oldest = awaitFuture(cart().checkout(PaymentMethod::credit, 0, 0, 0)).sale;
        cart().addProduct(lamp);
        cart().setCustomer(asha);
        awaitFuture(cart().checkout(PaymentMethod::cash, 200, 200, 0));  // a newer bill, paid
        if (c.paidAfter > 0) entry(-c.paidAfter, now.addSecs(60));

        awaitFuture(cart().startEdit(oldest));
        cart().addProduct(*c.added);
        CheckoutScreen* page = openCheckout();
        ++n;
        ASSERT_NE(page, nullptr);
        expectKhataAndRow(page, c.sentence, c.row);
        if (HasFatalFailure()) return;
        screenshots(QStringLiteral("checkout_edit_khata_%1").arg(n));
        EXPECT_EQ(customerRow(page), c.row);
        ASSERT_TRUE(click(find<ZButton>(page, QStringLiteral("completeButton"))));
        ASSERT_TRUE(clickInOverlay(QStringLiteral("Save bill")));
        SaleCompleteScreen* saved = waitForComplete();
        ASSERT_NE(saved, nullptr);
        EXPECT_NEAR(shop->sync([&](Executor& ex) { return CustomerRepository::balance(ex, *asha.id); }), c.owes, 0.001);
        const auto owesPill = [saved] {
            for (ZPill* p : saved->findChildren<ZPill*>())
                if (p->isVisibleTo(saved) && p->accessibleText().contains(QStringLiteral(" in all"))) return p->accessibleText();
            return QString();
        };
        // Once the balance the page reads has landed.
        EXPECT_TRUE(spinUntil([&] {
            const AsyncValue<double> b = container().peek(customerBalanceProvider, *asha.id);
            return b.hasValue() && std::fabs(b.value() - c.owes) < 0.001;
        }));
        EXPECT_TRUE(spinUntil([&] { return owesPill() == c.pill; })) << owesPill().toStdString();
        navigator.reset();
    }
}
