// Hostile figures, numbers and texts fed to the bill, khata and numbering writes: each is
// refused with its own sentence and leaves the shop exactly as it was.
#include "data/db/app_database.h"
#include "data/journal/sync_journal.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/product_repository.h"
#include "data/repositories/purchase_repository.h"
#include "data/repositories/return_repository.h"
#include "data/models/record_refused.h"
#include "data/repositories/sales_repository.h"
#include "shop_seed.h"
#include "support/sync_support.h"
#include "support/temp_shop.h"
#include "utils/input_limits.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace ShopSeed;

namespace {

// Passed to create and nextNumber throughout, and spelled out again in the expected texts
// ("INV-0001"). The numbering test also tells an issued number from a refusal by this start, so
// the two must change together.
const QString kBadInputPrefix = QStringLiteral("INV-");

// What a refused write must leave untouched.
struct Snapshot {
    // Row counts of whole tables: they show a row added or removed. A value edited in place does
    // not move them, which is why the payments test reads paid_amount separately.
    qint64 sales, lines, entries, ops;
    double stock;
    // Optional because a key that was never written differs from one holding a text; a refused
    // write must not create the key either.
    std::optional<QString> counter, clock;

    // The braces fill the fields in the order they are declared. Four of them share the type
    // qint64, so reordering them without reordering this list would compile and put counts under
    // the wrong names.
    static Snapshot of(Executor& ex, qint64 productId) {
        return {count(ex, "sales"),
                count(ex, "sale_items"),
                count(ex, "credit_entries"),
                count(ex, "sync_ops"),
                stockOf(ex, productId),
                AppDatabase::getMeta(ex, "bill_seq"),
                AppDatabase::getMeta(ex, "sync_clock")};
    }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Compares field by field instead of as a whole, so a failure names the figure that moved. EXPECT
// does not stop the test, so the remaining fields are still compared.
void expectSame(const Snapshot& a, const Snapshot& b) {
    EXPECT_EQ(a.sales, b.sales);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.ops, b.ops);
    EXPECT_DOUBLE_EQ(a.stock, b.stock);
    EXPECT_EQ(a.counter, b.counter);
    EXPECT_EQ(a.clock, b.clock);
}

// The sentence of the RecordRefused that fn throws; "" when it throws nothing.
// A sound bill of 2 × Rice at 50 for a customer who pays 60 of 100.
Sale goodBill(qint64 rice, qint64 customer) {
    // The figures agree with one another: 2 × 50 = 100 is the line total, the subtotal and the
    // total. A case can then spoil one field without a second mismatch being there from the start.
    SaleItem line;
    line.productId = rice;
    line.name = QStringLiteral("Rice");
    line.qty = 2;
    line.unitPrice = 50;
    line.lineTotal = 100;
    line.gstRate = 5;
    Sale s;
    // A fixed time keeps the bill independent of the computer's clock. parseIso gives an optional
    // that is dereferenced unchecked, so the text has to stay a valid time.
    s.createdAt = *parseIso(QStringLiteral("2025-03-01T10:15:00.000"));
    s.customerId = customer;
    s.customerName = QStringLiteral("Kavya");
    s.subtotal = 100;
    s.total = 100;
    // Paid and cash carry the same 60; a test that changes one changes the other too, as the bill
    // at the bound does. The 40 left over is owed by the customer.
    s.paidAmount = 60;
    s.cashAmount = 60;
    s.paymentMethod = PaymentMethod::mixed;
    s.items = {line};
    return s;
}

}  // namespace

// Every case spoils a fresh copy of the good bill, so the sentence that comes back can only be due
// to that case's change. Sentences are compared in full, including the advice at their end.
TEST(BadInput, BillFiguresAreRefusedBeforeAnythingIsWritten) {
    // This and the next two texts begin with a space because they are glued on after a figure's
    // name or after another sentence.
    const QString checkBill = QStringLiteral(" Check the bill and save it again.");
    const QString checkLine = QStringLiteral(" Correct that line and save the bill again.");
    // 1,00,00,00,000 is 1e9 in Indian digit grouping, which is why 1e9 + 1 is the smallest total
    // refused below.
    const QString tooLarge = QStringLiteral(" is too large to be right (beyond 1,00,00,00,000).");
    // Both infinities count as "not a number", and the bound looks at the size without the sign:
    // -1e12 and -1e10 are "too large". For the GST rate the bound comes before the range, so 1e308
    // is "too large", while 150, well within 1e9, gets the 0 to 100 sentence.
    const struct {
        const char* name;
        std::function<void(Sale&)> spoil;
        // The limits for names and notes appear here as written-out figures (1,000 and 10,000),
        // while the cases build their texts from InputLimits. Changing a limit means changing its
        // sentence as well.
        QString sentence;
    } cases[] = {
        {"no lines", [](Sale& s) { s.items.clear(); }, "Add at least one item before saving the bill."},
        {"infinite subtotal", [](Sale& s) { s.subtotal = kInf; }, "The bill's subtotal is not a number." + checkBill},
        {"NaN subtotal", [](Sale& s) { s.subtotal = kNaN; }, "The bill's subtotal is not a number." + checkBill},
        {"infinite discount", [](Sale& s) { s.discount = -kInf; }, "The bill's discount is not a number." + checkBill},
        {"NaN taxable value", [](Sale& s) { s.taxableAmount = kNaN; },
         "The bill's taxable value is not a number." + checkBill},
        {"NaN CGST", [](Sale& s) { s.taxCgst = kNaN; }, "The bill's CGST is not a number." + checkBill},
        {"huge SGST", [](Sale& s) { s.taxSgst = 1e300; }, "The bill's SGST" + tooLarge + checkBill},
        {"NaN round-off", [](Sale& s) { s.roundOff = kNaN; }, "The bill's round-off is not a number." + checkBill},
        {"NaN total", [](Sale& s) { s.total = kNaN; }, "The bill's total is not a number." + checkBill},
        {"total past the bound", [](Sale& s) { s.total = 1e9 + 1; }, "The bill's total" + tooLarge + checkBill},
        {"NaN paid", [](Sale& s) { s.paidAmount = kNaN; }, "The bill's paid amount is not a number." + checkBill},
        {"negative paid", [](Sale& s) { s.paidAmount = -500; }, "The paid amount cannot be below zero."},
        {"infinite cash", [](Sale& s) { s.cashAmount = kInf; }, "The bill's cash amount is not a number." + checkBill},
        {"huge UPI", [](Sale& s) { s.upiAmount = -1e12; }, "The bill's UPI amount" + tooLarge + checkBill},
        {"NaN exchange credit", [](Sale& s) { s.exchangeCredit = kNaN; },
         "The bill's exchange credit is not a number." + checkBill},
        {"NaN points earned", [](Sale& s) { s.pointsEarned = kNaN; },
         "The bill's points earned is not a number." + checkBill},
        {"infinite points used", [](Sale& s) { s.pointsUsed = kInf; },
         "The bill's points used is not a number." + checkBill},
        {"quantity 1e300", [](Sale& s) { s.items[0].qty = 1e300; }, "The quantity of Rice" + tooLarge + checkLine},
        {"NaN quantity", [](Sale& s) { s.items[0].qty = kNaN; }, "The quantity of Rice is not a number." + checkLine},
        {"infinite price", [](Sale& s) { s.items[0].unitPrice = kInf; },
         "The price of Rice is not a number." + checkLine},
        {"negative huge amount", [](Sale& s) { s.items[0].lineTotal = -1e10; },
         "The amount of Rice" + tooLarge + checkLine},
        {"infinite cost", [](Sale& s) { s.items[0].cost = kInf; }, "The cost of Rice is not a number." + checkLine},
        {"NaN GST rate", [](Sale& s) { s.items[0].gstRate = kNaN; },
         "The GST rate of Rice is not a number." + checkLine},
        {"GST rate 1e308", [](Sale& s) { s.items[0].gstRate = 1e308; }, "The GST rate of Rice" + tooLarge + checkLine},
        {"GST rate above 100", [](Sale& s) { s.items[0].gstRate = 150; },
         "The GST rate of Rice must be between 0 and 100 per cent."},
        {"negative GST rate", [](Sale& s) { s.items[0].gstRate = -5; },
         "The GST rate of Rice must be between 0 and 100 per cent."},
        {"no date", [](Sale& s) { s.createdAt = QDateTime(); },
         "The bill's date is not valid. Check this computer's date and time, then save the bill again."},
        {"a date past the calendar", [](Sale& s) { s.createdAt = QDateTime(QDate(2025, 2, 30), QTime(10, 0)); },
         "The bill's date is not valid. Check this computer's date and time, then save the bill again."},
        {"a line name past the bound", [](Sale& s) { s.items[0].name = QString(InputLimits::maxNameChars + 1, QLatin1Char('r')); },
         "The name of line 1 is too long (more than 1,000 characters). Shorten it and save the bill again."},
        {"a note past the bound", [](Sale& s) { s.note = QString(InputLimits::maxNoteChars + 1, QLatin1Char('n')); },
         "The bill's note is too long (more than 10,000 characters)." + checkBill},
        {"second line without a name",
         [](Sale& s) {
             SaleItem open;
             open.name = QStringLiteral("  ");
             // The missing name is not what gets the bill refused; this NaN is, and it brings out
             // the wording for a nameless line.
             open.qty = kNaN;
             s.items.append(open);
         },
         "The quantity of line 2 is not a number." + checkLine},
    };

    TempShop shop;
    shop.sync([&](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0);
        const qint64 cust = customer(ex, "Kavya");
        // Started after the seeding, so that the single op expected at the end is the accepted
        // bill's.
        startSync(ex);
        // Taken once, before the loop. All cases share one shop, so a write that leaked from one
        // case would also fail the cases after it.
        const Snapshot before = Snapshot::of(ex, rice);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Sale bill = goodBill(rice, cust);
            c.spoil(bill);
            // A bill that was wrongly accepted gives an empty sentence here, which matches none of
            // the expected ones.
            EXPECT_EQ(refusal([&] { SalesRepository::create(ex, bill, kBadInputPrefix); }), c.sentence);
            expectSame(Snapshot::of(ex, rice), before);
            // A refusal that left its transaction open would pull the next case's statements into
            // it.
            EXPECT_FALSE(ex.inTransaction());
        }

        // The bound itself is accepted, and a sound bill goes through unchanged.
        Sale edge = goodBill(rice, cust);
        // The quantity rises to the bound while the price stays 50, so quantity × price no longer
        // equals the line total. The bill is still accepted: create checks the size of each
        // figure, not the sums between them.
        edge.items[0].qty = InputLimits::maxFigure;
        edge.items[0].lineTotal = InputLimits::maxFigure;
        edge.subtotal = edge.total = InputLimits::maxFigure;
        // With nothing paid, the whole total goes to the customer's khata, so the balance read
        // below must equal the bound.
        edge.paidAmount = edge.cashAmount = 0;
        ASSERT_TRUE(SalesRepository::create(ex, edge, kBadInputPrefix).id);
        // Selling more than the 10 in stock is not refused; the stock simply goes below zero.
        EXPECT_DOUBLE_EQ(stockOf(ex, rice), 10 - InputLimits::maxFigure);
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, cust), InputLimits::maxFigure);
        EXPECT_EQ(count(ex, "sync_ops"), 1);
    });
}

// Credit, payment and a hand-built return entry must all refuse the same amounts with the same
// sentences, so no way into the khata is looser than the others.
TEST(BadInput, KhataAmountsMustBeAboveZeroAndWithinTheBound) {
    const QString notNumber = QStringLiteral("Enter the amount as a number.");
    const QString notAbove = QStringLiteral("Enter an amount above zero.");
    const QString tooLarge =
        QStringLiteral("This amount is too large to be right (beyond ₹1,00,00,00,000). Check it and enter it again.");
    // The cases fix the order of the checks: minus infinity is "not a number" although it is below
    // zero, and -0.0 equals zero in a comparison, so it is "not above". 1e9 + 0.01 is distinct
    // from 1e9 as a double, so it really lies past the bound.
    const struct {
        const char* name;
        double amount;
        QString sentence;
    } cases[] = {
        {"negative", -500, notAbove},       {"zero", 0, notAbove},           {"negative zero", -0.0, notAbove},
        {"NaN", kNaN, notNumber},           {"infinite", kInf, notNumber},   {"minus infinity", -kInf, notNumber},
        {"1e308", 1e308, tooLarge},         {"just past", 1e9 + 0.01, tooLarge},
    };
    TempShop shop;
    shop.sync([&](Executor& ex) {
        const qint64 cust = customer(ex, "Kavya");
        // Nothing here sells rice; Snapshot needs a product whose stock it can read.
        const qint64 rice = product(ex, "Rice", true, 10.0);
        startSync(ex);
        const Snapshot before = Snapshot::of(ex, rice);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(refusal([&] { CustomerRepository::addCredit(ex, cust, std::nullopt, c.amount); }), c.sentence);
            EXPECT_EQ(refusal([&] { CustomerRepository::addPayment(ex, cust, std::nullopt, c.amount); }), c.sentence);
            // addEntry takes the whole entry, type included, so it is tried with a type that
            // neither addCredit nor addPayment stands for.
            CreditEntry ret;
            ret.customerId = cust;
            ret.type = QStringLiteral("return");
            ret.amount = c.amount;
            EXPECT_EQ(refusal([&] { CustomerRepository::addEntry(ex, ret); }), c.sentence);
            expectSame(Snapshot::of(ex, rice), before);
        }

        // Two credits at the bound add up to a finite balance and outstanding total.
        CustomerRepository::addCredit(ex, cust, std::nullopt, InputLimits::maxFigure);
        CustomerRepository::addCredit(ex, cust, std::nullopt, InputLimits::maxFigure);
        // The bound holds for one entry, not for the sum: two entries of 1e9 give a balance of
        // 2e9. This is the only customer, so the outstanding total is the same figure.
        EXPECT_DOUBLE_EQ(CustomerRepository::balance(ex, cust), 2 * InputLimits::maxFigure);
        EXPECT_DOUBLE_EQ(CustomerRepository::totalOutstanding(ex), 2 * InputLimits::maxFigure);
    });
}

// The bill starts with 60 of 100 paid. Both ways of taking money against it must refuse an amount
// past the bound and leave those 60 as they were.
TEST(BadInput, PaymentsOnABillPastTheBoundAreRefused) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        const qint64 rice = product(ex, "Rice", true, 10.0);
        const qint64 cust = customer(ex, "Kavya");
        // Saved before the snapshot, so the bill, its khata entry and the 2 taken from stock
        // belong to the state that must not change.
        const qint64 id = *SalesRepository::create(ex, goodBill(rice, cust), kBadInputPrefix).id;
        startSync(ex);
        const Snapshot before = Snapshot::of(ex, rice);
        // One amount is absurd and one is just past the bound; both are finite, so it is the bound
        // that stops them. Only the type of the exception is checked here, not its sentence.
        for (const double amount : {1e308, 1e9 + 1}) {
            EXPECT_THROW(SalesRepository::recordPayment(ex, id, amount), RecordRefused);
            EXPECT_THROW(SalesRepository::collectPayment(ex, id, amount), RecordRefused);
        }
        expectSame(Snapshot::of(ex, rice), before);
        EXPECT_DOUBLE_EQ(ex.scalar("SELECT paid_amount FROM sales WHERE id = ?", {id}).toReal(), 60);
    });
}

// The highest number that can be issued is 1000000000000000 (1e15). Numbers are taken from the
// bills already saved or from the stored counter, and the two are treated differently once they
// pass that point.
TEST(BadInput, BillNumbersNeverPassTheHighestNumber) {
    const QString refused = QStringLiteral("No more numbers can be given after INV-%1. Contact support to start a new "
                                           "series of numbers.");
    // A saved bill numbered above 1e15 is passed over: with INV-0007 and INV-1000000000000001 the
    // next is INV-0008. A stored counter above it is not passed over: it ends the series, and the
    // refusal quotes the stored value itself.
    const struct {
        const char* name;
        QStringList existing;
        std::optional<QString> stored;
        QString expected;  // the number issued, or the refusal
    } cases[] = {
        {"largest 64-bit number ignored", {"INV-9223372036854775807"}, {}, "INV-0001"},
        {"past 64 bits ignored", {"INV-9223372036854775808", "INV-99999999999999999999"}, {}, "INV-0001"},
        {"just past the highest ignored", {"INV-0007", "INV-1000000000000001"}, {}, "INV-0008"},
        {"two below the highest", {"INV-999999999999998"}, {}, "INV-999999999999999"},
        {"the highest is issued", {"INV-999999999999999"}, {}, "INV-1000000000000000"},
        {"nothing after the highest", {"INV-1000000000000000"}, {}, refused.arg("1000000000000000")},
        {"stored counter at the highest", {}, "1000000000000000", refused.arg("1000000000000000")},
        {"stored counter of 64 bits", {}, "9223372036854775807", refused.arg("9223372036854775807")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new shop for each case, because the bills and the counter of one case would decide the
        // next number in another.
        TempShop shop;
        shop.sync([&](Executor& ex) {
            // Inserted by SQL, since create would pick the bill number itself.
            for (const QString& no : c.existing)
                ex.execute("INSERT INTO sales (bill_no, created_at) VALUES (?, ?)", {no, kAt});
            if (c.stored) AppDatabase::setMeta(ex, "bill_seq", *c.stored);
            const qint64 rice = product(ex, "Rice", true, 10.0);
            const qint64 cust = customer(ex, "Kavya");
            // Taken after the case's own bills and counter are in place, so only what the refused
            // calls do can differ from it.
            const Snapshot before = Snapshot::of(ex, rice);

            // Asking for the next number must not use it up: create runs afterwards and still has
            // to get the expected one, INV-0008 and not INV-0009.
            const QString peeked = refusal([&] { SalesRepository::nextNumber(ex, kBadInputPrefix, "bill_seq", true); });
            if (c.expected.startsWith("INV-")) {
                EXPECT_TRUE(peeked.isEmpty()) << peeked.toStdString();
                const Sale saved = SalesRepository::create(ex, goodBill(rice, cust), kBadInputPrefix);
                EXPECT_EQ(saved.billNo, c.expected);
            } else {
                // Peeking and saving must refuse with the same sentence, and the snapshot is
                // compared after both have run.
                EXPECT_EQ(peeked, c.expected);
                EXPECT_EQ(refusal([&] { SalesRepository::create(ex, goodBill(rice, cust), kBadInputPrefix); }), c.expected);
                expectSame(Snapshot::of(ex, rice), before);
            }
        });
    }

    // Counters carried from another series never go past the highest number either.
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Each counter is stored under its key plus "_C". The 64-bit value is left out without an
        // exception, and return_seq beside it is still carried over as "40".
        SalesRepository::carryCounters(ex, {{"bill_seq", 9223372036854775807LL}, {"return_seq", 40}}, "C");
        EXPECT_FALSE(AppDatabase::getMeta(ex, "bill_seq_C").has_value());
        EXPECT_EQ(AppDatabase::getMeta(ex, "return_seq_C"), "40");
    });
}

TEST(BadInput, TypedSearchesAreCutToTheirLimit) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        // Exactly as long as the limit, so a search cut to the limit is still this whole name and
        // finds it.
        const QString longName = QString(InputLimits::maxSearchChars, QLatin1Char('a'));
        customer(ex, longName);
        customer(ex, "Bala", "98470");
        // 50 KB of pattern would be too complex for LIKE; only the first 200 characters count.
        const QString huge = longName + QString(50'000, QLatin1Char('%'));
        const auto found = CustomerRepository::list(ex, false, huge);
        // ASSERT, because the next line reads found[0] and would be out of range on an empty list.
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].customer.name, longName);
        // Even cut to the limit, this is a far longer run of nines than the phone number 98470
        // holds, so nothing matches. The search below finds that number by "98" once the spaces
        // around it are dropped.
        EXPECT_EQ(CustomerRepository::list(ex, false, QString(50'000, QLatin1Char('9'))).size(), 0);
        EXPECT_EQ(CustomerRepository::list(ex, false, "  98  ").size(), 1);
    });
}

// A NUL in a search (pasted, or sent by a scanner) would end the full-text query and the
// LIKE pattern where it stands; every search reads the text around it instead of failing.
TEST(BadInput, SearchesHoldingANulFindWhatTheTextAroundItNames) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        product(ex, "Basil Seeds", false);
        customer(ex, "Balakrishnan", "9847011111");
        ex.execute("INSERT INTO suppliers (name, phone, created_at) VALUES ('Basheer Traders', '9847022222', ?)", {kAt});
        ex.execute("INSERT INTO sales (bill_no, created_at, customer_name) VALUES ('INV-0042', ?, 'Balakrishnan')", {kAt});
        const QChar nul(0);
        // The NUL goes in as a QString of one character. Written inside a C string it would end
        // the text there, and the second half would never reach the search.
        const auto with = [&](const char* before, const char* after) { return before + QString(nul) + after; };
        SalesFilter bills;
        bills.search = with("INV-00", "42");
        // The two halves spell a seeded name, such as "Bas" and "il" for Basil. A lone NUL acts
        // like an empty search and counts the one product. No return is seeded, so that row
        // expects 0 and shows only that the query runs.
        const struct {
            const char* name;
            std::function<qsizetype()> found;
            qsizetype expected;
        } cases[] = {
            {"products", [&] { return qsizetype(ProductRepository::countOf(ex, std::nullopt, false, with("Bas", "il"))); }, 1},
            {"product page", [&] { return ProductRepository::list(ex, {.search = with("Seeds", ""), .limit = 50}).size(); }, 1},
            {"only a NUL", [&] { return qsizetype(ProductRepository::countOf(ex, std::nullopt, false, QString(nul))); }, 1},
            {"customers", [&] { return CustomerRepository::list(ex, false, with("Bala", "krishnan")).size(); }, 1},
            {"suppliers", [&] { return PurchaseRepository::suppliers(ex, with("Bash", "eer")).size(); }, 1},
            {"bills", [&] { return SalesRepository::list(ex, bills).size(); }, 1},
            {"returns", [&] { return ReturnRepository::list(ex, std::nullopt, std::nullopt, 300, with("INV", "")).size(); }, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Starts at a value no search can return, so one that throws also fails the
            // comparison, even where 0 is expected.
            qsizetype got = -1;
            EXPECT_NO_THROW(got = c.found());
            EXPECT_EQ(got, c.expected);
        }
    });
}
