/*
 * Checks ReturnRepository: goods coming back against a bill or without one, refunds to a
 * customer's khata, and exchanges that tie a return to a new bill. Most tests start from
 * ReturnsShop, whose bill is already saved, then start sync and follow stock, credit entries and
 * journal ops through create, createExchange and voidIn. Refused and failing writes are compared
 * with the state just before them, number counters included. The exchange tests also go through
 * SalesRepository, because cancelling either half of an exchange cancels the other.
 */
#include "data/db/app_database.h"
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

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace sale_returns_test {

using SalesSeed::at;
using SalesSeed::backLine;
using SalesSeed::billDraft;
using SalesSeed::billLine;
using SalesSeed::looseLine;
using SalesSeed::plainSettings;
using SalesSeed::returnDraft;
using SalesSeed::saveBill;
using ShopSeed::count;
using ShopSeed::customer;
using ShopSeed::ops;
using ShopSeed::opTypes;
using ShopSeed::product;
using ShopSeed::stockOf;
using ShopSeed::uidIn;
using Json = nlohmann::ordered_json;

// Makes QString values comparable with JSON strings and C strings, and readable in a failed
// expectation.
std::string str(const QString& s) { return s.toStdString(); }


// A shop with tracked Rice (stock 10), untracked Tea (stock 5), a customer and one bill
// of 3 Rice at 40, 2 Tea at 25 and an open item of 10, all paid: 180.
struct ReturnsShop {
    // Database ids, filled in by the constructor. Tests reach the stock, the customer and the bill
    // through them.
    qint64 rice = 0, tea = 0, kavya = 0;
    Sale bill;

    // With withCustomer false the bill belongs to nobody, although Kavya is still created. Bill
    // positions are 0 for Rice, 1 for Tea and 2 for Bag, and selling 3 Rice leaves a stock of 7.
    explicit ReturnsShop(Executor& ex, bool withCustomer = true) {
        rice = product(ex, "Rice", true, 10.0);
        tea = product(ex, "Tea", false, 5.0);
        kavya = customer(ex, "Kavya", "9000000001");
        bill = saveBill(ex, billDraft({billLine(rice, "Rice", 40, 3), billLine(tea, "Tea", 25, 2),
                                       billLine(std::nullopt, "Bag", 10, 1)},
                                      withCustomer ? std::optional<qint64>(kavya) : std::nullopt));
    }
};

// Everything a refused write must leave as it was.
struct Snapshot {
    qint64 returns, returnLines, sales, credit, ops;
    // Empty as long as no return has been numbered. It is compared too, because a refused return
    // must not use up a number.
    std::optional<QString> counter;
    double rice, tea;

    Snapshot(Executor& ex, const ReturnsShop& shop)
        : returns(count(ex, "returns")), returnLines(count(ex, "return_items")), sales(count(ex, "sales")),
          credit(count(ex, "credit_entries")), ops(count(ex, "sync_ops")),
          counter(AppDatabase::getMeta(ex, "return_seq")), rice(stockOf(ex, shop.rice)), tea(stockOf(ex, shop.tea)) {}

    // Takes a second snapshot and compares field by field, so a failure names the value that
    // moved. It also checks that no transaction was left open.
    void expectSame(Executor& ex, const ReturnsShop& shop) const {
        const Snapshot now(ex, shop);
        EXPECT_EQ(now.returns, returns);
        EXPECT_EQ(now.returnLines, returnLines);
        EXPECT_EQ(now.sales, sales);
        EXPECT_EQ(now.credit, credit);
        EXPECT_EQ(now.ops, ops);
        EXPECT_EQ(now.counter, counter);
        EXPECT_DOUBLE_EQ(now.rice, rice);
        EXPECT_DOUBLE_EQ(now.tea, tea);
        EXPECT_FALSE(ex.inTransaction());
    }
};

// Several drafts are wrong in two ways at once. The sentence expected is that of the check which
// comes first, so swapping two checks in the repository fails here.
TEST(SaleReturns, RefusalsComeInTheCountersOrderAndLeaveNothing) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        // Builds the draft and may first change the shop, for example cancel the bill or save an
        // earlier return. That happens before the snapshot and so is not taken for a trace of the
        // refusal.
        std::function<SaleReturn(Executor&, ReturnsShop&)> draft;
        const char* sentence;
    } cases[] = {
        {"nothing picked, before a missing bill",
         [](Executor&, ReturnsShop&) { return returnDraft(999, {backLine(0, 0), backLine(1, -2)}); },
         "Pick what is coming back."},
        {"no lines at all", [](Executor&, ReturnsShop& s) { return returnDraft(*s.bill.id, {}); },
         "Pick what is coming back."},
        {"bill missing, before an unknown line",
         [](Executor&, ReturnsShop&) { return returnDraft(999, {backLine(7, 1)}); }, "That bill is not on this computer."},
        {"bill cancelled, before an unknown line",
         [](Executor& ex, ReturnsShop& s) {
             // The position 7 is unknown as well, but the cancelled bill is reported first.
             SalesRepository::voidIn(ex, *s.bill.id);
             return returnDraft(*s.bill.id, {backLine(7, 1)});
         },
         "That bill was cancelled."},
        {"line past the bill, before too much of another",
         [](Executor&, ReturnsShop& s) { return returnDraft(*s.bill.id, {backLine(0, 9), backLine(3, 1)}); },
         "That item is not on the bill."},
        {"line before the bill",
         [](Executor&, ReturnsShop& s) { return returnDraft(*s.bill.id, {backLine(-1, 1)}); },
         "That item is not on the bill."},
        {"line without a position",
         [](Executor&, ReturnsShop& s) { return returnDraft(*s.bill.id, {backLine(std::nullopt, 1)}); },
         "That item is not on the bill."},
        {"past the tolerance, before the khata check",
         [](Executor& ex, ReturnsShop& s) {
             // Of 3 Rice 1 is back, so 2 can still come. 2.0006 is 0.0006 too much and refused,
             // while a later test has 2.0004 accepted. The khata refund to customer 999 is wrong
             // too, but is looked at later.
             ReturnRepository::create(ex, returnDraft(*s.bill.id, {backLine(0, 1)}), plainSettings());
             return returnDraft(*s.bill.id, {backLine(0, 2.0006)}, RefundMethod::khata, 999);
         },
         "Only 2 of Rice can come back."},
        {"two draft lines of one bill line add up",
         [](Executor& ex, ReturnsShop& s) {
             // 2 Tea less the 0.5 already back leaves 1.5. The draft's 1 and 0.75 would each fit,
             // but together they are 1.75, so the lines must be added up before the check.
             ReturnRepository::create(ex, returnDraft(*s.bill.id, {backLine(1, 0.5)}), plainSettings());
             return returnDraft(*s.bill.id, {backLine(1, 1), backLine(1, 0.75)});
         },
         "Only 1.5 of Tea can come back."},
        {"all of it came back already",
         [](Executor& ex, ReturnsShop& s) {
             // Nothing is left of Rice, and 0.001 is more than the tolerance lets through. The
             // sentence differs from the "Only ..." one because there is no quantity to offer.
             ReturnRepository::create(ex, returnDraft(*s.bill.id, {backLine(0, 3)}), plainSettings());
             return returnDraft(*s.bill.id, {backLine(0, 0.001)});
         },
         "Rice has already come back."},
        {"customer deleted since",
         [](Executor&, ReturnsShop& s) { return returnDraft(*s.bill.id, {backLine(0, 1)}, RefundMethod::cash, 999); },
         "That customer is no longer here. Pick the customer again."},
        {"khata refund of a walk-in return",
         [](Executor&, ReturnsShop&) {
             // Neither a bill nor a customer is given, so there is no khata the refund could go
             // to.
             return returnDraft(std::nullopt, {looseLine(std::nullopt, "Cup", 30, 1)}, RefundMethod::khata);
         },
         "Pick the customer whose khata gets the refund."},
        {"quantity not a number",
         [=](Executor&, ReturnsShop& s) { return returnDraft(*s.bill.id, {backLine(0, nan)}); },
         "The quantity of line 1 is not a number. Correct that line and save the return again."},
        {"price infinite",
         [=](Executor&, ReturnsShop&) {
             return returnDraft(std::nullopt, {looseLine(std::nullopt, "Cup", inf, 1)});
         },
         "The price of Cup is not a number. Correct that line and save the return again."},
        {"quantity beyond the bound",
         [](Executor&, ReturnsShop&) {
             // One above the limit of 1e9, which the sentence shows with Indian digit grouping.
             return returnDraft(std::nullopt, {looseLine(std::nullopt, "Cup", 1, 1e9 + 1)});
         },
         "The quantity of Cup is too large to be right (beyond 1,00,00,00,000). Correct that line and save the "
         "return again."},
        {"negative price without a bill",
         [](Executor&, ReturnsShop&) {
             return returnDraft(std::nullopt, {looseLine(std::nullopt, "Cup", -30, 1)});
         },
         "The price of Cup cannot be below zero. Correct that line and save the return again."},
        {"GST rate past 100 without a bill",
         [](Executor&, ReturnsShop&) {
             // The line is changed after it is built, so that the rate is the only thing wrong
             // with it.
             SaleReturnItem cup = looseLine(std::nullopt, "Cup", 30, 1);
             cup.gstRate = 180;
             return returnDraft(std::nullopt, {cup});
         },
         "The GST rate of Cup must be between 0 and 100 per cent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new shop for each case, because some drafts cancel the bill or use up its quantities.
        TempShop shop;
        shop.sync([&](Executor& ex) {
            // The bill has no customer, so a case about customers has only what its own draft
            // brings.
            ReturnsShop s(ex, false);
            const SaleReturn draft = c.draft(ex, s);
            startSync(ex);
            // Taken after the draft and startSync, right before the write that must leave no
            // trace.
            const Snapshot before(ex, s);
            try {
                ReturnRepository::create(ex, draft, plainSettings());
                // Reached only when create returns normally. Without it a draft that was wrongly
                // accepted could pass if the snapshot did not notice.
                ADD_FAILURE() << "not refused";
            } catch (const RecordRefused& e) {
                EXPECT_EQ(str(e.message()), c.sentence);
            }
            before.expectSame(ex, s);
        });
    }
}

// Follows one return from saving through cancelling to a second return of the same goods, with its
// stock and journal at each step.
TEST(SaleReturns, AReturnAgainstABillRestocksTrackedGoodsAndJournalsThem) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        ReturnsShop s(ex);
        startSync(ex, "dev000000001");
        // Within the tolerance of what is left; two draft lines of one bill line merge,
        // restocked because one of them asks for it; Tea does not track stock.
        const SaleReturn saved = ReturnRepository::create(
            ex,
            returnDraft(*s.bill.id, {backLine(0, 1, false), backLine(0, 2.0004, true), backLine(1, 1, true),
                                     backLine(2, 0)}),
            plainSettings());

        // Returns are numbered in a series of their own, apart from the INV numbers of the bills.
        EXPECT_EQ(saved.returnNo, "RET-0001");
        EXPECT_EQ(saved.billNo, "INV-0001");
        EXPECT_EQ(saved.customerId, s.kavya);  // taken from the bill
        EXPECT_EQ(saved.customerName, "Kavya");
        EXPECT_EQ(saved.status, "completed");
        EXPECT_EQ(saved.deviceId, "dev000000001");
        // Two lines from a draft of four: both Rice lines became one, and Bag with quantity 0 was
        // left out.
        ASSERT_EQ(saved.items.size(), 2);
        EXPECT_EQ(saved.items[0].saleLine, 0);
        EXPECT_EQ(saved.items[0].name, "Rice");
        // 1 + 2.0004 = 3.0004, which is 0.0004 more than the bill sold and within the tolerance.
        // The quantity is kept as entered, not cut back to 3.
        EXPECT_DOUBLE_EQ(saved.items[0].qty, 3.0004);
        EXPECT_DOUBLE_EQ(saved.items[0].stockDelta, 3.0004);
        // 3.0004 at 40 is 120.016, rounded to 120.02. The total below does not add this up but
        // holds Rice to the 120 the bill charged.
        EXPECT_DOUBLE_EQ(saved.items[0].lineTotal, 120.02);
        EXPECT_EQ(saved.items[1].saleLine, 1);
        // Restocking was asked for, but Tea is not tracked, so nothing is moved or recorded.
        EXPECT_DOUBLE_EQ(saved.items[1].stockDelta, 0);
        // Everything left of Rice and Tea's first half of 50: what the bill priced.
        EXPECT_DOUBLE_EQ(saved.total, 145);
        // The bill had taken 10 down to 7.
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 7 + 3.0004);
        EXPECT_DOUBLE_EQ(stockOf(ex, s.tea), 5);
        EXPECT_EQ(count(ex, "credit_entries"), 0);  // cash

        const auto journal = ops(ex);
        // One op for the return and one stock move for Rice. Tea moved nothing, and a cash refund
        // has no credit op.
        ASSERT_EQ(journal.size(), 2);
        EXPECT_EQ(journal[0].first, "ret.add");
        EXPECT_EQ(journal[0].second["u"], str(uidIn(ex, "returns", *saved.id)));
        EXPECT_EQ(journal[0].second["sale"], str(uidIn(ex, "sales", *s.bill.id)));
        // This field names the new bill of an exchange, so a plain return leaves it null.
        EXPECT_TRUE(journal[0].second["xs"].is_null());
        EXPECT_EQ(journal[1].first, "stock");
        // An ordered_json compares its keys in order, so this also fixes that "u" is written
        // before "d".
        EXPECT_EQ(journal[1].second, Json({{"u", str(uidIn(ex, "products", s.rice))}, {"d", 3.0004}}));

        // Cancelled, it takes the goods off the shelf again, and the bill can give them back again.
        ReturnRepository::voidIn(ex, *saved.id);
        // Takes off the recorded 3.0004 and not the 3 on the bill, so the stock is exactly 7
        // again.
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 7);
        EXPECT_EQ(opTypes(ex), (QStringList{"ret.add", "stock", "ret.void", "stock"}));
        // The move names the return it cancels, so that a second device cancelling it too
        // does not take the goods off again.
        EXPECT_EQ(journalOps(ex)[3].payload, Json({{"u", str(uidIn(ex, "products", s.rice))},
                                                   {"d", -3.0004},
                                                   {"void", str(uidIn(ex, "returns", *saved.id))}}));
        ReturnRepository::voidIn(ex, *saved.id);  // already cancelled: nothing more
        EXPECT_EQ(count(ex, "sync_ops"), 4);
        // The cancelled return no longer counts against the bill, so all 3 Rice can come back
        // again. Its number is not given out a second time.
        const SaleReturn again =
            ReturnRepository::create(ex, returnDraft(*s.bill.id, {backLine(0, 3)}), plainSettings());
        EXPECT_EQ(again.returnNo, "RET-0002");
        EXPECT_DOUBLE_EQ(again.total, 120);
    });
}

// Without a bill there are no old prices to go by, so the draft's prices and the shop's current
// tax settings decide the refund.
TEST(SaleReturns, LooseReturnsArePricedByTheShopAndKeepLinesOfGoneProducts) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 cup = product(ex, "Cup", true, 4.0);
        const qint64 gone = product(ex, "Jar", true, 4.0);
        // The product disappears before the return is made, so the draft's second line holds a
        // dead id.
        ex.execute("DELETE FROM products WHERE id = ?", {gone});
        AppSettings settings = plainSettings();
        // GST is on and added on top of the price, so 18% of 200 adds 36 to Cup's line.
        settings.gstEnabled = true;
        settings.pricesIncludeTax = false;
        SaleReturnItem cupLine = looseLine(cup, "Cup", 100, 2, true);
        cupLine.gstRate = 18;
        SaleReturn draft = returnDraft(std::nullopt, {cupLine, looseLine(gone, "Jar", 50, 1, true)});
        draft.reason = QStringLiteral("  broken  ");
        const SaleReturn saved = ReturnRepository::create(ex, draft, settings);
        // With no bill and no customer in the draft these fields stay empty.
        EXPECT_FALSE(saved.saleId);
        EXPECT_FALSE(saved.billNo);
        EXPECT_FALSE(saved.customerId);
        EXPECT_EQ(saved.reason, "broken");
        EXPECT_TRUE(saved.gstApplied);
        EXPECT_FALSE(saved.pricesIncludeTax);
        // 236 for the cups and 50 for the jar, whose line has no rate set here.
        EXPECT_DOUBLE_EQ(saved.total, 286);  // 200 + 18% and 50
        ASSERT_EQ(saved.items.size(), 2);
        EXPECT_DOUBLE_EQ(saved.items[0].stockDelta, 2);
        // The line stays by name and still counts in the refund, but its product link is dropped
        // and there is no stock to add to.
        EXPECT_FALSE(saved.items[1].productId);
        EXPECT_EQ(saved.items[1].name, "Jar");
        EXPECT_DOUBLE_EQ(saved.items[1].stockDelta, 0);
        EXPECT_DOUBLE_EQ(stockOf(ex, cup), 6);
    });
}

// A khata refund is a credit entry bound to its return by a shared uid. Cancelling the return
// therefore has to remove the entry as well.
TEST(SaleReturns, KhataRefundsShareTheReturnsUidAndGoWithIt) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        ReturnsShop s(ex);
        startSync(ex);
        const SaleReturn saved =
            ReturnRepository::create(ex, returnDraft(*s.bill.id, {backLine(0, 3)}, RefundMethod::khata), plainSettings());
        // The same uid is expected in the return, in its credit entry and in both credit ops.
        const QString uid = uidIn(ex, "returns", *saved.id);
        const Row entry = *ex.queryFirst("SELECT * FROM credit_entries");
        EXPECT_EQ(entry["type"].toText(), "return");
        EXPECT_EQ(entry["amount"], SqlValue(120.0));
        EXPECT_EQ(entry["uid"].toText(), uid);
        EXPECT_EQ(entry["note"].toText(), "Return RET-0001 · Bill INV-0001");
        EXPECT_EQ(entry["created_at"].toText(), "2025-03-02T11:00:00.000");
        // The entry does not point at the bill, even though the return was made against one. The
        // bill appears only in the note.
        EXPECT_TRUE(entry["sale_id"].isNull());
        // The bill was paid in full, so the balance was 0 and the 120 leaves Kavya with credit at
        // the shop.
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, s.kavya), -120);
        // There is no stock op because this return line does not ask for restocking.
        EXPECT_EQ(opTypes(ex), (QStringList{"ret.add", "credit.add"}));
        EXPECT_EQ(journalOps(ex)[1].payload["u"], str(uid));

        ReturnRepository::voidIn(ex, *saved.id);
        // The entry is deleted, not offset by a second one.
        EXPECT_EQ(count(ex, "credit_entries"), 0);
        EXPECT_EQ(opTypes(ex), (QStringList{"ret.add", "credit.add", "ret.void", "credit.del"}));
        // The uid alone is enough to say which entry to delete.
        EXPECT_EQ(journalOps(ex)[3].payload, Json({{"u", str(uid)}}));

        // A refund of 0.004 or less writes no entry; a loose return names its number alone.
        const SaleReturn tiny = ReturnRepository::create(
            ex, returnDraft(std::nullopt, {looseLine(std::nullopt, "Clip", 0.004, 1)}, RefundMethod::khata, s.kavya),
            plainSettings());
        // A price of 0.004 rounds to a total of 0. The return itself is saved, only its credit
        // entry is left out.
        EXPECT_DOUBLE_EQ(tiny.total, 0);
        const SaleReturn loose = ReturnRepository::create(
            ex, returnDraft(std::nullopt, {looseLine(std::nullopt, "Clip", 5, 1)}, RefundMethod::khata, s.kavya),
            plainSettings());
        EXPECT_EQ(ex.scalar("SELECT note FROM credit_entries").toText(), "Return " + loose.returnNo);
        EXPECT_EQ(count(ex, "credit_entries"), 1);
        // One from the first return, whose op stays in the journal after the cancel, and one from
        // the loose return of 5. The tiny one added none.
        EXPECT_EQ(opTypes(ex).count("credit.add"), 2);
    });
}

// Return and new bill are saved in one step and point at each other, and from then on they can
// only be cancelled together.
TEST(SaleReturns, AnExchangeSavesTheReturnAndItsNewBillTogether) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        ReturnsShop s(ex);
        startSync(ex);
        // The total is set to the 40 that 1 Rice comes to. createExchange compares it with what
        // the return is worth when saving and refuses if they differ, as a later test shows.
        const SaleReturn draft = [&] {
            SaleReturn d = returnDraft(*s.bill.id, {backLine(0, 1, true)});
            d.total = 40;
            return d;
        }();
        const auto [ret, bill] = ReturnRepository::createExchange(
            ex, draft, billDraft({billLine(s.rice, "Rice", 40, 2)}, s.kavya, 80), plainSettings());

        EXPECT_EQ(ret.refundMethod, RefundMethod::exchange);
        // The return holds the new bill's id, while the bill holds the return's number and the 40
        // as credit towards its 80.
        EXPECT_EQ(ret.exchangeSaleId, bill.id);
        EXPECT_EQ(bill.billNo, "INV-0002");
        EXPECT_DOUBLE_EQ(bill.exchangeCredit, 40);
        EXPECT_EQ(bill.exchangeRef, "RET-0001");
        ASSERT_EQ(bill.items.size(), 1);
        // The opening 10, less the first bill, plus the one brought back, less the two newly
        // taken: 6.
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 10 - 3 + 1 - 2);
        EXPECT_EQ(count(ex, "credit_entries"), 0);  // never a khata refund
        // The new bill goes first, so that the return after it can name it. The one stock op is
        // the Rice put back.
        EXPECT_EQ(opTypes(ex), (QStringList{"sale.add", "ret.add", "stock"}));
        EXPECT_EQ(journalOps(ex)[1].payload["xs"], str(uidIn(ex, "sales", *bill.id)));
        // Looked up from the new bill the return is found. The old bill, whose goods came back, is
        // not the new bill of any exchange and gives nothing.
        EXPECT_EQ(ReturnRepository::exchangeFor(ex, *bill.id)->id, ret.id);
        EXPECT_EQ(ReturnRepository::exchangeReturnIdIn(ex, *s.bill.id), std::nullopt);

        // While the new bill has a live return, the exchange stays.
        const SaleReturn later =
            ReturnRepository::create(ex, returnDraft(*bill.id, {backLine(0, 1)}), plainSettings());
        // Counted after the later return was saved, so only ops of the refused cancel could change
        // it.
        const qint64 opsBefore = count(ex, "sync_ops");
        try {
            ReturnRepository::voidIn(ex, *ret.id);
            ADD_FAILURE() << "not refused";
        } catch (const RecordRefused& e) {
            EXPECT_EQ(str(e.message()), "Bill INV-0002 of this exchange has returns. Cancel them first.");
        }
        EXPECT_EQ(count(ex, "sync_ops"), opsBefore);
        // Clears the way: with this return cancelled the new bill can be cancelled, and with it
        // the exchange.
        ReturnRepository::voidIn(ex, *later.id);

        // Cancelling the return cancels the new bill too, stock coming back both ways.
        ReturnRepository::voidIn(ex, *ret.id);
        EXPECT_EQ(SalesRepository::byId(ex, *bill.id)->status, "void");
        // From 6 the new bill gives back 2 and the return takes its 1 off again, which is the 7
        // left by the first bill alone.
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 7);
        // Only the last three ops are compared, as the ones before belong to the steps above.
        // Again the bill goes before the return.
        EXPECT_EQ(opTypes(ex).mid(opTypes(ex).size() - 3), (QStringList{"sale.void", "ret.void", "stock"}));
        // A cancelled return no longer counts as the new bill's exchange.
        EXPECT_EQ(ReturnRepository::exchangeFor(ex, *bill.id), std::nullopt);
    });
}

// The same tie from the other side: here the new bill is cancelled and the return has to follow.
TEST(SaleReturns, CancellingTheNewBillOfAnExchangeCancelsItsReturn) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        ReturnsShop s(ex);
        SaleReturn draft = returnDraft(*s.bill.id, {backLine(0, 1, true)});
        draft.total = 40;
        // The new bill takes only untracked Tea, so every change in the Rice stock below comes
        // from the return or the old bill.
        const auto [ret, bill] =
            ReturnRepository::createExchange(ex, draft, billDraft({billLine(s.tea, "Tea", 25, 2)}), plainSettings());
        // The old bill keeps the exchange's return: it cannot be cancelled under it.
        EXPECT_THROW(SalesRepository::voidSale(ex, *s.bill.id), RecordRefused);
        // Cancels the return along with the bill, which also frees the old bill to be cancelled
        // further down.
        SalesRepository::voidSale(ex, *bill.id);
        EXPECT_EQ(ReturnRepository::byId(ex, *ret.id)->status, "void");
        EXPECT_EQ(SalesRepository::byId(ex, *bill.id)->status, "void");
        // 7 after the old bill and 8 after the exchange, so the cancelled return has taken its 1
        // off again.
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 7);
        SalesRepository::voidSale(ex, *s.bill.id);
        // The 3 of the old bill are back, and the shop has the 10 it started with.
        EXPECT_DOUBLE_EQ(stockOf(ex, s.rice), 10);
    });
}

// An exchange writes a bill, a return, the link between them and journal ops. Wherever it stops,
// all of it must be undone.
TEST(SaleReturns, AnExchangeRefusedOrFailingHalfWayLeavesNothing) {
    // The first case is refused with a sentence because the amount changed. The other two use
    // triggers to make the database fail late: one when the return is linked to its new bill, the
    // other when ret.add is journaled, after sale.add has been let through.
    const struct {
        const char* what;
        bool othersCameBack;
        // SQL run just before the exchange, for the cases that need a trigger.
        const char* setUp;
        const char* sentence;  // none for a raw failure
    } cases[] = {
        {"the other lines came back meanwhile", true, "",
         "The return now comes to 6.66, not 6.67. Start the exchange again."},
        {"link refused after the new bill", false,
         "CREATE TRIGGER t_fail BEFORE UPDATE OF exchange_sale_id ON returns BEGIN SELECT RAISE(ABORT, 'no'); END",
         nullptr},
        {"journal refused after the new bill", false,
         "CREATE TRIGGER t_fail BEFORE INSERT ON sync_ops WHEN NEW.type = 'ret.add' "
         "BEGIN SELECT RAISE(ABORT, 'no'); END",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempShop shop;
        shop.sync([&](Executor& ex) {
            // Three lines of 10 with a discount of 10: one line alone comes to 6.67, and
            // the last of three returned one by one gets the 6.66 that remains.
            const qint64 rice = product(ex, "Rice", true, 10.0);
            // Rice stands at position 2. The two loose lines before it can come back without
            // touching any stock.
            Sale discounted = billDraft({billLine(std::nullopt, "Pen", 10, 1), billLine(std::nullopt, "Ink", 10, 1),
                                         billLine(rice, "Rice", 10, 1)});
            discounted.discount = 10;
            // 30 less the discount of 10, paid in full. Each line's share is 10 × 20 / 30 = 6.67
            // when rounded.
            discounted.total = discounted.paidAmount = 20;
            const Sale bill = saveBill(ex, discounted);
            // Pen and Ink are refunded 6.67 each, 13.34 together, so 6.66 of the 20 is left for
            // Rice and the accepted 6.67 no longer holds.
            if (c.othersCameBack)
                for (const int line : {0, 1})
                    ReturnRepository::create(ex, returnDraft(*bill.id, {backLine(line, 1)}), plainSettings());
            startSync(ex);
            if (*c.setUp) ex.executeScript(QString::fromLatin1(c.setUp));
            // Counted after the earlier returns and the trigger, so the comparison covers only the
            // exchange.
            const qint64 sales = count(ex, "sales"), returns = count(ex, "returns"), ops = count(ex, "sync_ops");
            // Both counters are kept, because a number taken by a bill or return that was undone
            // must be free again.
            const auto billSeq = AppDatabase::getMeta(ex, "bill_seq");
            const auto returnSeq = AppDatabase::getMeta(ex, "return_seq");

            SaleReturn draft = returnDraft(*bill.id, {backLine(2, 1, true)});
            draft.total = 6.67;  // as the cashier accepted it
            try {
                ReturnRepository::createExchange(ex, draft, billDraft({billLine(rice, "Rice", 10, 2)}), plainSettings());
                ADD_FAILURE() << "not refused";
            } catch (const RecordRefused& e) {
                // Stops here when a raw failure was expected, before the missing sentence is
                // compared as a string. The branch below checks the opposite.
                ASSERT_TRUE(c.sentence);
                EXPECT_EQ(str(e.message()), c.sentence);
            } catch (const SqlError&) {
                EXPECT_FALSE(c.sentence);
            }
            EXPECT_EQ(count(ex, "sales"), sales);
            EXPECT_EQ(count(ex, "returns"), returns);
            EXPECT_EQ(count(ex, "sync_ops"), ops);
            EXPECT_EQ(AppDatabase::getMeta(ex, "bill_seq"), billSeq);
            EXPECT_EQ(AppDatabase::getMeta(ex, "return_seq"), returnSeq);
            // 10 less the 1 sold. Neither the 1 coming back nor the 2 of the new bill has left a
            // mark.
            EXPECT_DOUBLE_EQ(stockOf(ex, rice), 9);
            EXPECT_FALSE(ex.inTransaction());
        });
    }
}

// The exchange method belongs to createExchange, which also makes the new bill. Passed to create,
// it is rejected with std::invalid_argument and not with RecordRefused and its sentence for the
// user.
TEST(SaleReturns, AnExchangeDraftIsNotACommonReturn) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        EXPECT_THROW(ReturnRepository::create(ex, returnDraft(std::nullopt, {looseLine(std::nullopt, "Cup", 5, 1)},
                                                              RefundMethod::exchange),
                                              plainSettings()),
                     std::invalid_argument);
        EXPECT_EQ(count(ex, "returns"), 0);
    });
}

// Four returns are saved in an order that differs from their times, so sorting by number and
// sorting by time give different lists.
TEST(SaleReturns, QueriesFindReturnsByBillPeriodAndText) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        ReturnsShop s(ex);
        const AppSettings settings = plainSettings();
        // Saves a return at a chosen time with Kavya as its customer. The staff name is set only
        // when one is given, which leaves one return without staff for the totals below.
        auto make = [&](QList<SaleReturnItem> lines, RefundMethod m, const char* when, const char* staff,
                        std::optional<qint64> bill) {
            SaleReturn d = returnDraft(bill, std::move(lines), m, s.kavya, when);
            if (*staff) d.staff = QString::fromLatin1(staff);
            return ReturnRepository::create(ex, d, settings);
        };
        const SaleReturn cash = make({backLine(0, 2)}, RefundMethod::cash, "2025-03-02T10:00:00.000", "Ravi", s.bill.id);
        const SaleReturn upi = make({backLine(1, 2)}, RefundMethod::upi, "2025-03-02T12:00:00.000", "", s.bill.id);
        const SaleReturn khata = make({looseLine(std::nullopt, "Cup", 30, 1)}, RefundMethod::khata,
                                      "2025-03-03T09:00:00.000", "Ravi", std::nullopt);
        // The last Rice of the bill. It is saved fourth as RET-0004 but has the earliest time,
        // 09:00 on 2 March.
        const SaleReturn cancelled =
            make({backLine(0, 1)}, RefundMethod::cash, "2025-03-02T09:00:00.000", "Ravi", s.bill.id);
        ReturnRepository::voidIn(ex, *cancelled.id);

        const QList<SaleReturn> ofBill = ReturnRepository::forSale(ex, *s.bill.id);
        ASSERT_EQ(ofBill.size(), 3);  // cancelled too, oldest first
        EXPECT_EQ(ofBill[0].id, cancelled.id);
        EXPECT_EQ(ofBill[1].id, cash.id);
        // The returns of a bill come with their lines loaded.
        EXPECT_EQ(ofBill[1].items.size(), 1);
        // Passing false leaves out cancelled returns.
        EXPECT_EQ(ReturnRepository::forSale(ex, *s.bill.id, false).size(), 2);
        EXPECT_TRUE(ReturnRepository::hasReturnsIn(ex, *s.bill.id));
        const auto returnable = ReturnRepository::returnable(ex, *SalesRepository::byId(ex, *s.bill.id));
        ASSERT_EQ(returnable.size(), 3);
        // Two of the 3 Rice. The 1 in the cancelled return can come back again and is not counted.
        EXPECT_DOUBLE_EQ(returnable[0].returned, 2);
        EXPECT_DOUBLE_EQ(returnable[1].returned, 2);
        // Lines without any return are listed too, one result for each line of the bill.
        EXPECT_DOUBLE_EQ(returnable[2].returned, 0);
        EXPECT_EQ(ReturnRepository::byId(ex, *khata.id)->items[0].name, "Cup");
        EXPECT_EQ(ReturnRepository::byId(ex, 999), std::nullopt);

        auto nos = [](const QList<SaleReturn>& list) {
            QStringList out;
            for (const SaleReturn& r : list) out << r.returnNo;
            return out;
        };
        // Newest time first, which puts RET-0004 last in spite of its number. Cancelled returns
        // are listed.
        EXPECT_EQ(nos(ReturnRepository::list(ex)), (QStringList{"RET-0003", "RET-0002", "RET-0001", "RET-0004"}));
        // The start belongs to the period and the end does not. RET-0003 of 3 March is left out.
        EXPECT_EQ(nos(ReturnRepository::list(ex, at("2025-03-02T00:00:00.000"), at("2025-03-03T00:00:00.000"))),
                  (QStringList{"RET-0002", "RET-0001", "RET-0004"}));
        // The fourth argument limits the number of rows, counted from the newest.
        EXPECT_EQ(nos(ReturnRepository::list(ex, {}, {}, 2)), (QStringList{"RET-0003", "RET-0002"}));
        // The text is trimmed, matched without regard to case and also looked for in the bill
        // number. RET-0003 has no bill and is not found.
        EXPECT_EQ(nos(ReturnRepository::list(ex, {}, {}, 300, " inv-0001 ")),
                  (QStringList{"RET-0002", "RET-0001", "RET-0004"}));
        // Part of a return number is enough.
        EXPECT_EQ(nos(ReturnRepository::list(ex, {}, {}, 300, "0003")), (QStringList{"RET-0003"}));
        EXPECT_EQ(nos(ReturnRepository::list(ex, {}, {}, 300, "RET_")), QStringList{});  // "_" is no wildcard

        const QDateTime from = at("2025-03-01T00:00:00.000"), to = at("2025-04-01T00:00:00.000");
        const ReturnTotals all = ReturnRepository::totalsIn(ex, from, to);
        // The cancelled return is in the lists but not in the totals.
        EXPECT_EQ(all.count, 3);
        // 2 Rice at 40, 2 Tea at 25 and the loose Cup at 30.
        EXPECT_DOUBLE_EQ(all.total, 80 + 50 + 30);
        EXPECT_DOUBLE_EQ(all.paidOut(), 130);  // the khata refund is not money paid out
        EXPECT_DOUBLE_EQ(all.of(RefundMethod::khata), 30);
        EXPECT_DOUBLE_EQ(all.of(RefundMethod::exchange), 0);
        // Ravi's cash and khata returns. His third one is cancelled.
        EXPECT_EQ(ReturnRepository::totalsIn(ex, from, to, QStringLiteral("Ravi")).count, 2);
        // An empty QString asks for returns without a staff name, here only the 50 by upi. Leaving
        // the argument out, as above, counts everybody's.
        const ReturnTotals noStaff = ReturnRepository::totalsIn(ex, from, to, QString());
        EXPECT_EQ(noStaff.count, 1);
        EXPECT_DOUBLE_EQ(noStaff.paidOut(), 50);
        // A period without returns gives zero totals and is not an error.
        EXPECT_EQ(ReturnRepository::totalsIn(ex, to, to.addMonths(1)), ReturnTotals{});
    });
}

}  // namespace sale_returns_test
