/*
 * Checks that the catalogue, party and purchase records survive the trip to a database row and
 * back. The sample functions build filled records whose ids refer to one another, and the tests
 * send them through toMap and fromMap, first in memory and then through a temporary shop database.
 * Further tests feed fromMap missing, blank or odd values and pin the default that results. The
 * rest covers what the records work out themselves: the price for a list and quantity, the amount
 * still due on a purchase, and rounded line totals. The tests share only constants and the sample
 * functions, so they can run in any order.
 */
#include "data/models/catalogue.h"
#include "data/models/parties.h"
#include "data/models/purchase.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

namespace {

// Both times carry milliseconds (250 here, 7 below), so a round trip that dropped them, or
// mishandled the leading zeros of .007, would fail the comparisons.
const QDateTime kT1(QDate(2025, 1, 5), QTime(9, 5, 0, 250), Qt::LocalTime);
const QDateTime kT2(QDate(2025, 2, 6), QTime(18, 30, 15, 7), Qt::LocalTime);

// Fully filled records whose references fit together in one shop database.
Category sampleCategory() { return {3, "Grocery", 2}; }

// Values are chosen to differ from what fromMap falls back to, for example isActive is false
// because a missing is_active reads as true. A field lost on the way would then show up as an
// unequal record. categoryId 3 is the id of sampleCategory.
Product sampleProduct() {
    Product p;
    p.id = 7;
    p.name = "Rice 1kg";
    p.price = 62.5;
    p.cost = 51.25;
    p.unit = "kg";
    p.categoryId = 3;
    p.barcode = "8901234567890";
    p.gstRate = 5;
    p.hsn = "1006";
    p.stockQty = 12.5;
    p.trackStock = true;
    p.isActive = false;
    p.isFavourite = true;
    p.imagePath = "photos/7.jpg";
    p.wholesalePrice = 58;
    p.specialPrice = 55;
    p.wholesaleMinQty = 10;
    p.nameMl = "അരി";
    p.scaleCode = "0042";
    p.trackExpiry = true;
    p.parentId = 2;
    p.variant = "1 kg";
    p.trackSerial = true;
    p.createdAt = kT1;
    p.updatedAt = kT2;
    return p;
}

// The records from here on are filled by position, so the values must follow the order in which
// the members are declared. Neighbouring texts have the same type, and swapping two of them would
// still compile.
Customer sampleCustomer() {
    return {11, "Anita", "9876543210", "MG Road", "Pays on Fridays", PriceList::special, "32ABCDE1234F1Z5", kT1};
}

Supplier sampleSupplier() { return {12, "Fresh Farms", "9000000001", "32AAAAA0000A1Z5", "Kochi", "Net 30", kT1}; }

// Belongs to sampleCustomer (11) and names sale 5. No sample builds that sale, so the database
// test has to clear the reference before writing the entry.
CreditEntry sampleCreditEntry() { return {41, 11, 5, "payment", 150.75, "Part payment", kT2}; }

// Refers to sampleSupplier (12) and samplePurchase (21), so both must be stored before this entry.
SupplierEntry sampleSupplierEntry() { return {42, 12, 21, "return", 99.5, "Damaged", kT2}; }

// Quantity 25 at cost 51.25 gives 1281.25, the total used in samplePurchase. The expiry and batch
// number stay empty because toMap does not write them, so a filled value could not come back from
// a round trip.
PurchaseItem samplePurchaseItem() { return {51, 21, 7, "Rice 1kg", 25, "kg", 51.25, 5, 25, {}, {}}; }

// The bill date (kT1) and the creation time (kT2) differ on purpose, so that mixing up the two
// columns is noticed. The status is "void" because a missing status reads as "completed", which
// would hide a lost value.
Purchase samplePurchase() {
    return {21, 12, "Fresh Farms", "FF/881", kT1, kT2, 1281.25, 1000, PaymentMethod::upi, "Cash next week", "void",
            {samplePurchaseItem()}, "dev-1"};
}

// The stock change is the quantity with a minus sign, since goods sent back to the supplier leave
// the shop. 2.5 at 51.25 is 128.125, which samplePurchaseReturn carries as 128.13.
PurchaseReturnItem samplePurchaseReturnItem() { return {61, 31, 0, 7, "Rice 1kg", 2.5, "kg", 51.25, -2.5}; }

// Points back at purchase 21 and supplier 12. It settles by "cash" because every other settle text
// reads as "account", so only "cash" proves that the column was really read.
PurchaseReturn samplePurchaseReturn() {
    return {31, "PR-0001", 21, "FF/881", 12, "Fresh Farms", kT2, 128.13, "cash", "Damaged bags", "completed",
            {samplePurchaseReturnItem()}, "Ravi", "dev-1"};
}

} // namespace

// Compares the column names as ordered lists, so a renamed, missing, extra or moved column fails.
// Some columns have no field of their own: subtotal, tax and items_count of a purchase are worked
// out while the map is written. When a record gains a stored field, its list here has to grow at
// the same position.
TEST(Records, ToMapWritesTheColumnsInOrder) {
    const struct {
        const char* record;
        Row row;
        QStringList columns;
    } cases[] = {
        {"Category", sampleCategory().toMap(), {"id", "name", "sort_order"}},
        {"Product",
         sampleProduct().toMap(),
         {"id", "name", "price", "cost", "unit", "category_id", "barcode", "gst_rate", "no_gst", "hsn", "stock_qty",
          "track_stock", "is_active", "is_favourite", "image_path", "wholesale_price", "special_price",
          "wholesale_min_qty", "name_ml", "scale_code", "track_expiry", "parent_id", "variant", "track_serial",
          "created_at", "updated_at"}},
        {"Customer",
         sampleCustomer().toMap(),
         {"id", "name", "phone", "address", "notes", "price_list", "gstin", "created_at"}},
        {"Supplier", sampleSupplier().toMap(), {"id", "name", "phone", "gstin", "address", "notes", "created_at"}},
        {"CreditEntry",
         sampleCreditEntry().toMap(),
         {"id", "customer_id", "sale_id", "type", "amount", "note", "created_at"}},
        {"SupplierEntry",
         sampleSupplierEntry().toMap(),
         {"id", "supplier_id", "purchase_id", "type", "amount", "note", "created_at"}},
        {"Purchase",
         samplePurchase().toMap(),
         {"id", "supplier_id", "supplier_name", "bill_no", "bill_date", "created_at", "subtotal", "tax", "total",
          "paid_amount", "payment_method", "note", "status", "items_count", "device_id"}},
        {"PurchaseItem",
         samplePurchaseItem().toMap(),
         {"id", "purchase_id", "product_id", "name", "qty", "unit", "cost", "gst_rate", "line_total", "stock_delta"}},
        {"PurchaseReturn",
         samplePurchaseReturn().toMap(),
         {"id", "return_no", "purchase_id", "purchase_bill_no", "supplier_id", "supplier_name", "created_at", "total",
          "settle", "reason", "status", "items_count", "staff", "device_id"}},
        {"PurchaseReturnItem",
         samplePurchaseReturnItem().toMap(),
         {"id", "purchase_return_id", "purchase_line", "product_id", "name", "qty", "unit", "cost", "line_total",
          "stock_delta"}},
    };
    for (const auto& c : cases) {
        // Adds the record name to a failure message, since all cases fail on the same line of the
        // loop.
        SCOPED_TRACE(c.record);
        EXPECT_EQ(c.row.columns(), c.columns);
    }
}

// Pins the form in which values are stored: times as ISO text with milliseconds, flags as the
// integers 1 and 0, amounts as reals, and enumerations by their lower-case name.
TEST(Records, ToMapValueTypes) {
    const Row p = sampleProduct().toMap();
    EXPECT_EQ(p["created_at"], SqlValue("2025-01-05T09:05:00.250"));
    EXPECT_EQ(p["track_stock"], SqlValue(1));
    EXPECT_EQ(p["is_active"], SqlValue(0));
    EXPECT_EQ(p["price"], SqlValue(62.5));
    EXPECT_EQ(sampleCustomer().toMap()["price_list"], SqlValue("special"));

    // Optional fields left unset must be written as null, not as 0 or empty text. That includes
    // the id of a product not stored yet, although reading a row without an id gives 0.
    Product fresh;
    fresh.name = "Tea";
    const Row f = fresh.toMap();
    for (const char* col : {"id", "cost", "barcode", "image_path", "scale_code", "parent_id"})
        EXPECT_TRUE(f[col].isNull()) << col;

    const Row pur = samplePurchase().toMap();
    EXPECT_EQ(pur["payment_method"], SqlValue("upi"));
    EXPECT_EQ(pur["bill_date"], SqlValue("2025-01-05T09:05:00.250"));
    // samplePurchase passes no count. The 1 comes from the length of its items list.
    EXPECT_EQ(pur["items_count"], SqlValue(1));
}

// Each record must equal itself after toMap and fromMap. This relies on the samples being filled,
// because a field left at its default would compare equal even if it were never written.
TEST(Records, RoundTripThroughTheirMaps) {
    EXPECT_EQ(Category::fromMap(sampleCategory().toMap()), sampleCategory());
    EXPECT_EQ(Product::fromMap(sampleProduct().toMap()), sampleProduct());
    EXPECT_EQ(Customer::fromMap(sampleCustomer().toMap()), sampleCustomer());
    EXPECT_EQ(Supplier::fromMap(sampleSupplier().toMap()), sampleSupplier());
    EXPECT_EQ(CreditEntry::fromMap(sampleCreditEntry().toMap()), sampleCreditEntry());
    EXPECT_EQ(SupplierEntry::fromMap(sampleSupplierEntry().toMap()), sampleSupplierEntry());
    EXPECT_EQ(PurchaseItem::fromMap(samplePurchaseItem().toMap()), samplePurchaseItem());
    EXPECT_EQ(PurchaseReturnItem::fromMap(samplePurchaseReturnItem().toMap()), samplePurchaseReturnItem());
    // The map of a purchase or a purchase return holds only the number of items, so the items are
    // handed to fromMap separately. Without them the records would differ in their lists.
    const Purchase pur = samplePurchase();
    EXPECT_EQ(Purchase::fromMap(pur.toMap(), pur.items), pur);
    const PurchaseReturn ret = samplePurchaseReturn();
    EXPECT_EQ(PurchaseReturn::fromMap(ret.toMap(), ret.items), ret);
}

// The maps fit the real tables: written rows read back as the same records.
TEST(Records, RoundTripThroughTheShopDatabase) {
    TempShop shop;
    CreditEntry credit = sampleCreditEntry();
    credit.saleId.reset();  // no bill in this shop
    // The order of the writes follows the references: category 3 before product 7, customer 11
    // before its credit entry, supplier 12 before purchase 21, and that purchase before its entry,
    // item and return. Keep this order when adding a record, so that a row never arrives ahead of
    // the one it names.
    shop.sync([&](Executor& ex) {
        // Inserts a row and reads it back by the id it carries, so what is compared went through
        // the real column types. The row must have an id: in SQL a comparison with null matches
        // nothing, and the dereference needs a result. The table name is put into the text because
        // a placeholder can only stand for a value.
        const auto put = [&](const char* table, const Row& row) {
            ex.insert(table, row);
            return *ex.queryFirst(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {row["id"]});
        };
        EXPECT_EQ(Category::fromMap(put("categories", sampleCategory().toMap())), sampleCategory());
        EXPECT_EQ(Product::fromMap(put("products", sampleProduct().toMap())), sampleProduct());
        EXPECT_EQ(Customer::fromMap(put("customers", sampleCustomer().toMap())), sampleCustomer());
        EXPECT_EQ(CreditEntry::fromMap(put("credit_entries", credit.toMap())), credit);
        EXPECT_EQ(Supplier::fromMap(put("suppliers", sampleSupplier().toMap())), sampleSupplier());
        const Purchase pur = samplePurchase();
        // The items come from memory here, as the purchase_items row is written further down and
        // compared on its own.
        EXPECT_EQ(Purchase::fromMap(put("purchases", pur.toMap()), pur.items), pur);
        EXPECT_EQ(SupplierEntry::fromMap(put("supplier_entries", sampleSupplierEntry().toMap())),
                  sampleSupplierEntry());
        EXPECT_EQ(PurchaseItem::fromMap(put("purchase_items", samplePurchaseItem().toMap())), samplePurchaseItem());
        const PurchaseReturn ret = samplePurchaseReturn();
        EXPECT_EQ(PurchaseReturn::fromMap(put("purchase_returns", ret.toMap()), ret.items), ret);
        EXPECT_EQ(PurchaseReturnItem::fromMap(put("purchase_return_items", samplePurchaseReturnItem().toMap())),
                  samplePurchaseReturnItem());
    });
}

TEST(Records, PriceListNamesAndParsing) {
    const struct {
        PriceList list;
        const char* name;
        const char* label;
    } lists[] = {{PriceList::retail, "retail", "Retail"},
                 {PriceList::wholesale, "wholesale", "Wholesale"},
                 {PriceList::special, "special", "Special"}};
    for (const auto& l : lists) {
        EXPECT_EQ(toName(l.list), l.name);
        EXPECT_EQ(toLabel(l.list), l.label);
        // The fallback is special, so a failed parse of "retail" or "wholesale" would return a
        // different list and be seen.
        EXPECT_EQ(fromName(QString(l.name), PriceList::special), l.list);
    }
    // Names match exactly. An absent text, a capital letter, an empty text and a leading space all
    // give the fallback, so nothing is trimmed or case-folded.
    for (const std::optional<QString>& unknown : {std::optional<QString>(), std::optional<QString>("Wholesale"),
                                                   std::optional<QString>(""), std::optional<QString>(" special")})
        EXPECT_EQ(fromName(unknown, PriceList::retail), PriceList::retail);
    // The same rule seen through a customer row: an unknown list name reads as retail and does not
    // make the read fail.
    EXPECT_EQ(Customer::fromMap(Row{{"price_list", "Wholesale"}}).priceList, PriceList::retail);
}

// Runs priceFor against a base price of 50. The retail list moves to the wholesale price once the
// quantity reaches a break above zero: with a break of 10, a quantity of 9 costs 50 and 10 costs
// 45. The wholesale list uses its price from the first unit and ignores the break. The special
// list tries the special price, then wholesale, then the base. A list price that is absent, zero
// or negative counts as not set, as does a break of zero.
TEST(Records, PriceForEveryListAndQuantityBreak) {
    const struct {
        const char* kind;
        std::optional<double> wholesale, special, minQty;
        PriceList list;
        double qty;
        double price;
    } cases[] = {
        {"retail below the break", 45, {}, 10, PriceList::retail, 9, 50},
        {"retail at the break", 45, {}, 10, PriceList::retail, 10, 45},
        {"retail above the break", 45, {}, 10, PriceList::retail, 10.5, 45},
        {"retail without a break", 45, {}, {}, PriceList::retail, 100, 50},
        {"retail with a zero break", 45, {}, 0, PriceList::retail, 100, 50},
        {"retail break without wholesale price", {}, {}, 10, PriceList::retail, 100, 50},
        {"retail break with zero wholesale price", 0, {}, 10, PriceList::retail, 100, 50},
        {"wholesale", 45, {}, {}, PriceList::wholesale, 1, 45},
        {"wholesale ignores the break", 45, {}, 10, PriceList::wholesale, 1, 45},
        {"wholesale of zero", 0, {}, {}, PriceList::wholesale, 1, 50},
        {"wholesale negative", -5, {}, {}, PriceList::wholesale, 1, 50},
        {"wholesale absent", {}, {}, {}, PriceList::wholesale, 1, 50},
        {"special absent falls to wholesale", 45, {}, {}, PriceList::special, 1, 45},
        {"special", 45, 40, {}, PriceList::special, 1, 40},
        {"special zero falls to wholesale", 45, 0, {}, PriceList::special, 1, 45},
        {"special alone", {}, 40, {}, PriceList::special, 1, 40},
        {"special with no list prices", {}, {}, {}, PriceList::special, 1, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // A new product for each case, so that no optional price is left over from the case
        // before.
        Product p;
        p.name = "Oil";
        p.price = 50;
        p.wholesalePrice = c.wholesale;
        p.specialPrice = c.special;
        p.wholesaleMinQty = c.minQty;
        // Exact comparison is fine because the expected result is one of the stored prices, with
        // no arithmetic on it.
        EXPECT_EQ(p.priceFor(c.list, c.qty), c.price);
    }
}

// Feeds fromMap values of unexpected types and shapes. A real 4.0 serves as an id and the text
// "30" as a price. Blank optional texts become none, while padded ones such as the scale code lose
// their spaces. For flags "true" counts as set but "yes" does not.
TEST(Records, ProductReadsTolerantly) {
    const Product p = Product::fromMap(Row{{"id", 4.0},
                                           {"name", "Soap"},
                                           {"price", "30"},
                                           {"image_path", ""},
                                           {"scale_code", "  0042 "},
                                           {"name_ml", "   "},
                                           {"variant", " "},
                                           {"track_stock", "true"},
                                           {"is_favourite", "yes"},
                                           {"created_at", 0}});
    EXPECT_EQ(p.id, 4);
    EXPECT_EQ(p.price, 30);
    EXPECT_FALSE(p.imagePath.has_value());
    EXPECT_FALSE(p.hasImage());
    EXPECT_EQ(p.scaleCode, "0042");
    EXPECT_FALSE(p.nameMl.has_value());
    EXPECT_FALSE(p.variant.has_value());
    EXPECT_TRUE(p.trackStock);
    EXPECT_FALSE(p.isFavourite);
    EXPECT_TRUE(p.isActive);  // missing is_active: still active
    EXPECT_EQ(p.unit, "pc");
    // The integer 0 is a valid time, the epoch in milliseconds, and is not treated as a missing
    // value.
    EXPECT_EQ(p.createdAt, QDateTime::fromMSecsSinceEpoch(0));

    // A row without any columns still gives a usable product: plain fields take their defaults and
    // optional ones stay none.
    const Product empty = Product::fromMap(Row{});
    EXPECT_EQ(empty.id, 0);
    EXPECT_EQ(empty.name, "");
    // These are optionals, so the test asks whether a value is present, not whether it is zero.
    EXPECT_FALSE(empty.cost || empty.stockQty || empty.categoryId || empty.barcode);

    // touched() hands back a copy with a later updatedAt and leaves the creation time alone. The
    // check needs the clock to be past kT2, the sample's own update time.
    const Product old = sampleProduct();
    const Product copy = old.touched();
    EXPECT_GT(copy.updatedAt, old.updatedAt);
    EXPECT_EQ(copy.createdAt, old.createdAt);
    EXPECT_EQ(copy.name, old.name);
}

// Shows where the two parties differ. A supplier turns a blank address, note or tax number into
// none. A customer does so only for the tax number and keeps the other texts as stored, even " "
// and "".
TEST(Records, PartiesReadTolerantly) {
    const Row blanks{{"gstin", "   "}, {"address", " "}, {"notes", ""}};
    const Supplier s = Supplier::fromMap(blanks);
    EXPECT_FALSE(s.gstin || s.address || s.notes);
    const Customer c = Customer::fromMap(blanks);
    EXPECT_EQ(c.address, " ");  // a customer keeps empty or blank texts
    EXPECT_EQ(c.notes, "");
    EXPECT_FALSE(c.gstin.has_value());
    EXPECT_EQ(Customer::fromMap(Row{{"gstin", " 32ABC "}}).gstin, "32ABC");

    // Here the blank is set directly on the field, bypassing the trimming in fromMap, so hasGstin
    // has to reject blank text by itself.
    for (const char* gstin : {"", "   "}) {
        Customer blank;
        blank.gstin = gstin;
        EXPECT_FALSE(blank.hasGstin());
    }
    EXPECT_FALSE(Customer().hasGstin());
    EXPECT_TRUE(sampleCustomer().hasGstin());

    // An entry without a type counts as "credit" for a customer and as "purchase" for a supplier.
    EXPECT_EQ(CreditEntry::fromMap(Row{}).type, "credit");
    EXPECT_EQ(SupplierEntry::fromMap(Row{}).type, "purchase");
    EXPECT_FALSE(CreditEntry::fromMap(Row{}).saleId.has_value());

    // Balance and last activity are not columns of a customer. They are added to its row, and one
    // fromMap call then fills both the nested customer and the two extra values.
    Row listRow = sampleCustomer().toMap();
    listRow.set("balance", 120.5);
    listRow.set("last_activity", "2025-02-06T18:30:15.007");
    const CustomerWithBalance cwb = CustomerWithBalance::fromMap(listRow);
    EXPECT_EQ(cwb.customer, sampleCustomer());
    EXPECT_EQ(cwb.balance, 120.5);
    EXPECT_EQ(cwb.lastActivity, kT2);
    // Without the extra columns the balance is 0 and there is no last activity. That time must not
    // turn into the current time, as a required time would.
    const CustomerWithBalance noEntries = CustomerWithBalance::fromMap(sampleCustomer().toMap());
    EXPECT_EQ(noEntries.balance, 0);
    EXPECT_FALSE(noEntries.lastActivity.has_value());

    Row supplierRow = sampleSupplier().toMap();
    // A negative balance keeps its sign and is not cut off at zero.
    supplierRow.set("balance", -20);
    const SupplierWithBalance swb = SupplierWithBalance::fromMap(supplierRow);
    EXPECT_EQ(swb.supplier, sampleSupplier());
    EXPECT_EQ(swb.balance, -20);
}

TEST(Records, PurchaseAmounts) {
    // A rest of 0.004 (paid 99.996 of 100) counts as settled, and paying 120 leaves 0 instead of a
    // negative due. A rest of one hundredth is still owed. It is written as 100 - 99.99 because
    // that subtraction does not give exactly the double 0.01, and the comparison is exact.
    for (const auto& [paid, due] : {std::pair{99.996, 0.0}, {90.0, 10.0}, {120.0, 0.0}, {99.99, 100 - 99.99}}) {
        Purchase p;
        p.total = 100;
        p.paid = paid;
        // The static form and the method must agree, since both are ways to ask for the same
        // amount.
        EXPECT_EQ(Purchase::ownDue(p.total, p.paid, p.returnedOnAccount), due) << paid;
        EXPECT_EQ(p.remainingDue(), due) << paid;
    }

    Purchase p = samplePurchase();
    // The item still adds up to 1281.25, so the 250 in the row shows that the amounts follow the
    // total field and not the items. Subtotal repeats the total and tax is 0.
    p.total = 250;
    const Row row = p.toMap();
    EXPECT_EQ(row["subtotal"], SqlValue(250.0));
    EXPECT_EQ(row["tax"], SqlValue(0));
    EXPECT_EQ(row["total"], SqlValue(250.0));
    EXPECT_TRUE(p.isVoid());

    // Line totals are cost times quantity, rounded to two decimals: 33.333 × 3 = 99.999 becomes
    // 100. In binary 0.1 × 3 lands slightly above 0.3 and must be brought back to it. 2.675 is
    // held slightly below its decimal value and is still expected to round up to 2.68.
    for (const auto& [cost, qty, total] : {std::tuple{33.333, 3.0, 100.0}, {0.1, 3.0, 0.3}, {2.675, 1.0, 2.68}}) {
        PurchaseItem it;
        it.cost = cost;
        it.qty = qty;
        EXPECT_EQ(it.toMap()["line_total"], SqlValue(total)) << cost;
        PurchaseReturnItem ri;
        ri.cost = cost;
        ri.qty = qty;
        EXPECT_EQ(ri.toMap()["line_total"], SqlValue(total)) << cost;
    }
}

TEST(Records, PurchaseRowsReadTolerantly) {
    // A purchase line or returned line without a quantity counts as one piece, not zero.
    EXPECT_EQ(PurchaseItem::fromMap(Row{}).qty, 1);
    EXPECT_EQ(PurchaseReturnItem::fromMap(Row{}).qty, 1);
    EXPECT_EQ(PurchaseItem::fromMap(Row{}).unit, "pc");

    // The two records treat blanks differently: a purchase drops a supplier name made of spaces,
    // while a purchase return drops only the empty text and keeps the spaces.
    EXPECT_FALSE(Purchase::fromMap(Row{{"supplier_name", "  "}}).supplierName.has_value());
    EXPECT_FALSE(PurchaseReturn::fromMap(Row{{"supplier_name", ""}}, {}).supplierName.has_value());
    EXPECT_EQ(PurchaseReturn::fromMap(Row{{"supplier_name", "  "}}, {}).supplierName, "  ");

    // "UPI" is not the stored name "upi", so the method falls back to cash. The missing status
    // reads as "completed", which keeps the purchase from counting as void.
    const Purchase bare = Purchase::fromMap(Row{{"payment_method", "UPI"}});
    EXPECT_EQ(bare.paymentMethod, PaymentMethod::cash);
    EXPECT_EQ(bare.status, "completed");
    EXPECT_FALSE(bare.isVoid());
    EXPECT_TRUE(bare.items.isEmpty());

    // Only the exact text "cash" settles in cash. Null, empty text, capitals and a leading space
    // all end up as "account".
    const struct {
        SqlValue settle;
        const char* expected;
    } settles[] = {{SqlValue(), "account"}, {SqlValue(""), "account"},       {SqlValue("account"), "account"},
                   {SqlValue("CASH"), "account"}, {SqlValue(" cash"), "account"}, {SqlValue("cash"), "cash"}};
    for (const auto& s : settles) {
        Row row;
        row.set("settle", s.settle);
        EXPECT_EQ(PurchaseReturn::fromMap(row, {}).settle, s.expected) << s.settle.toText().toStdString();
    }

    // Expiry and batch number stay in memory: they are not written.
    PurchaseItem line = samplePurchaseItem();
    line.expiry = kT2;
    line.batchNo = "B-12";
    const Row written = line.toMap();
    EXPECT_FALSE(written.contains("expiry") || written.contains("batch_no"));
    // Reads the written row itself, so the two fields come back empty although the line in memory
    // still has them.
    const PurchaseItem back = PurchaseItem::fromMap(written);
    EXPECT_FALSE(back.expiry || back.batchNo);
}
