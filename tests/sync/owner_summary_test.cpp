/*
 * Checks the JSON summary built for a shop's owner against bills, returns, khata entries, products
 * and expenses written to a temporary shop. Small helpers insert bare rows, so a test can set up
 * states and edge dates directly; the cash test goes through the repositories instead. Each test
 * writes on the database thread through shop.sync, then builds the whole document at a fixed
 * moment and compares one part of it. The dates in the rows are local times, chosen to lie just
 * inside or just outside the day, month, 30-day, 90-day and 12-month limits.
 */
#include "data/db/executor.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "support/temp_shop.h"
#include "support/zone_scope.h"
#include "sync/owner_summary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace owner_summary_test {

// The defaults make a completed cash bill paid in full with no staff. Designated initializers must
// follow the order of these fields, so moving one breaks the calls below. `cash` and `upi`
// describe the split of a mixed bill; the other bills here leave them 0 and are expected to count
// by what was paid.
struct Bill {
    const char* at;
    double total = 0;
    double paid = -1;  // the total when negative
    const char* method = "cash";
    double cash = 0;
    double upi = 0;
    double exchange = 0;
    std::optional<QString> staff = std::nullopt;
    const char* status = "completed";
};

// Numbers bills by the rows already there, so the first is INV-1; the numbers stay distinct as
// long as no sale is deleted. A staff of nullopt is stored as NULL, which differs from an empty
// name.
qint64 addBill(Executor& ex, const Bill& b) {
    return ex.insert("sales",
                     Row{{"bill_no", QStringLiteral("INV-%1").arg(ex.scalar("SELECT COUNT(*) FROM sales").toInt() + 1)},
                         {"created_at", b.at},
                         {"subtotal", b.total},
                         {"total", b.total},
                         {"paid_amount", b.paid < 0 ? b.total : b.paid},
                         {"payment_method", b.method},
                         {"cash_amount", b.cash},
                         {"upi_amount", b.upi},
                         {"exchange_credit", b.exchange},
                         {"staff", b.staff},
                         {"status", b.status}});
}

// Leaves the sale's own total alone, so a test may give lines that do not add up to their bill.
void addLine(Executor& ex, qint64 sale, const char* name, double qty, double amount, const char* unit = "pc") {
    ex.insert("sale_items",
              Row{{"sale_id", sale}, {"name", name}, {"qty", qty}, {"unit", unit}, {"line_total", amount}});
}

qint64 addCustomer(Executor& ex, const QString& name) {
    return ex.insert("customers", Row{{"name", name}, {"created_at", "2024-01-01T08:00:00.000"}});
}

// A "credit" raises what the customer owes and a "payment" lowers it, so a payment of -20 raises
// the debt by 20.
void addEntry(Executor& ex, qint64 customer, const char* type, double amount, const char* at) {
    ex.insert("credit_entries", Row{{"customer_id", customer}, {"type", type}, {"amount", amount}, {"created_at", at}});
}

// A stock of nullopt is stored as NULL, a product never counted, which is not the same row as one
// with stock 0. A cost of nullopt makes the summary value the stock at `price`.
void addProduct(Executor& ex, const QString& name, std::optional<double> stock, bool tracked = true,
                std::optional<double> cost = std::nullopt, double price = 10, bool active = true,
                const char* unit = "pc") {
    ex.insert("products", Row{{"name", name},
                              {"price", price},
                              {"cost", cost},
                              {"unit", unit},
                              {"stock_qty", stock},
                              {"track_stock", tracked},
                              {"is_active", active},
                              {"created_at", "2024-01-01T08:00:00.000"},
                              {"updated_at", "2024-01-01T08:00:00.000"}});
}

void addExpense(Executor& ex, const char* on, double amount, const char* status = "active") {
    ex.insert("expenses", Row{{"spent_on", on},
                              {"category", "Rent"},
                              {"amount", amount},
                              {"status", status},
                              {"created_at", "2025-01-01T08:00:00.000"}});
}

// Lists the keys in the order they were written, because Json is the ordered kind; the plain
// nlohmann::json would sort them and hide a change of order.
std::vector<std::string> keysOf(const Json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The shop's zone is India's; 1 March 2025, 01:00 there is still 28 February in
// UTC.
struct OwnerSummaryTest : ::testing::Test {
    // Declared before the shop, so the zone is set before the shop opens and restored only after
    // it has closed.
    ZoneScope zone{"Asia/Kolkata"};
    TempShop shop;
    const QDateTime now = QDateTime(QDate(2025, 2, 28), QTime(19, 30), Qt::UTC);

    Json build() { return awaitSummary(OwnerSummary::build(shop.db(), now)); }
    // Blocks until the summary is ready and rethrows a failure, without running this thread's
    // event loop.
    static Json awaitSummary(QFuture<Json> f) { return f.result(); }
};

TEST_F(OwnerSummaryTest, AnEmptyShopGivesEmptyListsZerosAndNoExpenses) {
    const Json s = build();
    EXPECT_EQ(keysOf(s),
              (std::vector<std::string>{"days", "months", "topItems", "khata", "stock", "byStaff", "today"}));
    EXPECT_EQ(s["days"], Json::array());
    EXPECT_EQ(s["months"], Json::array());
    EXPECT_EQ(s["topItems"], Json::array());
    EXPECT_EQ(s["byStaff"], Json::array());
    // Compared as text because the JSON library holds 0 and 0.0 equal; the dump also tells the
    // amounts, written as doubles, from the counts, written as integers.
    EXPECT_EQ(s["khata"].dump(), R"({"totalDue":0.0,"customers":0,"top":[]})");
    EXPECT_EQ(s["stock"].dump(), R"({"products":0,"low":0,"out":0,"value":0.0,"lowItems":[]})");
    EXPECT_EQ(s["today"], "2025-03-01");

    // Once an expense was ever recorded, even one cancelled since, the key is
    // there.
    shop.sync([](Executor& ex) { addExpense(ex, "2025-03-01", 500, "void"); });
    const Json t = build();
    EXPECT_EQ(keysOf(t), (std::vector<std::string>{"days", "months", "topItems", "khata", "stock", "byStaff",
                                                   "expenses", "today"}));
    EXPECT_EQ(t["expenses"].dump(), R"({"month":0.0,"lastMonth":0.0})");
}

TEST_F(OwnerSummaryTest, BillsByLocalDayMonthPaymentAndStaffLeavingCancelledOnesOut) {
    shop.sync([](Executor& ex) {
        // Today, 1 March.
        addBill(ex, {.at = "2025-03-01T00:00:00.000",
                     .total = 300,
                     .method = "mixed",
                     .cash = 120,
                     .upi = 180,
                     .staff = "Anu"});
        addBill(ex, {.at = "2025-03-01T09:00:00.000", .total = 250, .method = "card", .staff = "Bala"});
        // Adds 80 to the day's sales and to its cash, 100 less the exchange credit of 20. The
        // empty staff name must not become an entry in "byStaff".
        addBill(ex, {.at = "2025-03-01T11:00:00.000", .total = 100, .exchange = 20, .staff = ""});
        addBill(ex, {.at = "2025-03-01T12:00:00.000", .total = 50, .paid = 0, .method = "credit"});
        addBill(ex, {.at = "2025-03-01T13:00:00.000", .total = 1000, .staff = "Chitra", .status = "void"});
        addBill(ex, {.at = "2025-03-01T14:00:00.000", .total = 400, .method = "upi", .status = "void"});
        // The last moment of February, in local time; Anu's bill counts for the
        // day, not for this month's staff.
        addBill(ex, {.at = "2025-02-28T23:59:59.999", .total = 200, .method = "upi", .staff = "Anu"});
        // The first day of the 90, the day before it, and the edges of the 12
        // months.
        addBill(ex, {.at = "2024-12-02T00:00:00.000", .total = 30});
        // Too old for "days" but still in December's month figure, which becomes 30 + 70 = 100
        // over 2 bills.
        addBill(ex, {.at = "2024-12-01T23:59:59.999", .total = 70});
        addBill(ex, {.at = "2024-04-01T00:00:00.000", .total = 40});
        // One millisecond before April 2024, the first of the 12 months that end with March 2025,
        // so the 500 appears nowhere.
        addBill(ex, {.at = "2024-03-31T23:59:59.999", .total = 500});
        // Tomorrow.
        addBill(ex, {.at = "2025-03-02T00:00:00.000", .total = 999, .staff = "Anu"});
    });
    const Json s = build();
    // The 90 days to 1 March start on 2 December: 30 + 31 + 28 + 1. Today's sales are 300 + 250 +
    // 80 + 50 = 680 over 4 bills. Its cash is 120 from the mixed bill and 80 from the exchange,
    // and the unpaid 50 is its khata. Days without bills get no entry.
    EXPECT_EQ(s["days"], Json::parse(R"([
        {"date":"2024-12-02","sales":30.0,"bills":1,"cash":30.0,"upi":0.0,"card":0.0,"khata":0.0,"returns":0},
        {"date":"2025-02-28","sales":200.0,"bills":1,"cash":0.0,"upi":200.0,"card":0.0,"khata":0.0,"returns":0},
        {"date":"2025-03-01","sales":680.0,"bills":4,"cash":200.0,"upi":180.0,"card":250.0,"khata":50.0,"returns":0}
    ])"))
        << s["days"].dump();
    EXPECT_EQ(s["months"], Json::parse(R"([
        {"month":"2024-04","sales":40.0,"bills":1,"returns":0},
        {"month":"2024-12","sales":100.0,"bills":2,"returns":0},
        {"month":"2025-02","sales":200.0,"bills":1,"returns":0},
        {"month":"2025-03","sales":680.0,"bills":4,"returns":0}
    ])"))
        << s["months"].dump();
    // Anu has 300 only: her 200 belongs to February and her 999 to tomorrow. Chitra's one bill is
    // cancelled, and the bills with no name or an empty one are left out.
    EXPECT_EQ(s["byStaff"], Json::parse(R"([{"name":"Anu","sales":300.0,"bills":1},
                                             {"name":"Bala","sales":250.0,"bills":1}])"))
        << s["byStaff"].dump();
    EXPECT_EQ(s["today"], "2025-03-01");
    // "returns" is always the integer 0.
    EXPECT_TRUE(s["days"][0]["returns"].is_number_integer());
}

// A day's cash is what the counter took in cash, the same figure as Home's: each case is
// one day of bills and returns saved as the app saves them.
TEST_F(OwnerSummaryTest, ADaysCashIsTheCashTheCounterTookLessCashRefunds) {
    using namespace SalesSeed;
    // A bill of one line at `price`, paid `paid` (all of it when none) the way `method` says.
    struct Paid {
        PaymentMethod method = PaymentMethod::cash;
        std::optional<double> paid;
        double cash = -1;  // the cash handed over: what was paid when below 0
        double upi = 0;
        bool customer = false;
    };
    // Saves a bill through the repository and returns it as saved, so that a case can void,
    // collect on or return it. A credit bill gets a customer even when not asked for, since its
    // unpaid part has to be owed by someone.
    const auto bill = [](Executor& ex, const char* when, double price, Paid p = {}) {
        std::optional<qint64> customer;
        if (p.customer || p.method == PaymentMethod::credit)
            customer = ShopSeed::customer(ex, QStringLiteral("Kavya"), QStringLiteral("9847012345"));
        Sale draft = billDraft({billLine(std::nullopt, QStringLiteral("Rice"), price, 1)}, customer, p.paid, when);
        draft.paymentMethod = p.method;
        // With no cash given, cash and credit bills hand over just what was paid, and the other
        // methods none. A credit bill paid 100 of 500 therefore has a cash amount of 100.
        draft.cashAmount = p.cash >= 0 ? p.cash : p.method == PaymentMethod::cash || p.method == PaymentMethod::credit
                                                      ? draft.paidAmount
                                                      : 0.0;
        draft.upiAmount = p.upi;
        return saveBill(ex, draft);
    };
    // Gives back the bill's only line whole, one piece of one, so the refund is the bill's full
    // price. `when` is the time of the return, which may fall on a later day than the bill.
    const auto giveBack = [](Executor& ex, const Sale& b, RefundMethod method, const char* when) {
        ReturnRepository::create(ex, returnDraft(b.id, {backLine(0, 1)}, method, b.customerId, when), plainSettings());
    };
    // The ₹675 cash bill edited to ₹825, the ₹150 more paid by UPI.
    const auto editedToMixed = [&bill](Executor& ex, const char* when) {
        // Saved first as a plain cash bill and then replaced, so two versions have existed;
        // counting both would give 675 + 675 = 1350 instead of 675.
        const Sale first = bill(ex, when, 675);
        Sale draft = billDraft({billLine(std::nullopt, QStringLiteral("Rice"), 825, 1)}, std::nullopt, 825.0, when);
        draft.paymentMethod = PaymentMethod::mixed;
        draft.cashAmount = 675;
        draft.upiAmount = 150;
        SalesRepository::replace(ex, *first.id, draft, kPrefix);
    };
    // One row of the table: `what` names it in a failure message, and `cash` is the figure
    // expected from both summaries.
    struct Case {
        const char* what;
        const char* day;
        std::function<void(Executor&, const char*)> write;  // at 10:00 on the day
        double cash;
    };
    // Each case has a day of its own, so all can share one shop without adding to each other. 16
    // February is kept for the older bills that two cases return later; a new case needs a day not
    // used yet.
    const std::vector<Case> cases = {
        {"a cash bill counts its amount, not the note handed over", "2025-02-17",
         [&](Executor& ex, const char* at) { bill(ex, at, 300, {.cash = 500}); }, 300},
        {"UPI and card bills take no cash", "2025-02-18",
         [&](Executor& ex, const char* at) {
             bill(ex, at, 200, {.method = PaymentMethod::upi, .upi = 200});
             bill(ex, at, 150, {.method = PaymentMethod::card});
         },
         0},
        {"a bill part paid at the counter counts that cash; what is collected later on khata does not",
         "2025-02-19",
         [&](Executor& ex, const char* at) {
             // Only the 100 paid with the bill counts. The 90 bill takes nothing at the counter,
             // and the 150 collected afterwards must stay out although it is saved in the same
             // run.
             const Sale b = bill(ex, at, 500, {.method = PaymentMethod::credit, .paid = 100.0});
             bill(ex, at, 90, {.method = PaymentMethod::credit, .paid = 0.0});
             SalesRepository::collectPayment(ex, *b.id, 150);
         },
         100},
        {"an edit paid partly by UPI counts its cash part, its earlier version nothing", "2025-02-20",
         [&](Executor& ex, const char* at) { editedToMixed(ex, at); }, 675},
        {"a cancelled bill counts nothing", "2025-02-21",
         [&](Executor& ex, const char* at) {
             SalesRepository::voidSale(ex, *bill(ex, at, 400).id);
             // Gives the day a completed bill, so that it has an entry in "days" for the lookup
             // below to find.
             bill(ex, at, 60, {.method = PaymentMethod::upi, .upi = 60});
         },
         0},
        {"cash refunds are taken off, refunds by UPI and to khata are not", "2025-02-22",
         [&](Executor& ex, const char* at) {
             // The cash bill of 47 comes in and goes out again, leaving 300. Taking off the UPI
             // refund of 20 or the khata refund of 30 as well would give 280 or 270.
             bill(ex, at, 300);
             giveBack(ex, bill(ex, at, 47), RefundMethod::cash, "2025-02-22T11:00:00.000");
             giveBack(ex, bill(ex, at, 20, {.method = PaymentMethod::upi, .upi = 20}), RefundMethod::upi,
                      "2025-02-22T11:00:00.000");
             giveBack(ex, bill(ex, at, 30, {.method = PaymentMethod::credit, .paid = 0.0}), RefundMethod::khata,
                      "2025-02-22T11:00:00.000");
         },
         300 + 47 - 47},
        {"a day of all of them", "2025-02-23",
         [&](Executor& ex, const char* at) {
             editedToMixed(ex, at);
             bill(ex, at, 300, {.method = PaymentMethod::credit, .paid = 100.0});
             bill(ex, at, 250, {.method = PaymentMethod::credit, .paid = 100.0});
             bill(ex, at, 180, {.method = PaymentMethod::upi, .upi = 180});
             // Sold a week earlier but refunded on this day, so the 47 is taken from the refund's
             // day: 675 + 100 + 100 - 47 = 828.
             giveBack(ex, bill(ex, "2025-02-16T09:00:00.000", 47), RefundMethod::cash, "2025-02-23T18:00:00.000");
         },
         675 + 100 + 100 - 47},
        {"more cash went out than came in", "2025-02-24",
         [&](Executor& ex, const char* at) {
             // The older 500 is refunded against a day that took 200, and the result stays
             // negative at -300 rather than stopping at 0.
             const Sale old = bill(ex, "2025-02-16T10:00:00.000", 500);
             bill(ex, at, 200);
             giveBack(ex, old, RefundMethod::cash, "2025-02-24T12:00:00.000");
         },
         200 - 500},
    };
    shop.sync([&](Executor& ex) {
        // The text from qPrintable lives only until the end of this statement, so a writer may use
        // it during the call but must not keep the pointer.
        for (const Case& c : cases) c.write(ex, qPrintable(QString::fromLatin1(c.day) + QStringLiteral("T10:00:00.000")));
    });
    const Json days = build()["days"];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QDateTime from = at(qPrintable(QString::fromLatin1(c.day) + QStringLiteral("T00:00:00.000")));
        const PeriodSummary home =
            shop.sync([&](Executor& ex) { return SalesRepository::summary(ex, from, from.addDays(1)); });
        // Home's figure and the owner's are both held to the same expected number, so a failure
        // shows which of the two has moved.
        EXPECT_DOUBLE_EQ(home.cash, c.cash);
        const auto day = std::find_if(days.begin(), days.end(), [&](const Json& d) { return d["date"] == c.day; });
        // Stops the test when the day is missing, because the next line would otherwise
        // dereference the end iterator.
        ASSERT_NE(day, days.end());
        EXPECT_EQ((*day)["cash"], c.cash);
    }
}

TEST_F(OwnerSummaryTest, TheTwentyStaffWhoSoldMostThisMonth) {
    shop.sync([](Executor& ex) {
        // Staff i sells 10i and 10i + 1, together 20i + 1, so Staff 21 has 421 and Staff 1 only
        // 21. With 21 names and room for 20, Staff 1 is the one dropped.
        for (int i = 1; i <= 21; ++i)
            for (int n = 0; n < 2; ++n)
                addBill(ex, {.at = "2025-03-01T10:00:00.000",
                             .total = 10.0 * i + n,
                             .staff = QStringLiteral("Staff %1").arg(i)});
        // Lifts Staff 10 from 201 to 212 over 3 bills, still below Staff 11 with 221, so its place
        // at index 11 stays the same.
        addBill(ex, {.at = "2025-03-01T11:00:00.000", .total = 11, .staff = "Staff 10"});
    });
    const Json staff = build()["byStaff"];
    ASSERT_EQ(staff.size(), 20u);
    EXPECT_EQ(staff[0].dump(), R"({"name":"Staff 21","sales":421.0,"bills":2})");
    EXPECT_EQ(staff[11].dump(), R"({"name":"Staff 10","sales":212.0,"bills":3})");
    EXPECT_EQ(staff[12]["name"], "Staff 9");
    EXPECT_EQ(staff[19]["name"], "Staff 2");
}

TEST_F(OwnerSummaryTest, TextsThatAreNotUtf8StillGiveADocumentThatCanBeWritten) {
    shop.sync([](Executor& ex) {
        const qint64 a = addBill(ex, {.at = "2025-03-01T10:00:00.000", .total = 10});
        // The cast stores the bytes as text without checking them, which a bound QString could not
        // do.
        ex.execute("UPDATE sales SET staff = CAST(X'416EC3' AS TEXT) WHERE id = ?", {a});
        const qint64 b = addBill(ex, {.at = "2024-10-01T10:00:00.000", .total = 10});
        ex.execute("UPDATE sales SET created_at = CAST(X'323032342D31FF' AS TEXT) WHERE id = ?", {b});
    });
    const Json s = build();
    // dump() throws on text that is not valid UTF-8, so the bad bytes must have been replaced
    // before the document was built.
    EXPECT_NO_THROW(s.dump());
    ASSERT_EQ(s["byStaff"].size(), 1u);
    EXPECT_EQ(s["byStaff"][0]["name"], "An\uFFFD");
    ASSERT_EQ(s["months"].size(), 2u);
    // The month is cut from the stored text, so the damaged date forms a group of its own, listed
    // before March 2025.
    EXPECT_EQ(s["months"][0]["month"], "2024-1\uFFFD");
}

// The amounts are multiples of 0.125, which a double holds exactly, so these are true halves and
// not nearly so. Rounding halves to even would turn 10.125 into 10.12 and -0.125 into -0.12, where
// 10.13 and -0.13 are expected.
TEST_F(OwnerSummaryTest, FiguresRoundHalvesAwayFromZero) {
    shop.sync([](Executor& ex) {
        // A customer who overpaid leaves a negative khata figure.
        const qint64 a = addBill(ex, {.at = "2025-03-01T10:00:00.000", .total = 10.125, .paid = 10.25});
        addLine(ex, a, "Sugar", 0.125, 10.125, "kg");
        const qint64 b = addBill(ex, {.at = "2025-02-27T10:00:00.000", .total = 0.375, .paid = 0.5, .exchange = 0.75});
        addLine(ex, b, "Salt", 0.375, -0.375);
        addProduct(ex, "Rice", 0.125, true, 1.0);
    });
    const Json s = build();
    ASSERT_EQ(s["days"].size(), 2u);
    EXPECT_EQ(s["days"][1]["sales"], 10.13);
    EXPECT_EQ(s["days"][1]["cash"], 10.25);
    EXPECT_EQ(s["days"][1]["khata"], -0.13);
    EXPECT_EQ(s["days"][0]["sales"], -0.38);  // 0.375 - 0.75
    // The 0.5 paid less the exchange credit of 0.75, negative like the sales figure.
    EXPECT_EQ(s["days"][0]["cash"], -0.25);
    EXPECT_EQ(s["topItems"], Json::parse(R"([{"name":"Sugar","qty":0.13,"unit":"kg","amount":10.13},
                                              {"name":"Salt","qty":0.38,"unit":"pc","amount":-0.38}])"));
    // 0.125 pieces at a cost of 1.0 are worth 0.125, which rounds up to 0.13.
    EXPECT_EQ(s["stock"]["value"], 0.13);
    EXPECT_EQ(s["stock"]["lowItems"][0]["left"], 0.13);
}

TEST_F(OwnerSummaryTest, TopItemsOfThirtyDaysByAmount) {
    shop.sync([](Executor& ex) {
        const qint64 today = addBill(ex, {.at = "2025-03-01T10:00:00.000", .total = 500});
        addLine(ex, today, "Tea", 2, 240);
        // The two Milk lines make one item although their units differ: 1.5 + 0.5 = 2 and 45 + 15
        // = 60. "ltr" is the greater text because lower-case letters sort after capitals.
        addLine(ex, today, "Milk", 1.5, 45, "ltr");
        addLine(ex, today, "Milk", 0.5, 15,
                "L");  // the greatest unit text names the group
        // The first of the 30 days counts, the day before it does not.
        const qint64 first = addBill(ex, {.at = "2025-01-31T00:00:00.000", .total = 100});
        addLine(ex, first, "Tea", 1, 120);
        const qint64 before = addBill(ex, {.at = "2025-01-30T23:59:59.999", .total = 100});
        // The 30 days run from 31 January to 1 March, 1 + 28 + 1. If this bill counted, Tea would
        // have 1440 instead of 360 and "Old item" would lead the list with 5000.
        addLine(ex, before, "Tea", 9, 1080);
        addLine(ex, before, "Old item", 9, 5000);
        const qint64 cancelled = addBill(ex, {.at = "2025-03-01T11:00:00.000", .total = 9000, .status = "void"});
        addLine(ex, cancelled, "Gold", 1, 9000);
        // Sixteen more names, cheaper than the rest: only fifteen items in all are
        // kept.
        const qint64 many = addBill(ex, {.at = "2025-02-15T10:00:00.000", .total = 160});
        for (int i = 1; i <= 16; ++i)
            addLine(ex, many, qPrintable(QStringLiteral("Item %1").arg(i, 2, 10, QLatin1Char('0'))), 1, i);
    });
    const Json items = build()["topItems"];
    ASSERT_EQ(items.size(), 15u);
    EXPECT_EQ(items[0].dump(), R"({"name":"Tea","qty":3.0,"unit":"pc","amount":360.0})");
    EXPECT_EQ(items[1].dump(), R"({"name":"Milk","qty":2.0,"unit":"ltr","amount":60.0})");
    EXPECT_EQ(items[2]["name"], "Item 16");
    // Tea and Milk take two of the 15 places, which leaves 13 for Item 16 down to Item 04; Items
    // 03, 02 and 01 fall off.
    EXPECT_EQ(items[14]["name"], "Item 04");
}

TEST_F(OwnerSummaryTest, KhataCountsCustomersWhoOweMoreThanAPaisa) {
    shop.sync([](Executor& ex) {
        const qint64 asha = addCustomer(ex, "Asha");
        addEntry(ex, asha, "credit", 100, "2025-01-10T09:00:00.000");
        addEntry(ex, asha, "credit", 50, "2025-02-01T09:00:00.000");
        // Leaves Asha owing 100 + 50 - 30 = 120, dated from her first credit entry and not from
        // the latest one.
        addEntry(ex, asha, "payment", 30, "2025-02-05T09:00:00.000");
        const qint64 overpaid = addCustomer(ex, "Overpaid");
        addEntry(ex, overpaid, "credit", 40, "2025-01-01T09:00:00.000");
        // Ten more than was owed: the customer is not counted, and the -10 must not lower the
        // total of the others.
        addEntry(ex, overpaid, "payment", 50, "2025-01-02T09:00:00.000");
        addEntry(ex, addCustomer(ex, "Half paisa"), "credit", 0.005, "2025-01-01T09:00:00.000");
        addEntry(ex, addCustomer(ex, "One paisa"), "credit", 0.01, "2025-01-03T09:00:00.000");
        // A reversed payment owes without a credit entry: no date to show.
        addEntry(ex, addCustomer(ex, "Reversed"), "payment", -20, "2025-01-04T09:00:00.000");
        for (int i = 1; i <= 9; ++i)
            addEntry(ex, addCustomer(ex, QStringLiteral("Small %1").arg(i)), "credit", i, "2025-02-01");
        // An entry whose customer row is gone.
        ex.execute("PRAGMA foreign_keys = OFF");
        addEntry(ex, 9999, "credit", 5000, "2025-01-01T09:00:00.000");
        ex.execute("PRAGMA foreign_keys = ON");
    });
    const Json k = build()["khata"];
    // Adds up Asha, Reversed, One paisa and the nine Small customers, 1 to 9 making 45: 185.01
    // from 12 customers. Half paisa falls below the limit, and the 5000 without a customer row is
    // left out.
    EXPECT_EQ(k["totalDue"], 120 + 20 + 0.01 + 45);
    EXPECT_EQ(k["customers"], 12);
    ASSERT_EQ(k["top"].size(), 10u);
    EXPECT_EQ(k["top"][0].dump(), R"({"name":"Asha","due":120.0,"since":"2025-01-10"})");
    EXPECT_EQ(k["top"][1].dump(), R"({"name":"Reversed","due":20.0,"since":""})");
    EXPECT_EQ(k["top"][2]["name"], "Small 9");
    // The list stops at ten, so Small 1 and One paisa are missing from it, yet both still count in
    // the total and the number of customers.
    EXPECT_EQ(k["top"][9]["name"], "Small 2");
}

TEST_F(OwnerSummaryTest, StockCountsLowAndOutAroundFive) {
    shop.sync([](Executor& ex) {
        addProduct(ex, "Three", 3, true, 2.0);
        addProduct(ex, "Zero", 0);
        addProduct(ex, "Five", 5, true, std::nullopt, 4, true,
                   "kg");  // valued at its price
        addProduct(ex, "Five and a half", 5.5, true, 1.0);
        addProduct(ex, "Never counted", std::nullopt);
        addProduct(ex, "Minus two", -2);
        addProduct(ex, "Untracked", 1, false, 100.0);
        addProduct(ex, "Inactive", 1, true, 100.0, 10, false);
    });
    const Json stock = build()["stock"];
    // All but the inactive product count, the untracked one included, though it adds nothing to
    // the low, out or value figures.
    EXPECT_EQ(stock["products"], 7);
    EXPECT_EQ(stock["low"], 2);
    // Zero, Never counted and Minus two are out; Three and Five are low, so 5 itself is low and
    // 5.5 is not.
    EXPECT_EQ(stock["out"], 3);
    // Comes to 6 + 20 + 5.5 = 31.5. Minus two adds nothing, where -2 at its price of 10 would have
    // taken 20 off.
    EXPECT_EQ(stock["value"], 3 * 2.0 + 5 * 4 + 5.5 * 1.0);
    // Sorted by stock from the lowest, with the uncounted product first although it shows 0.0
    // left. Products that are out are listed along with the low ones.
    EXPECT_EQ(stock["lowItems"], Json::parse(R"([{"name":"Never counted","left":0.0,"unit":"pc"},
                                                  {"name":"Minus two","left":-2.0,"unit":"pc"},
                                                  {"name":"Zero","left":0.0,"unit":"pc"},
                                                  {"name":"Three","left":3.0,"unit":"pc"},
                                                  {"name":"Five","left":5.0,"unit":"kg"}])"))
        << stock["lowItems"].dump();

    shop.sync([](Executor& ex) {
        for (int i = 0; i < 12; ++i) addProduct(ex, QStringLiteral("Four %1").arg(i), 4);
    });
    // Five from before and twelve new ones make 17 candidates, cut to 15.
    EXPECT_EQ(build()["stock"]["lowItems"].size(), 15u);
}

TEST_F(OwnerSummaryTest, ExpensesOfThisMonthAndTheLast) {
    shop.sync([](Executor& ex) {
        addExpense(ex, "2025-03-01", 100);
        // Later than today, 1 March, but within the month, so it counts: 100 + 50.5 = 150.5.
        addExpense(ex, "2025-03-31", 50.5);
        addExpense(ex, "2025-03-15", 999, "void");
        addExpense(ex, "2025-02-01", 200);
        addExpense(ex, "2025-02-28", 0.25);
        addExpense(ex, "2025-01-31", 300);
        addExpense(ex, "2025-04-01", 77);
    });
    // February is 200 + 0.25, from its first and last day. The cancelled 999 and the entries of 31
    // January and 1 April belong to neither figure.
    EXPECT_EQ(build()["expenses"].dump(), R"({"month":150.5,"lastMonth":200.25})");
}

}  // namespace owner_summary_test
