/*
 * Pins down the rules of a cart line from its creation to the bill. A line comes from a product at
 * a price list or is typed in as an open item, is then changed through copyWith or repriced, and
 * ends as a SaleItem; the JSON form stores it in between and drops the product. The tests check
 * which value wins when several could apply: a fixed total over price times quantity, a manual
 * price over a price list, given serials over kept ones. Reading back is lenient with text and
 * missing values but strict with numbers.
 */
#include "data/sale_calculator.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Has no product id, so its key has to be built from the name and price.
CartLine openItem(const QString& name, double price) {
    CartLine l;
    l.name = name;
    l.unitPrice = price;
    l.isOpenItem = true;
    return l;
}

// Carries three different prices, 50, 45 and 40, so the price of a line reveals which list was
// used. It has no GST rate of its own, which lets the default rate show through.
Product phone() {
    Product p;
    p.id = 12;
    p.name = QStringLiteral("Phone");
    p.price = 50;
    p.wholesalePrice = 45;
    p.specialPrice = 40;
    p.wholesaleMinQty = 10;
    p.unit = QStringLiteral("nos");
    p.trackStock = true;
    p.stockQty = 7;
    p.nameMl = QStringLiteral("ഫോൺ");
    return p;
}

TEST(CartLine, Keys) {
    CartLine labelled = CartLine::fromProduct(phone());
    // The line still has product id 12, but a label takes precedence in the key: it becomes "s:"
    // and the label instead of "p12".
    labelled.label = QStringLiteral("2001230004506");
    // For open items the name is lowercased and the price always has a decimal part, so 10 is
    // written 10.0. Tea at 10 and Tea at 12.5 get different keys and stay separate lines.
    const QList<std::pair<CartLine, QString>> cases{
        {openItem("Tea", 10), "o:tea:10.0"},
        {openItem("Tea", 12.5), "o:tea:12.5"},
        {openItem("MASALA Chai", 0.1), "o:masala chai:0.1"},
        {openItem("Thali", 100000), "o:thali:100000.0"},
        {openItem("Tip", 0), "o:tip:0.0"},
        {CartLine::fromProduct(phone()), "p12"},
        {labelled, "s:2001230004506"},
    };
    for (const auto& [line, key] : cases) EXPECT_EQ(line.key(), key);
}

TEST(CartLine, LineTotal) {
    CartLine l = openItem("Rice", 40);
    l.qty = 1.25;
    EXPECT_EQ(l.lineTotal(), 50);
    // Price times quantity gives 40 × 1.25 = 50; once a fixed total is set, it replaces that
    // product entirely.
    l.fixedTotal = 57.5;
    EXPECT_EQ(l.lineTotal(), 57.5);
    CartLine odd = openItem("Nuts", 33.333);
    odd.qty = 0.333;
    EXPECT_EQ(odd.lineTotal(), 11.1);  // 11.099889 rounded to paise
}

TEST(CartLine, FromProductAndRepriced) {
    const Product product = phone();
    const CartLine base = CartLine::fromProduct(product, std::nullopt, 12, 5);
    EXPECT_EQ(base.productId, 12);
    EXPECT_EQ(base.unitPrice, 50);  // no list: the base price, whatever the quantity
    EXPECT_EQ(base.qty, 12);
    EXPECT_EQ(base.unit, "nos");
    EXPECT_EQ(base.gstRate, 5);  // the product has no rate of its own
    EXPECT_TRUE(base.trackStock);
    EXPECT_EQ(base.stockQty, 7);
    EXPECT_EQ(base.nameMl, "ഫോൺ");
    EXPECT_EQ(base.product, product);
    // For the optional fields this tests whether a value is present, so a fixed total of 0 would
    // fail here too.
    EXPECT_FALSE(base.isOpenItem || base.manualPrice || base.fixedTotal || base.label);

    Product taxed = phone();
    // A rate on the product wins over the default passed in, so the line gets 18 and not 5.
    taxed.gstRate = 18;
    EXPECT_EQ(CartLine::fromProduct(taxed, PriceList::retail, 1, 5).gstRate, 18);
    // The retail list switches to the wholesale price at the minimum quantity itself: 9 pieces
    // cost 50 each, 10 cost 45.
    EXPECT_EQ(CartLine::fromProduct(phone(), PriceList::retail, 9).unitPrice, 50);
    EXPECT_EQ(CartLine::fromProduct(phone(), PriceList::retail, 10).unitPrice, 45);
    EXPECT_EQ(CartLine::fromProduct(phone(), PriceList::special).unitPrice, 40);

    const CartLine retail = CartLine::fromProduct(phone(), PriceList::retail, 2);
    // Only two pieces, below the minimum of 10, yet the price is 45: the wholesale list applies
    // its price at any quantity, and the minimum matters to the retail list only.
    EXPECT_EQ(retail.repriced(PriceList::wholesale).unitPrice, 45);
    EXPECT_EQ(retail.repriced(PriceList::special).unitPrice, 40);
    EXPECT_EQ(retail.repriced(PriceList::retail), retail);

    CartLine manual = retail;
    manual.manualPrice = true;
    manual.unitPrice = 30;
    CartLine fixed = retail;
    fixed.fixedTotal = 99;
    CartLine fromJson = CartLine::fromJson(retail.toJson());  // no product after reading
    // Repricing must return each of these unchanged: a manual price and a fixed total were set on
    // purpose, and a line read from JSON has no product to take a price from.
    for (const CartLine& untouched : {manual, fixed, fromJson})
        EXPECT_EQ(untouched.repriced(PriceList::special), untouched);

    CartLine serial = retail;
    serial.serials = {"A", "B"};
    EXPECT_EQ(serial.repriced(PriceList::wholesale).serials, serial.serials);
}

TEST(CartLine, CopyWithRules) {
    CartLine fixed = openItem("Dal", 40);
    fixed.qty = 1.25;
    fixed.fixedTotal = 57.5;
    CartLine serial = CartLine::fromProduct(phone(), std::nullopt, 3);
    serial.serials = {"S1", "S2", "S3"};
    CartLineEdit givenSerials;
    // Quantity 1 alone would cut the list to S1, so getting X shows that the given serials replace
    // the old ones.
    givenSerials.qty = 1;
    givenSerials.serials = QStringList{"X"};

    struct Case {
        const char* what;
        CartLine from;
        CartLineEdit edit;
        std::optional<double> fixedTotal;
        QStringList serials;
    };
    // A new quantity or price drops the fixed total unless keepFixed is set or a new total comes
    // with the edit. Serials are cut to the whole part of the quantity, so 2.7 keeps two and 0.5
    // none, and a larger quantity adds nothing.
    const Case cases[] = {
        {"new quantity voids the fixed total", fixed, {.qty = 2}, std::nullopt, {}},
        {"new price voids the fixed total", fixed, {.unitPrice = 42}, std::nullopt, {}},
        {"keepFixed keeps it", fixed, {.qty = 2, .keepFixed = true}, 57.5, {}},
        {"a new fixed total wins", fixed, {.qty = 2, .fixedTotal = 60}, 60, {}},
        {"manual flag alone keeps it", fixed, {.manualPrice = true}, 57.5, {}},
        {"quantity 2 keeps two serials", serial, {.qty = 2}, std::nullopt, {"S1", "S2"}},
        {"quantity 2.7 keeps two", serial, {.qty = 2.7}, std::nullopt, {"S1", "S2"}},
        {"quantity 3 keeps all", serial, {.qty = 3}, std::nullopt, {"S1", "S2", "S3"}},
        {"quantity 5 keeps all", serial, {.qty = 5}, std::nullopt, {"S1", "S2", "S3"}},
        {"quantity 0.5 keeps none", serial, {.qty = 0.5}, std::nullopt, {}},
        {"negative quantity keeps none", serial, {.qty = -1}, std::nullopt, {}},
        {"price change keeps serials", serial, {.unitPrice = 1}, std::nullopt, {"S1", "S2", "S3"}},
        {"given serials win", serial, givenSerials, std::nullopt, {"X"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CartLine out = c.from.copyWith(c.edit);
        EXPECT_EQ(out.fixedTotal, c.fixedTotal);
        EXPECT_EQ(out.serials, c.serials);
        // A field the edit leaves empty must keep the value of the source line.
        EXPECT_EQ(out.qty, c.edit.qty.value_or(c.from.qty));
        EXPECT_EQ(out.unitPrice, c.edit.unitPrice.value_or(c.from.unitPrice));
        EXPECT_EQ(out.manualPrice, c.edit.manualPrice.value_or(c.from.manualPrice));
        EXPECT_EQ(out.name, c.from.name);
        EXPECT_EQ(out.product, c.from.product);
    }
}

TEST(CartLine, ToSaleItem) {
    CartLine line = CartLine::fromProduct(phone(), PriceList::retail, 1.25, 18);
    line.fixedTotal = 57.5;
    line.serials = {"S1"};
    const SaleItem item = line.toSaleItem();
    EXPECT_EQ(item.productId, 12);
    EXPECT_EQ(item.name, "Phone");
    EXPECT_EQ(item.nameMl, "ഫോൺ");
    EXPECT_EQ(item.unitPrice, 50);
    EXPECT_EQ(item.qty, 1.25);
    EXPECT_EQ(item.unit, "nos");
    EXPECT_EQ(item.gstRate, 18);
    // The item takes the fixed total, not the 62.5 that 50 × 1.25 would give.
    EXPECT_EQ(item.lineTotal, 57.5);
    EXPECT_EQ(item.serials, QStringList{"S1"});
    EXPECT_FALSE(item.isOpenItem);
    // A converted line is not stored yet, so it has no id and no sale, and the cost is left unset
    // too.
    EXPECT_FALSE(item.id || item.saleId || item.cost);
    EXPECT_TRUE(openItem("Tea", 10).toSaleItem().isOpenItem);
}

TEST(CartLine, JsonForm) {
    CartLine open = openItem("Tea", 10);
    open.qty = 2;
    // Absent values are written as null, but the serials key "sn" is left out altogether when
    // there are none. Prices and quantities keep a decimal part even when whole.
    EXPECT_EQ(open.toJson().dump(),
              R"({"p":null,"name":"Tea","price":10.0,"qty":2.0,"unit":"pc","gst":0.0,"open":true,"track":false,)"
              R"("stock":null,"ml":null,"manual":false,"fixed":null,"label":null})");

    CartLine full = CartLine::fromProduct(phone(), PriceList::wholesale, 1.5, 12);
    full.manualPrice = true;
    full.fixedTotal = 70;
    full.label = QStringLiteral("2001230004506");
    full.serials = {"S1", "S2"};
    const Json j = full.toJson();
    QStringList keys;
    for (const auto& [k, v] : j.items()) keys.append(QString::fromStdString(k));
    // The order of the keys is part of the format; "sn" comes last, and only because this line has
    // serials.
    EXPECT_EQ(keys.join(' '), "p name price qty unit gst open track stock ml manual fixed label sn");
    EXPECT_EQ(j["p"].dump(), "12");
    EXPECT_EQ(j["ml"], "ഫോൺ");
    EXPECT_EQ(j["sn"], Json::array({"S1", "S2"}));

    // Back from JSON: everything but the product.
    CartLine expected = full;
    // The JSON holds the product's id but not the product itself, so a line read back cannot be
    // repriced.
    expected.product.reset();
    EXPECT_EQ(CartLine::fromJson(j), expected);
    EXPECT_EQ(CartLine::fromJson(Json::parse(open.toJson().dump())), open);
}

TEST(CartLine, FromJsonDefaultsAndFlags) {
    const CartLine empty = CartLine::fromJson(Json::object());
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.unitPrice, 0);
    EXPECT_EQ(empty.qty, 1);
    EXPECT_EQ(empty.unit, "pc");
    EXPECT_EQ(empty.gstRate, 0);
    EXPECT_FALSE(empty.productId || empty.stockQty || empty.nameMl || empty.fixedTotal || empty.label);
    EXPECT_TRUE(empty.serials.isEmpty());
    // An explicit null behaves like a missing key, so the quantity is again 1 and the unit "pc".
    EXPECT_EQ(CartLine::fromJson(Json::parse(R"({"p":null,"qty":null,"unit":null})")), empty);

    // Only the JSON value true sets a flag; the number 1 and the text "true" both leave it off.
    const CartLine flags = CartLine::fromJson(Json::parse(R"({"open":true,"track":1,"manual":"true"})"));
    EXPECT_TRUE(flags.isOpenItem);
    EXPECT_FALSE(flags.trackStock);
    EXPECT_FALSE(flags.manualPrice);

    // Text keys take any value as text; a fractional id is cut.
    const CartLine loose = CartLine::fromJson(Json::parse(R"({"p":12.9,"name":5,"label":123,"ml":true,"sn":["A",7]})"));
    EXPECT_EQ(loose.productId, 12);
    EXPECT_EQ(loose.name, "5");
    EXPECT_EQ(loose.label, "123");
    EXPECT_EQ(loose.nameMl, "true");
    EXPECT_EQ(loose.serials, QStringList({"A", "7"}));
}

TEST(CartLine, FromJsonIsStrictOnNumbers) {
    // Each numeric key is tried with each wrong type. Even the text "5" is refused and not
    // converted, unlike the text keys, which accept a number.
    for (const char* key : {"p", "price", "qty", "gst", "stock", "fixed"}) {
        for (const char* bad : {R"("5")", "true", "{}", "[1]"}) {
            SCOPED_TRACE(std::string(key) + " = " + bad);
            Json j = Json::object();
            j[key] = Json::parse(bad);
            EXPECT_THROW(CartLine::fromJson(j), CartLineFormatError);
        }
    }
    // Serials must come as an array; a single text is not taken as a list of one.
    for (const char* bad : {R"("S1")", "{}", "5"})
        EXPECT_THROW(CartLine::fromJson(Json{{"sn", Json::parse(bad)}}), CartLineFormatError);
    EXPECT_THROW(CartLine::fromJson(Json::array()), CartLineFormatError);
    // The value is a number, but far too large for a 64-bit id, so it must be refused before the
    // fraction is cut off.
    EXPECT_THROW(CartLine::fromJson(Json{{"p", 1e30}}), CartLineFormatError);
}

}  // namespace
