/*
 * Tests a customer's statement: the period it covers, the figures it adds up, and its two forms, a
 * text message and a list of picture rows. The larger tests write bills and khata entries into a
 * temporary shop, load the statement inside the same sync call and check the result outside it.
 * Smaller ones fill a statement by hand, since text(), rows(), detailsOf() and itemsOf() work from
 * its fields alone. Dates are fixed, so periods and printed days do not depend on the day of the
 * run.
 */
#include "customers/customer_statement.h"
#include "data/models/app_settings.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

using namespace SalesSeed;

namespace {

// Serves as the current time in every loaded statement, so "Last 3 months" starts on 1 December
// 2026 and the period text ends on Feb 10, 2027.
const QDateTime kNow = *parseIso(QStringLiteral("2027-02-10T15:00:00.000"));

// Has a name, a mobile number and working UPI details, so each optional line of the message can
// appear. Tests for missing settings start from a plain AppSettings instead.
AppSettings shopSettings() {
    AppSettings s;
    s.profile.businessName = QStringLiteral("Anand Stores");
    s.profile.mobile = QStringLiteral("9847000000");
    s.upiEnabled = true;
    s.upiId = QStringLiteral("anand@upi");
    return s;
}

Customer kavya(qint64 id) {
    Customer c;
    c.id = id;
    c.name = QStringLiteral("Kavya");
    c.phone = QStringLiteral("9847012345");
    return c;
}

// Turns each row into one line of text, so that a whole layout can be compared as a string list,
// including alignment, size and column widths.
QStringList described(const QList<BillEl>& rows) {
    QStringList out;
    for (const BillEl& el : rows) out << describe(el);
    return out;
}

// The amount is positive for every type; the type decides the direction. A "credit" raises what
// the customer owes, while a "payment" or a "return" lowers it. The returned id lets storeTime()
// change the row afterwards.
qint64 khata(Executor& ex, qint64 customerId, const char* type, double amount, const char* when,
             std::optional<QString> note = std::nullopt, std::optional<qint64> saleId = std::nullopt) {
    CreditEntry e;
    e.customerId = customerId;
    e.type = QString::fromLatin1(type);
    e.amount = amount;
    e.note = std::move(note);
    e.saleId = saleId;
    e.createdAt = at(when);
    return CustomerRepository::addEntry(ex, e);
}

// Times that a QDateTime cannot hold, as another device may have stored them.
void storeTime(Executor& ex, const char* table, qint64 id, const char* iso) {
    // A placeholder can stand for a value but not for a table name, so the name is put into the
    // SQL text while the time and the id are bound.
    ex.execute(QStringLiteral("UPDATE %1 SET created_at = ? WHERE id = ?").arg(QLatin1String(table)),
               {QString::fromLatin1(iso), id});
}

// Saves a bill with one line. Whatever paid leaves open goes on the customer's khata: 100 × 2 with
// 0 paid adds a credit of 200, while 120 × 1.5 with 180 paid adds none.
Sale bill(Executor& ex, qint64 customerId, const QString& item, double price, double qty, double paid, const char* when) {
    return saveBill(ex, billDraft({billLine(std::nullopt, item, price, qty)}, customerId, paid, when));
}

}  // namespace

TEST(StatementPeriod, StartsOfEachPeriod) {
    struct Case {
        const char* now;
        StatementPeriod period;
        const char* start;  // nullptr: none
    };
    // Three months means the current month and the two before it, counted from the first of the
    // month. 31 January therefore goes back to 1 November of the year before, and 31 May to 1
    // March, whatever the length of the months between. A time exactly at the start of a month
    // gives that same moment.
    const Case cases[] = {
        {"2027-02-10T15:00:00.000", StatementPeriod::all, nullptr},
        {"2027-02-10T15:00:00.000", StatementPeriod::month, "2027-02-01T00:00:00.000"},
        {"2027-02-10T15:00:00.000", StatementPeriod::threeMonths, "2026-12-01T00:00:00.000"},
        {"2027-01-31T23:59:59.999", StatementPeriod::threeMonths, "2026-11-01T00:00:00.000"},
        {"2027-05-31T08:00:00.000", StatementPeriod::threeMonths, "2027-03-01T00:00:00.000"},
        {"2027-02-10T15:00:00.000", StatementPeriod::year, "2027-01-01T00:00:00.000"},
        {"2027-03-01T00:00:00.000", StatementPeriod::month, "2027-03-01T00:00:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " " + label(c.period).toStdString());
        const auto start = fromOn(c.period, at(c.now));
        // "All time" has to return an empty optional, not some very early date.
        if (!c.start)
            EXPECT_FALSE(start);
        else
            EXPECT_EQ(isoString(start.value()), QString::fromLatin1(c.start));
    }
    QStringList labels;
    for (StatementPeriod p : kStatementPeriods) labels << label(p);
    EXPECT_EQ(labels, (QStringList{"All time", "This month", "Last 3 months", "This year"}));
}

TEST(CustomerStatement, LoadsThePeriodAndWritesTheMessageAndThePicture) {
    TempShop shop;
    const CustomerStatement st = shop.sync([](Executor& ex) {
        const qint64 id = ShopSeed::customer(ex, QStringLiteral("Kavya"), QStringLiteral("9847012345"));
        // Before the period (it starts on 1 Dec 2026): 300 - 100 brought in.
        const qint64 old = khata(ex, id, "credit", 300, "2026-11-30T23:00:00.000", QStringLiteral("Old dues"));
        // The last microsecond before the period must still count as before it. Rounded up to
        // midnight, the 300 would move into the period and the balance before it would be -100
        // instead of 200.
        storeTime(ex, "credit_entries", old, "2026-11-30T23:59:59.999999");
        khata(ex, id, "payment", 100, "2026-10-01T10:00:00.000");
        // Exactly at the start: inside.
        khata(ex, id, "payment", 50, "2026-12-01T00:00:00.000", QStringLiteral(" cheque "));

        const Sale b1 = bill(ex, id, QStringLiteral("Rice"), 100, 2, 0, "2027-01-05T10:00:00.000");
        bill(ex, id, QStringLiteral("Dal"), 120, 1.5, 180, "2027-02-01T09:00:00.000");
        // Worth 500 and wholly unpaid, then cancelled. The bill stays in the loaded sales marked
        // as void, but its 500 must not show up in the totals, the khata entries or the balance.
        const Sale cancelled = bill(ex, id, QStringLiteral("Oil"), 250, 2, 0, "2027-02-03T12:00:00.000");
        SalesRepository::voidSale(ex, *cancelled.id);
        // Saved fourth, so it becomes INV-0004 although its date is older than the others. It lies
        // outside the period and matters only as the bill the return below refers to.
        const Sale before = bill(ex, id, QStringLiteral("Salt"), 20, 1, 20, "2026-11-30T23:00:00.000");
        storeTime(ex, "sales", *before.id, "2026-11-30T23:59:59.999999");
        // A return in the period against the bill from before it.
        khata(ex, id, "return", 30, "2027-01-10T10:00:00.000", std::nullopt, before.id);
        // An edited bill shows only its latest version.
        const Sale first = bill(ex, id, QStringLiteral("Tea"), 10, 1, 10, "2027-02-05T08:00:00.000");
        // The new version keeps the number INV-0005 and the day 5 February, and its total of 20
        // replaces the 10 in every figure.
        SalesRepository::replace(ex, *first.id, billDraft({billLine(std::nullopt, QStringLiteral("Tea"), 10, 2)}, id),
                                 kPrefix);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // lambda that returns a statement.
        EXPECT_EQ(b1.billNo, "INV-0001");
        return CustomerStatement::load(ex, kavya(id), StatementPeriod::threeMonths, kNow);
    });

    EXPECT_EQ(isoString(*st.from), "2026-12-01T00:00:00.000");
    EXPECT_DOUBLE_EQ(st.balanceBefore, 200);
    EXPECT_DOUBLE_EQ(st.balance, 320);  // 300 - 100 - 50 + 200 (Rice on khata) - 30
    // The payment of 50, the credit of 200 from the Rice bill and the return of 30, oldest first.
    // The two entries from before the period appear only as balanceBefore.
    ASSERT_EQ(st.entries.size(), 3);
    QStringList bills;
    for (const Sale& s : st.sales) bills << s.billNo + (s.isVoid() ? QStringLiteral(" void") : QString());
    // Newest first, and the cancelled bill is still in the list. liveBills() leaves it out, and
    // the totals follow that: 20 + 180 + 200 gives the 400 bought.
    EXPECT_EQ(bills, (QStringList{"INV-0005", "INV-0003 void", "INV-0002", "INV-0001"}));
    EXPECT_EQ(st.liveBills().size(), 3);
    EXPECT_DOUBLE_EQ(st.bought(), 400);
    EXPECT_DOUBLE_EQ(st.onKhata(), 200);
    EXPECT_DOUBLE_EQ(st.paymentsReceived(), 50);
    EXPECT_DOUBLE_EQ(st.goodsReturned(), 30);
    // The return belongs to a bill from before the period. That bill is not in sales, yet its
    // number has to be known.
    EXPECT_EQ(st.billNos.value(*st.entries[2].saleId), "INV-0004");

    // The cancelled bill is missing from the list and from the count. A paid bill ends in its
    // payment mode, an unpaid one in the amount put on khata.
    EXPECT_EQ(st.text(shopSettings()), QStringLiteral("*Anand Stores*\n"
                                                      "Statement for *Kavya*\n"
                                                      "Dec 1, 2026 – Feb 10, 2027\n"
                                                      "\n"
                                                      "Bills: 3 · ₹400.00\n"
                                                      "Put on khata from these bills: ₹200.00\n"
                                                      "Payments received: ₹50.00\n"
                                                      "Goods returned: ₹30.00\n"
                                                      "Balance before 1 Dec: ₹200.00\n"
                                                      "*Balance due ₹320.00*\n"
                                                      "\n"
                                                      "Bills:\n"
                                                      "5 Feb · INV-0005 · ₹20.00 · Cash\n"
                                                      "1 Feb · INV-0002 · ₹180.00 · Cash\n"
                                                      "5 Jan · INV-0001 · ₹200.00 · khata ₹200.00\n"
                                                      "\n"
                                                      "Pay by UPI to anand@upi\n"
                                                      "Questions? Call 9847000000"));

    // Bills run from newest to oldest, khata entries from oldest to newest. The two widths in a
    // row add up to 10. The "Bills (3)" line needs its own raw string delimiter, since the bracket
    // followed by a quote would otherwise end the literal.
    EXPECT_EQ(described(st.rows(shopSettings())),
              (QStringList{
                  R"(text center large bold "Anand Stores")",
                  R"(text center normal "Ph: 9847000000")",
                  "rule dashed",
                  R"(text center normal bold "STATEMENT")",
                  R"(text center normal bold "Kavya")",
                  R"(text center normal "9847012345")",
                  R"(text center small "Dec 1, 2026 – Feb 10, 2027")",
                  "rule dashed",
                  R"(cols normal ["Balance before" 6 left | "₹200.00" 4 right])",
                  R"~(cols normal ["Bills (3)" 6 left | "₹400.00" 4 right])~",
                  R"(cols normal ["Put on khata" 6 left | "₹200.00" 4 right])",
                  R"(cols normal ["Payments received" 6 left | "₹50.00" 4 right])",
                  R"(cols normal ["Goods returned" 6 left | "₹30.00" 4 right])",
                  "rule solid",
                  R"(cols normal bold ["Balance due" 6 left | "₹320.00" 4 right])",
                  "rule dashed",
                  R"(text left normal bold "BILLS")",
                  R"(cols normal ["5 Feb INV-0005" 6 left | "₹20.00" 4 right])",
                  R"(text left small "  Tea ×2 · Cash")",
                  R"(cols normal ["1 Feb INV-0002" 6 left | "₹180.00" 4 right])",
                  R"(text left small "  Dal ×1.50 · Cash")",
                  R"(cols normal ["5 Jan INV-0001" 6 left | "₹200.00" 4 right])",
                  R"(text left small "  Rice ×2 · khata ₹200.00")",
                  "rule dashed",
                  R"(text left normal bold "KHATA")",
                  R"(cols small ["1 Dec Payment received · cheque" 7 left | "-₹50.00" 3 right])",
                  R"(cols small ["5 Jan Bill INV-0001 on khata" 7 left | "+₹200.00" 3 right])",
                  R"(cols small ["10 Jan Goods returned" 7 left | "-₹30.00" 3 right])",
                  "rule dashed",
                  R"(text center normal "Pay by UPI to anand@upi")",
                  R"(text center small "Made Feb 10, 2027")",
              }));
}

TEST(CustomerStatement, AllTimeListsTheNewestBillsAndEntriesWithinTheirLimits) {
    TempShop shop;
    CustomerStatement st = shop.sync([](Executor& ex) {
        const qint64 id = ShopSeed::customer(ex, QStringLiteral("Kavya"));
        // The bills are fully paid, 25 × 2 = 50, so they leave no khata entries. The day is padded
        // to two digits to keep the time valid ISO text.
        for (int day = 1; day <= 30; ++day)
            bill(ex, id, QStringLiteral("Milk"), 25, 2, 50, qPrintable(QStringLiteral("2027-01-%1T07:30:00.000").arg(day, 2, 10, QLatin1Char('0'))));
        // Odd days add credits of 100 in total and even days payments of 110, so the customer ends
        // 10 ahead and the message does not ask for a UPI payment.
        for (int day = 1; day <= 20; ++day)
            khata(ex, id, day % 2 ? "credit" : "payment", day, qPrintable(QStringLiteral("2026-12-%1T18:00:00.000").arg(day, 2, 10, QLatin1Char('0'))));
        return CustomerStatement::load(ex, kavya(id), StatementPeriod::all, kNow);
    });
    EXPECT_FALSE(st.from);
    EXPECT_DOUBLE_EQ(st.balanceBefore, 0);
    EXPECT_EQ(st.periodText(), "All time, to Feb 10, 2027");
    // The loaded statement keeps all 20 entries; the limit is applied only when the rows are made.
    EXPECT_EQ(st.entries.size(), 20);

    const QStringList rows = described(st.rows(shopSettings()));
    EXPECT_FALSE(rows.join(QLatin1Char('\n')).contains(QStringLiteral("Balance before")));
    const qsizetype bills = rows.indexOf(R"(text left normal bold "BILLS")");
    // The picture shows 25 bills with two rows each, so the last one starts at 1 + 24 × 2 = 49 and
    // is the bill of 30 - 24 = 6 January. Its items are at 50, the line about the other five at 51
    // and a rule at 52, which puts the KHATA heading at 53.
    EXPECT_EQ(rows[bills + 1], R"(cols normal ["30 Jan INV-0030" 6 left | "₹50.00" 4 right])");
    EXPECT_EQ(rows[bills + 49], R"(cols normal ["6 Jan INV-0006" 6 left | "₹50.00" 4 right])");
    EXPECT_EQ(rows[bills + 51], R"(text left small "+ 5 more bills in the PDF")");
    const qsizetype khataAt = rows.indexOf(R"(text left normal bold "KHATA")");
    EXPECT_EQ(khataAt, bills + 53);
    // Only the newest 15 of the 20 entries are shown, still oldest first: 6 December at 1 and 20
    // December at 15. The rule follows directly, with no line about the five left out.
    EXPECT_EQ(rows[khataAt + 1], R"(cols small ["6 Dec Payment received" 7 left | "-₹6.00" 3 right])");
    EXPECT_EQ(rows[khataAt + 15], R"(cols small ["20 Dec Payment received" 7 left | "-₹20.00" 3 right])");
    EXPECT_EQ(rows[khataAt + 16], "rule dashed");

    // The message lists at most 10 bills and says so only when there are more.
    const auto heading = [&](qsizetype live) {
        CustomerStatement part = st;
        // The sales are newest first, so a cut from the front keeps 30 January on top whatever the
        // number of bills.
        part.sales = st.sales.mid(0, live);
        const QStringList lines = part.text(shopSettings()).split(QLatin1Char('\n'));
        const qsizetype at = lines.indexOf(QStringLiteral("Bills:")) >= 0 ? lines.indexOf(QStringLiteral("Bills:"))
                                                                         : lines.indexOf(QStringLiteral("Last 10 bills:"));
        EXPECT_EQ(lines[at + 1], QStringLiteral("30 Jan · INV-0030 · ₹50.00 · Cash"));
        EXPECT_EQ(lines[at + 10], QStringLiteral("21 Jan · INV-0021 · ₹50.00 · Cash"));
        EXPECT_EQ(lines[at + 11], QStringLiteral("Questions? Call 9847000000"));
        return lines[at];
    };
    EXPECT_EQ(heading(10), "Bills:");
    EXPECT_EQ(heading(11), "Last 10 bills:");
}

TEST(CustomerStatement, BalanceLinesShopNameAndUpi) {
    struct Case {
        double balance;
        const char* status;
        const char* row;
        bool upi;
    };
    // The message calls a balance of less than 0.01 either way settled, so 0.009 is settled and
    // 0.01 is due. The picture has no such wording and prints the rounded amount. Rupees are
    // grouped the Indian way, 1,25,000. UPI is offered only when there is something to pay, so not
    // for a customer who is ahead.
    const Case cases[] = {
        {0, "*All settled*", R"(cols normal bold ["Balance due" 6 left | "₹0.00" 4 right])", false},
        {-150, "*Paid ahead ₹150.00*", R"(cols normal bold ["Paid ahead" 6 left | "₹150.00" 4 right])", false},
        {0.009, "*All settled*", R"(cols normal bold ["Balance due" 6 left | "₹0.01" 4 right])", false},
        {-0.009, "*All settled*", R"(cols normal bold ["Balance due" 6 left | "₹0.01" 4 right])", false},
        {0.01, "*Balance due ₹0.01*", R"(cols normal bold ["Balance due" 6 left | "₹0.01" 4 right])", true},
        {125000, "*Balance due ₹1,25,000.00*", R"(cols normal bold ["Balance due" 6 left | "₹1,25,000.00" 4 right])", true},
    };
    CustomerStatement st;
    st.customer.name = QStringLiteral("Kavya");
    st.madeAt = kNow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.balance);
        st.balance = c.balance;
        const QString text = st.text(shopSettings());
        // The line breaks on both sides make sure the status is a whole line. This works because
        // the settings have a mobile number, which puts another line after it.
        EXPECT_TRUE(text.contains(QLatin1String("\n") + QString::fromUtf8(c.status) + QLatin1String("\n")));
        EXPECT_EQ(text.contains(QStringLiteral("Pay by UPI to anand@upi")), c.upi);
        const QStringList rows = described(st.rows(shopSettings()));
        EXPECT_TRUE(rows.contains(QString::fromUtf8(c.row)));
        EXPECT_EQ(rows.contains(QStringLiteral(R"(text center normal "Pay by UPI to anand@upi")")), c.upi);
    }

    // UPI switched off or without an address; an empty shop name and mobile.
    st.balance = 500;
    // The address is set but UPI is not switched on, and the name and the mobile number stay
    // empty. The message then ends with the balance line.
    AppSettings plain;
    plain.upiId = QStringLiteral("anand@upi");
    const QString text = st.text(plain);
    EXPECT_TRUE(text.startsWith(QStringLiteral("*Your shop*\nStatement for *Kavya*\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("UPI")));
    EXPECT_FALSE(text.contains(QStringLiteral("Questions?")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("*Balance due ₹500.00*")));
    plain.upiEnabled = true;
    // An address without an @ counts as no address, even with UPI switched on.
    plain.upiId = QStringLiteral("anand.upi");
    EXPECT_FALSE(st.text(plain).contains(QStringLiteral("UPI")));
    const QStringList rows = described(st.rows(plain));
    // The message and the picture fall back to different names when the shop has none. Without a
    // mobile number the phone row is dropped and the rule moves up to second place.
    EXPECT_EQ(rows[0], R"(text center large bold "zarvel")");
    EXPECT_EQ(rows[1], "rule dashed");
}

// Payments and goods returned are two figures, each named as what it is; the khata rows
// and the balance they end on stay as they were.
TEST(CustomerStatement, PaymentsAndGoodsReturnedAreTwoFigures) {
    struct Case {
        const char* what;
        QList<std::pair<const char*, double>> entries;  // type, amount
        QStringList textLines;                          // the message's figure lines
        QStringList rows;                               // the picture's figure rows
    };
    // A figure of zero has no line at all: the second case shows no payments and the third no
    // returned goods.
    const Case cases[] = {
        {"paid 50, returned 80",
         {{"credit", 300}, {"payment", 50}, {"return", 80}},
         {"Payments received: ₹50.00", "Goods returned: ₹80.00"},
         {R"(cols normal ["Payments received" 6 left | "₹50.00" 4 right])",
          R"(cols normal ["Goods returned" 6 left | "₹80.00" 4 right])"}},
        {"paid nothing, returned 350",
         {{"credit", 500}, {"return", 350}},
         {"Goods returned: ₹350.00"},
         {R"(cols normal ["Goods returned" 6 left | "₹350.00" 4 right])"}},
        {"paid 120, returned nothing", {{"credit", 500}, {"payment", 120}}, {"Payments received: ₹120.00"},
         {R"(cols normal ["Payments received" 6 left | "₹120.00" 4 right])"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new shop for each case, so that entries of one case do not reach the balance of the
        // next.
        TempShop shop;
        const CustomerStatement st = shop.sync([&](Executor& ex) {
            const qint64 id = ShopSeed::customer(ex, QStringLiteral("Kavya"), QStringLiteral("9847012345"));
            int day = 1;
            for (const auto& [type, amount] : c.entries)
                khata(ex, id, type, amount, qPrintable(QStringLiteral("2027-01-%1T10:00:00.000").arg(day++, 2, 10, QChar('0'))));
            return CustomerStatement::load(ex, kavya(id), StatementPeriod::all, kNow);
        });
        double balance = 0;
        // The type is a char pointer, and == on two of those would compare addresses; the
        // string_view compares the text. The balances come to 170, 150 and 380.
        for (const auto& [type, amount] : c.entries) balance += std::string_view(type) == "credit" ? amount : -amount;
        EXPECT_DOUBLE_EQ(st.balance, balance);

        QStringList figures;
        for (const QString& line : st.text(shopSettings()).split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("Payments")) || line.startsWith(QStringLiteral("Goods"))) figures << line;
        EXPECT_EQ(figures, c.textLines);
        QStringList rows;
        // The width after the label tells the figure rows from the khata rows: "Goods returned"
        // has 6 as a figure and 7 as an entry. The plural "Payments" does not match the khata
        // rows, which say "Payment received".
        for (const QString& row : described(st.rows(shopSettings())))
            if (row.contains(QStringLiteral("Payments")) || row.contains(QStringLiteral("Goods returned\" 6"))) rows << row;
        EXPECT_EQ(rows, c.rows);
        // The picture's khata rows still give every entry as it was.
        EXPECT_TRUE(described(st.rows(shopSettings())).join(QLatin1Char('\n')).contains(QStringLiteral("Goods returned\" 7"))
                    == (st.goodsReturned() > 0));
    }
}

TEST(CustomerStatement, DetailsOfEntries) {
    CustomerStatement st;
    st.billNos = {{7, QStringLiteral("INV-0007")}, {8, QString()}};
    struct Case {
        const char* type;
        std::optional<qint64> saleId;
        std::optional<QString> note;
        const char* expected;
    };
    // A credit whose bill has a number in billNos is named after that bill, and its note is not
    // repeated. Otherwise the trimmed note is used, and "Credit" if that is blank. Payments and
    // returns ignore the bill number and add the note, if there is one, after their own words.
    const Case cases[] = {
        {"credit", 7, QStringLiteral("Bill INV-0007"), "Bill INV-0007 on khata"},
        {"credit", 8, QStringLiteral("Opening balance"), "Opening balance"},  // a bill without a number
        {"credit", 9, std::nullopt, "Credit"},                                 // a bill not in the map
        {"credit", std::nullopt, QStringLiteral("   "), "Credit"},
        {"payment", std::nullopt, QStringLiteral("cheque"), "Payment received · cheque"},
        {"payment", 7, std::nullopt, "Payment received"},
        {"return", std::nullopt, QStringLiteral(" shirt "), "Goods returned · shirt"},
        {"return", 7, QString(), "Goods returned"},
    };
    for (const Case& c : cases) {
        CreditEntry e;
        e.type = QString::fromLatin1(c.type);
        e.saleId = c.saleId;
        e.note = c.note;
        EXPECT_EQ(st.detailsOf(e), QString::fromUtf8(c.expected)) << c.type;
    }
}

TEST(CustomerStatement, ItemsTextIsCutToTheMaximumOnWholeCharacters) {
    CustomerStatement st;
    const auto lineOf = [](const QString& name, double qty) {
        SaleItem it;
        it.name = name;
        it.qty = qty;
        return it;
    };
    // Cutting between the two units would leave half a character. With 58 letters before it, the
    // cut at 59 falls inside the emoji, so all of it has to go and the result is 59 units long
    // with the ellipsis.
    const QString emoji = QStringLiteral("\U0001F34E");  // two UTF-16 units
    // Here the cut would keep the letter and lose its vowel sign, which changes what is read. The
    // two are therefore dropped together.
    const QString ml = QStringLiteral("കി");  // a letter and its vowel sign
    struct Case {
        const char* name;
        QList<SaleItem> lines;
        qint64 count;
        QString expected;
    };
    // The limit includes the quantity and the ellipsis. 80 letters become 59 and "…", while 57
    // letters with " ×1" make exactly 60 and stay whole. Without loaded lines the text falls back
    // to the bill's item count, with a singular for one.
    const Case cases[] = {
        {"80 characters", {lineOf(QString(80, QLatin1Char('a')), 1)}, 1, QString(59, QLatin1Char('a')) + QStringLiteral("…")},
        {"exactly 60", {lineOf(QString(57, QLatin1Char('b')), 1)}, 1, QString(57, QLatin1Char('b')) + QStringLiteral(" ×1")},
        {"joined", {lineOf(QStringLiteral("Rice"), 2), lineOf(QStringLiteral("Dal"), 0.25)}, 2,
         QStringLiteral("Rice ×2, Dal ×0.25")},
        {"a pair at the cut", {lineOf(QString(58, QLatin1Char('c')) + emoji + QStringLiteral("zzz"), 1)}, 1,
         QString(58, QLatin1Char('c')) + QStringLiteral("…")},
        {"a mark at the cut", {lineOf(QString(58, QLatin1Char('d')) + ml + QStringLiteral("zzz"), 1)}, 1,
         QString(58, QLatin1Char('d')) + QStringLiteral("…")},
        {"no lines", {}, 3, QStringLiteral("3 items")},
        {"no lines, one item", {}, 1, QStringLiteral("1 item")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sale s;
        // The id is the key under which the lines are put into st.items below; itemsOf() finds
        // them through it.
        s.id = 1;
        s.itemsCount = c.count;
        // The statement is shared by all cases, so the lines of the case before have to go. The
        // cases without lines then have no entry in the map, not an empty one.
        st.items.clear();
        if (!c.lines.isEmpty()) st.items.insert(1, c.lines);
        const QString out = st.itemsOf(s, 60);
        EXPECT_EQ(out, c.expected);
        // size() counts UTF-16 units, so the limit holds in units and not in visible characters.
        EXPECT_LE(out.size(), 60);
    }
}
