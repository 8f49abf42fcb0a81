/*
 * Checks the customer list, its dues filter, its paging and the outstanding total against plain
 * grouped SQL over credit_entries. seedShop fills a temporary shop from a fixed random seed, then
 * edits it both through the repositories and with raw SQL, so the kept sums have to follow either
 * route. The tests compare results exactly, reopen a database whose kept sums were dropped, and
 * read query plans to see which indexes are used. The shop must be seeded before a reference is
 * read, since the references are computed from the live tables.
 */
#include "data/db/schema.h"
#include "data/db/text_search.h"
#include "data/repositories/customer_repository.h"
#include "data/repositories/sales_repository.h"
#include "shop_seed.h"
#include "support/temp_shop.h"
#include "utils/iso_time.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <random>

using namespace ShopSeed;

// GoogleTest finds this printer by argument type, so it stays outside the unnamed namespace below.
// Seventeen significant digits are enough to tell any two doubles apart, so a mismatch in the last
// bit shows up in the failure text.
void PrintTo(const CustomerWithBalance& c, std::ostream* os) {
    *os << "{#" << c.customer.id.value_or(0) << ' ' << c.customer.name.toStdString() << ", balance "
        << std::setprecision(17) << c.balance << ", last "
        << (c.lastActivity ? isoString(*c.lastActivity).toStdString() : std::string("none")) << '}';
}

namespace {

// The customer list as one grouped query over the entries computes it: the reference
// that the kept sums must equal to the last bit.
QList<CustomerWithBalance> referenceList(Executor& ex, bool duesOnly, const QString& search) {
    // The LEFT JOIN keeps customers without entries, and COALESCE turns their missing sum into 0.
    // Any type other than 'credit' is subtracted: a credit of 500 and a return of 50 give 450. The
    // query ignores the deleted column, so it fits only a shop without tombstones; seedShop never
    // starts sync.
    QString sql = QStringLiteral(
        "SELECT c.*, COALESCE(SUM(CASE WHEN e.type = 'credit' THEN e.amount ELSE -e.amount END), 0) AS balance, "
        "MAX(e.created_at) AS last_activity FROM customers c LEFT JOIN credit_entries e ON e.customer_id = c.id");
    SqlArgs args;
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        QString pattern = text;
        // The backslash has to be doubled first; done last, it would also double the ones just
        // added before % and _. A search for "100%" becomes "100\%", which matches a real percent
        // sign.
        pattern.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
        sql += " WHERE c.name LIKE ? ESCAPE '\\' OR c.phone LIKE ? ESCAPE '\\'";
        args << "%" + pattern + "%" << "%" + pattern + "%";
    }
    sql += " GROUP BY c.id";
    // The id as last sort key makes the order total. Without it customers with the same name, or
    // names differing only in case, could come out in either order and the exact list comparison
    // would be unstable.
    sql += duesOnly ? " HAVING balance > 0.009 ORDER BY balance DESC, c.name COLLATE NOCASE, c.id"
                    : " ORDER BY c.name COLLATE NOCASE, c.id";
    QList<CustomerWithBalance> out;
    for (const Row& row : ex.query(sql, args)) out.append(CustomerWithBalance::fromMap(row));
    return out;
}

// Sums per customer first and keeps only positive results, so one customer's advance never lowers
// what others owe: balances of 250 and -100 give 250, not 150.
double referenceOutstanding(Executor& ex) {
    return ex
        .scalar("SELECT COALESCE(SUM(b), 0) FROM (SELECT SUM(CASE WHEN type = 'credit' THEN amount ELSE -amount END) "
                "AS b FROM credit_entries GROUP BY customer_id) WHERE b > 0")
        .toReal();
}

// Joins the steps of SQLite's plan into one line for substring checks. EXPLAIN QUERY PLAN only
// describes the statement, so the query itself is not run.
QString plan(Executor& ex, const QString& sql, const SqlArgs& args) {
    QStringList lines;
    for (const Row& row : ex.query("EXPLAIN QUERY PLAN " + sql, args)) lines << row["detail"].toText();
    return lines.join(" | ");
}

// Days stop at 28 so that every month gets a valid date. Draws leaving remainders 2, 6, 9 and 5
// give 2025-03-07T09:05:00.000.
QString isoAt(std::mt19937& rng) {
    return QStringLiteral("2025-%1-%2T%3:%4:00.000")
        .arg(1 + rng() % 12, 2, 10, QChar('0'))
        .arg(1 + rng() % 28, 2, 10, QChar('0'))
        .arg(rng() % 24, 2, 10, QChar('0'))
        .arg(rng() % 60, 2, 10, QChar('0'));
}

// A shop whose khata was written every way the app and other writers write it: new
// entries, entries dated earlier than the newest, entries of equal times, awkward
// amounts, cancelled bills, edited and moved entries, deleted customers.
void seedShop(Executor& db) {
    db.transaction([](Executor& ex) {
    // The fixed seed gives the same shop on every run. Each draw moves the generator on, so
    // adding, removing or reordering one changes all data made after it.
    std::mt19937 rng(12);
    const QStringList first = {"anil", "Anil", "Bala", "bala", "Chitra", "Dev", "esha", "Fathima", "Ravi", "100% Fresh",
                               "Asha_98", "Zed", "\u00c9va", "\u00e9va"};
    QList<qint64> customers;
    for (int i = 0; i < 240; ++i) {
        // Every third customer gets a bare name and the others a number below 17, so names repeat,
        // some differing only in case, and the tie-breaking order is exercised. Phones run from
        // 9800000000 to 9999999998, so a search for "98" finds many.
        const QString name = first[int(rng() % first.size())] + (i % 3 ? QStringLiteral(" %1").arg(i % 17) : QString());
        customers << customer(ex, name, QString::number(9800000000LL + rng() % 199999999));
    }
    // Most of these have no exact binary form and their sizes lie far apart, so a sum kept by a
    // different calculation could drift in its last bits. With 0.005 and 1e-9, balances can also
    // be positive yet below the 0.009 dues limit.
    const double amounts[] = {0.1, 0.2, 0.3, 99.99, 1234.56, 0.005, 500, 33.33, 1e-9, 0.07};
    const char* types[] = {"credit", "credit", "payment", "return"};
    QList<qint64> entries;
    for (int i = 0; i < 1500; ++i) {
        CreditEntry e;
        e.customerId = customers[int(rng() % 180)];  // the last 60 customers keep no khata
        e.type = QString::fromLatin1(types[rng() % 4]);
        e.amount = amounts[rng() % 10] * double(1 + rng() % 7);
        // Every fifth entry, 300 of the 1500, gets the same time. The others get random times in
        // insertion order, so an entry is often older than ones already written.
        e.createdAt = *parseIso(i % 5 == 0 ? QStringLiteral("2025-06-15T10:00:00.000") : isoAt(rng));
        entries << CustomerRepository::addEntry(ex, e);
    }
    // Bills that leave a due, one of them cancelled.
    const qint64 p = product(ex, "Soap", false);
    // These bills are dated 1 to 4 January 2026, after every 2025 entry, so they move their
    // customers' last activity. Each totals 3 × 33.33 = 99.99 with 0.01 paid, leaving 99.98.
    for (int i = 0; i < 4; ++i) {
        Sale s;
        s.customerId = customers[i];
        s.createdAt = *parseIso("2026-01-0" + QString::number(i + 1) + "T09:00:00.000");
        SaleItem line;
        line.productId = p;
        line.name = "Soap";
        line.qty = 3;
        line.unitPrice = 33.33;
        line.lineTotal = 99.99;
        s.items << line;
        s.subtotal = s.total = 99.99;
        s.paidAmount = 0.01;
        const Sale saved = SalesRepository::create(ex, s, "INV-");
        if (i == 2) SalesRepository::voidIn(ex, *saved.id);
    }
    // Ids are drawn with repeats, so fewer than 40 rows may go, and the updates below may hit an
    // id that is already gone and change nothing.
    for (int i = 0; i < 40; ++i) ex.execute("DELETE FROM credit_entries WHERE id = ?", {entries[int(rng() % 1500)]});
    for (int i = 0; i < 20; ++i)
        ex.execute("UPDATE credit_entries SET amount = amount + 0.1 WHERE id = ?", {entries[int(rng() % 1500)]});
    // The new owner is drawn from all 240 customers, so an entry can land on one of the last 60,
    // which had none until now. The braces evaluate left to right, which keeps the order of the
    // draws fixed.
    for (int i = 0; i < 10; ++i)
        ex.execute("UPDATE credit_entries SET customer_id = ?, created_at = ? WHERE id = ?",
                   {customers[int(rng() % 240)], isoAt(rng), entries[int(rng() % 1500)]});
    CustomerRepository::deleteMany(ex, {customers[5], customers[6], customers[200]});
    // Renamed and renumbered customers: the search table follows.
    ex.execute("UPDATE customers SET name = 'Anilkumar', phone = '9000012345' WHERE id = ?", {customers[7]});
    ex.execute("UPDATE customers SET phone = '9000054321' WHERE id = ?", {customers[8]});
    });
}

const char* const kSearches[] = {"",    "  ",      "anil",     "ANIL",          "98",          "%",
                                 "_",   "1",       "zzz",      "a 1",           "\u00e9va", "\u00c9VA",
                                 "va", "Anilkumar", "12345", "9000054321", "l 1", "%Fr"};

}  // namespace

TEST(CustomerList, SameListsAndTotalsAsTheGroupedQueryOnASeededShop) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        seedShop(ex);
        for (const bool dues : {false, true}) {
            for (const char* search : kSearches) {
                SCOPED_TRACE(std::string(dues ? "dues, " : "all, ") + search);
                const auto expected = referenceList(ex, dues, search);
                ASSERT_EQ(CustomerRepository::list(ex, dues, search), expected);
                // forEach takes no search text, so it can be compared only when the search is
                // blank.
                if (QString(search).trimmed().isEmpty()) {
                    // The whole list streamed row by row gives the same customers in order.
                    QList<CustomerWithBalance> streamed;
                    CustomerRepository::forEach(ex, dues, [&](const CustomerWithBalance& c) { streamed.append(c); });
                    EXPECT_EQ(streamed, expected);
                }
                // Pages are slices of the whole list, also when read through the search
                // table's candidates.
                const auto viaCandidates = [&](int limit, int offset) {
                    // The last argument forces the route through the search table, even for
                    // searches where list might choose otherwise. A limit of -1 means no limit in
                    // SQLite.
                    const auto [sql, args] = CustomerRepository::listQuery(dues, search, limit, offset, true);
                    QList<CustomerWithBalance> out;
                    for (const Row& row : ex.query(sql, args)) out.append(CustomerWithBalance::fromMap(row));
                    return out;
                };
                EXPECT_EQ(viaCandidates(-1, 0), expected);
                // Of the 240 customers 3 were deleted, so offset 150 still gives a full page of
                // the unfiltered list. In shorter lists the offset may pass the end, where mid
                // gives an empty list and the page must be empty too.
                for (const int offset : {0, 50, 150}) {
                    EXPECT_EQ(CustomerRepository::list(ex, dues, search, 50, offset), expected.mid(offset, 50));
                    EXPECT_EQ(viaCandidates(50, offset), expected.mid(offset, 50));
                }
            }
        }
        // Guards the comparisons above: with hardly any dues they could pass without testing much.
        EXPECT_GT(referenceList(ex, true, "").size(), 20);
        EXPECT_TRUE(TextSearch::fewCandidates(ex, "customers_search", "anil", 1000));
        EXPECT_EQ(CustomerRepository::totalOutstanding(ex), referenceOutstanding(ex));
    });
}

TEST(CustomerList, KeptSumsAreRebuiltWhenMissingAtOpen) {
    TempShop shop;
    const auto before = shop.sync([](Executor& ex) {
        seedShop(ex);
        // A file from before the sums were kept, or one whose triggers and indexes another
        // tool dropped (the list names its index: it would fail without it).
        ex.executeScript("DROP TABLE customer_khata; DROP TRIGGER trg_khata_delete; DROP INDEX idx_customers_list");
        // The reference reads only customers and credit_entries, so it still works after the
        // drops.
        return referenceList(ex, false, "");
    });
    // Waits for the close to finish, so that the next sync works on a newly opened database, where
    // the rebuild is expected.
    shop.db().close().waitForFinished();
    shop.sync([&](Executor& ex) {
        EXPECT_EQ(ex.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('customer_khata', 'trg_khata_delete', "
                            "'idx_customers_list')")
                      .toInt(),
                  3);
        // The drops leave user_version as it was, so the lost table, trigger and index have to be
        // noticed without a version step.
        EXPECT_EQ(ex.scalar("PRAGMA user_version").toInt(), Schema::version);
        EXPECT_EQ(CustomerRepository::list(ex), before);
        EXPECT_EQ(CustomerRepository::list(ex, true), referenceList(ex, true, ""));
    });
}

TEST(CustomerList, QueriesUseTheirIndexesInsteadOfSortingEveryCustomer) {
    TempShop shop;
    shop.sync([](Executor& ex) {
        seedShop(ex);
        // Gathers statistics, so the planner chooses its indexes from the seeded data and not from
        // default guesses.
        ex.execute("ANALYZE");
        // Each case lists plan fragments that must all appear; candidates picks the route in
        // listQuery and also tells whether a full sort is expected.
        const struct {
            bool dues;
            const char* search;
            bool candidates;
            QStringList has;
        } cases[] = {
            {false, "", false, {"SCAN c USING COVERING INDEX idx_customers_list", "SEARCH k USING INTEGER PRIMARY KEY"}},
            {false, "98", false, {"SCAN c USING COVERING INDEX idx_customers_list", "SEARCH k USING INTEGER PRIMARY KEY"}},
            {true, "", false, {"SEARCH k USING INDEX idx_customer_khata_balance (balance>?)", "SEARCH c USING INTEGER PRIMARY KEY"}},
            {true, "anil", false, {"SEARCH k USING INDEX idx_customer_khata_balance (balance>?)", "SEARCH c USING INTEGER PRIMARY KEY"}},
            // Few candidates: they drive, and only they are sorted.
            {false, "anil", true, {"SCAN customers_search VIRTUAL TABLE", "SEARCH c USING INTEGER PRIMARY KEY (rowid=?)",
                                   "SEARCH k USING INTEGER PRIMARY KEY"}},
        };
        for (const auto& c : cases) {
            const auto [sql, args] = CustomerRepository::listQuery(c.dues, c.search, 50, 0, c.candidates);
            const QString p = plan(ex, sql, args);
            SCOPED_TRACE(p.toStdString());
            for (const QString& part : c.has) EXPECT_TRUE(p.contains(part)) << part.toStdString();
            // By name the index gives the order; by balance only ties are sorted.
            EXPECT_EQ(p.contains("USE TEMP B-TREE FOR ORDER BY"), c.candidates);
            // Reading credit_entries here would mean the balances are summed again for the list
            // and not taken from the kept sums.
            EXPECT_FALSE(p.contains("credit_entries"));
        }
        // The whole plan must be this one step. COVERING means amount comes from the index too,
        // without visiting table rows. Equal bounds do no harm, as the statement is only
        // explained.
        EXPECT_EQ(plan(ex,
                       "SELECT COALESCE(SUM(amount), 0) FROM credit_entries WHERE type = 'payment' AND created_at >= ? "
                       "AND created_at < ?",
                       {kAt, kAt}),
                  "SEARCH credit_entries USING COVERING INDEX idx_credit_type_created (type=? AND created_at>? AND "
                  "created_at<?)");
    });
}
