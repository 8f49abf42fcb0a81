// Archiving two of three financial years of a shop of 200,000 bills of 3 lines (with khata,
// points, returns, purchases, supplier entries and expenses): ShopArchive::run on a fresh
// copy of the shop file, against the raw baseline running the same picks, uid lists,
// deletes by uid, brought-forward entries and meta write as plain SQL through SQLite's C API in one
// transaction on another fresh copy, with the connection settings the app uses. Prints
// seconds and rows deleted per second; goal: run under 5 s.
// Then "Save a copy" of a kept archive file of 256 MB: the storage screen's copy through the
// file saver (a piece at a time, synced and read back) against a raw read/write loop with an
// fsync, alternating, each in a child process for its peak memory (VmHWM); goal: no more
// than 32 MB above the raw copy's peak. The former way (the whole file read, then written)
// is printed beside them.

#include "bench_main.h"
#include "bench_platform.h"
#include "bench_shop.h"
#include "bench_wait.h"
#include "data/repositories/archive_repository.h"
#include "platform/file_saver.h"
#include "raw_sqlite.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace bench_shop_archive {

const int kArcBills = zarvel_bench::sized(200000, 3000);
constexpr int kArcLines = 3;
const int kArcCustomers = zarvel_bench::sized(2000, 50);
const int kArcSuppliers = zarvel_bench::sized(100, 10);
const int kArcPurchases = zarvel_bench::sized(3000, 100);
const int kArcExpenses = zarvel_bench::sized(1500, 60);
// The tables hold times as text of this fixed width, so comparing texts compares times. It has to
// name the same moment as the cutoff in BM_ArchiveRun, or the two sides would archive different
// rows.
const char* const kArcCutoff = "2025-04-01T00:00:00.000";

// Rows of the tables an archive deletes from, lines included.
const char* const kArcRowCount =
    "SELECT (SELECT COUNT(*) FROM sales) + (SELECT COUNT(*) FROM sale_items) + (SELECT COUNT(*) FROM returns) + "
    "(SELECT COUNT(*) FROM return_items) + (SELECT COUNT(*) FROM purchases) + (SELECT COUNT(*) FROM purchase_items) + "
    "(SELECT COUNT(*) FROM credit_entries) + (SELECT COUNT(*) FROM supplier_entries) + "
    "(SELECT COUNT(*) FROM loyalty_entries) + (SELECT COUNT(*) FROM expenses)";

// Days count from 1 April 2022 and seconds from 08:00: arcDay(365, 3661) is
// "2023-04-01T09:01:01.000". The seconds must stay under 57600 for the hour to remain below 24.
std::string arcDay(int day, int seconds) {
    const QDate d = QDate(2022, 4, 1).addDays(day);
    char at[64];
    std::snprintf(at, sizeof at, "%04d-%02d-%02dT%02d:%02d:%02d.000", d.year(), d.month(), d.day(), 8 + seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
    return at;
}

// Holds one generated shop as a template that the runs copy and do not touch, so both sides start
// from the same rows. BM_ArchiveRun leaves its count in rowsDeleted for the summary.
struct ArchiveBenchShop {
    QTemporaryDir dir;
    QString templatePath;
    qint64 rowsBefore = 0;
    qint64 rowsDeleted = 0;

    ArchiveBenchShop() {
        QElapsedTimer timer;
        timer.start();
        templatePath = QDir(dir.path()).filePath(QStringLiteral("template.db"));
        {
            // The connection closes at the end of this block. That has to come before the first
            // freshCopy, which copies the main file alone and would miss rows still waiting in a
            // -wal file.
            auto ex = AppDatabase::openFile(templatePath);
            sqlite3* db = ex->handle();
            beginBulkLoad(db);
            generate(db);
            endBulkLoadAsShop(db);
            rowsBefore = ex->scalar(QString::fromLatin1(kArcRowCount)).toInt();
        }
        std::printf("generated %d bills of %d lines over three financial years in %.1f s\n", kArcBills, kArcLines,
                    timer.elapsed() / 1000.0);
    }

    // Fills the shop so that each rule of the picks has rows on both sides: bills paid and owing,
    // void ones, khata settled and part settled, and returns that fall after the cutoff though
    // their bill does not. Parents go in before their lines, because the lines need the new row's
    // id.
    static void generate(sqlite3* db) {
        RawStatement customer(db, "INSERT INTO customers (name, phone, created_at) VALUES (?, ?, '2022-04-01T08:00:00.000')");
        for (int c = 1; c <= kArcCustomers; ++c) {
            customer.text(1, "Customer " + std::to_string(c));
            customer.text(2, std::to_string(9847000000LL + c));
            customer.insert();
        }
        RawStatement supplier(db, "INSERT INTO suppliers (name, created_at) VALUES (?, '2022-04-01T08:00:00.000')");
        for (int s = 1; s <= kArcSuppliers; ++s) {
            supplier.text(1, "Supplier " + std::to_string(s));
            supplier.insert();
        }
        RawStatement bill(db, "INSERT INTO sales (bill_no, created_at, customer_id, customer_name, subtotal, total, "
                              "paid_amount, payment_method, status, items_count, device_id) "
                              "VALUES (?, ?, ?, ?, 360, 360, ?, ?, ?, 3, 'dev-1')");
        RawStatement line(db, "INSERT INTO sale_items (sale_id, name, unit_price, qty, gst_rate, line_total) "
                              "VALUES (?, ?, 120, 1, 5, 120)");
        RawStatement entry(db, "INSERT INTO credit_entries (customer_id, sale_id, type, amount, note, created_at) "
                               "VALUES (?, ?, ?, ?, 'Bill', ?)");
        RawStatement points(db, "INSERT INTO loyalty_entries (customer_id, sale_id, kind, points, created_at) "
                                "VALUES (?, ?, 'earn', 3.6, ?)");
        RawStatement ret(db, "INSERT INTO returns (return_no, sale_id, bill_no, created_at, total) VALUES (?, ?, ?, ?, 120)");
        RawStatement retLine(db, "INSERT INTO return_items (return_id, name, unit_price, qty, line_total) "
                                 "VALUES (?, 'Item', 120, 1, 120)");
        for (int n = 1; n <= kArcBills; ++n) {
            // Spread over 1 April 2022 to 31 March 2025 ... 2023 to 2026: three years.
            const int day = 365 + int(qint64(n) * 1095 / kArcBills);
            // The last bill would land on day 1460, so the day is capped at 1459, 30 March 2026.
            // Day 1096 is the cutoff, 1 April 2025: of 200,000 bills the first 133,515 fall before
            // it, about two thirds.
            const std::string at = arcDay(std::min(day, 365 + 1094), n % 36000);
            const bool withCustomer = n % 10 == 0;
            // Customers take turns, one bill in ten: bill 10 goes to customer 2, and bill 20,000
            // wraps round to customer 1. Since khata bills are multiples of 50, they gather on one
            // customer in five.
            const qint64 customerId = 1 + (n / 10) % kArcCustomers;
            const bool owed = n % 1000 == 0;    // still owed: stays
            const bool onCredit = n % 50 == 0;  // on khata, collected later
            bill.text(1, "INV-" + std::to_string(n));
            bill.text(2, at);
            if (withCustomer) {
                sqlite3_bind_int64(bill.st, 3, customerId);
                bill.text(4, "Customer " + std::to_string(customerId));
            }
            // An owed bill has nothing paid of its 360, and unless it is void this due is what
            // keeps it out of the archive. A khata bill collected later is stored as fully paid.
            sqlite3_bind_double(bill.st, 5, owed ? 0.0 : 360.0);
            bill.text(6, onCredit ? "credit" : "cash");
            // Void bills count as owing nothing, so an old one is archived even when its paid
            // amount is 0.
            bill.text(7, n % 97 == 0 ? "void" : "completed");
            bill.insert();
            // Read before the lines go in, since their inserts change the last row id.
            const qint64 saleId = sqlite3_last_insert_rowid(db);
            for (int l = 0; l < kArcLines; ++l) {
                sqlite3_bind_int64(line.st, 1, saleId);
                line.text(2, "Item " + std::to_string((n * 7 + l) % 5000));
                line.insert();
            }
            if (withCustomer) {
                sqlite3_bind_int64(points.st, 1, customerId);
                sqlite3_bind_int64(points.st, 2, saleId);
                points.text(3, at);
                points.insert();
            }
            // A multiple of 1000 is also one of 50, so an owed bill gets its credit entry here but
            // no payment below.
            if (withCustomer && (onCredit || owed)) {
                sqlite3_bind_int64(entry.st, 1, customerId);
                sqlite3_bind_int64(entry.st, 2, saleId);
                entry.text(3, "credit");
                sqlite3_bind_double(entry.st, 4, 360);
                entry.text(5, at);
                entry.insert();
                if (!owed) {
                    // The payment names the customer and binds no sale, so it is picked by its
                    // date alone and not by what happens to the bill. Bills that divide by 300
                    // bring in 200 of 360, which leaves 160 for the brought-forward entry to
                    // carry.
                    sqlite3_bind_int64(entry.st, 1, customerId);
                    entry.text(3, "payment");
                    sqlite3_bind_double(entry.st, 4, n % 300 == 0 ? 200 : 360);
                    entry.text(5, at);
                    entry.insert();
                }
            }
            // The return comes a day after its bill, so one can straddle the cutoff. Bill 133,500
            // of 200,000 falls on day 1095, 31 March 2025, and its return on 1 April; the picks
            // must then keep both.
            if (n % 500 == 0) {
                ret.text(1, "RET-" + std::to_string(n));
                sqlite3_bind_int64(ret.st, 2, saleId);
                ret.text(3, "INV-" + std::to_string(n));
                ret.text(4, arcDay(day + 1, 100));
                ret.insert();
                sqlite3_bind_int64(retLine.st, 1, sqlite3_last_insert_rowid(db));
                retLine.insert();
            }
        }
        RawStatement purchase(db, "INSERT INTO purchases (supplier_id, supplier_name, bill_no, bill_date, created_at, "
                                  "total, paid_amount, status, items_count) VALUES (?, 'S', ?, ?, ?, 5000, ?, 'completed', 2)");
        RawStatement pline(db, "INSERT INTO purchase_items (purchase_id, name, qty, cost, line_total) "
                               "VALUES (?, 'Stock', 10, 250, 2500)");
        RawStatement supe(db, "INSERT INTO supplier_entries (supplier_id, purchase_id, type, amount, created_at) "
                              "VALUES (?, ?, ?, ?, ?)");
        for (int p = 1; p <= kArcPurchases; ++p) {
            // Purchases spread over the same three years as the bills. The 1 taken off puts the
            // last on day 365 + 1095 - 1 = 1459, with no cap needed.
            const std::string at = arcDay(365 + p * 1095 / kArcPurchases - 1, p % 30000);
            const qint64 supplierId = 1 + p % kArcSuppliers;
            // One purchase in twenty has 2000 of its 5000 unpaid, so it stays whatever its date.
            const double paid = p % 20 == 0 ? 3000 : 5000;
            sqlite3_bind_int64(purchase.st, 1, supplierId);
            purchase.text(2, "P-" + std::to_string(p));
            purchase.text(3, at.substr(0, 10));
            purchase.text(4, at);
            sqlite3_bind_double(purchase.st, 5, paid);
            purchase.insert();
            const qint64 purchaseId = sqlite3_last_insert_rowid(db);
            for (int l = 0; l < 2; ++l) {
                sqlite3_bind_int64(pline.st, 1, purchaseId);
                pline.insert();
            }
            // Both entries name the purchase, so they stay or go with it. For a part-paid one they
            // net to the 2000 still due.
            for (const auto& [type, amount] : {std::pair<const char*, double>{"purchase", 5000}, {"payment", paid}}) {
                sqlite3_bind_int64(supe.st, 1, supplierId);
                sqlite3_bind_int64(supe.st, 2, purchaseId);
                supe.text(3, type);
                sqlite3_bind_double(supe.st, 4, amount);
                supe.text(5, at);
                supe.insert();
            }
        }
        RawStatement expense(db, "INSERT INTO expenses (spent_on, category, amount, created_at) VALUES (?, 'Rent', 900, ?)");
        for (int e = 1; e <= kArcExpenses; ++e) {
            const std::string at = arcDay(365 + e * 1095 / kArcExpenses - 1, 500);
            expense.text(1, at.substr(0, 10));
            expense.text(2, at);
            expense.insert();
        }
    }

    // A fresh copy of the shop file to archive.
    QString freshCopy() const {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("work.db"));
        // QFile::copy does not write over a file, so the last run's copy goes first. Its side
        // files must go too: SQLite could take a leftover -wal or -journal for part of the new
        // file.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(path + QLatin1String(suffix));
        if (!QFile::copy(templatePath, path)) throw std::runtime_error("could not copy the shop file");
        return path;
    }
};

ArchiveBenchShop& archiveShop() {
    static ArchiveBenchShop s;
    return s;
}

// Each iteration needs an unarchived shop, since a second run on the same file would find its old
// rows gone. Copying, opening, counting and closing are kept off the clock.
void BM_ArchiveRun(benchmark::State& state) {
    ArchiveBenchShop& shop = archiveShop();
    const QDateTime cutoff = QDateTime(QDate(2025, 4, 1), QTime(0, 0));
    for (auto _ : state) {
        state.PauseTiming();
        auto ex = AppDatabase::openFile(shop.freshCopy());
        state.ResumeTiming();
        ShopArchive::run(*ex, cutoff);
        state.PauseTiming();
        // This is a net figure: brought-forward entries land in tables that are counted, so they
        // offset some of the rows deleted.
        shop.rowsDeleted = shop.rowsBefore - ex->scalar(QString::fromLatin1(kArcRowCount)).toInt();
        ex.reset();
        state.ResumeTiming();
    }
}

// The same work in plain SQL.
const char* const kRawPick =
    "CREATE TEMP TABLE arc_sales (id INTEGER PRIMARY KEY, uid TEXT);"
    "INSERT INTO arc_sales SELECT id, uid FROM sales s WHERE created_at < :c AND NOT (status != 'void' AND "
    "total - paid_amount - 0.009 > 1e-9) AND id NOT IN (SELECT sale_id FROM returns WHERE created_at >= :c AND "
    "sale_id IS NOT NULL) AND id NOT IN (SELECT exchange_sale_id FROM returns WHERE created_at >= :c AND "
    "exchange_sale_id IS NOT NULL);"
    "CREATE INDEX temp.arc_sales_uid ON arc_sales(uid);"
    "DELETE FROM arc_sales WHERE id IN (SELECT a.id FROM arc_sales a JOIN sales s ON s.id = a.id WHERE s.replaced_by "
    "IS NOT NULL AND NOT EXISTS (SELECT 1 FROM arc_sales b WHERE b.uid = s.replaced_by));"
    "CREATE TEMP TABLE arc_purchases AS SELECT id FROM purchases WHERE created_at < :c AND NOT (status != 'void' AND "
    "total - paid_amount - 0.009 > 1e-9) AND id NOT IN (SELECT purchase_id FROM purchase_returns WHERE created_at >= "
    ":c AND purchase_id IS NOT NULL);"
    "CREATE TEMP TABLE arc_returns AS SELECT id FROM returns WHERE created_at < :c AND (sale_id IS NULL OR sale_id IN "
    "(SELECT id FROM arc_sales)) AND (exchange_sale_id IS NULL OR exchange_sale_id IN (SELECT id FROM arc_sales));"
    "CREATE TEMP TABLE arc_preturns AS SELECT id FROM purchase_returns WHERE created_at < :c AND (purchase_id IS NULL "
    "OR purchase_id IN arc_purchases);"
    "CREATE TEMP TABLE arc_credit AS SELECT id FROM credit_entries WHERE created_at < :c AND (sale_id IS NULL OR "
    "sale_id IN (SELECT id FROM arc_sales));"
    "CREATE TEMP TABLE arc_supe AS SELECT id FROM supplier_entries WHERE created_at < :c AND (purchase_id IS NULL OR "
    "purchase_id IN arc_purchases);"
    "CREATE TEMP TABLE arc_loyalty AS SELECT id FROM loyalty_entries WHERE created_at < :c AND (sale_id IS NULL OR "
    "sale_id IN (SELECT id FROM arc_sales));";

// Runs a script one statement at a time, with tail moving to the next. The cutoff is bound where a
// statement names :c. One step completes a statement that returns no rows, which is the kind these
// scripts hold.
void rawScript(sqlite3* db, const std::string& script, const std::string& cutoff) {
    const char* tail = script.c_str();
    while (*tail) {
        sqlite3_stmt* st = nullptr;
        rawCheck(sqlite3_prepare_v2(db, tail, -1, &st, &tail), db);
        // What is left was blank or a comment, which SQLite prepares as no statement at all.
        if (!st) break;
        const int c = sqlite3_bind_parameter_index(st, ":c");
        if (c > 0) sqlite3_bind_text(st, c, cutoff.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(st);
        // Finalized before the check, so that a failed statement is not left open on the
        // connection.
        sqlite3_finalize(st);
        rawCheck(rc, db);
    }
}

// The texts of one column of a query's rows.
std::vector<std::string> rawTexts(sqlite3* db, const std::string& sql, const std::string& c) {
    // The column must not be NULL, because the text pointer goes straight into a string.
    RawStatement q(db, sql);
    const int at = sqlite3_bind_parameter_index(q.st, ":c");
    if (at > 0) q.text(at, c);
    std::vector<std::string> out;
    while (sqlite3_step(q.st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
    return out;
}

// A JSON list of uids (hex, nothing to escape).
std::string rawList(const std::vector<std::string>& uids) {
    // A size above 1 means an element is already in, so a comma is due: "a1" and "b2" give
    // ["a1","b2"], and no uids give [].
    std::string out = "[";
    for (const std::string& u : uids) out += (out.size() > 1 ? ",\"" : "\"") + u + "\"";
    return out + "]";
}

// The whole list travels as one bound text that json_each unfolds, so one statement serves any
// number of uids without nearing SQLite's limit on parameters.
void rawDeleteListed(sqlite3* db, const char* table, const std::vector<std::string>& uids) {
    if (uids.empty()) return;
    RawStatement del(db, std::string("DELETE FROM ") + table + " WHERE uid IN (SELECT value FROM json_each(?))");
    del.text(1, rawList(uids));
    del.run();
}

// The picks as uid lists and entries with their party and amount, then the deletes by
// uid and the brought-forward entries written party by party, as ours does.
void rawArchive(sqlite3* db, const std::string& c) {
    // Takes the write lock before the picks read anything, so no other connection can write
    // between picking and deleting. The COMMIT stands with the meta write at the end, so the
    // deletes, new entries and cutoff appear together or not at all.
    rawScript(db, "BEGIN IMMEDIATE", c);
    // Bills are picked first because returns, khata and points are tested against arc_sales. A
    // bill stays if it is not void and owes more than about 0.009, if a return from the cutoff on
    // names it, or if the bill that replaced it stays. Later tables keep what is tied to a kept
    // document, so no entry loses its bill.
    rawScript(db, kRawPick, c);
    // The digits are those of the cutoff time, so this must change with it. Joined to a party's
    // uid it gives that party one fixed entry uid for each cutoff, which the INSERT OR REPLACE
    // below relies on.
    const std::string prefix = "bf20250401000000000";
    // Gathered before any delete, while the temp tables still exist. The order matches
    // documentTables, and returns come ahead of the sales and purchases they refer to.
    const std::vector<std::string> documents[] = {
        rawTexts(db, "SELECT r.uid FROM arc_returns a JOIN returns r ON r.id = a.id ORDER BY r.id", c),
        rawTexts(db, "SELECT r.uid FROM arc_preturns a JOIN purchase_returns r ON r.id = a.id ORDER BY r.id", c),
        rawTexts(db, "SELECT uid FROM arc_sales ORDER BY id", c),
        rawTexts(db, "SELECT p.uid FROM arc_purchases a JOIN purchases p ON p.id = a.id ORDER BY p.id", c),
        rawTexts(db, "SELECT uid FROM expenses WHERE created_at < :c ORDER BY id", c),
    };
    const char* documentTables[] = {"returns", "purchase_returns", "sales", "purchases", "expenses"};
    // The write statements of the three ledgers take their six values in the same order (uid,
    // party, kind, amount, note, time), which lets one loop serve them.
    struct Ledger {
        const char *table, *parties, *picked, *current, *write;
    };
    // Amounts come out signed: what raises a balance is positive, a payment negative, and points
    // of a void bill count as 0. Each picked query leaves out the party's own brought-forward
    // entry for this cutoff. That one is not deleted; its amount is read by the current query and
    // added in.
    const Ledger ledgers[] = {
        {"credit_entries", "customers",
         "SELECT e.uid, p.uid, CASE WHEN type = 'credit' THEN amount ELSE -amount END FROM arc_credit a JOIN "
         "credit_entries e ON e.id = a.id JOIN customers p ON p.id = e.customer_id WHERE e.uid IS NOT ? || p.uid "
         "ORDER BY e.id",
         "SELECT CASE WHEN type = 'credit' THEN amount ELSE -amount END FROM credit_entries WHERE uid = ?",
         "INSERT OR REPLACE INTO credit_entries (uid, customer_id, type, amount, note, created_at) VALUES (?, ?, ?, ?, ?, ?)"},
        {"supplier_entries", "suppliers",
         "SELECT e.uid, p.uid, CASE WHEN type = 'purchase' THEN amount ELSE -amount END FROM arc_supe a JOIN "
         "supplier_entries e ON e.id = a.id JOIN suppliers p ON p.id = e.supplier_id WHERE e.uid IS NOT ? || p.uid "
         "ORDER BY e.id",
         "SELECT CASE WHEN type = 'purchase' THEN amount ELSE -amount END FROM supplier_entries WHERE uid = ?",
         "INSERT OR REPLACE INTO supplier_entries (uid, supplier_id, type, amount, note, created_at) VALUES (?, ?, ?, ?, ?, ?)"},
        {"loyalty_entries", "customers",
         "SELECT e.uid, p.uid, CASE WHEN s.status = 'void' THEN 0 ELSE e.points END FROM arc_loyalty a JOIN "
         "loyalty_entries e ON e.id = a.id JOIN customers p ON p.id = e.customer_id LEFT JOIN sales s ON "
         "s.id = e.sale_id WHERE e.uid IS NOT ? || p.uid ORDER BY e.id",
         "SELECT points FROM loyalty_entries WHERE uid = ?",
         "INSERT OR REPLACE INTO loyalty_entries (uid, customer_id, kind, points, note, created_at) VALUES (?, ?, ?, ?, ?, ?)"},
    };
    struct Entry {
        std::string uid, party;
        double amount;
    };
    // Read into memory in full, because the temp tables behind these queries are dropped before
    // the ledgers are changed.
    std::vector<Entry> picked[3];
    for (int l = 0; l < 3; ++l) {
        RawStatement q(db, ledgers[l].picked);
        q.text(1, prefix);
        while (sqlite3_step(q.st) == SQLITE_ROW)
            picked[l].push_back({reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)),
                                 reinterpret_cast<const char*>(sqlite3_column_text(q.st, 1)),
                                 sqlite3_column_double(q.st, 2)});
    }
    rawScript(db,
              "DROP TABLE temp.arc_sales; DROP TABLE temp.arc_purchases; DROP TABLE temp.arc_returns; DROP TABLE "
              "temp.arc_preturns; DROP TABLE temp.arc_credit; DROP TABLE temp.arc_supe; DROP TABLE temp.arc_loyalty;",
              c);

    // The first kind is for a balance above 0, the second for one below. Points have one kind both
    // ways, so their sign stays in the number.
    const char* kinds[3][2] = {{"credit", "payment"}, {"purchase", "payment"}, {"adjust", "adjust"}};
    for (int l = 0; l < 3; ++l) {
        std::vector<std::string> parties, gone;
        std::unordered_map<std::string, double> added;
        // Sums the entries by party. emplace succeeds at a party's first entry, so parties keeps
        // the order of first appearance, which the map would not. Each uid goes on the delete
        // list, even where the party's sum comes to 0.
        for (const Entry& e : picked[l]) {
            gone.push_back(e.uid);
            if (added.emplace(e.party, 0.0).second) parties.push_back(e.party);
            added[e.party] += e.amount;
        }
        rawDeleteListed(db, ledgers[l].table, gone);
        RawStatement party(db, std::string("SELECT id FROM ") + ledgers[l].parties + " WHERE uid = ?");
        RawStatement current(db, ledgers[l].current);
        RawStatement write(db, ledgers[l].write);
        for (const std::string& p : parties) {
            party.text(1, p);
            // A party without a row has nobody to carry a balance for. The statement is cleared on
            // this path too, so that it can be bound again for the next party.
            if (sqlite3_step(party.st) != SQLITE_ROW) {
                party.clear();
                continue;
            }
            const qint64 owner = sqlite3_column_int64(party.st, 0);
            party.clear();
            const std::string own = prefix + p;
            current.text(1, own);
            // A customer with 360 on credit and 200 paid has 160 here, written as a "credit" of
            // 160. Had an entry with this uid been there already, its amount would be added and
            // the row replaced by the sum.
            const double balance = added[p] + (sqlite3_step(current.st) == SQLITE_ROW ? sqlite3_column_double(current.st, 0) : 0);
            current.clear();
            // Less than 0.005 either way counts as settled and leaves no entry. Written as a
            // negation, the test also passes over a balance that is not a number.
            if (!(std::fabs(balance) >= 0.005)) continue;
            write.text(1, own);
            sqlite3_bind_int64(write.st, 2, owner);
            write.text(3, kinds[l][balance > 0 ? 0 : 1]);
            // Money is stored without a sign because the kind gives the direction; points keep
            // theirs.
            sqlite3_bind_double(write.st, 4, l == 2 ? balance : std::fabs(balance));
            write.text(5, "Brought forward from before 2025-04-01");
            // One second before the cutoff, so the entry sorts ahead of what is kept and a later
            // archive will pick it up with the other old entries.
            write.text(6, "2025-03-31T23:59:59.000");
            write.insert();
        }
    }
    // The documents go after the ledgers, so entries that point at a bill or purchase are already
    // gone when it is deleted.
    for (int i = 0; i < 5; ++i) rawDeleteListed(db, documentTables[i], documents[i]);
    rawScript(db, "INSERT OR REPLACE INTO meta (key, value) VALUES ('archived_before', :c); COMMIT", c);
}

void BM_ArchiveRaw(benchmark::State& state) {
    ArchiveBenchShop& shop = archiveShop();
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray path = shop.freshCopy().toUtf8();
        sqlite3* db = nullptr;
        rawCheck(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), db);
        useShopPageCache(db);
        // Set outside the timed part but needed for a fair ratio: FULL makes the commit wait for
        // the disk, and recursive triggers let INSERT OR REPLACE fire delete triggers for a row it
        // replaces.
        rawCheck(sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; "
                                  "PRAGMA synchronous = FULL; PRAGMA recursive_triggers = ON;",
                              nullptr, nullptr, nullptr),
                 db);
        state.ResumeTiming();
        rawArchive(db, kArcCutoff);
        state.PauseTiming();
        // Closing the last connection makes SQLite fold the WAL back into the file. Our side
        // closes off the clock as well.
        sqlite3_close_v2(db);
        state.ResumeTiming();
    }
}

// The archive copy runs in a child process of its own (this binary with kCopyFlag), so that
// each run's peak memory is its own: "<ms> <peak KiB>" on its standard output.
constexpr const char* kCopyFlag = "--archive-copy";
// Megabytes turned into bytes by the shift: 256 << 20 is 268,435,456.
const qint64 kCopyBytes = qint64(zarvel_bench::sized(256, 4)) << 20;

// The raw side: read and write 256 KB at a time, then fsync, as a plain program copies.
void rawCopy(const QString& from, const QString& to) {
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0) throw std::runtime_error("the raw copy could not open its files");
    std::vector<char> buffer(256 * 1024);
    // A read of 0 bytes is the end of the file. write may take less than it is given, so the inner
    // loop goes on from done until the piece is out.
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;)
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w <= 0) throw std::runtime_error("the raw copy could not write");
            done += w;
        }
    // Without this the raw time would leave out the wait for the disk that the synced copy pays
    // for.
    if (::fsync(out) != 0) throw std::runtime_error("the raw copy could not sync");
    ::close(in);
    ::close(out);
}

// Expects the flag, the side, the source and the target in argv[1] to argv[4]. Qt is told of one
// argument, so it does not try to read the others as its own.
int copyChild(char** argv) {
    int argc = 1;
    QCoreApplication app(argc, argv);
    const std::string side = argv[2];
    const QString from = QString::fromLocal8Bit(argv[3]), to = QString::fromLocal8Bit(argv[4]);
    QElapsedTimer timer;
    timer.start();
    if (side == "ours") {
        FileSaver::copy(from, to);
    } else if (side == "whole") {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("the archive could not be read");
        FileSaver::write(to, in.readAll());
    } else {
        // Any side but "ours" and "whole" ends up here.
        rawCopy(from, to);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The peak covers the whole process, Qt's start included. As the sides share that part, the
    // difference between them is the copying.
    std::printf("%.0f %ld\n", ms, benchPeakKib());
    return 0;
}

// One copy in a child process: milliseconds and peak MB.
std::pair<double, double> copyRun(const char* side, const QString& from, const QString& to) {
    // Removed so that each run makes its target anew and does not write over the last one.
    QFile::remove(to);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kCopyFlag), QString::fromLatin1(side), from, to});
    benchAwaitChild(child, "copy child");
    const QStringList out = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
    // A missing field reads as an empty text and so as 0. The peak arrives in KiB and leaves in
    // MB.
    return {out.value(0).toDouble(), out.value(1).toDouble() / 1024.0};
}

// "Save a copy" of a kept archive file against the raw copy, alternating, each in its own
// process; the former whole read once beside them.
void copySummary() {
    QTemporaryDir dir;
    const QString from = QDir(dir.path()).filePath(QStringLiteral("zarvel-archive-shop-before-2025-04-01.zip"));
    const QString to = QDir(dir.path()).filePath(QStringLiteral("saved.zip"));
    {
        // Bytes that do not repeat in any page, as a ZIP's do not.
        QFile out(from);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("the archive file could not be made");
        QByteArray piece(1 << 20, Qt::Uninitialized);
        // A fixed start gives the same file on each run. It must not be 0, since the shifts and
        // XORs would then give 0 for ever. x carries on from piece to piece, so the pieces differ.
        quint64 x = 88172645463325252ULL;
        for (qint64 written = 0; written < kCopyBytes; written += piece.size()) {
            for (qsizetype i = 0; i + 8 <= piece.size(); i += 8) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                std::memcpy(piece.data() + i, &x, 8);
            }
            if (out.write(piece) != piece.size()) throw std::runtime_error("the archive file could not be made");
        }
    }
    // Times are summed up by their median, which one slow run cannot shift, but memory by its
    // highest value, since the goal is a limit on the peak.
    std::vector<double> ours, raw, oursMb, rawMb;
    for (int i = 0; i < 3; ++i) {
        const auto [a, am] = copyRun("ours", from, to);
        const auto [b, bm] = copyRun("raw", from, to);
        ours.push_back(a), oursMb.push_back(am), raw.push_back(b), rawMb.push_back(bm);
    }
    const auto [w, wm] = copyRun("whole", from, to);
    const auto median = [](std::vector<double> v) {
        // Works on its own copy, so the caller's order stays. Of three values it takes the middle
        // one; the list must not be empty.
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // The goal compares worst with worst: with a raw peak of 40 MB, ours may reach 72.
    const double m = *std::max_element(oursMb.begin(), oursMb.end()), rm = *std::max_element(rawMb.begin(), rawMb.end());
    std::printf("archive file of %.0f MB saved as a copy (pieces, sync, read back): %.0f ms, peak %.0f MB; raw read/write + "
                "fsync %.0f ms, peak %.0f MB; goal peak within 32 MB of the raw copy's: %s; the whole file read, then "
                "written: %.0f ms, peak %.0f MB\n",
                double(kCopyBytes) / (1 << 20), median(ours), m, median(raw), rm, m <= rm + 32 ? "met" : "MISSED", w, wm);
}

// The summary lines.
void summary(const RatioReporter& reporter) {
    double ours = 0, raw = 0;
    // The archive line is printed when the reporter has the pair of times, which are in
    // milliseconds. The copy comparison below runs either way.
    if (reporter.ratio("BM_ArchiveRun", "BM_ArchiveRaw", ours, raw)) {
        const double deleted = double(archiveShop().rowsDeleted);
        std::printf("archive of two of three years of %d bills of %d lines: %.2f s, %.0f rows deleted (%.0f rows/s); "
                    "raw SQL %.2f s, ratio %.2f; goal under 5 s: %s\n",
                    kArcBills, kArcLines, ours / 1000, deleted, deleted / (ours / 1000), raw / 1000, ours / raw,
                    ours < 5000 ? "met" : "MISSED");
    }
    copySummary();
}


// One iteration per repetition, because each needs its own copy of the shop and runs long enough
// to time alone.
ZARVEL_BENCHMARK(shop_archive, BM_ArchiveRun)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
ZARVEL_BENCHMARK(shop_archive, BM_ArchiveRaw)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The shop is built up front, so generating it does not fall into the first timed run. The flag
// leads a child process to copyChild, which is how copyRun reaches it.
ZARVEL_BENCH_PROGRAM(shop_archive, {.interleaved = true,
                                    .before = [] { archiveShop(); },
                                    .after = summary,
                                    .flag = kCopyFlag,
                                    .command = [](int, char** argv) { return copyChild(argv); }});

}  // namespace bench_shop_archive
