// A busy month of 50,000 bills (1,000 of them cancelled) and 500 returns, written as the
// Tally import file (the envelope and the saved file's bytes) and as the sales CSV file
// (every bill read in pages of 5,000, then the bytes). The goal for each is under 1 s on
// one core. Each is measured against a raw baseline doing the same work with SQLite's C
// API and plain string appends (the same rows, the same sums in paise, the same bytes:
// checked before timing); the program prints each time, its ratio and the goal.

#include "bench_main.h"
#include "raw_sqlite.h"
#include "data/db/app_database.h"
#include "data/db/executor.h"
#include "gst/tally_export.h"
#include "reports/sales_report.h"
#include "utils/iso_time.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bench_tally_sales_csv {

// Builds one SQLite shop of generated April sales and times four functions over it: the app's two
// exports and a hand-written twin of each. prepare() creates the shop and throws if the outputs of
// a pair differ in a byte, so the raw functions have to follow the app's rounding, order and
// escaping exactly. measure() then runs one export per loop pass, and summary() prints each pair.
// The benchmarks share the single shop held by shop() and the range in kApril.
const int kBills = zarvel_bench::sized(50000, 500);
constexpr int kDays = 30;  // April 2025

struct MonthShop {
    // Declared before ex so that it is destroyed after it: the database closes first, then its
    // folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<Executor> ex;

    MonthShop() {
        ex = AppDatabase::openFile(QDir(dir.path()).filePath(QString::fromLatin1(AppDatabase::fileName)));
        sqlite3* db = ex->handle();
        beginBulkLoad(db);
        {
            // Both statements live in this inner block, so they are gone before
            // endBulkLoadAsShop() runs. The fixed amounts add up: 254.24 + 22.88 + 22.88 = 300.
            RawStatement bill(db,
                              "INSERT INTO sales (bill_no, created_at, customer_name, customer_phone, customer_gstin, "
                              "subtotal, discount, taxable_amount, tax_cgst, tax_sgst, round_off, total, paid_amount, "
                              "payment_method, upi_amount, exchange_credit, status, items_count) "
                              "VALUES (?, ?, ?, ?, ?, 300, 0, 254.24, 22.88, 22.88, 0, 300, ?, ?, ?, ?, ?, 3)");
            RawStatement ret(db,
                             "INSERT INTO returns (return_no, bill_no, created_at, customer_name, subtotal, total, "
                             "tax_cgst, tax_sgst, refund_method, status, items_count) "
                             "VALUES (?, ?, ?, ?, 118, 118, 9, 9, ?, 'completed', 1)");
            const char* methods[] = {"cash", "upi", "card", "mixed", "credit"};
            const char* refunds[] = {"cash", "upi", "khata", "exchange"};
            for (int i = 0; i < kBills; ++i) {
                // Bills come 30 s apart from 08:00, starting over every kBills / kDays bills. With
                // 50,000 bills that is every 1,666, so the latest time is 21:52:30. kBills must be
                // at least kDays, or the modulus is by zero.
                const int seconds = 8 * 3600 + (i % (kBills / kDays)) * 30;
                char at[64], number[32];
                // The day runs from 1 to 30 as i grows. It does not turn exactly where the clock
                // starts over: i = 0 and i = 1666 both give 2025-04-01T08:00:00.000, so readers
                // need id to break ties.
                std::snprintf(at, sizeof at, "2025-04-%02dT%02d:%02d:%02d.000", 1 + i * kDays / kBills, seconds / 3600,
                              seconds / 60 % 60, seconds % 60);
                std::snprintf(number, sizeof number, "INV-%05d", i + 1);
                const char* method = methods[i % 5];
                // The second letter is 'r' in "credit" alone, so a credit bill always has a
                // customer to owe the rest.
                const bool named = i % 3 == 0 || method[1] == 'r';
                bill.text(1, number);
                bill.text(2, at);
                if (named) {
                    bill.text(3, "Customer " + std::to_string(i % 3000) + (i % 50 == 0 ? " & Sons" : ""));
                    bill.text(4, std::to_string(9000000000LL + i % 3000));
                }
                if (i % 40 == 0) bill.text(5, "32ABCDE1234F1Z5");
                // A credit bill is paid 120 of 300, which leaves 180 due; the others are paid in
                // full.
                sqlite3_bind_double(bill.st, 6, method[1] == 'r' ? 120.0 : 300.0);
                bill.text(7, method);
                sqlite3_bind_double(bill.st, 8, method[0] == 'm' ? 100.0 : 0.0);
                // Multiples of 25 are also multiples of 5, so exchange credit falls on cash bills.
                sqlite3_bind_double(bill.st, 9, i % 25 == 0 ? 50.0 : 0.0);
                // An index ending in 07 or 57 has i % 5 == 2, so the void bills are card bills and
                // never one that has a return.
                bill.text(10, i % 50 == 7 ? "void" : "completed");
                bill.insert();
                if (i % 100 == 0) {
                    ret.text(1, "RET-" + std::to_string(i / 100 + 1));
                    ret.text(2, number);
                    ret.text(3, at);
                    ret.text(4, "Customer " + std::to_string(i % 3000));
                    ret.text(5, refunds[i / 100 % 4]);
                    ret.insert();
                }
            }
        }
        endBulkLoadAsShop(db);
    }
};

// Built on the first call, which prepare() makes, and kept until the program ends, so no benchmark
// pays for generating it.
MonthShop& shop() {
    static MonthShop s;
    return s;
}

// Half-open: midnight on 1 May is the first moment outside the range.
const SalesReport::Range kApril{QDateTime(QDate(2025, 4, 1), QTime(0, 0)), QDateTime(QDate(2025, 5, 1), QTime(0, 0))};
// The raw queries bind the bounds as text. These strings are initialized after kApril because they
// stand below it in the same file.
const std::string kFrom = isoString(kApril.from).toStdString();
const std::string kTo = isoString(kApril.to).toStdString();

// --- The raw side: SQLite's C API and std::string, nothing of ours in between. ---

std::string_view rawText(sqlite3_stmt* st, int col) {
    // A NULL column gives an empty view. The view points into SQLite's own memory and ends with
    // the next step or reset of the statement, so text needed longer has to be copied.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
    return p ? std::string_view(p, size_t(sqlite3_column_bytes(st, col))) : std::string_view();
}

// Strips plain spaces only, without copying; the result lives as long as the text behind s.
std::string_view rawTrim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Rounds to whole paise, halves away from zero, so that sums of doubles do not drift from the
// amounts they stand for.
double rawR2(double x) { return std::round(x * 100.0) / 100.0; }

// std::to_chars ignores the locale, so the decimal sign is always a point. The number has to fit
// in 64 characters.
void rawAmount(std::string& out, double v) {
    char buf[64];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr);
}

// The five XML entities; the generated names hold no control characters.
void rawEscaped(std::string& out, std::string_view s) {
    // Working byte by byte is enough for UTF-8: the bytes of a multi-byte character never equal
    // one of these five.
    for (const char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
}

// The ledger lines of one voucher, in order of first use, with debits positive and credits
// negative. Ledgers are views, so the row they were read from must stay current until the voucher
// is written. There is no bounds check: a mixed bill, the largest case, needs 7 of the 8 slots.
struct RawEntries {
    std::array<std::pair<std::string_view, double>, 8> items;
    int n = 0;
    void add(std::string_view ledger, double amount) {
        // Drops zero amounts so that they take no slot. Written as a negated >= so that NaN is
        // dropped too.
        if (!(std::fabs(amount) >= 0.0005)) return;
        for (int i = 0; i < n; ++i)
            if (items[size_t(i)].first == ledger) {
                // A ledger added twice becomes one line: a cash bill with 50 of exchange credit
                // adds 250 and then 50 to Cash, giving 300.
                items[size_t(i)].second = rawR2(items[size_t(i)].second + amount);
                return;
            }
        items[size_t(n++)] = {ledger, rawR2(amount)};
    }
};

// True from one paisa up. Callers pass the negated amount to test for a credit, and a line that
// merging brought to zero shows on neither side.
bool rawShown(double a) { return a > 0.004; }

void rawVoucher(std::string& out, std::string_view createdAt, const RawEntries& e, std::string_view narration,
                std::string_view number, std::string_view party, std::string_view type) {
    out += "<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER VCHTYPE=\"";
    out += type;
    out += "\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\"><DATE>";
    // Takes the digits by position, so "2025-04-01T08:00:00.000" becomes 20250401.
    out += createdAt.substr(0, 4);
    out += createdAt.substr(5, 2);
    out += createdAt.substr(8, 2);
    out += "</DATE><VOUCHERTYPENAME>";
    out += type;
    out += "</VOUCHERTYPENAME><VOUCHERNUMBER>";
    rawEscaped(out, number);
    out += "</VOUCHERNUMBER><PARTYLEDGERNAME>";
    rawEscaped(out, party);
    out += "</PARTYLEDGERNAME><PERSISTEDVIEW>Accounting Voucher View</PERSISTEDVIEW><ISINVOICE>No</ISINVOICE>"
           "<NARRATION>";
    rawEscaped(out, narration);
    out += "</NARRATION>";
    // The written sign is the reverse of the stored one: a debit of 300 is marked Yes with
    // -300.00, and a sales credit of -254.24 is marked No with 254.24.
    auto entry = [&out](std::string_view ledger, double amount) {
        out += "<LEDGERENTRIES.LIST><LEDGERNAME>";
        rawEscaped(out, ledger);
        out += amount > 0 ? "</LEDGERNAME><ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE><AMOUNT>"
                          : "</LEDGERNAME><ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE><AMOUNT>";
        rawAmount(out, rawR2(-amount));
        out += "</AMOUNT></LEDGERENTRIES.LIST>";
    };
    // Two passes put the debits before the credits; within each side the order of add() is kept,
    // so the order of those calls decides the bytes.
    for (int i = 0; i < e.n; ++i)
        if (rawShown(e.items[size_t(i)].second)) entry(e.items[size_t(i)].first, e.items[size_t(i)].second);
    for (int i = 0; i < e.n; ++i)
        if (rawShown(-e.items[size_t(i)].second)) entry(e.items[size_t(i)].first, e.items[size_t(i)].second);
    out += "</VOUCHER></TALLYMESSAGE>";
}

// The default ledgers, as the app names them.
const std::string kCash = "Cash", kBank = "Bank", kSales = "Sales", kCgst = "CGST", kSgst = "SGST",
                  kRound = "Round Off", kDebtors = "Sundry Debtors";

std::string rawTallyFile(sqlite3* db) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ENVELOPE><HEADER><TALLYREQUEST>Import Data</TALLYREQUEST></HEADER><BODY><IMPORTDATA>"
                      "<REQUESTDESC><REPORTNAME>Vouchers</REPORTNAME></REQUESTDESC><REQUESTDATA>";
    {
        // The numbered parameters ?1 and ?2 serve both subqueries, so two bindings are enough.
        RawStatement count(db, "SELECT (SELECT COUNT(*) FROM sales WHERE created_at >= ?1 AND created_at < ?2) + "
                               "(SELECT COUNT(*) FROM returns WHERE created_at >= ?1 AND created_at < ?2)");
        count.text(1, kFrom);
        count.text(2, kTo);
        rawCheck(sqlite3_step(count.st), db);
        // One allocation up front instead of repeated growth: 50,500 rows at 1,100 bytes reserve
        // about 55.5 MB. Void bills are counted here though they are not exported.
        out.reserve(out.size() + size_t(sqlite3_column_int64(count.st, 0)) * 1100);
    }
    // Kept outside the loops so that its buffer is reused from voucher to voucher.
    std::string narration;
    {
        RawStatement st(db, "SELECT id, created_at, bill_no, customer_name, customer_gstin, total, paid_amount, "
                            "exchange_credit, payment_method, upi_amount, tax_cgst, tax_sgst, round_off FROM sales "
                            "WHERE created_at >= ? AND created_at < ? AND status != 'void' ORDER BY created_at, id");
        st.text(1, kFrom);
        st.text(2, kTo);
        while (sqlite3_step(st.st) == SQLITE_ROW) {
            // Each amount is rounded as it is read; a NULL column reads as 0.
            auto money = [&st](int col) { return rawR2(sqlite3_column_double(st.st, col)); };
            const double total = money(5);
            // Keeps paid between 0 and total. The inner max stops the upper limit from falling
            // below 0, for which std::clamp is undefined.
            const double paid = std::clamp(money(6), 0.0, std::max(total, 0.0));
            const double exchange = money(7);
            const double cgst = money(10), sgst = money(11), round = money(12);
            // NULL has to become "cash" here: as an empty view it would still book to Cash below,
            // but the party would come out as Bank.
            const std::string_view method =
                sqlite3_column_type(st.st, 8) == SQLITE_NULL ? std::string_view("cash") : rawText(st.st, 8);
            const double taken = rawR2(paid - exchange);
            const std::string_view billNo = rawText(st.st, 2);
            const std::string_view customer = rawTrim(rawText(st.st, 3));
            const std::string_view gstin = rawTrim(rawText(st.st, 4));
            RawEntries e;
            if (method == "upi" || method == "card" || method == "other") {
                e.add(kBank, taken);
            } else if (method == "mixed") {
                // The UPI part may not exceed what was taken, so the cash part is not negative:
                // 300 taken with 100 by UPI gives Bank 100 and Cash 200.
                const double upi = std::clamp(money(9), 0.0, std::max(taken, 0.0));
                e.add(kBank, upi);
                e.add(kCash, rawR2(taken - upi));
            } else {
                e.add(kCash, taken);
            }
            // Exchange credit is booked to Cash whatever the method, and merges with cash already
            // taken.
            e.add(kCash, exchange);
            const double due = rawR2(total - paid);
            const std::string_view dueLedger = customer.empty() ? std::string_view(kDebtors) : customer;
            e.add(dueLedger, due);
            e.add(kCgst, -cgst);
            e.add(kSgst, -sgst);
            e.add(kRound, -round);
            // Sales is the remainder, which makes the voucher balance: taken, exchange and due add
            // up to total, and the credits do too, as in 22.88 + 22.88 + 254.24 = 300.
            e.add(kSales, -rawR2(total - cgst - sgst - round));
            // The party is whoever still owes, else where the money went. A credit bill with 180
            // due names its customer, a mixed bill paid in full names Bank, and a bill with
            // nothing due or taken stays with Cash.
            std::string_view party = kCash;
            if (rawShown(std::fabs(due)))
                party = dueLedger;
            else if (rawShown(std::fabs(taken)))
                party = method == "cash" || method == "credit" ? kCash : kBank;
            narration = "zarvel bill ";
            narration += billNo;
            if (!customer.empty()) (narration += " \xC2\xB7 ") += customer;
            if (!gstin.empty()) (narration += " \xC2\xB7 GSTIN ") += gstin;
            rawVoucher(out, rawText(st.st, 1), e, narration, billNo, party, "Sales");
        }
    }
    {
        RawStatement st(db, "SELECT id, created_at, return_no, bill_no, customer_name, total, refund_method, "
                            "tax_cgst, tax_sgst, round_off FROM returns "
                            "WHERE created_at >= ? AND created_at < ? AND status != 'void' ORDER BY created_at, id");
        st.text(1, kFrom);
        st.text(2, kTo);
        while (sqlite3_step(st.st) == SQLITE_ROW) {
            auto money = [&st](int col) { return rawR2(sqlite3_column_double(st.st, col)); };
            const double total = money(5);
            const double cgst = money(7), sgst = money(8), round = money(9);
            const std::string_view method = rawText(st.st, 6);
            const std::string_view returnNo = rawText(st.st, 2);
            const std::string_view billNo = rawText(st.st, 3);
            RawEntries e;
            // A return mirrors a sale: Sales and the taxes are debited and the refund ledger is
            // credited. For 118 with 9 + 9 of tax and no rounding, Sales gets 100 and the refund
            // -118.
            e.add(kSales, rawR2(total - cgst - sgst - round));
            e.add(kCgst, cgst);
            e.add(kSgst, sgst);
            e.add(kRound, round);
            // Cash unless the refund went by UPI or to the customer's khata, so an exchange is
            // booked to Cash.
            std::string_view refund = kCash;
            if (method == "upi") {
                refund = kBank;
            } else if (method == "khata") {
                const std::string_view customer = rawTrim(rawText(st.st, 4));
                refund = customer.empty() ? std::string_view(kDebtors) : customer;
            }
            e.add(refund, -total);
            narration = "zarvel return ";
            narration += returnNo;
            if (!billNo.empty()) (narration += " against bill ") += billNo;
            rawVoucher(out, rawText(st.st, 1), e, narration, returnNo, refund, "Credit Note");
        }
    }
    out += "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
    return out;
}

// A quoted CSV text; guarded texts that begin like a formula get a leading "'".
void rawQuoted(std::string& out, std::string_view s, bool guard) {
    out += '"';
    if (guard && !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r'))
        out += '\'';
    for (const char c : s) {
        // A quote inside the text is doubled, so it does not end the field.
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Returns fixed words without commas or quotes, which the caller writes bare. An unknown or NULL
// method reads as Cash.
std::string_view rawPaymentLabel(std::string_view method) {
    if (method == "upi") return "UPI";
    if (method == "card") return "Card";
    if (method == "credit") return "Khata";
    if (method == "mixed") return "Mixed";
    if (method == "other") return "Other";
    return "Cash";
}

std::string rawSalesCsv(sqlite3* db) {
    std::string out = "\xEF\xBB\xBF"
                      "Bill No,Date,Time,Customer,Phone,Items,Subtotal,Discount,CGST,SGST,Total,Paid,Balance,Payment,"
                      "Status\n";
    // Shared by both page queries, so the column numbers read below hold for either. Void bills
    // stay in this file, unlike in the Tally one; replaced bills are left out.
    const std::string columns = "SELECT bill_no, created_at, customer_name, customer_phone, items_count, subtotal, "
                                "discount, tax_cgst, tax_sgst, total, paid_amount, payment_method, status, id "
                                "FROM sales WHERE created_at >= ? AND created_at < ? AND replaced_by IS NULL";
    RawStatement first(db, columns + " ORDER BY created_at DESC, id DESC LIMIT ?");
    // Continues strictly after the last row instead of using an offset, so earlier pages are not
    // walked again. Comparing the pair matters: with created_at alone, a bill sharing its time
    // with the last row of a page would be skipped.
    RawStatement next(db, columns + " AND (created_at, id) < (?, ?) ORDER BY created_at DESC, id DESC LIMIT ?");
    std::string lastAt;
    sqlite3_int64 lastId = 0;
    for (bool more = true, firstPage = true; more; firstPage = false) {
        sqlite3_stmt* st = firstPage ? first.st : next.st;
        sqlite3_bind_text(st, 1, kFrom.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, kTo.c_str(), -1, SQLITE_STATIC);
        if (!firstPage) {
            // SQLite has to copy this text, because lastAt is overwritten in the row loop while
            // the statement is still running. kFrom and kTo never change, so they are bound
            // without a copy.
            sqlite3_bind_text(st, 3, lastAt.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 4, lastId);
        }
        // The limit is the third parameter on the first page and the fifth once the two cursor
        // values come before it.
        sqlite3_bind_int(st, firstPage ? 3 : 5, SalesReport::kCsvPage);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++rows;
            const std::string_view at = rawText(st, 1);
            rawQuoted(out, rawText(st, 0), true);
            out += ',';
            rawQuoted(out, at.substr(0, 10), false);
            out += ",\"";
            // The time is cut out by position, so created_at needs the full date and time; substr
            // throws on a text too short to reach the minutes.
            const int hour = std::atoi(std::string(at.substr(11, 2)).c_str());
            // Hours 0 and 12 both show as 12, and 13 shows as 1, so 21:52 becomes "9:52 PM".
            out += std::to_string(hour % 12 == 0 ? 12 : hour % 12);
            out += ':';
            out += at.substr(14, 2);
            out += hour < 12 ? " AM\"," : " PM\",";
            rawQuoted(out, rawText(st, 2), true);
            out += ',';
            rawQuoted(out, rawText(st, 3), true);
            out += ',';
            out += std::to_string(sqlite3_column_int64(st, 4));
            const double total = sqlite3_column_double(st, 9), paid = sqlite3_column_double(st, 10);
            // The order must match the header line. Balance is never below 0: a credit bill gives
            // 300 - 120 = 180.00, an overpaid one 0.00.
            for (const double v : {sqlite3_column_double(st, 5), sqlite3_column_double(st, 6),
                                   sqlite3_column_double(st, 7), sqlite3_column_double(st, 8), total, paid,
                                   std::max(total - paid, 0.0)}) {
                out += ',';
                rawAmount(out, v);
            }
            out += ',';
            out += rawPaymentLabel(rawText(st, 11));
            out += ',';
            out += rawText(st, 12);
            out += '\n';
            // Copied on each row, since the last one is not known in advance and the view ends at
            // the next step.
            lastAt.assign(at);
            lastId = sqlite3_column_int64(st, 13);
        }
        // The statement must be reset before the next page can bind new values to it.
        sqlite3_reset(st);
        // A short page is the last one. When the rows fill the pages exactly, one more query
        // returns nothing and ends the loop: 50,000 bills in pages of 5,000 take 11 queries.
        more = rows == SalesReport::kCsvPage;
    }
    return out;
}

// Times make() and the release of its result, since bytes is destroyed inside the loop. The size
// of the last result is reported as a counter.
template <class F>
void measure(benchmark::State& state, F&& make) {
    size_t size = 0;
    for (auto _ : state) {
        const auto bytes = make();
        size = size_t(bytes.size());
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(size);
}

QByteArray ourTally() { return TallyExport::file(*shop().ex, kApril.from, TallyLedgers{}, kApril.to); }
QByteArray ourCsv() { return SalesReport::csv(*shop().ex, kApril); }

void BM_TallyFileOfAMonth(benchmark::State& state) { measure(state, ourTally); }
void BM_RawTallyFileOfAMonth(benchmark::State& state) { measure(state, [] { return rawTallyFile(shop().ex->handle()); }); }
void BM_SalesCsvOfAMonth(benchmark::State& state) { measure(state, ourCsv); }
void BM_RawSalesCsvOfAMonth(benchmark::State& state) { measure(state, [] { return rawSalesCsv(shop().ex->handle()); }); }

// Both sides give the same bytes, or the comparison means nothing.
void requireSameBytes(const char* what, const QByteArray& ours, const std::string& raw) {
    if (std::string_view(ours.constData(), size_t(ours.size())) == raw) return;
    // Finds the first differing byte for the message; if one output is the start of the other,
    // this is the shorter length.
    size_t at = 0;
    while (at < raw.size() && at < size_t(ours.size()) && raw[at] == ours[qsizetype(at)]) ++at;
    throw std::runtime_error(std::string(what) + ": the raw baseline differs from ours at byte " + std::to_string(at) +
                             " (ours " + std::to_string(ours.size()) + " bytes, raw " + std::to_string(raw.size()) + ")");
}

// Fixtures and checks, before the first benchmark runs.
void prepare() {
    sqlite3* db = shop().ex->handle();  // generated before timing
    requireSameBytes("Tally file", ourTally(), rawTallyFile(db));
    requireSameBytes("Sales CSV", ourCsv(), rawSalesCsv(db));
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    // These names have to match the functions registered below, as the results are looked up by
    // name.
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_TallyFileOfAMonth", "BM_RawTallyFileOfAMonth"},
        {"BM_SalesCsvOfAMonth", "BM_RawSalesCsvOfAMonth"},
    };
    for (const auto& [ours, raw] : pairs) {
        double a = 0, b = 0;
        // ratio() fills a with our time and b with the raw one. The goal is judged on a alone, not
        // on the ratio.
        if (reporter.ratio(ours, raw, a, b))
            std::printf("%s of %d bills / raw: %.2f (%.0f ms vs %.0f ms); goal under 1 s on one core: %s\n", ours,
                        kBills, a / b, a, b, a < 1000 ? "met" : "MISSED");
    }
}


ZARVEL_BENCHMARK(tally_sales_csv, BM_TallyFileOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
ZARVEL_BENCHMARK(tally_sales_csv, BM_RawTallyFileOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
ZARVEL_BENCHMARK(tally_sales_csv, BM_SalesCsvOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(2.0);
ZARVEL_BENCHMARK(tally_sales_csv, BM_RawSalesCsvOfAMonth)->Unit(benchmark::kMillisecond)->MinTime(2.0);

ZARVEL_BENCH_PROGRAM(tally_sales_csv, {.before = prepare, .after = summary});

}  // namespace bench_tally_sales_csv
