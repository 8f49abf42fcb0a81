/*
 * Checks the writes behind a bill: saving it, collecting money on it and cancelling it, along with
 * hand-made khata and loyalty entries. A single save touches the bill number, lines, stock, khata
 * and sync journal, so the tests read the tables directly to see that these agree and that a
 * failure undoes them together. Drafts come from the helpers below, and each scenario runs in a
 * fresh temporary shop. Where startSync is called decides which writes reach the journal, so it
 * usually follows the seeding.
 */
#include "data/journal/sync_journal.h"
#include "data/journal/sync_ops.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/loyalty_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/sales_repository.h"
#include "shop_seed.h"
#include "sync/sync_replay_applier.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace ShopSeed;
using Json = nlohmann::ordered_json;

namespace {

const QString kPrefix = QStringLiteral("INV-");

// Prices are fixed at 10 a unit, so a quantity of 3 totals 30 and a NaN quantity gives a NaN line
// total as well. Without a product id the line becomes an open item. Leaving out the cost lets the
// save fill it in.
SaleItem line(std::optional<qint64> productId, double qty, std::optional<double> cost = std::nullopt) {
    SaleItem it;
    it.productId = productId;
    // The name is built from the id, not from the product's own name; the deleted-product test
    // relies on this when it checks the stored name.
    it.name = productId ? QStringLiteral("Item %1").arg(*productId) : QStringLiteral("Open item");
    it.isOpenItem = !productId;
    it.qty = qty;
    it.unitPrice = 10;
    it.lineTotal = qty * 10;
    it.cost = cost;
    return it;
}

// The bill's total is given apart from its lines and need not match their sum, so a test can
// choose the money and the stock movement independently.
Sale draft(double total, double paid, std::optional<qint64> customerId, QList<SaleItem> items = {}) {
    Sale s;
    // A fixed time, so that stored and journalled timestamps can be compared with literals.
    s.createdAt = *parseIso(QStringLiteral("2025-03-01T10:15:00.000"));
    s.customerId = customerId;
    // The same name is used whichever customer is passed.
    if (customerId) s.customerName = QStringLiteral("Kavya");
    s.subtotal = total;
    s.total = total;
    s.paidAmount = paid;
    // Anything short of the total makes it a credit bill; an exact or excess payment counts as
    // cash.
    s.paymentMethod = paid < total ? PaymentMethod::credit : PaymentMethod::cash;
    s.cashAmount = paid;
    if (items.isEmpty()) {
        // A bill has at least one line: an open item of the whole amount.
        SaleItem open = line(std::nullopt, 1);
        // Replaces the fixed price of 10 from line(), so the single line adds up to the bill.
        open.unitPrice = open.lineTotal = total;
        items.append(open);
    }
    s.items = std::move(items);
    return s;
}

// Table names cannot be bound as SQL parameters, so the name is spliced into the text and just the
// id is bound. Callers pass literals.
QString uidOf(Executor& ex, const char* table, qint64 id) {
    return ex.scalar(QStringLiteral("SELECT uid FROM %1 WHERE id = ?").arg(QLatin1String(table)), {id}).toText();
}

std::string str(const QString& s) { return s.toStdString(); }

// Reads the row itself, so a test sees what was stored and not what a returned object claims.
double paidOf(Executor& ex, qint64 billId) {
    return ex.scalar("SELECT paid_amount FROM sales WHERE id = ?", {billId}).toReal();
}

}  // namespace

// Four lines cover the stock and cost combinations: a tracked product, an untracked one without a
// cost, an open item, and a tracked product whose line brings its own cost.
TEST(BillWrites, SavingABillWritesNumberLinesStockKhataAndOneOperation) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 tracked = product(ex, "Rice", true, 10.0, 30.0);
        const qint64 untracked = product(ex, "Tea", false, 5.0, std::nullopt);
        const qint64 costed = product(ex, "Oil", true, 4.0, 80.0);
        const qint64 cust = customer(ex, "Kavya", "9000000001");
        // The products and the customer are seeded before this, so the sale is the one operation
        // expected in the journal.
        startSync(ex, "dev000000001");

        const Sale saved = SalesRepository::create(
            ex,
            draft(100, 60, cust, {line(tracked, 2), line(untracked, 1), line(std::nullopt, 1), line(costed, 1, 75.0)}),
            kPrefix);

        ASSERT_TRUE(saved.id);
        EXPECT_EQ(saved.billNo, "INV-0001");
        // The counter is kept in the database's meta table as text and moves together with the
        // save.
        EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), "1");
        EXPECT_EQ(saved.status, "completed");
        // Counts lines, not units: the quantities add up to 5.
        EXPECT_EQ(saved.itemsCount, 4);
        ASSERT_EQ(saved.items.size(), 4);
        for (const SaleItem& it : saved.items) {
            EXPECT_TRUE(it.id);
            EXPECT_EQ(it.saleId, saved.id);
        }

        const Row bill = *ex.queryFirst("SELECT * FROM sales WHERE id = ?", {*saved.id});
        EXPECT_EQ(bill["device_id"].toText(), "dev000000001");
        EXPECT_EQ(bill["uid"].toText().size(), 32);
        EXPECT_EQ(bill["items_count"].toInt(), 4);

        // Stock moves only for tracked products; each line keeps the change and the cost.
        const Rows lines = ex.query("SELECT product_id, stock_delta, cost FROM sale_items WHERE sale_id = ? ORDER BY id",
                                    {*saved.id});
        ASSERT_EQ(lines.size(), 4);
        // Lines that move no stock record 0, not NULL. NULL is what a line without a recorded
        // change holds, and cancelling treats that differently.
        const SqlValue expectedDelta[] = {-2.0, 0.0, 0.0, -1.0};
        // The first line takes the product's cost of 30. The last keeps its own 75 over the
        // product's 80. The untracked product has no cost to give, so its line stays NULL.
        const SqlValue expectedCost[] = {30.0, SqlValue(), SqlValue(), 75.0};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lines[i]["stock_delta"], expectedDelta[i]);
            EXPECT_EQ(lines[i]["cost"], expectedCost[i]);
        }
        // The cost taken from the product must show in the returned bill too, not just in the row.
        EXPECT_EQ(saved.items[0].cost, 30.0);
        // 10 - 2 for the rice and 4 - 1 for the oil; the tea stays at 5 although one was sold.
        EXPECT_DOUBLE_EQ(stockOf(ex, tracked), 8);
        EXPECT_DOUBLE_EQ(stockOf(ex, untracked), 5);
        EXPECT_DOUBLE_EQ(stockOf(ex, costed), 3);

        const Rows credit = ex.query("SELECT * FROM credit_entries");
        ASSERT_EQ(credit.size(), 1);
        EXPECT_EQ(credit[0]["type"].toText(), "credit");
        // The due, 100 billed less 60 paid. The entry carries the bill's own time and its id,
        // which ties it to that bill.
        EXPECT_EQ(credit[0]["amount"], SqlValue(40.0));
        EXPECT_EQ(credit[0]["note"].toText(), "Bill INV-0001");
        EXPECT_EQ(credit[0]["sale_id"].toInt(), *saved.id);
        EXPECT_EQ(credit[0]["customer_id"].toInt(), cust);
        EXPECT_EQ(credit[0]["created_at"].toText(), "2025-03-01T10:15:00.000");
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, cust), 40);

        const auto journal = ops(ex);
        // Stock changes and the khata entry travel inside the sale's operation; separate
        // operations for them would show up as extra entries here.
        ASSERT_EQ(journal.size(), 1);
        EXPECT_EQ(journal[0].first, "sale.add");
        const Json& p = journal[0].second;
        // The list pins the order of the keys as well as their presence, so adding, dropping or
        // moving a field in the payload breaks this check.
        EXPECT_EQ(keysOf(p), (std::vector<std::string>{"u",      "no",     "dev",    "at",      "cust",    "cname",
                                                       "cphone", "subtotal", "discount", "taxable", "cgst", "sgst",
                                                       "round",  "total",  "paid",   "method",  "cash",    "upi",
                                                       "status", "note",   "gst",    "incl",    "pl",      "staff",
                                                       "items",  "credit"}));
        EXPECT_EQ(p["u"], str(bill["uid"].toText()));
        EXPECT_EQ(p["no"], "INV-0001");
        // Customers and products are named by uid, since local row ids need not match on another
        // device.
        EXPECT_EQ(p["cust"], str(uidOf(ex, "customers", cust)));
        EXPECT_EQ(p["paid"], 60.0);
        EXPECT_EQ(p["method"], "credit");
        ASSERT_EQ(p["items"].size(), 4u);
        EXPECT_EQ(keysOf(p["items"][0]),
                  (std::vector<std::string>{"p", "name", "price", "qty", "unit", "gst", "total", "open", "sd", "ml",
                                            "cost"}));
        EXPECT_EQ(p["items"][0]["p"], str(uidOf(ex, "products", tracked)));
        EXPECT_EQ(p["items"][0]["sd"], -2.0);
        // An unknown cost is left out of the payload altogether, while an open item keeps its
        // product key with a null value.
        EXPECT_FALSE(p["items"][1].contains("cost"));
        EXPECT_TRUE(p["items"][2]["p"].is_null());
        // The nested entry carries the uid of the stored khata row, so both sides refer to the
        // same entry.
        const Json expectedCredit = {{"u", str(credit[0]["uid"].toText())},
                                     {"amount", 40.0},
                                     {"note", "Bill INV-0001"},
                                     {"at", "2025-03-01T10:15:00.000"}};
        EXPECT_EQ(p["credit"], expectedCredit);

        // The next bill takes the next number.
        EXPECT_EQ(SalesRepository::create(ex, draft(10, 10, std::nullopt), kPrefix).billNo, "INV-0002");
    });
}

// Walks the edges of the rule for putting a due on the khata: there must be a customer, and the
// due must reach 0.01.
TEST(BillWrites, KhataCreditOnlyForADueAboveThresholdWithACustomer) {
    const struct {
        const char* name;
        double total, paid;
        bool withCustomer;
        std::optional<double> entry;
    } cases[] = {
        {"part paid", 100, 60, true, 40.0},
        {"walk-in", 100, 60, false, std::nullopt},
        {"due of 0.009", 100, 99.991, true, std::nullopt},
        {"due of 0.01", 100, 99.99, true, 0.01},
        {"binary noise rounded", 100.3, 60.1, true, 40.2},
        {"overpaid", 100, 120, true, std::nullopt},
        {"fully paid", 100, 100, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop;
        shop.sync([&](Executor& ex) {
            const qint64 cust = customer(ex, "Kavya");
            const Sale saved = SalesRepository::create(
                ex, draft(c.total, c.paid, c.withCustomer ? std::optional<qint64>(cust) : std::nullopt), kPrefix);
            const Rows credit = ex.query("SELECT amount FROM credit_entries");
            // ASSERT stops the case here on a wrong count, so credit[0] is not read from an empty
            // result.
            ASSERT_EQ(credit.size(), c.entry ? 1 : 0);
            if (c.entry) {
                // EXPECT_DOUBLE_EQ would not do here: it allows a few units in the last place and
                // would accept 40.199999999999996 as 40.2.
                EXPECT_EQ(credit[0]["amount"], SqlValue(*c.entry));
            }
            // Sync is off: no operation, no device on the bill.
            EXPECT_EQ(count(ex, "sync_ops"), 0);
            EXPECT_TRUE(ex.scalar("SELECT device_id FROM sales WHERE id = ?", {*saved.id}).isNull());
        });
    }
}

// RAISE(ABORT) undoes just the failing statement and leaves an open transaction standing, so the
// earlier writes disappear only if the save rolls the whole transaction back.
TEST(BillWrites, AFailureAfterTheStockMovesLeavesNothingBehind) {
    const struct {
        const char* name;
        const char* setUp;  // makes one write of the save fail
    } cases[] = {
        {"khata entry refused",
         "CREATE TRIGGER t_fail BEFORE INSERT ON credit_entries BEGIN SELECT RAISE(ABORT, 'disk says no'); END"},
        {"journal refused",
         "CREATE TRIGGER t_fail BEFORE INSERT ON sync_ops BEGIN SELECT RAISE(ABORT, 'disk says no'); END"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop;
        shop.sync([&](Executor& ex) {
            const qint64 rice = product(ex, "Rice", true, 10.0, 30.0);
            const qint64 cust = customer(ex, "Kavya");
            startSync(ex);
            // The trigger goes in after seeding and startSync, so the save is the first write it
            // can hit.
            ex.executeScript(QString::fromLatin1(c.setUp));
            // The clock is noted after startSync has set it up. A failed save must not leave it
            // advanced.
            const QString clock = *AppDatabase::getMeta(ex, "sync_clock");
            // Three units, so a stock move that survived the failure would show as 7 instead of
            // 10.
            const QList<SaleItem> items{line(rice, 3)};

            EXPECT_ANY_THROW(SalesRepository::create(ex, draft(100, 60, cust, items), kPrefix));

            EXPECT_EQ(count(ex, "sales"), 0);
            EXPECT_EQ(count(ex, "sale_items"), 0);
            EXPECT_EQ(count(ex, "credit_entries"), 0);
            EXPECT_EQ(count(ex, "sync_ops"), 0);
            EXPECT_DOUBLE_EQ(stockOf(ex, rice), 10);
            // The number must not be used up either; otherwise the next bill would leave a gap.
            EXPECT_FALSE(AppDatabase::getMeta(ex, "bill_seq").has_value());
            EXPECT_EQ(AppDatabase::getMeta(ex, "sync_clock"), clock);
            EXPECT_FALSE(ex.inTransaction());
        });
    }
}

// A product deleted for good while it was on the cart (purged here, or gone on another
// device): its line is saved as a deleted product's line, its name, price, tax and
// quantity kept and no product named; the other lines move their stock as usual, and
// another device replays the bill as it was saved.
TEST(BillWrites, ALineOfAProductDeletedForGoodSavesAsADeletedProductsLine) {
    TempShop shop;
    // The lambda returns the journalled sale so that the second shop can replay exactly what this
    // one recorded.
    const Json sale = shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0, 30.0);
        const qint64 dal = product(ex, "Dal", true, 10.0, 60.0);
        startSync(ex, "dev000000001");
        // The line is built while the product exists and keeps pointing at its id after the
        // delete, as a cart would.
        SaleItem gone = line(dal, 2);
        gone.gstRate = 5;
        gone.unitPrice = 65;
        gone.lineTotal = 130;
        gone.nameMl = QStringLiteral("പരിപ്പ്");
        // Deleted directly in the table, which writes nothing to the journal; the sale stays its
        // single operation.
        ex.execute("DELETE FROM products WHERE id = ?", {dal});

        const Sale saved =
            SalesRepository::create(ex, draft(160, 160, std::nullopt, {line(rice, 3), gone}), kPrefix);

        EXPECT_EQ(saved.items.at(0).productId, rice);
        // The returned bill must drop the dead id as well, or a caller would go on using it.
        EXPECT_FALSE(saved.items.at(1).productId);
        const Row kept = *ex.queryFirst("SELECT * FROM sale_items WHERE sale_id = ? ORDER BY id LIMIT 1 OFFSET 1",
                                        {*saved.id});
        EXPECT_TRUE(kept["product_id"].isNull());
        EXPECT_EQ(kept["name"].toText(), "Item " + QString::number(dal));
        EXPECT_EQ(kept["name_ml"].toText(), "പരിപ്പ്");
        EXPECT_EQ(kept["qty"], SqlValue(2.0));
        EXPECT_EQ(kept["unit_price"], SqlValue(65.0));
        EXPECT_EQ(kept["gst_rate"], SqlValue(5.0));
        EXPECT_EQ(kept["line_total"], SqlValue(130.0));
        // A recorded 0 means cancelling this bill has no stock to give back for the line.
        EXPECT_EQ(kept["stock_delta"], SqlValue(0.0));
        // Having no product does not turn it into an open item; the flag is what tells the two
        // kinds apart.
        EXPECT_EQ(kept["is_open_item"].toInt(), 0);
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 7);
        EXPECT_EQ(count(ex, "products"), 1);

        const QList<JournalOp> journal = journalOps(ex);
        // EXPECT and not ASSERT, because the ASSERT macros need a function returning void and this
        // lambda returns the payload. For the same reason value(0) is used, which gives a default
        // on an empty list instead of reading past its end.
        EXPECT_EQ(journal.size(), 1);
        EXPECT_TRUE(journal.value(0).payload["items"][1]["p"].is_null());
        EXPECT_EQ(journal.value(0).payload["items"][1]["sd"], 0.0);
        return journal.value(0).payload;
    });
    // Another device replays it: the same lines, the deleted product's without a product.
    TempShop other;
    other.sync([&](Executor& ex) {
        // The replay runs inside a transaction opened by the test, and the applier works on that
        // transaction's executor.
        ex.transaction([&](Executor& tx) {
            SyncOp op;
            op.d = QStringLiteral("dev000000001");
            op.s = 1;
            op.c = 2;
            op.t = QString::fromLatin1(SyncOp::saleAdd);
            op.p = sale;
            EXPECT_TRUE(SyncReplayApplier(tx).apply(op));
        });
        const Rows lines = ex.query("SELECT product_id, name, qty FROM sale_items ORDER BY id");
        ASSERT_EQ(lines.size(), 2);
        // The test adds no product to this shop, yet the rice line ends up naming one. The other
        // line was journalled with a null product and must stay without.
        EXPECT_FALSE(lines[0]["product_id"].isNull());
        EXPECT_TRUE(lines[1]["product_id"].isNull());
        EXPECT_EQ(lines[1]["qty"], SqlValue(2.0));
    });
}

// A khata entry or points put by hand on a customer deleted meanwhile (here, or on another
// device while sync keeps its row) is refused with the sentence a bill gets, and nothing
// is written.
TEST(BillWrites, KhataAndPointsOfACustomerWhoIsGoneAreRefused) {
    const struct {
        const char* name;
        const char* removal;
    } gone[] = {
        {"deleted", "DELETE FROM customers WHERE id = ?"},
        {"deleted on another device", "UPDATE customers SET deleted = 1 WHERE id = ?"},
    };
    const struct {
        const char* name;
        std::function<void(Executor&, qint64)> write;
    } writes[] = {
        {"payment", [](Executor& ex, qint64 id) { CustomerRepository::addPayment(ex, id, std::nullopt, 50); }},
        {"credit", [](Executor& ex, qint64 id) { CustomerRepository::addCredit(ex, id, QStringLiteral("Rice"), 50); }},
        {"points", [](Executor& ex, qint64 id) { LoyaltyRepository::adjust(ex, id, 10); }},
    };
    for (const auto& g : gone)
        for (const auto& w : writes) {
            SCOPED_TRACE(std::string(g.name) + ", " + w.name);
            TempShop shop;
            shop.sync([&](Executor& ex) {
                const qint64 kavya = customer(ex, "Kavya");
                startSync(ex);
                ex.execute(QString::fromLatin1(g.removal), {kavya});
                // Taken after the removal, so the comparison covers just the refused write.
                const qint64 opsBefore = count(ex, "sync_ops");
                EXPECT_EQ(refusal([&] { w.write(ex, kavya); }), "That customer is no longer here. Pick the customer again.");
                EXPECT_EQ(count(ex, "credit_entries"), 0);
                EXPECT_EQ(count(ex, "loyalty_entries"), 0);
                EXPECT_EQ(count(ex, "sync_ops"), opsBefore);
            });
        }
}

// Comparisons with NaN are false, so a plain range check such as "less than zero" lets it pass; it
// needs a test of its own. One draft has a NaN total, the other a NaN quantity, which makes its
// line total NaN too.
TEST(BillWrites, NonNumericFiguresAreRefusedBeforeAnythingIsWritten) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0);
        const double nan = std::nan("");
        Sale badTotal = draft(nan, 0, std::nullopt, {line(rice, 1)});
        Sale badQty = draft(10, 10, std::nullopt, {line(rice, nan)});
        for (const Sale& s : {badTotal, badQty}) EXPECT_THROW(SalesRepository::create(ex, s, kPrefix), RecordRefused);
        EXPECT_EQ(count(ex, "sales"), 0);
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 10);
    });
}

// Cancelling goes by the change recorded on each line. Where none was recorded, it falls back on
// the quantity and the product's present tracking flag.
TEST(BillWrites, CancellingReversesExactlyTheRecordedStockChanges) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 wasTracked = product(ex, "Rice", true, 10.0);
        const qint64 wasUntracked = product(ex, "Tea", false, 5.0);
        const qint64 legacyTracked = product(ex, "Oil", true, 7.0);
        const qint64 legacyUntracked = product(ex, "Soap", false, 4.0);
        const qint64 cust = customer(ex, "Kavya");
        // After this save the stocks are 7, 5, 5 and 4: the tracked products lose 3 and 2, the
        // untracked ones nothing.
        const Sale saved = SalesRepository::create(
            ex,
            draft(100, 60, cust,
                  {line(wasTracked, 3), line(wasUntracked, 1), line(legacyTracked, 2), line(legacyUntracked, 1),
                   line(std::nullopt, 1)}),
            kPrefix);
        const qint64 billId = *saved.id;
        // Lines saved before changes were recorded; tracking flags switched since.
        ex.execute("UPDATE sale_items SET stock_delta = NULL WHERE sale_id = ? AND product_id IN (?, ?)",
                   {billId, legacyTracked, legacyUntracked});
        // Switching both flags makes the present flag give the wrong answer for these two
        // products, so correct stock below can come only from the recorded changes.
        ex.execute("UPDATE products SET track_stock = 1 - track_stock WHERE id IN (?, ?)", {wasTracked, wasUntracked});
        // A payment received against this bill stays with the customer.
        CreditEntry payment;
        payment.customerId = cust;
        // Linked to the bill on purpose: cancelling must remove the bill's credit entries by type,
        // not everything that carries its id.
        payment.saleId = billId;
        payment.type = "payment";
        payment.amount = 40;
        CustomerRepository::addEntry(ex, payment);
        startSync(ex);

        SalesRepository::voidIn(ex, billId);

        EXPECT_DOUBLE_EQ(stockOf(ex, wasTracked), 10);    // 7 + 3, though no longer tracked
        EXPECT_DOUBLE_EQ(stockOf(ex, wasUntracked), 5);   // nothing was taken
        EXPECT_DOUBLE_EQ(stockOf(ex, legacyTracked), 7);  // 5 + the quantity 2
        EXPECT_DOUBLE_EQ(stockOf(ex, legacyUntracked), 4);
        // The row stays with its status changed, and with no successor named, since this is a
        // plain cancellation and not an edit.
        EXPECT_EQ(ex.scalar("SELECT status FROM sales WHERE id = ?", {billId}).toText(), "void");
        EXPECT_TRUE(ex.scalar("SELECT replaced_by FROM sales WHERE id = ?", {billId}).isNull());
        const Rows entries = ex.query("SELECT type FROM credit_entries");
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0]["type"].toText(), "payment");
        // The credit of 40 is gone and the payment of 40 remains, so the shop now owes the
        // customer.
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, cust), -40);

        const auto journal = ops(ex);
        ASSERT_EQ(journal.size(), 1);
        EXPECT_EQ(journal[0].first, "sale.void");
        // The stock list holds just the products that got something back, with positive amounts: 3
        // from the recorded change and 2 from the fallback. The untracked products and the open
        // item are absent.
        const Json expected = {{"u", str(uidOf(ex, "sales", billId))},
                               {"stock", Json::array({{{"p", str(uidOf(ex, "products", wasTracked))}, {"d", 3.0}},
                                                      {{"p", str(uidOf(ex, "products", legacyTracked))}, {"d", 2.0}}})},
                               {"at", str(ex.scalar("SELECT created_at FROM sales WHERE id = ?", {billId}).toText())}};
        EXPECT_EQ(journal[0].second, expected);
        // There is no "by" key, because no newer version replaces this bill.
        EXPECT_EQ(keysOf(journal[0].second), (std::vector<std::string>{"u", "stock", "at"}));

        // A second cancellation and a missing bill do nothing.
        SalesRepository::voidIn(ex, billId);
        SalesRepository::voidIn(ex, billId + 100);
        EXPECT_DOUBLE_EQ(stockOf(ex, wasTracked), 10);
        EXPECT_EQ(count(ex, "sync_ops"), 1);
    });
}

// Passing a uid to voidIn marks the bill as replaced, and the link has to reach both the row and
// the journal.
TEST(BillWrites, CancellingAnEditedBillNamesItsNewVersion) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        startSync(ex);
        const Sale old = SalesRepository::create(ex, draft(50, 50, std::nullopt), kPrefix);
        // No bill with this uid exists in the shop; voidIn stores the link as given.
        const QString newUid = QStringLiteral("0123456789abcdef0123456789abcdef");
        SalesRepository::voidIn(ex, *old.id, newUid);
        EXPECT_EQ(ex.scalar("SELECT replaced_by FROM sales WHERE id = ?", {*old.id}).toText(), newUid);
        const auto journal = ops(ex);
        // The sale and its cancellation, since sync was on before the bill was saved. The stock
        // list is empty because the bill's one line is an open item.
        ASSERT_EQ(journal.size(), 2);
        EXPECT_EQ(journal[1].second,
                  Json({{"u", str(uidOf(ex, "sales", *old.id))},
                        {"stock", Json::array()},
                        {"by", str(newUid)},
                        {"at", str(ex.scalar("SELECT created_at FROM sales WHERE id = ?", {*old.id}).toText())}}));
    });
}

// Both ways of taking money, with and without a khata entry, must refuse the same amounts and the
// same bills.
TEST(BillWrites, RecordPaymentRefusesWhatCannotBeCollected) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double amount;
        // Names the state the bill is put into before payment is tried; the loop below turns it
        // into calls.
        const char* bill;  // "open", "void", "replaced", "missing"
    } cases[] = {
        {"not a number", std::nan(""), "open"}, {"infinite", inf, "open"},   {"zero", 0, "open"},
        {"below a paisa", 0.004, "open"},       {"negative", -5, "open"},    {"missing bill", 10, "missing"},
        {"cancelled bill", 10, "void"},         {"edited bill", 10, "replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempShop shop;
        shop.sync([&](Executor& ex) {
            const qint64 cust = customer(ex, "Kavya");
            const qint64 id = *SalesRepository::create(ex, draft(100, 60, cust), kPrefix).id;
            const QString state = QString::fromLatin1(c.bill);
            if (state == "void") SalesRepository::voidIn(ex, id);
            if (state == "replaced") SalesRepository::voidIn(ex, id, QStringLiteral("0123456789abcdef0123456789abcdef"));
            // One bill exists in this shop, so the next id is free.
            const qint64 target = state == "missing" ? id + 1 : id;
            startSync(ex);
            // The number differs by case: an open bill has its credit entry of 40, while
            // cancelling removes it.
            const qint64 entries = count(ex, "credit_entries");

            for (const bool withKhata : {false, true}) {
                try {
                    if (withKhata)
                        SalesRepository::collectPayment(ex, target, c.amount);
                    else
                        SalesRepository::recordPayment(ex, target, c.amount);
                    ADD_FAILURE() << "not refused";
                } catch (const RecordRefused& e) {
                    // The wording is left open; what matters is that the user gets a full
                    // sentence.
                    EXPECT_FALSE(e.message().isEmpty());
                    EXPECT_TRUE(e.message().endsWith('.'));
                }
            }
            // The bill's paid amount stays at 60 in the cancelled cases too: cancelling does not
            // reset it.
            EXPECT_DOUBLE_EQ(paidOf(ex, id), 60);
            EXPECT_EQ(count(ex, "credit_entries"), entries);
            EXPECT_EQ(count(ex, "sync_ops"), 0);
        });
    }
}

// 80 paid and 50 more would be 130 on a bill of 100, so the row stops at 100 while the journal
// keeps the 50 as given.
TEST(BillWrites, RecordPaymentCapsAtTheTotalAndJournalsTheAmountGiven) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 id = *SalesRepository::create(ex, draft(100, 80, std::nullopt), kPrefix).id;
        startSync(ex);
        SalesRepository::recordPayment(ex, id, 50);
        EXPECT_DOUBLE_EQ(paidOf(ex, id), 100);
        const auto journal = ops(ex);
        ASSERT_EQ(journal.size(), 1);
        EXPECT_EQ(journal[0].first, "sale.pay");
        // The operation's time equals the bill's own created_at.
        EXPECT_EQ(journal[0].second,
                  Json({{"u", str(uidOf(ex, "sales", id))},
                        {"amount", 50.0},
                        {"at", str(ex.scalar("SELECT created_at FROM sales WHERE id = ?", {id}).toText())}}));
        // recordPayment changes the bill alone; the khata is the business of collectPayment.
        EXPECT_EQ(count(ex, "credit_entries"), 0);
    });
}

// collectPayment is two writes, the bill's paid amount and the khata entry, which must succeed or
// fail as one.
TEST(BillWrites, CollectingADueRecordsBillAndKhataTogether) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 cust = customer(ex, "Kavya");
        const qint64 id = *SalesRepository::create(ex, draft(100, 60, cust), kPrefix).id;
        const qint64 walkIn = *SalesRepository::create(ex, draft(100, 60, std::nullopt), kPrefix).id;
        startSync(ex);

        // A failing khata write takes the bill's payment back with it.
        ex.executeScript("CREATE TRIGGER t_fail BEFORE INSERT ON credit_entries BEGIN SELECT RAISE(ABORT, 'no'); END");
        EXPECT_ANY_THROW(SalesRepository::collectPayment(ex, id, 40));
        // Were the two writes not in one transaction, the bill would already stand at 100 here
        // with no khata entry to match.
        EXPECT_DOUBLE_EQ(paidOf(ex, id), 60);
        EXPECT_EQ(count(ex, "sync_ops"), 0);
        // The trigger has to go before the same collection can be tried again.
        ex.executeScript("DROP TRIGGER t_fail");

        SalesRepository::collectPayment(ex, id, 40);
        EXPECT_DOUBLE_EQ(paidOf(ex, id), 100);
        const Row entry = *ex.queryFirst("SELECT * FROM credit_entries WHERE type = 'payment'");
        EXPECT_EQ(entry["amount"], SqlValue(40.0));
        EXPECT_EQ(entry["note"].toText(), "Bill INV-0001");
        // The entry names the bill in its note but is not linked to it by id, unlike the credit
        // entry written by the sale.
        EXPECT_TRUE(entry["sale_id"].isNull());
        // The sale's credit of 40 is cancelled out by the payment of 40.
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, cust), 0);
        auto journal = ops(ex);
        // The bill's payment is journalled before the khata entry.
        ASSERT_EQ(journal.size(), 2);
        EXPECT_EQ(journal[0].first, "sale.pay");
        EXPECT_EQ(journal[1].first, "credit.add");
        EXPECT_EQ(journal[1].second["note"], "Bill INV-0001");

        // A walk-in bill has no khata to write to.
        SalesRepository::collectPayment(ex, walkIn, 40);
        EXPECT_DOUBLE_EQ(paidOf(ex, walkIn), 100);
        // The sale's credit and the one payment; the walk-in collection adds none, and brings just
        // one more operation, its sale.pay.
        EXPECT_EQ(count(ex, "credit_entries"), 2);
        EXPECT_EQ(count(ex, "sync_ops"), 3);
    });
}

// A bill stores one paid amount, so the split between counter and later money has to be worked out
// with the help of its khata credit.
TEST(BillWrites, MoneyCollectedLaterIsToldApartFromMoneyPaidAtTheCounter) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 cust = customer(ex, "Kavya");
        const qint64 id = *SalesRepository::create(ex, draft(300, 100, cust), kPrefix).id;
        SalesRepository::recordPayment(ex, id, 50);
        // Reloaded after the payment, since the object returned by create would still hold the old
        // paid amount.
        const Sale bill = Sale::fromMap(*ex.queryFirst("SELECT * FROM sales WHERE id = ?", {id}));
        // The credit of 200 shows what was due at the sale, so 300 - 200 = 100 was paid at the
        // counter, and the remaining 50 of the 150 now paid came later.
        EXPECT_DOUBLE_EQ(SalesRepository::collectedLaterIn(ex, bill), 50);
        EXPECT_DOUBLE_EQ(SalesRepository::paidAtCounter(ex, bill), 100);

        // Without a khata credit (walk-in, or an unsaved draft) nothing counts as later.
        const qint64 walkIn = *SalesRepository::create(ex, draft(300, 100, std::nullopt), kPrefix).id;
        SalesRepository::recordPayment(ex, walkIn, 50);
        const Sale plain = Sale::fromMap(*ex.queryFirst("SELECT * FROM sales WHERE id = ?", {walkIn}));
        EXPECT_DOUBLE_EQ(SalesRepository::collectedLaterIn(ex, plain), 0);
        // With no credit entry to compare against, the whole 150 counts as counter money, although
        // 50 of it was recorded afterwards.
        EXPECT_DOUBLE_EQ(SalesRepository::paidAtCounter(ex, plain), 150);
        // The draft names a customer but was never saved, so it has no id under which a credit
        // entry could be found.
        EXPECT_DOUBLE_EQ(SalesRepository::collectedLaterIn(ex, draft(300, 100, cust)), 0);
    });
}
