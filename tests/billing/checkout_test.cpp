/*
 * Fills a cart, pays for it in a temporary shop with an SQL database, and checks three results:
 * the stored sale, the cart left behind and the bills passed to the sender. pay() and refusal()
 * wait for the checkout future, so a test can read rows back through shop.sync straight
 * afterwards. GoogleTest builds a new fixture for each test, giving each its own shop, cart and
 * sent list. Inside one test these carry over, so row counts and sent.size() add up from one
 * checkout to the next.
 */
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "data/db/executor.h"
#include "data/models/record_refused.h"
#include "data/repositories/sales_repository.h"
#include "providers/core_providers.h"
#include "providers/settings_providers.h"
#include "settings/settings_controller.h"
#include "staff/staff_session.h"
#include "support/await.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

namespace {

const QString kAt = QStringLiteral("2025-01-05T09:05:00.000");

class Checkout : public ::testing::Test {
protected:
    TempShop shop;
    // A reference into the shop's container, so shop has to stay declared above it: members are
    // initialised in declaration order.
    CartController& cart = shop.container().read(cartProvider);
    QList<Sale> sent;  // bills handed to WhatsApp

    void SetUp() override {
        cart.setBillSender([this](const Sale& s) { sent.append(s); });
    }

    // Writes the row directly and mirrors the same values by hand in the returned Product. Without
    // a stock both say untracked; a stock of 10 gives a tracked product with 10 units.
    Product product(const QString& name, double price, std::optional<double> stock = std::nullopt) {
        const qint64 id = shop.sync([&](Executor& ex) {
            return ex.insert(QStringLiteral("products"), Row{{"name", name},
                                                             {"price", price},
                                                             {"stock_qty", stock},
                                                             {"track_stock", stock.has_value()},
                                                             {"created_at", kAt},
                                                             {"updated_at", kAt}});
        });
        Product p;
        p.id = id;
        p.name = name;
        p.price = price;
        p.stockQty = stock;
        p.trackStock = stock.has_value();
        return p;
    }

    Customer customer(const QString& gstin = {}) {
        Customer c;
        c.name = QStringLiteral("Kavya");
        c.phone = QStringLiteral("9847012345");
        if (!gstin.isEmpty()) c.gstin = gstin;
        c.id = shop.sync([&](Executor& ex) {
            return ex.insert(QStringLiteral("customers"), Row{{"name", c.name},
                                                              {"phone", c.phone},
                                                              {"gstin", c.gstin},
                                                              {"created_at", kAt}});
        });
        return c;
    }

    // Copies the current settings, lets change edit the copy and hands that back as the new
    // settings. Waiting here puts them in force before the next cart call, and keeps change,
    // captured by reference, alive while it is used.
    void settings(const std::function<void(AppSettings&)>& change) {
        awaitFuture(shop.container().read(settingsProvider).update([&](const AppSettings& s) {
            AppSettings next = s;
            change(next);
            return next;
        }));
    }

    // A table name cannot be a bound parameter in SQL, so it is joined into the text; pass
    // literals.
    qint64 count(const char* table) {
        return shop.sync([table](Executor& ex) {
            return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)).toInt();
        });
    }

    CheckoutResult pay(PaymentMethod method, double cash, double paid, double upi = 0) {
        return awaitFuture(cart.checkout(method, cash, paid, upi));
    }

    // Gives the message of a RecordRefused, or an empty string when the checkout succeeds. Other
    // exceptions pass through and fail the test.
    QString refusal(QFuture<CheckoutResult> future) {
        try {
            awaitFuture(future);
        } catch (const RecordRefused& e) {
            return e.message();
        }
        return {};
    }
};

}  // namespace

TEST_F(Checkout, SavesTheExactBillOnce) {
    struct Case {
        const char* what;
        bool gst;
        std::optional<QString> gstin;
    };
    const Case cases[] = {
        {"GST on: the GSTIN trimmed and upper-cased", true, QStringLiteral("32ABCDE1234F1Z5")},
        {"GST off: no GSTIN on the bill", false, std::nullopt},
    };
    // Two units make 1250, which is no multiple of 100: 12 points are expected where unrounded
    // earning would give 12.5. The stock of 10 covers the 2 + 2 units sold over both passes.
    const Product rice = product(QStringLiteral("Rice"), 625, 10);
    shop.container().read(staffSessionProvider).set(BillingUser{QStringLiteral("s1"), QStringLiteral("Anu")});
    qint64 bills = 0;
    for (const Case& c : cases) {
        settings([&](AppSettings& s) {
            s.gstEnabled = c.gst;
            s.ownerPin = QStringLiteral("pin-hash");  // staff logins on: the biller is named
            s.loyalty.earnPer100 = 1;
        });
        cart.addProduct(rice, 2);
        cart.setCustomer(customer(QStringLiteral(" 32abcde1234f1z5 ")));
        cart.setNote(QStringLiteral("  deliver by 5 "));
        cart.usePoints(5, 0);
        const CartState before = cart.state();
        const SaleTotals totals = cart.totals();

        const CheckoutResult r = pay(PaymentMethod::cash, 2000, 2000);  // paid is held to the total
        ++bills;
        EXPECT_TRUE(r.warnings.isEmpty()) << c.what;
        EXPECT_EQ(count("sales"), bills) << c.what;
        // Customer, note and points must be gone too, or the second pass would start with the
        // first one's leftovers.
        EXPECT_EQ(cart.state(), CartState{}) << c.what;
        EXPECT_FALSE(cart.charging());

        const Sale& saved = r.sale;
        ASSERT_TRUE(saved.id);
        EXPECT_EQ(saved, shop.sync([&](Executor& ex) { return SalesRepository::byId(ex, *saved.id); }).value());
        EXPECT_EQ(saved.totals(), totals) << c.what;
        EXPECT_EQ(saved.total, 1250) << c.what;
        EXPECT_EQ(saved.paidAmount, 1250) << c.what;
        // Cash is stored as handed over while paidAmount stops at the total, so the change of 2000
        // - 1250 = 750 can still be worked out.
        EXPECT_EQ(saved.cashAmount, 2000) << c.what;
        EXPECT_EQ(saved.pointsEarned, 12) << c.what;  // 1 point per whole 100
        EXPECT_EQ(saved.pointsUsed, 5) << c.what;
        EXPECT_EQ(saved.staff, QStringLiteral("Anu")) << c.what;
        EXPECT_EQ(saved.customerGstin, c.gstin) << c.what;
        EXPECT_EQ(saved.gstApplied, c.gst) << c.what;
        EXPECT_EQ(saved.note, QStringLiteral("deliver by 5")) << c.what;
        EXPECT_EQ(saved.customerId, before.customer->id) << c.what;
        EXPECT_EQ(saved.itemsCount, 1) << c.what;
        ASSERT_EQ(saved.items.size(), 1);
        EXPECT_EQ(saved.items[0].qty, 2);
        EXPECT_EQ(saved.status, QStringLiteral("completed"));
        ASSERT_EQ(sent.size(), bills);
        EXPECT_EQ(sent.last().billNo, saved.billNo);
        // The points went into the ledger once, with the bill.
        EXPECT_EQ(shop.sync([&](Executor& ex) {
                      // Two entries carry this bill's id, matching the 12 points earned and the 5
                      // used; posting the points twice would double them.
                      return ex.scalar(QStringLiteral("SELECT COUNT(*) FROM loyalty_entries WHERE sale_id = ?"),
                                       {*saved.id})
                          .toInt();
                  }),
                  2);
    }
}

TEST_F(Checkout, WithoutCustomerEarnsNothing) {
    cart.addOpenItem(QStringLiteral("Tea"), 1250, 1);
    const Sale saved = pay(PaymentMethod::upi, 0, 1250, 1250).sale;
    EXPECT_EQ(saved.pointsEarned, 0);
    EXPECT_FALSE(saved.customerId);
    EXPECT_EQ(saved.upiAmount, 1250);
    EXPECT_EQ(saved.staff, std::nullopt);  // staff logins off
}

TEST_F(Checkout, RefusesAnEmptyCartAndASecondPress) {
    EXPECT_EQ(refusal(cart.checkout(PaymentMethod::cash, 0, 0, 0)), QStringLiteral("Add an item to the bill first."));

    cart.addOpenItem(QStringLiteral("Tea"), 20, 1);
    // Not awaited yet: charging() is already true when checkout returns, and the second press has
    // to come while the first save is open.
    QFuture<CheckoutResult> first = cart.checkout(PaymentMethod::cash, 20, 20, 0);
    EXPECT_TRUE(cart.charging());
    EXPECT_EQ(refusal(cart.checkout(PaymentMethod::cash, 20, 20, 0)),
              QStringLiteral("This bill is already being saved."));
    awaitFuture(first);
    EXPECT_EQ(count("sales"), 1);
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(Checkout, AFailedSaveLeavesTheCartAsItWas) {
    const Product rice = product(QStringLiteral("Rice"), 60);
    cart.addProduct(rice);
    const Sale saved = pay(PaymentMethod::cash, 60, 60).sale;
    awaitFuture(cart.startEdit(saved));
    cart.setCustomer(customer());
    cart.setDiscount(10);
    // Voids the bill behind the cart's back, so the edit in progress is refused when it is saved.
    // The snapshot comes after this and holds the new customer and discount, which must survive
    // the refusal.
    shop.sync([&](Executor& ex) { SalesRepository::voidSale(ex, *saved.id); });
    const CartState before = cart.state();

    EXPECT_EQ(refusal(cart.checkout(PaymentMethod::cash, 50, 50, 0)),
              QStringLiteral("This bill is cancelled; it cannot be edited."));
    EXPECT_EQ(cart.state(), before);
    EXPECT_FALSE(cart.charging());
    EXPECT_EQ(count("sales"), 1);
}

TEST_F(Checkout, AnEditReplacesTheBillAndSendsNoWhatsApp) {
    const Product rice = product(QStringLiteral("Rice"), 60);
    cart.addProduct(rice);
    const Sale first = pay(PaymentMethod::cash, 60, 60).sale;
    ASSERT_EQ(sent.size(), 1);

    awaitFuture(cart.startEdit(first));
    // Takes the line from one unit to two, 60 to 120. The key is read from the cart, as startEdit
    // has rebuilt its lines.
    cart.increment(cart.state().lines[0].key());
    const Sale edited = pay(PaymentMethod::cash, 120, 120).sale;
    EXPECT_EQ(edited.billNo, first.billNo);
    EXPECT_EQ(edited.total, 120);
    EXPECT_EQ(sent.size(), 1);
    // Old and new bill share a bill number, so the old one is found by id. Saving the edit leaves
    // it in place as void.
    const Sale old = shop.sync([&](Executor& ex) { return SalesRepository::byId(ex, *first.id); }).value();
    EXPECT_TRUE(old.isVoid());
}

TEST_F(Checkout, AFailureAfterTheSaveKeepsOneBillAndWarns) {
    CartLine dosa;
    dosa.name = QStringLiteral("Dosa");
    dosa.isOpenItem = true;
    dosa.unitPrice = 60;
    shop.sync([](Executor& ex) {
        ex.insert(QStringLiteral("table_orders"),
                  Row{{"table_key", QStringLiteral("t4")}, {"label", QStringLiteral("Table 4")},
                      {"lines", QStringLiteral("{}")}, {"created_at", kAt}, {"updated_at", kAt}});
        // Makes SQLite refuse to delete the table's order, a step that follows saving the sale.
        // The sale must stand and the failure come back as a warning instead of an exception.
        ex.execute(QStringLiteral("CREATE TRIGGER keep_orders BEFORE DELETE ON table_orders "
                                  "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END"));
    });
    cart.openTable(QStringLiteral("t4"), QStringLiteral("Table 4"), {dosa});

    const CheckoutResult r = pay(PaymentMethod::cash, 60, 60);
    EXPECT_EQ(r.sale.tableLabel, QStringLiteral("Table 4"));
    ASSERT_EQ(r.warnings.size(), 1);
    EXPECT_TRUE(r.warnings[0].startsWith(QStringLiteral("Bill saved, but "))) << r.warnings[0].toStdString();
    EXPECT_EQ(count("sales"), 1);
    // The cart empties despite the warning; with the lines still there, a second press would save
    // the bill again.
    EXPECT_TRUE(cart.state().isEmpty());
    EXPECT_FALSE(cart.state().tableKey);
    EXPECT_EQ(sent.size(), 1);

    // Without the fault the table's order goes with the bill.
    shop.sync([](Executor& ex) { ex.execute(QStringLiteral("DROP TRIGGER keep_orders")); });
    cart.openTable(QStringLiteral("t4"), QStringLiteral("Table 4"), {dosa});
    EXPECT_TRUE(pay(PaymentMethod::cash, 60, 60).warnings.isEmpty());
    EXPECT_EQ(count("table_orders"), 0);
}

TEST_F(Checkout, StartEditRebuildsTheLines) {
    const Product rice = product(QStringLiteral("Rice"), 33.33, 20);
    const Customer kavya = customer();
    settings([](AppSettings& s) { s.loyalty.pointValue = 1; });

    // Stores a sale through the repository without the cart, so line totals and discount can be
    // set freely. Sale's discount is one figure that includes the rupee value of points.
    auto bill = [&](QList<SaleItem> items, double discount, double pointsUsed) {
        Sale s;
        s.customerId = kavya.id;
        s.customerName = kavya.name;
        for (const SaleItem& it : items) s.subtotal += it.lineTotal;
        s.discount = discount;
        s.total = s.subtotal - discount;
        s.paidAmount = s.total;
        s.pointsUsed = pointsUsed;
        s.items = items;
        s.itemsCount = items.size();
        return shop.sync([&](Executor& ex) { return SalesRepository::create(ex, s, QStringLiteral("INV-")); });
    };
    auto line = [&](double qty, double total) {
        SaleItem it;
        it.productId = rice.id;
        it.name = rice.name;
        it.unitPrice = 33.33;
        it.qty = qty;
        it.lineTotal = total;
        return it;
    };

    // A typed total (100 for 3 x 33.33) stays fixed; one product on two lines stays two.
    awaitFuture(cart.startEdit(bill({line(3, 100), line(1, 33.33), line(2, 66.66)}, 0, 0)));
    const CartState& s = cart.state();
    ASSERT_EQ(s.count(), 3);
    EXPECT_EQ(s.lines[0].label, QStringLiteral("edit-0"));
    EXPECT_EQ(s.lines[0].lineTotal(), 100);
    EXPECT_EQ(s.lines[1].label, std::nullopt);
    EXPECT_EQ(s.lines[1].key(), QStringLiteral("p%1").arg(*rice.id));
    EXPECT_EQ(s.lines[2].label, QStringLiteral("edit-2"));
    EXPECT_EQ(s.lines[2].lineTotal(), 66.66);
    // create() took 3 + 1 + 2 = 6 units, leaving 14; this line's own unit goes back on top, giving
    // 15.
    EXPECT_EQ(s.lines[1].stockQty, 20 - 6 + 1);  // the stock before this bill took its units
    EXPECT_TRUE(s.lines[1].manualPrice);
    ASSERT_TRUE(s.customer);
    EXPECT_EQ(s.customer->id, kavya.id);
    EXPECT_TRUE(s.editing);

    struct Points {
        double discount, used, value, rupees;
    };
    // With a point worth 1 rupee, a discount of 70 with 50 points splits into 50 for points and 20
    // typed. With a discount of 30 the 50 points are worth no more than 30, leaving 0. Without
    // points the whole 30 is typed.
    for (const Points p : {Points{70, 50, 50, 20}, Points{30, 50, 30, 0}, Points{30, 0, 0, 30}}) {
        awaitFuture(cart.startEdit(bill({line(3, 99.99)}, p.discount, p.used)));
        EXPECT_EQ(cart.state().pointsValue, p.value) << p.discount << " " << p.used;
        EXPECT_EQ(cart.state().discount, p.rupees) << p.discount << " " << p.used;
        EXPECT_EQ(cart.state().pointsUsed, p.value > 0 ? p.used : 0);
    }
}
