/*
 * Checks that sales, sale returns and their lines become database rows and come back unchanged.
 * The full builders fill the records, and the tests compare their column names, their stored
 * values and the records read back, in memory and through a temporary shop database. Rows with
 * missing or odd values show which defaults apply, and where a bill and a return differ. The last
 * tests cover the derived flags, the exchange of totals with SaleTotals, and the parsing of
 * enumeration names.
 */
#include "data/models/sale.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

// With no time specification given, QDateTime takes this as local time, which is also how stored
// text without a zone is read.
const QDateTime kAt(QDate(2025, 1, 5), QTime(9, 5, 0, 123));

// The number keeps the lines of one bill apart by id and name, so a swapped order is noticed. The
// price adds up: 2 at 125 is 250.
SaleItem fullItem(int n) {
    SaleItem it;
    it.id = 100 + n;
    it.saleId = 7;
    it.productId = 1;
    it.name = QStringLiteral("Phone %1").arg(n);
    it.nameMl = QStringLiteral("ഫോൺ");
    it.cost = 80.5;
    it.serials = {QStringLiteral("SN-1"), QStringLiteral("SN-2")};
    it.unitPrice = 125;
    it.qty = 2;
    it.unit = QStringLiteral("nos");
    it.gstRate = 18;
    it.lineTotal = 250;
    it.isOpenItem = true;
    return it;
}

// The amounts agree with each other: 250 less 10 is 240, plus 18.48 twice and 0.04 gives 277. The
// 200 paid is 150 in cash and 50 by UPI, hence the mixed method. The status is void and
// pricesIncludeTax is false because both differ from the values a missing column would give.
Sale fullSale() {
    Sale s;
    s.id = 7;
    s.billNo = QStringLiteral("INV0042");
    s.createdAt = kAt;
    s.customerId = 1;
    s.customerName = QStringLiteral("Asha");
    s.customerPhone = QStringLiteral("9847012345");
    s.subtotal = 250;
    s.discount = 10;
    s.taxableAmount = 240;
    s.taxCgst = 18.48;
    s.taxSgst = 18.48;
    s.roundOff = 0.04;
    s.total = 277;
    s.paidAmount = 200;
    s.paymentMethod = PaymentMethod::mixed;
    s.cashAmount = 150;
    s.upiAmount = 50;
    s.status = QStringLiteral("void");
    s.note = QStringLiteral("Deliver after 5");
    s.gstApplied = true;
    s.pricesIncludeTax = false;
    // The count is a field of its own on a sale and has to be kept in step with the list by hand.
    s.itemsCount = 2;
    s.items = {fullItem(1), fullItem(2)};
    s.deviceId = QStringLiteral("a1b2c3d4e5f6");
    s.priceList = PriceList::wholesale;
    s.staff = QStringLiteral("Ravi");
    s.exchangeCredit = 20;
    s.exchangeRef = QStringLiteral("R0003");
    s.customerGstin = QStringLiteral("32ABCDE1234F1Z5");
    s.tableLabel = QStringLiteral("T4");
    s.pointsEarned = 2.5;
    s.pointsUsed = 10;
    s.editedAt = kAt.addSecs(3600);
    s.replacedBy = QStringLiteral("0123456789abcdef0123456789abcdef");
    return s;
}

// The line number goes into the id and into saleLine. It starts at 0, so the first line also
// proves that position 0 is not mistaken for "no line". The stock change is positive, as the goods
// come back into the shop.
SaleReturnItem fullReturnItem(int line) {
    SaleReturnItem it;
    it.id = 300 + line;
    it.returnId = 9;
    it.saleLine = line;
    it.productId = 1;
    it.name = QStringLiteral("Phone");
    it.nameMl = QStringLiteral("ഫോൺ");
    it.unitPrice = 125;
    it.qty = 0.5;
    it.unit = QStringLiteral("nos");
    it.gstRate = 18;
    it.lineTotal = 62.5;
    it.stockDelta = 0.5;
    return it;
}

// Two lines of 62.5 make the subtotal of 125. Less 5 that is 120, plus 9.24 twice is 138.48, and
// the negative round-off of 0.48 brings it to 138.
SaleReturn fullReturn() {
    SaleReturn r;
    r.id = 9;
    r.returnNo = QStringLiteral("R0004");
    r.saleId = 7;
    r.billNo = QStringLiteral("INV0042");
    r.customerId = 1;
    r.customerName = QStringLiteral("Asha");
    r.createdAt = kAt.addDays(2);
    r.subtotal = 125;
    r.discount = 5;
    r.taxableAmount = 120;
    r.taxCgst = 9.24;
    r.taxSgst = 9.24;
    r.roundOff = -0.48;
    r.total = 138;
    r.refundMethod = RefundMethod::exchange;
    r.reason = QStringLiteral("Damaged");
    r.gstApplied = true;
    r.pricesIncludeTax = false;
    r.status = QStringLiteral("void");
    r.items = {fullReturnItem(0), fullReturnItem(1)};
    // The return and the exchange both point at bill 7. The database test replaces both ids with
    // the one the database gives out.
    r.exchangeSaleId = 7;
    r.staff = QStringLiteral("Ravi");
    r.deviceId = QStringLiteral("a1b2c3d4e5f6");
    return r;
}

// Splits at every single space, so where a list runs over several literals each must end with a
// space. Otherwise two column names would merge into one.
QStringList words(const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); }

// A sale's map leaves out device_id, while a return's map has it. An empty sale must give the same
// columns as a full one: unset values are written as null and not left out.
TEST(SaleRecords, ToMapKeysInOrder) {
    const QList<std::pair<QStringList, QStringList>> cases{
        {fullSale().toMap().columns(),
         words("id bill_no created_at customer_id customer_name customer_phone subtotal discount taxable_amount "
               "tax_cgst tax_sgst round_off total paid_amount payment_method cash_amount upi_amount status note "
               "gst_applied prices_include_tax items_count price_list staff exchange_credit exchange_ref "
               "customer_gstin table_label points_earned points_used edited_at replaced_by")},
        {Sale{}.toMap().columns(), fullSale().toMap().columns()},
        {fullItem(1).toMap().columns(),
         words("id sale_id product_id name unit_price qty unit gst_rate line_total is_open_item name_ml cost serials")},
        {fullReturn().toMap().columns(),
         words("id return_no sale_id bill_no customer_id customer_name created_at subtotal discount taxable_amount "
               "tax_cgst tax_sgst round_off total refund_method reason gst_applied prices_include_tax status "
               "items_count exchange_sale_id staff device_id")},
        {fullReturnItem(0).toMap().columns(),
         words("id return_id sale_line product_id name name_ml unit_price qty unit gst_rate line_total stock_delta")},
    };
    for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
    EXPECT_EQ(fullSale().toMap().size(), 32);
    EXPECT_EQ(fullReturn().toMap().size(), 23);
}

TEST(SaleRecords, ToMapValues) {
    const Row sale = fullSale().toMap();
    EXPECT_EQ(sale["created_at"], SqlValue("2025-01-05T09:05:00.123"));
    EXPECT_EQ(sale["edited_at"], SqlValue("2025-01-05T10:05:00.123"));
    EXPECT_EQ(sale["payment_method"], SqlValue("mixed"));
    EXPECT_EQ(sale["price_list"], SqlValue("wholesale"));
    EXPECT_EQ(sale["gst_applied"], SqlValue(1));
    EXPECT_EQ(sale["prices_include_tax"], SqlValue(0));
    EXPECT_EQ(sale["subtotal"], SqlValue(250.0));

    // A sale and a return count their lines differently. The sale writes its own field, whatever
    // list it carries, and the return writes the length of its list.
    Sale odd = fullSale();
    odd.itemsCount = 5;  // the stored count, not the lines carried
    odd.editedAt.reset();
    EXPECT_EQ(odd.toMap()["items_count"], SqlValue(5));
    EXPECT_TRUE(odd.toMap()["edited_at"].isNull());
    // A new sale has a null id in its row, although reading a row without an id gives 0.
    EXPECT_TRUE(Sale{}.toMap()["id"].isNull());

    SaleReturn ret = fullReturn();
    // The third line raises the written count from 2 to 3 without any other field being set.
    ret.items.append(fullReturnItem(2));
    EXPECT_EQ(ret.toMap()["items_count"], SqlValue(3));
    EXPECT_EQ(ret.toMap()["refund_method"], SqlValue("exchange"));

    const Row line = fullItem(1).toMap();
    // Serial numbers share one text column, one per line. An empty list is stored as null, not as
    // empty text.
    EXPECT_EQ(line["serials"], SqlValue("SN-1\nSN-2"));
    EXPECT_EQ(line["is_open_item"], SqlValue(1));
    SaleItem plain = fullItem(1);
    plain.serials.clear();
    EXPECT_TRUE(plain.toMap()["serials"].isNull());
}

TEST(SaleRecords, RoundTripThroughMaps) {
    const Sale sale = fullSale();
    Row saleRow = sale.toMap();
    // toMap does not write this column, so without it the sale would come back with no device and
    // the comparison would fail.
    saleRow.set("device_id", *sale.deviceId);  // added by the repository
    EXPECT_EQ(Sale::fromMap(saleRow, sale.items), sale);
    for (const SaleItem& it : sale.items) EXPECT_EQ(SaleItem::fromMap(it.toMap()), it);

    const SaleReturn ret = fullReturn();
    EXPECT_EQ(SaleReturn::fromMap(ret.toMap(), ret.items), ret);
    for (const SaleReturnItem& it : ret.items) EXPECT_EQ(SaleReturnItem::fromMap(it.toMap()), it);
}

TEST(SaleRecords, RoundTripThroughTheDatabase) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Gives the customer and product named by the records' ids a row to point at before any
        // bill is written.
        ex.execute("INSERT INTO customers (name, created_at) VALUES ('Asha', '2025-01-01T10:00:00.000')");
        ex.execute("INSERT INTO products (name, price, created_at, updated_at) VALUES "
                   "('Phone', 125, '2025-01-01T10:00:00.000', '2025-01-01T10:00:00.000')");

        Sale sale = fullSale();
        Row saleRow = sale.toMap();
        // With the id removed the database assigns one. insert returns it, and it goes back into
        // the record so that the later comparison with the stored row can hold.
        saleRow.remove("id");
        saleRow.set("device_id", *sale.deviceId);
        sale.id = ex.insert("sales", saleRow);
        for (SaleItem& it : sale.items) {
            // Has to happen before toMap, or the row would still carry the builder's sale id and
            // the query by sale would not find it.
            it.saleId = sale.id;
            Row r = it.toMap();
            r.remove("id");
            it.id = ex.insert("sale_items", r);
        }
        const Row storedSale = *ex.queryFirst("SELECT * FROM sales WHERE id = ?", {*sale.id});
        QList<SaleItem> items;
        // Sorting by id brings the lines back in the order they were inserted. The lists are
        // compared element by element, so another order would fail.
        for (const Row& r : ex.query("SELECT * FROM sale_items WHERE sale_id = ? ORDER BY id", {*sale.id}))
            items.append(SaleItem::fromMap(r));
        EXPECT_EQ(Sale::fromMap(storedSale, items), sale);

        SaleReturn ret = fullReturn();
        // The return can only be written after the sale, because it uses the sale's new id twice:
        // as the bill returned and as the exchange bill.
        ret.saleId = sale.id;
        ret.exchangeSaleId = sale.id;
        Row retRow = ret.toMap();
        retRow.remove("id");
        ret.id = ex.insert("returns", retRow);
        for (SaleReturnItem& it : ret.items) {
            // Same order as for the bill: take the new return id first, then build the row from
            // the line.
            it.returnId = ret.id;
            Row r = it.toMap();
            r.remove("id");
            it.id = ex.insert("return_items", r);
        }
        const Row storedReturn = *ex.queryFirst("SELECT * FROM returns WHERE id = ?", {*ret.id});
        QList<SaleReturnItem> retItems;
        for (const Row& r : ex.query("SELECT * FROM return_items WHERE return_id = ? ORDER BY id", {*ret.id}))
            retItems.append(SaleReturnItem::fromMap(r));
        EXPECT_EQ(SaleReturn::fromMap(storedReturn, retItems), ret);
        // The line reference is the bill line's position, as written.
        EXPECT_EQ(retItems.at(1).saleLine, 1);
    });
}

TEST(SaleRecords, MissingColumnsTakeTheDefaults) {
    // Set back by one second to leave some slack, since a missing creation time reads as the
    // current time.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // An empty row must still give a valid sale. The edit time stays none while the creation time
    // becomes now, because only the first is optional.
    const Sale s = Sale::fromMap(Row{});
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(s.billNo, QString(""));
    EXPECT_EQ(s.status, "completed");
    EXPECT_TRUE(s.pricesIncludeTax);
    EXPECT_FALSE(s.gstApplied);
    EXPECT_EQ(s.paymentMethod, PaymentMethod::cash);
    EXPECT_EQ(s.priceList, PriceList::retail);
    EXPECT_FALSE(s.customerId);
    EXPECT_FALSE(s.editedAt);
    EXPECT_GE(s.createdAt, before);
    EXPECT_TRUE(s.items.isEmpty());

    const SaleReturn r = SaleReturn::fromMap(Row{});
    EXPECT_EQ(r.returnNo, "");
    EXPECT_EQ(r.status, "completed");
    EXPECT_EQ(r.refundMethod, RefundMethod::cash);
    EXPECT_TRUE(r.pricesIncludeTax);
    // A return does not need a bill: without the columns both the sale id and the bill number are
    // none.
    EXPECT_FALSE(r.saleId);
    EXPECT_FALSE(r.billNo);

    // A missing quantity is 0 on a bill line and 1 on a returned line.
    EXPECT_EQ(SaleItem::fromMap(Row{}).qty, 0);
    EXPECT_EQ(SaleItem::fromMap(Row{}).unit, "pc");
    EXPECT_EQ(SaleReturnItem::fromMap(Row{}).qty, 1);
    EXPECT_FALSE(SaleReturnItem::fromMap(Row{}).saleLine);
}

TEST(SaleRecords, TolerantReads) {
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Optional texts such as staff and exchange_ref become none when empty, and the table label is
    // trimmed as well. "Wholesale" with a capital is no known list, so retail applies. An
    // unreadable edit time gives none, but an unreadable creation time gives the current time.
    const Sale s = Sale::fromMap(Row{
        {"payment_method", "CASH"}, {"price_list", "Wholesale"}, {"staff", ""}, {"exchange_ref", ""},
        {"replaced_by", ""}, {"customer_gstin", "   "}, {"table_label", "  T4 "}, {"edited_at", "yesterday"},
        {"created_at", "not a date"}, {"customer_name", ""}, {"items_count", 3.0}, {"gst_applied", "true"},
        {"prices_include_tax", 0}});
    EXPECT_EQ(s.paymentMethod, PaymentMethod::cash);
    EXPECT_EQ(s.priceList, PriceList::retail);
    EXPECT_FALSE(s.staff);
    EXPECT_FALSE(s.exchangeRef);
    EXPECT_FALSE(s.replacedBy);
    // Follows from the line before: an empty replaced_by reads as none, so the sale does not count
    // as replaced.
    EXPECT_FALSE(s.isEarlierVersion());
    EXPECT_FALSE(s.customerGstin);
    EXPECT_EQ(s.tableLabel, "T4");
    EXPECT_FALSE(s.editedAt);
    EXPECT_GE(s.createdAt, before);
    EXPECT_EQ(s.customerName, "");  // plain text keeps the empty text
    EXPECT_EQ(s.itemsCount, 3);
    EXPECT_TRUE(s.gstApplied);
    EXPECT_FALSE(s.pricesIncludeTax);

    // Serials are split at line breaks, trimmed, and empty pieces are dropped: "A1", "" and " B2 "
    // leave two. The quantity is accepted as text.
    const SaleItem it = SaleItem::fromMap(Row{{"serials", "A1\n\n B2 "}, {"name_ml", "  "}, {"qty", "1.5"}});
    EXPECT_EQ(it.serials, QStringList({"A1", "B2"}));
    EXPECT_FALSE(it.nameMl);
    EXPECT_EQ(it.qty, 1.5);

    const SaleReturn r = SaleReturn::fromMap(
        Row{{"bill_no", ""}, {"customer_name", ""}, {"reason", ""}, {"staff", ""}, {"refund_method", "Khata"}});
    EXPECT_FALSE(r.billNo);
    // Unlike a sale, which keeps an empty customer name, a return turns it into none.
    EXPECT_FALSE(r.customerName);
    EXPECT_FALSE(r.reason);
    EXPECT_FALSE(r.staff);
    // The known name is "khata" in lower case, so the capital makes this fall back to cash.
    EXPECT_EQ(r.refundMethod, RefundMethod::cash);
}

TEST(SaleRecords, DerivedFlags) {
    Sale s;
    EXPECT_FALSE(s.isVoid());
    s.status = "void";
    EXPECT_TRUE(s.isVoid());
    // An exchange credit counts only above 0.004, so a tiny leftover from calculating with doubles
    // does not turn a bill into an exchange. The limit itself is still no exchange.
    s.exchangeCredit = 0.004;
    EXPECT_FALSE(s.isExchange());
    s.exchangeCredit = 0.0041;
    EXPECT_TRUE(s.isExchange());
    // The optional now holds a value, even though the text in it is empty. The flag asks only
    // whether a value is present, which is why fromMap has to turn empty text into none.
    s.replacedBy = QString();
    EXPECT_TRUE(s.isEarlierVersion());
}

TEST(SaleRecords, TotalsCrossBetweenTheirFieldsAndSaleTotals) {
    // The figures fit together: 118 less 10 is 108, which is 92.37 plus 7.81 and 7.82 in tax, and
    // the round-off of 0.4 makes 108.4. All seven differ, so two fields swapped in setTotals or
    // totals would be noticed.
    const SaleTotals t{118.0, 10.0, 92.37, 7.81, 7.82, 0.4, 108.4};
    Sale s;
    s.setTotals(t);
    EXPECT_EQ(std::tie(s.subtotal, s.discount, s.taxableAmount, s.taxCgst, s.taxSgst, s.roundOff, s.total),
              std::tie(t.subtotal, t.discount, t.taxable, t.cgst, t.sgst, t.roundOff, t.total));
    // Goes through the row as well, so the totals must survive storage without any rounding.
    EXPECT_EQ(Sale::fromMap(s.toMap()).totals(), t);
    SaleReturn r;
    r.setTotals(t);
    EXPECT_EQ(SaleReturn::fromMap(r.toMap()).totals(), t);
    EXPECT_EQ(Sale{}.totals(), SaleTotals::zero);
}

TEST(SaleRecords, EnumerationsByName) {
    // The label is not always the name with a capital: credit is shown as "Khata". Stored rows
    // hold the name, so a label can change freely but a name cannot.
    const QList<std::tuple<PaymentMethod, const char*, const char*>> payments{
        {PaymentMethod::cash, "cash", "Cash"},     {PaymentMethod::upi, "upi", "UPI"},
        {PaymentMethod::card, "card", "Card"},     {PaymentMethod::credit, "credit", "Khata"},
        {PaymentMethod::mixed, "mixed", "Mixed"}, {PaymentMethod::other, "other", "Other"},
    };
    for (const auto& [m, n, l] : payments) {
        EXPECT_EQ(toName(m), n);
        EXPECT_EQ(toLabel(m), l);
        EXPECT_EQ(fromName(QString::fromLatin1(n), PaymentMethod::other), m);
    }
    const QList<std::pair<RefundMethod, const char*>> refunds{
        {RefundMethod::cash, "cash"}, {RefundMethod::upi, "upi"},
        {RefundMethod::khata, "khata"}, {RefundMethod::exchange, "exchange"}};
    for (const auto& [m, n] : refunds) {
        EXPECT_EQ(toName(m), n);
        // Without a fallback fromName returns an optional, so the caller can see that a name was
        // not recognised.
        EXPECT_EQ(fromName<RefundMethod>(QString::fromLatin1(n)), m);
    }
    for (const std::optional<QString>& bad : {std::optional<QString>(), std::optional<QString>("UPI"),
                                              std::optional<QString>(""), std::optional<QString>(" upi")}) {
        EXPECT_EQ(fromName(bad, PaymentMethod::cash), PaymentMethod::cash);
        EXPECT_EQ(fromName(bad, RefundMethod::khata), RefundMethod::khata);
        // The form without a fallback takes a text and not an optional, so the absent case is
        // skipped here.
        if (bad) {
            EXPECT_EQ(fromName<RefundMethod>(*bad), std::nullopt);
        }
    }
}

}  // namespace
