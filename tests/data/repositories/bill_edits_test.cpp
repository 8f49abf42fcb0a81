/*
 * Exercises editing and cancelling saved bills against a temporary shop database. An edit through
 * SalesRepository::replace saves a new version, carries over money collected after the sale and
 * voids the old version, so the tests compare bills, khata entries, stock and journal before and
 * after. Set-up normally runs before startSync, which keeps its writes out of the journal being
 * checked. The refusal tests pin down both the sentence shown and the absence of side effects.
 */
#include "data/journal/sync_journal.h"
#include "data/repositories/customer_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "sales_seed.h"
#include "shop_seed.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"

#include <gtest/gtest.h>

#include <functional>

namespace bill_edits_test {

using SalesSeed::backLine;
using SalesSeed::billDraft;
using SalesSeed::billLine;
using SalesSeed::kPrefix;
using SalesSeed::plainSettings;
using SalesSeed::returnDraft;
using SalesSeed::saveBill;
using ShopSeed::count;
using ShopSeed::customer;
using ShopSeed::opTypes;
using ShopSeed::product;
using ShopSeed::stockOf;
using ShopSeed::uidIn;
using Json = nlohmann::ordered_json;

// Journal payload values and exception sentences are compared as std::string, so QString values
// pass through here first.
std::string text(const QString& s) { return s.toStdString(); }


// The khata "credit" entries of a bill.
QList<double> creditsOf(Executor& ex, qint64 billId) {
    // Payments are filtered out, so the result shows what was put on the khata for the bill and
    // not what has been paid off since. Ordering by id gives write order.
    QList<double> out;
    for (const Row& row : ex.query(
             QStringLiteral("SELECT amount FROM credit_entries WHERE sale_id = ? AND type = 'credit' ORDER BY id"),
             {billId}))
        out << row["amount"].toReal();
    return out;
}

// A bill of one line of `total`, `paid` of it at the counter.
Sale oneLineBill(double total, double paid, std::optional<qint64> customerId) {
    // The line names no product, so these bills move no stock and the tests using them are about
    // money alone.
    return billDraft({billLine(std::nullopt, QStringLiteral("Saree"), total, 1)}, customerId, paid);
}

// The old bill is 500 with 200 paid at the counter, which puts 300 on the khata; 100 collected
// later raises its paid amount to 300. The edit bills 450 with 200 at the counter, and the later
// 100 must be added on top of that.
TEST(BillEdits, AnEditCarriesMoneyCollectedLaterAndJournalsInWriteOrder) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 kavya = customer(ex, "Kavya");
        Sale draft = oneLineBill(500, 200, kavya);
        draft.staff = QStringLiteral("Ravi");
        const Sale old = saveBill(ex, draft);
        SalesRepository::collectPayment(ex, *old.id, 100);  // paid into the khata later
        // Started after the first sale and its payment, so the journal holds just what the edit
        // writes.
        startSync(ex);

        Sale edit = oneLineBill(450, 200, kavya);
        // The time and the staff name both differ from the old bill's, so the checks below fail if
        // replace takes them from the draft instead of from the bill being edited.
        edit.createdAt = QDateTime::currentDateTime();
        edit.staff = QStringLiteral("Meena");
        const Sale fresh = SalesRepository::replace(ex, *old.id, edit, kPrefix);

        EXPECT_NE(fresh.id, old.id);
        EXPECT_EQ(fresh.billNo, "INV-0001");  // no number drawn
        EXPECT_EQ(fresh.createdAt, old.createdAt);
        EXPECT_EQ(fresh.staff, "Ravi");
        EXPECT_TRUE(fresh.editedAt);
        // 200 from the draft plus the 100 collected later.
        EXPECT_DOUBLE_EQ(fresh.paidAmount, 300);
        // Read back from the database, because the returned object could be right while the row is
        // not.
        const Sale stored = *SalesRepository::byId(ex, *fresh.id);
        EXPECT_DOUBLE_EQ(stored.paidAmount, 300);
        EXPECT_EQ(stored.status, "completed");
        // The khata credit is measured against the counter money, 450 - 200 = 250. Using the
        // carried total of 300 would count the later 100 twice, since its payment entry is still
        // on the khata.
        EXPECT_EQ(creditsOf(ex, *fresh.id), QList<double>{250});

        const Sale gone = *SalesRepository::byId(ex, *old.id);
        const QString newUid = uidIn(ex, "sales", *fresh.id);
        EXPECT_EQ(gone.status, "void");
        EXPECT_EQ(gone.replacedBy, newUid);
        // The old version's 300 must go, or the customer would owe for both versions.
        EXPECT_TRUE(creditsOf(ex, *old.id).isEmpty());
        // The khata matches the new version's due: 250 billed less the 100 paid later.
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, kavya), 150);

        const QList<JournalOp> ops = journalOps(ex);
        // The new bill comes first because the payment and the cancellation both refer to its uid.
        // ASSERT also protects the indexing of ops below.
        ASSERT_EQ(opTypes(ex), (QStringList{"sale.add", "sale.pay", "sale.void"}));
        EXPECT_EQ(ops[0].payload["u"], text(newUid));
        EXPECT_EQ(ops[1].payload, Json({{"u", text(newUid)}, {"amount", 100.0}, {"at", "2025-03-01T10:15:00.000"}}));
        EXPECT_EQ(ops[2].payload["u"], text(uidIn(ex, "sales", *old.id)));
        EXPECT_EQ(ops[2].payload["by"], text(newUid));

        // Edited again into a bill paid in full: nothing left to carry.
        const Sale third = SalesRepository::replace(ex, *fresh.id, oneLineBill(400, 400, kavya), kPrefix);
        EXPECT_DOUBLE_EQ(third.paidAmount, 400);
        // The first three operations belong to the earlier edit. With no money carried, there is
        // no sale.pay between the two.
        EXPECT_EQ(opTypes(ex).mid(3), (QStringList{"sale.add", "sale.void"}));
        EXPECT_TRUE(creditsOf(ex, *third.id).isEmpty());
    });
}

// Changing the customer must not move the later payment along with the bill: it sits on the first
// customer's khata.
TEST(BillEdits, MoneyCollectedLaterStaysWithTheFirstCustomer) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 kavya = customer(ex, "Kavya");
        const qint64 anil = customer(ex, "Anil");
        const Sale old = saveBill(ex, oneLineBill(500, 200, kavya));
        SalesRepository::collectPayment(ex, *old.id, 100);
        startSync(ex);

        const Sale fresh = SalesRepository::replace(ex, *old.id, oneLineBill(500, 200, anil), kPrefix);
        // Just the draft's 200; the 100 paid by Kavya is not added, so Anil owes the full 500 -
        // 200 = 300.
        EXPECT_DOUBLE_EQ(fresh.paidAmount, 200);
        EXPECT_EQ(creditsOf(ex, *fresh.id), QList<double>{300});
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, anil), 300);
        // Her credit of 300 left with the old version while her payment of 100 stayed, giving 0 -
        // 100.
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, kavya), -100);  // an advance, as paid
        EXPECT_EQ(opTypes(ex), (QStringList{"sale.add", "sale.void"}));
    });
}

// Each case runs in its own shop. Where a bill breaks two rules at once, the sentence expected
// shows which check comes first.
TEST(BillEdits, EditsAreRefusedInOrderAndLeaveEverythingAsItWas) {
    // Each set-up returns the id of the bill to edit.
    const struct {
        const char* what;
        // Gets the seeded rice product and a saved bill. It may change that bill or make another
        // one, and the id it returns is the one passed to replace.
        std::function<qint64(Executor&, qint64 rice, const Sale& bill)> setUp;
        const char* sentence;
    } cases[] = {
        {"missing", [](Executor&, qint64, const Sale&) { return qint64(999); }, "This bill is no longer here."},
        {"cancelled",
         [](Executor& ex, qint64, const Sale& bill) {
             SalesRepository::voidIn(ex, *bill.id);
             return *bill.id;
         },
         "This bill is cancelled; it cannot be edited."},
        {"cancelled new bill of an exchange: the cancellation first",
         [](Executor& ex, qint64 rice, const Sale& bill) {
             // The return of one unit at 40 matches the new bill of 40. That new bill is then
             // cancelled, so it is both cancelled and from an exchange, and the cancellation must
             // be reported.
             SaleReturn d = returnDraft(*bill.id, {backLine(0, 1)});
             d.total = 40;
             const auto made =
                 ReturnRepository::createExchange(ex, d, billDraft({billLine(rice, "Rice", 40, 1)}), plainSettings());
             SalesRepository::voidIn(ex, *made.second.id);
             return *made.second.id;
         },
         "This bill is cancelled; it cannot be edited."},
        {"new bill of an exchange",
         [](Executor& ex, qint64 rice, const Sale& bill) {
             SaleReturn d = returnDraft(*bill.id, {backLine(0, 1)});
             d.total = 40;
             return *ReturnRepository::createExchange(ex, d, billDraft({billLine(rice, "Rice", 40, 1)}), plainSettings())
                         .second.id;
         },
         "A bill from an exchange cannot be edited. Cancel it and bill again."},
        {"exchange credit alone marks it",
         [](Executor& ex, qint64, const Sale&) {
             Sale d = oneLineBill(100, 100, std::nullopt);
             // This bill never went through createExchange; a credit of half a paisa is enough for
             // it to count as an exchange bill.
             d.exchangeCredit = 0.005;
             return *saveBill(ex, d).id;
         },
         "A bill from an exchange cannot be edited. Cancel it and bill again."},
        {"live return",
         [](Executor& ex, qint64, const Sale& bill) {
             ReturnRepository::create(ex, returnDraft(*bill.id, {backLine(0, 1)}), plainSettings());
             return *bill.id;
         },
         "This bill has returns. Cancel them first."},
        {"customer deleted since",
         [](Executor& ex, qint64, const Sale& bill) {
             // The bill itself is still live and editable; it is the customer id in the edit's
             // draft that no longer leads to anyone.
             ex.execute(QStringLiteral("DELETE FROM customers"));
             return *bill.id;
         },
         "That customer is no longer here. Pick the customer again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempShop shop;
        shop.sync([&](Executor& ex) {
            const qint64 rice = product(ex, "Rice", true, 10.0);
            const qint64 kavya = customer(ex, "Kavya");
            const Sale bill = saveBill(ex, billDraft({billLine(rice, "Rice", 40, 3)}, kavya, 20));
            const qint64 target = c.setUp(ex, rice, bill);
            startSync(ex);
            // Baselines are taken after the set-up, because a set-up may itself add bills, returns
            // or khata entries and move stock.
            const qint64 sales = count(ex, "sales"), credit = count(ex, "credit_entries"), ops = count(ex, "sync_ops");
            const double stock = stockOf(ex, rice);
            try {
                SalesRepository::replace(ex, target, billDraft({billLine(rice, "Rice", 40, 1)}, kavya), kPrefix);
                // ADD_FAILURE records the failure without throwing, so the checks after the catch
                // still run.
                ADD_FAILURE() << "not refused";
            } catch (const RecordRefused& e) {
                EXPECT_EQ(text(e.message()), c.sentence);
            }
            EXPECT_EQ(count(ex, "sales"), sales);
            EXPECT_EQ(count(ex, "credit_entries"), credit);
            EXPECT_EQ(count(ex, "sync_ops"), ops);
            EXPECT_DOUBLE_EQ(stockOf(ex, rice), stock);
            // A refusal thrown inside a transaction must also end it, or later writes on this
            // connection would join it.
            EXPECT_FALSE(ex.inTransaction());
        });
    }
}

// One bill that cannot be cancelled must not stop the ones after it in the selection.
TEST(BillEdits, CancellingASelectionCountsRefusalsAndGoesOn) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0);
        const Sale a = saveBill(ex, billDraft({billLine(rice, "Rice", 40, 1)}));
        const Sale b = saveBill(ex, billDraft({billLine(rice, "Rice", 40, 2)}));
        const Sale c = saveBill(ex, billDraft({billLine(rice, "Rice", 40, 3)}));
        const Sale cancelled = saveBill(ex, billDraft({billLine(rice, "Rice", 40, 1)}));
        SalesRepository::voidIn(ex, *cancelled.id);
        ReturnRepository::create(ex, returnDraft(*b.id, {backLine(0, 1)}), plainSettings());
        startSync(ex);

        // The list mixes two cancellable bills, one of them named twice, with a bill that has a
        // return, an id that does not exist and a bill already cancelled.
        const VoidManyResult r =
            SalesRepository::voidMany(ex, {*a.id, *a.id, *b.id, 999, *cancelled.id, *c.id});
        // One refusal, the bill with a return, and two cancellations. The repeated id, the missing
        // bill and the already cancelled one count as neither.
        EXPECT_EQ(r, (VoidManyResult{1, 2}));
        EXPECT_EQ(SalesRepository::byId(ex, *a.id)->status, "void");
        EXPECT_EQ(SalesRepository::byId(ex, *b.id)->status, "completed");
        EXPECT_EQ(SalesRepository::byId(ex, *c.id)->status, "void");
        // Comes to 8: the three bills took 6, and cancelling the first and third gives back 1 and
        // 3. Handling the repeated id twice would give back 1 too many. The fourth bill was
        // cancelled during set-up and nets to zero.
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 10 - 1 - 2 - 3 + 1 + 3);
        EXPECT_EQ(opTypes(ex), (QStringList{"sale.void", "sale.void"}));

        // Cancelled singly, the same bill is refused with an exception instead of being counted.
        try {
            SalesRepository::voidSale(ex, *b.id);
            ADD_FAILURE() << "not refused";
        } catch (const RecordRefused& e) {
            EXPECT_EQ(text(e.message()), "This bill has returns. Cancel them first.");
        }
        EXPECT_EQ(SalesRepository::voidMany(ex, {}), (VoidManyResult{0, 0}));
    });
}

}  // namespace bill_edits_test
