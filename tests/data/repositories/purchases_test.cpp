/*
 * Checks PurchaseRepository against a real shop database: what saving, cancelling, paying and
 * deleting do to stock, product costs, batches, supplier entries and the sync journal. Each test
 * makes its own TempShop and works through the Executor handed to its lambda, seeding rows with
 * PurchaseSeed and ShopSeed. The place of startSync matters, because tests that compare the
 * journal call it after the seeding they do not want to see there. Expected figures are mostly
 * small sums, so a wrong stock or balance points at the line or bill that caused it.
 */
#include "data/journal/sync_journal.h"
#include "data/repositories/batch_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "purchase_seed.h"
#include "shop_seed.h"
#include "support/statement_log.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

namespace purchases_test {

using namespace PurchaseSeed;
using ShopSeed::count;
using ShopSeed::kInf;
using ShopSeed::kNaN;
using ShopSeed::opTypes;
using ShopSeed::product;
using ShopSeed::refusal;
using ShopSeed::stockOf;
using ShopSeed::uidIn;

// A NULL cost comes back as nullopt and not as 0, so a test can tell a product without a cost from
// one that costs nothing.
std::optional<double> costOf(Executor& ex, qint64 productId) {
    const SqlValue v = ex.scalar(QStringLiteral("SELECT cost FROM products WHERE id = ?"), {productId});
    return v.isNull() ? std::nullopt : std::optional<double>(v.toReal());
}

// Read in id order, the order of writing, whereas PurchaseRepository::ledger puts the newest entry
// first.
QStringList entryTypes(Executor& ex, qint64 purchaseId) {
    QStringList out;
    for (const Row& r : ex.query("SELECT type FROM supplier_entries WHERE purchase_id = ? ORDER BY id", {purchaseId}))
        out << r["type"].toText();
    return out;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the members.
QStringList names(const QList<SupplierWithBalance>& list) {
    QStringList out;
    for (const auto& s : list) out << s.supplier.name;
    return out;
}

// One bill carries a line for each way a line can behave: tracked, untracked, tracked with a
// batch, product deleted, and free text without a product.
TEST(Purchases, CreateMovesTrackedStockFilesDatedLinesAndJournalsUnderOneStamp) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0, 40.0);
        const qint64 tea = product(ex, "Tea", false, 5.0, 30.0);
        // Neither stock nor cost is set, so the purchase must count the missing stock as 0 (0 + 4
        // = 4) and take the line's cost as the first one.
        const qint64 milk = product(ex, "Milk", true, std::nullopt, std::nullopt);
        const qint64 gone = product(ex, "Gone", true, 1.0);
        // Deleted before the bill is saved, so the bill's fourth line refers to an id that no
        // longer exists.
        ex.execute("DELETE FROM products WHERE id = ?", {gone});
        const qint64 agro = supplier(ex, "Agro");
        startSync(ex);

        PurchaseItem dated = buyLine(milk, "Milk", 4, 20);
        dated.expiry = when("2025-03-01T00:00:00.000");
        dated.batchNo = QStringLiteral("M1");
        // The lines come to 210 + 60 + 80 + 10 + 15 = 375, and with 100 paid the supplier is owed
        // 275. The blanks around the bill number are there to be trimmed.
        Purchase draft = bill({buyLine(rice, "Rice", 5, 42), buyLine(tea, "Tea", 2, 30), dated,
                               buyLine(gone, "Gone", 1, 10), buyLine(std::nullopt, "Sacks", 3, 5)},
                              agro, 100, QStringLiteral(" B-17 "));
        const Purchase saved = save(ex, draft, true);

        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 15);
        EXPECT_DOUBLE_EQ(stockOf(ex, tea), 5);
        EXPECT_DOUBLE_EQ(stockOf(ex, milk), 4);
        ASSERT_EQ(saved.items.size(), 5);
        QList<double> deltas;
        for (const PurchaseItem& l : saved.items) deltas << l.stockDelta;
        // stockDelta records what a line really moved, and cancelling relies on it later. Tea is
        // untracked, Gone has no product row and Sacks has no product id, so all three record 0
        // although they have quantities.
        EXPECT_EQ(deltas, (QList<double>{5, 0, 4, 0, 0}));
        // The dead product id is dropped on saving, while the line keeps its name, quantity and
        // place in the bill.
        EXPECT_FALSE(saved.items[3].productId.has_value());
        EXPECT_EQ(saved.items[3].name, "Gone");
        EXPECT_EQ(saved.status, "completed");
        EXPECT_EQ(saved.deviceId, QString("aaaaaaaaaaaa"));
        EXPECT_EQ(costOf(ex, rice), 42);  // differs by more than 0.004
        EXPECT_EQ(costOf(ex, milk), 20);  // had no cost
        EXPECT_EQ(costOf(ex, tea), 30);   // the same cost

        // The dated line is a batch received on the bill's date, not when it was saved.
        const auto batch = ex.queryFirst("SELECT * FROM stock_batches WHERE purchase_id = ?", {*saved.id});
        ASSERT_TRUE(batch.has_value());
        const StockBatch b = StockBatch::fromMap(*batch);
        EXPECT_EQ(b.receivedAt, draft.billDate);
        EXPECT_EQ(b.expiry, QDate(2025, 3, 1));
        EXPECT_EQ(b.batchNo, QString("M1"));
        EXPECT_EQ(b.productId, milk);
        EXPECT_DOUBLE_EQ(b.qty, 4);

        const auto entries = PurchaseRepository::ledger(ex, agro);
        // The payment is written after the purchase entry and the ledger reads newest first, so
        // the payment is at index 0.
        ASSERT_EQ(entries.size(), 2);
        EXPECT_EQ(entries[1].type, "purchase");
        EXPECT_EQ(entries[1].note, QString("Purchase, bill B-17"));
        EXPECT_EQ(entries[0].type, "payment");
        EXPECT_EQ(entries[0].note, QString("Paid with the purchase"));
        EXPECT_EQ(entries[0].createdAt, draft.createdAt);
        EXPECT_DOUBLE_EQ(PurchaseRepository::balance(ex, agro), draft.total - 100);

        const QList<JournalOp> ops = journalOps(ex);
        QStringList types;
        for (const JournalOp& op : ops) types << op.type;
        // The purchase comes first, then what follows from it. There is a stock op only for Rice
        // and Milk, the lines with a delta, and a prod.put only for the same two, because Tea's
        // cost did not change. The supplier gets one entry for the bill and one for the 100 paid.
        EXPECT_EQ(types, (QStringList{"purch.add", "stock", "stock", "prod.put", "prod.put", "supe.add", "supe.add",
                                      "batch.put"}));
        // Ops 1 to 6 share the purchase's clock. The bound stops at 7 because the batch op at
        // index 7 is stamped separately.
        for (int i = 1; i < 7; ++i) EXPECT_EQ(ops[i].clock, ops[0].clock) << i;
        EXPECT_GT(ops[7].clock, ops[0].clock);  // each batch takes its own stamp
        EXPECT_EQ(ops[1].payload["u"], uidIn(ex, "products", rice).toStdString());
        EXPECT_EQ(ops[1].payload["d"], 5.0);
        EXPECT_EQ(ops[2].payload["u"], uidIn(ex, "products", milk).toStdString());
        EXPECT_EQ(ops[3].payload["u"], uidIn(ex, "products", rice).toStdString());  // cost changes in line order
        EXPECT_EQ(ops[4].payload["u"], uidIn(ex, "products", milk).toStdString());
        EXPECT_EQ(ops[5].payload["type"], "purchase");
        EXPECT_EQ(ops[6].payload["type"], "payment");
        // All five lines travel with the purchase, also the three that moved no stock.
        EXPECT_EQ(ops[0].payload["items"].size(), 5u);
    });
}

// Walks both sides of the 0.004 limit, first for replacing a product's cost and then for writing a
// payment entry.
TEST(Purchases, CostAndPaymentThresholds) {
    // A cost is replaced only when it differs by more than 0.004: 100.003 is 0.003 away and leaves
    // 100, 100.005 is 0.005 away and is stored. A line cost of 0 does not overwrite a cost, nor
    // does it fill a missing one.
    const struct {
        const char* name;
        std::optional<double> stored;
        double lineCost;
        bool updateCosts;
        std::optional<double> costAfter;
    } costs[] = {
        {"just below the limit", 100, 100.003, true, 100},
        {"just above the limit", 100, 100.005, true, 100.005},
        {"no cost yet", std::nullopt, 55, true, 55},
        {"line cost 0", 100, 0, true, 100},
        {"no cost, line cost 0", std::nullopt, 0, true, std::nullopt},
        {"switch off", 100, 120, false, 100},
    };
    // 0.004 paid leaves only the purchase entry and 0.005 adds a payment. Without a supplier there
    // is no ledger to write to, so even a bill paid in full has no entries.
    const struct {
        const char* name;
        bool withSupplier;
        double paid;
        QStringList entries;
    } payments[] = {
        {"paid 0.004", true, 0.004, {"purchase"}},
        {"paid 0.005", true, 0.005, {"purchase", "payment"}},
        {"paid in full", true, 50, {"purchase", "payment"}},
        {"no supplier, paid in full", false, 50, {}},
        {"no supplier, unpaid", false, 0, {}},
    };
    TempShop shop;
    shop.sync([&](Executor& ex) {
        const qint64 agro = supplier(ex, "Agro");
        startSync(ex);
        for (const auto& c : costs) {
            SCOPED_TRACE(c.name);
            // A new product for each case, so that a cost stored by one case is not the starting
            // point of the next.
            const qint64 p = product(ex, c.name, true, 0.0, c.stored);
            // Taken after the product is made, so that the difference below holds only what the
            // purchase itself journals.
            const qint64 before = count(ex, "sync_ops");
            save(ex, bill({buyLine(p, c.name, 1, c.lineCost)}, agro), c.updateCosts);
            EXPECT_EQ(costOf(ex, p), c.costAfter);
            // Comparing optionals treats a missing cost as different from any number, so going
            // from none to 55 counts as a change and adds one prod.put to the three ops.
            const bool changed = c.costAfter != c.stored;
            EXPECT_EQ(count(ex, "sync_ops") - before, 3 + (changed ? 1 : 0));  // purch.add, stock, supe.add
        }
        for (const auto& c : payments) {
            SCOPED_TRACE(c.name);
            // Ten at 5 come to 50, which makes the cases paying 50 settle the bill exactly. The
            // line has no product, so only the ledger is in play.
            const Purchase saved =
                save(ex, bill({buyLine(std::nullopt, "Sacks", 10, 5)}, c.withSupplier ? std::optional(agro) : std::nullopt,
                              c.paid));
            EXPECT_EQ(entryTypes(ex, *saved.id), c.entries);
        }
    });
}

// Cancelling goes by what the purchase recorded and not by how the product is set up today, and it
// must wait until the returns made against the purchase are cancelled.
TEST(Purchases, CancelReversesTheRecordedStockAndIsRefusedWhileAReturnLives) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0);
        const qint64 tea = product(ex, "Tea", false, 5.0);
        const qint64 agro = supplier(ex, "Agro");
        // Two lines of one product with different expiry dates make two batches, and the cancel
        // has to undo them line by line.
        PurchaseItem d1 = buyLine(rice, "Rice", 4, 40), d2 = buyLine(rice, "Rice", 2, 40);
        d1.expiry = when("2025-06-01T00:00:00.000");
        d2.expiry = when("2025-07-01T00:00:00.000");
        const Purchase p = save(ex, bill({d1, d2, buyLine(tea, "Tea", 3, 20)}, agro, 50));
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 16);
        // Sends 1 back from the line at position 0, taking Rice from 16 to 15. This return is what
        // blocks the cancel below.
        const PurchaseReturn ret = ReturnRepository::createPurchaseReturn(ex, returnOf(p.id, {backLine(0, 1)}));
        // Started only after the seeding, so the journal is empty and the count of 0 below shows
        // that the refused cancel wrote nothing.
        startSync(ex);

        // Refused first, with nothing changed.
        const double balance = PurchaseRepository::balance(ex, agro);
        EXPECT_EQ(refusal([&] { PurchaseRepository::voidPurchase(ex, *p.id); }),
                  "This purchase has returns to the supplier. Cancel them first.");
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 15);
        EXPECT_DOUBLE_EQ(PurchaseRepository::balance(ex, agro), balance);
        EXPECT_EQ(count(ex, "stock_batches"), 2);
        EXPECT_EQ(count(ex, "sync_ops"), 0);
        EXPECT_FALSE(PurchaseRepository::byId(ex, *p.id)->isVoid());

        // Once its return is cancelled the purchase can be cancelled too. The ops of this step are
        // deleted from the journal, so the list compared further down belongs to the purchase
        // alone.
        ReturnRepository::voidPurchaseReturn(ex, *ret.id);
        ex.execute("DELETE FROM sync_ops");
        // Rice stops tracking stock after the purchase: its recorded 6 still go back.
        ex.execute("UPDATE products SET track_stock = 0 WHERE id = ?", {rice});
        PurchaseRepository::voidPurchase(ex, *p.id);
        // 16 less the recorded 4 and 2 gives 10, even though Rice no longer tracks stock.
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 10);
        // Tea recorded a delta of 0 when it was bought, so its 3 are not taken off.
        EXPECT_DOUBLE_EQ(stockOf(ex, tea), 5);
        EXPECT_EQ(count(ex, "stock_batches"), 0);
        // Both the entry for the bill and the one for the 50 paid are removed, as the two supe.del
        // ops show.
        EXPECT_DOUBLE_EQ(PurchaseRepository::balance(ex, agro), 0);
        EXPECT_TRUE(PurchaseRepository::byId(ex, *p.id)->isVoid());
        const QList<JournalOp> ops = journalOps(ex);
        QStringList types;
        for (const JournalOp& op : ops) types << op.type;
        // The batches go first, then the purchase, its stock moves and its ledger entries.
        EXPECT_EQ(types, (QStringList{"batch.del", "batch.del", "purch.void", "stock", "stock", "supe.del", "supe.del"}));
        EXPECT_EQ(ops[2].payload["u"], uidIn(ex, "purchases", *p.id).toStdString());
        EXPECT_EQ(ops[3].payload["d"], -4.0);
        EXPECT_EQ(ops[4].payload["d"], -2.0);
        // From purch.void on everything carries the purchase's stamp. The two batch.del ops before
        // it are not held to that.
        for (int i = 3; i < ops.size(); ++i) EXPECT_EQ(ops[i].clock, ops[2].clock);

        // A second cancel changes nothing and journals nothing.
        PurchaseRepository::voidPurchase(ex, *p.id);
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 10);
        EXPECT_EQ(count(ex, "sync_ops"), ops.size());
    });
}

// The bills buy 1, 2, 4 and 8, so the stock left at the end tells exactly which of them still
// count.
TEST(Purchases, VoidManyGoesOnPastARefusal) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 0.0);
        const qint64 agro = supplier(ex, "Agro");
        const qint64 a = *save(ex, bill({buyLine(rice, "Rice", 1, 10)}, agro)).id;
        const qint64 b = *save(ex, bill({buyLine(rice, "Rice", 2, 10)}, agro)).id;
        const qint64 c = *save(ex, bill({buyLine(rice, "Rice", 4, 10)}, agro)).id;
        const qint64 cancelled = *save(ex, bill({buyLine(rice, "Rice", 8, 10)}, agro)).id;
        PurchaseRepository::voidPurchase(ex, cancelled);
        ReturnRepository::createPurchaseReturn(ex, returnOf(b, {backLine(0, 1)}));
        // 1 + 2 + 4 + 8 = 15, less the 8 of the cancelled bill and the 1 sent back from b.
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 6);
        // The refused bill b stands first, to show that the ones after it are still handled. An
        // unknown id, a repeated one and a bill already cancelled are mixed in.
        const QList<qint64> picked{b, a, 999, a, cancelled, c};
        // Only the bill cancelled above counts, and the unknown 999 is passed over.
        EXPECT_EQ(PurchaseRepository::cancelledAmong(ex, picked), 1);

        const VoidManyResult r = PurchaseRepository::voidMany(ex, picked);
        // Only a and c change state: b is held by its return, 999 is no purchase, and by then the
        // second a and the last bill are already void.
        EXPECT_EQ(r, (VoidManyResult{1, 2}));
        EXPECT_EQ(PurchaseRepository::cancelledAmong(ex, picked), 3);  // a once, c and the one before
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 1);  // b's 2 less the 1 sent back
        EXPECT_FALSE(PurchaseRepository::byId(ex, b)->isVoid());
    });
}

// Follows five suppliers through sorting, searching, the total owed and deletion. Balances of a
// few thousandths check where a due begins.
TEST(Purchases, SupplierListBalancesAndDeletion) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Lower and upper case initials are mixed on purpose: sorting by character code would put
        // anil and dev after Esha.
        const qint64 anil = supplier(ex, "anil traders", "9000000001");
        const qint64 bala = supplier(ex, "Bala");
        const qint64 chitra = supplier(ex, "Chitra", "9898012345");
        supplier(ex, "dev");
        const qint64 esha = supplier(ex, "Esha");
        save(ex, bill({buyLine(std::nullopt, "Rice", 10, 50)}, anil, 200));  // owes 300
        save(ex, bill({buyLine(std::nullopt, "Oil", 1, 0.005)}, bala, 0, "B-2", 0.005));  // not a due
        PurchaseRepository::pay(ex, chitra, QStringLiteral("advance"), 100); // paid ahead
        save(ex, bill({buyLine(std::nullopt, "Dal", 1, 100)}, esha, 99.991));  // 0.009: not a due

        const auto all = PurchaseRepository::suppliers(ex);
        // Suppliers with a due come first and the rest follow by name regardless of case. Here
        // only anil has a due, as Bala's 0.005 and Esha's 0.009 are too small.
        EXPECT_EQ(names(all), (QStringList{"anil traders", "Bala", "Chitra", "dev", "Esha"}));
        EXPECT_DOUBLE_EQ(all[2].balance, -100);
        // Raises Esha from 0.009 to 20.009, a real due, which moves her from the end of the list
        // to second place.
        save(ex, bill({buyLine(std::nullopt, "Dal", 1, 20)}, esha));
        EXPECT_EQ(names(PurchaseRepository::suppliers(ex)), (QStringList{"anil traders", "Esha", "Bala", "Chitra", "dev"}));
        // The total adds up every positive balance, even Bala's 0.005 that the list does not treat
        // as a due, but Chitra's advance of 100 is not set off against what others are owed.
        EXPECT_NEAR(PurchaseRepository::totalOwed(ex), 300 + 0.005 + 20.009, 1e-9);

        // One query that sums every balance from the ledger's list index, never its rows.
        StatementLog log(ex);
        PurchaseRepository::suppliers(ex);
        const QStringList plans = log.plans();
        ASSERT_EQ(plans.size(), 1);
        EXPECT_TRUE(plans[0].contains("USING COVERING INDEX idx_supplier_entries_balance")) << plans[0].toStdString();

        // The search looks in names and phones, ignoring case and outer blanks. A "%" is looked
        // for as a plain character and finds nobody, and a search of blanks lists everyone.
        const struct {
            const char* search;
            QStringList expected;
        } searches[] = {{"98", {"Chitra"}},
                        {" BALA ", {"Bala"}},
                        {"9000", {"anil traders"}},
                        {"%", {}},
                        {"  ", {"anil traders", "Esha", "Bala", "Chitra", "dev"}}};
        for (const auto& s : searches) {
            SCOPED_TRACE(s.search);
            EXPECT_EQ(names(PurchaseRepository::suppliers(ex, QString::fromLatin1(s.search))), s.expected);
        }

        // Deleting a supplier while sync is on leaves a tombstone with its ledger and links,
        // out of the list and the total owed; its purchases keep the name.
        startSync(ex);
        const QString anilUid = uidIn(ex, "suppliers", anil);
        // The repeated id counts once and the unknown id not at all.
        EXPECT_EQ(PurchaseRepository::deleteSuppliers(ex, {anil, anil, 999}), 1);
        EXPECT_FALSE(PurchaseRepository::supplier(ex, anil).has_value());
        EXPECT_FALSE(names(PurchaseRepository::suppliers(ex)).contains(QStringLiteral("anil traders")));
        const QList<Purchase> kept = PurchaseRepository::list(ex);
        ASSERT_EQ(kept.size(), 4);
        // The four bills share one date, so the lowest id, anil's bill, comes last in a list that
        // is newest first.
        const Purchase& anilBill = kept.last();
        EXPECT_EQ(anilBill.supplierId, anil);
        // The name on the bill is the one the seed gave it, not "anil traders", which shows that
        // it is read from the purchase and not from the supplier's row.
        EXPECT_EQ(anilBill.supplierName, QString("Supplier %1").arg(anil));
        const QList<JournalOp> ops = journalOps(ex);
        // A single op covers the deletion: the ledger entries left with the tombstone are not
        // journaled one by one.
        ASSERT_EQ(ops.size(), 1);
        EXPECT_EQ(ops[0].type, "sup.del");
        EXPECT_EQ(ops[0].payload["u"], anilUid.toStdString());
        // anil's 300 drops out, leaving Bala's 0.005 and Esha's 20.009.
        EXPECT_NEAR(PurchaseRepository::totalOwed(ex), 20.014, 1e-9);
    });
}

// Runs every bad write against the same shop and compares the shop after each one, so a refusal
// that left something behind shows up under the name of its own case.
TEST(Purchases, RefusalsLeaveTheLedgerAsItWas) {
    const QString check = QStringLiteral(" Check the purchase and save it again.");
    const QString checkLine = QStringLiteral(" Correct that line and save the purchase again.");
    TempShop shop;
    shop.sync([&](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0, 40.0);
        const qint64 agro = supplier(ex, "Agro");
        const qint64 gone = supplier(ex, "Gone");
        save(ex, bill({buyLine(rice, "Rice", 1, 40)}, agro));
        // Removes the row outright, so that the id of gone points at nothing in the cases below.
        ex.execute("DELETE FROM suppliers WHERE id = ?", {gone});
        startSync(ex);

        // A bill that would be accepted: 80 in total, 10 paid. Each case spoils one field after
        // the total has been worked out, so the sentence can only be about that field.
        const auto goodBill = [&] { return bill({buyLine(rice, "Rice", 2, 40)}, agro, 10); };
        const struct {
            const char* name;
            std::function<void()> write;
            QString sentence;
        } cases[] = {
            {"NaN total", [&] { Purchase p = goodBill(); p.total = kNaN; save(ex, p); },
             "The purchase's total is not a number." + check},
            {"huge paid", [&] { Purchase p = goodBill(); p.paid = 1e12; save(ex, p); },
             "The purchase's paid amount is too large to be right (beyond 1,00,00,00,000)." + check},
            {"negative paid", [&] { Purchase p = goodBill(); p.paid = -1; save(ex, p); },
             "The paid amount cannot be below zero."},
            {"infinite quantity", [&] { Purchase p = goodBill(); p.items[0].qty = kInf; save(ex, p); },
             "The quantity of Rice is not a number." + checkLine},
            {"NaN cost", [&] { Purchase p = goodBill(); p.items[0].cost = kNaN; save(ex, p, true); },
             "The cost of Rice is not a number." + checkLine},
            {"GST rate 120", [&] { Purchase p = goodBill(); p.items[0].gstRate = 120; save(ex, p); },
             "The GST rate of Rice must be between 0 and 100 per cent."},
            {"supplier gone", [&] { save(ex, bill({buyLine(rice, "Rice", 2, 40)}, gone)); },
             "That supplier is no longer here. Pick the supplier again."},
            {"pay NaN", [&] { PurchaseRepository::pay(ex, agro, std::nullopt, kNaN); }, "Enter the amount as a number."},
            {"pay 0", [&] { PurchaseRepository::pay(ex, agro, std::nullopt, 0); }, "Enter an amount above zero."},
            {"pay 0.004", [&] { PurchaseRepository::pay(ex, agro, std::nullopt, 0.004); }, "Enter an amount above zero."},
            {"pay -50", [&] { PurchaseRepository::pay(ex, agro, std::nullopt, -50); }, "Enter an amount above zero."},
            {"pay 1e10", [&] { PurchaseRepository::pay(ex, agro, std::nullopt, 1e10); },
             "This amount is too large to be right (beyond ₹1,00,00,00,000). Check it and enter it again."},
            {"pay a supplier gone", [&] { PurchaseRepository::pay(ex, gone, std::nullopt, 10); },
             "That supplier is no longer here. Pick the supplier again."},
            {"update a supplier gone",
             [&] {
                 Supplier s;
                 s.id = gone;
                 s.name = QStringLiteral("Gone again");
                 PurchaseRepository::saveSupplier(ex, s);
             },
             "This supplier is no longer here."},
        };
        // Row counts of the tables a purchase or payment writes to, plus the stock in thousandths
        // so that it fits the integer list: 11 Rice become 11000.
        const auto state = [&] {
            return QList<qint64>{count(ex, "purchases"), count(ex, "purchase_items"), count(ex, "supplier_entries"),
                                 count(ex, "suppliers"), count(ex, "sync_ops"), qint64(stockOf(ex, rice) * 1000)};
        };
        const auto before = state();
        const double balance = PurchaseRepository::balance(ex, agro);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(refusal(c.write), c.sentence);
            EXPECT_EQ(state(), before);
            EXPECT_DOUBLE_EQ(PurchaseRepository::balance(ex, agro), balance);
            // Matters most for the NaN cost case, which asks for costs to be updated.
            EXPECT_EQ(costOf(ex, rice), 40);
            // A refusal must also close its transaction, or the next case would start inside it.
            EXPECT_FALSE(ex.inTransaction());
        }
        // The smallest amount tried that is accepted, against the 0.004 refused above.
        PurchaseRepository::pay(ex, agro, std::nullopt, 0.005);
        EXPECT_DOUBLE_EQ(PurchaseRepository::balance(ex, agro), balance - 0.005);
        // The one op is this last payment, so none of the refused writes reached the journal.
        EXPECT_EQ(opTypes(ex), (QStringList{"supe.add"}));
    });
}

// Bills are placed on the two sides of a month's edge and two share a date, to fix which end of a
// period counts and how ties are ordered.
TEST(Purchases, ReadsListTotalsAndLedgerOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 agro = supplier(ex, "Agro");
        const qint64 mill = supplier(ex, "Mill");
        Purchase jan = bill({buyLine(std::nullopt, "Rice", 1, 100)}, agro);
        // The last millisecond of January, just outside a period that begins on 1 February.
        jan.billDate = when("2025-01-31T23:59:59.999");
        Purchase feb = bill({buyLine(std::nullopt, "Oil", 1, 70)}, mill);
        feb.billDate = when("2025-02-01T00:00:00.000");
        Purchase feb2 = bill({buyLine(std::nullopt, "Dal", 1, 30)}, agro);
        feb2.billDate = feb.billDate;
        const qint64 j = *save(ex, jan).id, f = *save(ex, feb).id, f2 = *save(ex, feb2).id;
        // Saving the same draft again makes a separate purchase with a higher id. It is cancelled
        // to see which reads still show it.
        const qint64 cancelled = *save(ex, feb2).id;
        PurchaseRepository::voidPurchase(ex, cancelled);

        // The start belongs to the period, so both bills at midnight on 1 February count: 70 + 30
        // = 100. The cancelled copy of 30 does not.
        EXPECT_EQ(PurchaseRepository::totals(ex, when("2025-02-01T00:00:00.000"), when("2025-03-01T00:00:00.000")),
                  (PurchaseTotals{2, 100}));
        EXPECT_EQ(PurchaseRepository::totals(ex, when("2025-03-01T00:00:00.000"), when("2025-04-01T00:00:00.000")),
                  (PurchaseTotals{0, 0}));
        QList<qint64> ids;
        for (const Purchase& p : PurchaseRepository::list(ex)) {
            ids << *p.id;
            // The list brings the purchases without their lines.
            EXPECT_TRUE(p.items.isEmpty());
        }
        // Newest bill date first and then the higher id. Cancelled purchases stay in the list,
        // unlike in the totals.
        EXPECT_EQ(ids, (QList<qint64>{cancelled, f2, f, j}));
        ids.clear();
        for (const Purchase& p : PurchaseRepository::list(ex, agro)) ids << *p.id;
        EXPECT_EQ(ids, (QList<qint64>{cancelled, f2, j}));
        EXPECT_FALSE(PurchaseRepository::byId(ex, 999).has_value());

        PurchaseRepository::pay(ex, agro, std::nullopt, 10);
        const auto ledger = PurchaseRepository::ledger(ex, agro);
        // The two live bills of Agro and the payment. The cancelled bill's entry is gone, and
        // Mill's belongs to another ledger.
        ASSERT_EQ(ledger.size(), 3);
        EXPECT_EQ(ledger[0].type, "payment");  // now, newest
        EXPECT_EQ(ledger[1].purchaseId, f2);   // same time as j's entry, higher id first
        EXPECT_EQ(ledger[2].purchaseId, j);
    });
}

// Adding the pages up must give the ledger read at once, with no entry lost or repeated where a
// page ends among entries of the same time.
TEST(Purchases, TheLedgerReadInPagesIsTheWholeLedgerInItsOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 agro = supplier(ex, "Agro");
        const qint64 other = supplier(ex, "Other");
        // 123 entries over 40 times, so that pages cut through entries of the same time
        // (the newer id first), and another supplier's entries between them.
        for (int i = 0; i < 123; ++i) {
            const QString at = QStringLiteral("2025-02-%1T10:00:00.000").arg(1 + i % 40, 2, 10, QLatin1Char('0'));
            const char* type = i % 3 == 0 ? "purchase" : i % 3 == 1 ? "payment" : "return";
            // Written straight into the table to control time and type. The amount 1.0 + i differs
            // for each entry, so an entry can be told by its amount.
            ex.execute("INSERT INTO supplier_entries (supplier_id, type, amount, created_at) VALUES (?, ?, ?, ?)",
                       {agro, QString::fromLatin1(type), 1.0 + i, at});
            if (i % 10 == 0)
                ex.execute("INSERT INTO supplier_entries (supplier_id, type, amount, created_at) VALUES (?, 'payment', 5, ?)",
                           {other, at});
        }
        const QList<SupplierEntry> whole = PurchaseRepository::ledger(ex, agro);
        ASSERT_EQ(whole.size(), 123);
        EXPECT_EQ(PurchaseRepository::ledgerCount(ex, agro), 123);
        QList<qint64> paged;
        // Offsets 0, 50, 100 and 150 read 50, 50, 23 and 0 entries. The last page starts past the
        // end and must simply be empty.
        for (int offset = 0; offset < 200; offset += 50)
            for (const SupplierEntry& e : PurchaseRepository::ledgerPage(ex, agro, 50, offset)) paged << *e.id;
        QList<qint64> expected;
        for (const SupplierEntry& e : whole) expected << *e.id;
        EXPECT_EQ(paged, expected);
        const QList<SupplierEntry> third = PurchaseRepository::ledgerPage(ex, agro, 50, 100);
        // 123 entries less the 100 skipped. The last of them is also the last of the whole ledger,
        // which the next lines check field by field.
        ASSERT_EQ(third.size(), 23);
        EXPECT_EQ(third.last().type, whole.last().type);
        EXPECT_DOUBLE_EQ(third.last().amount, whole.last().amount);
        EXPECT_EQ(third.last().createdAt, whole.last().createdAt);
        // A supplier that does not exist has an empty ledger and is not an error.
        EXPECT_EQ(PurchaseRepository::ledgerCount(ex, 999), 0);
        EXPECT_TRUE(PurchaseRepository::ledgerPage(ex, 999, 50, 0).isEmpty());
    });
}

}  // namespace purchases_test
