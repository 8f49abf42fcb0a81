/*
 * Drives the billing cart through its controller and checks the state it holds after each call:
 * how lines merge, reprice and disappear, how scale labels and serials fill them, and how
 * discounts, points and customers change the bill. Small builders make the products, customers and
 * labels, and each test has a temporary shop whose container supplies the cart. Within a test the
 * cart carries over from call to call, so cases that must not affect each other clear it first,
 * while the customer steps rely on the state the step before left.
 */
#include "billing/billing_providers.h"
#include "billing/cart_controller.h"
#include "scale/scale_barcode.h"
#include "support/temp_shop.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Sets only a retail price. A test that needs wholesale or special prices adds them to the product
// itself.
Product item(qint64 id, const QString& name, double price, const QString& unit = QStringLiteral("pc")) {
    Product p;
    p.id = id;
    p.name = name;
    p.price = price;
    p.unit = unit;
    p.gstRate = 5;
    return p;
}

Customer buyer(qint64 id, PriceList list) {
    Customer c;
    c.id = id;
    c.name = QStringLiteral("Kavya");
    c.createdAt = QDateTime(QDate(2026, 1, 5), QTime(9, 0));  // fixed: two calls compare equal
    c.priceList = list;
    return c;
}

// The value is an amount of money for a price label and kilograms for a weight label: 0.250 is 250
// g.
ScaleLabel label(const QString& code, ScaleValue kind, double value) {
    ScaleLabel l;
    l.code = code;
    l.kind = kind;
    l.value = value;
    return l;
}

class CartLines : public ::testing::Test {
protected:
    // Declared before the cart, which is a reference read from this shop's container.
    TempShop shop;
    CartController& cart = shop.container().read(cartProvider);
};

}  // namespace

TEST_F(CartLines, MergesRepricesAndRemoves) {
    Product rice = item(1, QStringLiteral("Rice"), 50);
    rice.wholesalePrice = 45;
    // One piece costs 50; from two pieces on, each costs 45.
    rice.wholesaleMinQty = 2;

    cart.addProduct(rice);
    EXPECT_EQ(cart.state().lines[0].unitPrice, 50);
    cart.addProduct(rice);  // the merged quantity reaches the wholesale minimum
    ASSERT_EQ(cart.state().count(), 1);
    EXPECT_EQ(cart.state().lines[0].qty, 2);
    EXPECT_EQ(cart.state().lines[0].unitPrice, 45);

    // The key is copied once and used through the calls below, so it must still find the line
    // after its quantity and price change.
    const QString key = cart.state().lines[0].key();
    cart.decrement(key);  // back under the minimum: back to the retail price
    EXPECT_EQ(cart.state().lines[0].unitPrice, 50);
    cart.setQty(key, 3);
    EXPECT_EQ(cart.state().lines[0].unitPrice, 45);
    cart.setQty(key, 1);
    // Taking one from a quantity of 1 removes the line instead of leaving it at 0. Setting the
    // quantity to 0, further down, does the same.
    cart.decrement(key);
    EXPECT_TRUE(cart.state().isEmpty());

    cart.addProduct(rice, 2);
    cart.setQty(cart.state().lines[0].key(), 0);
    EXPECT_TRUE(cart.state().isEmpty());
}

TEST_F(CartLines, OpenItemsMergeByNameInAnyCaseAtOnePrice) {
    struct Case {
        double secondPrice;
        qsizetype lines;
    };
    // At 40 both times the items become one line of 2; at 42 the second item gets a line of its
    // own.
    for (const Case c : {Case{40, 1}, Case{42, 2}}) {
        cart.clear();
        cart.addOpenItem(QStringLiteral("Rice"), 40, 1);
        // Spaces around the name and its case do not count in the match, and the merged line keeps
        // the name it was first given.
        cart.addOpenItem(QStringLiteral(" rice "), c.secondPrice, 1);
        ASSERT_EQ(cart.state().count(), c.lines) << c.secondPrice;
        EXPECT_EQ(cart.state().lines[0].name, QStringLiteral("Rice"));
        EXPECT_EQ(cart.state().lines[0].gstRate, 5.0);  // the shop's default rate
        if (c.lines == 1) {
            EXPECT_EQ(cart.state().lines[0].qty, 2);
        }
    }
    cart.clear();
    // A name of spaces alone becomes "Item", and a rate given with the item is used instead of the
    // shop's default.
    cart.addOpenItem(QStringLiteral("   "), 10, 1, 12.0);
    EXPECT_EQ(cart.state().lines[0].name, QStringLiteral("Item"));
    EXPECT_EQ(cart.state().lines[0].gstRate, 12.0);
}

TEST_F(CartLines, ScaleLabels) {
    struct Case {
        const char* what;
        Product product;
        QList<ScaleLabel> scans;
        double qty, unitPrice, total;
    };
    const ScaleLabel half = label(QStringLiteral("2000120004509"), ScaleValue::price, 45);
    // A price label's quantity is its amount divided by the product's price: 45 / 90 = 0.5.
    // Saffron's 0.40 / 1000 = 0.0004 is raised to 0.001, yet the total stays 0.40, not 1. A
    // product without a price becomes one piece at the label's amount. A weight is turned into the
    // product's unit: 0.250 is 250 g at 0.2, or 0.25 kg at 200, and both make 50.
    const Case cases[] = {
        {"45 of a 90 product", item(1, QStringLiteral("Fish"), 90, QStringLiteral("kg")), {half}, 0.5, 90, 45},
        {"the same label twice", item(1, QStringLiteral("Fish"), 90, QStringLiteral("kg")), {half, half}, 1, 90, 90},
        {"no price", item(2, QStringLiteral("Mix"), 0), {label(QStringLiteral("2000130003002"), ScaleValue::price, 30)},
         1, 30, 30},
        {"never below 0.001", item(3, QStringLiteral("Saffron"), 1000),
         {label(QStringLiteral("2000140000400"), ScaleValue::price, 0.40)}, 0.001, 1000, 0.40},
        {"weight in g", item(4, QStringLiteral("Dal"), 0.2, QStringLiteral("g")),
         {label(QStringLiteral("2000150002500"), ScaleValue::weight, 0.250)}, 250, 0.2, 50},
        {"weight in kg", item(5, QStringLiteral("Dal"), 200, QStringLiteral("kg")),
         {label(QStringLiteral("2000160002500"), ScaleValue::weight, 0.250)}, 0.25, 200, 50},
    };
    for (const Case& c : cases) {
        cart.clear();
        CartLine last;
        for (const ScaleLabel& l : c.scans) last = cart.addScaleLabel(c.product, l);
        ASSERT_EQ(cart.state().count(), 1) << c.what;
        const CartLine& line = cart.state().lines[0];
        // The call returns the whole merged line, not just the part the last scan added.
        EXPECT_EQ(line, last) << c.what;
        EXPECT_DOUBLE_EQ(line.qty, c.qty) << c.what;
        EXPECT_DOUBLE_EQ(line.unitPrice, c.unitPrice) << c.what;
        EXPECT_DOUBLE_EQ(line.lineTotal(), c.total) << c.what;
        EXPECT_EQ(line.label, c.scans[0].code) << c.what;
    }

    // A hand-set price drops the label's fixed amount: price times quantity again.
    cart.clear();
    const CartLine fish = cart.addScaleLabel(item(1, QStringLiteral("Fish"), 90, QStringLiteral("kg")), half);
    // The label fixed the total at 45. At the new price it is 0.5 x 100 = 50.
    cart.setPrice(fish.key(), 100);
    EXPECT_FALSE(cart.state().lines[0].fixedTotal);
    EXPECT_DOUBLE_EQ(cart.state().lines[0].lineTotal(), 50);
}

TEST_F(CartLines, Serials) {
    const Product phone = item(7, QStringLiteral("Phone"), 9000);
    EXPECT_TRUE(cart.addSerial(phone, QStringLiteral(" imei-a ")));
    // The same serial in another case is refused, and the refused call leaves the quantity at 1.
    EXPECT_FALSE(cart.addSerial(phone, QStringLiteral("IMEI-A")));
    EXPECT_EQ(cart.state().lines[0].qty, 1);
    EXPECT_TRUE(cart.addSerial(phone, QString()));  // a unit without a serial
    EXPECT_EQ(cart.state().lines[0].qty, 2);
    // The serial is stored without its spaces but in the case it was typed. The second unit adds
    // no empty entry, so a line may have fewer serials than pieces.
    EXPECT_EQ(cart.state().lines[0].serials, QStringList{QStringLiteral("imei-a")});
    // The same text may stand on another product's line.
    EXPECT_TRUE(cart.addSerial(item(8, QStringLiteral("Case"), 300), QStringLiteral("IMEI-A")));

    cart.clear();
    for (const char* s : {"A", "B", "C"}) cart.addSerial(phone, QString::fromLatin1(s));
    // Three serials made a quantity of 3. Lowering it to 2 drops the serial added last.
    cart.setQty(cart.state().lines[0].key(), 2);
    EXPECT_EQ(cart.state().lines[0].serials, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(CartLines, DiscountsAndPoints) {
    cart.addOpenItem(QStringLiteral("Tea"), 99, 1);
    // A percentage over 100 is held at 100, so the discount cannot exceed the bill of 99.
    EXPECT_EQ(cart.setDiscountPercent(150).discountPct, 100.0);
    EXPECT_DOUBLE_EQ(cart.state().discountAmount(), 99);
    EXPECT_DOUBLE_EQ(cart.setDiscountPercent(12.5).discountAmount(), 12.38);  // 12.375 rounds up
    // A negative amount becomes 0, and setting an amount also clears the percentage set before.
    const CartState& afterRupees = cart.setDiscount(-5);
    EXPECT_EQ(afterRupees.discount, 0);
    EXPECT_FALSE(afterRupees.discountPct);
    // The points are held at 0, while the value of 20 is taken as given: it is the whole discount,
    // and 99 - 20 leaves 79.
    EXPECT_EQ(cart.usePoints(-3, 20).pointsUsed, 0);
    EXPECT_DOUBLE_EQ(cart.state().allDiscount(), 20);
    EXPECT_DOUBLE_EQ(cart.totals().total, 79);
}

TEST_F(CartLines, CustomerMovesThePriceList) {
    Product oil = item(1, QStringLiteral("Oil"), 200);
    oil.wholesalePrice = 180;
    oil.specialPrice = 170;
    cart.addProduct(oil);
    // Points are in use before the first customer is set, so the first step shows that a change of
    // customer drops them.
    cart.usePoints(10, 10);

    // Created after the cart is filled, and cleared before each step, so it counts only the
    // signals of that step's setCustomer().
    QSignalSpy changes(&cart, &CartController::changed);
    struct Step {
        const char* what;
        std::optional<Customer> customer;
        bool listChanged;
        PriceList list;
        double price;
    };
    // The order matters, as each step starts from the list the one before left. The last returns
    // false because the cart is already back on the retail list.
    const Step steps[] = {
        {"a wholesale customer", buyer(1, PriceList::wholesale), true, PriceList::wholesale, 180},
        {"the same customer again", buyer(1, PriceList::wholesale), false, PriceList::wholesale, 180},
        {"no customer: the list came from the previous one", std::nullopt, true, PriceList::retail, 200},
        {"a retail customer", buyer(2, PriceList::retail), false, PriceList::retail, 200},
    };
    for (const Step& s : steps) {
        changes.clear();
        // The result tells whether the price list changed, not whether the customer did.
        EXPECT_EQ(cart.setCustomer(s.customer), s.listChanged) << s.what;
        EXPECT_EQ(changes.size(), 1) << s.what;  // one new state, prices included
        EXPECT_EQ(cart.state().priceList, s.list) << s.what;
        EXPECT_EQ(cart.state().lines[0].unitPrice, s.price) << s.what;
        EXPECT_EQ(cart.state().pointsUsed, 0) << s.what;
        EXPECT_EQ(cart.state().pointsValue, 0) << s.what;
    }
    // A list chosen by hand stays through a retail customer.
    cart.setPriceList(PriceList::special);
    EXPECT_FALSE(cart.setCustomer(buyer(3, PriceList::retail)));
    EXPECT_EQ(cart.state().lines[0].unitPrice, 170);
}

TEST_F(CartLines, ModeStartsReplaceTheWholeState) {
    // Fills lines, customer, discount and note, so that anything a new start fails to reset shows
    // up in the comparison.
    auto dirty = [&] {
        cart.addOpenItem(QStringLiteral("Tea"), 10, 1);
        cart.setCustomer(buyer(1, PriceList::wholesale));
        cart.setDiscount(5);
        cart.setNote(QStringLiteral("x"));
    };
    CartLine kept;
    kept.name = QStringLiteral("Dosa");
    kept.isOpenItem = true;
    kept.unitPrice = 60;

    dirty();
    cart.openTable(QStringLiteral("t4"), QStringLiteral("Table 4"), {kept});
    // The expected state is built from a default one with only the table's own fields set, so a
    // leftover in any compared field fails the test.
    CartState table;
    table.lines = {kept};
    table.tableKey = QStringLiteral("t4");
    table.tableLabel = QStringLiteral("Table 4");
    EXPECT_EQ(cart.state(), table);

    SaleReturn ret;
    ret.returnNo = QStringLiteral("RET-0001");
    // Starts from the open table, whose line, key and label must all go. The price list is taken
    // from the customer.
    cart.startExchange(ret, buyer(2, PriceList::special));
    CartState exchange;
    exchange.exchange = ret;
    exchange.customer = buyer(2, PriceList::special);
    exchange.priceList = PriceList::special;
    EXPECT_EQ(cart.state(), exchange);

    dirty();
    EXPECT_EQ(cart.clear(), CartState{});
}
