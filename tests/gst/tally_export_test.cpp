/*
 * Tests the export that turns a shop's bills and returns into an XML file of accounting vouchers,
 * along with the ledger names that steer it. Most tests save records through the repositories into
 * a temporary shop, build the file for a period and compare it with text assembled by small
 * helpers. In that text a debit is a negative amount and a credit a positive one, and the entries
 * of a voucher add up to zero. The ledger names are also followed through their JSON form, the app
 * settings and the synced shop map. The last test writes generated rows straight into the tables
 * and checks that the result balances and parses, both in Qt and in xmllint.
 */
#include "data/journal/sync_shop.h"
#include "data/models/app_settings.h"
#include "data/repositories/return_repository.h"
#include "data/repositories/sales_repository.h"
#include "data/repositories/sales_seed.h"
#include "data/repositories/shop_seed.h"
#include "gst/tally_export.h"
#include "support/temp_shop.h"
#include "support/tool_run.h"
#include "utils/user_error.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cmath>

namespace tally_export_test {

using Json = nlohmann::ordered_json;
using SalesSeed::at;

// ---- Ledger names

TEST(TallyLedgers, ReadsTolerantlyFromAnyValue) {
    // The defaults are the base for each case: expect changes only the fields that the JSON should
    // alter, so a row with an empty lambda asserts that the input was ignored altogether.
    const TallyLedgers d;
    struct Case {
        const char* json;
        std::function<void(TallyLedgers&)> expect;  // changes from the defaults
    };
    // The rules the rows pin down: a blank or null text keeps the default, other text is trimmed,
    // and a number or boolean in a text field becomes its written form, as 12 gives "12". The
    // byName flag accepts only a real boolean, so "no", null and 0 leave it true. JSON that is not
    // an object, even an array holding a valid one, gives the defaults.
    const Case cases[] = {
        {R"({"cash":"  ","byName":"no"})", [](TallyLedgers&) {}},
        {R"({"byName":null,"debtors":"","round":"\t"})", [](TallyLedgers&) {}},
        {R"([{"cash":"Galla"}])", [](TallyLedgers&) {}},
        {R"(12)", [](TallyLedgers&) {}},
        {R"("Cash")", [](TallyLedgers&) {}},
        {R"(null)", [](TallyLedgers&) {}},
        {R"({"company":"  Anand & Sons ","sales":" Counter Sales ","byName":false})",
         [](TallyLedgers& t) {
             t.company = "Anand & Sons";
             t.sales = "Counter Sales";
             t.byName = false;
         }},
        {R"({"company":null,"bank":12,"cgst":true,"byName":0})",
         [](TallyLedgers& t) {
             t.bank = "12";
             t.cgst = "true";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        TallyLedgers want = d;
        c.expect(want);
        EXPECT_EQ(TallyLedgers::fromJson(Json::parse(c.json)), want);
    }
}

TEST(TallyLedgers, WritesNineKeysInOrderAndHashesLikeItCompares) {
    TallyLedgers t;
    t.company = "Anand";
    // Comparing the dumped text rather than parsed values also fixes the order of the keys,
    // because ordered_json keeps them as they were inserted.
    EXPECT_EQ(t.toJson().dump(),
              R"({"company":"Anand","cash":"Cash","bank":"Bank","sales":"Sales","cgst":"CGST","sgst":"SGST",)"
              R"("round":"Round Off","byName":true,"debtors":"Sundry Debtors"})");
    const TallyLedgers copy = TallyLedgers::fromJson(t.toJson());
    EXPECT_EQ(copy, t);
    // Equal values must hash alike, or a hashed Qt container could miss a key it already holds.
    EXPECT_EQ(qHash(copy), qHash(t));
    // copyWith replaces the flag alone. Switching it off and on again must give back a value equal
    // to the first, which shows that the other fields were carried over.
    const TallyLedgers off = t.copyWith(false);
    EXPECT_FALSE(off.byName);
    EXPECT_EQ(off.company, "Anand");
    EXPECT_NE(off, t);
    EXPECT_EQ(off.copyWith(true), t);
}

TEST(TallyLedgers, TravelWithTheSettingsAndTheSyncedShopMap) {
    AppSettings s;
    s.tally.company = "Anand Stores";
    s.tally.cash = "Galla";
    s.tally.byName = false;
    // Going through dumped text, not just a JSON value in memory, shows that the names survive
    // being written out and parsed again.
    const AppSettings stored = AppSettings::fromJson(Json::parse(s.toJson().dump()));
    EXPECT_EQ(stored.tally, s.tally);
    EXPECT_EQ(s.toJson()["tally"], s.tally.toJson());

    const Json map = SyncShop::of(s);
    // In the synced map the ledgers are one string of encoded JSON, while the settings hold them
    // as a nested object. Both forms have to read back to the same value.
    EXPECT_EQ(map["tally"], JsonRead::encode(s.tally.toJson()).toStdString());
    EXPECT_EQ(SyncShop::apply(AppSettings{}, Json::parse(map.dump())).tally, s.tally);
    // A stored record of another kind reads as the defaults.
    Json doc = s.toJson();
    doc["tally"] = "Cash";
    EXPECT_EQ(AppSettings::fromJson(doc).tally, TallyLedgers{});
}

// ---- The file

const QString kHead = QStringLiteral(
    "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
    "<REPORTNAME>Vouchers</REPORTNAME>");
const QString kTail = QStringLiteral("</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>");

// Vouchers and company are pasted in as they are, so the caller must pass text already escaped for
// XML. An empty company leaves out the whole STATICVARIABLES element instead of writing an empty
// one.
QString envelope(const QString& vouchers, const QString& company = {}) {
    QString out = kHead;
    if (!company.isEmpty())
        out += "<STATICVARIABLES><SVCURRENTCOMPANY>" + company + "</SVCURRENTCOMPANY></STATICVARIABLES>";
    return out + "</REQUESTDESC><REQUESTDATA>" + vouchers + kTail;
}

// An entry as written: ledger and amount text; a "-" amount is a debit.
struct E {
    const char* ledger;
    const char* amount;
};

QString voucherText(const char* date, const char* type, const QString& number, const QString& party,
                    const QString& narration, std::initializer_list<E> entries) {
    // Only type and date go through arg, with %1 filling both places for the type. Number, party
    // and narration are joined on afterwards, so a percent sign in them could not be taken for a
    // placeholder.
    QString out = QStringLiteral("<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER VCHTYPE=\"%1\" ACTION=\"Create\" "
                                 "OBJVIEW=\"Accounting Voucher View\"><DATE>%2</DATE><VOUCHERTYPENAME>%1"
                                 "</VOUCHERTYPENAME><VOUCHERNUMBER>")
                      .arg(QLatin1String(type), QLatin1String(date)) +
                  number + "</VOUCHERNUMBER><PARTYLEDGERNAME>" + party +
                  "</PARTYLEDGERNAME><PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW><ISINVOICE>No</ISINVOICE>"
                  "<NARRATION>" +
                  narration + "</NARRATION>";
    // Entries are written in the order given, so the expected lists also test the order of
    // ledgers. The flag follows the sign: "-200.00" gives Yes, "500.00" gives No.
    for (const E& e : entries)
        out += QStringLiteral("<LEDGERENTRIES.LIST><LEDGERNAME>%1</LEDGERNAME><ISDEEMEDPOSITIVE>%2</ISDEEMEDPOSITIVE>"
                              "<AMOUNT>%3</AMOUNT></LEDGERENTRIES.LIST>")
                   .arg(QString::fromUtf8(e.ledger), e.amount[0] == '-' ? "Yes" : "No", QLatin1String(e.amount));
    return out + "</VOUCHER></TALLYMESSAGE>";
}

SaleItem anyLine(double total) { return SalesSeed::billLine(std::nullopt, "Goods", total, 1); }

// A bill as the billing screen saves it, with the money figures given.
Sale bill(const char* createdAt, const char* no, double total, double paid, PaymentMethod method) {
    // Taxes, round-off, the cash and UPI split and the customer stay at the defaults of Sale. A
    // test that needs them sets them on the returned value before saving it.
    Sale s;
    s.billNo = no;
    s.createdAt = at(createdAt);
    s.items = {anyLine(total)};
    s.itemsCount = 1;
    s.subtotal = total;
    s.total = total;
    s.paidAmount = paid;
    s.paymentMethod = method;
    return s;
}

// With GST on and prices including tax, a line of 118 at 18 percent splits into 100 for the goods
// and 9 each for CGST and SGST. The refund rows of the table rely on this split.
AppSettings gstSettings() {
    AppSettings s = SalesSeed::plainSettings();
    s.gstEnabled = true;
    s.pricesIncludeTax = true;
    return s;
}

SaleReturnItem gstLine(double price, double rate) {
    SaleReturnItem it = SalesSeed::looseLine(std::nullopt, "Goods", price, 1);
    it.gstRate = rate;
    return it;
}

// One row of the table test. An empty ledgers value means the default names, and an empty expected
// text means a file with an envelope but no vouchers.
struct DayCase {
    const char* name;
    int day;  // of April 2025
    std::function<void(Executor&)> save;  // writes the day's records
    TallyLedgers ledgers;
    QString expected;  // the vouchers of the day
};

// Gives each test a fresh shop with one saved customer, whose id the khata rows need, and a way to
// build the file for a single day of April 2025.
class TallyVouchers : public ::testing::Test {
protected:
    TempShop shop;
    qint64 kavya = 0;
    void SetUp() override {
        kavya = shop.sync([](Executor& ex) { return ShopSeed::customer(ex, "Kavya", "9000000001"); });
    }
    // The period runs from midnight to the next midnight, and a record at the closing instant
    // belongs to the following period. Rows on neighbouring days therefore stay out of each
    // other's files.
    QString day(int d, const TallyLedgers& l = {}) {
        const QDateTime from(QDate(2025, 4, d), QTime(0, 0));
        return shop.sync([&](Executor& ex) { return TallyExport::build(ex, from, l, from.addDays(1)); });
    }
};

// The whole file is spelled out here instead of using envelope and voucherText, so a mistake
// shared by those helpers and the other tests would still show up.
TEST_F(TallyVouchers, CashBillIsWrittenExactly) {
    shop.sync([](Executor& ex) {
        Sale s = bill("2025-04-05T10:15:00.000", "INV-0001", 118, 118, PaymentMethod::cash);
        // The customer pays 118; taking off the two taxes of 9 leaves the 100 expected under
        // Sales.
        s.taxCgst = 9;
        s.taxSgst = 9;
        s.taxableAmount = 100;
        SalesRepository::create(ex, s, "INV-");
    });
    EXPECT_EQ(day(5),
              "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA><REQUESTDESC>"
              "<REPORTNAME>Vouchers</REPORTNAME></REQUESTDESC><REQUESTDATA>"
              "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER VCHTYPE=\"Sales\" ACTION=\"Create\" "
              "OBJVIEW=\"Accounting Voucher View\"><DATE>20250405</DATE><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>"
              "<VOUCHERNUMBER>INV-0001</VOUCHERNUMBER><PARTYLEDGERNAME>Cash</PARTYLEDGERNAME>"
              "<PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW><ISINVOICE>No</ISINVOICE>"
              "<NARRATION>zarvel bill INV-0001</NARRATION>"
              "<LEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>"
              "<AMOUNT>-118.00</AMOUNT></LEDGERENTRIES.LIST>"
              "<LEDGERENTRIES.LIST><LEDGERNAME>CGST</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
              "<AMOUNT>9.00</AMOUNT></LEDGERENTRIES.LIST>"
              "<LEDGERENTRIES.LIST><LEDGERNAME>SGST</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
              "<AMOUNT>9.00</AMOUNT></LEDGERENTRIES.LIST>"
              "<LEDGERENTRIES.LIST><LEDGERNAME>Sales</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>"
              "<AMOUNT>100.00</AMOUNT></LEDGERENTRIES.LIST>"
              "</VOUCHER></TALLYMESSAGE></REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>");
}

TEST_F(TallyVouchers, BillsAndReturnsOfTheTable) {
    TallyLedgers byNameOff;
    byNameOff.byName = false;
    TallyLedgers oneTill;
    oneTill.bank = "Cash";
    TallyLedgers amp;
    amp.company = "Anand & Sons";
    // A local copy lets the lambdas below capture the id by value; naming the member inside them
    // would require capturing this.
    const qint64 kv = kavya;

    // A khata bill of 500 with 200 paid in cash.
    auto khataBill = [kv](const char* at, const char* no, bool named) {
        // The returned lambda runs later, in the loop over the cases, when the parameters of the
        // outer one are gone. It has to hold copies, so capturing by reference here would leave it
        // dangling.
        return [=](Executor& ex) {
            // Of the 500 billed, 200 is debited to Cash and the remaining 300 to the debtor: the
            // customer's own ledger when byName is on and a name is known, otherwise the common
            // debtors ledger.
            Sale s = bill(at, no, 500, 200, PaymentMethod::credit);
            if (named) {
                s.customerId = kv;
                // The spaces around the name are deliberate: the expected ledger and narration
                // hold it trimmed.
                s.customerName = " Kavya ";
                s.customerGstin = "32ABCDE1234F1Z5";
            }
            SalesRepository::create(ex, s, "INV-");
        };
    };
    auto mixedBill = [](const char* at, const char* no, double upi) {
        return [=](Executor& ex) {
            Sale s = bill(at, no, 300, 300, PaymentMethod::mixed);
            // With upi at 120 the split is 120 to Bank and 180 to Cash. With 420 the cash part
            // comes to -120, and the row expects Bank to be held at the 300 received with no Cash
            // entry at all.
            s.upiAmount = upi;
            s.cashAmount = 300 - upi;
            SalesRepository::create(ex, s, "INV-");
        };
    };
    auto refund = [kv](const char* at, RefundMethod m, double price, double rate) {
        return [=](Executor& ex) {
            // The draft carries no bill, so the voucher's narration has no "against bill" part.
            // The rate on the line, read under gstSettings, is what yields the CGST and SGST
            // entries; at rate 0 none are expected.
            SaleReturn r = SalesSeed::returnDraft(std::nullopt, {gstLine(price, rate)}, m, kv, at);
            r.customerName = "Kavya";
            ReturnRepository::create(ex, r, gstSettings());
        };
    };

    // All rows share one shop, and each looks at a day of its own. Returns are numbered RET-0001,
    // RET-0002 and so on in the order they are saved, so adding, removing or moving a row that
    // saves a return shifts the numbers expected in the later ones.
    const DayCase cases[] = {
        {"khata part, by name", 2, khataBill("2025-04-02T10:00:00.000", "INV-0002", true), {},
         voucherText("20250402", "Sales", "INV-0002", "Kavya", "zarvel bill INV-0002 · Kavya · GSTIN 32ABCDE1234F1Z5",
                     {{"Cash", "-200.00"}, {"Kavya", "-300.00"}, {"Sales", "500.00"}})},
        {"khata part, by name off", 3, khataBill("2025-04-03T10:00:00.000", "INV-0003", true), byNameOff,
         voucherText("20250403", "Sales", "INV-0003", "Sundry Debtors",
                     "zarvel bill INV-0003 · Kavya · GSTIN 32ABCDE1234F1Z5",
                     {{"Cash", "-200.00"}, {"Sundry Debtors", "-300.00"}, {"Sales", "500.00"}})},
        {"khata part, no name", 4, khataBill("2025-04-04T10:00:00.000", "INV-0004", false), {},
         voucherText("20250404", "Sales", "INV-0004", "Sundry Debtors", "zarvel bill INV-0004",
                     {{"Cash", "-200.00"}, {"Sundry Debtors", "-300.00"}, {"Sales", "500.00"}})},
        {"mixed", 6, mixedBill("2025-04-06T10:00:00.000", "INV-0006", 120), {},
         voucherText("20250406", "Sales", "INV-0006", "Bank", "zarvel bill INV-0006",
                     {{"Bank", "-120.00"}, {"Cash", "-180.00"}, {"Sales", "300.00"}})},
        {"mixed, UPI above the money received", 7, mixedBill("2025-04-07T10:00:00.000", "INV-0007", 420), {},
         voucherText("20250407", "Sales", "INV-0007", "Bank", "zarvel bill INV-0007",
                     {{"Bank", "-300.00"}, {"Sales", "300.00"}})},
        {"one ledger named twice", 8, mixedBill("2025-04-08T10:00:00.000", "INV-0008", 120), oneTill,
         voucherText("20250408", "Sales", "INV-0008", "Cash", "zarvel bill INV-0008",
                     {{"Cash", "-300.00"}, {"Sales", "300.00"}})},
        {"paid with exchange credit alone", 9,
         [](Executor& ex) {
             Sale s = bill("2025-04-09T10:00:00.000", "INV-0009", 100, 100, PaymentMethod::cash);
             // The credit covers the full 100, so no money changes hands, yet the voucher still
             // needs a debit side: the credit is booked to Cash.
             s.exchangeCredit = 100;
             SalesRepository::create(ex, s, "INV-");
         },
         {},
         voucherText("20250409", "Sales", "INV-0009", "Cash", "zarvel bill INV-0009",
                     {{"Cash", "-100.00"}, {"Sales", "100.00"}})},
        {"UPI with exchange, and its return", 10,
         [](Executor& ex) {
             SaleReturn r = SalesSeed::returnDraft(std::nullopt, {gstLine(50, 0)}, RefundMethod::cash, std::nullopt,
                                                   "2025-04-10T10:00:00.000");
             r.total = 50;
             // The bill is 150 and the goods brought back are worth 50, so UPI brings in 100 for
             // Bank and the exchange credit puts 50 on Cash. The return's own voucher credits Cash
             // with the same 50, so the ledger ends level.
             Sale s = bill("2025-04-10T10:00:00.000", "INV-0010", 150, 150, PaymentMethod::upi);
             ReturnRepository::createExchange(ex, r, s, SalesSeed::plainSettings());
         },
         {},
         voucherText("20250410", "Sales", "INV-0010", "Bank", "zarvel bill INV-0010",
                     {{"Bank", "-100.00"}, {"Cash", "-50.00"}, {"Sales", "150.00"}}) +
             voucherText("20250410", "Credit Note", "RET-0001", "Cash", "zarvel return RET-0001",
                         {{"Sales", "-50.00"}, {"Cash", "50.00"}})},
        {"rounded down, debits in map order", 11,
         [](Executor& ex) {
             Sale s = bill("2025-04-11T10:00:00.000", "INV-0011", 118, 118, PaymentMethod::card);
             s.taxCgst = 9;
             s.taxSgst = 9;
             // A negative round-off is a debit of its own. Debits of 118.00 and 0.30 make 118.30,
             // and taking off 18 of tax leaves 100.30 for Sales, which keeps the voucher at zero.
             s.roundOff = -0.3;
             SalesRepository::create(ex, s, "INV-");
         },
         {},
         voucherText("20250411", "Sales", "INV-0011", "Bank", "zarvel bill INV-0011",
                     {{"Bank", "-118.00"}, {"Round Off", "-0.30"}, {"CGST", "9.00"}, {"SGST", "9.00"},
                      {"Sales", "100.30"}})},
        {"refund by UPI", 12, refund("2025-04-12T10:00:00.000", RefundMethod::upi, 118, 18), {},
         voucherText("20250412", "Credit Note", "RET-0002", "Bank", "zarvel return RET-0002",
                     {{"Sales", "-100.00"}, {"CGST", "-9.00"}, {"SGST", "-9.00"}, {"Bank", "118.00"}})},
        {"refund to khata", 13, refund("2025-04-13T10:00:00.000", RefundMethod::khata, 50, 0), {},
         voucherText("20250413", "Credit Note", "RET-0003", "Kavya", "zarvel return RET-0003",
                     {{"Sales", "-50.00"}, {"Kavya", "50.00"}})},
        {"refund to khata, by name off", 14, refund("2025-04-14T10:00:00.000", RefundMethod::khata, 50, 0), byNameOff,
         voucherText("20250414", "Credit Note", "RET-0004", "Sundry Debtors", "zarvel return RET-0004",
                     {{"Sales", "-50.00"}, {"Sundry Debtors", "50.00"}})},
        {"return against a bill", 15,
         [](Executor& ex) {
             // The bill is dated on a day that no row exports, so only the return appears in the
             // file for day 15. The saved copy is kept because the return draft needs its id.
             const Sale b = SalesRepository::create(
                 ex, bill("2025-04-01T09:00:00.000", "INV-0015", 80, 80, PaymentMethod::cash), "INV-");
             const SaleReturn r = SalesSeed::returnDraft(b.id, {SalesSeed::backLine(0, 1)}, RefundMethod::cash,
                                                         std::nullopt, "2025-04-15T10:00:00.000");
             ReturnRepository::create(ex, r, SalesSeed::plainSettings());
         },
         {},
         voucherText("20250415", "Credit Note", "RET-0005", "Cash", "zarvel return RET-0005 against bill INV-0015",
                     {{"Sales", "-80.00"}, {"Cash", "80.00"}})},
        {"empty period", 20, [](Executor&) {}, {}, {}},
        {"company with an ampersand", 21, [](Executor&) {}, amp, {}},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(c.name);
        shop.sync(c.save);
        // The company is copied first because replace changes the string in place and the case is
        // const. Escaping the ampersand alone is enough for the names in this table.
        const QString want = envelope(c.expected, QString(c.ledgers.company).replace("&", "&amp;"));
        EXPECT_EQ(day(c.day, c.ledgers).toStdString(), want.toStdString());
    }
}

TEST_F(TallyVouchers, SalesFirstInTimeOrderCancelledBillsLeftOut) {
    const QString file = shop.sync([](Executor& ex) {
        // The records are saved out of order on purpose. The return is the earliest of the day but
        // must come after the bills, and B is saved before A though its time is later, so neither
        // saving order nor time alone gives the expected list.
        ReturnRepository::create(ex,
                                 SalesSeed::returnDraft(std::nullopt, {gstLine(20, 0)}, RefundMethod::cash, std::nullopt,
                                                        "2025-05-01T08:00:00.000"),
                                 SalesSeed::plainSettings());
        SalesRepository::create(ex, bill("2025-05-01T12:00:00.000", "B", 10, 10, PaymentMethod::cash), "INV-");
        SalesRepository::create(ex, bill("2025-05-01T11:00:00.000", "A", 10, 10, PaymentMethod::cash), "INV-");
        const Sale gone =
            SalesRepository::create(ex, bill("2025-05-01T10:00:00.000", "X", 10, 10, PaymentMethod::cash), "INV-");
        // The bill is saved first and then voided by its id, so it lies within the period and only
        // its status can keep it out of the file.
        SalesRepository::voidSale(ex, *gone.id);
        // Just outside the month on both sides.
        SalesRepository::create(ex, bill("2025-04-30T23:59:59.999", "Y", 10, 10, PaymentMethod::cash), "INV-");
        // This bill sits exactly on the end passed to build, which shows that the end of the
        // period is not part of it.
        SalesRepository::create(ex, bill("2025-06-01T00:00:00.000", "Z", 10, 10, PaymentMethod::cash), "INV-");
        return TallyExport::build(ex, at("2025-05-01T00:00:00.000"), {}, at("2025-06-01T00:00:00.000"));
    });
    QStringList numbers;
    QXmlStreamReader xml(file);
    // Reading the numbers with a parser keeps this test about order and selection, whatever else
    // the vouchers contain.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("VOUCHERNUMBER"))
            numbers << xml.readElementText();
    EXPECT_EQ(numbers, (QStringList{"A", "B", "RET-0001"}));
}

TEST_F(TallyVouchers, UnreadableDateEndsTheBuild) {
    shop.sync([](Executor& ex) {
        SalesRepository::create(ex, bill("2025-04-05T10:00:00.000", "INV-0001", 10, 10, PaymentMethod::cash), "INV-");
        // Raw SQL gets a value into the column that the repository was not given. As text it still
        // falls between the start and end of day 5, so the build meets the row instead of passing
        // it by. The shop holds one bill, so no WHERE is needed.
        ex.execute("UPDATE sales SET created_at = '2025-04-05Tten'");
    });
    try {
        day(5);
        // Reached only when day returns normally. A partial file that silently lacks a bill would
        // be worse than none, so the build has to throw.
        FAIL() << "built a file over an unreadable date";
    } catch (const UserError& e) {
        // The message must name the bill, or the user could not tell which record stopped the
        // export.
        EXPECT_TRUE(e.message().contains("INV-0001")) << e.message().toStdString();
    }
}

TEST(TallyExportParts, DatesFileNameAndAdding) {
    EXPECT_EQ(TallyExport::d(at("2025-04-05T23:59:00.000")), "20250405");
    EXPECT_EQ(TallyExport::d(at("2024-12-31T00:00:00.000")), "20241231");
    // Only the year and month of the date reach the name, so any day of a month gives the same
    // file name.
    EXPECT_EQ(TallyExport::fileName(QDate(2025, 4, 30)), "Tally-2025-04.xml");

    TallyExport::Entries e;
    // An amount that rounds to zero and one that is not a number must both leave the list
    // untouched, with no entry created for the ledger.
    TallyExport::add(e, "Cash", 0.0004);
    TallyExport::add(e, "Cash", std::nan(""));
    EXPECT_TRUE(e.isEmpty());
    TallyExport::add(e, "Cash", 0.1);
    TallyExport::add(e, "Bank", 1);
    // A ledger already in the list takes the amount into its existing entry and keeps its place,
    // so Cash stays ahead of Bank and the size stays 2.
    TallyExport::add(e, "Cash", 0.2);
    // An assertion that stops the test, since the lines after it index into the list.
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(e[0].first, "Cash");
    EXPECT_EQ(e[0].second, 0.3);  // r2 after each addition, not 0.30000000000000004
}

// ---- Any data gives a balanced, well-formed file

// Texts a customer name or number may hold: markup, quotes and control characters.
const QString kNasty[] = {
    QStringLiteral("A & B <Traders>"), QStringLiteral("\"Quoted\" 'name'"), QStringLiteral("Bell\x07 and\x01"),
    QStringLiteral("]]> <!-- -->"),    QStringLiteral("tab\tand\nline"),   QStringLiteral("\xFFFE\xFFFF mark"),
    QStringLiteral("Kavya"),           QStringLiteral("കാവ്യ ₹"),  QStringLiteral(""),                   QStringLiteral("  "),
};

TEST(TallyFile, GeneratedRecordsBalanceAndPassXmllint) {
    TempShop shop;
    // A fixed seed repeats the same records on every run, so a failing voucher can be found again.
    QRandomGenerator rng(41);
    auto amount = [&rng](double max) { return std::round(rng.bounded(max) * 1000.0) / 1000.0; };  // odd paise too
    // Taking the list by reference keeps its array type, which std::size needs; passed by value it
    // would decay to a pointer.
    auto pick = [&rng](auto& list) -> const auto& { return list[rng.bounded(int(std::size(list)))]; };
    const char* methods[] = {"cash", "upi", "card", "credit", "mixed", "other", "cheque", ""};
    const char* refunds[] = {"cash", "upi", "khata", "exchange", "odd", ""};
    shop.sync([&](Executor& ex) {
        // One transaction around all 800 inserts commits once instead of after each row.
        ex.transaction([&](Executor& tx) {
            for (int i = 0; i < 400; ++i) {
                const double total = amount(5000) - (i % 17 == 0 ? 2500 : 0);  // some negative
                // Some times as other writers store them: microseconds, a space for the "T".
                const QString when = QString::fromLatin1(i % 10 == 0 ? "2025-04-%1T10:%2:00.000123"
                                                         : i % 10 == 1 ? "2025-04-%1 10:%2:00"
                                                                       : "2025-04-%1T10:%2:00.000")
                                         .arg(1 + rng.bounded(30), 2, 10, QLatin1Char('0'))
                                         .arg(rng.bounded(60), 2, 10, QLatin1Char('0'));
                // Rows go straight into the table, past the repository, so that they can hold
                // combinations such as a payment above the total or text in an amount column. The
                // counter at the end of each number keeps the bill numbers distinct even when the
                // same text is picked twice.
                tx.insert("sales", Row{{"bill_no", pick(kNasty) + QString::number(i)},
                                       {"created_at", when},
                                       {"customer_name", pick(kNasty)},
                                       {"customer_gstin", i % 5 ? SqlValue() : SqlValue(pick(kNasty))},
                                       {"total", total},
                                       {"paid_amount", amount(6000)},
                                       {"exchange_credit", i % 3 ? SqlValue(0.0) : SqlValue(amount(7000))},
                                       {"payment_method", pick(methods)},
                                       {"upi_amount", i % 4 ? SqlValue(amount(6000)) : SqlValue("")},
                                       {"tax_cgst", amount(400)},
                                       {"tax_sgst", i % 7 ? SqlValue(amount(400)) : SqlValue("n/a")},
                                       {"round_off", amount(1) - 0.5},
                                       {"status", i % 11 ? "completed" : "void"}});
                // The return shares the time text of the bill made in the same pass, so the
                // unusual time formats reach both kinds of voucher.
                tx.insert("returns", Row{{"return_no", pick(kNasty) + QString::number(i)},
                                         {"bill_no", i % 2 ? SqlValue(pick(kNasty)) : SqlValue()},
                                         {"created_at", when},
                                         {"customer_name", pick(kNasty)},
                                         {"total", amount(3000) - (i % 13 == 0 ? 1500 : 0)},
                                         {"refund_method", pick(refunds)},
                                         {"tax_cgst", amount(200)},
                                         {"tax_sgst", amount(200)},
                                         {"round_off", i % 9 ? SqlValue(amount(1) - 0.5) : SqlValue("")},
                                         {"status", "completed"}});
            }
        });
    });
    TallyLedgers ledgers;
    // XML 1.0 forbids the control character at the end even as a character reference, so escaping
    // alone is not enough: it has to be gone from the file for the parsers below to accept it.
    ledgers.company = "Anand & <Sons> \"Traders\"\x02";
    ledgers.cash = "Cash's";
    // Both forms are made in one call over the same records, so they can be compared byte for
    // byte: file must be the XML declaration and a newline followed by the UTF-8 text of build.
    const auto [file, saved] = shop.sync([&](Executor& ex) {
        const QDateTime from = at("2025-04-01T00:00:00.000"), to = at("2025-05-01T00:00:00.000");
        return std::pair(TallyExport::build(ex, from, ledgers, to), TallyExport::file(ex, from, ledgers, to));
    });
    EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + file.toUtf8());

    // Every voucher's amounts, in paise, add up to zero.
    QXmlStreamReader xml(file);
    int vouchers = 0;
    // Whole paise add up exactly, which doubles would not. Rounding comes before the sum because
    // 19.99 times 100 falls just short of 1999 as a double.
    qint64 paise = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        // Element names are compared whole, so VOUCHERNUMBER and VOUCHERTYPENAME do not restart
        // the sum.
        if (xml.isStartElement() && xml.name() == QLatin1String("VOUCHER")) paise = 0;
        if (xml.isStartElement() && xml.name() == QLatin1String("AMOUNT"))
            paise += std::llround(xml.readElementText().toDouble() * 100);
        // The sum is checked at the closing tag, once all entries of the voucher have been read.
        if (xml.isEndElement() && xml.name() == QLatin1String("VOUCHER")) {
            ++vouchers;
            EXPECT_EQ(paise, 0) << "voucher " << vouchers;
        }
    }
    // The loop also ends when the reader hits an error, so without this check a file broken
    // halfway would look like one read to its end.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    // Voided bills are every eleventh, 37 of 400, which leaves 363 bills and 400 returns, or 763
    // records. The bound guards against a file that balances merely because most vouchers are
    // absent from it.
    EXPECT_GT(vouchers, 700);

    // The file as the screen saves it is well-formed XML to a standard tool.
    QTemporaryDir dir;
    QFile out(dir.filePath(TallyExport::fileName(QDate(2025, 4, 1))));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(saved);
    // Closing flushes the buffered bytes to disk; xmllint runs as a separate process and could
    // otherwise read a short file.
    out.close();
    // With --noout the tool parses the file without printing it back, so a zero exit code means it
    // was well-formed and the error output explains any other result.
    const ToolRun lint = runTool("xmllint", {"--noout", out.fileName()});
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
}

}  // namespace tally_export_test
